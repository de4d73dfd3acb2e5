// What the two methods find, as plain numbers, and the sink they hand it
// to: the solver's summary once, and each iteration's row as soon as it is
// computed, so that the rows handed over before a fault are kept.
#pragma once

#include <cstdint>

namespace quorvet {

struct SolverSummary {
    std::int32_t pointNumber;  // the caller's label, copied
    std::int32_t stepCount;    // the Newton steps taken; one past the limit when none settled
    double lastStep;           // the last step, before any floor was applied
};

struct IterationRow {
    std::int32_t iteration;  // from 1
    double exitPressure;     // Pa, from the previous chamber pressure
    double thrustCoefficient;
    double chamberPressure;  // Pa, the new one
    double pressureChange;   // Pa, |new - previous|
};

// Supplied by the caller; each call receives `context`.
struct ResultSink {
    void (*solverSummary)(void* context, const SolverSummary& summary);
    void (*iterationRow)(void* context, const IterationRow& row);
    void* context;
};

}  // namespace quorvet

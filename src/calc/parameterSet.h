// The seven input values, in the order of the parameter file.
#pragma once

#include <cstdint>

namespace quorvet {

struct ParameterSet {
    double thrust = 0;             // N
    double ambientPressure = 0;    // Pa
    double areaRatio = 0;          // exit-to-throat, dimensionless
    double heatCapacityRatio = 0;  // gamma, dimensionless
    double throatDiameter = 0;     // m
    std::int32_t maxIterations = 0;
    double pressureTolerance = 0;  // Pa
};

}  // namespace quorvet

// The run sequence's calculation, from the parameter echo to the last
// iteration row, written block by block through a report writer.
#pragma once

#include "calc/parameterSet.h"
#include "calc/results.h"
#include "files/reportBlocks.h"

namespace quorvet {

// The sink that writes the methods' values through `report` as their
// blocks: the solver's summary and each iteration row.
ResultSink reportSink(ReportWriter& report);

// Writes the parameter heading and echo, the throat area, the exit Mach
// solution and the iteration rows. chamberPressure holds the iteration's
// start and, at the end, its last value. A fault ends the run at the
// operation that causes it, after the blocks written before it.
void writeNozzleReport(const ParameterSet& parameters, double pi, double& chamberPressure,
                       ReportWriter& report);

// The two files of a run, in the current folder.
inline constexpr const char* parameterFileName = "quorvet.ent";
inline constexpr const char* reportFileName = "quorvet.txt";

// The run between the two editors: connects the parameter file (unit 5)
// and the report (unit 6), reads the parameters, writes the whole report
// and disconnects it. A failure ends the run where it is met.
void connectReadAndReport();

}  // namespace quorvet

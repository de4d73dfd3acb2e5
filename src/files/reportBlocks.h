// The report's blocks, as fixed lists of layout items, and the writer that
// turns a block and its values into one write statement.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "files/layout.h"

namespace quorvet {

extern const Layout parameterHeading;
extern const Layout parameterEcho;
extern const Layout solutionHeading;
extern const Layout solverSummary;
extern const Layout resultsHeading;
extern const Layout iterationRow;

// Where a block's bytes go: one call per block. The run sends them to the
// report file's connection; tests collect them.
struct ReportWriter {
    void (*writeStatement)(void* context, const char* bytes, std::size_t count) = nullptr;
    void* context = nullptr;
    std::string scratch;  // reused for each block's bytes
};

void writeBlock(ReportWriter& writer, Layout layout, std::initializer_list<FieldValue> values);

}  // namespace quorvet

// Fuzzing the whole calculation and report: the run sequence's calculation
// (writeNozzleReport) on fuzzed parameters, with the program's own checked
// arithmetic and standard functions, its faults raised through the failure
// hook. The input is the seven parameters: six doubles of 8 bytes of bits
// each (an infinity or a NaN, which the reader never gives, loses its top
// exponent bit and so becomes finite) and the iteration limit, 4 bytes,
// reduced to -1000 to 1000 to keep each input quick; missing bytes read as
// zero. Checked:
// - a fault is an arithmetic or standard-function failure, one of the
//   user's M reports (tests/common/failures.tsv);
// - the report is whole records, each ending in CR LF;
// - the parameter echo and every iteration row are what the exact
//   reference renderer of the unit tests gives for the values (the rows'
//   values as the methods hand them to a sink of their own, in a second
//   run that must meet the same fault);
// - a run without a fault stops at the first change below the tolerance,
//   or at the limit.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "calc/chamberPressure.h"
#include "calc/exitMach.h"
#include "calc/parameterSet.h"
#include "exactDecimal.h"
#include "failureForTests.h"
#include "failureTable.h"
#include "files/reportBlocks.h"
#include "nozzleReport.h"
#include "process/arithmetic.h"
#include "process/ieeeDouble.h"
#include "process/numeric.h"

namespace {

using namespace quorvet;

struct Raised {
    FailureCategory category;
    int number;
    std::string description;
};

[[noreturn]] void throwFailure(const Failure& failure) {
    throw Raised{failure.category, failure.number, std::string(failure.description)};
}

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "report: %s\n", what.c_str());
    std::abort();
}

ParameterSet parametersOf(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    const auto take = [&](int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= std::uint64_t{at < size ? data[at++] : std::uint8_t{0}} << (8 * i);
        return value;
    };
    const auto real = [&] {
        std::uint64_t bits = take(8);
        if (!ieee::isFinite(bits)) bits &= ~(std::uint64_t{1} << 62);
        return std::bit_cast<double>(bits);
    };
    ParameterSet p;
    p.thrust = real();
    p.ambientPressure = real();
    p.areaRatio = real();
    p.heatCapacityRatio = real();
    p.throatDiameter = real();
    p.maxIterations = static_cast<std::int32_t>(static_cast<std::int64_t>(take(4) % 2001) - 1000);
    p.pressureTolerance = real();
    return p;
}

void collect(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

std::vector<IterationRow>* recorded = nullptr;
void ignoreSummary(void*, const SolverSummary&) {}
void recordRow(void*, const IterationRow& row) { recorded->push_back(row); }

std::string exactReal(double value, int width, int digits) {
    return exact::scientific(exact::seventeenDigits(value), width, digits);
}

std::string exactInteger(std::int32_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%*d", width, static_cast<int>(value));
    return text;
}

void checkFault(const Raised& raised) {
    if (raised.category != FailureCategory::math) finding("a failure other than arithmetic");
    const std::string failure = "M" + std::to_string(raised.number);
    for (const userWords::FailureWords& row : userWords::rows()) {
        if (row.failure == failure && row.description == raised.description) return;
    }
    finding("a fault the user is not told of: " + failure + " " + raised.description);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setFailureHook(throwFailure);
    const ParameterSet parameters = parametersOf(data, size);
    const double pi = arcCosine(-1.0);

    // The program's way: the report's bytes, up to a fault.
    std::string report;
    ReportWriter writer;
    writer.writeStatement = collect;
    writer.context = &report;
    std::optional<Raised> fault;
    double chamberPressure = 1.0E7;
    try {
        writeNozzleReport(parameters, pi, chamberPressure, writer);
    } catch (const Raised& raised) {
        fault = raised;
        checkFault(raised);
    }

    // The methods once more, their rows kept as numbers.
    std::vector<IterationRow> rows;
    recorded = &rows;
    std::optional<int> secondFault;
    try {
        const double throatArea = divide(multiply(power(parameters.throatDiameter, 2.0), pi), 4.0);
        double exitMach = 0.0;
        const ResultSink sink{ignoreSummary, recordRow, nullptr};
        solveExitMach(parameters.heatCapacityRatio, parameters.areaRatio, 1, exitMach, 1, sink);
        double pressure = 1.0E7;
        iterateChamberPressure(parameters, throatArea, exitMach, pressure, sink);
    } catch (const Raised& raised) {
        secondFault = raised.number;
    }
    if (fault.has_value() != secondFault.has_value() || (fault && fault->number != *secondFault)) {
        finding("the two runs met different faults");
    }

    // Whole records.
    if (report.size() < 2 || report.compare(report.size() - 2, 2, "\r\n") != 0) finding("a record without CR LF");
    std::vector<std::string> records;
    for (std::size_t start = 0, end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2) {
        records.push_back(report.substr(start, end - start));
    }

    // The parameter echo, records 7 to 13: the field from column 4.
    if (records.size() < 13) finding("no parameter echo");
    const double reals[] = {parameters.thrust, parameters.ambientPressure, parameters.areaRatio,
                            parameters.heatCapacityRatio, parameters.throatDiameter};
    for (int i = 0; i < 5; ++i) {
        if (records[6 + i].compare(3, 17, exactReal(reals[i], 17, 9)) != 0) finding("echo of a real: " + records[6 + i]);
    }
    if (records[11].compare(3, 10, exactInteger(parameters.maxIterations, 10)) != 0) {
        finding("echo of the iteration limit: " + records[11]);
    }
    if (records[12].compare(3, 17, exactReal(parameters.pressureTolerance, 17, 9)) != 0) {
        finding("echo of the tolerance: " + records[12]);
    }

    // The rows, after the heading that holds "Pe (Pa)".
    std::size_t first = records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].find("Pe (Pa)") != std::string::npos) first = i + 1;
    }
    const std::size_t shown = first < records.size() ? records.size() - first : 0;
    if (shown != rows.size()) finding("the report shows another number of rows than the methods found");
    for (std::size_t k = 0; k < shown; ++k) {
        const IterationRow& row = rows[k];
        const std::string expected = exactInteger(row.iteration, 8) + exactReal(row.exitPressure, 20, 9) +
                                     exactReal(row.thrustCoefficient, 20, 9) +
                                     exactReal(row.chamberPressure, 20, 9) + exactReal(row.pressureChange, 20, 9);
        if (records[first + k] != expected) finding("row " + std::to_string(k + 1) + ": " + records[first + k]);
    }

    // The stopping rule.
    if (!fault) {
        const std::size_t limit = parameters.maxIterations > 0 ? static_cast<std::size_t>(parameters.maxIterations) : 0;
        if (rows.size() > limit) finding("more rows than the limit");
        if (rows.size() < limit && !(rows.back().pressureChange < parameters.pressureTolerance)) {
            finding("stopped before the limit without a change below the tolerance");
        }
        for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
            if (rows[k].pressureChange < parameters.pressureTolerance) finding("went on after a change below the tolerance");
        }
    }
    setFailureHook(nullptr);
    return 0;
}

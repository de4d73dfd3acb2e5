// Checks a long report of the example nozzle byte for byte:
//
//     quorvet_report_check REPORT GOLDEN ROWS
//
// REPORT was written from the example's parameters with an iteration limit
// of ROWS and a tolerance of zero; GOLDEN is the example's golden report
// (limit 50, tolerance 1.0E-3). The header must be the golden one with the
// two changed parameters rendered in their place, the golden's rows must
// open the table, and every row must be what the exact reference renderer
// gives for that iteration's values. The values are computed again here
// with the program's own power and square root, in the order the iteration
// writes them, so a checker that drifted from the program fails loudly.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "calc/exitMach.h"
#include "calc/parameterSet.h"
#include "exactDecimal.h"
#include "process/numeric.h"

namespace {

using namespace quorvet;

std::string readFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The records of a report, each without its CR LF.
std::vector<std::string> records(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(bytes.substr(start, end - start));
    }
    if (start != bytes.size()) lines.push_back(bytes.substr(start) + "<no CR LF at the end>");
    return lines;
}

std::string exactScientific(double value, int width, int digits) {
    return exact::scientific(exact::seventeenDigits(value), width, digits);
}

std::string exactInteger(std::int32_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%*d", width, value);
    return text;
}

// The exact (20, 9) field of each value met, by its bits: the iteration
// settles, so few values are distinct.
struct FieldCache {
    std::map<std::uint64_t, std::string> fields;
    const std::string& of(double value) {
        std::string& field = fields[std::bit_cast<std::uint64_t>(value)];
        if (field.empty()) field = exactScientific(value, 20, 9);
        return field;
    }
};

int failures = 0;

void mismatch(const std::string& what, const std::string& expected, const std::string& actual) {
    if (++failures <= 10) {
        std::fprintf(stderr, "%s differs:\n  expected [%s]\n  actual   [%s]\n", what.c_str(), expected.c_str(),
                     actual.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s REPORT GOLDEN ROWS\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> report = records(readFile(argv[1]));
    const std::vector<std::string> golden = records(readFile(argv[2]));
    const std::int32_t rows = static_cast<std::int32_t>(std::stol(argv[3]));

    ParameterSet parameters{1000.0, 1.0E5, 10.0, 1.2, 0.02, rows, 0.0};

    // The header: the golden's, with the iteration limit and the tolerance
    // rendered into their fields (columns 4 on) in place of the golden's.
    std::size_t headerLines = 0;
    while (headerLines < golden.size() && golden[headerLines].find("Pe (Pa)") == std::string::npos) ++headerLines;
    ++headerLines;
    if (report.size() != headerLines + static_cast<std::size_t>(rows)) {
        std::fprintf(stderr, "%zu records, expected %zu header records and %d rows\n", report.size(), headerLines,
                     rows);
        return 1;
    }
    for (std::size_t i = 0; i < headerLines; ++i) {
        std::string expected = golden[i];
        if (expected.find(" = N\xFA" "mero m\xE1" "ximo") != std::string::npos) {
            expected.replace(3, 10, exactInteger(parameters.maxIterations, 10));
        } else if (expected.find(" = Toler\xE2" "ncia") != std::string::npos) {
            expected.replace(3, 17, exactScientific(parameters.pressureTolerance, 17, 9));
        }
        if (report[i] != expected) mismatch("header record " + std::to_string(i + 1), expected, report[i]);
    }
    const std::size_t goldenRows = golden.size() - headerLines;
    for (std::size_t i = 0; i < goldenRows && i < static_cast<std::size_t>(rows); ++i) {
        if (report[headerLines + i] != golden[headerLines + i]) {
            mismatch("row " + std::to_string(i + 1) + " against the golden report", golden[headerLines + i],
                     report[headerLines + i]);
        }
    }

    // The run's values, as the run sequence and the iteration compute them.
    const ResultSink sink{[](void*, const SolverSummary&) {}, [](void*, const IterationRow&) {}, nullptr};
    const double pi = arcCosine(-1.0);
    const double throatArea = (power(parameters.throatDiameter, 2.0) * pi) / 4.0;
    double exitMach = 0.0;
    solveExitMach(parameters.heatCapacityRatio, parameters.areaRatio, 1, exitMach, 1, sink);

    const double gamma = parameters.heatCapacityRatio;
    const double machTerm = ((power(exitMach, 2.0) * (gamma - 1.0)) / 2.0 + 1.0);
    const double pressureExponent = (gamma / (1.0 - gamma));
    const double expansionExponent = ((gamma - 1.0) / gamma);
    const double gammaFactor = ((power(gamma, 2.0) * 2.0) / (gamma - 1.0));
    const double chokeFactor = power((2.0 / (gamma + 1.0)), ((gamma + 1.0) / (gamma - 1.0)));
    double chamberPressure = 1.0E7;
    FieldCache cache;
    for (std::int32_t i = 1; i <= rows; ++i) {
        const double previous = chamberPressure;
        const double exitPressure = (power(machTerm, pressureExponent) * chamberPressure);
        const double pressureTerm = (
            ((exitPressure - parameters.ambientPressure) * parameters.areaRatio) / chamberPressure);
        const double expansion = power((exitPressure / chamberPressure), expansionExponent);
        const double expanded = (1.0 - expansion);
        const double radicand = (expanded * (chokeFactor * gammaFactor));
        const double thrustCoefficient = (squareRoot(radicand) + pressureTerm);
        chamberPressure = (parameters.thrust / (thrustCoefficient * throatArea));
        const double pressureChange = std::fabs(chamberPressure - previous);

        std::string expected = exactInteger(i, 8);
        expected += cache.of(exitPressure);
        expected += cache.of(thrustCoefficient);
        expected += cache.of(chamberPressure);
        expected += cache.of(pressureChange);
        const std::string& actual = report[headerLines + static_cast<std::size_t>(i) - 1];
        if (actual != expected) mismatch("row " + std::to_string(i), expected, actual);
    }

    if (failures != 0) {
        std::fprintf(stderr, "%d records differ\n", failures);
        return 1;
    }
    std::printf("%zu header records as the golden report's, its %zu rows as its own, all %d rows as the exact "
                "reference renders them (%zu distinct values)\n",
                headerLines, goldenRows, rows, cache.fields.size());
    return 0;
}

// Runs the calculation of the run sequence on many parameter files in one
// process: for each, the parameter file is read from quorvet.ent in the
// current folder, as the program reads it, and the report's bytes and the
// failure report are collected instead of written.
//
//   quorvet_batch <sets> <results>
//
// <sets> holds the parameter files, each as its length in decimal, a line
// feed and its bytes. <results> gets, for each file in turn,
//   "set <number> status <0 or 1>\n"
//   "report <length>\n" and the report's bytes,
//   "stderr <length>\n" and the failure report's bytes (none after success).
// Comparing the results of two builds compares their reports byte for byte.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calc/parameterSet.h"
#include "files/connection.h"
#include "files/parameterFile.h"
#include "files/reportBlocks.h"
#include "nozzleReport.h"
#include "failureForTests.h"
#include "process/numeric.h"

namespace {

using namespace quorvet;

constexpr const char* parameterFileName = "quorvet.ent";

struct Raised {
    std::string report;
};

[[noreturn]] void throwRaised(const Failure& failure) {
    char buffer[1024];
    throw Raised{std::string(formatFailureReport(failure, buffer, sizeof buffer))};
}

void collect(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

struct Outcome {
    int status = 0;
    std::string report;
    std::string failureReport;
};

Outcome runOne(const std::string& parameterText, double pi) {
    std::FILE* file = std::fopen(parameterFileName, "wb");
    const bool written =
        file != nullptr && std::fwrite(parameterText.data(), 1, parameterText.size(), file) == parameterText.size();
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", parameterFileName);
        std::exit(2);
    }

    Outcome outcome;
    ReportWriter report;
    report.writeStatement = collect;
    report.context = &outcome.report;
    try {
        connectFile(parameterUnit, parameterFileName);
        ParameterSet parameters;
        readParameterSet(*findConnection(parameterUnit), parameters);
        double chamberPressure = 1.0E7;
        writeNozzleReport(parameters, pi, chamberPressure, report);
    } catch (const Raised& raised) {
        outcome.status = 1;
        outcome.failureReport = raised.report;
    }
    if (findConnection(parameterUnit) != nullptr) disconnectFile(parameterUnit);
    return outcome;
}

bool readSet(std::FILE* in, std::string& text) {
    unsigned long length = 0;
    if (std::fscanf(in, "%lu", &length) != 1 || std::fgetc(in) != '\n') return false;
    text.resize(length);
    return std::fread(text.data(), 1, length, in) == length;
}

void writeField(std::FILE* out, const char* name, std::string_view bytes) {
    std::fprintf(out, "%s %zu\n", name, bytes.size());
    std::fwrite(bytes.data(), 1, bytes.size(), out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvet_batch <sets> <results>\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr) {
        std::fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    setFailureHook(throwRaised);
    const double pi = arcCosine(-1.0);
    std::string text;
    for (long number = 1; readSet(in, text); ++number) {
        const Outcome outcome = runOne(text, pi);
        std::fprintf(out, "set %ld status %d\n", number, outcome.status);
        writeField(out, "report", outcome.report);
        writeField(out, "stderr", outcome.failureReport);
    }
    const bool complete = std::feof(in) != 0;
    if (std::fclose(out) != 0 || !complete) {
        std::fprintf(stderr, "%s\n", complete ? "cannot write the results" : "malformed set");
        return 2;
    }
    return 0;
}

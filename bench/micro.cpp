// Micro-benchmarks of the report's hot paths: the decimal form, the
// scientific field, a whole iteration row, the parameter reader, power and
// the calculation's own steps.
// The files are replaced by memory through the platform's call table, so
// only the program's own work is measured.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calc/chamberPressure.h"
#include "calc/exitMach.h"
#include "calc/parameterSet.h"
#include "files/connection.h"
#include "files/layout.h"
#include "renderForTests.h"
#include "files/parameterFile.h"
#include "files/reportBlocks.h"
#include "nozzleReport.h"
#include "platform/files.h"
#include "process/arithmetic.h"
#include "process/ieeeDouble.h"
#include "process/numeric.h"
#include "process/power.h"
#include "process/powerPaths.h"

namespace {

using namespace quorvet;

// Doubles of the kinds a report shows: pressures, coefficients, changes
// shrinking towards zero, and now and then a zero.
std::vector<double> reportValues() {
    std::mt19937_64 generator(2026);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> values(4096);
    for (std::size_t i = 0; i < values.size(); ++i) {
        switch (i % 4) {
            case 0: values[i] = 2.0E4 + unit(generator) * 2.0E5; break;
            case 1: values[i] = 1.0 + unit(generator); break;
            case 2: values[i] = 1.0E6 + unit(generator) * 3.0E6; break;
            default: values[i] = i % 32 == 3 ? 0.0 : std::ldexp(unit(generator), -static_cast<int>(i % 60));
        }
    }
    return values;
}

// Any finite double, from random bits.
std::vector<double> anyValues() {
    std::mt19937_64 generator(1812);
    std::vector<double> values(4096);
    for (double& value : values) {
        std::uint64_t bits = generator();
        if (!ieee::isFinite(bits)) bits ^= std::uint64_t{1} << 62;
        std::memcpy(&value, &bits, sizeof value);
    }
    return values;
}

void toDecimalDigitsOf(benchmark::State& state, const std::vector<double>& values) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(toDecimalDigits(values[i++ & 4095]));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_toDecimalDigits_report(benchmark::State& state) { toDecimalDigitsOf(state, reportValues()); }
void BM_toDecimalDigits_any(benchmark::State& state) { toDecimalDigitsOf(state, anyValues()); }
BENCHMARK(BM_toDecimalDigits_report);
BENCHMARK(BM_toDecimalDigits_any);

void BM_formatScientific_20_9(benchmark::State& state) {
    const std::vector<double> values = reportValues();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatScientific(values[i++ & 4095], 20, 9));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_formatScientific_20_9);

void BM_renderBlock_iterationRow(benchmark::State& state) {
    const std::vector<double> values = reportValues();
    std::array<char, longestBlock> buffer;
    std::size_t i = 0;
    for (auto _ : state) {
        const FieldValue row[] = {integerValue(static_cast<std::int32_t>(i)), realValue(values[i & 4095]),
                                  realValue(values[(i + 1) & 4095]), realValue(values[(i + 2) & 4095]),
                                  realValue(values[(i + 3) & 4095])};
        benchmark::DoNotOptimize(renderBlock(iterationRow, row, buffer));
        benchmark::DoNotOptimize(buffer.data());
        i += 4;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_renderBlock_iterationRow);

// The rows of a long run once the iteration has settled: the same values
// row after row, and a zero change.
void BM_renderBlock_settledRow(benchmark::State& state) {
    std::array<char, longestBlock> buffer;
    std::int32_t i = 0;
    for (auto _ : state) {
        const FieldValue row[] = {integerValue(++i), realValue(3.0100685270128E+04), realValue(1.3257962912345),
                                  realValue(2.4008958871234E+06), realValue(0.0)};
        benchmark::DoNotOptimize(renderBlock(iterationRow, row, buffer));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_renderBlock_settledRow);

// The same rows as the report writes them, into the row's template: the
// settled rows keep the last row's values and write only their number.
void BM_writeIterationRow(benchmark::State& state) {
    const std::vector<double> values = reportValues();
    ReportWriter report;
    report.writeStatement = [](void*, const char* bytes, std::size_t) { benchmark::DoNotOptimize(bytes); };
    std::size_t i = 0;
    for (auto _ : state) {
        writeIterationRow(report, static_cast<std::int32_t>(i),
                          {values[i & 4095], values[(i + 1) & 4095], values[(i + 2) & 4095], values[(i + 3) & 4095]});
        i += 4;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_writeIterationRow);

void BM_writeIterationRow_settled(benchmark::State& state) {
    ReportWriter report;
    report.writeStatement = [](void*, const char* bytes, std::size_t) { benchmark::DoNotOptimize(bytes); };
    std::int32_t i = 0;
    for (auto _ : state) {
        writeIterationRow(report, ++i, {3.0100685270128E+04, 1.3257962912345, 2.4008958871234E+06, 0.0});
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_writeIterationRow_settled);

// ---- Files in memory ----------------------------------------------------

struct MemoryFile {
    std::string bytes;
    std::size_t at = 0;
};
MemoryFile memoryFile;

platform::FileError readMemory(platform::FileHandle, unsigned char* buffer, std::size_t size, std::size_t* got) {
    const std::size_t left = memoryFile.bytes.size() - memoryFile.at;
    *got = size < left ? size : left;
    std::memcpy(buffer, memoryFile.bytes.data() + memoryFile.at, *got);
    memoryFile.at += *got;
    return platform::FileError::none;
}

platform::FileError discardWrite(platform::FileHandle, const unsigned char*, std::size_t size, std::size_t* put) {
    *put = size;
    return platform::FileError::none;
}

platform::FileError noTruncation(platform::FileHandle, std::int64_t) { return platform::FileError::none; }

// A connection that is not in the table, on the memory file.
struct MemoryConnection {
    unsigned char buffer[connectionBufferSize];
    FileConnection connection;
    MemoryConnection() {
        std::strcpy(connection.fileName, "memory");
        connection.fileNameLength = 6;
        connection.buffer = buffer;
        platform::fileCalls.read = readMemory;
        platform::fileCalls.write = discardWrite;
        platform::fileCalls.truncate = noTruncation;
    }
    ~MemoryConnection() { platform::fileCalls = platform::systemFileCalls(); }
    void rewind() {
        memoryFile.at = 0;
        connection.bufferedCount = connection.readIndex = 0;
        connection.filePosition = 0;
    }
};

const char* const exampleValues = "1000\r\n1.0E5\r\n10\r\n1.2\r\n0.02\r\n2000000\r\n0\r\n";

void readFile(benchmark::State& state, std::string bytes) {
    memoryFile.bytes = std::move(bytes);
    MemoryConnection memory;
    for (auto _ : state) {
        memory.rewind();
        ParameterSet parameters;
        readParameterSet(memory.connection, parameters);
        benchmark::DoNotOptimize(parameters);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * memoryFile.bytes.size()));
}

void BM_readParameterSet_valueLines(benchmark::State& state) { readFile(state, exampleValues); }
BENCHMARK(BM_readParameterSet_valueLines);

void BM_readParameterSet_blankLines1MiB(benchmark::State& state) {
    std::string bytes;
    for (int i = 0; i < 512 * 1024; ++i) bytes += "\r\n";
    readFile(state, bytes + exampleValues);
}
BENCHMARK(BM_readParameterSet_blankLines1MiB);

// One iteration row through writeBlock and the connection's buffer.
void BM_writeBlock_iterationRow(benchmark::State& state) {
    const std::vector<double> values = reportValues();
    MemoryConnection memory;
    memory.connection.truncationDone = true;
    ReportWriter report;
    report.context = &memory.connection;
    report.writeStatement = [](void* context, const char* bytes, std::size_t count) {
        FileConnection& connection = *static_cast<FileConnection*>(context);
        beginWriteStatement(connection);
        appendBytes(connection, bytes, count);
    };
    std::size_t i = 0;
    for (auto _ : state) {
        writeBlock<iterationRow>(report, {integerValue(static_cast<std::int32_t>(i)), realValue(values[i & 4095]),
                                          realValue(values[(i + 1) & 4095]), realValue(values[(i + 2) & 4095]),
                                          realValue(values[(i + 3) & 4095])});
        i += 4;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_writeBlock_iterationRow);

// ---- power ----------------------------------------------------------------

// The two powers of each chamber-pressure iteration: a constant base and
// exponent, and a ratio of pressures to a fractional exponent.
void BM_power_iterationArguments(benchmark::State& state) {
    const double machTerm = 2.0749270;
    const double pressureExponent = 1.2 / (1.0 - 1.2);
    const double expansionExponent = (1.2 - 1.0) / 1.2;
    double ratio = 0.0125;
    for (auto _ : state) {
        benchmark::DoNotOptimize(power(machTerm, pressureExponent));
        benchmark::DoNotOptimize(power(ratio, expansionExponent));
        ratio = ratio < 0.02 ? ratio + 1.0E-9 : 0.0125;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_power_iterationArguments);

struct PowerArguments {
    double x;
    double y;
};

// How many of `arguments` in 10,000 the fast path, in the form that this
// processor runs, hands on, and how many of them reach the accurate path
// (the others are exact values), as the benchmark's counters; with the
// plain form's count beside it where the fused form runs.
void countSlowPaths(benchmark::State& state, const std::vector<PowerArguments>& arguments) {
    const bool fused = powerPaths::fusedForm();
    double handedOn = 0;
    double plainHandedOn = 0;
    double accurate = 0;
    for (const PowerArguments& a : arguments) {
        PowerOutcome exact;
        const bool plainDecides = powerPaths::fastPower<false>(a.x, a.y, exact);
        if (!plainDecides) ++plainHandedOn;
        if (fused ? powerPaths::fusedFastPower(a.x, a.y, exact) : plainDecides) continue;
        ++handedOn;
        if (!powerPaths::exactPower(a.x, a.y, exact)) ++accurate;
    }
    const double per10000 = 10000.0 / static_cast<double>(arguments.size());
    state.counters["handedOnPer10000"] = handedOn * per10000;
    state.counters["accuratePer10000"] = accurate * per10000;
    if (fused) state.counters["plainHandedOnPer10000"] = plainHandedOn * per10000;
}

// Bases from 0.001 to 1000 to exponents from -40 to 40; the counters are
// those of a million such arguments.
void BM_power_any(benchmark::State& state) {
    std::mt19937_64 generator(7);
    std::uniform_real_distribution<double> base(1.0E-3, 1.0E3);
    std::uniform_real_distribution<double> exponent(-40.0, 40.0);
    std::vector<double> bases(1024), exponents(1024);
    for (std::size_t i = 0; i < 1024; ++i) {
        bases[i] = base(generator);
        exponents[i] = exponent(generator);
    }
    std::vector<PowerArguments> many(std::size_t{1} << 20);
    for (PowerArguments& a : many) a = {base(generator), exponent(generator)};
    countSlowPaths(state, many);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(power(bases[i & 1023], exponents[i & 1023]));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_power_any);

// The program's powers: parameters to exponents of either sign, and the
// solvers' Mach terms and pressure ratios to the exponents that a ratio of
// specific heats from 1.01 to 2 gives.
std::vector<PowerArguments> programPowers(std::size_t count) {
    std::mt19937_64 generator(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<PowerArguments> arguments;
    while (arguments.size() < count) {
        const double gamma = 1.01 + unit(generator);
        const double exponents[] = {gamma / (1.0 - gamma), (gamma - 1.0) / gamma, (gamma + 1.0) / (gamma - 1.0),
                                    (gamma + 1.0) / (2.0 - gamma * 2.0), 40.0 * unit(generator) - 20.0};
        const double mach = std::pow(10.0, 3.3 * unit(generator) - 2.0);
        const double bases[] = {1.0 + mach * mach * (gamma - 1.0) / 2.0, 2.0 / (gamma + 1.0),
                                std::pow(10.0, 10.0 * unit(generator) - 2.0), std::pow(10.0, -9.0 * unit(generator))};
        arguments.push_back({bases[generator() % 4], exponents[generator() % 5]});
    }
    return arguments;
}

// Any positive normal base, with the exponent that takes x^y anywhere
// from below the smallest subnormal to beyond the largest double.
std::vector<PowerArguments> wholeRangePowers(std::size_t count) {
    std::mt19937_64 generator(12);
    std::uniform_real_distribution<double> exponent(-760.0, 720.0);
    std::vector<PowerArguments> arguments;
    while (arguments.size() < count) {
        const double x = std::bit_cast<double>((generator() >> 2) + (std::uint64_t{1} << 52));
        const double y = exponent(generator) / std::log(x);
        if (std::isnormal(x) && std::isnormal(y)) arguments.push_back({x, y});
    }
    return arguments;
}

// powerOrFault on a million arguments of one kind, with their counters.
void BM_power_arguments(benchmark::State& state, std::vector<PowerArguments> (*kind)(std::size_t)) {
    const std::vector<PowerArguments> arguments = kind(std::size_t{1} << 20);
    countSlowPaths(state, arguments);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(powerOrFault(arguments[i].x, arguments[i].y));
        i = (i + 1) & (arguments.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_power_arguments, program, programPowers);
BENCHMARK_CAPTURE(BM_power_arguments, wholeRange, wholeRangePowers);

// Latency on the program's powers, quorvet's power and the C library's
// pow side by side in one run: each call waits for the one before, so the
// time is a call's latency, not its throughput. Its base is a.x plus the
// last result's bits and'ed with a mask that is zero, which no compiler
// can know: so a.x itself, whatever the result was. (A product with 0
// would not do: an overflow's infinity times 0 is a NaN, which every later
// base would carry, and each pow after it would take its quick exit for
// a NaN. A comparison would not do either: the processor predicts it and
// does not wait.) The chains of 1,024 calls alternate, so that all see
// the same machine: powerOrFault (the fast path in the form that this
// processor runs), the fast path in its plain form, and the C library's
// pow. The counters give each one's nanoseconds a call and the ratio of
// powerOrFault's to pow's.
void BM_power_latencyBesideLibraryPow(benchmark::State& state) {
    const std::vector<PowerArguments> arguments = programPowers(1024);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, plain{}, library{};
    std::uint64_t zero = 0;
    benchmark::DoNotOptimize(zero);
    const auto after = [zero](double base, double last) {
        return base + std::bit_cast<double>(std::bit_cast<std::uint64_t>(last) & zero);
    };
    double last = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (const PowerArguments& a : arguments) last = powerOrFault(after(a.x, last), a.y).value;
        const Clock::time_point first = Clock::now();
        for (const PowerArguments& a : arguments) {
            PowerOutcome outcome{};
            if (!powerPaths::fastPower<false>(after(a.x, last), a.y, outcome)) outcome = powerOrFault(a.x, a.y);
            last = outcome.value;
        }
        const Clock::time_point second = Clock::now();
        for (const PowerArguments& a : arguments) last = std::pow(after(a.x, last), a.y);
        library += Clock::now() - second;
        plain += second - first;
        ours += first - start;
        benchmark::DoNotOptimize(last);
    }
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(arguments.size());
    const auto perCall = [calls](Clock::duration d) {
        return std::chrono::duration<double, std::nano>(d).count() / calls;
    };
    state.counters["quorvetNs"] = perCall(ours);
    state.counters["plainFormNs"] = perCall(plain);
    state.counters["libraryPowNs"] = perCall(library);
    state.counters["ratio"] = perCall(ours) / perCall(library);
}
BENCHMARK(BM_power_latencyBesideLibraryPow);

void BM_squareRoot(benchmark::State& state) {
    double x = 1.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(squareRoot(x));
        x = x < 3.0 ? x + 1.0E-9 : 1.5;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_squareRoot);

// ---- The calculation ------------------------------------------------------

void discardBlock(void*, const char*, std::size_t) {}

// The exit Mach solver of the example: 24 Newton steps from the supersonic
// start, each with two powers and a dozen operations.
void BM_solveExitMach_example(benchmark::State& state) {
    ReportWriter report;
    report.writeStatement = discardBlock;
    const ResultSink sink = reportSink(report);
    for (auto _ : state) {
        double exitMach = 0.0;
        solveExitMach(1.2, 10.0, 1, exitMach, 1, sink);
        benchmark::DoNotOptimize(exitMach);
    }
    state.SetItemsProcessed(state.iterations() * 24);
}
BENCHMARK(BM_solveExitMach_example);

// Rows of the example's chamber-pressure iteration, rendered and discarded;
// a zero tolerance lets every row run. The iteration settles at row 34:
// from there on a row is handed over again, and only its number written.
void BM_iterateChamberPressure_row(benchmark::State& state) {
    constexpr std::int32_t rows = 1000;
    ParameterSet parameters;
    parameters.thrust = 1000.0;
    parameters.ambientPressure = 1.0E5;
    parameters.areaRatio = 10.0;
    parameters.heatCapacityRatio = 1.2;
    parameters.throatDiameter = 0.02;
    parameters.maxIterations = rows;
    parameters.pressureTolerance = 0.0;
    ReportWriter report;
    report.writeStatement = discardBlock;
    const ResultSink sink = reportSink(report);
    for (auto _ : state) {
        double chamberPressure = 1.0E7;
        iterateChamberPressure(parameters, 3.1415926535897931E-4, 3.2783407929, chamberPressure, sink);
        benchmark::DoNotOptimize(chamberPressure);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_iterateChamberPressure_row);

// The twelve operations of an iteration row, without its power and its
// rendering (the expansion term is fixed): plain double arithmetic against
// the calculation's checked operations, to show what the checks cost.
struct PlainArithmetic {
    static double add(double a, double b) { return a + b; }
    static double subtract(double a, double b) { return a - b; }
    static double multiply(double a, double b) { return a * b; }
    static double divide(double a, double b) { return a / b; }
};

struct CheckedArithmetic {
    static double add(double a, double b) { return quorvet::add(a, b); }
    static double subtract(double a, double b) { return quorvet::subtract(a, b); }
    static double multiply(double a, double b) { return quorvet::multiply(a, b); }
    static double divide(double a, double b) { return quorvet::divide(a, b); }
};

template <typename Arithmetic>
void BM_rowArithmetic(benchmark::State& state) {
    constexpr double machPower = 0.0125, ambient = 1.0E5, areaRatio = 10.0, expansion = 0.52,
                     chokeFactor = 0.3, gammaFactor = 14.4, throatArea = 3.14E-4, thrust = 1000.0;
    double chamberPressure = 1.0E7;
    for (auto _ : state) {
        const double previous = chamberPressure;
        const double exitPressure = Arithmetic::multiply(machPower, previous);
        const double pressureExcess = Arithmetic::subtract(exitPressure, ambient);
        const double scaledExcess = Arithmetic::multiply(pressureExcess, areaRatio);
        const double pressureTerm = Arithmetic::divide(scaledExcess, previous);
        const double pressureRatio = Arithmetic::divide(exitPressure, previous);
        benchmark::DoNotOptimize(pressureRatio);
        const double expanded = Arithmetic::subtract(1.0, expansion);
        const double factors = Arithmetic::multiply(chokeFactor, gammaFactor);
        const double radicand = Arithmetic::multiply(expanded, factors);
        const double root = squareRoot(radicand);
        const double thrustCoefficient = Arithmetic::add(root, pressureTerm);
        const double thrustArea = Arithmetic::multiply(thrustCoefficient, throatArea);
        chamberPressure = Arithmetic::divide(thrust, thrustArea);
        const double change = Arithmetic::subtract(chamberPressure, previous);
        benchmark::DoNotOptimize(std::fabs(change));
        benchmark::DoNotOptimize(chamberPressure);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_rowArithmetic<PlainArithmetic>);
BENCHMARK(BM_rowArithmetic<CheckedArithmetic>);

}  // namespace

BENCHMARK_MAIN();

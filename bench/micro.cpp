// Micro-benchmarks of the report's hot paths: the decimal form, the
// scientific field, a whole iteration row, the parameter reader and power.
// The files are replaced by memory through the platform's call table, so
// only the program's own work is measured.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calc/parameterSet.h"
#include "files/connection.h"
#include "files/layout.h"
#include "files/renderForTests.h"
#include "files/parameterFile.h"
#include "files/reportBlocks.h"
#include "platform/files.h"
#include "process/numeric.h"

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
        if (((bits >> 52) & 0x7FF) == 0x7FF) bits ^= std::uint64_t{1} << 62;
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
    std::string out;
    std::size_t i = 0;
    for (auto _ : state) {
        const FieldValue row[] = {integerValue(static_cast<std::int32_t>(i)), realValue(values[i & 4095]),
                                  realValue(values[(i + 1) & 4095]), realValue(values[(i + 2) & 4095]),
                                  realValue(values[(i + 3) & 4095])};
        out.clear();
        renderBlock(iterationRow, row, out);
        benchmark::DoNotOptimize(out.data());
        i += 4;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_renderBlock_iterationRow);

// The rows of a long run once the iteration has settled: the same values
// row after row, and a zero change.
void BM_renderBlock_settledRow(benchmark::State& state) {
    std::string out;
    std::int32_t i = 0;
    for (auto _ : state) {
        const FieldValue row[] = {integerValue(++i), realValue(3.0100685270128E+04), realValue(1.3257962912345),
                                  realValue(2.4008958871234E+06), realValue(0.0)};
        out.clear();
        renderBlock(iterationRow, row, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_renderBlock_settledRow);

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

platform::FileError noCut(platform::FileHandle, std::int64_t) { return platform::FileError::none; }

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
        platform::fileCalls.cut = noCut;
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
    memory.connection.writeMode = true;
    ReportWriter report;
    report.context = &memory.connection;
    report.writeStatement = [](void* context, const char* bytes, std::size_t count) {
        FileConnection& connection = *static_cast<FileConnection*>(context);
        beginWriteStatement(connection);
        appendBytes(connection, bytes, count);
    };
    std::size_t i = 0;
    for (auto _ : state) {
        writeBlock(report, iterationRow,
                   {integerValue(static_cast<std::int32_t>(i)), realValue(values[i & 4095]),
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
    initNumericEnvironment();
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

void BM_power_any(benchmark::State& state) {
    initNumericEnvironment();
    std::mt19937_64 generator(7);
    std::uniform_real_distribution<double> base(1.0E-3, 1.0E3);
    std::uniform_real_distribution<double> exponent(-40.0, 40.0);
    std::vector<double> bases(1024), exponents(1024);
    for (std::size_t i = 0; i < 1024; ++i) {
        bases[i] = base(generator);
        exponents[i] = exponent(generator);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(power(bases[i & 1023], exponents[i & 1023]));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_power_any);

void BM_squareRoot(benchmark::State& state) {
    initNumericEnvironment();
    double x = 1.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(squareRoot(x));
        x = x < 3.0 ? x + 1.0E-9 : 1.5;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_squareRoot);

}  // namespace

BENCHMARK_MAIN();

// The report's blocks, as fixed lists of layout items, and the writer that
// turns a block and its values into one write statement. Texts are
// Windows-1252 bytes, written as escapes so that the source stays ASCII;
// every escape ends its string literal, since a hex escape would swallow a
// following letter a to f.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "files/fields.h"
#include "files/layout.h"
#include "process/ieeeDouble.h"

namespace quorvet {
namespace blockItems {

inline constexpr std::array parameterHeading{
    RecordBreak(), RecordBreak(), RecordBreak(), Blanks(5), Text("DADOS"), RecordBreak(), RecordBreak(),
};

inline constexpr std::array parameterEcho{
    Blanks(3), ScientificField(17, 9), Text(" = Empuxo (N)"), RecordBreak(),
    Blanks(3), ScientificField(17, 9), Text(" = Press\xE3" "o ambiente (Pa)"), RecordBreak(),
    Blanks(3), ScientificField(17, 9),
    Text(" = Raz\xE3" "o de \xE1" "reas na sa\xED" "da da tubeira (adim)"), RecordBreak(),
    Blanks(3), ScientificField(17, 9),
    Text(" = Raz\xE3" "o entre os calores espec\xED" "ficos (adim.)"), RecordBreak(),
    Blanks(3), ScientificField(17, 9), Text(" = Di\xE2" "metro da garganta da tubeira (m)"), RecordBreak(),
    Blanks(3), IntegerField(10), Blanks(7), Text(" = N\xFA" "mero m\xE1" "ximo de itera\xE7" "\xF5" "es"),
    RecordBreak(),
    Blanks(3), ScientificField(17, 9), Text(" = Toler\xE2" "ncia na press\xE3" "o (Pa)"), RecordBreak(),
};

inline constexpr std::array solutionHeading{
    RecordBreak(), RecordBreak(), RecordBreak(), Blanks(5),
    Text("Solu\xE7" "\xE3" "o com Newton-Raphson do Mach na sa\xED" "da"), RecordBreak(),
};

inline constexpr std::array solverSummary{
    Blanks(6), IntegerField(6), Text(" = ponto"),
    Blanks(5), IntegerField(6), Text(" = itera\xE7" "\xF5" "es"),
    Blanks(5), ScientificField(10, 2), Text(" = varia\xE7" "\xE3" "o"),
};

inline constexpr std::array resultsHeading{
    RecordBreak(),
    ScientificField(20, 9), Text(" = N\xFA" "mero de Mach na sa\xED" "da (adim)"), RecordBreak(),
    ScientificField(20, 9), Text(" = \xC1" "rea da garganta da tubeira (m2)"), RecordBreak(),
    RecordBreak(),
    TabTo(3), Text("Itera\xE7" "\xE3" "o"), TabTo(14), Text("Pe (Pa)"), TabTo(34), Text("Cf (adim)"),
    TabTo(54), Text("Pc (Pa)"), TabTo(74), Text("Dif (Pa)"),
};

inline constexpr std::array iterationRow{
    IntegerField(8), ScientificField(20, 9), ScientificField(20, 9), ScientificField(20, 9),
    ScientificField(20, 9),
};

}  // namespace blockItems

inline constexpr Layout parameterHeading{blockItems::parameterHeading};
inline constexpr Layout parameterEcho{blockItems::parameterEcho};
inline constexpr Layout solutionHeading{blockItems::solutionHeading};
inline constexpr Layout solverSummary{blockItems::solverSummary};
inline constexpr Layout resultsHeading{blockItems::resultsHeading};
inline constexpr Layout iterationRow{blockItems::iterationRow};

// The length of the longest of the report's blocks, which the writer's
// buffer holds.
inline constexpr std::size_t longestBlock =
    std::max({renderedLength(parameterHeading), renderedLength(parameterEcho), renderedLength(solutionHeading),
              renderedLength(solverSummary), renderedLength(resultsHeading), renderedLength(iterationRow)});

// An iteration row is one record of 88 bytes, and the column heading that
// ends the results heading one of 81.
static_assert(renderedLength(iterationRow) == 88 + 2);
static_assert(renderedLength(Layout(resultsHeading).last(10)) == 81 + 2);

// The iteration row as a fixed record: its number, then its four values.
inline constexpr auto iterationRowTemplate = recordTemplate<iterationRow>();
static_assert(iterationRowTemplate.slots.size() == 5 && iterationRowTemplate.slots[0].kind == ItemKind::IntegerField &&
              iterationRowTemplate.slots[1].kind == ItemKind::ScientificField &&
              iterationRowTemplate.slots[2].kind == ItemKind::ScientificField &&
              iterationRowTemplate.slots[3].kind == ItemKind::ScientificField &&
              iterationRowTemplate.slots[4].kind == ItemKind::ScientificField);

// The last iteration row written, kept for the next one: a row whose four
// values have the same bits shows the same bytes after its number.
struct KeptRow {
    std::array<char, iterationRowTemplate.bytes.size()> bytes;
    std::array<std::uint64_t, 4> valueBits{};
    bool kept = false;
};

// Where a block's bytes go: one call per block. The run sends them to the
// report file's connection; tests collect them.
struct ReportWriter {
    void (*writeStatement)(void* context, const char* bytes, std::size_t count) = nullptr;
    void* context = nullptr;
    std::array<char, longestBlock> buffer;  // each block's bytes in turn
    KeptRow lastRow;
};

// Renders one of the report's blocks into the writer's buffer and hands its
// bytes over as one write statement. The buffer holds any of the report's
// blocks, which the compiler checks at each call; nothing is allocated.
template <const Layout& layout>
void writeBlock(ReportWriter& writer, std::initializer_list<FieldValue> values) {
    static_assert(renderedLength(layout) <= longestBlock, "a block longer than the writer's buffer");
    const std::size_t count = renderBlock(layout, {values.begin(), values.size()}, writer.buffer);
    writer.writeStatement(writer.context, writer.buffer.data(), count);
}

// Writes an iteration row: its number and its four values filled into the
// row's template. Once the iteration settles, row after row shows the same
// values, and only the number is written again.
inline void writeIterationRow(ReportWriter& writer, std::int32_t iteration, const std::array<double, 4>& values) {
    KeptRow& last = writer.lastRow;
    const std::array<std::uint64_t, 4> valueBits{ieee::bitsOf(values[0]), ieee::bitsOf(values[1]),
                                                 ieee::bitsOf(values[2]), ieee::bitsOf(values[3])};
    const auto& slots = iterationRowTemplate.slots;
    if (!last.kept) {
        last.bytes = iterationRowTemplate.bytes;
    }
    if (!last.kept || valueBits != last.valueBits) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            writeScientificField(&last.bytes[static_cast<std::size_t>(slots[i + 1].offset)], values[i],
                                 slots[i + 1].width, slots[i + 1].digits);
        }
        last.valueBits = valueBits;
        last.kept = true;
    }
    writeIntegerField(&last.bytes[static_cast<std::size_t>(slots[0].offset)], iteration, slots[0].width);
    writer.writeStatement(writer.context, last.bytes.data(), last.bytes.size());
}

}  // namespace quorvet

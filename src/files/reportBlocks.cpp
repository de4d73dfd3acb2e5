// The report's blocks. Texts are Windows-1252 bytes, written as escapes so
// that the source stays ASCII; every escape ends its string literal, since
// a hex escape would swallow a following letter a to f.
#include "files/reportBlocks.h"

#include <array>

namespace quorvet {
namespace {

// Rendering ends the last record itself, so the two closing breaks leave two empty lines after the
// title.
constexpr std::array parameterHeadingItems{
    RecordBreak(), RecordBreak(), RecordBreak(), Blanks(5), Text("DADOS"), RecordBreak(), RecordBreak(),
};

// Values are taken by position: five reals, one integer, one real. The integer's 10 columns plus 7
// blanks match the 17 of the real fields, which keeps the texts aligned.
constexpr std::array parameterEchoItems{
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

constexpr std::array solutionHeadingItems{
    RecordBreak(), RecordBreak(), RecordBreak(), Blanks(5),
    Text("Solu\xE7" "\xE3" "o com Newton-Raphson do Mach na sa\xED" "da"), RecordBreak(),
};

// There is no closing break, since one would add an empty line after each summary.
constexpr std::array solverSummaryItems{
    Blanks(6), IntegerField(6), Text(" = ponto"),
    Blanks(5), IntegerField(6), Text(" = itera\xE7" "\xF5" "es"),
    Blanks(5), ScientificField(10, 2), Text(" = varia\xE7" "\xE3" "o"),
};

// Tab stops match the first digit of unsigned values in iterationRowItems: 9 decimals take 15
// bytes, so the field ending at column 28 starts its digits at 14, and the next ones at 34, 54 and
// 74.
constexpr std::array resultsHeadingItems{
    RecordBreak(),
    ScientificField(20, 9), Text(" = N\xFA" "mero de Mach na sa\xED" "da (adim)"), RecordBreak(),
    ScientificField(20, 9), Text(" = \xC1" "rea da garganta da tubeira (m2)"), RecordBreak(),
    RecordBreak(),
    TabTo(3), Text("Itera\xE7" "\xE3" "o"), TabTo(14), Text("Pe (Pa)"), TabTo(34), Text("Cf (adim)"),
    TabTo(54), Text("Pc (Pa)"), TabTo(74), Text("Dif (Pa)"),
};

constexpr std::array iterationRowItems{
    IntegerField(8), ScientificField(20, 9), ScientificField(20, 9), ScientificField(20, 9),
    ScientificField(20, 9),
};

}  // namespace

const Layout parameterHeading{parameterHeadingItems};
const Layout parameterEcho{parameterEchoItems};
const Layout solutionHeading{solutionHeadingItems};
const Layout solverSummary{solverSummaryItems};
const Layout resultsHeading{resultsHeadingItems};
const Layout iterationRow{iterationRowItems};

// With too few values, the block ends at the first field left without one; surplus values are
// ignored.
void writeBlock(ReportWriter& writer, Layout layout, std::initializer_list<FieldValue> values) {
    // renderBlock appends, so bytes left from the previous block would be sent again.
    writer.scratch.clear();
    renderBlock(layout, {values.begin(), values.size()}, writer.scratch);
    // The next block reuses these bytes, so the callback must finish with them before it returns.
    writer.writeStatement(writer.context, writer.scratch.data(), writer.scratch.size());
}

}  // namespace quorvet

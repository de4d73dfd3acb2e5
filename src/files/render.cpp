#include "files/layout.h"
namespace quorvet {
void renderBlock(Layout, std::span<const FieldValue>, std::string&) {}
std::string formatInteger(std::int32_t, int) { return {}; }
std::string formatScientific(double, int, int) { return {}; }
DecimalDigits toDecimalDigits(double) { return {}; }
}  // namespace quorvet

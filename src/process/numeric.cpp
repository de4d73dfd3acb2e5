#include "process/numeric.h"
#include <cmath>
namespace quorvet {
void initNumericEnvironment() {}
double power(double x, double y) { return std::pow(x, y); }
double squareRoot(double x) { return std::sqrt(x); }
double arcCosine(double x) { return std::acos(x); }
}  // namespace quorvet

// Operations on plain lists of numbers.
#pragma once

#include <vector>

namespace qb {

// Sum of a[i]*b[i] from i = 0 upward; lists of different length stop the process.
double innerProduct(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace qb

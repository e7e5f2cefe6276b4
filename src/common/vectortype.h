// The one-dimensional array of doubles used for coefficient vectors, basis values and weights.
#pragma once

#include <blitz/array.h>

namespace qb {

typedef blitz::Array<double, 1> VECTOR;

}  // namespace qb

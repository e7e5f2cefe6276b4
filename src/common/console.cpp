#include "common/console.h"

#include <iostream>

namespace qb {

std::ostream& console() { return std::cout; }

}  // namespace qb

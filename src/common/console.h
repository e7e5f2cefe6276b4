// The program's standard output. Every echo, report and progress line that goes to standard output
// is written through this one stream, so that its destination is decided in one place.
#pragma once

#include <iosfwd>

namespace qb {

std::ostream& console();

}  // namespace qb

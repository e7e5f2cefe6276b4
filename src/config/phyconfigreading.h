// Typed reads of the mesh and physics files that the run configuration reads itself.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace qb {

// The next whitespace-separated token as a 64-bit integer; anything else echoes "buf", the token
// and stops with "invalid file format for reading integer\n".
std::int64_t readInt64OrFatal(std::istream& in);

}  // namespace qb

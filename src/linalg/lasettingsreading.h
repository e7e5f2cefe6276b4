// The yes/no switch of the iterative-solver settings (internal to qb_linalg). Other tokens and
// typed values come from readCommentedToken, readRequired and readValueOrFatal
// (common/iohelpers.h).
#pragma once

#include <iosfwd>

namespace qb {

namespace lareading {

// "y..." or "1..." gives true, "n..." or "0..." false; any other token leaves value unchanged.
void readSwitch(std::istream& in, bool& value);

} // namespace lareading

}  // namespace qb

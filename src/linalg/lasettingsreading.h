// Typed reads of the iterative-solver settings, with their token-failure report (internal to
// qb_linalg). Plain tokens come from readCommentedToken and readRequired (common/iohelpers.h).
#pragma once

#include <iosfwd>
#include <string>

namespace lareading {

// A token that is missing or does not convert is fatal with the typed-read message.
int readInt(std::istream& in);
double readDouble(std::istream& in);
// "y..." or "1..." gives true, "n..." or "0..." false; any other token leaves value unchanged.
void readSwitch(std::istream& in, bool& value);
// A token for an enumeration name; no token is fatal after the token-failure report.
std::string readNameToken(std::istream& in);

} // namespace lareading

// Token reads shared by the readers of the iterative-solver settings (internal to qb_linalg).
#pragma once

#include <iosfwd>
#include <string>

namespace lareading {

// The next token of a block that ends with closing; the end of the input first is fatal.
std::string readBlockToken(std::istream& in, const std::string& closing);
// The next token, "" at the end of the input.
std::string readTokenOrEmpty(std::istream& in);
// A token that is missing or does not convert is fatal with the typed-read message.
int readInt(std::istream& in);
double readDouble(std::istream& in);
// "y..." or "1..." gives true, "n..." or "0..." false; any other token leaves value unchanged.
void readSwitch(std::istream& in, bool& value);
// A token for an enumeration name; no token is fatal after the token-failure report.
std::string readNameToken(std::istream& in);

} // namespace lareading

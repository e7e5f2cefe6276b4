/*
 * Decides a flag from the first character of the next settings token, case-sensitively, so the
 * caller's initial value serves as the default.
 */
#include "linalg/lasettingsreading.h"

#include <iostream>

#include "common/fatalerror.h"
#include "common/iohelpers.h"

namespace qb {

namespace lareading {

void readSwitch(std::istream& in, bool& value) {
  const std::string token = readCommentedToken(in);
  if (token.empty()) return;
  if (token[0] == 'y' || token[0] == '1') value = true;
  else if (token[0] == 'n' || token[0] == '0') value = false;
}

} // namespace lareading

}  // namespace qb

// The computation flags that travel with a post-processing solution step. Only the leading code is
// held here, with its short text block and the two queries that interpret it.
#pragma once

#include <iosfwd>

namespace qb {

class ppComputeFlag {
public:
  // The active-computation code: -1 and 1..3 mark an active computation.
  int pType = 1;

  // Reads "{ flg <n> }": words that are no key are skipped, each noted on the error stream; a
  // repeated "flg" keeps the last value. The first word must be "{".
  std::istream& readBlock(std::istream& in);
  // "{\nflg\n<n>\n} ".
  std::ostream& writeBlock(std::ostream& out) const;

  // pType when 0 <= pType <= limit, else -1.
  int getFlagUpTo(int limit) const;
  // True for pType -1, 1, 2 and 3.
  bool isActiveFlag() const;
};

}  // namespace qb

#include "physics/error/phyreferencesolutions.h"

#include <istream>
#include <ostream>

#include "common/keywordblock.h"

namespace qb {

std::istream& ppComputeFlag::readBlock(std::istream& in) {
  KeywordBlock block("post-processing flag block");
  block.words(BlockTokens::Commented)
      .openingWords(BlockTokens::Typed)
      .values(BlockValues::Plain)
      .opening(BlockOpen::Read, BlockFailure("ppComputeFlag does not start with {"))
      .warnUnknownWords("post-processing flag block: skipping unknown word ")
      .key("flg", pType);
  block.read(in);
  return in;
}

std::ostream& ppComputeFlag::writeBlock(std::ostream& out) const {
  return out << "{\nflg\n" << pType << "\n} ";
}

int ppComputeFlag::getFlagUpTo(int limit) const {
  return (pType >= 0 && pType <= limit) ? pType : -1;
}

bool ppComputeFlag::isActiveFlag() const { return pType == -1 || (pType >= 1 && pType <= 3); }

}  // namespace qb

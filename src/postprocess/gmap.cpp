/*
 * Checks the sizes of a multi-index array and handles the parts of its text that do not depend on
 * the item type. Reading goes by position, not by label. readHead takes the sizes, after which
 * gMap sizes itself and skips the labels token by token.
 */
#include "postprocess/gmap.h"

#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb::gmap_detail {

int checkedItemCount(const std::vector<int>& sizes) {
  checkInputCount(static_cast<long long>(sizes.size()), "a multi-index array", "directions");
  // Without directions there are no items. Otherwise sizes 2, 3, 4 give 2, 6, 24, each product
  // checked before the next factor could overflow it.
  long long count = sizes.empty() ? 0 : 1;
  for (int size : sizes) {
    if (size < 0) QB_FATAL("a multi-index array has the direction size " + std::to_string(size) + "\n");
    count *= size;
    checkInputCount(count, "a multi-index array", "items");
  }
  return static_cast<int>(count);
}

// Item 4 of sizes 2 and 3 is written as (i4/6) and (0,2), without blanks inside, so that gMap's
// read can skip each as one token.
void writeItemLabels(std::ostream& out, int i, int count, const std::vector<int>& strides,
                     char separator) {
  std::vector<int> index;
  linearToMultiIndex(i, index, strides);
  out << separator << "(i" << i << "/" << count << ")" << separator << "(";
  for (std::size_t k = 0; k < index.size(); ++k) out << (k == 0 ? "" : ",") << index[k];
  out << ")" << separator;
}

void readHead(std::istream& in, std::vector<int>& sizes) {
  skipToken(in);  // the opening brace
  skipToken(in);  // the indexDepth label
  const int depth = readValueOrFatal<int>(in);
  if (depth < 0) QB_FATAL("a multi-index array has " + std::to_string(depth) + " directions\n");
  checkInputCount(depth, "a multi-index array", "directions");
  skipToken(in);  // the directionalSizes label
  sizes.resize(static_cast<std::size_t>(depth));
  for (int& size : sizes) size = readValueOrFatal<int>(in);
}

void skipToken(std::istream& in) { readCommentedToken(in); }

void cannotReadPointer() { QB_FATAL("Cannot read a pointer. Revise implementation\n"); }

void cannotGrowElements() {
  QB_FATAL("This function should be working correctly, but I have some hesitation on how "
           "AuxPtData that is added to SpatialPt and if that is copied correctly\n");
}

}  // namespace qb::gmap_detail

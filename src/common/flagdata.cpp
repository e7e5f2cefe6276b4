/*
 * Parses a flag-data block and passes its entries to callbacks, which keeps the parsing
 * independent of the type of the data values. The outer block hands the stream to one of two inner
 * blocks by keyword, and the handlers of both set the shared flag that becomes the result.
 */
#include "common/flagdata.h"

#include <algorithm>
#include <istream>

#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {
namespace flagdata_detail {

// range must hold two elements, the smallest key first. From {INT_MAX, -1} a first key of 5 gives
// {5, 5}.
void widenRange(std::vector<int>& range, int key) {
  range[0] = std::min(range[0], key);
  range[1] = std::max(range[1], key);
}

bool readFlagDataBlock(std::istream& in, const std::function<void(int key, int value)>& onFlag,
                       const std::function<void(std::istream&, int key)>& onData,
                       FlagDataKeys keys) {
  bool any = false;
  // The entries of a sub-block: a marker word (any word but the closing one) or nothing, a key
  // and a value.
  const auto readKey = [keys](std::istream& s, const std::string& word) {
    // One word has already been taken when this runs: the marked form drops it and reads the key
    // next, while in the plain form it is the key.
    return keys == FlagDataKeys::Marked ? readValueOrFatal<int>(s) : valueOfTokenOrFatal<int>(word);
  };
  KeywordBlock flagEntries("flag block of the flag data");
  flagEntries.opening(BlockOpen::Read, "istream should start with {")
      .otherWords([&](std::istream& s, const std::string& word) {
        const int key = readKey(s, word);
        const int value = readValueOrFatal<int>(s);
        onFlag(key, value);
        any = true;
      });
  KeywordBlock dataEntries("data block of the flag data");
  dataEntries.opening(BlockOpen::Read, "istream should start with {")
      .otherWords([&](std::istream& s, const std::string& word) {
        const int key = readKey(s, word);
        // onData must read the value itself; a value left in the stream would be taken for the
        // start of the next entry.
        onData(s, key);
        any = true;
      });
  KeywordBlock block("flag data");
  block.opening(BlockOpen::Read, "istream should start with {")
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .key("flag", [&](std::istream& s) { flagEntries.read(s); })
      .alias("flags")
      .key("data", [&](std::istream& s) { dataEntries.read(s); });
  block.read(in);
  return any;
}

} // namespace flagdata_detail
}  // namespace qb

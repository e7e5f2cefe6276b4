/*
 * Reads a braced settings block and expands it into one number per position. The stream operator
 * lets KeywordBlock fill the fields key by key, with readValueList and readPositionMap handling
 * the two keys that hold more than one value. Once the block is read, buildValues turns mode,
 * size, default and pairs into vals, so the order of the keys matters little to the result.
 * setValue edits the finished vals directly.
 */
#include "linalg/pos2valueblock.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "linalg/lasettingsreading.h"

namespace qb {

void Pos2ValueBlock::buildValues() {
  if (sz < 0) QB_FATAL("the size of a position-value block is negative: " + std::to_string(sz));
  // A size of 0 is derived from the largest key, which a sorted map holds last: keys 2 and 5 give
  // 6 positions, an empty map gives 1. The sum is formed in long long so that the largest int key
  // cannot overflow before the count is checked. The derived size is stored, so a later call keeps
  // it even if larger keys have been added.
  if (sz == 0) {
    long long largest = 0;
    if (!pos2Values.empty()) largest = std::max(0, pos2Values.rbegin()->first);
    checkInputCount(largest + 1, "position-value block", "positions");
    sz = static_cast<int>(largest + 1);
  }
  checkInputCount(sz, "position-value block", "positions");
  vals.assign(static_cast<std::size_t>(sz), 0.0);
  for (int i = 0; i < sz; ++i) {
    // For sz = 4 fromTop runs 4, 3, 2, 1 and fromBottom 1, 2, 3, 4, so mode 2 gives 16, 9, 4, 1.
    // Being doubles, they can be squared without integer overflow.
    const double fromTop = sz - i, fromBottom = i + 1;
    switch (mode) {
    case 1: vals[i] = fromTop; break;
    case 2: vals[i] = fromTop * fromTop; break;
    case -1: vals[i] = fromBottom; break;
    case -2: vals[i] = fromBottom * fromBottom; break;
    default: vals[i] = defaultVal; break;
    }
  }
  // The generated modes end here: their pairs are neither applied nor range-checked, though the
  // keys may have set the size above.
  if (mode == 1 || mode == 2 || mode == -1 || mode == -2) return;
  for (const auto& [key, value] : pos2Values) {
    if (key < 0 || key >= sz)
      QB_FATAL("position-value key " + std::to_string(key) + " is out of range 0.." +
               std::to_string(sz - 1));
    vals[key] = value;
  }
}

void Pos2ValueBlock::setValue(int position, double value) {
  if (position < 0) QB_FATAL("position-value key " + std::to_string(position) + " is negative");
  // With three values present, position 5 grows vals to six and fills 3 and 4 with defaultVal. sz
  // and pos2Values stay as they are, so a later buildValues discards the value set here.
  if (static_cast<std::size_t>(position) >= vals.size())
    vals.resize(static_cast<std::size_t>(position) + 1, defaultVal);
  vals[position] = value;
}

namespace {

// Starts after the opening parenthesis, which is the keyword that leads here. Key, comma, value
// and closing parenthesis are each read as a separate word.
void readPositionEntry(std::istream& in, std::map<int, double>& map) {
  static const char* const kEntryEnd = "the closing ) of a pos2Values entry";
  const std::string keyText = readRequired<std::string>(in, kEntryEnd);
  int key = 0;
  // Converting from text keeps the offending word at hand for the console line before the fatal
  // error.
  if (!fromString(keyText, key)) {
    console() << "buf2\t" << keyText << std::endl;
    QB_FATAL("key must be integer");
  }
  if (readRequired<std::string>(in, kEntryEnd) != ",")
    QB_FATAL("Entries must be separated by , (");
  const std::string valueText = readRequired<std::string>(in, kEntryEnd);
  double value = 0.0;
  if (!fromString(valueText, value)) {
    console() << "buf2\t" << valueText << std::endl;
    QB_FATAL("val must be double");
  }
  if (readRequired<std::string>(in, kEntryEnd) != ")")
    QB_FATAL("Entry for map should be enclosed in )");
  // A repeated key overwrites the earlier value.
  map[key] = value;
}

// "{ ( key , value ) ... }"
void readPositionMap(std::istream& in, std::map<int, double>& map) {
  map.clear();
  KeywordBlock entries("pos2Values");
  entries.openingWords(BlockTokens::Typed)
      .opening(BlockOpen::Read, "entry of map should start {")
      .endOfInput("end of input while reading the closing } of pos2Values")
      .unknownWords("Entry for map should be enclosed in (")
      .key("(", [&map](std::istream& s) { readPositionEntry(s, map); });
  entries.read(in);
}

// "vals <n> v1 ... vn": the count is the block's size.
void readValueList(std::istream& in, Pos2ValueBlock& block) {
  // The count replaces any size read before it, so the later of "sz" and "vals" in a block
  // decides. A count of 0 leaves the size to buildValues.
  int n = 0;
  if (!(in >> n)) QB_FATAL("invalid file format for reading integer\n");
  checkInputCount(n, "position-value block", "positions");
  std::vector<double> values;
  for (int i = 0; i < n; ++i) {
    double v = 0.0;
    if (!(in >> v)) QB_FATAL("invalid file format for reading double\n");
    values.push_back(v);
  }
  // The numbers themselves are overwritten by buildValues.
  block.sz = n;
  block.vals = values;
}

} // namespace

std::istream& operator>>(std::istream& in, Pos2ValueBlock& block) {
  KeywordBlock reader("position-value block");
  reader.openingWords(BlockTokens::Typed)
      .opening(BlockOpen::ReadOrEmpty, "istream should start with {")
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .key("mode", block.mode)
      .key("defaultVal", block.defaultVal)
      .key("sz", block.sz)
      .key("vals", [&block](std::istream& s) { readValueList(s, block); })
      .key("pos2Values", [&block](std::istream& s) { readPositionMap(s, block.pos2Values); });
  if (reader.read(in)) block.buildValues();
  return in;
}

}  // namespace qb

#include "linalg/pos2valueblock.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "linalg/lasettingsreading.h"

namespace qb {

void Pos2ValueBlock::buildValues() {
  if (sz < 0) QB_FATAL("the size of a position-value block is negative: " + std::to_string(sz));
  if (sz == 0) {
    int largest = 0;
    if (!pos2Values.empty()) largest = std::max(0, pos2Values.rbegin()->first);
    sz = largest + 1;
  }
  vals.assign(static_cast<std::size_t>(sz), 0.0);
  for (int i = 0; i < sz; ++i) {
    const double fromTop = sz - i, fromBottom = i + 1;
    switch (mode) {
    case 1: vals[i] = fromTop; break;
    case 2: vals[i] = fromTop * fromTop; break;
    case -1: vals[i] = fromBottom; break;
    case -2: vals[i] = fromBottom * fromBottom; break;
    default: vals[i] = defaultVal; break;
    }
  }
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
  if (static_cast<std::size_t>(position) >= vals.size())
    vals.resize(static_cast<std::size_t>(position) + 1, defaultVal);
  vals[position] = value;
}

namespace {

// What a block, its map and a map entry wait for when the input ends early.
const char* const kBlockEnd = "the closing } of the position-value block";
const char* const kMapEnd = "the closing } of pos2Values";
const char* const kEntryEnd = "the closing ) of a pos2Values entry";

void readPositionMap(std::istream& in, std::map<int, double>& map) {
  map.clear();
  if (readValueOrFatal<std::string>(in) != "{") QB_FATAL("entry of map should start {");
  for (std::string t = readRequired<std::string>(in, kMapEnd);
       t != "}"; t = readRequired<std::string>(in, kMapEnd)) {
    if (t != "(") QB_FATAL("Entry for map should be enclosed in (");
    const std::string keyText = readRequired<std::string>(in, kEntryEnd);
    int key = 0;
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
    map[key] = value;
  }
}

} // namespace

std::istream& operator>>(std::istream& in, Pos2ValueBlock& block) {
  const std::string first = readValueOrFatal<std::string>(in);
  if (first == "}") return in;
  if (first != "{") QB_FATAL("istream should start with {");
  for (std::string key = readRequired<std::string>(in, kBlockEnd);
       key != "}"; key = readRequired<std::string>(in, kBlockEnd)) {
    if (key == "mode") {
      block.mode = readValueOrFatal<int>(in);
    } else if (key == "defaultVal") {
      block.defaultVal = readValueOrFatal<double>(in);
    } else if (key == "sz") {
      block.sz = readValueOrFatal<int>(in);
    } else if (key == "vals") {
      int n = 0;
      if (!(in >> n)) QB_FATAL("invalid file format for reading integer\n");
      std::vector<double> values;
      for (int i = 0; i < n; ++i) {
        double v = 0.0;
        if (!(in >> v)) QB_FATAL("invalid file format for reading double\n");
        values.push_back(v);
      }
      // The count is the block's size; the numbers themselves are overwritten by buildValues.
      block.sz = n;
      block.vals = values;
    } else if (key == "pos2Values") {
      readPositionMap(in, block.pos2Values);
    } else {
      console() << "buf:\t" << key << std::endl;
      QB_FATAL("invalid option");
    }
  }
  block.buildValues();
  return in;
}

}  // namespace qb

/*
 * Reads the nested flag-data text into maps keyed first by data type and then by region key, and
 * finds the entries again for evaluation. Control passes from the set to its group, from the group
 * to a sub-group and from there to an entry, each reader calling the next through a KeywordBlock
 * handler. One block of text can serve several keys: it is read into the first listed key and
 * copied to the others. For evaluation, findFlagData picks the entry and a ScalarFunctionSDG
 * computes from it.
 */
#include "config/flagdataset.h"

#include <istream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/scalarfunctionsdg.h"

namespace qb {

namespace {

const char* const kSetOpening = "istream& operator>> does not start with {";
const char* const kListSeparator = "list of keys for flagData entry should be separated by ,\n";

// A switch of the flag-data blocks: 'y' or '1' sets, 'n' or '0' clears, any other first character
// (or the end of the input) keeps the value.
void readSwitch(std::istream& in, bool& value) {
  const std::string token = readCommentedToken(in);
  if (token.empty()) return;
  if (token[0] == 'y' || token[0] == '1') value = true;
  else if (token[0] == 'n' || token[0] == '0') value = false;
}

// "n a , b , c": a count and that many items separated by "," tokens.
template <class Item, class ReadItem>
std::vector<Item> readCommaList(std::istream& in, const std::string& what, ReadItem readItem) {
  const int count = readValueOrFatal<int>(in);
  checkInputCount(count, what, "keys");
  std::vector<Item> items;
  for (int k = 0; k < count; ++k) {
    // The first item follows the count directly, so a separator is read only from the second on:
    // "2 0 , 3" gives 0 and 3.
    if (k > 0 && readCommentedToken(in) != ",") QB_FATAL(kListSeparator);
    items.push_back(readItem(in));
  }
  return items;
}

// Returns the same block so that the caller can chain its own keys. The handler holds a reference
// to active, which must live until block.read has run.
KeywordBlock& commonKeys(KeywordBlock& block, bool& active, int& number) {
  block.opening(BlockOpen::Read, kSetOpening)
      .unknownWords(BlockFailure("invalid key\n"))
      .key("active", [&active](std::istream& s) { readSwitch(s, active); })
      .alias("Active")
      .key("number", number)
      .alias("Number");
  return block;
}

} // namespace

int FlagDataGroup::getNumber(flagDataKeyT dataType) const {
  const auto it = subGroups.find(dataType);
  return it == subGroups.end() ? number : it->second.number;
}

// Searches with find, not operator[], so a lookup adds nothing to the maps. The pointer leads into
// the group's map and is good only while that entry exists.
const FlagDataEntry* findFlagData(const FlagDataGroup& group, flagDataKeyT dataType, int key) {
  const auto sub = group.subGroups.find(dataType);
  if (sub == group.subGroups.end()) return nullptr;
  const auto entry = sub->second.entries.find(key);
  if (entry == sub->second.entries.end() || entry->second.isEmpty) return nullptr;
  return &entry->second;
}

bool FlagDataSet::evaluate(flagDataKeyT dataType, int key, ptCoords* point,
                           vTensor<double>& values, vTensor<int>& flags, bool wantFlags, int index,
                           int dimension) const {
  const FlagDataEntry* entry = findFlagData(group, dataType, key);
  if (entry == nullptr) return false;
  ScalarFunctionSDG function(entry, 0, 0);
  return function.evaluateFields(point, values, flags, wantFlags, index, dimension);
}

std::istream& operator>>(std::istream& in, FlagDataEntry& entry) {
  return readFlagData(
      in, entry,
      [](std::istream& s, double& value) {
        if (!(s >> value)) QB_FATAL("invalid file format for reading double\n");
      },
      FlagDataKeys::Plain);
}

std::istream& operator>>(std::istream& in, FlagDataSubGroup& subGroup) {
  KeywordBlock block("flag-data sub-group");
  commonKeys(block, subGroup.active, subGroup.number)
      .key("subGroup",
           [&subGroup](std::istream& s) {
             const std::vector<int> keys = readCommaList<int>(
                 s, "flag-data sub-group", [](std::istream& is) { return readValueOrFatal<int>(is); });
             if (keys.empty()) return;
             // With "2 0 , 3 { ... }" the block is read into entry 0 and copied to entry 3,
             // replacing what 3 held. The reference stays valid while the loop inserts, since
             // std::map does not move its elements.
             FlagDataEntry& first = subGroup.entries[keys.front()];
             s >> first;
             for (std::size_t k = 1; k < keys.size(); ++k) subGroup.entries[keys[k]] = first;
           })
      .alias("subgroup");
  block.read(in);
  return in;
}

std::istream& operator>>(std::istream& in, FlagDataGroup& group) {
  KeywordBlock block("flag-data group");
  commonKeys(block, group.active, group.number)
      .key("Group",
           [&group](std::istream& s) {
             const std::vector<flagDataKeyT> types =
                 readCommaList<flagDataKeyT>(s, "flag-data group", [](std::istream& is) {
                   flagDataKeyT type = fdk_general;
                   is >> type;
                   return type;
                 });
             if (types.empty()) return;
             FlagDataSubGroup& first = group.subGroups[types.front()];
             s >> first;
             for (std::size_t k = 1; k < types.size(); ++k) group.subGroups[types[k]] = first;
           })
      .alias("group");
  // The handlers run in here, so the numbering below must come after it; "number" may then stand
  // before or after "Group" in the text.
  block.read(in);
  // A group number numbers and activates every sub-group, also those that had their own.
  if (group.number != 0) {
    for (auto& [type, subGroup] : group.subGroups) {
      (void)type;
      // getNumber prefers the sub-group's number, so the group's number has to be copied down to
      // take effect.
      subGroup.number = group.number;
      subGroup.active = true;
    }
    group.active = true;
  }
  return in;
}

std::istream& operator>>(std::istream& in, FlagDataSet& set) {
  KeywordBlock block("flag-data set");
  block.opening(BlockOpen::Read, kSetOpening)
      .unknownWords(BlockFailure("invalid key\n"))
      .key("flagData",
           [&set](std::istream& s) {
             s >> set.group;
             set.active = true;
           })
      .alias("flagdata");
  block.read(in);
  return in;
}

}  // namespace qb

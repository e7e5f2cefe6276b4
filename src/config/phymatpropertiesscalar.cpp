/*
 * Turns the text of a scalar material database into entries with integer keys and writes them back
 * as an echo. "ft" looks up the maker registered for the physics and builds the manager; "data"
 * then reads pairs of a descriptor set and a brace block, whose names the manager translates.
 * Makers must therefore be registered before a database is read. After the text, the sets are
 * expanded into single descriptors, the manager completes the entries, and the echo is written
 * from that completed state. Sets and entry data are parallel lists that share one index.
 */
#include "config/phymatpropertiesscalar.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"

namespace qb {

namespace {

// A switch decided by the first character of its token: y or 1 true, n or 0 false; any other
// token, and the end of the input, leave it as it was.
void readFirstCharSwitch(std::istream& in, bool& value) {
  // Only the first character counts and case matters: "yes" and "1" give true, "no" gives false,
  // while "Yes" leaves the value as it was.
  const std::string token = readCommentedToken(in);
  if (token.empty()) return;
  if (token[0] == 'y' || token[0] == '1')
    value = true;
  else if (token[0] == 'n' || token[0] == '0')
    value = false;
}

// The value token of a "( key [,] value )" entry: a "," between key and value is skipped.
std::string readEntryValue(std::istream& in) {
  // At most one comma is skipped, so "key , 2.5" and "key 2.5" both give "2.5", while a second
  // comma would come back as the value itself.
  std::string token = readCommentedToken(in);
  if (token == ",") token = readCommentedToken(in);
  return token;
}

const char* const kNoTransfer =
    "Could not do the transfer from string key,val for flags to integer values";

// "{ ( ... ) ( ... ) }": readEntry reads each entry after its "(". A word other than "(" or the
// closing "}", and the end of the input, stop with "Entry starts with (" after echo and the word.
void readEntryList(std::istream& in, const std::string& name, const char* openingMessage,
                   const char* echo, const KeywordBlock::Handler& readEntry) {
  // One failure serves both a foreign word and the end of the input, so a list whose "}" is
  // missing stops instead of passing as complete.
  const BlockFailure notAnEntry("Entry starts with (", BlockStop::Fatal, echo);
  KeywordBlock block(name);
  block.opening(BlockOpen::Read, openingMessage)
      .endOfInput(notAnEntry)
      .unknownWords(notAnEntry)
      .key("(", readEntry);
  block.read(in);
}

// Entries are merged into the given map, so flags already there, such as those copied from a
// default entry, stay unless the text names them again.
void readScalarFlags(std::istream& in, const PhyMatPtDataScalarManager& manager,
                     std::map<int, int>& flags) {
  readEntryList(in, "scalar flags", "Input for scalar flags should start with {", "buf2 \t",
      [&](std::istream& s) {
        const std::string keyName = readCommentedToken(s);
        const std::string valueName = readEntryValue(s);
        int key = 0, value = 0;
        if (!manager.readEnumKey(keyName, valueName, key, value)) {
          console() << "flagKeyName\t" << keyName << "\n"
                    << "flagValueName\t" << valueName << "\n";
          QB_FATAL(kNoTransfer);
        }
        // A repeated key overwrites the earlier value, so the last entry in the text wins.
        flags[key] = value;
        const std::string close = readCommentedToken(s);
        if (close != ")") {
          console() << "buf2\t" << close << "\n"
                    << "flagKeyName\t" << keyName << "\n"
                    << "flagValueName\t" << valueName << "\n";
          QB_FATAL("Entry ends with )");
        }
      });
}

// The value is parsed before the name is looked up, so an entry with both a bad number and an
// unknown name is reported for its number. Properties merge into the given map in the same way as
// flags.
void readScalarProperties(std::istream& in, const PhyMatPtDataScalarManager& manager,
                          std::map<int, double>& properties) {
  readEntryList(in, "scalar properties", "Input for scalar properties should start with {",
      "buf2\t", [&](std::istream& s) {
        const std::string keyName = readCommentedToken(s);
        const std::string valueText = readEntryValue(s);
        double value = 0.0;
        // A value that is not a number would silently become 0.
        if (!fromString(valueText, value)) {
          console() << "buf\n" << valueText << "\n";
          QB_FATAL("invalid file format for reading double\n");
        }
        int key = 0;
        if (!manager.isKnownKey(keyName, key)) {
          console() << "propertyKeyName\t" << keyName << "\n";
          QB_FATAL(kNoTransfer);
        }
        properties[key] = value;
        const std::string close = readCommentedToken(s);
        if (close != ")") {
          console() << "buf2\t" << close << "\n"
                    << "propertyKeyName\t" << keyName << "\n";
          QB_FATAL("Entry ends with )");
        }
      });
}

} // namespace

// ---------------------------------------------------------------------------------------------------
void PhyMatPtDataScalar::read(std::istream& in, const PhyMatPtDataScalarManager& manager) {
  // The end of the input reads as an empty word, which is no keyword.
  const BlockFailure unknown("invalid option", BlockStop::Fatal, "buf:\t");
  // A keyword that is absent leaves its member untouched. readScalarEntries relies on this when it
  // reads an entry over a copy of the default one.
  KeywordBlock block("scalar material entry");
  block.opening(BlockOpen::Read, "Input for PhyMatPtDataScalar should start with {")
      .endOfInput(unknown)
      .unknownWords(unknown)
      .key("ScalarFlags", [&](std::istream& s) { readScalarFlags(s, manager, ScalarFlags); })
      .key("ScalarProperties",
           [&](std::istream& s) { readScalarProperties(s, manager, ScalarProperties); })
      .key("interiorDesc", [this](std::istream& s) { readFirstCharSwitch(s, interiorDesc); })
      .streamKey("bulk1", bulk1)
      .streamKey("bulk2", bulk2)
      .key("isHomog", [this](std::istream& s) { readFirstCharSwitch(s, isHomog); });
  block.read(in);
}

void PhyMatPtDataScalar::write(std::ostream& out, const PhyMatPtDataScalarManager& manager,
                               const std::string& indent) const {
  const std::string& I = indent;
  out << I << "{\n";
  // readFirstCharSwitch accepts both 1 and 0, so an echoed switch reads back to the same value.
  out << I << "\tinteriorDesc\t" << (interiorDesc ? 1 : 0) << "\n";
  out << I << "\tbulk1\t" << bulk1 << "\n";
  out << I << "\tbulk2\t" << bulk2 << "\n";
  out << I << "\tisHomog\t" << (isHomog ? 1 : 0) << "\n";
  out << I << "\tScalarFlags\n" << I << "\t{\n";
  for (const auto& [key, value] : ScalarFlags) {
    std::string keyName, valueName;
    // If the manager cannot name the pair, both parts are written as numbers, even if one name was
    // already filled in: key 3 with value 1 gives ( 3 , 1 ).
    if (!manager.writeEnumKey(key, value, keyName, valueName)) {
      keyName = std::to_string(key);
      valueName = std::to_string(value);
    }
    out << I << "\t\t(\t" << keyName << " , " << valueName << "\t)\n";
  }
  out << I << "\t}\n";
  out << I << "\tScalarProperties\n" << I << "\t{\n";
  for (const auto& [key, value] : ScalarProperties) {
    std::string keyName;
    // The base setByIndex returns false, so a manager that does not override it gets decimal keys
    // here.
    if (!manager.setByIndex(key, keyName)) keyName = std::to_string(key);
    out << I << "\t\t(\t" << keyName << " , " << value << "\t)\n";
  }
  out << I << "\t}\n";
  out << I << "}";
}

// ---------------------------------------------------------------------------------------------------
bool PhyMatPtDataScalarManager::setByIndex(int, std::string&) const { return false; }

bool PhyMatPtDataScalarManager::writeEnumKey(int, int, std::string&, std::string&) const {
  return false;
}

// Ignores the point values and hands back the pointer it was given, so a caller must look at made
// before it deletes the result.
PhyMatPtDataScalar* PhyMatPtDataScalarManager::makePtData(PhyMatPtDataScalar* current,
                                                          const std::vector<double>&, bool& made) {
  made = false;
  return current;
}

namespace {

// A local static is built on first use, so a maker can be registered while other static objects
// are still being initialized, whatever their order.
std::map<int, ScalarMatManagerMaker>& managerMakers() {
  static std::map<int, ScalarMatManagerMaker> makers;
  return makers;
}

// After this reset makeManager stops for every physics until makers are registered again.
void resetManagerMakers() { managerMakers().clear(); }

// Per process: the physics register their managers once at start-up.
const StateResetRegistrar kManagerMakersReset("scalar material managers", StateScope::PerProcess,
                                              &resetManagerMakers);

// A physics without a maker and one registered with a null maker are treated alike: both stop
// before the maker would be called.
std::unique_ptr<PhyMatPtDataScalarManager> makeManager(physicsT ft) {
  const auto it = managerMakers().find(static_cast<int>(ft));
  if (it == managerMakers().end() || it->second == nullptr) {
    console() << "ft\t" << ft << "\n";
    QB_FATAL("No subclass is defined fro ft");
  }
  return it->second();
}

// The smallest flag of a descriptor set: its minimum flag when it lists none.
int smallestFlag(const GPDescriptorSet& set) {
  if (set.oneFlag || set.flags.empty()) return set.minFlag;
  return *set.flags.begin();
}

// Compares the expanded form, so it does not matter how the set was written.
bool isOnlyFlagZero(const GPDescriptorSet& set) {
  std::vector<GPDescriptor> descriptors;
  set.getDescriptors(descriptors);
  return descriptors.size() == 1 && descriptors.front().flags == std::vector<int>{0};
}

// Reads pairs of a descriptor set and its data block and appends them to db. The manager must
// exist already, because names are translated while the text is being read.
void readScalarEntries(std::istream& in, PhyMatPtScalarDatabase& db) {
  if (!db.manager) QB_FATAL("ft must come before data");
  const BlockFailure notASet("First entry should be descriptorSet", BlockStop::Fatal, "buf2\t");
  KeywordBlock block("scalar materials");
  block.opening(BlockOpen::Read, "scalar materials should start with {")
      .endOfInput(notASet)
      .unknownWords(notASet)
      .key("descriptorSet", [&db](std::istream& s) {
        GPDescriptorSet set;
        s >> set;
        // Only the very first entry can become the default, since data is empty just then.
        if (db.data.empty() && isOnlyFlagZero(set)) db.defaultFirst = true;
        if (readCommentedToken(s) != "PhyMatPtDataScalar")
          QB_FATAL("Second entry should be PhyMatPtDataScalar");
        PhyMatPtDataScalar entry;
        // The default entry has itself just set defaultFirst, so the test on data keeps front()
        // from being called on an empty list. The copy is taken before the read, so the text of
        // this entry overrides inherited members.
        if (db.defaultFirst && !db.data.empty()) entry = db.data.front();
        entry.read(s, *db.manager);
        // An entry without a nonzero bulk1 flag gets the smallest flag of its own set: for flags 5
        // and 7 that is 5. This follows the read, so a nonzero bulk1 from the text or from the
        // default is kept.
        if (!entry.bulk1.hasNonzeroFlag()) entry.bulk1.setFlag(smallestFlag(set));
        db.descriptorSets.push_back(set);
        db.data.push_back(std::move(entry));
      });
  block.read(in);
}

} // namespace

// A second registration for the same physics replaces the first.
void registerScalarMatManager(physicsT ft, ScalarMatManagerMaker maker) {
  managerMakers()[static_cast<int>(ft)] = maker;
}

void readScalarMatDatabase(std::istream& in, PhyMatPtScalarDatabase& db) {
  const BlockFailure unknown("invalid option", BlockStop::Fatal, "buf:\t");
  KeywordBlock block("scalar material database");
  block.opening(BlockOpen::Read, "Input for PhyMatPtScalarDatabase should start with {")
      .endOfInput(unknown)
      .unknownWords(unknown)
      .key("ft",
           [&db](std::istream& s) {
             s >> db.ft;
             // Made as soon as the physics is known, so that a data section later in the same
             // block can use it.
             db.manager = makeManager(db.ft);
           })
      .key("data", [&db](std::istream& s) { readScalarEntries(s, db); });
  block.read(in);

  // Derived only after the whole block is read, so that index k means the same entry in
  // descriptorSets, descriptorLists and data.
  db.numEntries = static_cast<int>(db.descriptorSets.size());
  db.descriptorLists.assign(db.descriptorSets.size(), {});
  for (std::size_t k = 0; k < db.descriptorSets.size(); ++k)
    db.descriptorSets[k].getDescriptors(db.descriptorLists[k]);
}

// ---------------------------------------------------------------------------------------------------
PhyMatPtScalarDatabase::~PhyMatPtScalarDatabase() = default;

// The pointer leads into the data vector, so adding entries can invalidate it.
PhyMatPtDataScalar* PhyMatPtScalarDatabase::firstData() {
  return data.empty() ? nullptr : &data.front();
}

// With output folder "out", the name "mat.txt" gives "out/mat.scalarMatdb". For "none" the name is
// built from the physics, so ft must be set by then.
std::string PhyMatPtScalarDatabase::echoFileName(const std::string& materialFileName,
                                                 const std::string& outputDirectory) const {
  std::string name;
  if (materialFileName == "none") {
    std::string ftName;
    physicsTName(ft, ftName);
    name = "_ft_" + ftName;
  } else {
    name = removeExtension(materialFileName);
  }
  return outputDirectory + "/" + name + ".scalarMatdb";
}

// Uses the layout that readScalarMatDatabase accepts, with ft ahead of data. The manager is needed
// as soon as there is one entry.
void PhyMatPtScalarDatabase::writeEcho(std::ostream& out) const {
  out << "{\n\tft\t" << ft << "\n\tdata\n\t{\n";
  for (std::size_t k = 0; k < data.size(); ++k) {
    out << "\t\tdescriptorSet\t" << descriptorSets[k] << "\n";
    out << "\t\tPhyMatPtDataScalar\n";
    data[k].write(out, *manager, "\t\t");
    out << "\n";
  }
  out << "\t}\n}\n";
}

void PhyMatPtScalarDatabase::readAndEcho(std::istream& in, const std::string& materialFileName,
                                         const std::string& outputDirectory) {
  readScalarMatDatabase(in, *this);
  // Runs after the whole text is read and before the echo, which therefore shows the completed
  // entries and not the raw input.
  for (PhyMatPtDataScalar& entry : data) manager->read(entry);

  const std::string path = echoFileName(materialFileName, outputDirectory);
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    // The error code form does not throw; a folder that could not be made shows up as a failed
    // open below.
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
  }
  std::ofstream out(path);
  if (!out) QB_FATAL("cannot open " + path + " for writing\n");
  writeEcho(out);
  if (!out) QB_FATAL("cannot write " + path + "\n");
}

}  // namespace qb

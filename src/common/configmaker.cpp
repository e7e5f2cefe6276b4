/*
 * Expands a parameter study into numbered instances and reads one of them back. The writer takes
 * groups of alternatives from an instruction file, forms every combination of one alternative per
 * group and writes a line for each. The reader looks up a line by its number and returns its
 * groups, indices and alternatives together with a name composed from them. ConfigMakerInstance
 * keeps that result, and its lookups serve a group's alternative as text or number once read has
 * succeeded. One global instance is shared by the process and registered for reset.
 */
#include "common/configmaker.h"

#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"

namespace qb {

namespace {

// Every token of these files must be there.
std::string readWord(std::istream& in) { return readValueOrFatal<std::string>(in); }

template <typename T>
int getNumericValue(const ConfigMakerInstance& instance, const std::string& groupName, T& value) {
  // Returns the group's position, or -1 when it is absent or its text does not start with a
  // number. A numeric start is enough: "2.5" read as int gives 2. An absent group leaves value
  // alone, but a failed conversion may have changed it.
  if (!instance.found) return -1;
  std::string text;
  const int i = instance.lookup(groupName, text);
  if (i < 0) return i;
  std::istringstream in(text);
  in >> value;
  if (in.fail()) return -1;
  return i;
}

} // namespace

void writeConfigMakerInstances(const std::string& instructionFileName) {
  std::ifstream in(instructionFileName);
  if (!in.is_open()) {
    console() << "configMakerNameIn\t" << instructionFileName << "\ncannot be opened\n";
    QB_FATAL("Invalid file name\n");
  }
  // The header is read by position: a label, the instance file name, a label, the name stem and
  // one more label before the brace. The labels are skipped unchecked, but each must be present.
  readWord(in);
  const std::string instanceFileName = readWord(in);
  readWord(in);
  const std::string nameSpec = readWord(in);
  readWord(in);

  // "{ { group alternative ... } ... }"
  std::vector<std::string> groups;
  std::vector<std::vector<std::string>> groupAlternatives;
  KeywordBlock groupList("parameter groups");
  groupList.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, "istream should start with {")
      .unknownWords("istream should start with {")
      .key("{", [&](std::istream& s) {
        groups.push_back(readWord(s));
        groupAlternatives.emplace_back();
        // The reference stays valid because the inner block is read to its end before another
        // group can enlarge the outer vector.
        std::vector<std::string>& alternatives = groupAlternatives.back();
        KeywordBlock group("parameter group");
        group.words(BlockTokens::Typed)
            .opening(BlockOpen::Consumed)
            .otherWords([&alternatives](std::istream&, const std::string& word) {
              alternatives.push_back(word);
            });
        group.read(s);
      });
  groupList.read(in);

  const std::size_t groupCount = groups.size();
  std::vector<int> starts(groupCount, 0), ends(groupCount), steps(groupCount, 1);
  for (std::size_t g = 0; g < groupCount; ++g)
    ends[g] = static_cast<int>(groupAlternatives[g].size());
  std::vector<std::vector<int>> combinations;
  makeIndexCombinations(starts, ends, steps, combinations, false);

  // A study whose instances cannot be written must not look as if it ran.
  std::ofstream out(instanceFileName);
  if (!out.is_open())
    QB_FATAL("cannot open the instance file " + instanceFileName + " for writing\n");
  for (std::size_t n = 0; n < combinations.size(); ++n) {
    out << "cntrV\t" << n << "\tnameSpec\t" << nameSpec << "\t{";
    for (std::size_t g = 0; g < groupCount; ++g) {
      const int index = combinations[n][g];
      out << "\tgrp\t" << groups[g] << "\tind\t" << index << "\tstr\t"
          << groupAlternatives[g][index];
    }
    out << "\t}\n";
  }
  // Flushing first brings errors of still buffered output into the stream state tested next.
  out.flush();
  if (!out) QB_FATAL("cannot write the instance file " + instanceFileName + "\n");
}

bool readConfigMakerInstance(const std::string& instanceFileName, int instanceNumber,
                             std::vector<std::string>& groupNames, std::vector<int>& indices,
                             std::vector<std::string>& alternatives, std::string& name) {
  std::ifstream in(instanceFileName);
  if (!in.is_open()) {
    console() << "configMakerIn\t" << instanceFileName << '\n';
    QB_FATAL("Cannot open the file\n");
  }
  std::string first = readCommentedToken(in);
  std::string stem;
  bool found = false;
  // The scan ends at the first token other than "cntrV", which includes the end of the file. On a
  // match it breaks off right behind the name stem, where the brace block parsed below begins.
  while (first == "cntrV") {
    const int number = readValueOrFatal<int>(in);
    readWord(in);
    stem = readWord(in);
    if (number == instanceNumber) {
      found = true;
      break;
    }
    // Skipping to the line end passes over the braces of other instances unparsed, so an instance
    // must stay on one line, as the writer puts it.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    first = readCommentedToken(in);
  }
  // "none" stands for an empty stem. When the number is not found, name holds the stem of the last
  // line scanned and the three vectors are untouched.
  name = stem == "none" ? std::string() : stem;
  if (!found) return false;

  // "{ grp <group> ind <index> str <alternative> ... }"
  KeywordBlock instance("parameter-study instance");
  instance.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, "istream should start with {")
      .unknownWords("Line must start with group\n")
      .key("grp", [&](std::istream& s) {
        const std::string group = readWord(s);
        // The three vectors are appended to in step, so they should come in empty; entry i of each
        // then describes the same group.
        groupNames.push_back(group);
        name += "_" + group;
        readWord(s);
        const int index = readValueOrFatal<int>(s);
        indices.push_back(index);
        readWord(s);
        alternatives.push_back(readWord(s));
        // Stem "run" with group h at index 1 and group p at index 0 becomes "run_hi1_pi0".
        name += "i" + std::to_string(index);
      });
  instance.read(in);
  return true;
}

bool ConfigMakerInstance::read(const std::string& fileName_, int counter_) {
  fileName = fileName_;
  counter = counter_;
  found = readConfigMakerInstance(fileName, counter, groupNames, indices, alternatives, name);
  return found;
}

int ConfigMakerInstance::lookup(const std::string& groupName, std::string& value) const {
  if (!found || groupNames.empty()) return -1;
  for (std::size_t i = 0; i < groupNames.size(); ++i) {
    if (groupNames[i] == groupName) {
      value = alternatives[i];
      // The result is the group's position in the instance, not the index of the chosen
      // alternative. Of groups with equal names the first one counts.
      return static_cast<int>(i);
    }
  }
  return -1;
}

int ConfigMakerInstance::getValue(const std::string& groupName, double& value) const {
  return getNumericValue(*this, groupName, value);
}

int ConfigMakerInstance::getValue(const std::string& groupName, int& value) const {
  return getNumericValue(*this, groupName, value);
}

ConfigMakerInstance configMakerInstance;

// Assigning a fresh object drops the file name, number, groups and found flag together, so lookups
// return -1 until the next read.
void resetConfigMakerInstance() { configMakerInstance = ConfigMakerInstance(); }

namespace {
// Per process: the command line reads the instance once ("-vs") for every script of the batch,
// and the set-up of each script run resets the per-run state after that.
const StateResetRegistrar kConfigMakerInstanceReset("configuration-maker instance",
                                                    StateScope::PerProcess,
                                                    &resetConfigMakerInstance);
} // namespace

long double factorialRecursive(int n) {
  // A loop, with no recursion; n below 2, negative values included, gives 1. Floating point
  // carries it past 20!, the last factorial that fits in 64 bits, at the price of rounding for
  // large n.
  long double result = 1;
  for (int k = 2; k <= n; ++k) result = k * result;
  return result;
}

}  // namespace qb

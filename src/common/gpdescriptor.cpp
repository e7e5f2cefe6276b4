/*
 * Reads, writes, names and compares lists of integer region flags, and expands a compact
 * description of many single flags into descriptors. Reading a descriptor set settles it into one
 * of two states: oneFlag, where minFlag alone is the member, or a filled flags set. contains and
 * getDescriptors branch on that state, so oneFlag must agree with the contents of flags.
 */
#include "common/gpdescriptor.h"

#include <iostream>
#include <limits>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

void GPDescriptor::setFlag(int value) {
  flags.assign(1, value);
  b_set = true;
}

void GPDescriptor::setFlags(const std::vector<int>& values) {
  flags = values;
  b_set = true;
}

void GPDescriptor::getName(std::string& out) const {
  out = "f";
  for (int f : flags) out += std::to_string(f);
}

std::istream& operator>>(std::istream& in, GPDescriptor& dat) {
  // A missing, negative or unreadable count, or a missing item, would leave a plausible but wrong
  // descriptor: all of these stop the read. The list grows as its flags arrive.
  const int count = readValueOrFatal<int>(in);
  if (count < 0) QB_FATAL("invalid file format for reading integer\n");
  checkInputCount(count, "descriptor", "flags");
  std::vector<int> flags;
  for (int k = 0; k < count; ++k) {
    int f = 0;
    if (!(in >> f)) QB_FATAL("invalid file format for reading integer\n");
    flags.push_back(f);
  }
  // dat changes after the whole list has arrived. A count of 0 gives an empty list that still
  // counts as set.
  dat.flags = std::move(flags);
  dat.b_set = true;
  return in;
}

std::ostream& operator<<(std::ostream& out, const GPDescriptor& dat) {
  out << dat.flags.size() << "\t\t";
  for (int f : dat.flags) out << f << '\t';
  return out;
}

bool getUniqueGPDescriptor(const std::vector<GPDescriptor>& list, GPDescriptor& out) {
  if (list.empty()) return false;
  for (const GPDescriptor& d : list) {
    // Whole lists are compared here, unlike operator<, which looks at the first flag alone. out
    // keeps its value when the result is false.
    if (d.flags != list.front().flags) return false;
  }
  out.flags = list.front().flags;
  out.b_set = true;
  return true;
}

bool GPDescriptorSet::contains(const GPDescriptor& d) const {
  // A descriptor without flags is tested as flag 0.
  if (oneFlag) return d.getFlag() == minFlag;
  return flags.count(d.getFlag()) > 0;
}

void GPDescriptorSet::getDescriptors(std::vector<GPDescriptor>& out) const {
  out.clear();
  if (oneFlag) {
    out.emplace_back();
    out.back().setFlag(minFlag);
    return;
  }
  out.reserve(flags.size());
  for (int f : flags) {
    out.emplace_back();
    out.back().setFlag(f);
  }
}

std::istream& operator>>(std::istream& in, GPDescriptorSet& dat) {
  // The default field values are valid input too, so these record which keywords appeared and
  // decide below between an explicit set, a range and a single flag.
  bool maxGiven = false, numGiven = false, stepGiven = false, flagsGiven = false;
  static const BlockFailure unknownKey("unknown key!\n", BlockStop::Fatal, "buf\t");
  KeywordBlock block("descriptor set");
  block.opening(BlockOpen::Read,
                "operator>>(istream & input, GPDescriptorSet & dat) should start with '{'!\n")
      .endOfInput(unknownKey)
      .unknownWords(unknownKey)
      .key("minFlag", dat.minFlag)
      .alias("flag")
      .key("maxFlag", dat.maxFlag)
      .marks(maxGiven)
      .key("numFlag", dat.numFlag)
      .marks(numGiven)
      .key("stepFlag", dat.stepFlag)
      .marks(stepGiven)
      .key("flags", [&dat](std::istream& s) { readSetInt(s, dat.flags); })
      .marks(flagsGiven);
  block.read(in);

  // An explicit set wins over a range. numFlag becomes the number of distinct flags, while minFlag
  // and maxFlag keep what they had.
  if (flagsGiven) {
    dat.oneFlag = false;
    dat.stepFlag = -1;
    dat.numFlag = static_cast<int>(dat.flags.size());
  } else if (stepGiven && (numGiven || maxGiven) && dat.stepFlag > 0) {
    dat.oneFlag = false;
    // In 64 bits, so that a range leaving int is seen rather than wrapped.
    const long long first = dat.minFlag, step = dat.stepFlag;
    long long count = 0;
    if (numGiven) {
      count = dat.numFlag;
      checkInputCount(count, "descriptor set range", "members", kMaxDescriptorRangeMembers);
      // The count is bounded before this product, which keeps it within 64 bits. minFlag 2,
      // stepFlag 3 and numFlag 3 give 2 * 3 + 2 = 8 as the last member.
      const long long last = (count - 1) * step + first;
      if (last < std::numeric_limits<int>::min() || last > std::numeric_limits<int>::max())
        QB_FATAL("descriptor set range ends at " + std::to_string(last) +
                 ", outside the range of int\n");
      dat.maxFlag = static_cast<int>(last);
    } else {
      // The division drops a partial step: 2 to 9 by 3 gives 7 / 3 + 1 = 3 members, 2, 5 and 8,
      // and maxFlag stays 9.
      count = (static_cast<long long>(dat.maxFlag) - first) / step + 1;
      checkInputCount(count, "descriptor set range", "members", kMaxDescriptorRangeMembers);
      dat.numFlag = static_cast<int>(count);
    }
    // Members ascend: each goes in at the end, without a search of the set.
    for (long long i = 0; i < count; ++i) dat.flags.insert(dat.flags.end(), static_cast<int>(first + i * step));
  } else {
    // Also reached when stepFlag is not positive or has neither numFlag nor maxFlag beside it;
    // minFlag is then the sole member.
    dat.oneFlag = true;
    dat.stepFlag = 0;
  }
  return in;
}

std::ostream& operator<<(std::ostream& out, const GPDescriptorSet& dat) {
  out << "{\tminFlag\t" << dat.minFlag << "\tmaxFlag\t" << dat.maxFlag << "\tnumFlag\t"
      << dat.numFlag << "\tstepFlag\t" << dat.stepFlag << "\toneFlag\t" << (dat.oneFlag ? 1 : 0)
      << "\n\tflags\n";
  writeSetInt(out, dat.flags);
  out << "\n}\n";
  return out;
}

}  // namespace qb

#include "common/gpdescriptor.h"

#include <iostream>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"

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
  // descriptor: all of these stop the read.
  const int count = readValueOrFatal<int>(in);
  if (count < 0) QB_FATAL("invalid file format for reading integer\n");
  std::vector<int> flags(count);
  for (int& f : flags) {
    if (!(in >> f)) QB_FATAL("invalid file format for reading integer\n");
  }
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
    if (d.flags != list.front().flags) return false;
  }
  out.flags = list.front().flags;
  out.b_set = true;
  return true;
}

bool GPDescriptorSet::contains(const GPDescriptor& d) const {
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
  std::string key = readCommentedToken(in);
  if (key != "{")
    QB_FATAL("operator>>(istream & input, GPDescriptorSet & dat) should start with '{'!\n");
  bool maxGiven = false, numGiven = false, stepGiven = false, flagsGiven = false;
  for (;;) {
    key = readCommentedToken(in);
    if (key == "minFlag" || key == "flag") {
      dat.minFlag = readValueOrFatal<int>(in);
    } else if (key == "maxFlag") {
      dat.maxFlag = readValueOrFatal<int>(in);
      maxGiven = true;
    } else if (key == "numFlag") {
      dat.numFlag = readValueOrFatal<int>(in);
      numGiven = true;
    } else if (key == "stepFlag") {
      dat.stepFlag = readValueOrFatal<int>(in);
      stepGiven = true;
    } else if (key == "flags") {
      readSetInt(in, dat.flags);
      flagsGiven = true;
    } else if (key == "}") {
      break;
    } else {
      console() << "buf\t" << key << "\n";
      QB_FATAL("unknown key!\n");
    }
  }
  if (flagsGiven) {
    dat.oneFlag = false;
    dat.stepFlag = -1;
    dat.numFlag = static_cast<int>(dat.flags.size());
  } else if (stepGiven && (numGiven || maxGiven) && dat.stepFlag > 0) {
    dat.oneFlag = false;
    if (numGiven)
      dat.maxFlag = (dat.numFlag - 1) * dat.stepFlag + dat.minFlag;
    else
      dat.numFlag = (dat.maxFlag - dat.minFlag) / dat.stepFlag + 1;
    for (int i = 0; i < dat.numFlag; ++i) dat.flags.insert(dat.minFlag + i * dat.stepFlag);
  } else {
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

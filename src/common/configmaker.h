// Configuration maker: a parameter study given as groups of alternative values is expanded into one
// numbered instance per combination (one alternative from each group, the first group varying
// slowest), written one line per instance; a run reads back the instance with its number.
//
// Instruction file: label, instance file name, label, name stem, label, then
//   { { group alternative ... } ... }
// Instance line: "cntrV\t<n>\tnameSpec\t<stem>\t{" then per group
//   "\tgrp\t<group>\tind\t<index>\tstr\t<alternative>", then "\t}\n".
#pragma once

#include <string>
#include <vector>

namespace qb {

// Reads the instruction file and writes the instance file it names.
void writeConfigMakerInstances(const std::string& instructionFileName);

// Appends the groups, chosen indices and alternatives of the instance numbered instanceNumber to
// the three lists and sets name to the stem ("" for "none") followed by "_<group>i<index>" per
// group. Returns false, lists untouched, when the file holds no such instance.
bool readConfigMakerInstance(const std::string& instanceFileName, int instanceNumber,
                             std::vector<std::string>& groupNames, std::vector<int>& indices,
                             std::vector<std::string>& alternatives, std::string& name);

// The instance of a parameter study that this run uses; readers of settings ask it whether the
// instance overrides a value, by group name.
class ConfigMakerInstance {
public:
  bool found = false;
  int counter = 0;
  std::string fileName;
  std::vector<std::string> groupNames;
  std::vector<int> indices;
  std::vector<std::string> alternatives;
  std::string name;

  // Reads instance counter of fileName (appending to the lists); returns found.
  bool read(const std::string& fileName, int counter);
  // The group's position with value = its alternative, or -1 (value untouched).
  int lookup(const std::string& groupName, std::string& value) const;
  // The group's position with value = its alternative read as a number, or -1 when the instance
  // was not found, has no such group or the alternative is not a number.
  int getValue(const std::string& groupName, double& value) const;
  int getValue(const std::string& groupName, int& value) const;
};

// The one instance of the process; empty (not found) until the run driver reads it.
extern ConfigMakerInstance configMakerInstance;
// Back to the empty instance (tests; the command line fills it once for the whole batch).
void resetConfigMakerInstance();

// n! in extended precision, multiplied from 1 upwards; 1 for n < 2 (also for negative n).
long double factorialRecursive(int n);

}  // namespace qb

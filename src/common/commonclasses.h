// The configuration-maker instance of the current generated script: readers of settings ask it
// whether the instance overrides a value, by group name.
#pragma once

#include <string>
#include <vector>

struct ConfigMakerInstance {
  bool found = false;  // the instance was read (a batch of generated scripts is running)
  int counter = 0;
  std::string fileName;
  std::vector<std::string> groupNames;
  std::vector<int> indices;
  std::vector<std::string> alternatives;
  std::string name;

  // Position of the group and its alternative text, or -1 (value untouched).
  int lookup(const std::string& groupName, std::string& value) const;
  // Position of the group with its alternative converted, or -1 when not found or not convertible
  // (value untouched).
  int getValue(const std::string& groupName, double& value) const;
  int getValue(const std::string& groupName, int& value) const;
  int getValue(const std::string& groupName, std::string& value) const;
};

// The process-wide instance; empty (not found) until the run driver fills it.
extern ConfigMakerInstance configMakerInstance;
void resetConfigMakerInstance();

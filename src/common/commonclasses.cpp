#include "common/commonclasses.h"

#include <sstream>

ConfigMakerInstance configMakerInstance;

void resetConfigMakerInstance() { configMakerInstance = ConfigMakerInstance(); }

int ConfigMakerInstance::lookup(const std::string& groupName, std::string& value) const {
  if (!found) return -1;
  for (std::size_t i = 0; i < groupNames.size() && i < alternatives.size(); ++i) {
    if (groupNames[i] == groupName) {
      value = alternatives[i];
      return static_cast<int>(i);
    }
  }
  return -1;
}

namespace {
template <typename T>
int lookupConverted(const ConfigMakerInstance& instance, const std::string& groupName, T& value) {
  std::string text;
  const int i = instance.lookup(groupName, text);
  if (i < 0) return -1;
  std::istringstream ss(text);
  T v{};
  if (!(ss >> v)) return -1;
  value = v;
  return i;
}
} // namespace

int ConfigMakerInstance::getValue(const std::string& groupName, double& value) const {
  return lookupConverted(*this, groupName, value);
}
int ConfigMakerInstance::getValue(const std::string& groupName, int& value) const {
  return lookupConverted(*this, groupName, value);
}
int ConfigMakerInstance::getValue(const std::string& groupName, std::string& value) const {
  return lookup(groupName, value);
}

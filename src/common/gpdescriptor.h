// Region descriptors: short lists of integer flags that key material, boundary and other
// region-dependent data. Descriptors are ordered by their first flag alone.
#pragma once

#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace qb {

class GPDescriptor {
public:
  GPDescriptor() = default;

  void setFlag(int value);
  void setFlags(const std::vector<int>& values);
  // First flag, 0 when there is none.
  int getFlag() const { return flags.empty() ? 0 : flags.front(); }
  bool hasNonzeroFlag() const { return !flags.empty() && flags.front() != 0; }
  bool hasNegativeFlag() const { return !flags.empty() && flags.front() < 0; }
  int getNegatedFlag() const { return -getFlag(); }
  bool isSet() const { return b_set; }
  // "f" followed by every flag's decimal text ("f217" for [2, 17]).
  void getName(std::string& out) const;

  bool operator==(const GPDescriptor& other) const { return flags == other.flags; }
  bool operator!=(const GPDescriptor& other) const { return !(*this == other); }
  // Compares the first flags only.
  bool operator<(const GPDescriptor& other) const { return getFlag() < other.getFlag(); }

  std::vector<int> flags;
  bool b_set = false;
};

// Text form: the count, two tabs, then each flag followed by a tab.
std::istream& operator>>(std::istream& in, GPDescriptor& dat);
std::ostream& operator<<(std::ostream& out, const GPDescriptor& dat);

// The flags shared by every descriptor of the list; false when the list is empty or they differ.
bool getUniqueGPDescriptor(const std::vector<GPDescriptor>& list, GPDescriptor& out);

// The most members a range of a descriptor set may have. Every member is a node of a std::set, so
// a range costs far more per member than a count-sized list; this bound keeps one read well under
// a second even under the sanitizers.
constexpr long long kMaxDescriptorRangeMembers = 100000;

// Many single-flag descriptors at once: one flag, an arithmetic range or an explicit set.
class GPDescriptorSet {
public:
  GPDescriptorSet() = default;

  // Tests the first flag of d.
  bool contains(const GPDescriptor& d) const;
  // One single-flag descriptor per member flag, ascending.
  void getDescriptors(std::vector<GPDescriptor>& out) const;

  std::set<int> flags;
  int minFlag = 1;
  int maxFlag = 1;
  int numFlag = 1;
  int stepFlag = 0;
  bool oneFlag = true;
};

// Block form "{ minFlag 2 maxFlag 8 stepFlag 3 }", "{ flag 4 }", "{ flags { 3 1 } }". A range of
// more than kMaxDescriptorRangeMembers members is fatal.
std::istream& operator>>(std::istream& in, GPDescriptorSet& dat);
// Report form (it includes oneFlag, which the reader does not know).
std::ostream& operator<<(std::ostream& out, const GPDescriptorSet& dat);

}  // namespace qb

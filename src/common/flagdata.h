// A keyed parameter set: integer flags and values of one type, each under an integer key, with the
// smallest and largest key read of each kind. Read from and written to "{ flag { ... } data { ... } }".
#pragma once

#include <climits>
#include <functional>
#include <iosfwd>
#include <map>
#include <ostream>
#include <vector>

namespace qb {

// A flag value that means "not set"; such flags are kept but not written.
constexpr int kUnsetFlagValue = -12345679;

template <class T>
struct flagData {
  bool isEmpty = true;
  std::map<int, int> flags;
  std::map<int, T> data;
  std::vector<int> flagKeyRange{INT_MAX, -1};
  std::vector<int> dataKeyRange{INT_MAX, -1};
};

namespace flagdata_detail {
// Reads "{ flag|flags { m key value ... } data { m key <value> ... } }": onFlag gets each flag entry,
// onData each data key (the callback reads the value from the stream). Returns true when any entry
// was read.
bool readFlagDataBlock(std::istream& in, const std::function<void(int key, int value)>& onFlag,
                       const std::function<void(std::istream&, int key)>& onData);
void widenRange(std::vector<int>& range, int key);
} // namespace flagdata_detail

// Adds the entries of a flag-data block to fd (nothing is cleared first); readValue(in, value)
// reads one data value into a default-constructed T.
template <class T, class ReadValue>
std::istream& readFlagData(std::istream& in, flagData<T>& fd, ReadValue readValue) {
  const bool any = flagdata_detail::readFlagDataBlock(
      in,
      [&fd](int key, int value) {
        fd.flags[key] = value;
        flagdata_detail::widenRange(fd.flagKeyRange, key);
      },
      [&fd, &readValue](std::istream& s, int key) {
        T value{};
        readValue(s, value);
        fd.data[key] = value;
        flagdata_detail::widenRange(fd.dataKeyRange, key);
      });
  (void)any;
  if (!fd.flags.empty() || !fd.data.empty()) fd.isEmpty = false;
  return in;
}

// Writes the block; printValue(out, value) writes one data value.
template <class T, class PrintValue>
std::ostream& printFlagData(std::ostream& out, const flagData<T>& fd, PrintValue printValue) {
  out << "{\n\tflag\t{\t";
  for (const auto& [key, value] : fd.flags)
    if (value != kUnsetFlagValue) out << "\ti\t" << key << "\t" << value;
  out << "\t}\n" << "\tdata\t{\t";
  for (const auto& [key, value] : fd.data) {
    out << "\ti\t" << key << "\t";
    printValue(out, value);
  }
  out << "\t}\n}";
  return out;
}

}  // namespace qb

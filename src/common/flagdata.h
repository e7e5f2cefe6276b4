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

  // The flag of key, or kUnsetFlagValue when the key is absent; nothing is inserted.
  int getFlag(int key) const {
    const auto it = flags.find(key);
    return it == flags.end() ? kUnsetFlagValue : it->second;
  }
  bool hasFlag(int key) const { return flags.find(key) != flags.end(); }
  // The datum of key, or a value-initialised T (0.0) when the key is absent; nothing is inserted.
  T getData(int key) const {
    const auto it = data.find(key);
    return it == data.end() ? T{} : it->second;
  }
  // Writers that fill an entry key by key: an absent key is created (unset flag, zero datum) and
  // the entry counts as given from then on.
  int& getFlagRef(int key) {
    isEmpty = false;
    return flags.emplace(key, kUnsetFlagValue).first->second;
  }
  T& getValueRef(int key) {
    isEmpty = false;
    return data.emplace(key, T{}).first->second;
  }
};

// How the entries of the flag and data sub-blocks are written: each behind a marker word
// ("i 3 7"), or as bare key-value pairs ("3 7").
enum class FlagDataKeys { Marked, Plain };

namespace flagdata_detail {
// Reads "{ flag|flags { m key value ... } data { m key <value> ... } }" (Marked; Plain drops the
// marker words): onFlag gets each flag entry, onData each data key (the callback reads the value
// from the stream). Returns true when any entry was read.
bool readFlagDataBlock(std::istream& in, const std::function<void(int key, int value)>& onFlag,
                       const std::function<void(std::istream&, int key)>& onData,
                       FlagDataKeys keys = FlagDataKeys::Marked);
void widenRange(std::vector<int>& range, int key);
} // namespace flagdata_detail

// Adds the entries of a flag-data block to fd (nothing is cleared first); readValue(in, value)
// reads one data value into a default-constructed T.
template <class T, class ReadValue>
std::istream& readFlagData(std::istream& in, flagData<T>& fd, ReadValue readValue,
                           FlagDataKeys keys = FlagDataKeys::Marked) {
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
      },
      keys);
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

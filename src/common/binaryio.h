// Raw binary numbers of the statistics grid files (little-endian, 4-byte ints, 8-byte doubles) and
// the "sz" layout of written containers: a line feed, "sz", a tab, the element count and a line end,
// then one element per line.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <blitz/array.h>

namespace qb {

// Each reads the raw value and gives it also as text (decimal; six significant digits for a
// double). A short or failed read stops the process with inputError naming the bytes read.
std::istream& readBinary(std::istream& in, std::string& text, std::int32_t& value);
std::istream& readBinary(std::istream& in, std::string& text, double& value);
std::istream& readBinary(std::istream& in, std::string& text, std::uint32_t& value);
// Write the bytes of value (4, 4, 8, 8 and 1); a failed write stops the process with inputError.
// Callers pass the exact type: a bool or an int literal would otherwise pick the 4-byte form.
std::ostream& writeBinary(std::ostream& out, std::int32_t value);
std::ostream& writeBinary(std::ostream& out, std::uint32_t value);
std::ostream& writeBinary(std::ostream& out, std::int64_t value);
std::ostream& writeBinary(std::ostream& out, double value);
std::ostream& writeBinary(std::ostream& out, std::uint8_t value);

// An integer array as a 4-byte count followed by that many 4-byte integers in array order (the
// array's own bounds and stride are honoured). The reader resizes the array only when the count
// differs from its size; a negative count stops the process with inputError.
std::ostream& writeBinary(std::ostream& out, const blitz::Array<int, 1>& values);
std::ostream& writeBinary(std::ostream& out, const std::vector<int>& values);
std::istream& readBinary(std::istream& in, blitz::Array<int, 1>& values);

std::ostream& operator<<(std::ostream& out, const std::vector<double>& values);
// The outer count in the "sz" layout, then each inner list in it followed by one more line end.
std::ostream& operator<<(std::ostream& out, const std::vector<std::vector<double>>& lists);
std::ostream& operator<<(std::ostream& out, const std::vector<int>& values);
// Elements as 0 or 1.
std::ostream& operator<<(std::ostream& out, const std::vector<bool>& values);
std::ostream& operator<<(std::ostream& out, const std::set<int>& values);

// Entries in ascending key order as "<key> -> \n\t<address>".
template <typename T>
std::ostream& operator<<(std::ostream& out, const std::map<int, T*>& values) {
  out << "\nsz\t" << values.size() << std::endl;
  for (const auto& entry : values)
    out << entry.first << " -> \n\t" << static_cast<const void*>(entry.second) << std::endl;
  return out;
}

// "\tsz\t", the count and sep1, then each value followed by sep2; no line end of its own.
std::ostream& writeVectorIntSeparated(std::ostream& out, const std::vector<int>& values,
                                      const std::string& sep1, const std::string& sep2);

}  // namespace qb

/*
 * Copies single numbers between memory and streams as raw bytes, and prints containers as text.
 * The binary overloads all end in readRaw or writeRaw, which hold the stream checks, so a caller
 * gets its stream back only after each transfer succeeded. Both integer-array writers go through
 * writeIntArrayForm, whose count-then-items form the array reader takes back. The text writers
 * stand apart: most share writeSzLayout, and nothing here reads their output.
 */
#include "common/binaryio.h"

#include <cstring>
#include <istream>
#include <limits>
#include <sstream>

#include "common/fatalerror.h"
#include "common/iohelpers.h"

namespace qb {

// The files hold the little-endian image of each number; reading it straight into memory is only
// right on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary numbers assume little-endian");
// Only double needs a size check: the integers read and written here have fixed-width types.
static_assert(sizeof(double) == 8, "binary doubles are 8 bytes");

namespace {

template <typename T>
void readRaw(std::istream& in, T& value) {
  // The bytes go through a local buffer, so value is assigned only after a complete read; memcpy
  // also avoids any alignment or aliasing assumption about T.
  char bytes[sizeof(T)];
  in.read(bytes, sizeof(T));
  // A read that hits the end early sets failbit, so a partial number is caught here; with 3 of 4
  // bytes left, gcount() reports 3.
  if (in.fail() || in.bad()) {
    QB_INPUT_ERROR("Error occured during binary file read::number of bytes read[" +
                   std::to_string(in.gcount()) + "]\n");
  }
  std::memcpy(&value, bytes, sizeof(T));
}

template <typename T>
std::ostream& writeRaw(std::ostream& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.write(bytes, sizeof(T));
  if (out.fail() || out.bad()) QB_INPUT_ERROR("Error occured during binary file write");
  return out;
}

template <typename C>
std::ostream& writeSzLayout(std::ostream& out, const C& values) {
  out << "\nsz\t" << values.size() << std::endl;
  for (const auto& v : values) out << v << std::endl;
  return out;
}

// The integer-array form: the count, then the items, each a 4-byte integer. A count beyond the
// 4-byte range stops rather than being written cut.
template <typename N, typename At>
std::ostream& writeIntArrayForm(std::ostream& out, N count, At at) {
  // Comparing as unsigned long long serves both int and size_t counts, and a negative count would
  // turn huge and be refused too. Without the check, 2147483648 items would be written with a
  // negative count.
  if (static_cast<unsigned long long>(count) >
      static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max()))
    QB_INPUT_ERROR("Error occured during binary file write::array too long for a 4-byte count\n");
  writeRaw(out, static_cast<std::int32_t>(count));
  // For the items 7 and -1 the file gets 12 bytes: the count 2, then 7, then -1, four bytes each.
  for (N i = 0; i < count; ++i) writeRaw(out, static_cast<std::int32_t>(at(i)));
  return out;
}

} // namespace

std::istream& readBinary(std::istream& in, std::string& text, std::int32_t& value) {
  readRaw(in, value);
  toString(value, text, false);
  return in;
}

std::istream& readBinary(std::istream& in, std::string& text, double& value) {
  readRaw(in, value);
  toString(value, text);
  return in;
}

std::istream& readBinary(std::istream& in, std::string& text, std::uint32_t& value) {
  readRaw(in, value);
  std::ostringstream ss;
  ss << value;
  text = ss.str();
  return in;
}

std::ostream& writeBinary(std::ostream& out, std::int32_t value) { return writeRaw(out, value); }
std::ostream& writeBinary(std::ostream& out, std::uint32_t value) { return writeRaw(out, value); }
std::ostream& writeBinary(std::ostream& out, std::int64_t value) { return writeRaw(out, value); }
std::ostream& writeBinary(std::ostream& out, double value) { return writeRaw(out, value); }
std::ostream& writeBinary(std::ostream& out, std::uint8_t value) { return writeRaw(out, value); }

std::ostream& writeBinary(std::ostream& out, const blitz::Array<int, 1>& values) {
  // The helper counts from 0, so the lower bound is added back: an array based at 1 starts with
  // values(1).
  const int lb = values.lbound(0);
  return writeIntArrayForm(out, values.extent(0), [&values, lb](int i) { return values(lb + i); });
}

std::ostream& writeBinary(std::ostream& out, const std::vector<int>& values) {
  return writeIntArrayForm(out, values.size(),
                           [&values](std::size_t i) { return values[i]; });
}

std::istream& readBinary(std::istream& in, blitz::Array<int, 1>& values) {
  std::int32_t n = 0;
  readRaw(in, n);
  if (n < 0) {
    QB_INPUT_ERROR("Error occured during binary file read::negative array size[" +
                   std::to_string(n) + "]\n");
  }
  // With an equal count the array keeps its storage and lower bound, so any array sharing that
  // storage sees the new values; hence the lbound offset below.
  if (values.extent(0) != n) values.resize(n);
  for (int i = 0; i < n; ++i) {
    std::int32_t v = 0;
    readRaw(in, v);
    values(values.lbound(0) + i) = v;
  }
  return in;
}

std::ostream& operator<<(std::ostream& out, const std::vector<double>& values) {
  return writeSzLayout(out, values);
}

std::ostream& operator<<(std::ostream& out, const std::vector<std::vector<double>>& lists) {
  out << "\nsz\t" << lists.size() << std::endl;
  for (const std::vector<double>& list : lists) writeSzLayout(out, list) << std::endl;
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::vector<int>& values) {
  return writeSzLayout(out, values);
}

std::ostream& operator<<(std::ostream& out, const std::vector<bool>& values) {
  out << "\nsz\t" << values.size() << std::endl;
  // Printing an int keeps the output 0 or 1 even when the stream has boolalpha set.
  for (bool v : values) out << (v ? 1 : 0) << std::endl;
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::set<int>& values) {
  return writeSzLayout(out, values);
}

std::ostream& writeVectorIntSeparated(std::ostream& out, const std::vector<int>& values,
                                      const std::string& sep1, const std::string& sep2) {
  // sep2 also follows the last value: {3, 5} with sep1 ":" and sep2 "," gives "\tsz\t2:3,5,".
  out << "\tsz\t" << values.size() << sep1;
  for (int v : values) out << v << sep2;
  return out;
}

}  // namespace qb

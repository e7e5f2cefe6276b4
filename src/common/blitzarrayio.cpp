#include "common/blitzarrayio.h"

#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "common/fatalerror.h"

namespace qb {

namespace {

// The most entries an array text may declare; checked before the array is sized.
constexpr int kMaxArrayTextEntries = 100000000;

} // namespace

void writeArrayText(std::ostream& out, int count,
                    const std::function<void(std::ostream&, int)>& writeEntry) {
  out << count << '\n' << " [ ";
  for (int i = 0; i < count; ++i) {
    out << std::setw(9);
    writeEntry(out, i);
    out << ' ';
    if ((i + 1) % 7 == 0) out << "\n  ";
  }
  out << " ]";
}

void writeArrayText(std::ostream& out, const blitz::Array<double, 1>& values) {
  const int lb = values.lbound(0);
  writeArrayText(out, values.extent(0),
                 [&values, lb](std::ostream& o, int i) { o << values(lb + i); });
}

void readArrayText(std::istream& in, blitz::Array<double, 1>& values) {
  int count = -1;
  if (!(in >> count) || count < 0) QB_FATAL("invalid array size in array text");
  if (count > kMaxArrayTextEntries)
    QB_FATAL("array text has " + std::to_string(count) + " entries, more than " +
             std::to_string(kMaxArrayTextEntries) + "\n");
  std::string bracket;
  if (!(in >> bracket) || bracket != "[") QB_FATAL("array text should start with [");
  // The count is not trusted with an allocation: entries are gathered as they arrive, so a corrupt
  // count ends at the first entry that is not there.
  std::vector<double> entries;
  for (int i = 0; i < count; ++i) {
    double v = 0;
    if (!(in >> v)) QB_FATAL("invalid file format for reading double\n");
    entries.push_back(v);
  }
  if (!(in >> bracket) || bracket != "]") QB_FATAL("array text should end with ]");
  values.resize(count);
  for (int i = 0; i < count; ++i) values(i) = entries[static_cast<std::size_t>(i)];
}

namespace {

// One extent: an integer, or "(l,u)" giving u - l + 1.
int readExtent(std::istream& in) {
  in >> std::ws;
  if (in.peek() == '(') {
    char open = 0, comma = 0, close = 0;
    int lower = 0, upper = -1;
    if (!(in >> open >> lower >> comma >> upper >> close) || comma != ',' || close != ')')
      QB_FATAL("invalid array size in two-dimensional array text");
    // In 64 bits: the bounds may be anywhere in int, their extent must fit one.
    const long long size = static_cast<long long>(upper) - lower + 1;
    if (size < 0 || size > std::numeric_limits<int>::max())
      QB_FATAL("invalid array size in two-dimensional array text");
    return static_cast<int>(size);
  }
  int extent = -1;
  if (!(in >> extent) || extent < 0) QB_FATAL("invalid array size in two-dimensional array text");
  return extent;
}

} // namespace

void readArray2Text(std::istream& in, blitz::Array<double, 2>& values) {
  const int rows = readExtent(in);
  char separator = 0;
  if (!(in >> separator) || separator != 'x')
    QB_FATAL("two-dimensional array text needs x between its sizes");
  const int cols = readExtent(in);
  // Each extent on its own as well: the rows of an array without columns are still a loop.
  if (rows > kMaxArrayTextEntries || cols > kMaxArrayTextEntries ||
      (rows > 0 && cols > kMaxArrayTextEntries / rows))
    QB_FATAL("two-dimensional array text is too large");
  char bracket = 0;
  if (!(in >> bracket) || bracket != '[') QB_FATAL("array text should start with [");
  values.resize(rows, cols);
  for (int i = 0; i < rows && cols > 0; ++i)
    for (int j = 0; j < cols; ++j)
      if (!(in >> values(i, j))) QB_FATAL("invalid file format for reading double\n");
  if (!(in >> bracket) || bracket != ']') QB_FATAL("array text should end with ]");
}

namespace {

template <typename T>
void writeArray2TextOf(std::ostream& out, const blitz::Array<T, 2>& values) {
  const int r0 = values.lbound(0), c0 = values.lbound(1);
  out << values.extent(0) << " x " << values.extent(1) << "\n[ ";
  for (int i = 0; i < values.extent(0); ++i)
    for (int j = 0; j < values.extent(1); ++j) out << values(r0 + i, c0 + j) << " ";
  out << "]";
}

} // namespace

void writeArray2Text(std::ostream& out, const blitz::Array<double, 2>& values) {
  writeArray2TextOf(out, values);
}

void writeArray2Text(std::ostream& out, const blitz::Array<int, 2>& values) {
  writeArray2TextOf(out, values);
}

}  // namespace qb

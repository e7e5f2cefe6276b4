#include "common/blitzarrayio.h"

#include <iomanip>
#include <iostream>
#include <string>

#include "common/fatalerror.h"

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
  std::string bracket;
  if (!(in >> bracket) || bracket != "[") QB_FATAL("array text should start with [");
  values.resize(count);
  for (int i = 0; i < count; ++i)
    if (!(in >> values(i))) QB_FATAL("invalid file format for reading double\n");
  if (!(in >> bracket) || bracket != "]") QB_FATAL("array text should end with ]");
}

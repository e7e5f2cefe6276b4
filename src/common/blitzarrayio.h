// The text form of one-dimensional arrays used by our files: the count on its own line, then
// " [ ", each entry in a field of width 9 followed by a blank, a line break and two blanks after
// every 7th entry, and " ]". blitz++'s own stream operators write another form, so files never
// go through them.
#pragma once

#include <functional>
#include <iosfwd>

#include <blitz/array.h>

namespace qb {

// Writes the frame for count entries; writeEntry(out, i) writes entry i right after the field
// width of 9 was set on out.
void writeArrayText(std::ostream& out, int count,
                    const std::function<void(std::ostream&, int)>& writeEntry);
void writeArrayText(std::ostream& out, const blitz::Array<double, 1>& values);
// Reads the form written above into values (resized to the count; base 0). A count, bracket or
// entry that cannot be read is fatal.
void readArrayText(std::istream& in, blitz::Array<double, 1>& values);

// Two-dimensional array text: "rows x cols [ values row by row ]", or blitz++ 1.0.2's
// "(l,u) x (l,u) [ ... ]". values is resized (base 0). A size, bracket or entry that cannot be
// read is fatal.
void readArray2Text(std::istream& in, blitz::Array<double, 2>& values);
// Writes "rows x cols", a line end, and "[ " with each entry followed by a blank, row by row,
// then "]": the form readArray2Text reads.
void writeArray2Text(std::ostream& out, const blitz::Array<double, 2>& values);
void writeArray2Text(std::ostream& out, const blitz::Array<int, 2>& values);

}  // namespace qb

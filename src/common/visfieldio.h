// Visualisation field output: lists of derivative tensors (dTensor) whose components are rows of
// polynomial coefficients, written as text and read back into plain arrays.
//
// File form: the number of tensors, then per tensor a header line (order, field id and the shape)
// and one line per component. In dimension 3 a row of 20 coefficients (the complete cubic in three
// variables) is written as the 35 coefficients of the complete cubic in four variables, zero where
// the fourth variable occurs, so that files of every dimension share one layout.
//
// The reader takes the number of values per component from a process-wide table indexed by
// dimension and field id. For dimensions 0 to 4 and field ids 0 to 10 it holds C(d + p, p), the
// size of the complete basis of order p on a d-simplex (the simplex records put the basis order in
// the field-id slot); further entries can be set.
#pragma once

#include <iosfwd>
#include <vector>

#include <blitz/array.h>

namespace qb {

class dTensor;

// Values per component of field `fieldId` in dimension `dim` (both and the count non-negative).
void setVisFieldComponentCount(int dim, int fieldId, int count);
// The entry for (dim, fieldId); a pair without an entry is fatal.
int getVisFieldComponentCount(int dim, int fieldId);
// Whether (dim, fieldId) has an entry.
bool hasVisFieldComponentCount(int dim, int fieldId);
// Restores the constant entries, dropping every entry set since (tests); a script start keeps
// the table.
void resetVisFieldComponentCounts();

// Writes tensors[start, start + count) after their number, with 17 significant digits (the
// stream's precision is restored afterwards); start < 0 means 0, count < 0 means to the end of
// the list. A range beyond the list is fatal.
std::ostream& writeTensorRange(std::ostream& out, const std::vector<dTensor>& tensors, int dim,
                               int fieldId, int start = -1, int count = -1);
// One tensor: header line, then one line per component. An order above 2 is fatal. An empty
// component is written as a row of zeros of the table's count for (dim, fieldId), so that the
// reader stays in step.
void writeVisTensor(std::ostream& out, const dTensor& t, int dim, int fieldId);
// The n values of one row, each followed by a tab; n == 20 writes the 35-entry layout.
void writeVisRow(const blitz::Array<double, 1>& values, std::ostream& out, int n);

// Reads one tensor written by writeVisTensor. symmetric is set for order 2 only; dimension is the
// first dimension (the component count for order 1). Unreadable or out-of-range numbers are fatal.
void readVisTensor(std::istream& in, std::vector<blitz::Array<double, 1>>& components, int& order,
                   int& symmetric, int& dimension, int& count, int& valuesPerComponent,
                   int& fieldId, int dim);
// n values into values; in dimension 3 with n == 20 the 35-entry layout, dropping its zeros.
std::istream& readVisRow(std::istream& in, blitz::Array<double, 1>& values, int n, int dim);

}  // namespace qb

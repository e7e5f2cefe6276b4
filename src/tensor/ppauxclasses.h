// Jagged tables of tensors that the post-processing moves around, with their text forms.
#pragma once

#include <iosfwd>
#include <vector>

#include "tensor/phytensor.h"

namespace qb {

// Rows of tensors of doubles; row i holds sizes[i] entries, an entry without implementation is
// empty. Copies are deep.
class TensorTable {
public:
  std::vector<std::vector<vTensor<double>>> rows;
  std::vector<int> sizes;
  int numRows = 0;

  // Entry (row, column), growing the table first when it lies beyond it (new entries empty).
  vTensor<double>& at(int row, int column);
  // Rows and row count follow sizes: each row keeps its first entries, gains empty ones or drops
  // the surplus.
  void resizeRows();
  // True when no entry holds a tensor.
  bool isEmpty() const;
  // Entry by entry over this table's shape; an empty table takes a copy of other, an empty other
  // adds nothing. An entry empty here stays empty. Any other other must have at least this
  // table's rows and, per row, its columns (else fatal).
  TensorTable& operator+=(const TensorTable& other);
  // The same with factor times other's entries; an entry empty here becomes factor times other's.
  void addScaled(const TensorTable& other, double factor);
  // Every component of every entry times factor; every entry must hold a tensor.
  void scale(double factor);
  // This table := a - b over the common shape (the smaller row count, the smaller size of each
  // row); each entry pair must agree in order and component count.
  void setDifference(const TensorTable& a, const TensorTable& b);
};

// Rows of integer tensors with a position beside every entry (-1: none).
class TensorPositionTable {
public:
  std::vector<std::vector<vTensor<int>>> rows;
  std::vector<std::vector<int>> positions;
  std::vector<int> sizes;
  int numRows = 0;

  // Entry (row, column) and its position, growing the table first (new positions -1).
  vTensor<int>& at(int row, int column);
  int& positionAt(int row, int column);
  // New row sizes: positions kept below a row's old size, -1 beyond it and in new rows.
  void setSizes(const std::vector<int>& newSizes);

private:
  void grow(int row, int column);
};

// "{", "numTerms", the rows with "tensors<i>\tsz\t<n>" and "ten<i>-<j>" blocks, "}".
std::ostream& operator<<(std::ostream& out, const TensorTable& table);
std::ostream& operator<<(std::ostream& out, const TensorPositionTable& table);
// Read the text forms back; labels are read as words and not compared, closing braces are.
std::istream& operator>>(std::istream& in, TensorTable& table);
std::istream& operator>>(std::istream& in, TensorPositionTable& table);

}  // namespace qb

/*
 * Keeps jagged tables of tensors consistent while they grow, are combined component by component
 * and pass through text. In each table the row count, the size list and the row vectors describe
 * one shape, so growing and resizing update them together; the position table carries its position
 * lists along as well. Addition settles an empty side first, then compares the shapes, and only
 * then touches entries. Writers and readers depend on the same word order, and both readers share
 * one row loop that calls back to fill each row.
 */
#include "tensor/ppauxclasses.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "tensor/slconstitutiveeqns.h"

namespace qb {

namespace {

// Sizes are signed ints that may be negative; cast straight to size_t, -1 would become an enormous
// length, so it counts as an empty row instead.
int negativeAsZero(int n) { return std::max(n, 0); }

// Only the lower bound is tested, because an index past the end is a request to grow: row 5 of a
// table with 3 rows is accepted, row -1 is fatal.
void checkIndices(int row, int column, const char* table) {
  if (row < 0 || column < 0)
    QB_FATAL(std::string("entry (") + std::to_string(row) + ", " + std::to_string(column) +
             ") of a " + table + " lies before its start\n");
}

// The other table of an addition must cover this one's shape; checked once, before any change.
void checkCovers(const TensorTable& self, const TensorTable& other) {
  // The count and the row vector are both compared, since these public fields can disagree and the
  // callers index other.rows directly.
  if (other.numRows < self.numRows || static_cast<int>(other.rows.size()) < self.numRows)
    QB_FATAL("the added tensor table has " + std::to_string(other.numRows) + " rows, fewer than " +
             std::to_string(self.numRows) + "\n");
  for (int i = 0; i < self.numRows; ++i) {
    const int own = static_cast<int>(self.rows[i].size());
    const int theirs = static_cast<int>(other.rows[i].size());
    // A longer row in the other table passes and its surplus is ignored, as the sums run over this
    // table's row lengths: with 2 entries here and 5 there, the first 2 are added.
    if (theirs < own)
      QB_FATAL("row " + std::to_string(i) + " of the added tensor table has " +
               std::to_string(theirs) + " entries, fewer than " + std::to_string(own) + "\n");
  }
}

// Called for one entry pair at a time while a sum is under way, so the entries before a mismatch
// have already been changed when this stops.
void checkComponentCounts(const vTensor<double>& mine, const vTensor<double>& other) {
  const int numcompi = mine.numComponents();
  const int numcompo = other.numComponents();
  if (numcompi == numcompo) return;
  console() << "numcompi\t" << numcompi << "\n" << "numcompo\t" << numcompo << "\n";
  QB_FATAL("(numcompi != numcompo)");
}

// Takes other's sizes and deep copies of its entries, each times factor (1: a plain copy).
void copyScaled(TensorTable& self, const TensorTable& other, double factor, bool scaled) {
  // The sizes must be in place before resizeRows(), which takes both the row count and the row
  // lengths from them.
  self.sizes = other.sizes;
  self.resizeRows();
  for (int i = 0; i < self.numRows; ++i)
    for (std::size_t c = 0; c < self.rows[i].size(); ++c) {
      // other's sizes may promise more than its rows hold. With a size of 3 and 2 stored entries,
      // entry 2 counts as missing and is left empty here instead of being read past the end.
      const bool has = i < static_cast<int>(other.rows.size()) && c < other.rows[i].size() &&
                       !other.rows[i][c].isEmpty();
      // resizeRows() keeps entries that were already in the rows, so a leftover has to be cleared
      // explicitly.
      if (!has) self.rows[i][c].clear();
      else if (scaled) self.rows[i][c].setScaled(other.rows[i][c], factor);
      else self.rows[i][c] = other.rows[i][c];
    }
}

}  // namespace

// New rows start with size 0 and only the requested row is widened: on an empty table, at(2, 1)
// leaves sizes {0, 0, 2}. Growth can reallocate the vectors, so do not hold a returned reference
// across a later call that grows the table.
vTensor<double>& TensorTable::at(int row, int column) {
  checkIndices(row, column, "tensor table");
  if (row >= numRows) {
    rows.resize(static_cast<std::size_t>(row) + 1);
    sizes.resize(static_cast<std::size_t>(row) + 1, 0);
    numRows = row + 1;
  }
  if (column >= sizes[row]) {
    sizes[row] = column + 1;
    rows[row].resize(static_cast<std::size_t>(column) + 1);
  }
  return rows[row][column];
}

// Reads sizes as its input and leaves it unchanged, even where a number is negative; such a row
// simply gets no entries.
void TensorTable::resizeRows() {
  numRows = static_cast<int>(sizes.size());
  rows.resize(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i)
    rows[i].resize(static_cast<std::size_t>(negativeAsZero(sizes[i])));
}

// Goes by the stored entries, so a table that has rows but no tensors is empty here, while the
// additions below test numRows alone and would treat it as a table with a shape.
bool TensorTable::isEmpty() const {
  for (const std::vector<vTensor<double>>& row : rows)
    for (const vTensor<double>& entry : row)
      if (!entry.isEmpty()) return false;
  return true;
}

TensorTable& TensorTable::operator+=(const TensorTable& other) {
  if (numRows == 0) {
    copyScaled(*this, other, 1.0, false);
    return *this;
  }
  // An empty table adds nothing; any other must cover this one.
  if (other.numRows == 0) return *this;
  checkCovers(*this, other);
  for (int i = 0; i < numRows; ++i)
    for (std::size_t c = 0; c < rows[i].size(); ++c) {
      vTensor<double>& mine = rows[i][c];
      const vTensor<double>& theirs = other.rows[i][c];
      if (mine.isEmpty() || theirs.isEmpty()) continue;
      checkComponentCounts(mine, theirs);
      const int n = mine.numComponents();
      for (int k = 0; k < n; ++k) mine[k] += theirs[k];
    }
  return *this;
}

void TensorTable::addScaled(const TensorTable& other, double factor) {
  if (numRows == 0) {
    copyScaled(*this, other, factor, true);
    return;
  }
  if (other.numRows == 0) return;
  checkCovers(*this, other);
  for (int i = 0; i < numRows; ++i)
    for (std::size_t c = 0; c < rows[i].size(); ++c) {
      vTensor<double>& mine = rows[i][c];
      const vTensor<double>& theirs = other.rows[i][c];
      if (theirs.isEmpty()) continue;
      // An empty entry acts as zero here: with factor 0.5, a component of 6 in other turns an
      // empty entry into 3 and a stored 4 into 7. The continue keeps the scaled values from being
      // added a second time.
      if (mine.isEmpty()) {
        mine.setScaled(theirs, factor);
        continue;
      }
      checkComponentCounts(mine, theirs);
      const int n = mine.numComponents();
      for (int k = 0; k < n; ++k) mine[k] += factor * theirs[k];
    }
}

// Runs over the stored rows, so neither numRows nor sizes affects which entries are scaled.
void TensorTable::scale(double factor) {
  for (std::vector<vTensor<double>>& row : rows)
    for (vTensor<double>& entry : row) {
      const int n = entry.numComponents();
      for (int k = 0; k < n; ++k) entry[k] *= factor;
    }
}

void TensorTable::setDifference(const TensorTable& a, const TensorTable& b) {
  // Each table's own row list is the truth of what it holds; a count or size beyond it would be
  // read past the end.
  auto rowCount = [](const TensorTable& t) {
    return std::min(t.numRows, static_cast<int>(std::min(t.rows.size(), t.sizes.size())));
  };
  auto rowSize = [](const TensorTable& t, int i) {
    return std::min(t.sizes[i], static_cast<int>(t.rows[i].size()));
  };
  // Row sizes {3, 2} against {2, 4, 1} give two common rows of sizes {2, 2}.
  const int n = std::min(rowCount(a), rowCount(b));
  std::vector<int> common(static_cast<std::size_t>(negativeAsZero(n)));
  for (int i = 0; i < n; ++i) common[i] = negativeAsZero(std::min(rowSize(a, i), rowSize(b, i)));
  // Formed aside, so that this table may be one of the operands.
  std::vector<std::vector<vTensor<double>>> result(common.size());
  for (int i = 0; i < n; ++i) {
    result[i].resize(static_cast<std::size_t>(common[i]));
    // This minus is the one from slconstitutiveeqns.h, which stops when the two tensors differ in
    // order or component count.
    for (int j = 0; j < common[i]; ++j) result[i][j] = a.rows[i][j] - b.rows[i][j];
  }
  // All three fields are replaced together, after the last read of a and b.
  sizes = common;
  rows = std::move(result);
  numRows = n;
}

// ---- tensors with positions ----

void TensorPositionTable::grow(int row, int column) {
  checkIndices(row, column, "tensor position table");
  if (row >= numRows) {
    rows.resize(static_cast<std::size_t>(row) + 1);
    positions.resize(static_cast<std::size_t>(row) + 1);
    sizes.resize(static_cast<std::size_t>(row) + 1, 0);
    numRows = row + 1;
  }
  if (column >= sizes[row]) {
    positions[row].resize(static_cast<std::size_t>(column) + 1, -1);
    sizes[row] = column + 1;
    rows[row].resize(static_cast<std::size_t>(column) + 1);
  }
}

vTensor<int>& TensorPositionTable::at(int row, int column) {
  grow(row, column);
  return rows[row][column];
}

int& TensorPositionTable::positionAt(int row, int column) {
  grow(row, column);
  return positions[row][column];
}

void TensorPositionTable::setSizes(const std::vector<int>& newSizes) {
  // The old sizes decide below which positions are kept, and the next statement overwrites them.
  const std::vector<int> old = sizes;
  sizes = newSizes;
  numRows = static_cast<int>(sizes.size());
  positions.resize(sizes.size());
  rows.resize(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int n = negativeAsZero(sizes[i]);
    const int kept = i < old.size() ? std::min(negativeAsZero(old[i]), n) : 0;
    positions[i].resize(static_cast<std::size_t>(n));
    // resize() alone would fill new positions with 0, which does not mean "none". A row going from
    // 2 to 4 entries keeps positions 0 and 1 and gets -1 in 2 and 3.
    for (int k = kept; k < n; ++k) positions[i][k] = -1;
    rows[i].resize(static_cast<std::size_t>(n));
  }
}

// ---- text forms ----

namespace {

// Label and braces must stay separate words, because the readers consume them one token at a time.
template <class T>
void writeEntry(std::ostream& out, int i, int j, const vTensor<T>& t) {
  out << "ten" << i << "-" << j << "\n{\n" << t << "\n}\n";
}

}  // namespace

// The loops run to sizes[i] and index the rows directly, so sizes must not exceed what is stored;
// after editing sizes, call resizeRows() before writing.
std::ostream& operator<<(std::ostream& out, const TensorTable& table) {
  out << "{\n" << "numTerms\t" << table.numRows << "\n";
  for (int i = 0; i < table.numRows; ++i) {
    out << "tensors" << i << "\tsz\t" << table.sizes[i] << "\n{\n";
    for (int j = 0; j < table.sizes[i]; ++j) writeEntry(out, i, j, table.rows[i][j]);
    out << "\n}\n";
  }
  return out << "\n}\n";
}

std::ostream& operator<<(std::ostream& out, const TensorPositionTable& table) {
  out << "{\n" << "numTerms\t" << table.numRows << "\n";
  for (int j = 0; j < table.numRows; ++j) {
    out << "tensors" << j << "\tsz\t" << table.sizes[j] << "\n{\n" << "positions\n";
    // All positions of a row precede its first tensor, and operator>> relies on that order.
    for (int k = 0; k < table.sizes[j]; ++k) out << "\t" << table.positions[j][k];
    out << "\n" << "tensorComponents\n";
    for (int k = 0; k < table.sizes[j]; ++k) writeEntry(out, j, k, table.rows[j][k]);
    out << "\n}\n";
  }
  return out << "\n}\n";
}

namespace {

// An integer of the table text: a token that is no integer stops (typed-read message); at the end
// of the input the value stays as it was.
int readTableInt(std::istream& in, int value) {
  std::string token;
  // The incoming value doubles as the default at the end of the input: a missing count reads as 0
  // and a missing position as -1.
  const int got = readValueSkipComments<int>(in, value, token);
  if (got == kTokenUnconverted) {
    console() << "buf\n" << token << "\n";
    QB_FATAL("invalid file format for reading integer\n");
  }
  return value;
}

// A row or entry count: 0 to the input bound.
int readTableCount(std::istream& in, const char* what) {
  // Checked before the number sizes any vector, so a corrupt count stops here and not in an
  // allocation.
  const int n = readTableInt(in, 0);
  if (n < 0) QB_FATAL(std::string("a tensor table gives ") + what + " " + std::to_string(n) + "\n");
  checkInputCount(n, "a tensor table", what);
  return n;
}

void expectClosing(std::istream& in) {
  const std::string token = readCommentedToken(in);
  if (token == "}") return;
  console() << token << "\n";
  QB_FATAL("Should read } here\n");
}

void expectOpening(std::istream& in) {
  if (readCommentedToken(in) != "{") QB_FATAL("input should start with {\n");
}

// The row sizes, then the rows, each read by readRow(i, size).
template <class ReadRow>
void readRows(std::istream& in, std::vector<int>& sizes, int& numRows, ReadRow readRow) {
  expectOpening(in);
  readCommentedToken(in);  // the row-count label
  const int n = readTableCount(in, "rows");
  // numRows and sizes refer to the table's own fields and must be set before readRow runs, since
  // the callbacks size their row vectors from numRows.
  numRows = n;
  sizes.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    readCommentedToken(in);  // the row label
    readCommentedToken(in);  // the size label
    sizes[i] = readTableCount(in, "entries in a row");
    readCommentedToken(in);  // the row's opening brace
    readRow(i, sizes[i]);
    expectClosing(in);
  }
  expectClosing(in);
}

}  // namespace

std::istream& operator>>(std::istream& in, TensorTable& table) {
  readRows(in, table.sizes, table.numRows, [&](int i, int size) {
    table.rows.resize(static_cast<std::size_t>(table.numRows));
    // assign() discards what the table held in this row before, where resize() would keep it.
    table.rows[i].assign(static_cast<std::size_t>(size), vTensor<double>());
    for (int j = 0; j < size; ++j) {
      readCommentedToken(in);  // the entry label
      readCommentedToken(in);  // its opening brace
      in >> table.rows[i][j];
      expectClosing(in);
    }
  });
  // With zero rows the callback never runs, so this is what drops the old rows.
  table.rows.resize(static_cast<std::size_t>(table.numRows));
  return in;
}

std::istream& operator>>(std::istream& in, TensorPositionTable& table) {
  readRows(in, table.sizes, table.numRows, [&](int i, int size) {
    table.rows.resize(static_cast<std::size_t>(table.numRows));
    table.positions.resize(static_cast<std::size_t>(table.numRows));
    table.rows[i].assign(static_cast<std::size_t>(size), vTensor<int>());
    table.positions[i].assign(static_cast<std::size_t>(size), -1);
    readCommentedToken(in);  // the positions label
    for (int j = 0; j < size; ++j) table.positions[i][j] = readTableInt(in, -1);
    readCommentedToken(in);  // the components label
    for (int j = 0; j < size; ++j) {
      readCommentedToken(in);
      readCommentedToken(in);
      in >> table.rows[i][j];
      // Tested here and not through expectClosing(), so that the stream state and the entry's
      // indices reach the console before the stop.
      const std::string token = readCommentedToken(in);
      if (token == "}") continue;
      console() << "buf" << token << "EndBuf\n"
                << "in.eof()\t" << in.eof() << "\n"
                << "in.good()\t" << in.good() << "\n"
                << "in.fail()\t" << in.fail() << "\n"
                << "i\t" << i << "\tj\t" << j << "\n";
      console() << token << "\n";
      QB_FATAL("Should read } here\n");
    }
  });
  // As for the plain table, an input without rows must still empty both lists.
  table.rows.resize(static_cast<std::size_t>(table.numRows));
  table.positions.resize(static_cast<std::size_t>(table.numRows));
  return in;
}

}  // namespace qb

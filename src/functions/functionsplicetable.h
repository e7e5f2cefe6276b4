// A table of ready regularized functions: one row per shape, one cell per pair of regularization
// kinds at the two ends (rType, 0..8). rType 0-3: match order n = rType with the regularization
// reaching that side; 4-7: order rType - 4 without reaching it; 8: no conditions.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "functions/functionsplice.h"

namespace qb {

struct RTypeDecoded {
  int order = -1;
  bool flag = false;
};

RTypeDecoded decodeRType(int rType);
int encodeRType(int order, bool flag);

class FunctionSpliceTable {
public:
  static constexpr int numRows = 11;
  static constexpr int numRTypes = 9;
  // An index that asks for the row's default.
  static constexpr int kDefaultIndex = 9;

  FunctionSpliceTable(double regEps, double tanRegEps, int smoothnessLevel);
  FunctionSpliceTable(const FunctionSpliceTable&) = delete;
  FunctionSpliceTable& operator=(const FunctionSpliceTable&) = delete;

  void setDefaultIndices(int level);
  void setUp();
  const ConstraintSet& getConstraintSet(int order, bool flag) const;
  // The cell, or null when it was not built; index 9 means the row's default.
  FunctionSplice* getSplice(int row, int i = kDefaultIndex, int j = kDefaultIndex);
  // Value (and slope) of the cell at x; a cell that was not built stops the run.
  void evaluate(int row, double x, double& value, double& slope, bool wantSlope,
                int i = kDefaultIndex, int j = kDefaultIndex);

  int defaultI(int row) const { return defaultI_[row]; }
  int defaultJ(int row) const { return defaultJ_[row]; }
  double rowWidth(int row) const { return rowWidths_[row]; }
  double defaultWidth() const { return defaultWidth_; }
  int smoothnessLevel() const { return smoothnessLevel_; }

private:
  FunctionSplice& cell(int row, int i, int j);
  void checkIndices(int row, int i, int j) const;
  double width(int row) const;
  void buildCell(int row, int i, int j);
  int copySet(FunctionSplice& s, int order, bool flag) const;

  ConstraintSet defaultConstraintSet_;
  std::array<ConstraintSet, 4> matchSets_;
  std::array<ConstraintSet, 4> zeroSets_;
  double defaultWidth_;
  std::vector<std::unique_ptr<FunctionSplice>> rows_;  // row-major: row, i, j
  int smoothnessLevel_;
  std::array<int, numRows> defaultI_{};
  std::array<int, numRows> defaultJ_{};
  std::array<double, numRows> rowWidths_{};
};

}  // namespace qb

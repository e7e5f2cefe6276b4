// Running statistics of tensor-valued samples: per component the count, (weighted) sum and sum of
// squares, and the extremes with where they first occurred; the named entries, groups and tables
// of them that the run statistics keep, the request that selects one value of an entry, and a
// plain running sum.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/phyauxfunctions.h"
#include "tensor/phyextrmm_stat.h"
#include "tensor/phytensor.h"

namespace qb {

// Which accumulator (solved, accepted, rejected) and which value of it.
struct StatRequest {
  solveStateT state = slv_accepted;
  valT value = val_sum;
};

// The words up to "}": "S" and a state name (solved, accepted, rejected), "V" and a value-kind
// name; every other word is skipped. What the block does not name keeps its value.
std::istream& operator>>(std::istream& in, StatRequest& request);

class ExtrmmStat {
public:
  vTensor<double> maxVals;
  vTensor<gLoc> maxLocs;
  vTensor<double> minVals;
  vTensor<gLoc> minLocs;
  int count = 0;
  vTensor<double> sums;
  vTensor<double> sumSquares;
  int numComp = -1; // -1 until the first update
  double measure = 0.0;
  bool useMeasure = false;
  std::string name = "none";

  explicit ExtrmmStat(bool useMeasureIn = false) : useMeasure(useMeasureIn) {}

  // Takes one sample at loc with weight w (used only by a weighted statistic); an empty tensor is
  // ignored. Ties keep the earlier location.
  void updateMaxMin(const vTensor<double>& values, const gLoc& loc, double weight);

  // 0 for every component until the first update.
  double getSum(int component) const;
  double getAverage(int component) const;
  double getSD(int component) const;
  double getExtreme(int component, bool maximum) const;
  // numComp values of the requested kind (the count never below 1). Stops for an accumulator that
  // was never updated.
  void getValues(const StatRequest& request, std::vector<double>& values) const;
  void printValues(const StatRequest& request, std::ostream& out) const;

private:
  double divisor() const;
};

// Writes with 22 significant digits from the name on (the precision is kept).
std::ostream& operator<<(std::ostream& out, const ExtrmmStat& stat);
std::istream& operator>>(std::istream& in, ExtrmmStat& stat);

class ExtrmmStatItem {
public:
  std::string name;
  ExtrmmStat solved;
  ExtrmmStat accepted;
  ExtrmmStat rejected;

  // Names the entry and its accumulators (name + "_solved", "_accepted", "_rejected").
  void setName(const std::string& entryName);
  // The accumulator of a state: 1 accepted, 2 rejected, anything else solved.
  const ExtrmmStat& select(solveStateT state) const;
  void printRequest(const StatRequest& request, std::ostream& out) const;
  void getRequestNames(const StatRequest& request, std::vector<std::string>& names) const;
  void getRequestValues(const StatRequest& request, std::vector<double>& values) const;
  // The solved accumulator, then the accepted one (accepted == 1) or the rejected one.
  void update(const vTensor<double>& values, const gLoc& loc, int accepted);
};

class ExtrmmStatGroup {
public:
  std::vector<ExtrmmStatItem> items;
  std::string name;

  void setNames(const std::string& groupName, const std::vector<std::string>& entryNames);
  ExtrmmStatItem& getItem(int index);
  void update(int entry, const vTensor<double>& values, const gLoc& loc, int accepted);
};

class ExtrmmStatTable {
public:
  std::vector<ExtrmmStatGroup> groups;
  std::string name;

  void setNames(const std::string& tableName, const std::vector<std::string>& groupNames,
                const std::vector<std::vector<std::string>>& entryNames);
  ExtrmmStatGroup& getGroup(int index);
  void update(int group, int entry, const vTensor<double>& values, const gLoc& loc, int accepted);
};

// Neither writer ends with a line end.
std::ostream& operator<<(std::ostream& out, const ExtrmmStatGroup& group);
std::istream& operator>>(std::istream& in, ExtrmmStatGroup& group);
std::ostream& operator<<(std::ostream& out, const ExtrmmStatTable& table);
// A table whose name or group count cannot be read is reported on the error stream and left.
std::istream& operator>>(std::istream& in, ExtrmmStatTable& table);

class TensorSum {
public:
  int count = 0;
  vTensor<double> sum;
  int numComp = -1;

  // An empty tensor is ignored.
  void add(const vTensor<double>& values);
};

}  // namespace qb

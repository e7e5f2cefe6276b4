// Sample statistics of a tensor-valued quantity with the locations of its extreme values.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "tensor/phytensor.h"

namespace qb {

// The location record of the statistics modes: the same layout and text form as gLoc.
class revgLoc {
public:
  std::vector<std::int64_t> ids;
  std::vector<double> crd;

  revgLoc() = default;
  explicit revgLoc(double);
};

std::ostream& operator<<(std::ostream& out, const revgLoc& loc);
std::istream& operator>>(std::istream& in, revgLoc& loc);
[[noreturn]] void revgLocInvalidOperation(int factor, const revgLoc& loc);
[[noreturn]] void revgLocInvalidSum(const revgLoc& a, const revgLoc& b);

extern template class vTensor<revgLoc>;

class ExtrmmStatN {
public:
  vTensor<double> maxValues;
  vTensor<revgLoc> maxLocations;
  vTensor<double> minValues;
  vTensor<revgLoc> minLocations;
  int count = 0;
  vTensor<double> sums;
  // Symmetric, dimension numComp: (i, j) is the sum of v_i v_j.
  vTensor<double> productSums;
  int numComp = -1;
  bool keepSamples = false;
  std::map<int, vTensor<double>> samples;
  std::string name = "default";

  // Takes one sample; every sample must have the shape of the first (else fatal, naming both).
  void update(const vTensor<double>& v, const revgLoc& loc, int key);
  // Population covariance (divided by count); 0 before the first sample.
  double covariance(int a, int b) const;
  double standardDeviation(int a) const;
  // name + "_" + k.
  std::string getName(int k) const;
};

// "order\t" the order, "\ttype\t" the type name, "\tlims" and a tab before each dimension,
// "\tnumComp\t" numComp; no line end. The shape line of the statistics texts.
void writeStatShapeLine(std::ostream& out, const vTensor<double>& shape, int numComp);

// Sets the stream precision to 22 digits (kept afterwards).
std::ostream& operator<<(std::ostream& out, const ExtrmmStatN& stat);

}  // namespace qb

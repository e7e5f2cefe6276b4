/*
 * Gathers running statistics of tensor samples and prints them as text. update does the
 * accumulating: extremes with their locations, sums, and sums of products, from which covariance
 * and standardDeviation are worked out on request. The printing operator calls those same two
 * methods. Samples are combined by flat index, which is why they need one shape: index i must name
 * the same component in the sums, the extremes and the locations.
 */
#include "tensor/phyextrmm_statn.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include <blitz/array.h>

#include "common/fatalerror.h"

namespace qb {

namespace {

std::string describeShape(const vTensor<double>& t) {
  std::ostringstream s;
  s << "order " << t.getOrder() << " " << t.tensorType << " dimensions";
  const int* d = t.data->dimensionEntries();
  for (int k = 0; k < 3; ++k) s << " " << d[k];
  return s.str();
}

// A sample of another shape would be read or summed out of range.
void checkSampleShape(const vTensor<double>& v, const vTensor<double>& held) {
  if (held.isEmpty() || v.sameShape(held)) return;
  QB_FATAL("sample shape (" + describeShape(v) + ") differs from the statistic's shape (" +
           describeShape(held) + ")\n");
}

} // namespace

void ExtrmmStatN::update(const vTensor<double>& v, const revgLoc& loc, int key) {
  if (v.isEmpty()) return;
  // The three checks come before the first write, so a sample of the wrong shape changes nothing
  // in the statistic.
  checkSampleShape(v, maxValues);
  checkSampleShape(v, minValues);
  checkSampleShape(v, sums);

  auto track = [&v, &loc](vTensor<double>& values, vTensor<revgLoc>& locations, bool isMax) {
    if (!values.isEmpty()) {
      if (locations.isEmpty()) {
        locations.setOrderType(values.getOrder(), values.tensorType);
        locations.setDimensions(values.data->getDimensions());
      }
      const int n = values.numComponents();
      for (int i = 0; i < n; ++i) {
        // Strict comparison: ties keep the earlier location.
        if (isMax ? v[i] > values[i] : v[i] < values[i]) {
          values[i] = v[i];
          locations[i] = loc;
        }
      }
      return;
    }
    // The first sample is both maximum and minimum in every component, so loc applies to the whole
    // tensor.
    values = v;
    if (locations.isEmpty()) {
      locations.setOrderType(values.getOrder(), values.tensorType);
      locations.setDimensions(values.data->getDimensions());
    }
    locations.setValue(loc);
  };
  track(maxValues, maxLocations, true);
  track(minValues, minLocations, false);
  ++count;

  if (numComp < 0) {
    numComp = v.numComponents();
    if (sums.isEmpty()) {
      sums.setOrderType(v.getOrder(), v.tensorType);
      sums.setDimensions(v.data->getDimensions());
    }
    sums.setValue(0.0);
    // numComp counts stored components: a full 3 x 3 sample has 9, which gives 9 * 10 / 2 = 45
    // packed products.
    productSums.setOrderDimType(2, numComp, tenSYM);
    productSums.setValue(0.0);
  }
  for (int i = 0; i < numComp; ++i) {
    sums[i] += v[i];
    // j starts at i because (i, j) and (j, i) are one stored entry; a full double loop would add
    // the off-diagonal products twice.
    for (int j = i; j < numComp; ++j) productSums(i, j) += v[j] * v[i];
  }
  // The first sample under a key is the one kept; later ones with that key still count in the
  // sums.
  if (keepSamples && samples.find(key) == samples.end()) samples[key] = v;
}

// Mean of the products less the product of the means. Samples 1 and 3 of one component give sum 4
// and product sum 10, so the result is 10 / 2 - 2 * 2 = 1.
double ExtrmmStatN::covariance(int a, int b) const {
  if (count < 1) return 0.0;
  if (a < 0 || a >= numComp || b < 0 || b >= numComp)
    QB_FATAL("statistic component index out of range\n");
  const double meanA = sums[a] / count, meanB = sums[b] / count;
  return productSums(a, b) / count - meanB * meanA;
}

double ExtrmmStatN::standardDeviation(int a) const {
  const double c = covariance(a, a);
  // Rounding can bring the variance of a nearly constant component just below zero, where sqrt
  // would give NaN.
  return c >= 0 ? std::sqrt(c) : 0.0;
}

std::string ExtrmmStatN::getName(int k) const { return name + "_" + std::to_string(k); }

void writeStatShapeLine(std::ostream& out, const vTensor<double>& shape, int numComp) {
  const int order = shape.getOrder();
  const int* dims = shape.data->dimensionEntries();
  out << "order\t" << order << "\ttype\t" << shape.tensorType << "\tlims";
  for (int k = 0; k < order; ++k) out << "\t" << dims[k];
  out << "\tnumComp\t" << numComp;
}

std::ostream& operator<<(std::ostream& out, const ExtrmmStatN& stat) {
  out.precision(22);
  out << stat.name << "\tcount\t" << stat.count << "\n";
  // Without a sample there are no sums to take an order or components from, so the name line
  // stands alone.
  if (stat.count == 0) return out;
  const vTensor<double>& sums = stat.sums;
  const int order = sums.getOrder();
  writeStatShapeLine(out, sums, stat.numComp);
  out << "\n";
  const int n = stat.numComp;
  for (int e = 0; e < n; ++e) {
    indexTriple index = {0, 0, 0};
    sums.data->valueAtWithIndices(e, index);
    out << "index";
    for (int k = 0; k < order; ++k) out << "\t" << index[k];
    out << "\n";
    out << "sum\t" << sums[e] << "\tAve\t" << sums[e] / stat.count << "\n";
    out << "max" << "\tval\t" << stat.maxValues[e] << "\tloc\t" << stat.maxLocations[e] << "\n";
    out << "min" << "\tval\t" << stat.minValues[e] << "\tloc\t" << stat.minLocations[e] << "\n";
    out << "StndrdDvt\t" << stat.standardDeviation(e) << "\n";
  }
  out << "covarianceMatrix\t" << n << " x " << n << "\n";
  for (int g = 0; g < n; ++g) {
    out << "i\t" << g << "\n";
    for (int j = g; j < n; ++j) out << "(j " << j << " ) " << stat.covariance(g, j) << "\n";
    out << "\n";
  }
  out << "\n correlationMatrix\t" << n << " x " << n << "\n";
  for (int g = 0; g < n; ++g) {
    out << "i\t" << g << "\n";
    // A covariance of 6 with deviations 2 and 4 prints as 0.75.
    for (int j = g; j < n; ++j)
      out << "(j " << j << " ) "
          << stat.covariance(g, j) / (stat.standardDeviation(j) * stat.standardDeviation(g)) << "\n";
    out << "\n";
  }
  return out;
}

}  // namespace qb

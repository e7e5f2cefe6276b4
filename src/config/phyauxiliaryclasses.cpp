#include "config/phyauxiliaryclasses.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "common/fatalerror.h"

namespace qb {

FEMTerm::FEMTerm(int weightPhyF, int weightCT, int fieldPhyF, int fieldCT, fCrdSys crdSysIn,
                 bool fieldOnlyFunctionOfOwningElementIn, double termConstantFactorIn,
                 bool hasConstantFactorIn, bool StarSource_ValIn, qb::wfProductT wfProductTIn,
                 int e_IndexFieldIn) {
  set(weightPhyF, weightCT, fieldPhyF, fieldCT, crdSysIn, fieldOnlyFunctionOfOwningElementIn,
      termConstantFactorIn, hasConstantFactorIn, StarSource_ValIn, wfProductTIn, e_IndexFieldIn);
}

void FEMTerm::set(int weightPhyF, int weightCT, int fieldPhyF, int fieldCT, fCrdSys crdSysIn,
                  bool fieldOnlyFunctionOfOwningElementIn, double termConstantFactorIn,
                  bool hasConstantFactorIn, bool StarSource_ValIn, qb::wfProductT wfProductTIn,
                  int e_IndexFieldIn) {
  weight = PhyFldC(weightPhyF, weightCT);
  field = PhyFldC(fieldPhyF, fieldCT);
  crdSys = crdSysIn;
  fieldOnlyFunctionOfOwningElement = fieldOnlyFunctionOfOwningElementIn;
  termConstantFactor = termConstantFactorIn;
  hasConstantFactor = hasConstantFactorIn;
  StarSource_Val = StarSource_ValIn;
  wfProductT = wfProductTIn;
  e_IndexField = e_IndexFieldIn;
  // -4 is the element itself.
  if (!fieldOnlyFunctionOfOwningElement && e_IndexField < 0 && e_IndexField != -4)
    QB_FATAL("((fieldOnlyFunctionOfOwningElementIn == false) && (e_IndexField < 0) && "
             "(e_IndexField != eItself))!\n");
}

std::ostream& operator<<(std::ostream& out, const FEMTerm& term) {
  out << "field\t" << term.field << std::endl;
  out << "weight\t" << term.weight << std::endl;
  out << "star\t" << term.star << std::endl;
  out << "wfProductT\t" << term.wfProductT << "\t";
  out << "StarSource_Val\t" << (term.StarSource_Val ? 1 : 0) << "\t";
  out << "crdSys\t" << term.crdSys << "\t";
  out << "termConstantFactor\t" << term.termConstantFactor << "\n";
  out << "hasConstantFactor\t" << (term.hasConstantFactor ? 1 : 0) << "\t";
  out << "e_IndexField\t" << term.e_IndexField << "\t";
  out << "fieldOnlyFunctionOfOwningElement\t" << (term.fieldOnlyFunctionOfOwningElement ? 1 : 0)
      << "\t";
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::vector<FEMTerm>& terms) {
  out << "\nsz\t" << terms.size() << std::endl;
  for (const FEMTerm& term : terms) out << term << std::endl;
  return out;
}

int PointSequence::makeUniform(double start, double end, double& step) {
  int count = 0;
  if (step > 0.0) {
    minSpacing = step;
    count = static_cast<int>(std::floor((end - start) / step + 1e-6)) + 1;
  } else {
    const int intervals = static_cast<int>(std::floor(1e-6 - step));
    // A zero step asks for no interval: the sequence is the start point alone.
    minSpacing = intervals > 0 ? (end - start) / intervals : 0.0;
    step = minSpacing;
    count = intervals + 1;
  }
  if (count < 0) count = 0;
  points.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) points[static_cast<std::size_t>(i)] = start + i * minSpacing;
  step = minSpacing;
  return count;
}

void PointSequence::setPoints(const std::vector<double>& pointsIn) {
  points = pointsIn;
  updateMinSpacing();
}

void PointSequence::updateMinSpacing() {
  if (points.empty()) return;
  if (points.size() == 1) {
    minSpacing = std::fabs(points[0]);
    return;
  }
  minSpacing = std::fabs(points[1] - points[0]);
  for (std::size_t i = 2; i < points.size(); ++i)
    minSpacing = std::min(minSpacing, std::fabs(points[i] - points[i - 1]));
}

KeyedOutputStreamCache::~KeyedOutputStreamCache() {
  for (auto& entry : streams) {
    const std::vector<int>& key = entry.first;
    if (longLog) {
      *longLog << "DestructorDelSz\t" << key.size();
      for (int k : key) *longLog << "\t" << k;
      // A key without a use count reports 0 (and gets one, as a lookup of the map does).
      *longLog << "\tCntr\t" << useCounts[key] << "\n" << "\n";
      longLog->flush();
    }
    // Deleting a stream closes its file; the key's files close before the next key is logged.
    for (std::unique_ptr<std::ofstream>& stream : entry.second) stream.reset();
  }
}

FDCheckSettings::FDCheckSettings() : fdOut("FDcheck.txt", std::ios::out | std::ios::trunc) {}

}  // namespace qb

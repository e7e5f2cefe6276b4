/*
 * Keeps one process-wide list of norm codes and evaluates error records against it.
 * registerRTENorm fills the list; accumulating, merging and both printing functions walk it in the
 * same order, so printed names and values line up in columns. The list has to be complete before
 * the first accumulate, because a code added later misses the earlier contributions.
 */
#include "physics/rte/rtephyerror.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "tensor/phytensor.h"

namespace qb {

namespace {

// A function-local static is built on first use, so the list exists whatever the order in which
// static objects of other sources are initialised.
std::vector<int>& rteNormOptions() {
  static std::vector<int> codes;
  return codes;
}

} // namespace

void registerRTENorm(const std::string& name) {
  int code = 0;
  if (name == "uNorm1")
    code = 0;
  else if (name == "uNorm2")
    code = 4;
  else if (name == "uNorm8")
    code = 2;
  else
    QB_FATAL("wrong input for Error in subconfig file!\n");
  std::vector<int>& codes = rteNormOptions();
  // A code listed twice would add each error twice to the same sum and print its column twice.
  if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

int getNumRTENorms() { return static_cast<int>(rteNormOptions().size()); }

const std::vector<int>& getRTENormOptions() { return rteNormOptions(); }

namespace {
const char* const kInvalidNormCode = "invalid tenNormOption!\n";
} // namespace

void RTEErrorNorms::accumulate(double weight, const vTensor<double>& t) {
  vTensor<double> r;
  for (int code : rteNormOptions()) {
    switch (code) {
    case 0:
      r.setL1Norm(t);
      sum += weight * r();
      break;
    case 4:
      r.setL2NormSquared(t);
      sumSquares += weight * r();
      break;
    case 2:
      r.setMaxNorm(t);
      max = std::max(max, r());
      break;
    default:
      QB_FATAL(kInvalidNormCode);
    }
  }
}

void RTEErrorNorms::merge(const RTEErrorNorms& other) {
  for (int code : rteNormOptions()) {
    switch (code) {
    case 0:
      sum += other.sum;
      break;
    case 2:
      max = std::max(max, other.max);
      break;
    case 4:
      sumSquares += other.sumSquares;
      break;
    default:
      QB_FATAL(kInvalidNormCode);
    }
  }
}

void RTEErrorNorms::printValues(std::ostream& out) const {
  for (int code : rteNormOptions()) {
    switch (code) {
    case 0:
      out << sum << '\t';
      break;
    case 4:
      // The root is taken only on output, because merge has to add squares: 9 and 16 merge to 25
      // and print as 5, not as 3 + 4.
      out << std::sqrt(sumSquares) << '\t';
      break;
    case 2:
      out << max << '\t';
      break;
    default:
      QB_FATAL(kInvalidNormCode);
    }
  }
}

void printRTENormNames(std::ostream& out) {
  for (int code : rteNormOptions()) {
    switch (code) {
    case 0:
      out << "Norm1\t";
      break;
    case 4:
      out << "Norm2\t";
      break;
    case 2:
      out << "Norm_inf\t";
      break;
    default:
      QB_FATAL(kInvalidNormCode);
    }
  }
}

void resetRTENorms() { rteNormOptions().clear(); }

namespace {
// Per run: the norms are selected by the run's sub-configuration.
const StateResetRegistrar kRTENormsReset("radiative-transfer norms", StateScope::PerRun,
                                         &resetRTENorms);
} // namespace

}  // namespace qb

// Scratch and checks of the solid's reference-solution queries.
#include "physics/sl/slreferencevalues.h"

#include <algorithm>
#include <string>

#include "common/fatalerror.h"

namespace qb {

void SLReferencePoint::start(const VECTOR& space, int d, bool given) {
  const int n = std::max(d, 0);
  // The references read up to three coordinates whatever their own dimension: zeros beyond the
  // point's keep one of another dimension from reading past the list (its answer then stops in
  // the checks below).
  x.assign(static_cast<std::size_t>(std::max(n, 3)), 0.0);
  if (given) {
    const int m = std::min(n, static_cast<int>(space.extent(0)));
    for (int i = 0; i < m; ++i) x[static_cast<std::size_t>(i)] = space(i);
  }
  value.clear();
  rate.clear();
  extra.clear();
  if (d <= 1) rows.clear();
  velocity.clear();
  stress.clear();
  velocityComponents.clear();
  stressComponents.clear();
}

SLReferencePoint& referencePoint() {
  thread_local SLReferencePoint point;
  return point;
}

void requireReferenceEntries(std::size_t have, int need, const char* operation, const char* what) {
  if (need <= 0 || have >= static_cast<std::size_t>(need)) return;
  QB_FATAL(std::string("the reference solution's ") + operation + " gives " +
           std::to_string(have) + " " + what + ", fewer than the " + std::to_string(need) +
           " the element needs\n");
}

void requireReferenceRows(const std::vector<std::vector<double>>& rows, int need, int width,
                          const char* operation) {
  requireReferenceEntries(rows.size(), need, operation, "gradient rows");
  for (int i = 0; i < need; ++i)
    requireReferenceEntries(rows[static_cast<std::size_t>(i)].size(), width, operation,
                            "entries in a gradient row");
}

}  // namespace qb

#include <cmath>
#include <ostream>

#include "common/console.h"
#include "mesh/sdgcell.h"

namespace qb {
namespace newMesh {

namespace {

// Trial steps counted once the search has found a passing time.
constexpr int kCountedSteps = 5;
// More halvings than a double's range needs: the search cannot loop for ever.
constexpr int kMaxHalvings = 2100;
// A tent takes 17/32 of the largest progressive height, not all of it.
constexpr double kHeightShare = 0.53125;
constexpr double kNegligibleGap = 1e-10;

void printBlockingCell(const SDGCell* cell) {
  std::ostream& out = console();
  out << "ID: " << cell->id << '\n';
  for (std::size_t i = 0; i < cell->vertices.size(); ++i) {
    const SDGVertex* v = cell->VertexAt(static_cast<int>(i));
    if (!v) continue;
    out << v->id << ": ";
    for (std::size_t k = 0; k < 4 && k < v->position.size(); ++k)
      out << (k ? " " : "") << v->position[k];
    out << '\n';
  }
}

}  // namespace

double SDGVertex::SpatialDistance(const SDGVertex* other) const {
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double d = position[k] - other->position[k];
    sum += d * d;
  }
  return std::sqrt(sum);
}

double SDGVertex::FindPitchTime(const std::vector<double>& xyz, PhysicsLink* link, double upper,
                                double base) {
  double quality = 0.0;
  double lo = base;
  for (std::size_t i = 0; i < containingFrontCells.size(); ++i)
    if (!containingFrontCells[i]->CheckProgressConstraintsAtPosition(this, xyz, lo, &quality, link))
      return base;
  bool started = false;
  int counted = 0;
  for (int halving = 0; halving < kMaxHalvings && counted < kCountedSteps; ++halving) {
    const double mid = (lo + upper) * 0.5;
    SDGCell* failed = nullptr;
    for (std::size_t i = 0; i < containingFrontCells.size() && !failed; ++i) {
      SDGCell* c = containingFrontCells[i];
      if (!c->CheckProgressConstraintsAtPosition(this, xyz, mid, &quality, link)) failed = c;
    }
    if (failed) {
      if (upper - base < kNegligibleGap) {
        failed->progressFailureMark = true;
        printBlockingCell(failed);
      }
      upper = mid;
    } else {
      lo = mid;
      started = true;
    }
    if (started) ++counted;
  }
  return base + (lo - base) * kHeightShare;
}

}  // namespace newMesh
}  // namespace qb

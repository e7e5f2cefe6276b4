#include <algorithm>
#include <cmath>
#include <ostream>

#include "common/console.h"
#include "mesh/boundarydescriptor.h"
#include "mesh/progressconstraints.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgpatchtent.h"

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
// Largest single-precision value: "no bound yet".
constexpr double kNoBound = 3.4028234663852886e38;
// Speeds at most this small say nothing about the bound.
constexpr double kSmallestSpeed = 2.2250738585072014e-307;
// A zero-height tent has singular elements and the next pitch would be the same: after this many in
// a row the vertex gives up.
constexpr int kMaxNegligiblePitches = 10;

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

// The first front cell around v that is not progressive just above v's time: what holds v down.
const SDGCell* blockingCell(SDGVertex* v, PhysicsLink* link) {
  double quality = 0.0;
  const double t = v->time() + 2 * kNegligibleGap;
  for (SDGCell* c : v->containingFrontCells)
    if (!c->CheckProgressConstraintsAtPosition(v, v->position, t, &quality, link)) return c;
  return nullptr;
}

void reportStuckVertex(SDGVertex* v, PhysicsLink* link) {
  std::ostream& out = console();
  out << "Vertex " << v->id << " at time " << v->time() << " cannot advance after "
      << kMaxNegligiblePitches << " negligible pitches";
  if (const SDGCell* c = blockingCell(v, link)) {
    out << "; blocked by cell " << c->id << " with vertices";
    for (std::size_t i = 0; i < c->vertices.size(); ++i) {
      const SDGVertex* w = c->VertexAt(static_cast<int>(i));
      if (w) out << (i ? ", " : " ") << w->id << " at time " << w->time();
    }
  } else {
    out << "; no front cell around it blocks it";
  }
  out << '\n';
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

namespace {

// The front cells around a searching vertex with what their checks keep between trial times. Up to
// kKeptCells cells keep it on the stack (a 3-D vertex has about 75); the rest are checked in full.
class SearchCells {
 public:
  static constexpr std::size_t kKeptCells = 96;

  SearchCells(SDGVertex* v, const std::vector<double>& xyz, PhysicsLink* link)
      : m_v(v), m_xyz(xyz), m_link(link) {}

  // CheckProgressConstraintsAtPosition(v, xyz, t) of cell i, with the same answers and outputs; a
  // cell whose rows are kept is asked for its wave speed once per search.
  bool check(std::size_t i, SDGCell* c, double t, double* quality) {
    if (i < kKeptCells && m_kind[i] == kUnknown)
      m_kind[i] = dynamic_cast<SDGNonVertexCell*>(c) ? kNonVertex : kOther;
    if (i >= kKeptCells || m_kind[i] != kNonVertex)
      return c->CheckProgressConstraintsAtPosition(m_v, m_xyz, t, quality, m_link);
    return static_cast<SDGNonVertexCell*>(c)->CheckAtTimeKeepingRows(m_v, m_xyz.data(), t, quality,
                                                                     m_link, m_rows[i]);
  }

 private:
  SDGVertex* m_v;
  const std::vector<double>& m_xyz;
  PhysicsLink* m_link;
  enum Kind : unsigned char { kUnknown, kNonVertex, kOther };
  Kind m_kind[kKeptCells] = {};
  detail::CheckRows m_rows[kKeptCells];
};

}  // namespace

double SDGVertex::FindPitchTime(const std::vector<double>& xyz, PhysicsLink* link, double upper,
                                double base) {
  double quality = 0.0;
  double lo = base;
  // Only the time of this vertex changes between the trials: each cell's rows are made once.
  SearchCells cells(this, xyz, link);
  for (std::size_t i = 0; i < containingFrontCells.size(); ++i)
    if (!cells.check(i, containingFrontCells[i], lo, &quality)) return base;
  bool started = false;
  int counted = 0;
  for (int halving = 0; halving < kMaxHalvings && counted < kCountedSteps; ++halving) {
    const double mid = (lo + upper) * 0.5;
    SDGCell* failed = nullptr;
    for (std::size_t i = 0; i < containingFrontCells.size() && !failed; ++i) {
      SDGCell* c = containingFrontCells[i];
      if (!cells.check(i, c, mid, &quality)) failed = c;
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

void SDGVertex::PitchBounds(PhysicsLink* link, double& upper, double& tMin) const {
  // The slowest wave around the vertex gives the loosest neighbour bound; the height search finds
  // the real limit.
  double sMin = kNoBound;
  for (SDGCell* c : containingFrontCells) {
    const double s = checkedWaveSpeed(link, c, c->id);
    if (std::fabs(s) > kSmallestSpeed) sMin = std::min(s, sMin);
  }
  upper = kNoBound;
  tMin = kNoBound;
  for (const SDGVertex* u : adjacentFrontVertices) {
    upper = std::min(upper, u->time() + SpatialDistance(u) / sMin);
    tMin = std::min(tMin, u->time());
  }
}

SDGPatch* SDGVertex::Pitch(PhysicsLink* link, double timeCap) {
  const double tv = time();
  double upper = 0.0, tMin = 0.0;
  PitchBounds(link, upper, tMin);

  if (chosenBoundaryDescriptor) {
    const double oldX[3] = {position[0], position[1], position[2]};
    double newX[3] = {oldX[0], oldX[1], oldX[2]};
    chosenBoundaryDescriptor->MapPosition(oldX, newX);
    bool crosses = false;
    std::vector<double> normal;
    for (SDGCell* c : containingFrontCells) {
      if (c->dimension != 3) continue;
      SDGCell* f = c->GetOppositeFacet(this);
      if (!f) continue;
      double offset = 0.0;
      f->GetNormalAndPosition(normal, offset);
      if (normal.size() < 3) continue;
      const double a = normal[0] * oldX[0] + normal[1] * oldX[1] + normal[2] * oldX[2] - offset;
      const double b = normal[0] * newX[0] + normal[1] * newX[1] + normal[2] * newX[2] - offset;
      if (a * b <= 0) {
        crosses = true;
        break;
      }
    }
    if (!crosses) {
      const std::vector<double> moved = {newX[0], newX[1], newX[2]};
      const double tNew = std::min(timeCap, FindPitchTime(moved, link, upper, tv));
      if (tNew > tv) {
        negligiblePitches = 0;
        return new SDGPatchTent(this, moved, link, tNew);
      }
    }
  }

  // The position holds x, y, z first: the search reads no more of it.
  const double tNew = std::min(timeCap, FindPitchTime(position, link, upper, tMin));
  if (tNew <= tv + kNegligibleGap) {
    if (negligiblePitches >= kMaxNegligiblePitches) {
      reportStuckVertex(this, link);
      return new SDGPatch(9);
    }
    ++negligiblePitches;
    say("Warning: Pitch height negligible", "vertex", id);
  } else {
    negligiblePitches = 0;
  }
  return new SDGPatchTent(this, position, link, tNew);
}

}  // namespace newMesh
}  // namespace qb

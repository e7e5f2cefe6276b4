/*
 * Maps a polarisation name and a space dimension to the active E and H components, and derives
 * lookup tables from them. A name gives a mode, mode and dimension give a code, and the code
 * selects the component lists. Once a layout holds such lists and their counts,
 * setRotatedStarFlags fills its positions, inactive sets, star flags and Poynting pairs, which the
 * output operator prints.
 */
#include "physics/em/emauxfunctions.h"

#include <algorithm>
#include <ostream>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

namespace {

constexpr int kFieldCount = 2;    // E and H
constexpr int kComponentCount = 3; // x, y, z

struct ActiveRow {
  int code;
  std::vector<int> e;
  std::vector<int> h;
};

// The table is built on the first call and shared by later ones, so callers get a read-only
// reference that stays valid.
const std::vector<ActiveRow>& activeTable() {
  static const std::vector<ActiveRow> table = {
      {10, {1, 2}, {1, 2}},       {11, {1}, {2}},       {12, {2}, {1}},
      {20, {0, 1, 2}, {0, 1, 2}}, {21, {0, 1}, {2}},    {22, {2}, {0, 1}},
      {30, {0, 1, 2}, {0, 1, 2}},
  };
  return table;
}

}  // namespace

int emPolarisationMode(const std::string& name) {
  if (name == "EHyz" || name == "0") return 0;
  if (name == "Hz" || name == "1") return 1;
  if (name == "Ez" || name == "2") return 2;
  console() << "str\t" << name << "\n";
  QB_FATAL("Invalid str\n");
}

// Mode 1 in dimension 2 gives 21. The modes 0 to 2 fit in the last digit, so codes of different
// dimensions cannot collide.
int emPolarisationCode(int mode, int dimension) { return mode + 10 * dimension; }

void emActiveComponents(int code, std::array<std::vector<int>, 2>& lists,
                        std::array<int, 2>& counts) {
  // Clearing first makes a code without a row end with empty lists and zero counts, whatever the
  // caller passed in.
  lists[0].clear();
  lists[1].clear();
  for (const ActiveRow& row : activeTable()) {
    if (row.code != code) continue;
    lists[0] = row.e;
    lists[1] = row.h;
    break;
  }
  counts[0] = static_cast<int>(lists[0].size());
  counts[1] = static_cast<int>(lists[1].size());
}

void EMFieldLayout::setRotatedStarFlags() {
  rotatedStarComputeFlag.assign(2, std::array<std::array<int, 3>, 2>{});
  for (int I = 0; I < kFieldCount; ++I) {
    // Checked before first + num[I] is formed, which would otherwise point outside the list. A
    // smaller num[I] is allowed: only the leading entries then count as active.
    if (num[I] < 0 || num[I] > static_cast<int>(indices[I].size()))
      QB_FATAL("the field layout gives " + std::to_string(num[I]) + " active components of field " +
               std::to_string(I) + " but lists " + std::to_string(indices[I].size()) + "\n");
    inactivePos[I].clear();
    const auto first = indices[I].begin();
    const auto last = first + num[I];
    for (int c = 0; c < kComponentCount; ++c) {
      rotatedStarComputeFlag[0][I][c] = 0;
      rotatedStarComputeFlag[1][I][c] = 0;
      const auto found = std::find(first, last, c);
      if (found != last) {
        // The position is the offset in the active list: H indices {2} give fc2Pos[1] = {-1, -1,
        // 0}.
        fc2Pos[I][c] = static_cast<int>(found - first);
        rotatedStarComputeFlag[1][I][c] = 1;
        // The normal component (0) of the rotated frame is not a star value in mode 0.
        if (c > 0) rotatedStarComputeFlag[0][I][c] = 1;
      } else {
        fc2Pos[I][c] = -1;
        inactivePos[I].insert(c);
      }
    }
  }

  // (E x H)_d in the order x: +Ey Hz, -Ez Hy; y: +Ez Hx, -Ex Hz; z: +Ex Hy, -Ey Hx. Cleared first so
  // that a second completion does not list a pair twice.
  static const EMPoyntingPair pairs[3][2] = {
      {{1, 2, true}, {2, 1, false}}, {{2, 0, true}, {0, 2, false}}, {{0, 1, true}, {1, 0, false}}};
  // Needs fc2Pos of both fields, hence the separate loop. With E {0, 1} and H {2}, x keeps +Ey Hz,
  // y keeps -Ex Hz and z has no pair.
  for (int d = 0; d < kComponentCount; ++d) {
    PoyntingVector[d].clear();
    for (const EMPoyntingPair& p : pairs[d])
      if (fc2Pos[0][p.EInd] >= 0 && fc2Pos[1][p.HInd] >= 0) PoyntingVector[d].push_back(p);
  }
}

std::ostream& operator<<(std::ostream& out, const EMFieldLayout& layout) {
  out << "dimension\t" << layout.dimension << "\n";
  for (int I = 0; I < kFieldCount; ++I) {
    out << "I" << I << "\tnum\t" << layout.num[I] << "\tindices\tsz\t" << layout.indices[I].size();
    for (int index : layout.indices[I]) out << "\t" << index;
    out << "\tfc2Pos\tinactivePos\tsz\t" << layout.inactivePos[I].size();
    for (int c : layout.inactivePos[I]) out << "\t" << c;
    out << "\n\tfc2Pos";
    for (int c = 0; c < kComponentCount; ++c) out << "\t" << layout.fc2Pos[I][c];
    out << "\n";
  }
  out << "rotatedStarComputeFlag\tmodes(compF=0, compF=1)\t" << layout.rotatedStarComputeFlag.size();
  for (const auto& mode : layout.rotatedStarComputeFlag) {
    out << "\n\tsubsize\tEMNF\t" << kFieldCount;
    for (int I = 0; I < kFieldCount; ++I) {
      out << "\n\t\t" << "EMDIM\t" << kComponentCount;
      for (int c = 0; c < kComponentCount; ++c) out << "\t" << mode[I][c];
    }
  }
  out << "\n";
  out << "PoyntingVector\tdim\tEMDIM\t" << kComponentCount;
  for (int d = 0; d < kComponentCount; ++d) {
    out << "\n\t\tNcomp\t" << layout.PoyntingVector[d].size();
    int j = 0;
    for (const EMPoyntingPair& p : layout.PoyntingVector[d])
      out << "\n\t\t\t" << j++ << "\t" << "EInd\t" << p.EInd << "\tHInd\t" << p.HInd
          << "\tpositive1Factor\t" << (p.positive1Factor ? 1 : 0);
  }
  out << "\n";
  return out;
}

// The range checks keep keys distinct: I = 0 with J = 2 would give 62, the phyF of I = 1 with J =
// 0.
PhyFldC emCurrentTermKey(int type, int I, int J) {
  if (type < 0 || type > 5) QB_FATAL("invalid type\n");
  if (I < 0 || I > 1 || J < 0 || J > 1)
    QB_FATAL("a current term has equation " + std::to_string(I) + " and field " +
             std::to_string(J) + "; both must be 0 or 1\n");
  return PhyFldC(60 + 2 * I + J, 50 + type);
}

}  // namespace qb

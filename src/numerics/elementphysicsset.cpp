/*
 * Records which basis values and derivatives are needed, as flags raised by maximum together with
 * the highest derivative order they imply. The setters and merge pass derivative flags through
 * raiseOrder, so computeDerOrderMax follows them, and they write second-derivative flags to both
 * halves of the table to keep it symmetric. The table and the first-derivative list can differ in
 * extent, so setAllSecond, setSecond and merge look at sizes before they index.
 */
#include "numerics/elementphysicsset.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "common/fatalerror.h"

namespace qb {

// InlineList calls this before it changes its entries or size, so a list cannot grow past its
// fixed storage.
void derivPartsExceeded(std::size_t asked) {
  QB_FATAL("derivative flags for " + std::to_string(asked) + " coordinate parts, more than the " +
           std::to_string(kMaxDerivParts) + " they hold\n");
}

// Order 2 sizes both the list and the table; as the flags are zero, the order stays -1.
DerivOrderFlags::DerivOrderFlags(int numCrds) { set(numCrds, 2, 0, 0, 0); }

// Zero and negative flags ask for nothing. The order only goes up: once it is 2, a
// first-derivative flag leaves it at 2.
void DerivOrderFlags::raiseOrder(int flag, int order) {
  if (flag > 0) computeDerOrderMax = std::max(computeDerOrderMax, order);
}

void DerivOrderFlags::set(int numCrds, int order, int valueFlag, int firstFlag, int secondFlag) {
  QB_CHECK(numCrds >= 0, "negative number of coordinates");
  // Assigned rather than raised, and without effect on computeDerOrderMax.
  computeH = valueFlag;
  if (order > 0) {
    // Coordinates that stay keep their flags and new ones start at 0; a smaller numCrds cuts
    // entries off. With order 1 the table keeps its old extent.
    computeDH.resize(numCrds, 0);
    setAllFirst(firstFlag);
  }
  if (order >= 2) {
    computeD2H.resize(numCrds);
    for (DerivFlagList& row : computeD2H) row.resize(numCrds, 0);
    for (int i = 0; i < numCrds; ++i) {
      for (int j = i; j < numCrds; ++j) {
        const int f = std::max(computeD2H[i][j], secondFlag);
        computeD2H[i][j] = computeD2H[j][i] = f;
        raiseOrder(f, 2);
      }
    }
  }
}

int DerivOrderFlags::setAllFirst(int flag) {
  for (int& f : computeDH) {
    f = std::max(f, flag);
    raiseOrder(f, 1);
  }
  return getNumberCrds();
}

void DerivOrderFlags::setAllSecond(int flag) {
  const int n = getNumberCrds();
  // Only grows: a larger table keeps its size.
  if (static_cast<int>(computeD2H.size()) < n) computeD2H.resize(n);
  // Rows added just above are empty and older ones may be short, so each is brought to n before
  // the loop indexes it.
  for (DerivFlagList& row : computeD2H) {
    if (static_cast<int>(row.size()) < n) row.resize(n, 0);
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      // Reads both halves, so a flag present in only one survives: 0 and 2 with flag 1 give 2 on
      // both sides.
      const int f = std::max({computeD2H[i][j], computeD2H[j][i], flag});
      computeD2H[i][j] = computeD2H[j][i] = f;
      raiseOrder(f, 2);
    }
  }
}

void DerivOrderFlags::setSecond(int i, int j, int flag) {
  const int n = static_cast<int>(computeD2H.size());
  // Rows can differ in length, so both (i, j) and (j, i) must exist before either is written.
  QB_CHECK(i >= 0 && j >= 0 && i < n && j < n &&
               static_cast<int>(computeD2H[i].size()) > j &&
               static_cast<int>(computeD2H[j].size()) > i,
           "second-derivative index outside the table");
  const int f = std::max(computeD2H[i][j], flag);
  computeD2H[i][j] = computeD2H[j][i] = f;
  raiseOrder(f, 2);
}

void DerivOrderFlags::merge(const DerivOrderFlags& other) {
  const int sz = getNumberCrds();
  // The copy takes over the extent too, so different coordinate counts do not matter on this path.
  if (computeDerOrderMax < 0 || sz == 0) {
    *this = other;
    return;
  }
  if (sz != other.getNumberCrds()) QB_FATAL("(sz != other.getNumberCrds())\n");
  computeH = std::max(computeH, other.computeH);
  if (computeH > 0) computeDerOrderMax = std::max(computeDerOrderMax, 0);
  for (int i = 0; i < sz; ++i) {
    // The order is not taken from other but raised by the merged flags.
    computeDH[i] = std::max(computeDH[i], other.computeDH[i]);
    raiseOrder(computeDH[i], 1);
  }
  const int n2 = static_cast<int>(other.computeD2H.size());
  if (n2 == 0) return;
  if (static_cast<int>(computeD2H.size()) < n2) computeD2H.resize(n2);
  for (DerivFlagList& row : computeD2H) {
    if (static_cast<int>(row.size()) < n2) row.resize(n2, 0);
  }
  for (int i = 0; i < n2; ++i) {
    // A row of other may be shorter than its table, so its length bounds j as well. Own entries
    // beyond n2 stay as they are.
    for (int j = i; j < n2 && j < static_cast<int>(other.computeD2H[i].size()); ++j) {
      const int f = std::max(computeD2H[i][j], other.computeD2H[i][j]);
      computeD2H[i][j] = computeD2H[j][i] = f;
      raiseOrder(f, 2);
    }
  }
}

int DerivOrderFlags::compare(const DerivOrderFlags& other) const {
  const int sz = getNumberCrds();
  QB_CHECK(sz == other.getNumberCrds(),
           "derivative flags of different numbers of coordinates compared");
  auto order = [](int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); };
  // The first difference decides: order gives 0 for equal values, which lets the comparison go on
  // to the next field.
  if (int c = order(computeDerOrderMax, other.computeDerOrderMax)) return c;
  if (int c = order(computeH, other.computeH)) return c;
  for (int i = 0; i < sz; ++i) {
    if (int c = order(computeDH[i], other.computeDH[i])) return c;
  }
  if (sz == 0) return 0;
  // Tables of different extent compare by their common part, then by extent.
  if (int c = order(static_cast<int>(computeD2H.size()), static_cast<int>(other.computeD2H.size())))
    return c;
  // Extents decide before flags: a table of 2 rows sorts before one of 3 whatever they hold.
  // Entries are read only once row counts and row lengths agree, which keeps the indexes into
  // other in range.
  for (std::size_t i = 0; i < computeD2H.size(); ++i) {
    if (int c = order(static_cast<int>(computeD2H[i].size()),
                      static_cast<int>(other.computeD2H[i].size())))
      return c;
    for (std::size_t j = 0; j < computeD2H[i].size(); ++j) {
      if (int c = order(computeD2H[i][j], other.computeD2H[i][j])) return c;
    }
  }
  return 0;
}

// Each table row starts with its own line break and nothing follows the last one, so the caller
// ends the line.
std::ostream& operator<<(std::ostream& out, const DerivOrderFlags& flags) {
  out << "computeDerOrderMax\t" << flags.computeDerOrderMax << "\tcomputeH\t" << flags.computeH
      << "\n";
  out << "sz\t" << flags.getNumberCrds();
  out << "\ncomputeDH";
  for (int f : flags.computeDH) out << "\t" << f;
  out << "\ncomputeD2H";
  for (const DerivFlagList& row : flags.computeD2H) {
    out << "\n";
    for (int f : row) out << "\t" << f;
  }
  return out;
}

}  // namespace qb

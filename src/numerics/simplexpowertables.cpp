/*
 * Builds lookup tables for polynomials on simplices and prints them as text. The constructor fills
 * the dof counts, then raises the order of the (b, c) exponent tables step by step to 3, and last
 * builds the exponent tuples in 3 and 4 dimensions, whose number comes from the dof counts.
 * Raising the order only appends pairs, so a position once given to a pair stays valid; the
 * position map, the records and the raise links are extended in the same step and have to stay in
 * line with the pair lists.
 */
#include "numerics/simplexpowertables.h"

#include <iostream>

#include "common/fatalerror.h"
#include "common/phymath.h"
#include "numerics/phybasis.h"

namespace qb {

// The initialisers describe order 0: the single pair (0, 0) at position 0 and one default record
// with a = 0 and factor 1. raisePMax() extends this state and could not start from empty tables.
SimplexPowerTables::SimplexPowerTables()
    : pMax(0), pos2PowersB{0}, pos2PowersC{0}, powersBC2Pos{{{0, 0}, 0}},
      p2_Dim34IntersectionInst(1), dof4pPrev(0), dofpMax2DofpPrev(), powerB1UpNewPos(),
      powerC1UpNewPos(), hierarchicalBasis3DSimplexPowers(), hierarchicalBasis4DSimplexPowers(),
      order2dof(5, std::vector<int>(kMaxOrder + 1, 1)), dof2order(5) {
  for (int d = 0; d <= 4; ++d)
    for (int q = 0; q <= kMaxOrder; ++q) {
      order2dof[d][q] = binomial(q + d, d);
      // In dimension 0 every order has one dof, so each pass overwrites key 1 and the inverse ends
      // at kMaxOrder there.
      dof2order[d][order2dof[d][q]] = q;
    }
  while (pMax < 3) raisePMax();
  // Needs order2dof filled, since getDof() supplies the tuple counts: C(6, 3) = 20 here and C(7,
  // 4) = 35 in the next call.
  buildSimplexPowers(3, 3, hierarchicalBasis3DSimplexPowers, true);
  buildSimplexPowers(3, 4, hierarchicalBasis4DSimplexPowers, true);
}

int SimplexPowerTables::getDof(int dim, int order) const {
  QB_CHECK(dim >= 0 && dim <= 4 && order >= 0 && order <= kMaxOrder,
           "dimension or order outside the simplex dof table\n");
  return order2dof[dim][order];
}

// Appends the q + 2 pairs with b + c = q + 1, rebuilds nothing older, and links the pairs of order
// q to their raised positions. From pMax = 1 the pairs (2, 0), (1, 1), (0, 2) take positions 3, 4
// and 5.
void SimplexPowerTables::raisePMax() {
  const int q = pMax;
  // Taken before the appends: s is both the position of the first new pair and the number of pairs
  // up to order q.
  const int s = static_cast<int>(pos2PowersB.size());
  for (int i = 0; i <= q + 1; ++i) {
    pos2PowersB.push_back(q + 1 - i);
    pos2PowersC.push_back(i);
    powersBC2Pos[{q + 1 - i, i}] = s + i;
  }
  p2_Dim34IntersectionInst.resize(q + 2);
  // Bound after the resize, which may move the records.
  SimplexPowerRecord& record = p2_Dim34IntersectionInst[q + 1];
  const int n = static_cast<int>(pos2PowersB.size());
  record.p = q + 1;
  record.dof = n;
  record.powers_a.assign(n, 0);
  record.factors.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    // Every stored pair has b + c <= q + 1, so a is never negative. For order 3 the pair (1, 1)
    // gives a = 1 and the factor 3! / (1! 1! 1!) = 6.
    const int b = pos2PowersB[i], c = pos2PowersC[i], a = q + 1 - b - c;
    record.powers_a[i] = a;
    record.factors[i] = factorial(q + 1) / (factorial(a) * factorial(b) * factorial(c));
  }
  pMax = q + 1;
  // Pairs before dof4pPrev were linked by earlier calls. The raised pairs have order q + 1 and are
  // in the map by now, so at() finds them; the pairs just appended get their links at the next
  // raise. With q = 1, position 1, the pair (1, 0), links to 3 through b and to 4 through c.
  for (int j = dof4pPrev; j < s; ++j) {
    powerB1UpNewPos.push_back(powersBC2Pos.at({pos2PowersB[j] + 1, pos2PowersC[j]}));
    powerC1UpNewPos.push_back(powersBC2Pos.at({pos2PowersB[j], pos2PowersC[j] + 1}));
  }
  dof4pPrev = s;
  dofpMax2DofpPrev[n] = s;
}

void SimplexPowerTables::buildSimplexPowers(int q, int d, std::vector<std::vector<int>>& target,
                                            bool dropFirst) const {
  const int count = getDof(d, q);
  // A target with enough tuples counts as filled whatever dimension or dropFirst made it, so one
  // target has to keep to one combination.
  if (static_cast<int>(target.size()) >= count) return;
  // The full tuples of a NATURALPOLY basis of order q are these tuples in the dof order.
  blitz::Array<blitz::Array<int, 1>, 1> powers;
  PhyBasis(d, NATURALPOLY, q, 0, 0).getMonomialPowers(powers);
  target.clear();
  const int first = dropFirst ? 1 : 0;
  for (int k = 0; k < count; ++k) {
    std::vector<int> tuple;
    // Leaving out e_0 loses nothing, because the tuple sums to q: with q = 3 the stored (1, 0, 1)
    // implies e_0 = 1.
    for (int j = first; j <= d; ++j) tuple.push_back(powers(k)(j));
    target.push_back(tuple);
  }
}

std::ostream& operator<<(std::ostream& out, const SimplexPowerTables& t) {
  out << "v2d\n";
  out << "pMax\t" << t.pMax << '\n';
  out << "pos2PowersBC\t" << t.pos2PowersB.size() << '\n';
  for (size_t i = 0; i < t.pos2PowersB.size(); ++i)
    out << "i " << i << "\t( " << t.pos2PowersB[i] << " , " << t.pos2PowersC[i] << " )\n";
  out << "powersBC2Pos\n";
  // The map runs in key order, b before c, so (0, 1) -> 2 is printed before (1, 0) -> 1, unlike
  // the position order above.
  for (const auto& entry : t.powersBC2Pos)
    out << "( " << entry.first.first << " , " << entry.first.second << " ) -> " << entry.second
        << '\n';
  out << "dof4pPrev\t" << t.dof4pPrev << '\n';
  out << "powerB1UpNewPos\t" << t.powerB1UpNewPos.size() << '\n';
  for (size_t i = 0; i < t.powerB1UpNewPos.size(); ++i)
    out << "( " << i << " -> " << t.powerB1UpNewPos[i] << " )\n";
  out << "dofpMax2DofpPrev\t" << t.dofpMax2DofpPrev.size() << '\n';
  for (const auto& entry : t.dofpMax2DofpPrev)
    out << "( " << entry.first << " -> " << entry.second << " )\n";
  out << "powerC1UpNewPos\t" << t.powerC1UpNewPos.size() << '\n';
  for (size_t i = 0; i < t.powerC1UpNewPos.size(); ++i)
    out << "( " << i << " -> " << t.powerC1UpNewPos[i] << " )\n";
  // The index of a record equals its order p.
  out << "p2_Dim34IntersectionInst\t" << t.p2_Dim34IntersectionInst.size();
  for (size_t i = 0; i < t.p2_Dim34IntersectionInst.size(); ++i) {
    const SimplexPowerRecord& r = t.p2_Dim34IntersectionInst[i];
    out << '\n' << 'i' << i << '\n' << "p\t" << r.p << "\tdof\t" << r.dof << "\tpowers_a";
    for (int a : r.powers_a) out << '\t' << a;
    out << "\tfactors";
    for (double f : r.factors) out << '\t' << f;
  }
  out << '\n' << '\n';
  out << "order2dof\n" << 5;
  for (int d = 0; d < 5; ++d) {
    out << '\n' << "dim\t" << d << "\torder2dof\n" << "\nsz\t" << t.order2dof[d].size() << '\n';
    for (int c : t.order2dof[d]) out << c << '\n';
  }
  out << '\n';
  out << "dof2order\n" << 5;
  for (int d = 0; d < 5; ++d) {
    out << '\n' << "dim\t" << d << "\ndof2order\n";
    for (const auto& entry : t.dof2order[d])
      out << "( " << entry.first << " -> " << entry.second << " )\t";
  }
  out << '\n';
  // The printed widths 3 and 4 are literals and have to match the tuple length that dropFirst
  // leaves.
  out << "hierarchicalBasis3DSimplexPowers\t" << t.hierarchicalBasis3DSimplexPowers.size() << " x "
      << 3;
  for (size_t j = 0; j < t.hierarchicalBasis3DSimplexPowers.size(); ++j) {
    out << '\n' << "i: " << j << " ps:";
    for (int e : t.hierarchicalBasis3DSimplexPowers[j]) out << '\t' << e;
  }
  out << '\n';
  out << "hierarchicalBasis4DSimplexPowers\t" << t.hierarchicalBasis4DSimplexPowers.size() << " x "
      << 4;
  for (size_t j = 0; j < t.hierarchicalBasis4DSimplexPowers.size(); ++j) {
    out << '\n' << "i: " << j << " ps:";
    for (int e : t.hierarchicalBasis4DSimplexPowers[j]) out << '\t' << e;
  }
  out << '\n';
  out << '\n';
  return out;
}

}  // namespace qb

// Tables of the polynomial spaces on simplices of dimension 0 to 4: dof counts per order and their
// inverse, the exponent pairs (b, c) of trivariate homogeneous polynomials up to order 3 with their
// trinomial coefficients, and the exponent tuples of the order-3 bases on the 3- and 4-simplex.
// The process's tables, v2d(), are built on first use; writeV2dFile() dumps them to "_out_v2d.txt".
#pragma once

#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

namespace qb {

struct SimplexPowerRecord {
  int p = 0;
  int dof = 1;
  std::vector<int> powers_a = {0};
  std::vector<double> factors = {1.0};
};

class SimplexPowerTables {
public:
  static constexpr int kMaxOrder = 20;

  // Builds the tables; writes no file.
  SimplexPowerTables();

  int getDof(int dim, int order) const;
  void raisePMax();
  // The C(q + d, d) exponent tuples (e_0 .. e_d) with sum q in dof order; with dropFirst the
  // stored tuples are (e_1 .. e_d). Fills target only when it holds fewer tuples.
  void buildSimplexPowers(int q, int d, std::vector<std::vector<int>>& target, bool dropFirst) const;

  int pMax;
  std::vector<int> pos2PowersB;
  std::vector<int> pos2PowersC;
  std::map<std::pair<int, int>, int> powersBC2Pos;
  std::vector<SimplexPowerRecord> p2_Dim34IntersectionInst;
  int dof4pPrev;
  std::map<int, int> dofpMax2DofpPrev;
  std::vector<int> powerB1UpNewPos;
  std::vector<int> powerC1UpNewPos;
  std::vector<std::vector<int>> hierarchicalBasis3DSimplexPowers;
  std::vector<std::vector<int>> hierarchicalBasis4DSimplexPowers;
  std::vector<std::vector<int>> order2dof; // [dim 0..4][order 0..20]
  std::vector<std::map<int, int>> dof2order;
};

std::ostream& operator<<(std::ostream& out, const SimplexPowerTables& tables);

// The process's tables, built on the first call; concurrent first calls build them once.
SimplexPowerTables& v2d();
// True once v2d() has built the tables, until resetV2d().
bool isV2dBuilt();
// Drops the process's tables, so that the next v2d() builds them again (resetProcessState runs
// it). Not while another thread uses them.
void resetV2d();
// Writes the process's tables to "_out_v2d.txt" in the working folder, building them first if
// needed (silently skipped when the file cannot be opened). The program's entry point calls it.
void writeV2dFile();

}  // namespace qb

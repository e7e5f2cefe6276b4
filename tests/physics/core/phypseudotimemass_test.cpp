// Pseudo-time mass blocks: their addition to a patch system against dense sums written here, the
// range stops, the element's blocks against the closed-form mass matrices of its monomial bases,
// and the damping of a parabolic pseudo-time patch on the test doubles of the patch system.
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <blitz/array.h>
#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "linalg/lasparsesolve.h"
#include "numerics/phybasis.h"
#include "physics/core/patchsystemdoubles.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phypseudotimemass.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::ResidualKind;
using qbtest::SystemPatch;
using qbtest::systemModel;

namespace {

// A non-symmetric matrix with entries from a fixed formula, so that a transposed block shows.
blitz::Array<double, 2> blockMatrix(int n, double shift) {
  blitz::Array<double, 2> M(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) M(i, j) = std::sin(1.3 * i + 0.4 * j + shift) + 0.1 * i - 0.05 * j;
  return M;
}

Eigen::VectorXd fixedVector(int n, double shift) {
  Eigen::VectorXd v(n);
  for (int i = 0; i < n; ++i) v(i) = std::cos(0.9 * i + shift) + 0.3;
  return v;
}

// The dense contribution of a block: K(first + i, first + j) = s M(i, j), and s M U at the rows.
void denseBlock(const blitz::Array<double, 2>& M, int first, int size, double s,
                const Eigen::VectorXd& U, Eigen::MatrixXd& K, Eigen::VectorXd& R) {
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j) {
      K(first + i, first + j) += s * M(i, j);
      R(first + i) += s * M(i, j) * U(first + j);
    }
}

struct BlockSystem {
  explicit BlockSystem(int n) : U(fixedVector(n, 0.7)), R(fixedVector(n, 2.1)) {
    startSparsePatch(K, n);
  }
  SparsePatchSystem K;
  Eigen::VectorXd U;
  Eigen::VectorXd R;
};

}  // namespace

// Each block adds w / dtau M at its place, as triplets in row-major order; the residual gains
// w / dtau M U only when asked; entries the matrix did not hold before come out as w / dtau M(i, j)
// when it is built, entries it held are summed; a second addition doubles the contribution.
TEST(PseudoTimeMassBlock, AdditionsMatchTheDenseSums) {
  const int n = 9;
  const blitz::Array<double, 2> M = blockMatrix(4, 0.2);
  struct Case {
    const char* name;
    int first;
    int size;
    double w;
    double dtau;
    bool updateResidual;
    int times;
  };
  const Case cases[] = {
      {"interior block with residual", 2, 4, 0.7, 0.25, true, 1},
      {"first rows, no residual", 0, 3, 1.0, 2.0, false, 1},
      {"last rows", 5, 4, 1.5, 0.5, true, 1},
      {"twice", 3, 4, 0.3, 0.1, true, 2},
      {"size 0", 4, 0, 1.0, 1.0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockSystem sys(n);
    // Stored entries before the blocks: one inside the block's range, one outside.
    sys.K.triplets.emplace_back(c.first, c.first, 10.0);
    sys.K.triplets.emplace_back(n - 1, 0, -3.0);
    Eigen::MatrixXd Kexpected = Eigen::MatrixXd::Zero(n, n);
    Kexpected(c.first, c.first) += 10.0;
    Kexpected(n - 1, 0) += -3.0;
    Eigen::VectorXd Rexpected = sys.R;
    Eigen::VectorXd Rignored = sys.R;
    PseudoTimeMassBlock block;
    block.first = c.first;
    block.size = c.size;
    block.matrix = &M;
    block.w = c.w;
    for (int t = 0; t < c.times; ++t) {
      EXPECT_EQ(block.addToSystem(sys.K, sys.R, sys.U, c.dtau, c.updateResidual), c.size);
      denseBlock(M, c.first, c.size, c.w / c.dtau, sys.U, Kexpected,
                 c.updateResidual ? Rexpected : Rignored);
    }
    ASSERT_EQ(sys.K.triplets.size(), 2u + static_cast<std::size_t>(c.times * c.size * c.size));
    // Row-major order after the stored entries.
    for (int i = 0; i < c.size; ++i)
      for (int j = 0; j < c.size; ++j) {
        const auto& t = sys.K.triplets[2u + static_cast<std::size_t>(i * c.size + j)];
        EXPECT_EQ(t.row(), c.first + i);
        EXPECT_EQ(t.col(), c.first + j);
        EXPECT_DOUBLE_EQ(t.value(), c.w / c.dtau * M(i, j));
      }
    sys.K.matrix.setFromTriplets(sys.K.triplets.begin(), sys.K.triplets.end());
    const Eigen::MatrixXd built(sys.K.matrix);
    EXPECT_LT((built - Kexpected).lpNorm<Eigen::Infinity>(), 1e-13);
    EXPECT_LT((sys.R - Rexpected).lpNorm<Eigen::Infinity>(), 1e-13);
    if (!c.updateResidual) {
      EXPECT_EQ(sys.R, fixedVector(n, 2.1));
    }
    if (c.size == 0) {
      EXPECT_EQ(sys.R, fixedVector(n, 2.1));
      EXPECT_EQ(built, Kexpected);
    }
  }
}

// A block of a matrix whose indices do not start at 0 reads M(lbound + i, lbound + j), and a
// block smaller than its matrix reads the leading part.
TEST(PseudoTimeMassBlock, ReadsTheLeadingPartFromTheMatrixBase) {
  const blitz::Array<double, 2> square = blockMatrix(4, 1.1);
  blitz::Array<double, 2> shifted(blitz::Range(1, 4), blitz::Range(-2, 1));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) shifted(1 + i, -2 + j) = square(i, j);
  const std::vector<const blitz::Array<double, 2>*> matrices{&square, &shifted};
  for (const blitz::Array<double, 2>* M : matrices) {
    BlockSystem sys(5);
    PseudoTimeMassBlock block;
    block.first = 1;
    block.size = 3;
    block.matrix = M;
    block.addToSystem(sys.K, sys.R, sys.U, 1.0, true);
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(5, 5);
    Eigen::VectorXd R = fixedVector(5, 2.1);
    denseBlock(square, 1, 3, 1.0, sys.U, K, R);
    EXPECT_LT((qbtest::denseOf(sys.K, 5) - K).lpNorm<Eigen::Infinity>(), 1e-14);
    EXPECT_LT((sys.R - R).lpNorm<Eigen::Infinity>(), 1e-14);
  }
}

// The record adds its first numBlocks blocks in list order and leaves the rest out.
TEST(PseudoTimeMassBlock, RecordAddsItsCountOfBlocksInListOrder) {
  const blitz::Array<double, 2> A = blockMatrix(2, 0.0);
  const blitz::Array<double, 2> B = blockMatrix(3, 2.0);
  PhyPseudoTimeMass record;
  record.blocks.resize(3);
  record.blocks[0].first = 4;
  record.blocks[0].size = 2;
  record.blocks[0].matrix = &A;
  record.blocks[0].w = 2.0;
  record.blocks[1].first = 0;
  record.blocks[1].size = 3;
  record.blocks[1].matrix = &B;
  record.blocks[2] = record.blocks[1];
  record.blocks[2].first = 3;
  record.numBlocks = 2;
  BlockSystem sys(7);
  record.addToSystem(sys.K, sys.R, sys.U, 0.5, true);
  Eigen::MatrixXd K = Eigen::MatrixXd::Zero(7, 7);
  Eigen::VectorXd R = fixedVector(7, 2.1);
  denseBlock(A, 4, 2, 4.0, sys.U, K, R);
  denseBlock(B, 0, 3, 2.0, sys.U, K, R);
  ASSERT_EQ(sys.K.triplets.size(), 13u);
  EXPECT_EQ(sys.K.triplets[0].row(), 4);
  EXPECT_EQ(sys.K.triplets[4].row(), 0);
  EXPECT_LT((qbtest::denseOf(sys.K, 7) - K).lpNorm<Eigen::Infinity>(), 1e-14);
  EXPECT_LT((sys.R - R).lpNorm<Eigen::Infinity>(), 1e-14);

  // A fresh record adds nothing.
  BlockSystem empty(7);
  PhyPseudoTimeMass().addToSystem(empty.K, empty.R, empty.U, 0.5, true);
  EXPECT_TRUE(empty.K.triplets.empty());
  EXPECT_EQ(empty.R, fixedVector(7, 2.1));
}

// Every block that would reach outside the system, the vectors it reads or its matrix stops with
// its place and sizes before anything is written; so do a pseudo time step that is not positive
// and a count beyond the record's list.
TEST(PseudoTimeMassBlockDeathTest, RangeStops) {
  const blitz::Array<double, 2> M = blockMatrix(3, 0.5);
  struct Case {
    const char* name;
    int first;
    int size;
    int matrixSize;  // 0: no matrix
    int rLength;
    int uLength;
    double dtau;
    bool updateResidual;
    std::string message;
  };
  const std::string at = "the pseudo-time mass block at ";
  const Case cases[] = {
      {"negative first", -1, 3, 3, 6, 6, 1.0, true,
       at + "-1 of size 3 has a negative index or size\n"},
      {"negative size", 0, -2, 3, 6, 6, 1.0, true,
       at + "0 of size -2 has a negative index or size\n"},
      {"past the system", 4, 3, 3, 8, 8, 1.0, false,
       at + "4 of size 3 does not fit the patch system of 6 x 6\n"},
      {"short residual", 3, 3, 3, 5, 6, 1.0, true,
       at + "3 of size 3 does not fit the residual of length 5 or the update of length 6\n"},
      {"short update", 3, 3, 3, 6, 4, 1.0, true,
       at + "3 of size 3 does not fit the residual of length 6 or the update of length 4\n"},
      {"small matrix", 0, 4, 3, 6, 6, 1.0, true, at + "0 of size 4 has a matrix of 3 x 3\n"},
      {"no matrix", 0, 2, 0, 6, 6, 1.0, true, at + "0 of size 2 has a matrix of no entries\n"},
      {"zero step", 0, 3, 3, 6, 6, 0.0, true,
       at + "0 of size 3 needs a positive pseudo time step, not 0.000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SparsePatchSystem K;
    startSparsePatch(K, 6);
    Eigen::VectorXd R = Eigen::VectorXd::Zero(c.rLength);
    const Eigen::VectorXd U = Eigen::VectorXd::Zero(c.uLength);
    const blitz::Array<double, 2> small = blockMatrix(c.matrixSize > 0 ? c.matrixSize : 1, 0.0);
    PseudoTimeMassBlock block;
    block.first = c.first;
    block.size = c.size;
    block.matrix = c.matrixSize > 0 ? &small : nullptr;
    QB_EXPECT_FATAL(block.addToSystem(K, R, U, c.dtau, c.updateResidual), c.message);
  }
  // With the residual not updated, its length and the update's are not read.
  SparsePatchSystem K;
  startSparsePatch(K, 6);
  Eigen::VectorXd R0;
  PseudoTimeMassBlock block;
  block.first = 3;
  block.size = 3;
  block.matrix = &M;
  EXPECT_EQ(block.addToSystem(K, R0, Eigen::VectorXd(), 1.0, false), 3);

  PhyPseudoTimeMass record;
  record.blocks.resize(1);
  record.numBlocks = 2;
  QB_EXPECT_FATAL(record.addToSystem(K, R0, R0, 1.0, false),
                  "the pseudo-time mass record adds 2 blocks of 1\n");
}

namespace {

double factorial(int n) {
  double f = 1.0;
  for (int k = 2; k <= n; ++k) f *= k;
  return f;
}

// The mass matrix of a monomial basis in the natural (barycentric) coordinates of a simplex of
// measure V and dimension d: the integral of l^a is V d! prod(a_i!) / (|a| + d)!.
Eigen::MatrixXd monomialMass(const PhyBasisElement& basis, double V, int d) {
  blitz::Array<blitz::Array<int, 1>, 1> powers;
  EXPECT_TRUE(basis.BASE.getMonomialPowers(powers));
  const int n = basis.dof;
  Eigen::MatrixXd M(n, n);
  for (int k = 0; k < n; ++k)
    for (int l = 0; l < n; ++l) {
      double product = 1.0;
      int total = 0;
      for (int i = 0; i < powers(k).extent(0); ++i) {
        const int a = powers(k)(i) + powers(l)(i);
        product *= factorial(a);
        total += a;
      }
      M(k, l) = V * factorial(d) * product / factorial(total + d);
    }
  return M;
}

// The patch-system doubles with both elements' interiors as nonlinear cells and a parabolic run
// with pseudo time; physics 0 of element e is active with the given pair slot on its field.
void makeParabolic(SystemPatch& s) {
  PdePseudoTimeMngr& mngr = s.config().pdePseudoTimeMngr;
  mngr.pdeType = pdet_parabolic;
  mngr.hasPseudoTime = true;
  mngr.startNonzeroDelTauFromISlnCnt0 = false;
  mngr.delTauMax = 16.0;
  mngr.delTau_factorSlnCnt = 2.0;
  mngr.delTau_factorIterN = 0.5;
}

void activate(PhyPhysics& p, int slot, double coefficient) {
  p.adrData.active = 1;
  p.adrData.pairs[static_cast<std::size_t>(slot)] = PhyFldC{p.tensorFld.at(0).pFld, Val};
  p.adrData.coefficient = coefficient;
}

// The rows of an element's field in the patch: its component's outermost layout position.
int fieldRow(PhyElementBase& e) {
  const phyField& component = e.physics.at(0)->tensorFld.at(0).fieldTensor();
  return component.pDof.pos(component.pDof.pos.lbound(0));
}

// The test patch numbered as the patch set-up numbers it: each element's unknowns one level
// below the patch, so that a component's second layout level is its place within the element.
void numberAsThePatch(SystemPatch& s) {
  ASSERT_TRUE(s.patch().setAfterElementPolyOrderSet());
  ASSERT_EQ(s.patch().dofStart.back(), s.n);
}

// Restores the process-wide solve counters.
struct CountersGuard {
  PhyPatchRunCounters saved = patchRunCounters();
  ~CountersGuard() { patchRunCounters() = saved; }
};

}  // namespace

// The element's blocks: one per term of each active record, of the term's size, at the field's
// patch rows, with the term's weight and the mass matrix of the term's basis over the element
// (the closed form of its monomials on the element's triangle of area 1/2); an element without
// an active record builds nothing. A second preparation keeps the matrices.
TEST(ElementPrepareDamping, BlocksAreTheMassMatricesOfTheTermsAtTheirRows) {
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE("order " + std::to_string(p));
    SystemPatch s(p);
    numberAsThePatch(s);
    s.addInterior(0, true).registerInElementCells();
    s.addInterior(1, true).registerInElementCells();
    s.finishCells();
    PhyElementBase& e0 = *s.patch().phyElementsBase[0];
    PhyElementBase& e1 = *s.patch().phyElementsBase[1];
    PhyPhysics& active = *e1.physics.at(0);
    activate(active, 2, 0.375);
    active.setUpAdvDiffReaction();
    ASSERT_EQ(active.adrData.numTerms, 1);
    e0.prepareDamping();
    e1.prepareDamping();
    EXPECT_TRUE(e0.physics.at(0)->adrData.blocks.empty());
    EXPECT_EQ(e0.physics.at(0)->adrData.numBlocks, 0);
    const PhyPseudoTimeMass& record = active.adrData;
    ASSERT_EQ(record.numBlocks, 1);
    ASSERT_EQ(record.blocks.size(), 1u);
    const PseudoTimeMassBlock& block = record.blocks[0];
    const PhyBasisElement& basis = e1.dBasis.at(0);
    EXPECT_EQ(block.first, fieldRow(e1));
    EXPECT_EQ(block.first, s.patch().dofStart[1]);
    EXPECT_EQ(block.size, basis.dof);
    EXPECT_EQ(block.size, (p + 1) * (p + 2) / 2);
    EXPECT_EQ(block.w, 0.375);
    EXPECT_EQ(block.ownerKey[0], 1u);
    ASSERT_NE(block.matrix, nullptr);
    const Eigen::MatrixXd expected = monomialMass(basis, 0.5, 2);
    const blitz::Array<double, 2>& M = *block.matrix;
    ASSERT_EQ(M.extent(0), basis.dof);
    for (int a = 0; a < basis.dof; ++a)
      for (int b = 0; b < basis.dof; ++b)
        EXPECT_NEAR(M(a, b), expected(a, b), 1e-13) << a << " " << b;
    const blitz::Array<double, 2>* kept = block.matrix;
    e1.prepareDamping();
    EXPECT_EQ(record.blocks[0].matrix, kept);
    EXPECT_EQ(record.numBlocks, 1);
    // Bases registered anew drop the kept matrices and the blocks that borrow them; the next
    // preparation builds them again.
    const int dof = basis.dof;
    ASSERT_TRUE(e1.setMaxElementOrder());
    EXPECT_TRUE(e1.basisMassMatrices.empty());
    EXPECT_TRUE(record.blocks.empty());
    EXPECT_EQ(record.numBlocks, 0);
    e1.prepareDamping();
    ASSERT_EQ(record.numBlocks, 1);
    const blitz::Array<double, 2>& again = *record.blocks[0].matrix;
    ASSERT_EQ(again.extent(0), dof);
    EXPECT_NEAR(again(dof - 1, dof - 1), expected(dof - 1, dof - 1), 1e-13);
  }
}

// A term whose range does not match its basis, or that reaches past the element's unknowns, or
// whose basis the element lacks, stops.
TEST(ElementPrepareDampingDeathTest, TermsOutsideTheElementStop) {
  SystemPatch s(1);
  numberAsThePatch(s);
  s.addInterior(1, true).registerInElementCells();
  s.finishCells();
  PhyElementBase& e1 = *s.patch().phyElementsBase[1];
  PhyPhysics& p = *e1.physics.at(0);
  activate(p, 0, 1.0);
  p.setUpAdvDiffReaction();
  ASSERT_EQ(p.adrData.numTerms, 1);
  p.adrData.terms[0].firstDof = 1;
  QB_EXPECT_FATAL(e1.prepareDamping(),
                  "a reaction term's unknowns 1 + 3 do not match its basis of 3 functions within "
                  "the element's 3 unknowns\n");
  p.adrData.terms[0].firstDof = 0;
  p.adrData.terms[0].basisIndex = 4;
  QB_EXPECT_FATAL(e1.prepareDamping(),
                  "a reaction term's basis 4 is not one of the element's 1 bases\n");
}

// The damping of the patch: with pseudo time in a parabolic run, every active physics' blocks are
// added with dtau = the smallest pseudo time step of the active physics times the damping factor
// of (count, iteration); the first iteration builds the blocks and leaves the residual alone,
// later ones add M U. Off, at the first solve (count 0) or without an active physics nothing is
// added.
TEST(PatchPseudoTimeDamping, AddsTheBlocksOfTheActivePhysics) {
  SystemPatch s(2);
  numberAsThePatch(s);
  s.addInterior(0, true).registerInElementCells();
  s.addInterior(1, true).registerInElementCells();
  s.finishCells();
  makeParabolic(s);
  PhyPatch& patch = s.patch();
  PhyElementBase& e0 = *patch.phyElementsBase[0];
  PhyElementBase& e1 = *patch.phyElementsBase[1];
  s.sizeSystems();
  patch.solutionUpdate = fixedVector(s.n, 0.4);
  patch.residual = fixedVector(s.n, 1.9);
  const Eigen::VectorXd R0 = patch.residual;

  // Nobody active, not parabolic, or the first solve: nothing.
  patch.addPseudoTimeDamping(2, 0);
  activate(*e0.physics[0], 0, 0.5);
  activate(*e1.physics[0], 2, 0.25);
  s.config().pdePseudoTimeMngr.pdeType = pdet_hyperbolic;
  patch.addPseudoTimeDamping(2, 0);
  s.config().pdePseudoTimeMngr.pdeType = pdet_parabolic;
  patch.addPseudoTimeDamping(0, 0);
  EXPECT_TRUE(patch.stiffness.triplets.empty());
  EXPECT_EQ(patch.residual, R0);
  EXPECT_EQ(e0.physics[0]->adrData.numBlocks, 0);

  // Count 2, iteration 0: factor 16 / 2; the smallest step is element 1's 0.25.
  patch.addPseudoTimeDamping(2, 0);
  const double dtau0 = 0.25 * 8.0;
  ASSERT_EQ(e0.physics[0]->adrData.numBlocks, 1);
  ASSERT_EQ(e1.physics[0]->adrData.numBlocks, 1);
  const Eigen::MatrixXd M = monomialMass(e0.dBasis.at(0), 0.5, 2);
  const int n0 = static_cast<int>(M.rows());
  Eigen::MatrixXd K = Eigen::MatrixXd::Zero(s.n, s.n);
  // Element 0's pair is the first (weight 1); element 1's the third (weight its coefficient).
  K.block(fieldRow(e0), fieldRow(e0), n0, n0) += 1.0 / dtau0 * M;
  K.block(fieldRow(e1), fieldRow(e1), n0, n0) += 0.25 / dtau0 * M;
  EXPECT_LT((qbtest::denseOf(patch.stiffness, s.n) - K).lpNorm<Eigen::Infinity>(), 1e-13);
  EXPECT_EQ(patch.residual, R0);

  // Iteration 1: the same blocks (not rebuilt: a changed weight stays out), dtau with the
  // iteration factor 0.5, and the residual gains s M U.
  e1.physics[0]->adrData.terms[0].weight = 99.0;
  startSparsePatch(patch.stiffness, s.n);
  patch.addPseudoTimeDamping(2, 1);
  const double dtau1 = 0.25 * 8.0 * 0.5;
  K.setZero();
  Eigen::VectorXd R = R0;
  const Eigen::VectorXd& U = patch.solutionUpdate;
  const double s0 = 1.0 / dtau1;
  const double s1 = 0.25 / dtau1;
  K.block(fieldRow(e0), fieldRow(e0), n0, n0) += s0 * M;
  K.block(fieldRow(e1), fieldRow(e1), n0, n0) += s1 * M;
  R.segment(fieldRow(e0), n0) += s0 * M * U.segment(fieldRow(e0), n0);
  R.segment(fieldRow(e1), n0) += s1 * M * U.segment(fieldRow(e1), n0);
  EXPECT_LT((qbtest::denseOf(patch.stiffness, s.n) - K).lpNorm<Eigen::Infinity>(), 1e-13);
  EXPECT_LT((patch.residual - R).lpNorm<Eigen::Infinity>(), 1e-13);
}

// A nonlinear pass of the parabolic pseudo-time patch with an active physics, on the linear
// residual W (A c - b) (W the element's area 1/2), makes one implicit pseudo-time step: the first
// update is the damped step d = -(W A + s M)^-1 W (A c0 - b) with s = 1 / dtau, not Newton's exact
// step; the second iteration's residual W (A c1 - b) + s M d vanishes, so the pass ends converged
// after two iterations at c1 = c0 + d.
TEST(PatchPseudoTimeDamping, ParabolicPassMakesOneImplicitPseudoTimeStep) {
  CountersGuard guard;
  SystemPatch s(1);
  numberAsThePatch(s);
  s.addInterior(0, true).registerInElementCells();
  s.addInterior(1, true).registerInElementCells();
  s.finishCells();
  makeParabolic(s);
  PdePseudoTimeMngr& mngr = s.config().pdePseudoTimeMngr;
  mngr.pts_type = pts_constant;
  mngr.tauFactor = 0.5;
  mngr.delTauMax = 0.1;
  mngr.delTau_factorIterN = 1.0;
  mngr.startNonzeroDelTauFromISlnCnt0 = true;
  patchRunCounters().consecutiveNonconvergentSolves = 0;
  qbtest::SystemModel& m = systemModel();
  m.kind = {ResidualKind::Linear, ResidualKind::Linear};
  for (int e = 0; e < 2; ++e) {
    m.A.push_back(qbtest::chosenMatrix(s.dofs(e), e + 0.5));
    m.b.push_back(qbtest::chosenVector(s.dofs(e), e + 0.25));
  }
  PhyPatch& patch = s.patch();
  for (auto& element : patch.phyElementsBase) {
    PhyPhysics& p = *element->physics.at(0);
    p.adrData.active = 1;
    p.adrData.pairs[0] = PhyFldC{p.tensorFld.at(0).pFld, Val};
  }
  patch.elementPreStageFlags[intSAssembly] = 1;
  patch.runOptions.maxNumInterations = 10;
  s.useBoundScale(1.0);
  s.config().TOL_X = 1e-12;
  s.config().TOL_R = 1e-12;
  const Eigen::VectorXd c0 = 0.5 * fixedVector(s.n, 0.1);
  qbtest::setPatchCoefficients(patch, c0);
  ASSERT_TRUE(s.startPass());
  EXPECT_EQ(patch.solveNonlinear(), 0);
  EXPECT_EQ(patchRunCounters().lastIterationCount, 2);
  EXPECT_LT(patch.residual.lpNorm<Eigen::Infinity>(), 1e-13);

  // The pseudo time step: the scale 0.5 times 0.1.
  const double sScale = 1.0 / (0.5 * 0.1);
  for (int e = 0; e < 2; ++e) {
    SCOPED_TRACE("element " + std::to_string(e));
    const auto k = static_cast<std::size_t>(e);
    const int first = patch.dofStart[k];
    const int n = s.dofs(e);
    const Eigen::MatrixXd M = monomialMass(patch.phyElementsBase[k]->dBasis.at(0), 0.5, 2);
    const Eigen::VectorXd start = c0.segment(first, n);
    const Eigen::VectorXd damped =
        -(0.5 * m.A[k] + sScale * M).lu().solve(0.5 * (m.A[k] * start - m.b[k]));
    const Eigen::VectorXd newton = -m.A[k].lu().solve(m.A[k] * start - m.b[k]);
    const Eigen::VectorXd step = qbtest::elementCoefficients(*patch.phyElementsBase[k]) - start;
    EXPECT_LT((step - damped).lpNorm<Eigen::Infinity>(), 1e-12);
    EXPECT_GT((step - newton).lpNorm<Eigen::Infinity>(), 1e-2);
  }
}

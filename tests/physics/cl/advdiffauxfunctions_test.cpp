// The advection-diffusion point kernels: fluxes and rows against closed forms and finite
// differences, the characteristic star state against an eigen-decomposition of the normal flux
// matrix made here, boundary values by kind, and the manufactured polynomial solution against
// both balance laws by finite differences.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/processstate.h"
#include "numerics/physecondaryclasses.h"
#include "physics/cl/advdiffauxfunctions.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

const double kRootHalf = 1.0 / std::sqrt(2.0);

// The other tests in this file pass their coefficients as arguments, so a change of the built-in
// constants shows up only here.
TEST(AdvDiffCoefficients, HardWiredValues) {
  EXPECT_EQ(kAdvDiffRelaxationTime, 1.0);
  EXPECT_EQ(kAdvDiffDiffusivity, 1e-7);
  EXPECT_EQ(kAdvDiffMaxAdvectionSpeed, 1.5);
  EXPECT_DOUBLE_EQ(advDiffVelocityComponent(), kRootHalf);
}

TEST(AdvDiffFluxes, ClosedFormAtOnePoint) {
  const double q[2] = {0.5, -0.25}, v[2] = {kRootHalf, kRootHalf};
  AdvDiffFluxes f;
  // With u = 2 the advective part is 2 times the root of one half, which is the root of 2. The
  // diffusive part D u = 2e-7 enters only the diagonal entries 0 and 3 of fluxX, and the tolerance
  // of 1e-16 is tight enough to see it.
  advDiffFluxes(2.0, q, v, 1.0, 1e-7, 2, f);
  EXPECT_NEAR(f.concX[0], std::sqrt(2.0) + 0.5, 1e-15);
  EXPECT_NEAR(f.concX[1], std::sqrt(2.0) - 0.25, 1e-15);
  EXPECT_DOUBLE_EQ(f.fluxT[0], 0.5);
  EXPECT_DOUBLE_EQ(f.fluxT[1], -0.25);
  EXPECT_NEAR(f.fluxX[0], 0.5 * kRootHalf + 2e-7, 1e-16);
  EXPECT_NEAR(f.fluxX[1], 0.5 * kRootHalf, 1e-16);
  EXPECT_NEAR(f.fluxX[2], -0.25 * kRootHalf, 1e-16);
  EXPECT_NEAR(f.fluxX[3], -0.25 * kRootHalf + 2e-7, 1e-16);
}

// Every row entry against a central difference of the flux in u and in each q_j.
TEST(AdvDiffFluxes, RowsMatchFiniteDifferences) {
  // The fixed seed makes the drawn values the same on every run with a given library.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  // The fluxes are linear in u and q while v is held, so the central difference has no truncation
  // error and only round-off, near 1e-10, has to stay below the 1e-8 tolerance.
  const double h = 1e-6;
  for (int dim = 1; dim <= 3; ++dim) {
    SCOPED_TRACE("dimension " + std::to_string(dim));
    // Two different values other than 1 make a swapped or dropped coefficient visible.
    const double tau = 0.6, D = 0.35;
    double v[3], q[3];
    for (int i = 0; i < 3; ++i) {
      v[i] = r(rng);
      q[i] = r(rng);
    }
    const double u = r(rng);
    AdvDiffFluxes f;
    advDiffFluxes(u, q, v, tau, D, dim, f);
    // Column 0 is the derivative in u and column 1 + j the one in q_j, which is why the q index
    // below is col - 1.
    for (int col = 0; col <= dim; ++col) {
      double up = u, um = u, qp[3], qm[3];
      std::copy(q, q + 3, qp);
      std::copy(q, q + 3, qm);
      if (col == 0) {
        up += h;
        um -= h;
      } else {
        qp[col - 1] += h;
        qm[col - 1] -= h;
      }
      AdvDiffFluxes a, b;
      advDiffFluxes(up, qp, v, tau, D, dim, a);
      advDiffFluxes(um, qm, v, tau, D, dim, b);
      for (int i = 0; i < dim; ++i) {
        EXPECT_NEAR(f.concXRow[i][col], (a.concX[i] - b.concX[i]) / (2 * h), 1e-8) << i;
        EXPECT_NEAR(f.fluxTRow[i][col], (a.fluxT[i] - b.fluxT[i]) / (2 * h), 1e-8) << i;
      }
      // fluxX is stored row by row: component c = i * dim + j holds the flux of q_i in direction
      // j.
      for (int c = 0; c < dim * dim; ++c)
        EXPECT_NEAR(f.fluxXRow[c][col], (a.fluxX[c] - b.fluxX[c]) / (2 * h), 1e-8) << c;
    }
    // The values themselves, from the balance law's definitions.
    for (int i = 0; i < dim; ++i) {
      EXPECT_NEAR(f.concX[i], v[i] * u + q[i], 1e-15);
      EXPECT_NEAR(f.fluxT[i], tau * q[i], 1e-15);
      for (int j = 0; j < dim; ++j)
        EXPECT_NEAR(f.fluxX[i * dim + j], tau * q[i] * v[j] + (i == j ? D * u : 0.0), 1e-15);
    }
  }
}

// ---- characteristic star state ----

// The normal flux matrix of W = (u, tau q) and its characteristic split made with Eigen: the
// projector onto the characteristics taken from side 1 (speed lambda with lambda s < nt, the
// slowest one also at equality).
struct Reference {
  // Maps the state to its normal flux, F = J W. The first q component is the normal one; the
  // others are tangential and are only advected.
  Eigen::MatrixXd J;
  // Acts on the jump W1 - W0: zero keeps side 0 and the identity gives side 1.
  Eigen::MatrixXd M;
};

// J has the speeds vn - A, vn (dim - 1 times) and vn + A, with A the root of D / tau. The entry 1
// / tau appears because W holds tau q while the flux of u needs q itself.
Reference referenceSplit(double vn, double tau, double D, double nt, double s, int dim) {
  const int m = dim + 1;
  Reference ref;
  ref.J = Eigen::MatrixXd::Zero(m, m);
  ref.J(0, 0) = vn;
  ref.J(0, 1) = 1.0 / tau;
  ref.J(1, 0) = D;
  for (int k = 1; k < m; ++k) ref.J(k, k) = vn;
  // J is not symmetric in general, so the general solver with complex results is needed. D / tau
  // is positive in the cases used, so the speeds are real and taking the real part loses nothing.
  Eigen::EigenSolver<Eigen::MatrixXd> es(ref.J);
  const Eigen::VectorXd lambda = es.eigenvalues().real();
  const Eigen::MatrixXd R = es.eigenvectors().real();
  // The rows of the inverse are the left eigenvectors, scaled so that L R = I. Each product of a
  // column of R and a row of L is then a projector, whatever length the solver gave the
  // eigenvectors.
  const Eigen::MatrixXd L = R.inverse();
  const double slowest = lambda.minCoeff();
  ref.M = Eigen::MatrixXd::Zero(m, m);
  for (int n = 0; n < m; ++n) {
    // The repeated speed vn and the slowest speed differ by A, far above round-off here.
    const bool isSlowest = std::fabs(lambda(n) - slowest) < 1e-12 * (1.0 + std::fabs(slowest));
    // The slack of 1e-14 absorbs the solver's round-off at exact equality, so that the slowest
    // speed falls to side 1 there and the others stay with side 0.
    const bool fromSide1 = isSlowest ? lambda(n) * s <= nt + 1e-14 : lambda(n) * s < nt - 1e-14;
    if (fromSide1) ref.M += R.col(n) * L.row(n);
  }
  return ref;
}

struct StarCase {
  // Becomes part of the test name, so it must be unique and hold only characters that are valid
  // there.
  const char* name;
  // s multiplies each speed before the comparison with nt; vn may be negative.
  double vn, tau, D, s;
  int dim;
};

class AdvDiffStarTest : public ::testing::TestWithParam<StarCase> {};

// nt at each equality of the speed tests and just beside it.
TEST_P(AdvDiffStarTest, StarStateAndRowsAgainstEigenDecomposition) {
  const StarCase c = GetParam();
  const int d = c.dim, m = d + 1;
  const double A = std::sqrt(c.D / c.tau);
  const double u0 = 0.8, u1 = -0.3;
  const double q0[3] = {0.4, -0.7, 0.25}, q1[3] = {-0.2, 0.9, 0.6};
  // A thousandth of the gap between neighbouring speeds: enough to leave an equality and far too
  // little to reach the next speed.
  const double eps = 1e-3 * A * c.s;
  struct Edge {
    double nt;
    int k;
  };
  // k counts the characteristics taken from side 1. For WellScaled2D the scaled speeds are about
  // -0.331, 0.52 and 1.371, and the six nt values give 0, 1, 1, 2, 2, 3. In three dimensions the
  // repeated speed counts twice, so k goes from 1 to 3 just above it.
  const Edge edges[] = {{(c.vn - A) * c.s - eps, 0}, {(c.vn - A) * c.s, 1},
                        {c.vn * c.s, 1},             {c.vn * c.s + eps, d},
                        {(c.vn + A) * c.s, d},       {(c.vn + A) * c.s + eps, d + 1}};
  for (const Edge& e : edges) {
    SCOPED_TRACE("nt " + std::to_string(e.nt) + " expecting k " + std::to_string(e.k));
    EXPECT_EQ(advDiffCharacteristicsFromSide1(e.nt, c.s, c.vn, A, d), e.k);
    AdvDiffStar star;
    advDiffStarState(u0, q0, u1, q1, c.vn, c.tau, c.D, e.nt, c.s, d, star);
    EXPECT_EQ(star.fromSide1, e.k);
    const Reference ref = referenceSplit(c.vn, c.tau, c.D, e.nt, c.s, d);
    Eigen::VectorXd W0(m), W1(m);
    W0(0) = u0;
    W1(0) = u1;
    // The kernel takes q, but the characteristic state holds tau q, so the reference has to
    // convert both sides.
    for (int i = 0; i < d; ++i) {
      W0(1 + i) = c.tau * q0[i];
      W1(1 + i) = c.tau * q1[i];
    }
    const Eigen::VectorXd W = W0 + ref.M * (W1 - W0);
    const Eigen::VectorXd F = ref.J * W;
    // The tolerance grows with the larger state entries of both sides.
    const double scale = 1.0 + W0.cwiseAbs().maxCoeff() + W1.cwiseAbs().maxCoeff();
    for (int a = 0; a < m; ++a) {
      EXPECT_NEAR(star.W[a], W(a), 1e-9 * scale) << a;
      EXPECT_NEAR(star.F[a], F(a), 1e-9 * scale) << a;
    }
    // G and H with respect to the fields (u, q): the q columns carry tau.
    Eigen::MatrixXd G(m, 2 * m);
    // Since W = (I - M) W0 + M W1, the derivative with respect to the stacked states of side 0 and
    // side 1 is this pair of blocks.
    G << Eigen::MatrixXd::Identity(m, m) - ref.M, ref.M;
    // By the chain rule a derivative in q is tau times the one in tau q. Columns 0 and m belong to
    // u and stay unscaled.
    for (int j = 1; j < m; ++j) {
      G.col(j) *= c.tau;
      G.col(m + j) *= c.tau;
    }
    // J depends on neither state, so the flux rows follow from the state rows by one product.
    const Eigen::MatrixXd H = ref.J * G;
    for (int a = 0; a < m; ++a)
      for (int col = 0; col < 2 * m; ++col) {
        EXPECT_NEAR(star.G[a][col], G(a, col), 1e-9 * (1.0 + c.tau)) << a << "," << col;
        EXPECT_NEAR(star.H[a][col], H(a, col), 1e-9 * (1.0 + c.tau)) << a << "," << col;
      }
    // The rows by finite differences of the state itself (the map is linear).
    const double h = 1e-4;
    // Only the states are changed; nt, s and vn are held, so the split cannot switch between the
    // two evaluations.
    for (int col = 0; col < 2 * m; ++col) {
      double a0 = u0, a1 = u1, b0 = u0, b1 = u1, p0[3], p1[3], m0[3], m1[3];
      std::copy(q0, q0 + 3, p0);
      std::copy(q1, q1 + 3, p1);
      std::copy(q0, q0 + 3, m0);
      std::copy(q1, q1 + 3, m1);
      // The columns run over (u, q) of side 0 and then of side 1. In two dimensions m is 3, so
      // column 4 is side 1 with j = 1, the first component of q1.
      const int side = col / m, j = col % m;
      double* plusU = side == 0 ? &a0 : &a1;
      double* minusU = side == 0 ? &b0 : &b1;
      double* plusQ = side == 0 ? p0 : p1;
      double* minusQ = side == 0 ? m0 : m1;
      if (j == 0) {
        *plusU += h;
        *minusU -= h;
      } else {
        plusQ[j - 1] += h;
        minusQ[j - 1] -= h;
      }
      AdvDiffStar sp, sm;
      advDiffStarState(a0, p0, a1, p1, c.vn, c.tau, c.D, e.nt, c.s, d, sp);
      advDiffStarState(b0, m0, b1, m1, c.vn, c.tau, c.D, e.nt, c.s, d, sm);
      for (int a = 0; a < m; ++a) {
        EXPECT_NEAR(star.G[a][col], (sp.W[a] - sm.W[a]) / (2 * h), 1e-6) << a << "," << col;
        EXPECT_NEAR(star.H[a][col], (sp.F[a] - sm.F[a]) / (2 * h), 1e-6) << a << "," << col;
      }
    }
  }
}

// With the physics constants A is only about 3e-4, so the speeds almost coincide; the well scaled
// cases keep them apart. In WellScaled3D all speeds are negative, roughly -0.974, -0.5 and -0.026,
// so every nt tested there is negative too.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdvDiffStarTest,
    ::testing::Values(StarCase{"PhysicsConstants2D", kRootHalf, 1.0, 1e-7, 0.8, 2},
                      StarCase{"WellScaled2D", 0.4, 0.7, 0.3, 1.3, 2},
                      StarCase{"WellScaled3D", -0.5, 2.0, 0.45, 0.6, 3},
                      StarCase{"PhysicsConstants3D", kRootHalf, 1.0, 1e-7, 1.7, 3}),
    [](const ::testing::TestParamInfo<StarCase>& info) { return std::string(info.param.name); });

TEST(AdvDiffStar, VerticalFacetIsSideZeroAndFastFacetIsSideOne) {
  const double q0[2] = {0.1, 0.2}, q1[2] = {-0.5, 0.7};
  AdvDiffStar star;
  // n_t = 0 with s > 0: every speed is positive, so nothing comes from side 1.
  advDiffStarState(1.0, q0, 3.0, q1, kRootHalf, 1.0, 1e-7, 0.0, 0.5, 2, star);
  // With tau = 1 the state entries equal q itself, so the values of side 0 can be compared
  // directly.
  EXPECT_EQ(star.fromSide1, 0);
  EXPECT_DOUBLE_EQ(star.W[0], 1.0);
  EXPECT_DOUBLE_EQ(star.W[1], 0.1);
  EXPECT_DOUBLE_EQ(star.W[2], 0.2);
  for (int a = 0; a < 3; ++a)
    for (int col = 0; col < 6; ++col)
      EXPECT_DOUBLE_EQ(star.G[a][col], a == col ? 1.0 : 0.0) << a << "," << col;
  // Above every speed: the state of side 1, G = [0 | I].
  advDiffStarState(1.0, q0, 3.0, q1, kRootHalf, 1.0, 1e-7, 10.0, 0.5, 2, star);
  EXPECT_EQ(star.fromSide1, 3);
  EXPECT_NEAR(star.W[0], 3.0, 1e-12);
  EXPECT_NEAR(star.W[1], -0.5, 1e-12);
  EXPECT_NEAR(star.W[2], 0.7, 1e-12);
  for (int a = 0; a < 3; ++a)
    for (int col = 0; col < 6; ++col)
      EXPECT_NEAR(star.G[a][col], col == a + 3 ? 1.0 : 0.0, 1e-12) << a << "," << col;
}

// The star state needs at least two space dimensions, although the fluxes above also work in one.
// The trailing space belongs to the message.
TEST(AdvDiffStar, OneDimensionStops) {
  const double q[1] = {0.0};
  AdvDiffStar star;
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { advDiffStarState(1.0, q, 1.0, q, 1.0, 1.0, 1.0, 0.0, 1.0, 1, star); }),
            "not yet implemented ");
}

// ---- boundary values ----

TEST(AdvDiffBoundary, ValuesAndFlagsByKind) {
  struct Row {
    int kind;
    bool prescribed;
    // Has no meaning where prescribed is false.
    double u;
  };
  // Kinds 0, 2 and 7 prescribe the concentration 1 and kind 5 prescribes 0; kinds 3 and 4
  // prescribe nothing.
  const Row rows[] = {{0, true, 1.0}, {2, true, 1.0}, {7, true, 1.0},
                      {5, true, 0.0}, {3, false, 0}, {4, false, 0}};
  const PhyFldC conc(pf_conc, Val), flux(pf_concFlx, Val), fluxT(pf_concFlx, TFlux),
      concT(pf_conc, TFlux);
  for (int n : {2, 3})
    for (const Row& r : rows) {
      SCOPED_TRACE("kind " + std::to_string(r.kind) + " dimension " + std::to_string(n));
      std::map<PhyFldC, vTensor<double>> values;
      std::map<PhyFldC, vTensor<int>> flags;
      // A stale non-zero entry must not survive in the components that are not prescribed.
      values[flux].setOrderDimType(1, n, tenFULL);
      values[flux].setValue(9.0);
      EXPECT_EQ(advDiffBoundaryValues(r.kind, n, values, flags), r.prescribed);
      // The checks use size and count because operator[] on a map would create the very entry
      // whose absence is tested.
      if (!r.prescribed) {
        EXPECT_EQ(flags.size(), 0u);
        EXPECT_EQ(values.count(conc), 0u);
        continue;
      }
      EXPECT_EQ(values[conc](), r.u);
      EXPECT_EQ(flags[conc](), 1);
      ASSERT_EQ(values[flux].numComponents(), n);
      ASSERT_EQ(values[fluxT].numComponents(), n);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(values[flux](i), 0.0) << i;
        EXPECT_EQ(values[fluxT](i), 0.0) << i;
        // In three dimensions the third flux component is set to zero but not flagged, whereas the
        // time flux is flagged in every component.
        EXPECT_EQ(flags[flux](i), i < 2 ? 1 : 0) << i;
        EXPECT_EQ(flags[fluxT](i), 1) << i;
      }
      // Then the time flux of the prescribed concentration.
      AdvDiffTimeFluxBoundary record;
      // The record only points to the maps, so they must outlive the call. The concentration
      // written by the first call is the input of this second one, which fixes their order.
      record.values = &values;
      record.flags = &flags;
      record.n = n;
      record.concFlag = true;
      record.tau = 1.0;
      advDiffTimeFluxBoundaryValues(record);
      EXPECT_EQ(values[concT](), r.u);
      EXPECT_EQ(flags[concT](), 1);
    }
}

// One record is used for three calls in turn, with no flag, the flux flag and then both, so each
// step shows what its flag adds.
TEST(AdvDiffBoundary, TimeFluxRecord) {
  const PhyFldC conc(pf_conc, Val), flux(pf_concFlx, Val), fluxT(pf_concFlx, TFlux),
      concT(pf_conc, TFlux);
  std::map<PhyFldC, vTensor<double>> values;
  std::map<PhyFldC, vTensor<int>> flags;
  values[conc].setScalar(0.75);
  values[flux].setOrderDimType(1, 3, tenFULL);
  values[flux](0) = -0.4;
  values[flux](1) = 2.0;
  values[flux](2) = 5.0;
  AdvDiffTimeFluxBoundary record;
  record.values = &values;
  record.flags = &flags;
  record.n = 3;
  record.tau = 2.5;
  // Neither flag: nothing written.
  advDiffTimeFluxBoundaryValues(record);
  // Counting does not insert the keys, so the later checks still start from maps without them.
  EXPECT_EQ(values.count(concT) + values.count(fluxT) + flags.size(), 0u);
  record.fluxFlag = true;
  advDiffTimeFluxBoundaryValues(record);
  EXPECT_EQ(values.count(concT), 0u);
  ASSERT_EQ(values[fluxT].numComponents(), 3);
  // The first component is tau times the flux, 2.5 times -0.4. The other two are written as zero
  // and left unflagged, even though the flux holds 2 and 5 there.
  EXPECT_DOUBLE_EQ(values[fluxT](0), -1.0);
  EXPECT_EQ(values[fluxT](1), 0.0);
  EXPECT_EQ(values[fluxT](2), 0.0);
  EXPECT_EQ(flags[fluxT](0), 1);
  EXPECT_EQ(flags[fluxT](1), 0);
  EXPECT_EQ(flags[fluxT](2), 0);
  record.concFlag = true;
  advDiffTimeFluxBoundaryValues(record);
  EXPECT_EQ(values[concT](), 0.75);
  EXPECT_EQ(flags[concT](), 1);
}

// ---- polynomial solution ----

CoordinateFacts planeSpacetime() { return CoordinateFacts{true, 0, 2}; }

// Coefficients reach the record through its text reader, so these tests cover the parsing as well
// as the evaluation.
class AdvDiffPolySolution : public ::testing::Test {
protected:
  // The reset comes first, so that each test installs its coordinate lookup into a fresh process
  // state.
  void SetUp() override {
    resetProcessState();
    setCoordinateFactsLookup(planeSpacetime);
  }
  void TearDown() override { resetProcessState(); }

  // Fields over (x0, x1, t) of one polynomial order: u, q (two components), v (two components).
  void load(int order, const std::vector<double>& u, const std::vector<double>& q0,
            const std::vector<double>& q1, const std::vector<double>& v0,
            const std::vector<double>& v1) {
    std::ostringstream file;
    // Seventeen significant digits are enough to read every double back unchanged, which the
    // random coefficients need.
    file.precision(17);
    // The count is written from the list itself, so a list must have the length its order needs: 4
    // coefficients for order 1 and 20 for order 3 in three variables.
    auto entry = [&](const char* index, const std::vector<double>& c) {
      file << " e " << index << " p " << order << " numCoef is " << c.size();
      for (double x : c) file << ' ' << x;
      file << '\n';
    };
    // The position of a field decides its role: f0 is u, f1 is q and f2 is v. The scalar entry has
    // an empty index, the vector ones 0 and 1.
    file << "dim 2 numFields 3\nfield f0 order 0 type 0 entries 1\n";
    entry("", u);
    file << "field f1 order 1 type 0 entries 2\n";
    entry("0", q0);
    entry("1", q1);
    file << "field f2 order 1 type 0 entries 2\n";
    entry("0", v0);
    entry("1", v1);
    file << "numBC 0\n";
    std::istringstream in(file.str());
    in >> record;
  }

  // Holds the space coordinates only; time is a separate argument of the evaluation.
  static VECTOR point(double x, double y) {
    VECTOR p(2);
    p(0) = x;
    p(1) = y;
    return p;
  }

  // The 2 has to agree with the dimension in the text and with the one passed to the evaluation,
  // where a mismatch stops.
  PolyFields record{2};
  // Shared by the evaluations within a test, so it is cleared between them to keep old keys from
  // satisfying a later check.
  std::map<PhyFldC, vTensor<double>> values;
};

// Order-1 coefficients: 1, x0, x1, t.
TEST_F(AdvDiffPolySolution, ClosedForms) {
  const double D = 1e-7;
  // u = t + x, q = 0, v = (1, 0).
  load(1, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0});
  // Here du/dt = 1 and div(v u) = 1, so the source of u must be -2. The flux equation has only the
  // gradient term D, balanced by -D in the first component; u itself is 0.2 + 0.3.
  evalAdvDiffPolySolution(record, 0, values, 2, D, 1.0, 2, point(0.3, 0.6), 0.2);
  EXPECT_NEAR(values[PhyFldC(pf_conc, Val)](), 0.5, 1e-15);
  EXPECT_NEAR(values[PhyFldC(pf_conc, Src)](), -2.0, 1e-14);
  const vTensor<double>& s = values[PhyFldC(pf_concFlx, Src)];
  ASSERT_EQ(s.numComponents(), 2);
  EXPECT_NEAR(s(0), -D, 1e-20);
  EXPECT_EQ(s(1), 0.0);
  EXPECT_EQ(values[PhyFldC(pf_Vel, Src)](0), 1.0);
  EXPECT_EQ(values[PhyFldC(pf_Vel, Src)](1), 0.0);

  // u = 0, q = (y, 0), v = (0, 1), tau = 1.
  values.clear();
  load(1, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0});
  const double y = -0.45;
  evalAdvDiffPolySolution(record, 0, values, 1, D, 1.0, 2, point(0.7, y), 1.1);
  EXPECT_NEAR(values[PhyFldC(pf_conc, Src)](), 0.0, 1e-15);
  // Advection along the second axis gives 1 and the relaxation term gives y, so the source is -y -
  // 1, here -0.55. The divergence of q is zero because its first component does not depend on x.
  EXPECT_NEAR(values[PhyFldC(pf_concFlx, Src)](0), -y - 1.0, 1e-14);
  EXPECT_NEAR(values[PhyFldC(pf_concFlx, Src)](1), 0.0, 1e-15);
  EXPECT_NEAR(values[PhyFldC(pf_concFlx, Val)](0), y, 1e-15);

  // Without sources only the values.
  values.clear();
  // The 0 asks for no sources, leaving three entries: concentration, flux and velocity.
  evalAdvDiffPolySolution(record, 0, values, 0, D, 1.0, 2, point(0.7, y), 1.1);
  EXPECT_EQ(values.count(PhyFldC(pf_conc, Src)), 0u);
  EXPECT_EQ(values.count(PhyFldC(pf_concFlx, Src)), 0u);
  EXPECT_EQ(values.size(), 3u);

  // The record was built for two dimensions, so asking for three stops with this message.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              evalAdvDiffPolySolution(record, 0, values, 2, D, 1.0, 3, point(0, 0), 0.0);
            }),
            "(crdSpaceDim != polyFields.crdSpaceDim)!\n");
}

// Random cubic u and q with a constant velocity: u, q and the manufactured sources (the relaxation
// term q added to the concFlx source as the physics sums them) satisfy
//   du/dt + div(v u + q) + S_u = 0 and d(tau q)/dt + div(tau q (x) v + D u I) + q + S_q = 0.
TEST_F(AdvDiffPolySolution, CubicSatisfiesBothBalanceLaws) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  auto cubic = [&] {
    std::vector<double> c(20);
    for (double& x : c) x = r(rng);
    return c;
  };
  // Only the constant coefficient is set. With a constant velocity the divergence of v u is v
  // times the gradient of u, the form used in the residuals below.
  std::vector<double> v0(20, 0.0), v1(20, 0.0);
  v0[0] = 0.6;
  v1[0] = -0.35;
  // The order in which the three cubic calls run is up to the compiler, so a draw may land in
  // another field; the balance holds for any coefficients.
  load(3, cubic(), cubic(), cubic(), v0, v1);
  // For a cubic the truncation error of the central difference is of order h squared, about 1e-10,
  // and round-off is smaller still, so both stay well under the tolerance of 1e-6.
  const double tau = 0.8, D = 0.3, h = 1e-5;
  // Each evaluation fills a new map, so nothing carries over between the shifted points.
  auto at = [&](double x, double y, double t) {
    std::map<PhyFldC, vTensor<double>> v;
    evalAdvDiffPolySolution(record, 0, v, 2, D, tau, 2, point(x, y), t);
    return v;
  };
  auto u = [&](double x, double y, double t) { return at(x, y, t)[PhyFldC(pf_conc, Val)](); };
  auto q = [&](double x, double y, double t, int i) {
    return at(x, y, t)[PhyFldC(pf_concFlx, Val)](i);
  };
  // Must repeat the constants loaded into v0 and v1, since the residuals use this copy.
  const double v[2] = {0.6, -0.35};
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const double x = r(rng), y = r(rng), t = r(rng);
    auto here = at(x, y, t);
    const double Su = here[PhyFldC(pf_conc, Src)]();
    const double dudt = (u(x, y, t + h) - u(x, y, t - h)) / (2 * h);
    const double dudx[2] = {(u(x + h, y, t) - u(x - h, y, t)) / (2 * h),
                            (u(x, y + h, t) - u(x, y - h, t)) / (2 * h)};
    // Derivative of q_i in direction dir: 0 and 1 are the space axes and any other value means
    // time.
    auto dq = [&](int i, int dir) {
      if (dir == 0) return (q(x + h, y, t, i) - q(x - h, y, t, i)) / (2 * h);
      if (dir == 1) return (q(x, y + h, t, i) - q(x, y - h, t, i)) / (2 * h);
      return (q(x, y, t + h, i) - q(x, y, t - h, i)) / (2 * h);
    };
    EXPECT_NEAR(dudt + v[0] * dudx[0] + v[1] * dudx[1] + dq(0, 0) + dq(1, 1) + Su, 0.0, 1e-6);
    for (int i = 0; i < 2; ++i) {
      // The relaxation term is added here, so the residual below holds only the time, advection
      // and gradient terms beside it.
      const double Sq = here[PhyFldC(pf_concFlx, Src)](i) + q(x, y, t, i);
      const double residual =
          tau * dq(i, 2) + tau * (v[0] * dq(i, 0) + v[1] * dq(i, 1)) + D * dudx[i] + Sq;
      EXPECT_NEAR(residual, 0.0, 1e-6) << i;
    }
  }
}

}  // namespace

/*
 * Checks how electromagnetic material is read, classified, evaluated and multiplied with the
 * fields. Small helpers parse instruction text into records and put them on blocks [I][J], where
 * [0][0] carries the permittivity and [1][1] the permeability, both under the same keyword. The
 * set-up call then classifies the blocks and stores constant tensors, and the evaluation at a
 * point writes through references into an output record that later points can reuse. The run type
 * must be chosen before a block first asks for it, as the block keeps the answer.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "physics/em/ade.h"
#include "physics/em/emicbcmat.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

TensorInstructionSet<gScalar> readSet(const std::string& text) {
  TensorInstructionSet<gScalar> set;
  std::istringstream in(text);
  readTensorInstructionSet(in, set);
  return set;
}

std::vector<double> numbersOf(const TensorInstructionSet<gScalar>& set) {
  std::vector<double> out;
  for (int c = 0; c < set.values.numComponents(); ++c) out.push_back(set.values[c].value);
  return out;
}

// A generator whose values depend on what it is told (space, field or both).
class DependentMaker : public ScalarMaker {
public:
  explicit DependentMaker(valDepT d) : dependence(d) {}
  // Reports the dependence and leaves the number in the scalar as it is. An instruction thus
  // counts as varying in space or field while its value stays whatever the test wrote into it.
  int get(const gScalar&, const gEvalPoint*) override { return dependence; }
  valDepT dependence;
};

gScalar dependentValue(double v, valDepT d) {
  gScalar s(v);
  s.maker = std::make_shared<DependentMaker>(d);
  return s;
}

} // namespace

TEST(EMMaterialInstruction, ConstantSetsAreEvaluatedOnce) {
  auto set = readSet("{ tensor { order 2 dim 3 } size 2 sym all 1.0 sym diagonal 2.0 }");
  EXPECT_EQ(vd_c, evaluateMaterialInstruction(set, nullptr));
  EXPECT_EQ((std::vector<double>{2, 1, 1, 1, 2, 1, 1, 1, 2}), numbersOf(set));
  // A constant set is not evaluated a second time, so the 7 written over a stored component must
  // outlive the next call.
  set.values[1].value = 7.0;
  EXPECT_EQ(vd_c, evaluateMaterialInstruction(set, nullptr));
  EXPECT_EQ(7.0, set.values[1].value);

  TensorInstructionSet<gScalar> empty;
  EXPECT_EQ(vd_z, evaluateMaterialInstruction(empty, nullptr));
  EXPECT_EQ(0, empty.order);
  EXPECT_EQ(0, empty.dimension);
}

TEST(EMMaterialInstruction, VaryingSetsStartFromZeroAtEveryPoint) {
  // Values added (code 3) onto components: all gets 1, the diagonal then 2 more.
  auto set = readSet("{ tensor { order 2 dim 2 } size 2 sym all 1.0 sym diagonal 2.0 }");
  // One varying instruction is enough to make the whole set varying, although the first one stays
  // constant. Both are then applied again at each point.
  set.instructionValues[1] = dependentValue(2.0, vd_s);
  set.valModifier = static_cast<assignOpT>(3);
  for (int point = 0; point < 3; ++point) {
    SCOPED_TRACE(point);
    // Without a fresh start the second point would add onto the first and give 6 on the diagonal
    // and 2 elsewhere.
    EXPECT_EQ(vd_s, evaluateMaterialInstruction(set, nullptr));
    EXPECT_EQ((std::vector<double>{3, 1, 1, 3}), numbersOf(set));
  }
  // "*=" on a freshly built set keeps every component at zero.
  auto times = readSet("{ vm *= tensor { order 1 dim 2 } size 1 sym all 4.0 }");
  times.instructionValues[0] = dependentValue(4.0, vd_f);
  EXPECT_EQ(vd_f, evaluateMaterialInstruction(times, nullptr));
  EXPECT_EQ(vd_f, evaluateMaterialInstruction(times, nullptr));
  EXPECT_EQ((std::vector<double>{0, 0}), numbersOf(times));

  struct Case {
    std::vector<valDepT> kinds;
    valDepT expected;
  };
  // Dependences combine: space with field gives both, a constant gives way to the other kind, and
  // two constants stay constant. Each instruction sets its own component, so the values are 5 and
  // 6 in all rows.
  for (const Case& c : {Case{{vd_s, vd_f}, vd_sf}, Case{{vd_c, vd_sf}, vd_sf},
                        Case{{vd_f, vd_c}, vd_f}, Case{{vd_c, vd_c}, vd_c}}) {
    auto mixed = readSet("{ tensor { order 1 dim 2 } size 2 direct 1 { 0 } 1 direct 1 { 1 } 1 }");
    for (std::size_t k = 0; k < 2; ++k)
      mixed.instructionValues[k] = dependentValue(5.0 + static_cast<double>(k), c.kinds[k]);
    EXPECT_EQ(c.expected, evaluateMaterialInstruction(mixed, nullptr));
    EXPECT_EQ((std::vector<double>{5, 6}), numbersOf(mixed));
  }
}

TEST(EMNonlinearLaws, ValuesAndDerivativesAgainstCentralDifferences) {
  struct Law {
    int number;
    double (*f)(double);
  };
  const Law laws[] = {{10, [](double x) { return 1.0 / x; }},
                      {11, [](double x) { return std::exp(x); }},
                      {12, [](double x) { return std::exp(-x); }}};
  vTensor<double> e, h;
  e.setOrderDimType(1, 3, tenFULL);
  h.setOrderDimType(1, 3, tenFULL);
  for (const Law& law : laws)
    for (int field = 0; field < 2; ++field)
      for (double x : {0.7, -1.3, 2.1}) {
        SCOPED_TRACE(std::to_string(law.number) + " field " + std::to_string(field) + " x " +
                     std::to_string(x));
        EMNonlinearOption option;
        option.optionNumber = law.number;
        option.I = field;
        option.m = 2;
        option.isSingleDependency = true;
        e.setValue(100.0);  // the other field and components must not be read
        h.setValue(100.0);
        vTensor<double>& source = field == 0 ? e : h;
        std::vector<std::pair<int, int>> deps;
        std::vector<double> derivs;
        source(2) = x;
        const double f = option.evaluate(e, h, true, deps, derivs);
        EXPECT_NEAR(law.f(x), f, 1e-12 * std::fabs(f));
        const double step = 1e-5;
        // For 1 / x the relative error of the central difference is about (step / x)^2, which is
        // 2e-10 at x = 0.7. The tolerance of 1e-7 therefore catches a wrong factor without
        // tripping over the difference itself.
        const double central = (law.f(x + step) - law.f(x - step)) / (2 * step);
        ASSERT_EQ(1u, derivs.size());
        EXPECT_NEAR(central, derivs[0], 1e-7 * std::fabs(central));
        EXPECT_EQ((std::vector<std::pair<int, int>>{{field, 2}}), deps);
        option.evaluate(e, h, false, deps, derivs);
        EXPECT_EQ(1u, derivs.size()) << "no derivative asked";
      }
}

TEST(EMNonlinearLaws, EdgesAndStops) {
  vTensor<double> e;
  e.setOrderDimType(1, 3, tenFULL);
  e.setValue(0.0);
  EMNonlinearOption option;
  option.optionNumber = 10;
  option.I = 0;
  option.m = 0;
  option.isSingleDependency = true;
  option.hasOption = true;
  EXPECT_TRUE(option.getHasOption());
  std::vector<std::pair<int, int>> deps;
  std::vector<double> derivs;
  // 1 / +0 is capped at +1e40.
  EXPECT_EQ(1e40, option.evaluate(e, e, true, deps, derivs));
  // This is -f * f with the capped f, that is -(1e40)^2; the cap keeps the derivative finite as
  // well as the value.
  EXPECT_EQ(-1e80, derivs[0]);

  option.optionNumber = 7;
  EXPECT_EQ("Option number not implemented\n",
            qbtest::stopMessageOf([&] { option.evaluate(e, e, false, deps, derivs); }));
  // The option number is still the unknown 7, so the message shows that the dependency is checked
  // before the number.
  option.isSingleDependency = false;
  EXPECT_EQ("Multiple dependency not implemented yet\n",
            qbtest::stopMessageOf([&] { option.evaluate(e, e, false, deps, derivs); }));
}

namespace {

vTensor<double> diagonal(double d) {
  vTensor<double> t;
  t.setOrderDimType(2, 3, tenFULL);
  t.setValue(0.0);
  for (int i = 0; i < 3; ++i) t(i, i) = d;
  return t;
}

} // namespace

TEST(EMWaveSpeed, IsotropicBlocksInHyperbolicAndParabolicRuns) {
  const vTensor<double> eps = diagonal(2.0), mu = diagonal(0.5), zero = diagonal(0.0);
  std::vector<double> out;
  {
    EMICMat block;
    // Set by hand because no set-up ran here; 2 is the level the set-up gives to isotropic
    // permittivity and permeability. With 2 and 0.5 the speed is 1 / sqrt(2 * 0.5) = 1, Z =
    // sqrt(0.5 / 2) = 0.5 and Y = 1 / Z = 2.
    block.eps8IsotropyLevel = 2;
    EXPECT_DOUBLE_EQ(1.0, block.getMaxWaveSpeed(eps, zero, zero, mu, out, true));
    ASSERT_EQ(3u, out.size());
    EXPECT_DOUBLE_EQ(0.5, out[1]);
    EXPECT_DOUBLE_EQ(2.0, out[2]);
    EXPECT_FALSE(block.isParabolicRun());
  }
  {
    PhyConfig config;
    // Has to be set before the block first asks for the run type. The results then equal the
    // formulas with permittivity one: speed 1 / sqrt(0.5) = 1.414 and Z = sqrt(0.5) = 0.707.
    config.pdePseudoTimeMngr.pdeType = pdet_parabolic;
    EMICMat block;
    block.eps8IsotropyLevel = 2;
    EXPECT_DOUBLE_EQ(std::sqrt(2.0), block.getMaxWaveSpeed(eps, zero, zero, mu, out, true));
    EXPECT_DOUBLE_EQ(std::sqrt(0.5), out[1]);
    EXPECT_DOUBLE_EQ(1.0 / std::sqrt(0.5), out[2]);
    EXPECT_EQ(1, block.isParabolic);
    // The answer stays with the block.
    config.pdePseudoTimeMngr.pdeType = pdet_hyperbolic;
    EXPECT_TRUE(block.isParabolicRun());
  }
  EMICMat known;
  // A speed already stored is returned with its Z and Y without looking at the tensors, from which
  // the speed would come out as 1 instead of 3.
  known.maxWaveSpeed = 3.0;
  known.Z = 4.0;
  known.Y = 0.25;
  EXPECT_EQ(3.0, known.getMaxWaveSpeed(eps, zero, zero, mu, out, true));
  EXPECT_EQ((std::vector<double>{3.0, 4.0, 0.25}), out);
  // No isotropy level was given to this block, and the tensors being isotropic does not help: the
  // stop depends on the level.
  EMICMat general;
  EXPECT_EQ("Compute wave speed for more general case\n",
            qbtest::stopMessageOf([&] { general.getMaxWaveSpeed(eps, zero, zero, mu, out, false); }));
}

namespace {

// Full 3 x 3 tables of every block for both products.
void fillTables(EMICMat& block) {
  // The product tests run no set-up call, so they need the entries written here. All four blocks
  // share one list per coefficient; each block has the half-open range st to en, nine entries row
  // by row, so [0][1] covers 9 up to but not including 18.
  for (EMInstMat* table : {&block.inst_eps8, &block.inst_sig}) {
    for (int I = 0; I < 2; ++I)
      for (int J = 0; J < 2; ++J) {
        EMInstBlock& b = table->startEndIJ[I][J];
        b.st = static_cast<int>(table->instIJmnk.size());
        for (int m = 0; m < 3; ++m)
          for (int n = 0; n < 3; ++n) {
            EMInstIJmnk e;
            e.set(I, J, m, n, 0, 0, 0, 0);
            table->instIJmnk.push_back(e);
          }
        b.en = static_cast<int>(table->instIJmnk.size());
        b.sz = b.en - b.st;
      }
  }
}

vTensor<double> matrixOf(double seed) {
  vTensor<double> t;
  t.setOrderDimType(2, 3, tenFULL);
  // The matrix is unsymmetric: with seed 1 entry (0, 1) is 0.5 and entry (1, 0) is 2, so a product
  // with the transposed matrix gives other numbers.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t(i, j) = seed + i - 0.5 * j + 0.25 * i * j;
  return t;
}

vTensor<double> vectorOf(double a, double b, double c) {
  vTensor<double> v;
  v.setOrderDimType(1, 3, tenFULL);
  v(0) = a;
  v(1) = b;
  v(2) = c;
  return v;
}

// Plain product A x.
std::vector<double> product(const vTensor<double>& A, const vTensor<double>& x) {
  std::vector<double> out(3, 0.0);
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 3; ++n) out[static_cast<std::size_t>(m)] += A(m, n) * x(n);
  return out;
}

std::vector<double> valuesOf(const vTensor<double>& v) { return {v(0), v(1), v(2)}; }

} // namespace

TEST(EMConstitutiveProducts, AgainstHandProducts) {
  EMICMat block;
  fillTables(block);
  double seed = 1.0;
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) {
      block.matIndex[I][J] = 1;
      block.MatData[I][J].eps8d = matrixOf(seed);
      block.MatData[I][J].sigd = matrixOf(-seed);
      seed += 1.0;
    }
  // MatData[0][1] keeps its filled matrices; the negative index alone marks the block as absent,
  // so a product that ignored the index would add a contribution of u1 to D[0].
  block.matIndex[0][1] = -1;  // no coupling of E to H
  const vTensor<double> u0 = vectorOf(1, -2, 0.5), u1 = vectorOf(3, 0.25, -1);
  const vTensor<double> r0 = vectorOf(-1, 1, 2), r1 = vectorOf(0.5, 0.5, 4);
  const vTensor<double>* U[2] = {&u0, &u1};
  const vTensor<double>* R[2] = {&r0, &r1};
  vTensor<double> D[2], DR[2], J[2];
  // With both switches on the call forms D from the fields, DR from their rates and J as
  // conductivity times field plus DR, which is why the hand-made j0 and j1 contain dr0 and dr1.
  block.applyMaterial(U, D, R, DR, J, true, true);

  auto sum = [](std::vector<double> a, const std::vector<double>& b) {
    for (std::size_t k = 0; k < 3; ++k) a[k] += b[k];
    return a;
  };
  const auto& M = block.MatData;
  const std::vector<double> d0 = product(M[0][0].eps8d, u0);
  const std::vector<double> d1 = sum(product(M[1][0].eps8d, u0), product(M[1][1].eps8d, u1));
  const std::vector<double> dr0 = product(M[0][0].eps8d, r0);
  const std::vector<double> dr1 = sum(product(M[1][0].eps8d, r0), product(M[1][1].eps8d, r1));
  const std::vector<double> j0 = sum(product(M[0][0].sigd, u0), dr0);
  const std::vector<double> j1 =
      sum(sum(product(M[1][0].sigd, u0), product(M[1][1].sigd, u1)), dr1);
  const std::vector<double> expected[3][2] = {{d0, d1}, {dr0, dr1}, {j0, j1}};
  const vTensor<double>* got[3] = {D, DR, J};
  for (int q = 0; q < 3; ++q)
    for (int I = 0; I < 2; ++I) {
      const std::vector<double> v = valuesOf(got[q][I]);
      for (std::size_t m = 0; m < 3; ++m) EXPECT_NEAR(expected[q][I][m], v[m], 1e-12) << q << I << m;
    }

  // A second point reuses the outputs and overwrites them.
  const double* storage = &D[0](0);
  // U and R are exchanged, so the new D[0] must equal the earlier dr0. The unchanged address of
  // its first component shows that the storage was kept, and the value shows that nothing was
  // added onto the old one.
  block.applyMaterial(R, D, U, DR, J, false, false);
  EXPECT_EQ(storage, &D[0](0));
  const std::vector<double> again = valuesOf(D[0]);
  for (std::size_t m = 0; m < 3; ++m) EXPECT_NEAR(dr0[m], again[m], 1e-12);

  // One row through the conductivity table, added onto what the output holds.
  vTensor<double> row = vectorOf(1, 1, 1);
  // The null pointer stands for a missing coefficient, and its field is skipped. The result is 1
  // plus the product of the conductivity [1][0] with u0.
  const vTensor<double>* sig[2] = {&M[1][0].sigd, nullptr};
  block.applyMaterialRow(sig, U, 1, row, false, false);
  const std::vector<double> hand = sum({1, 1, 1}, product(M[1][0].sigd, u0));
  const std::vector<double> rowValues = valuesOf(row);
  for (std::size_t m = 0; m < 3; ++m) EXPECT_NEAR(hand[m], rowValues[m], 1e-12);
}

TEST(EMConstitutiveProducts, PartialAndReorderedTablesAndPackedTensors) {
  using Entries = std::vector<std::pair<int, int>>;
  Entries columnMajor;
  for (int n = 0; n < 3; ++n)
    for (int m = 0; m < 3; ++m) columnMajor.emplace_back(m, n);
  struct Case {
    const char* name;
    Entries entries;  // (m, n) of block [0][0], in table order
    bool packed;      // symmetric storage of the coefficient
  };
  // Nine entries in another order and eight entries in row order both resemble the full table, so
  // neither the count nor the leading entries alone may be taken for it.
  const Case cases[] = {
      {"three entries out of order", {{2, 0}, {0, 1}, {1, 1}}, false},
      {"all nine, column by column", columnMajor, false},
      {"eight of nine in row order", {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}},
       false},
      {"symmetric storage, row order",
       {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}},
       true},
  };
  const vTensor<double> u = vectorOf(1, -2, 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EMICMat block;
    EMInstMat& table = block.inst_eps8;
    for (const auto& [m, n] : c.entries) {
      EMInstIJmnk e;
      e.set(0, 0, m, n, 0, 0, 0, 0);
      table.instIJmnk.push_back(e);
    }
    table.startEndIJ[0][0].st = 0;
    table.startEndIJ[0][0].en = static_cast<int>(c.entries.size());
    block.matIndex[0][0] = 0;
    vTensor<double>& A = block.MatData[0][0].eps8d;
    if (c.packed) {
      A.setOrderDimType(2, 3, tenSYM);
      // Just the upper triangle is written, since symmetric storage holds one number for (i, j)
      // and (j, i): entry (0, 2) = 5 is also read as (2, 0).
      for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) A(i, j) = 1.0 + i + 2.0 * j;
    } else {
      A = matrixOf(1.5);
    }
    std::vector<double> expected(3, 0.0);
    for (const auto& [m, n] : c.entries)
      expected[static_cast<std::size_t>(m)] += A(m, n) * u(n);
    const vTensor<double>* U[2] = {&u, &u};
    vTensor<double> D[2], DR[2], J[2];
    block.applyMaterial(U, D, nullptr, DR, J, false, false);
    for (int m = 0; m < 3; ++m) EXPECT_NEAR(expected[static_cast<std::size_t>(m)], D[0](m), 1e-12);
    // Block [1][1] has no material: zero.
    for (int m = 0; m < 3; ++m) EXPECT_EQ(0.0, D[1](m));
  }
}

namespace {

// A scalar set of order 2, dimension 3, from its instruction text.
std::string set2(const std::string& instructions) {
  return "{ tensor { order 2 dim 3 } " + instructions + " }";
}

EMMatIJ recordOf(const std::string& text) {
  EMMatIJ r;
  std::istringstream in(text);
  r.read(in);
  return r;
}

// Gives block [I][J] the record read from text.
void setBlock(EMICMat& block, int I, int J, const std::string& text) {
  block.matIndex[I][J] = 10 * I + J;
  block.MatData[I][J] = recordOf(text);
}

const std::string kIsoEps = "{ eps " + set2("size 1 sym diagonal 2.0") + " }";
const std::string kIsoMu = "{ eps " + set2("size 1 sym diagonal 0.5") + " }";

// Outputs of one evaluation at a point.
struct MaterialAt {
  // out refers to the other members, so what an evaluation writes is read from m.eps, m.SIGMA and
  // so on. A copy of this struct would still refer to the members of the original, so a test keeps
  // one object and passes its out. The kinds start as vd_neval, so that a kind left unwritten is
  // noticed.
  valDepT epsvt = vd_neval, sigvt = vd_neval, SIGMAvt = vd_neval, epswlvt = vd_neval,
          pmlvt = vd_neval, epsIncvt = vd_neval;
  vTensor<double> eps, sig, SIGMA, S1, S2, S3, epsInc;
  TensorInstructionSet<gNumberL3> epswl;
  bool pmlDone = false;
  EMMaterialOut out{epsvt, eps, sigvt, sig, SIGMAvt, SIGMA, epswlvt, epswl,
                    S1,    S2,  S3,    pmlvt, pmlDone, epsIncvt, epsInc};
};

} // namespace

TEST(EMMaterialFlags, ClassificationTable) {
  const std::string anisotropic = "{ eps " + set2("size 2 direct 2 { 0 0 } { 1 1 } 2.0 direct 1 { 2 2 } 3.0") + " }";
  const std::string coupling = "{ eps " + set2("size 1 sym diagonal 0.1") + " }";
  const std::string conductor = "{ sig " + set2("size 1 sym diagonal 4.0") + " }";
  const std::string incident = "{ epsInc " + set2("size 1 sym diagonal 1.0") + " }";
  struct Case {
    const char* name;
    std::string b00, b01, b10, b11;
    bool parabolic;
    int emFT;
    int level, groups, emFTAfter;
    double speed, Z, Y;
    const char* stop;  // empty: no stop
  };
  const double r2 = std::sqrt(2.0), rh = std::sqrt(0.5);
  // groups is 1 for permittivity and permeability alone and 2 as soon as a conductivity is
  // present; an incident permittivity leaves it at 1 but turns emFT from 0 to 1. Hyperbolic rows
  // that run through expect the speed of 2 and 0.5, which is 1 with Z = 0.5.
  const Case cases[] = {
      {"isotropic", kIsoEps, "", "", kIsoMu, false, 0, 2, 1, 0, 1.0, 0.5, 2.0, ""},
      {"isotropic parabolic", kIsoEps, "", "", kIsoMu, true, 0, 2, 1, 0, r2, rh, 1.0 / rh, ""},
      {"with conductor", kIsoEps + "", "", "", kIsoMu, false, 0, 2, 2, 0, 1.0, 0.5, 2.0, ""},
      {"incident switches to scattered", kIsoEps, "", "", kIsoMu, false, 0, 2, 1, 1, 1.0, 0.5,
       2.0, ""},
      {"scattered with incident", kIsoEps, "", "", kIsoMu, false, 1, 2, 1, 1, 1.0, 0.5, 2.0, ""},
      {"coupled isotropic", kIsoEps, coupling, coupling, kIsoMu, false, 0, 1, 1, 0, 0, 0, 0,
       "Compute wave speed for more general case\n"},
      {"anisotropic", anisotropic, "", "", kIsoMu, false, 0, 0, 1, 0, 0, 0, 0,
       "Compute wave speed for more general case\n"},
      {"scattered without incident", kIsoEps, "", "", kIsoMu, false, 1, 0, 1, 0, 0, 0, 0,
       "inconsistency, the formulation is scattered field and no eps8inc is provided.\n"},
      {"no material", "", "", "", "", false, 0, 0, 0, 0, 0, 0, 0,
       "depthMatGroupTypes cannot be 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyConfig config;
    config.pdePseudoTimeMngr.pdeType = c.parabolic ? pdet_parabolic : pdet_hyperbolic;
    EMICMat block;
    block.emFT = c.emFT;
    const std::string* texts[2][2] = {{&c.b00, &c.b01}, {&c.b10, &c.b11}};
    for (int I = 0; I < 2; ++I)
      for (int J = 0; J < 2; ++J)
        if (!texts[I][J]->empty()) setBlock(block, I, J, *texts[I][J]);
    // The extra record hangs on the row's name: after a renaming the conductor would be missing
    // and groups would come out as 1.
    if (std::string(c.name) == "with conductor") {
      block.matIndex[0][1] = 1;
      block.MatData[0][1] = recordOf(conductor);
    }
    if (std::string(c.name).find("incident") != std::string::npos && c.stop[0] == '\0') {
      block.matIndex[1][0] = 1;
      block.MatData[1][0] = recordOf(incident);
    }
    // Rows with a stop message are compared by that message alone; their level, groups and speeds
    // are not read.
    if (c.stop[0] != '\0') {
      EXPECT_EQ(c.stop, qbtest::stopMessageOf([&] { block.computeMaterialFlags(nullptr); }));
      continue;
    }
    block.computeMaterialFlags(nullptr);
    EXPECT_EQ(c.level, block.eps8IsotropyLevel);
    EXPECT_EQ(c.groups, block.depthMatGroupTypes);
    EXPECT_EQ(c.emFTAfter, block.emFT);
    EXPECT_EQ(1, block.depthPML);
    EXPECT_DOUBLE_EQ(c.speed, block.maxWaveSpeed);
    EXPECT_DOUBLE_EQ(c.Z, block.Z);
    EXPECT_DOUBLE_EQ(c.Y, block.Y);
    EXPECT_EQ(vd_c, block.MatData[0][0].eps8vt);
    EXPECT_EQ(vd_c, block.allMatPropvt);
    // The constant answers come back without looking at the tensors.
    std::vector<double> out;
    EXPECT_DOUBLE_EQ(c.speed, block.getWaveSpeedAt(nullptr, out, true));
    ASSERT_EQ(3u, out.size());
    EXPECT_DOUBLE_EQ(c.speed, out[0]);
    EXPECT_DOUBLE_EQ(c.Z, out[1]);
    EXPECT_DOUBLE_EQ(c.Y, out[2]);
    // Every block without a property reads zero.
    EXPECT_EQ(vd_z, block.MatData[1][1].sigvt);
    EXPECT_EQ(vd_z, block.MatData[0][0].epswlvt);
  }
}

namespace {

// The conductivity as set-up leaves it in a record: constant, its value everywhere.
void storeConductivity(EMMatIJ& record, double value) {
  // Marks the tensor as already evaluated, so that the evaluation takes sigd as it stands and no
  // set-up call is needed before it. All nine components get the value, which tells it from a
  // diagonal tensor off the diagonal.
  record.sigvt = vd_c;
  record.sigd.setOrderDimType(2, 3, tenFULL);
  record.sigd.setValue(value);
}

// Permittivity 2 and conductivity 0.25 in every component on [0][0], permeability 0.5.
void conductingBlock(EMICMat& block) {
  setBlock(block, 0, 0, "{ eps " + set2("size 1 sym diagonal 2.0") + " sig " +
                            set2("size 1 sym all 0.25") + " }");
  setBlock(block, 1, 1, kIsoMu);
  block.computeMaterialFlags(nullptr);
}

} // namespace

TEST(EMMaterialAt, MissingBlockOverridesAndParabolicPermittivity) {
  EMICMat block;
  conductingBlock(block);
  EXPECT_EQ(vd_c, block.MatData[0][0].sigvt);
  EXPECT_EQ(vd_c, block.MatData[0][0].SIGMAvt);
  EXPECT_EQ(2, block.depthMatGroupTypes);

  MaterialAt m;
  block.computeMaterialAt(m.out, 0, 1, nullptr, nullptr, nullptr);
  EXPECT_EQ(vd_z, m.epsvt);
  EXPECT_EQ(vd_z, m.sigvt);
  EXPECT_EQ(vd_z, m.SIGMAvt);
  EXPECT_EQ(vd_z, m.epswlvt);
  EXPECT_EQ(vd_z, m.epsIncvt);
  EXPECT_TRUE(m.eps.isEmpty());
  EXPECT_TRUE(m.SIGMA.isEmpty());

  // Permittivity 7 replaces the stored 2 on [0][0]; conductivity 1.5 replaces the 0.25 of every
  // component by 1.5 on the diagonal only.
  const EMMaterialOverrides overrides{{0, 7.0}, {2, 1.5}};
  // Key 0 is the permittivity of [0][0] and key 2 its conductivity. An override replaces the whole
  // tensor: off the diagonal the conductivity drops from 0.25 to 0 instead of keeping the stored
  // value.
  MaterialAt o;
  block.computeMaterialAt(o.out, 0, 0, nullptr, nullptr, &overrides);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(i == j ? 7.0 : 0.0, o.eps(i, j));
      EXPECT_EQ(i == j ? 1.5 : 0.0, o.sig(i, j));
      // The effective conductivity is the stored one.
      EXPECT_EQ(0.25, o.SIGMA(i, j));
    }
  // Keys 0 and 2 are of [0][0]: block [1][1] keeps its stored permeability.
  MaterialAt p;
  block.computeMaterialAt(p.out, 1, 1, nullptr, nullptr, &overrides);
  EXPECT_EQ(vd_c, p.epsvt);
  EXPECT_EQ(0.5, p.eps(2, 2));

  // The run type is chosen before the new block exists. The record asks for permittivity 2, yet in
  // a parabolic run the evaluation hands out zeros.
  PhyConfig config;
  config.pdePseudoTimeMngr.pdeType = pdet_parabolic;
  EMICMat parabolic;
  conductingBlock(parabolic);
  MaterialAt q;
  parabolic.computeMaterialAt(q.out, 0, 0, nullptr, nullptr, nullptr);
  for (int c = 0; c < 9; ++c) EXPECT_EQ(0.0, q.eps[c]);
}

// One output record serves points of elements with different constant materials: each block's
// evaluation must give its own stored values, not the previous block's.
TEST(EMMaterialAt, AKeptOutputTakesEachConstantBlocksOwnValues) {
  EMICMat first, second;
  conductingBlock(first);
  setBlock(second, 0, 0, "{ eps " + set2("size 1 sym diagonal 5.0") + " sig " +
                             set2("size 1 sym all 0.75") + " }");
  setBlock(second, 1, 1, kIsoMu);
  second.computeMaterialFlags(nullptr);
  MaterialAt m;
  // The second round matters: it is the first time that the output goes from the second block back
  // to the first. Both blocks are constant, so the kind in the output does not change and cannot
  // tell whose values it holds.
  for (int round = 0; round < 2; ++round) {
    first.computeMaterialAt(m.out, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(2.0, m.eps(1, 1)) << round;
    EXPECT_EQ(0.25, m.sig(0, 1)) << round;
    second.computeMaterialAt(m.out, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(5.0, m.eps(1, 1)) << round;
    EXPECT_EQ(0.75, m.sig(0, 1)) << round;
    EXPECT_EQ(0.75, m.SIGMA(2, 0)) << round;
  }
}

TEST(EMMaterialAt, LayerAddsPermittivityTimesS2ComponentWise) {
  std::istringstream text("{ order 0 factors 3.0 }");
  PMLData pml;
  text >> pml;
  pml.setUp();
  // A full, unsymmetric permittivity shows a matrix product apart from a componentwise one.
  const std::string material =
      "{ eps " + set2("size 4 sym all 1.0 direct 1 { 0 1 } 5.0 direct 1 { 2 0 } 7.0 sym diagonal "
               "2.0") + " sig " +
      set2("size 1 sym all 0.5") + " }";
  EMICMat block;
  block.flag = pmlRegionFlag(1, 2, 0);
  setBlock(block, 0, 0, material);
  storeConductivity(block.MatData[0][0], 0.5);
  MaterialAt m;
  block.computeMaterialAt(m.out, 0, 0, &pml, nullptr, nullptr);
  ASSERT_EQ(vd_c, m.pmlvt);
  ASSERT_FALSE(m.S2.isEmpty());
  bool anyLayer = false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(std::to_string(i) + std::to_string(j));
      // Later instructions overwrite earlier ones, so the ones filling the tensor give way to 5 at
      // (0, 1), 7 at (2, 0) and 2 on the diagonal.
      const double e = i == j ? 2.0 : (i == 0 && j == 1) ? 5.0 : (i == 2 && j == 0) ? 7.0 : 1.0;
      EXPECT_EQ(e, m.eps(i, j));
      EXPECT_DOUBLE_EQ(0.5 + e * m.S2(i, j), m.SIGMA(i, j));
      // Guards the comparison: with S2 zero throughout, SIGMA would equal 0.5 and the product
      // would not be tested at all.
      if (m.S2(i, j) != 0.0) anyLayer = true;
    }
  EXPECT_TRUE(anyLayer);
  EXPECT_EQ(vd_c, m.SIGMAvt);
  // Without layers (an ordinary region) the effective conductivity is the conductivity.
  EMICMat plain;
  // The layer data are passed again below, so it is the region flag that decides: 1 names no
  // layer, and S2 does not enter.
  plain.flag = 1;
  setBlock(plain, 0, 0, material);
  storeConductivity(plain.MatData[0][0], 0.5);
  MaterialAt n;
  plain.computeMaterialAt(n.out, 0, 0, &pml, nullptr, nullptr);
  EXPECT_EQ(vd_z, n.pmlvt);
  for (int c = 0; c < 9; ++c) EXPECT_EQ(0.5, n.SIGMA[c]);
}

TEST(EMMaterialAt, SpaceDependentPermittivityGivesEachPointItsWaveSpeed) {
  EMICMat block;
  setBlock(block, 0, 0, "{ eps " + set2("vm *= size 1 sym diagonal 4.0") + " }");
  setBlock(block, 1, 1, kIsoMu);
  // Makes the permittivity depend on space. The set-up can still find it isotropic but has no
  // single speed to store, so maxWaveSpeed stays at -1.
  block.MatData[0][0].eps8Inst.instructionValues[0] = dependentValue(4.0, vd_s);
  block.computeMaterialFlags(nullptr);
  EXPECT_EQ(vd_s, block.MatData[0][0].eps8vt);
  EXPECT_EQ(2, block.eps8IsotropyLevel);
  EXPECT_EQ(-1.0, block.maxWaveSpeed);
  // "*=" on components that start from zero at every point: zero permittivity, no finite speed.
  std::vector<double> out;
  EXPECT_EQ("the wave speed needs the permittivity and the permeability of the material\n",
            qbtest::stopMessageOf([&] {
              // A separate block with the level set by hand and an empty permittivity tensor, so
              // that the stop comes from the missing tensor and not from the isotropy check.
              EMICMat b;
              b.eps8IsotropyLevel = 2;
              const vTensor<double> none;
              std::vector<double> o;
              b.getMaxWaveSpeed(none, none, none, block.MatData[1][1].eps8d, o, false);
            }));
  block.MatData[0][0].eps8Inst.valModifier = aop_assign;
  for (double e : {4.0, 9.0}) {
    SCOPED_TRACE(e);
    block.MatData[0][0].eps8Inst.instructionValues[0].value = e;
    // e = 4 gives 1 / sqrt(2) = 0.707 with Z = 0.354, and e = 9 gives 1 / sqrt(4.5) = 0.471 with Z
    // = 0.236. Two different answers from one block show that no speed is kept for varying
    // material.
    EXPECT_DOUBLE_EQ(1.0 / std::sqrt(e * 0.5), block.getWaveSpeedAt(nullptr, out, true));
    EXPECT_DOUBLE_EQ(std::sqrt(0.5 / e), out[1]);
  }
}

TEST(EMMaterialAt, PlainConductivityOfADispersiveTermEntersTheEffectiveConductivity) {
  const std::string material = "{ eps " + set2("size 1 sym diagonal 2.0") + " epswl " +
                               set2("size 1 sym diagonal 1 1 d { }") + " }";
  struct Case {
    const char* name;
    int kind;  // of the record; 99: no record
    valDepT epswlvt;
    double diagonal;
    const char* stop;
  };
  // Kind -1 adds its conductivity on the diagonal, 0.5 + 0.75 = 1.25, while the 0.5 off the
  // diagonal stays. Kind 0 adds nothing to the effective conductivity. 99 is a mark of this table
  // and is not written to a record.
  const Case cases[] = {
      {"plain conductivity", -1, vd_c, 0.5 + 0.75, ""},
      {"dynamic term", 0, vd_c, 0.5, ""},
      {"constant term without record", 99, vd_c, 0, "numberl2->datG should not be NULL\n"},
      {"varying term without record", 99, vd_neval, 0,
       "ADE should have both numerator (set a) and denominator(set 1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EMICMat block;
    setBlock(block, 0, 0, material);
    storeConductivity(block.MatData[0][0], 0.5);
    EMMatIJ& record = block.MatData[0][0];
    // Forced after reading because it selects the path: vd_c takes the term as already set up,
    // while vd_neval makes the evaluation set it up at the point, which needs a numerator and a
    // denominator.
    record.epswlvt = c.epswlvt;
    ASSERT_EQ(1u, record.epswlInst.instructionValues.size());
    auto& entries = record.epswlInst.instructionValues[0].numbers;
    ASSERT_EQ(1u, entries.size());
    if (c.kind != 99) {
      std::shared_ptr<datGL2> data(createDatGL2(kADEDataType));
      auto& ade = dynamic_cast<gADE&>(*data);
      ade.kind = c.kind;
      ade.conductivity = 0.75;
      entries[0].ade = data;
      // Not owned means shared: copies of the entry point to the same record instead of making
      // their own.
      entries[0].ownsAde = false;
    }
    MaterialAt m;
    if (c.stop[0] != '\0') {
      EXPECT_EQ(c.stop, qbtest::stopMessageOf(
                            [&] { block.computeMaterialAt(m.out, 0, 0, nullptr, nullptr, nullptr); }));
      continue;
    }
    const std::shared_ptr<datGL2> given = entries[0].ade;
    block.computeMaterialAt(m.out, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(vd_c, m.SIGMAvt);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(i == j ? c.diagonal : 0.5, m.SIGMA(i, j));
    // A record that is there is used, not replaced.
    EXPECT_EQ(given, entries[0].ade);
  }
}

namespace {

gNumberL1 parameterSet(double value) {
  gNumberL1 n;
  n.flagData.data[0] = gScalar(value);
  n.flagData.isEmpty = false;
  return n;
}

std::string printed(const gNumberL1& n) {
  std::ostringstream out;
  printgNumberL1(out, n);
  return out.str();
}

// A block whose dispersive term has two entries: the first with a shared record, the second
// without one, holding a numerator and a denominator.
void blockWithUnsetDispersiveEntry(EMICMat& block, std::shared_ptr<datGL2>& given) {
  setBlock(block, 0, 0,
           "{ eps " + set2("size 1 sym diagonal 2.0") + " epswl " +
               set2("size 1 sym diagonal 1 1 d { }") + " }");
  auto& entries = block.MatData[0][0].epswlInst.instructionValues[0].numbers;
  // The text yields one entry; the second is added here with two parameter sets, 1.5 as the
  // numerator and -2 as the denominator. Its null record is what asks for a set-up at the point.
  entries.resize(2);
  given = std::shared_ptr<datGL2>(createDatGL2(kADEDataType));
  entries[0].ade = given;
  entries[0].ownsAde = false;
  entries[1].ade.reset();
  entries[1].numbers = {parameterSet(1.5), parameterSet(-2.0)};
}

} // namespace

TEST(EMMaterialAt, VaryingDispersiveEntryWithoutRecordGetsASharedRecordSetUpFromIt) {
  EMICMat block;
  std::shared_ptr<datGL2> given;
  blockWithUnsetDispersiveEntry(block, given);
  const std::string stop =
      "Check the line maxPowerB. The logic is not correct (for example if fails for Drude model). "
      "There is one more instance of this in the code. Look for ++maxPowerB in the code.\n";
  MaterialAt m;
  // The evaluation stops after it has stored the new record, so the block can be inspected
  // afterwards.
  EXPECT_EQ(stop, qbtest::stopMessageOf(
                      [&] { block.computeMaterialAt(m.out, 0, 0, nullptr, nullptr, nullptr); }));
  const auto& entries = block.MatData[0][0].epswlInst.instructionValues[0].numbers;
  // The entry that had a record keeps it; the other got a new dispersion record, not owned.
  EXPECT_EQ(given, entries[0].ade);
  ASSERT_TRUE(entries[1].ade);
  EXPECT_NE(given, entries[1].ade);
  EXPECT_EQ(kADEDataType, entries[1].ade->typeCode);
  EXPECT_NE(nullptr, dynamic_cast<const gADE*>(entries[1].ade.get()));
  EXPECT_FALSE(entries[1].ownsAde);
  // Copies of the record share it (no factory is needed for that).
  const EMMatIJ copy = block.MatData[0][0];
  EXPECT_EQ(entries[1].ade, copy.epswlInst.instructionValues[0].numbers[1].ade);
  // The set-up writes the numerator and the denominator of the entry before it stops.
  EMICMat fresh;
  // A new block is needed because the entry of the first one has its record by now and would not
  // be set up again. given is overwritten here, so comparisons with the first block's shared
  // record have to stand above.
  blockWithUnsetDispersiveEntry(fresh, given);
  const auto& parts = fresh.MatData[0][0].epswlInst.instructionValues[0].numbers[1].numbers;
  QB_EXPECT_ECHO_THEN_FATAL(fresh.computeMaterialAt(m.out, 0, 0, nullptr, nullptr, nullptr),
                            "numerator\t" + printed(parts[0]) + "\ndenominator\t" +
                                printed(parts[1]) + "\n",
                            stop);
  // A constant dispersive term is not set up at a point: its missing record stops the effective
  // conductivity instead.
  EMICMat constant;
  blockWithUnsetDispersiveEntry(constant, given);
  constant.MatData[0][0].epswlvt = vd_c;
  EXPECT_EQ("numberl2->datG should not be NULL\n",
            qbtest::stopMessageOf([&] {
              constant.computeMaterialAt(m.out, 0, 0, nullptr, nullptr, nullptr);
            }));
  EXPECT_FALSE(constant.MatData[0][0].epswlInst.instructionValues[0].numbers[1].ade);
}

TEST(EMMaterialAt, PointsAfterTheFirstAllocateNothing) {
  // The factory that copies of owned records use, removed again however the test ends.
  struct FactoryInstalled {
    FactoryInstalled() {
      resetProcessState();
      registerEMBase();
    }
    ~FactoryInstalled() { resetProcessState(); }
  } factory;
  // A layer whose depth profile varies along x (region 1 0 0, measured from corner0).
  std::istringstream text("{ order 1 factors 0.5 2.0 corner0 -1 0 0 corner1 1 1 1 }");
  PMLData pml;
  text >> pml;
  pml.setUp();
  EMICMat block;
  block.flag = pmlRegionFlag(1, 0, 0);
  setBlock(block, 0, 0,
           "{ eps " + set2("size 1 sym diagonal 3.0") + " epswl " +
               set2("size 1 sym diagonal 1 1 d { }") + " epsInc " +
               set2("size 1 sym diagonal 4.0") + " }");
  EMMatIJ& record = block.MatData[0][0];
  storeConductivity(record, 0.5);
  record.eps8Inst.instructionValues[0] = dependentValue(3.0, vd_s);
  record.eps8IncInst.instructionValues[0] = dependentValue(4.0, vd_s);
  // A plain conductivity held as a shared record, and a dynamic term that owns its record.
  auto& entries = record.epswlInst.instructionValues[0].numbers;
  entries.resize(2);
  std::shared_ptr<datGL2> shared(createDatGL2(kADEDataType));
  dynamic_cast<gADE&>(*shared).kind = -1;
  dynamic_cast<gADE&>(*shared).conductivity = 0.75;
  entries[0].ade = shared;
  entries[0].ownsAde = false;
  entries[1].ade = std::shared_ptr<datGL2>(createDatGL2(kADEDataType));
  entries[1].ownsAde = true;

  MaterialAt m;
  // The evaluation point holds a pointer to this array, so writing x[0] in the loop moves the
  // point without building a new one.
  double x[3] = {0.0, 0.5, 0.5};
  const gEvalPoint at{x, 3, nullptr, nullptr};
  // This first call is outside the watch; it shapes the tensors, copies the instruction set and
  // makes the output's own copy of the owned record.
  block.computeMaterialAt(m.out, 0, 0, &pml, &at, nullptr);
  const auto& copied = m.epswl.instructionValues.at(0).numbers;
  ASSERT_EQ(2u, copied.size());
  // The address is remembered because finding it unchanged later shows that the copy is kept and
  // not made anew at each point.
  const datGL2* ownCopy = copied[1].ade.get();
  ASSERT_NE(nullptr, ownCopy);
  EXPECT_NE(entries[1].ade.get(), ownCopy);

  std::uint64_t allocations = 0;
  // 2.5 lies beyond corner1 at x = 1, and the profile still grows linearly there: 0.5 + 2 * 3.5 =
  // 7.5, against 3 at x = 0.25 and 4.5 at x = 1.
  for (double px : {0.25, 1.0, 2.5}) {
    SCOPED_TRACE(px);
    x[0] = px;
    {
      const qbtest::AllocationWatch watch;
      block.computeMaterialAt(m.out, 0, 0, &pml, &at, nullptr);
      allocations += watch.count();
    }
    EXPECT_EQ(vd_s, m.epsvt);
    EXPECT_EQ(vd_s, m.pmlvt);
    EXPECT_EQ(vd_s, m.epsIncvt);
    // Profile 0.5 + 2 * depth, depth measured along x from corner0.
    EXPECT_DOUBLE_EQ(0.5 + 2.0 * (px + 1.0), m.S1(0));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double eps = i == j ? 3.0 : 0.0;
        EXPECT_EQ(eps, m.eps(i, j));
        EXPECT_EQ(i == j ? 4.0 : 0.0, m.epsInc(i, j));
        // Three parts add up: the stored 0.5 in all components, permittivity times S2, which can
        // be nonzero just on the diagonal, and 0.75 from the shared record. The dynamic term with
        // its owned record contributes nothing.
        EXPECT_DOUBLE_EQ(0.5 + eps * m.S2(i, j) + (i == j ? 0.75 : 0.0), m.SIGMA(i, j));
      }
    // The copy shares the shared record and keeps its own copy of the owned one.
    EXPECT_EQ(shared, copied[0].ade);
    EXPECT_EQ(ownCopy, copied[1].ade.get());
  }
  EXPECT_EQ(0u, allocations);
}

TEST(EMMaterialFlags, LayersAreKeptThroughEveryBlockAtSetUp) {
  std::istringstream text("{ order 0 factors 3.0 }");
  PMLData pml;
  text >> pml;
  pml.setUp();
  EMICMat block;
  block.flag = pmlRegionFlag(1, 0, 2);
  setBlock(block, 0, 0, kIsoEps);
  setBlock(block, 1, 1, kIsoMu);
  block.computeMaterialFlags(&pml);
  // The reference comes straight from the layer data without a point, which works because a
  // profile of order 0 is constant.
  PMLConstant expected;
  ASSERT_EQ(vd_c, pml.evaluate(block.flag, expected, nullptr, 0));
  EXPECT_EQ(vd_c, block.pmlvt);
  EXPECT_EQ(3, block.depthPML);
  // Permittivity and the layer's effective conductivity.
  EXPECT_EQ(2, block.depthMatGroupTypes);
  ASSERT_FALSE(block.pmlS2.isEmpty());
  bool anyLayer = false;
  for (int i = 0; i < 3; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    EXPECT_EQ(expected.S1[ui], block.pmlS1(i));
    EXPECT_EQ(expected.S3[ui], block.pmlS3(i));
    for (int j = 0; j < 3; ++j) {
      const double s2 = expected.S2[ui][static_cast<std::size_t>(j)];
      EXPECT_EQ(s2, block.pmlS2(i, j));
      if (s2 != 0.0) anyLayer = true;
      // Neither material has a conductivity, so the effective one is the layer's part alone: 2 *
      // S2 on [0][0] and 0.5 * S2 on [1][1], zero off the diagonal. It still counts as a group,
      // which is why the depth above is 2.
      EXPECT_DOUBLE_EQ((i == j ? 2.0 : 0.0) * s2, block.MatData[0][0].SIGMAd(i, j));
      EXPECT_DOUBLE_EQ((i == j ? 0.5 : 0.0) * s2, block.MatData[1][1].SIGMAd(i, j));
    }
  }
  EXPECT_TRUE(anyLayer);
  EXPECT_EQ(vd_c, block.MatData[0][0].SIGMAvt);
  // Blocks without material have no effective conductivity.
  EXPECT_EQ(vd_z, block.MatData[0][1].SIGMAvt);
  // The layer does not enter here: level and speed are those of the bare material, 1 / sqrt(2 *
  // 0.5) = 1.
  EXPECT_EQ(2, block.eps8IsotropyLevel);
  EXPECT_DOUBLE_EQ(1.0, block.maxWaveSpeed);
}

TEST(EMMaterialAt, VaryingIncidentPermittivityAtAPoint) {
  EMICMat block;
  setBlock(block, 0, 0, "{ eps " + set2("size 1 sym diagonal 2.0") + " epsInc " +
                            set2("size 1 sym diagonal 3.0") + " }");
  block.MatData[0][0].eps8IncInst.instructionValues[0] = dependentValue(3.0, vd_s);
  for (double v : {3.0, 6.0}) {
    SCOPED_TRACE(v);
    // Changing the number in the instruction is enough, as the tensor is evaluated again at each
    // point; a value stored in the first round would give 3 again in the second.
    block.MatData[0][0].eps8IncInst.instructionValues[0].value = v;
    MaterialAt m;
    block.computeMaterialAt(m.out, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(vd_s, m.epsIncvt);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(i == j ? v : 0.0, m.epsInc(i, j));
  }
}

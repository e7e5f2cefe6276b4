// Finalisation of electromagnetic material blocks: instruction tables, auxiliary fields and the
// shape instructions of fluxes, currents and auxiliary sources, checked against materials and
// layer templates written out in the tests.
#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "physics/em/ade.h"
#include "physics/em/emicbcmat.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Field keys the sub-configuration would pass: primary value, flux and total current per field.
const PhyFldC kU[2] = {PhyFldC(10, 0), PhyFldC(11, 0)};
const PhyFldC kF[2] = {PhyFldC(12, 0), PhyFldC(13, 0)};
const PhyFldC kJ[2] = {PhyFldC(14, 0), PhyFldC(15, 0)};

using Layout = std::array<std::array<int, 3>, 2>;
const Layout kAll3D{{{{0, 1, 2}}, {{0, 1, 2}}}};
// Two dimensions, E in the plane and H out of it.
const Layout kPlaneE{{{{0, 1, -1}}, {{-1, -1, 0}}}};

std::string set2(const std::string& instructions) {
  return "{ tensor { order 2 dim 3 } " + instructions + " }";
}

void setBlock(EMICMat& block, int I, int J, const std::string& text) {
  block.matIndex[I][J] = 10 * I + J;
  std::istringstream in(text);
  block.MatData[I][J].read(in);
}

using Matrix = std::array<std::array<double, 3>, 3>;
const Matrix kZero{};
Matrix diagonal(double a, double b, double c) {
  Matrix m{};
  m[0][0] = a;
  m[1][1] = b;
  m[2][2] = c;
  return m;
}

// The owning sub-configuration and the inputs of a block.
struct Owner {
  PhySubConfig sub{pt_no};
  EMFinalizeInputs inputs{sub};
  Owner(const Layout& layout, const PMLData* pml) {
    for (int I = 0; I < 2; ++I) {
      inputs.U[I] = kU[I];
      inputs.F[I] = kF[I];
      inputs.JTotals[I] = kJ[I];
    }
    inputs.fc2Pos = layout;
    inputs.pml = pml;
  }
  // The shape instructions stored for the block under key; null when none.
  const PhyFldCCombinationSet* set(int flag, const PhyFldC& key) const {
    const auto block = sub.tensorFieldShapeInstructions.find(flag);
    if (block == sub.tensorFieldShapeInstructions.end()) return nullptr;
    const auto found = block->second.find(key);
    return found == block->second.end() ? nullptr : &found->second;
  }
};

// One term of a combination: the source's field, computation type and component, and the
// coefficient.
using Term = std::tuple<int, int, int, double>;

std::vector<Term> termsOf(const PhyFldCCombinationSet* set, int component) {
  std::vector<Term> out;
  if (set == nullptr) return out;
  const auto found = set->shapeInstructions.find(component);
  if (found == set->shapeInstructions.end()) return out;
  const PhyFldCCombination& c = found->second;
  for (std::size_t i = 0; i < c.dependentComponent.size(); ++i)
    out.emplace_back(static_cast<int>(c.dependentComponent[i].phyF),
                     static_cast<int>(c.dependentComponent[i].cT),
                     c.dependentComponent[i].index[0], c.dependentFactor[i]);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Term> sorted(std::vector<Term> terms) {
  std::sort(terms.begin(), terms.end());
  return terms;
}

Term uTerm(int J, int n, double coefficient) {
  return Term(static_cast<int>(kU[J].phyF), 0, n, coefficient);
}
Term auxTerm(int kind, int q, double coefficient) { return Term(kind, 0, q, coefficient); }

// Expected terms of row m of field I: sum over J, n of matrix[I][J](m, n) U(J, n) for the solved
// components and the nonzero entries.
std::vector<Term> productRow(const Matrix (&matrix)[2][2], const Layout& layout, int I, int m) {
  std::vector<Term> out;
  if (layout[I][m] == -1) return out;
  for (int J = 0; J < 2; ++J)
    for (int n = 0; n < 3; ++n)
      if (layout[J][n] != -1 && matrix[I][J][m][n] != 0.0)
        out.push_back(uTerm(J, n, matrix[I][J][m][n]));
  return sorted(out);
}

// Each block's material evaluated into its record and no layer dependences, as the
// classification leaves them.
void evaluateBlocks(EMICMat& block) {
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) {
      EMMatIJ& M = block.MatData[I][J];
      bool done = false;
      EMMaterialOut out{M.eps8vt,  M.eps8d,   M.sigvt,      M.sigd,      M.SIGMAvt,
                        M.SIGMAd,  M.epswlvt, M.epswlInst,  block.pmlS1, block.pmlS2,
                        block.pmlS3, block.pmlvt, done,     M.eps8Incvt, M.eps8Incd};
      block.computeMaterialAt(out, I, J, nullptr, nullptr, nullptr);
    }
  for (auto& group : block.specificGroupLevelMatPropvt)
    for (valDepT& v : group) v = vd_z;
}

std::multiset<int> extraFieldKinds(const EMICMat& block) {
  std::multiset<int> kinds;
  for (const PhySpecificTerm& t : block.terms) kinds.insert(static_cast<int>(t.field.phyF));
  return kinds;
}

// A dispersion record attached by hand to entry k2 of instruction k of a block's dispersive set.
gADE& attachRecord(EMICMat& block, int I, int J, std::size_t k, std::size_t k2) {
  std::shared_ptr<datGL2> data(createDatGL2(kADEDataType));
  auto& entries = block.MatData[I][J].epswlInst.instructionValues.at(k).numbers;
  entries.at(k2).ade = data;
  entries.at(k2).ownsAde = false;
  return dynamic_cast<gADE&>(*data);
}

// A chain of u variables: field coefficients 1 + a where present, source coefficients 10 + a
// where present, constant.
void setChain(gADE& record, int u, std::vector<int> fieldPresent, std::vector<int> sourcePresent) {
  record.numVariables = u;
  record.kind = 0;
  record.valueDependence = vd_c;
  record.fieldCoefficientPresent = std::move(fieldPresent);
  record.sourceCoefficientPresent = std::move(sourcePresent);
  for (int a = 0; a < u; ++a) {
    record.fieldCoefficient.push_back(1.0 + a);
    record.sourceCoefficient.push_back(10.0 + a);
  }
}

// Layers of constant factor w in every region of the standard templates.
PMLData constantLayers(double w) {
  std::istringstream text("{ order 0 factors " + std::to_string(w) + " }");
  PMLData pml;
  text >> pml;
  pml.setUp();
  return pml;
}

using GroupLevelList = std::vector<std::pair<int, int>>;

const std::string kEps = set2("size 1 sym diagonal 2.0");
const std::string kMu = set2("size 1 sym diagonal 0.5");
const std::string kDispersive = set2("size 1 sym diagonal 1 1 d { }");

}  // namespace

TEST(EMFinalize, FluxesAndCurrentsFollowTheMaterialOverSolvedComponents) {
  // Every selected component below is nonzero, so the written matrices say which entries exist.
  const std::string full = set2("size 3 sym all 1.0 direct 1 { 0 1 } 5.0 direct 1 { 2 0 } 7.0");
  Matrix fullM;
  for (auto& row : fullM) row.fill(1.0);
  fullM[0][1] = 5.0;
  fullM[2][0] = 7.0;
  Matrix coupling = diagonal(0.1, 0.1, 0.1);
  Matrix sig;
  for (auto& row : sig) row.fill(0.25);
  sig[1][2] = 3.0;
  struct Case {
    const char* name;
    std::string b00, b01, b10, b11;  // record texts, empty: no material
    Matrix eps[2][2];
    Matrix sigma[2][2];
    Layout layout;
  };
  const Case cases[] = {
      {"isotropic diagonal blocks",
       "{ eps " + kEps + " }", "", "", "{ eps " + kMu + " }",
       {{diagonal(2, 2, 2), kZero}, {kZero, diagonal(0.5, 0.5, 0.5)}},
       {{kZero, kZero}, {kZero, kZero}},
       kAll3D},
      {"isotropic, E in the plane",
       "{ eps " + kEps + " }", "", "", "{ eps " + kMu + " }",
       {{diagonal(2, 2, 2), kZero}, {kZero, diagonal(0.5, 0.5, 0.5)}},
       {{kZero, kZero}, {kZero, kZero}},
       kPlaneE},
      {"full permittivity with coupling",
       "{ eps " + full + " }", "{ eps " + set2("size 1 sym diagonal 0.1") + " }",
       "{ eps " + set2("size 1 sym diagonal 0.1") + " }", "{ eps " + kMu + " }",
       {{fullM, coupling}, {coupling, diagonal(0.5, 0.5, 0.5)}},
       {{kZero, kZero}, {kZero, kZero}},
       kAll3D},
      {"full permittivity, E in the plane",
       "{ eps " + full + " }", "{ eps " + set2("size 1 sym diagonal 0.1") + " }", "",
       "{ eps " + kMu + " }",
       {{fullM, coupling}, {kZero, diagonal(0.5, 0.5, 0.5)}},
       {{kZero, kZero}, {kZero, kZero}},
       kPlaneE},
      {"conductor",
       "{ eps " + kEps + " sig " + set2("size 2 sym all 0.25 direct 1 { 1 2 } 3.0") + " }", "",
       "", "{ eps " + kMu + " }",
       {{diagonal(2, 2, 2), kZero}, {kZero, diagonal(0.5, 0.5, 0.5)}},
       {{sig, kZero},
        {kZero, kZero}},
       kAll3D},
      {"conductor, E in the plane",
       "{ eps " + kEps + " sig " + set2("size 2 sym all 0.25 direct 1 { 1 2 } 3.0") + " }", "",
       "", "{ eps " + kMu + " }",
       {{diagonal(2, 2, 2), kZero}, {kZero, diagonal(0.5, 0.5, 0.5)}},
       {{sig, kZero},
        {kZero, kZero}},
       kPlaneE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EMICMat block;
    block.flag = 3;
    const std::string* texts[2][2] = {{&c.b00, &c.b01}, {&c.b10, &c.b11}};
    for (int I = 0; I < 2; ++I)
      for (int J = 0; J < 2; ++J)
        if (!texts[I][J]->empty()) setBlock(block, I, J, *texts[I][J]);
    // The classification stops on coupled or anisotropic blocks (no wave speed for them); the
    // tables need only each block's evaluated material.
    evaluateBlocks(block);
    Owner owner(c.layout, nullptr);
    block.buildInstructionTables(owner.inputs);
    block.createAuxiliaryFields();
    block.buildShapeInstructions(owner.inputs);

    int epsEntries = 0, sigEntries = 0;
    bool anyCurrent = false;
    for (int I = 0; I < 2; ++I)
      for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE("I " + std::to_string(I) + " m " + std::to_string(m));
        const std::vector<Term> flux = productRow(c.eps, c.layout, I, m);
        const std::vector<Term> current = productRow(c.sigma, c.layout, I, m);
        epsEntries += static_cast<int>(flux.size());
        sigEntries += static_cast<int>(current.size());
        anyCurrent = anyCurrent || !current.empty();
        EXPECT_EQ(flux, termsOf(owner.set(3, kF[I]), m));
        EXPECT_EQ(current, termsOf(owner.set(3, kJ[I]), m));
        EXPECT_EQ(static_cast<int>(current.size()), block.termRanges[I][m][1][0].sz);
        for (int g = 0; g < 3; ++g)
          for (int l = 0; l < 3; ++l)
            if (g != 1 || l != 0) {
              EXPECT_EQ(0, block.termRanges[I][m][g][l].sz);
            }
      }
    EXPECT_EQ(epsEntries, block.inst_eps8.szNoPML);
    EXPECT_EQ(sigEntries, block.inst_sig.szNoPML);
    EXPECT_EQ(sigEntries, static_cast<int>(block.ujn2fin.size()));
    for (const Ujn2finEntry& e : block.ujn2fin) {
      EXPECT_EQ(1, e.numTerms());
      EXPECT_NE(-1, e.iSigIJmn);
    }
    // Inactive components never appear, in no table.
    for (const EMInstMat* table : {&block.inst_eps8, &block.inst_sig, &block.inst_ujn2fin})
      for (const EMInstIJmnk& e : table->instIJmnk) {
        EXPECT_NE(-1, c.layout[e.I][e.m]);
        EXPECT_NE(-1, c.layout[e.J][e.n]);
      }
    // No layers, no dispersion: no auxiliary fields.
    EXPECT_TRUE(block.terms.empty());
    EXPECT_TRUE(block.extraFields.empty());
    EXPECT_EQ(0, block.inst_eps8.szPML_l0 + block.inst_eps8.szPML_l1 + block.inst_sig.szPML_l0 +
                     block.inst_sig.szPML_l1 + block.inst_epswl.sz);
    for (int g = 0; g < 3; ++g)
      for (int l = 0; l < 3; ++l) {
        EXPECT_EQ(-1, block.ADE_FEMFieldMap[g][l]);
        EXPECT_EQ(0, static_cast<int>(block.fld[g][l].phyF));
        EXPECT_EQ(0, static_cast<int>(block.src[g][l].phyF));
      }
    EXPECT_EQ(anyCurrent ? vd_c : vd_z, block.JsPropvt[0]);
    EXPECT_EQ(vd_z, block.JsPropvt[1]);
    EXPECT_EQ(anyCurrent ? vd_c : vd_z, block.JPropvt);
    // Empty current maps are not stored.
    EXPECT_EQ(anyCurrent, owner.set(3, kJ[0]) != nullptr);
    EXPECT_EQ(nullptr, owner.set(3, kJ[1]));
  }
}

TEST(EMFinalize, ActiveComponentCountsOfTheInstructions) {
  EMICMat block;
  setBlock(block, 0, 0,
           "{ eps " + set2("size 2 sym diagonal 2.0 direct 2 { 0 2 } { 1 0 } 1.0") + " }");
  setBlock(block, 1, 1, "{ eps " + kMu + " }");
  evaluateBlocks(block);
  Owner owner(kPlaneE, nullptr);
  block.buildInstructionTables(owner.inputs);
  // Diagonal: (0,0), (1,1) of three; direct: (1,0) of (0,2) and (1,0).
  EXPECT_EQ(2, block.MatData[0][0].eps8Inst.instructions[0].spare);
  EXPECT_EQ(1, block.MatData[0][0].eps8Inst.instructions[1].spare);
  EXPECT_EQ(1, block.MatData[1][1].eps8Inst.instructions[0].spare);
  // The rows of block [0][0] list their entries and columns in order.
  const EMInstBlock& b00 = block.inst_eps8.startEndIJ[0][0];
  EXPECT_EQ(0, b00.st);
  EXPECT_EQ(3, b00.en);
  EXPECT_EQ((std::vector<int>{0}), b00.ijm[0].n);
  EXPECT_EQ((std::vector<int>{1, 0}), b00.ijm[1].n);
  EXPECT_EQ((std::vector<int>{1, 2}), b00.ijm[1].index);
  EXPECT_EQ(0, b00.ijm[2].count);
  const EMInstBlock& b11 = block.inst_eps8.startEndIJ[1][1];
  EXPECT_EQ(3, b11.st);
  EXPECT_EQ(4, b11.en);
  EXPECT_EQ((std::vector<int>{2}), b11.ijm[2].n);
}

TEST(EMFinalize, ConductorInALayer) {
  // x layer at corner0; its template (written out here) times w = 3:
  // S1 = (1, 0, 0), S2 = [[-1, 0, 0], [0, 1, 1], [0, 1, 1]], S3 = (1, 0, 0).
  const double w = 3.0;
  const Matrix S2{{{{-w, 0, 0}}, {{0, w, w}}, {{0, w, w}}}};
  const double S1x = w, S3x = w;
  PMLData pml = constantLayers(w);
  EMICMat block;
  block.flag = pmlRegionFlag(1, 0, 0);
  setBlock(block, 0, 0, "{ eps " + kEps + " sig " + set2("size 1 sym all 0.25") + " }");
  setBlock(block, 1, 1, "{ eps " + kMu + " }");
  Owner owner(kAll3D, &pml);
  block.finalize(owner.inputs);

  ASSERT_NE(nullptr, block.findPMLBaseEntry(&pml));
  EXPECT_EQ(vd_c, block.pmlvt);
  // Permittivity: a first-level entry per diagonal pair with S2 (it enters the effective
  // conductivity), a second-level one for x in each diagonal block.
  EXPECT_EQ(6, block.inst_eps8.szPML_l0);
  EXPECT_EQ(2, block.inst_eps8.szPML_l1);
  // Conductivity over all nine pairs: first level where S2 is nonzero, second level for x.
  EXPECT_EQ(9, block.inst_sig.szNoPML);
  ASSERT_EQ(5, block.inst_sig.szPML_l0);
  ASSERT_EQ(1, block.inst_sig.szPML_l1);
  const int pairs[5][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}};
  for (int a = 0; a < 5; ++a) {
    const EMInstIJmnk& e = block.inst_sig.instIJmnk[static_cast<std::size_t>(
        block.inst_sig.instPML_l0[static_cast<std::size_t>(a)].indexIn_noPML)];
    EXPECT_EQ(pairs[a][0], e.m) << a;
    EXPECT_EQ(pairs[a][1], e.n) << a;
    EXPECT_TRUE(block.inst_sig.instPML_l0[static_cast<std::size_t>(a)].add2J);
  }
  EXPECT_TRUE(block.inst_sig.instPML_l1[0].addS1Term);
  EXPECT_EQ(0, block.inst_sig.instPML_l1[0].indexIn_PML_l0);

  // Fields: group 0 level 2 (two components), group 1 levels 1 and 2.
  EXPECT_EQ((std::multiset<int>{101, 102, 103}), extraFieldKinds(block));
  EXPECT_EQ(0, block.ADE_FEMFieldMap[0][2]);
  EXPECT_EQ(1, block.ADE_FEMFieldMap[1][1]);
  EXPECT_EQ(2, block.ADE_FEMFieldMap[1][2]);
  ASSERT_EQ(3u, block.auxFieldDescriptors.size());
  EXPECT_EQ((std::array<int, 4>{{2, 0, -1, -1}}), block.auxFieldDescriptors[0]);
  EXPECT_EQ((std::array<int, 4>{{1, 1, -1, 1}}), block.auxFieldDescriptors[1]);
  EXPECT_EQ((std::array<int, 4>{{2, 1, -1, 1}}), block.auxFieldDescriptors[2]);
  EXPECT_EQ(2, block.terms[0].numComponents);
  EXPECT_EQ(5, block.terms[1].numComponents);
  EXPECT_EQ(1, block.terms[2].numComponents);
  EXPECT_EQ(3, block.numTermFields);
  EXPECT_EQ(7, static_cast<int>(block.src[0][2].cT));
  EXPECT_EQ(102, static_cast<int>(block.fld[1][1].phyF));

  // Effective conductivity: sigma + eps * S2 component-wise.
  Matrix sigma00, sigma11{};
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 3; ++n) {
      sigma00[m][n] = 0.25 + (m == n ? 2.0 : 0.0) * S2[m][n];
      sigma11[m][n] = (m == n ? 0.5 : 0.0) * S2[m][n];
    }
  std::vector<Term> J0[3], J1[3];
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 3; ++n) {
      J0[m].push_back(uTerm(0, n, sigma00[m][n]));
      if (m == n) J1[m].push_back(uTerm(1, n, sigma11[m][n]));
    }
  for (int a = 0; a < 5; ++a) J0[pairs[a][0]].push_back(auxTerm(102, a, S2[pairs[a][0]][pairs[a][1]]));
  J0[0].push_back(auxTerm(103, 0, 1.0));
  J0[0].push_back(auxTerm(101, 0, 1.0));
  J1[0].push_back(auxTerm(101, 1, 1.0));
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(sorted(J0[m]), termsOf(owner.set(block.flag, kJ[0]), m));
    EXPECT_EQ(sorted(J1[m]), termsOf(owner.set(block.flag, kJ[1]), m));
    EXPECT_EQ((std::vector<Term>{uTerm(0, m, 2.0)}), termsOf(owner.set(block.flag, kF[0]), m));
    EXPECT_EQ((std::vector<Term>{uTerm(1, m, 0.5)}), termsOf(owner.set(block.flag, kF[1]), m));
  }
  // Sources of the memory fields.
  const PhyFldCCombinationSet* s02 = owner.set(block.flag, PhyFldC(101, 7));
  EXPECT_EQ(sorted({auxTerm(101, 0, S1x), uTerm(0, 0, -S3x * 2.0)}), termsOf(s02, 0));
  EXPECT_EQ(sorted({auxTerm(101, 1, S1x), uTerm(1, 0, -S3x * 0.5)}), termsOf(s02, 1));
  const PhyFldCCombinationSet* s11 = owner.set(block.flag, PhyFldC(102, 7));
  for (int a = 0; a < 5; ++a)
    EXPECT_EQ((std::vector<Term>{uTerm(0, pairs[a][1], -0.25)}), termsOf(s11, a)) << a;
  EXPECT_EQ(sorted({auxTerm(103, 0, S1x), auxTerm(102, 0, -S3x)}),
            termsOf(owner.set(block.flag, PhyFldC(103, 7)), 0));

  // The runs of current terms: conductivity, then [0][2], [1][1], [1][2].
  const StartEndSize& r10 = block.termRanges[0][0][1][0];
  EXPECT_EQ(0, r10.st);
  EXPECT_EQ(3, r10.en);
  const int expected[3][3] = {{3, 4, 1}, {4, 5, 1}, {5, 6, 1}};
  const GroupLevelList order = {{0, 2}, {1, 1}, {1, 2}};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const StartEndSize& r = block.termRanges[0][0][order[i].first][order[i].second];
    EXPECT_EQ(expected[i][0], r.st) << i;
    EXPECT_EQ(expected[i][1], r.en) << i;
    EXPECT_EQ(expected[i][2], r.sz) << i;
  }
  EXPECT_EQ(2, block.termRanges[0][1][1][1].sz);
  EXPECT_EQ(0, block.termRanges[0][1][1][2].sz);
  EXPECT_EQ(vd_c, block.JsPropvt[0]);
  EXPECT_EQ(vd_c, block.JsPropvt[1]);
  EXPECT_EQ(vd_c, block.specificGroupLevelMatPropvt[1][1]);
  EXPECT_EQ(vd_c, block.specificGroupLevelMatPropvt[1][2]);
  EXPECT_EQ(vd_c, block.specificGroupLevelMatPropvt[0][2]);
}

namespace {

// Layers with one region, flag, whose template is given; constant factor 1.
PMLData handMadeLayers(int flag, const PMLBase& t) {
  std::istringstream text("{ order 0 factors 1.0 }");
  PMLData pml;
  text >> pml;
  pml.baseTemplates[flag] = t;
  pml.setConstants();
  return pml;
}

}  // namespace

TEST(EMFinalize, PermittivityInALayer) {
  // S2 alone enters the effective conductivity and makes no field; S3 makes the second-level
  // permittivity field, one component per diagonal block.
  struct Case {
    const char* name;
    int s2diagonal, s3x;
    std::multiset<int> kinds;
  };
  const Case cases[] = {
      {"S2 only", 1, 0, {}},
      {"S3 only", 0, 1, {101}},
      {"S2 and S3", 1, 1, {101}},
  };
  const int flag = pmlRegionFlag(1, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PMLBase t;
    for (int m = 0; m < 3; ++m) t.S2[static_cast<std::size_t>(m)][static_cast<std::size_t>(m)] = c.s2diagonal;
    t.S3[0] = c.s3x;
    PMLData pml = handMadeLayers(flag, t);
    EMICMat block;
    block.flag = flag;
    setBlock(block, 0, 0, "{ eps " + kEps + " }");
    setBlock(block, 1, 1, "{ eps " + kMu + " }");
    Owner owner(kAll3D, &pml);
    block.finalize(owner.inputs);
    EXPECT_EQ(c.kinds, extraFieldKinds(block));
    EXPECT_EQ(c.s3x != 0 ? 0 : -1, block.ADE_FEMFieldMap[0][2]);
    EXPECT_EQ(-1, block.ADE_FEMFieldMap[0][1]);
    for (int m = 0; m < 3; ++m) {
      SCOPED_TRACE(m);
      std::vector<Term> j0, j1;
      if (c.s2diagonal != 0) {
        j0.push_back(uTerm(0, m, 2.0 * c.s2diagonal));
        j1.push_back(uTerm(1, m, 0.5 * c.s2diagonal));
      }
      if (m == 0 && c.s3x != 0) {
        j0.push_back(auxTerm(101, 0, 1.0));
        j1.push_back(auxTerm(101, 1, 1.0));
      }
      EXPECT_EQ(sorted(j0), termsOf(owner.set(flag, kJ[0]), m));
      EXPECT_EQ(sorted(j1), termsOf(owner.set(flag, kJ[1]), m));
    }
    if (c.s3x != 0) {
      // S1 is zero: only the driving term, -S3 eps U.
      const PhyFldCCombinationSet* s02 = owner.set(flag, PhyFldC(101, 7));
      EXPECT_EQ((std::vector<Term>{uTerm(0, 0, -2.0)}), termsOf(s02, 0));
      EXPECT_EQ((std::vector<Term>{uTerm(1, 0, -0.5)}), termsOf(s02, 1));
    }
    // Each current record of a permittivity in a layer names its entry.
    for (const Ujn2finEntry& e : block.ujn2fin) {
      EXPECT_NE(-1, e.iEpsIJmn);
      EXPECT_EQ(-1, e.iSigIJmn);
    }
    EXPECT_EQ(c.s2diagonal != 0 ? 6u : 0u, block.ujn2fin.size());
  }
}

TEST(EMFinalize, SecondLevelConductivityGetsAFirstLevelCompanionWithoutS2) {
  // S2 only on (0, 1); S3 on z, where S2 is zero.
  PMLBase t;
  t.S2[0][1] = 1;
  t.S3[2] = 1;
  const int flag = pmlRegionFlag(2, 0, 0);
  PMLData pml = handMadeLayers(flag, t);
  EMICMat block;
  block.flag = flag;
  setBlock(block, 0, 0, "{ eps " + kEps + " sig " + set2("size 1 sym all 0.25") + " }");
  setBlock(block, 1, 1, "{ eps " + kMu + " }");
  Owner owner(kAll3D, &pml);
  block.finalize(owner.inputs);
  ASSERT_EQ(2, block.inst_sig.szPML_l0);
  ASSERT_EQ(1, block.inst_sig.szPML_l1);
  const EMInstPML_l0& first = block.inst_sig.instPML_l0[0];
  const EMInstPML_l0& companion = block.inst_sig.instPML_l0[1];
  EXPECT_TRUE(first.add2J);
  EXPECT_FALSE(companion.add2J);
  const EMInstIJmnk& e = block.inst_sig.instIJmnk[static_cast<std::size_t>(companion.indexIn_noPML)];
  EXPECT_EQ(2, e.m);
  EXPECT_EQ(2, e.n);
  EXPECT_EQ(1, block.inst_sig.instPML_l1[0].indexIn_PML_l0);
  EXPECT_FALSE(block.inst_sig.instPML_l1[0].addS1Term);
  // The companion enters no current; the second level does, driven by the companion.
  EXPECT_EQ(sorted({uTerm(0, 0, 0.25), uTerm(0, 1, 0.25), uTerm(0, 2, 0.25), auxTerm(102, 0, 1.0)}),
            termsOf(owner.set(flag, kJ[0]), 0));
  EXPECT_EQ(sorted({uTerm(0, 0, 0.25), uTerm(0, 1, 0.25), uTerm(0, 2, 0.25), auxTerm(103, 0, 1.0),
                    auxTerm(101, 0, 1.0)}),
            termsOf(owner.set(flag, kJ[0]), 2));
  EXPECT_EQ((std::vector<Term>{auxTerm(102, 1, -1.0)}),
            termsOf(owner.set(flag, PhyFldC(103, 7)), 0));
  EXPECT_EQ((std::vector<Term>{uTerm(0, 2, -0.25)}),
            termsOf(owner.set(flag, PhyFldC(102, 7)), 1));
}

TEST(EMFinalize, DispersionChainOfThreeVariables) {
  EMICMat block;
  setBlock(block, 0, 0, "{ eps " + kEps + " epswl " + kDispersive + " }");
  setBlock(block, 1, 1, "{ eps " + kMu + " }");
  // Variable 1 has no field coefficient; only variable 0 is driven by the field.
  setChain(attachRecord(block, 0, 0, 0, 0), 3, {0, -1, 0}, {0, -1, -1});
  Owner owner(kPlaneE, nullptr);
  block.finalize(owner.inputs);

  // One entry per solved diagonal pair, three variables each.
  ASSERT_EQ(2, block.inst_epswl.szNoPML);
  EXPECT_EQ(6, block.inst_epswl.szTotalTermsNoPML_dispersive);
  EXPECT_EQ((std::multiset<int>{100}), extraFieldKinds(block));
  EXPECT_EQ(6, block.terms[0].numComponents);
  EXPECT_EQ((std::array<int, 4>{{0, 2, 0, -1}}), block.auxFieldDescriptors[0]);
  const PhyFldCCombinationSet* sources = owner.set(0, PhyFldC(100, 7));
  ASSERT_NE(nullptr, sources);
  EXPECT_EQ(6u, sources->shapeInstructions.size());
  for (int pair = 0; pair < 2; ++pair) {
    SCOPED_TRACE(pair);
    const int t = 3 * pair;
    EXPECT_EQ(sorted({auxTerm(100, t, 1.0), auxTerm(100, t + 1, -1.0), uTerm(0, pair, 10.0)}),
              termsOf(sources, t));
    EXPECT_EQ((std::vector<Term>{auxTerm(100, t + 2, -1.0)}), termsOf(sources, t + 1));
    EXPECT_EQ((std::vector<Term>{auxTerm(100, t, 3.0)}), termsOf(sources, t + 2));
    // The chain's first variable enters the current beside the (zero) effective conductivity.
    EXPECT_EQ(sorted({uTerm(0, pair, 0.0), auxTerm(100, t, 1.0)}),
              termsOf(owner.set(0, kJ[0]), pair));
    const StartEndSize& r = block.termRanges[0][pair][2][0];
    EXPECT_EQ(1, r.st);
    EXPECT_EQ(2, r.en);
  }
  // The origin of a chain term ends with the variable's offset.
  const PhyFldCCombination& last = sources->shapeInstructions.at(2);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 2}), last.indexInstructions.at(0));
  ASSERT_EQ(2u, block.ujn2fin.size());
  EXPECT_EQ((std::vector<int>{0}), block.ujn2fin[0].iaIJmnk);
  EXPECT_EQ(vd_c, block.JsPropvt[0]);
}

TEST(EMFinalize, AuxiliaryFieldKindsByLayersAndDispersion) {
  struct Case {
    const char* name;
    bool layers;
    int flag;
    bool dispersion;
    std::multiset<int> kinds;
  };
  const int xLayer = pmlRegionFlag(1, 0, 0);
  const Case cases[] = {
      {"neither", false, xLayer, false, {}},
      {"layers", true, xLayer, false, {101, 102, 103}},
      {"layers given, ordinary region", true, 1, false, {}},
      {"dispersion", false, xLayer, true, {100}},
      {"dispersion, layers given, ordinary region", true, 1, true, {100}},
      {"dispersion in a layer", true, xLayer, true, {100, 101, 102, 103, 104, 105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PMLData pml = constantLayers(2.0);
    EMICMat block;
    block.flag = c.flag;
    setBlock(block, 0, 0,
             "{ eps " + kEps + " sig " + set2("size 1 sym diagonal 0.25") +
                 (c.dispersion ? " epswl " + kDispersive : std::string()) + " }");
    setBlock(block, 1, 1, "{ eps " + kMu + " }");
    // One variable per chain, so that layer memory fields line up with the chains.
    if (c.dispersion) setChain(attachRecord(block, 0, 0, 0, 0), 1, {0}, {0});
    Owner owner(kAll3D, c.layers ? &pml : nullptr);
    block.finalize(owner.inputs);
    EXPECT_EQ(c.kinds, extraFieldKinds(block));
    for (const auto& entry : owner.sub.tensorFieldShapeInstructions.at(c.flag)) {
      const int kind = static_cast<int>(entry.first.phyF);
      if (kind >= 100) {
        EXPECT_EQ(1u, c.kinds.count(kind)) << kind;
      }
    }
  }
}

TEST(EMFinalize, DispersionInALayerDrivesItsMemoryFields) {
  const double w = 2.0;  // x layer: S1 = (w, 0, 0), S2 diagonal (-w, w, w), S3 = (w, 0, 0)
  PMLData pml = constantLayers(w);
  EMICMat block;
  block.flag = pmlRegionFlag(1, 0, 0);
  setBlock(block, 0, 0, "{ eps " + kEps + " epswl " + kDispersive + " }");
  setBlock(block, 1, 1, "{ eps " + kMu + " }");
  gADE& record = attachRecord(block, 0, 0, 0, 0);
  setChain(record, 1, {0}, {0});
  record.conductivity = 0.75;
  Owner owner(kAll3D, &pml);
  block.finalize(owner.inputs);
  ASSERT_EQ(3, block.inst_epswl.szPML_l0);
  ASSERT_EQ(1, block.inst_epswl.szPML_l1);
  const double s2[3] = {-w, w, w};
  const PhyFldCCombinationSet* s21 = owner.set(block.flag, PhyFldC(104, 7));
  for (int a = 0; a < 3; ++a)
    EXPECT_EQ(sorted({auxTerm(100, a, -1.0), uTerm(0, a, -0.75)}), termsOf(s21, a)) << a;
  EXPECT_EQ(sorted({auxTerm(105, 0, w), auxTerm(104, 0, -w)}),
            termsOf(owner.set(block.flag, PhyFldC(105, 7)), 0));
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    // Permittivity in the layer (eps S2), the chain, its first level and, for x, the second
    // levels of dispersion and permittivity.
    std::vector<Term> j0{uTerm(0, m, 2.0 * s2[m]), auxTerm(100, m, 1.0), auxTerm(104, m, s2[m])};
    if (m == 0) {
      j0.push_back(auxTerm(105, 0, 1.0));
      j0.push_back(auxTerm(101, 0, 1.0));
    }
    EXPECT_EQ(sorted(j0), termsOf(owner.set(block.flag, kJ[0]), m));
    EXPECT_EQ(1, block.termRanges[0][m][2][1].sz);
    EXPECT_EQ(m == 0 ? 1 : 0, block.termRanges[0][m][2][2].sz);
  }
  EXPECT_EQ(vd_c, block.specificGroupLevelMatPropvt[2][1]);
  EXPECT_EQ(vd_c, block.specificGroupLevelMatPropvt[2][2]);
}

TEST(EMFinalize, LayerEntryOfTheBlockKey) {
  PMLData pml = constantLayers(1.0);
  EMICMat block;
  block.flag = pmlRegionFlag(0, 2, 1);
  EXPECT_EQ(nullptr, block.findPMLBaseEntry(nullptr));
  const PMLBase* found = block.findPMLBaseEntry(&pml);
  ASSERT_NE(nullptr, found);
  EXPECT_EQ((std::array<int, 3>{{-1, 1, 0}}), found->refCrd);
  block.flag = 7;
  EXPECT_EQ(nullptr, block.findPMLBaseEntry(&pml));
  PMLData none;
  none.baseTemplates[7] = PMLBase();
  EXPECT_EQ(nullptr, block.findPMLBaseEntry(&none));
}

namespace {

// A block with permittivity, permeability and a dispersive term on [0][0] (its record not yet
// attached).
void dispersiveBlock(EMICMat& block) {
  setBlock(block, 0, 0, "{ eps " + kEps + " epswl " + kDispersive + " }");
  setBlock(block, 1, 1, "{ eps " + kMu + " }");
}

}  // namespace

TEST(EMFinalizeDeathTest, InputDrivenStops) {
  const Layout noH{{{{0, 1, 2}}, {{-1, -1, -1}}}};
  PMLData pml = constantLayers(1.0);
  const int xLayer = pmlRegionFlag(1, 0, 0);
  {
    SCOPED_TRACE("no flux term");
    EMICMat block;
    setBlock(block, 0, 0, "{ eps " + kEps + " }");
    setBlock(block, 1, 1, "{ eps " + kMu + " }");
    Owner owner(noH, nullptr);
    QB_EXPECT_FATAL(block.finalize(owner.inputs), "FI does not depend on any UJs!\n");
  }
  {
    SCOPED_TRACE("dispersive value without entries");
    EMICMat block;
    dispersiveBlock(block);
    block.MatData[0][0].epswlInst.instructionValues[0].numbers.clear();
    Owner owner(kAll3D, nullptr);
    QB_EXPECT_FATAL(block.finalize(owner.inputs),
                    "cannot have a numberl3 term with zero components\n");
  }
  {
    SCOPED_TRACE("dispersive entry without record");
    EMICMat block;
    dispersiveBlock(block);
    Owner owner(kAll3D, nullptr);
    QB_EXPECT_FATAL(block.buildInstructionTables(owner.inputs),
                    "this pointer should not be equal to NULL at this point\n");
  }
  struct RecordCase {
    const char* name;
    int u;
    std::vector<int> field, source;
    valDepT dependence;
    bool layers;
    const char* message;
  };
  const RecordCase records[] = {
      {"record without variables", 0, {}, {}, vd_c, false,
       "no ADEs introduces. Either a bug in the code or a simple conductivity is sent to epswl. "
       "Treat the latter as conductivity\n"},
      {"record not evaluated", 2, {0, 0}, {0, 0}, vd_neval, false, "value is not evaluated\n"},
      {"coefficient lists shorter than the variables", 2, {0}, {0}, vd_c, false,
       "Inconsistency in data\n"},
      {"chain without any term", 1, {-1}, {-1}, vd_c, false,
       "no term was added to PhySubConfig::tensorFieldShapeInstructions\n"},
      {"chains of two in a layer", 2, {0, 0}, {0, 0}, vd_c, true,
       "inconsistency, previous position must be st4k\n"},
  };
  for (const RecordCase& c : records) {
    SCOPED_TRACE(c.name);
    EMICMat block;
    block.flag = xLayer;
    dispersiveBlock(block);
    gADE& record = attachRecord(block, 0, 0, 0, 0);
    setChain(record, c.u, c.field, c.source);
    record.fieldCoefficient.resize(c.field.size());
    record.sourceCoefficient.resize(c.source.size());
    record.valueDependence = c.dependence;
    Owner owner(kAll3D, c.layers ? &pml : nullptr);
    QB_EXPECT_FATAL(block.finalize(owner.inputs), c.message);
  }
}

TEST(EMFinalizeDeathTest, TablesThatDisagreeWithTheLaterStages) {
  PMLData pml = constantLayers(1.0);
  {
    SCOPED_TRACE("entry of a block without material");
    EMICMat block;
    setBlock(block, 0, 0, "{ eps " + kEps + " }");
    setBlock(block, 1, 1, "{ eps " + kMu + " }");
    block.computeMaterialFlags(nullptr);
    Owner owner(kAll3D, nullptr);
    block.buildInstructionTables(owner.inputs);
    block.createAuxiliaryFields();
    block.matIndex[1][1] = -1;
    QB_EXPECT_FATAL(block.buildShapeInstructions(owner.inputs),
                    "component IJ should not have been evaluated and added to instructions\n");
  }
  {
    SCOPED_TRACE("dispersion entries without their field");
    EMICMat block;
    dispersiveBlock(block);
    setChain(attachRecord(block, 0, 0, 0, 0), 1, {0}, {0});
    block.computeMaterialFlags(nullptr);
    Owner owner(kAll3D, nullptr);
    block.buildInstructionTables(owner.inputs);
    QB_EXPECT_FATAL(block.buildShapeInstructions(owner.inputs),
                    "inconsistency in having dispersion\n");
  }
  {
    SCOPED_TRACE("layer fields without layers");
    EMICMat block;
    block.flag = pmlRegionFlag(1, 0, 0);
    setBlock(block, 0, 0, "{ eps " + kEps + " }");
    setBlock(block, 1, 1, "{ eps " + kMu + " }");
    block.computeMaterialFlags(&pml);
    Owner withLayers(kAll3D, &pml);
    block.buildInstructionTables(withLayers.inputs);
    block.createAuxiliaryFields();
    Owner without(kAll3D, nullptr);
    QB_EXPECT_FATAL(block.buildShapeInstructions(without.inputs), "inconsistency\n");
  }
  {
    SCOPED_TRACE("second level off the diagonal");
    EMICMat block;
    block.flag = pmlRegionFlag(1, 0, 0);
    setBlock(block, 0, 0, "{ eps " + kEps + " sig " + set2("size 1 sym diagonal 0.25") + " }");
    setBlock(block, 1, 1, "{ eps " + kMu + " }");
    block.computeMaterialFlags(&pml);
    Owner owner(kAll3D, &pml);
    block.buildInstructionTables(owner.inputs);
    block.createAuxiliaryFields();
    block.inst_sig.instIJmnk[0].n = 1;
    QB_EXPECT_FATAL(block.buildShapeInstructions(owner.inputs), "m must be equal to n for l1\n");
  }
}

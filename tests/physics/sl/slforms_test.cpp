// The weak forms of linear elastodynamics that the solid ships as form files: each reads through
// the form-file reader and gives, term by term, the weak form written by hand below:
//   interior  v^ . (dp/dt - div sigma - f [- damping force])           (one-field forms)
//             -(v^_t . p - grad v^ : sigma) - v^ . (f [+ damping force]),
//             sigma^ : (de/dt - grad v),  kE u^ . (du/dt - v)          (three-field forms)
//   facets    v^ . ((p* - p) n_t - (sigma* - sigma) n_x)               (one-field momentum)
//             v^ . (p* n_t - sigma* n_x)                               (three-field momentum)
//             sigma^ : ((e* - e) n_t - (v* - v) (x) n_x)               (kinematics)
//             kE P(u^) . (u* - u) n_t  (one-field: P the rigid-body part; three-field: u^ itself)
//   action    the one-field displacement with the three-field momentum balance (integrated by
//             parts) and the three-field facet terms,
// where the weights v^, sigma^, p^ and u^ are the sensitivities of velocity, stress, momentum and
// displacement, kE the solid's term factor and (x) the dyadic product contracted with sigma^.
// The three-field momentum balance is integrated by parts: its stress is the independent strain's,
// whose divergence the solid does not form (its stress divergence is the displacement's).
// Outflow facets have no jump terms; star values are asked for where the solid's star values
// accept them.
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/iohelpers.h"
#include "common/phyauxfunctions.h"
#include "config/phyauxiliaryclasses.h"
#include "physics/error/phypostsolution.h"
#include "physics/forms/differentialforms.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::DiffForm;

namespace {

const std::string kFolder = std::string(QB_SOURCE_DIR) + "/config/physics/formConfig/";

// Facet frames: the two-sided facets (interiorT, boundaryT) in the local frame.
const std::vector<int> kFacetFrames = {0, 0, 0, 1, 1};

void setUp(PhySubConfigForms& forms, const std::string& name) {
  qbtest::installLatexPreamble();
  forms.setUpFromFormFile(1, {pf_Disp}, kFolder + name + ".txt", 0, kFacetFrames, name + "Out",
                          false, {});
}

// One expected term: weight, field, whether it weights (star - field), the product (0 weight
// left of the field, 1 right), the constant factor and whether the solid's term factor scales it.
struct Term {
  PhyFldC weight;
  PhyFldC field;
  bool jump;
  int product;
  double factor;
  bool named;
};

std::string text(const PhyFldC& w, const PhyFldC& f, bool jump, int product, double factor,
                 bool named) {
  std::ostringstream out;
  out << w << " | " << f;
  if (jump) out << " *" << PhyFldC(f.phyF, Star);
  out << " | " << product << " | " << factor << (named ? " named" : "");
  return out.str();
}

std::multiset<std::string> textsOf(const std::vector<FEMTerm>& terms) {
  std::multiset<std::string> out;
  for (const FEMTerm& t : terms) {
    EXPECT_TRUE(!t.StarSource_Val || t.star == PhyFldC(t.field.phyF, Star)) << t.star;
    out.insert(text(t.weight, t.field, t.StarSource_Val, static_cast<int>(t.wfProductT),
                    t.termConstantFactor, !t.hasConstantFactor));
  }
  return out;
}

std::multiset<std::string> textsOf(const std::vector<Term>& terms) {
  std::multiset<std::string> out;
  for (const Term& t : terms)
    out.insert(text(t.weight, t.field, t.jump, t.product, t.factor, t.named));
  return out;
}

const PhyFldC kVel(pf_Vel, Val), kStress(pf_StrsL, Val), kDisp(pf_Disp, Val);
const PhyFldC kMomentum(pf_plm, Val), kStrain(pf_StrnL, Val);

struct Expected {
  const char* name;
  std::vector<Term> interior, sdt, sdx, outflowSdt, outflowSdx;
  std::set<PhyFldC> starsNotVertical, starsVertical;
};

std::vector<Expected> expectedForms() {
  const std::vector<Term> balance = {{kVel, PhyFldC(pf_plm, DT), false, 0, 1, false},
                                     {kVel, PhyFldC(pf_StrsL, Div), false, 0, -1, false},
                                     {kVel, PhyFldC(pf_plm, Src), false, 0, -1, false}};
  const Term damping{kVel, PhyFldC(pf_dampingF, Val), false, 0, -1, false};
  const std::vector<Term> kinematics = {{kStress, PhyFldC(pf_StrnL, DT), false, 0, 1, false},
                                        {kStress, PhyFldC(pf_Vel, DX), false, 0, -1, false},
                                        {kDisp, PhyFldC(pf_Disp, DT), false, 0, 1, true},
                                        {kDisp, kVel, false, 0, -1, true}};
  const std::vector<Term> jumpsSdt = {{kVel, kMomentum, true, 0, 1, false},
                                      {kStress, kStrain, true, 1, 1, false}};
  const std::vector<Term> jumpsSdx = {{kVel, kStress, true, 0, -1, false},
                                      {kStress, kVel, true, 1, -1, false}};
  const Term rigidJump{PhyFldC(pf_Disp, Proj), kDisp, true, 0, 1, true};
  const Term displacementJump{kDisp, kDisp, true, 0, 1, true};
  auto plus = [](std::vector<Term> a, const std::vector<Term>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::set<PhyFldC> allStars = {PhyFldC(pf_StrsL, Star), PhyFldC(pf_Vel, Star),
                                      PhyFldC(pf_StrnL, Star), PhyFldC(pf_plm, Star),
                                      PhyFldC(pf_Disp, Star)};
  const std::set<PhyFldC> traction = {PhyFldC(pf_StrsL, Star), PhyFldC(pf_Vel, Star)};

  std::vector<Expected> out;
  out.push_back({"_EDLin1FieldForm", balance, plus(jumpsSdt, {rigidJump}), jumpsSdx, {}, {},
                 allStars, traction});
  out.push_back({"_EDLin1FieldFormDamping", plus(balance, {damping}), plus(jumpsSdt, {rigidJump}),
                 jumpsSdx, {}, {}, allStars, traction});
  // The three-field momentum balance, integrated by parts.
  const std::vector<Term> weakBalance = {{PhyFldC(pf_Vel, DT), kMomentum, false, 0, -1, false},
                                         {PhyFldC(pf_Vel, DX), kStress, false, 0, 1, false},
                                         {kVel, PhyFldC(pf_plm, Src), false, 0, -1, false}};
  const std::vector<Term> threeFieldSdt = {{kVel, PhyFldC(pf_plm, Star), false, 0, 1, false},
                                           {kStress, kStrain, true, 1, 1, false},
                                           displacementJump};
  const std::vector<Term> threeFieldSdx = {{kVel, PhyFldC(pf_StrsL, Star), false, 0, -1, false},
                                           {kStress, kVel, true, 1, -1, false}};
  const std::vector<Term> threeFieldOutflowSdt = {{kVel, kMomentum, false, 0, 1, false}};
  const std::vector<Term> threeFieldOutflowSdx = {{kVel, kStress, false, 0, -1, false}};
  out.push_back({"_EDLin3FieldForm", plus(weakBalance, kinematics), threeFieldSdt, threeFieldSdx,
                 threeFieldOutflowSdt, threeFieldOutflowSdx, allStars, traction});
  out.push_back({"_EDLin3FieldFormDamping", plus(plus(weakBalance, {damping}), kinematics),
                 threeFieldSdt, threeFieldSdx, threeFieldOutflowSdt, threeFieldOutflowSdx, allStars,
                 traction});
  // The action form: the one-field displacement with the momentum balance in its flux form and
  // the three-field facets.
  out.push_back({"_EDLin1FieldActionForm", weakBalance, threeFieldSdt, threeFieldSdx,
                 threeFieldOutflowSdt, threeFieldOutflowSdx, allStars, traction});
  return out;
}

TEST(SolidForms, EachFormGivesTheWeakFormWrittenByHand) {
  for (const Expected& e : expectedForms()) {
    SCOPED_TRACE(e.name);
    PhySubConfigForms forms;
    setUp(forms, e.name);
    const FormIntegrands& m = forms.mergedIntegrands;
    EXPECT_EQ(textsOf(m.interiorTerms), textsOf(e.interior));
    // inflowT, interiorT and boundaryT share the facet integrand; outflowT keeps the traces.
    for (int c : {inflowT, interiorT, boundaryT}) {
      SCOPED_TRACE(c);
      EXPECT_EQ(textsOf(m.facetSdtTerms[static_cast<std::size_t>(c)]), textsOf(e.sdt));
      EXPECT_EQ(textsOf(m.facetSdxTerms[static_cast<std::size_t>(c)]), textsOf(e.sdx));
    }
    EXPECT_EQ(textsOf(m.facetSdtTerms[outflowT]), textsOf(e.outflowSdt));
    EXPECT_EQ(textsOf(m.facetSdxTerms[outflowT]), textsOf(e.outflowSdx));

    // Star requests: everything where sdt does not vanish; traction and velocity (and the action
    // form's displacement) on vertical facets. The contracting-star sets are collected.
    const WeakFormTerms& w = forms.weakFormTerms;
    EXPECT_TRUE(w.b_pfcStarOnlyContracting_sdx);
    // The form's terms are Assembly terms: the other stages ask for no star value.
    for (int c : {interiorT, boundaryT}) {
      const std::size_t cu = static_cast<std::size_t>(c);
      const auto& row0 = w.pfcStar_facet[0][intSAssembly][cu];
      const auto& row1 = w.pfcStar_facet[1][intSAssembly][cu];
      EXPECT_EQ(std::set<PhyFldC>(row0.begin(), row0.end()), e.starsNotVertical);
      EXPECT_EQ(std::set<PhyFldC>(row1.begin(), row1.end()), e.starsVertical);
      EXPECT_TRUE(w.pfcStar_facet[0][intSPostSol][cu].empty());
      // The star stress enters only through its traction (contracted with the normal).
      for (int r = 0; r < 2; ++r)
        EXPECT_EQ(w.pfcStarBndryTOnlyContracting_sdX[static_cast<std::size_t>(r)][intSAssembly][cu]
                      .count(PhyFldC(pf_StrsL, Star)),
                  1u);
    }
  }
}

TEST(SolidForms, FormsThatAreNotShippedStopWithTheReadersOpenFailure) {
  for (const char* name : {"_EDLin1FieldActionFormDamping", "_EDLin1FieldFormDampingWDamage",
                           "_EDLin1FieldFormStressDiv", "_EDLin3FieldFormStressDivDamping"}) {
    SCOPED_TRACE(name);
    PhySubConfigForms forms;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qbtest::stopMessageOf([&] { setUp(forms, name); }),
              "open failed! (file " + kFolder + name + ".txt)\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "cannot open the file " + kFolder + name + ".txt!\n");
  }
}

TEST(SolidForms, TheNoErrorAnalysisFileReadsAsNoTerms) {
  std::ifstream in(kFolder + "_ED_postSolutionNone.txt");
  ASSERT_TRUE(in);
  std::string energyName, token;
  ASSERT_EQ(readValueSkipComments(in, energyName, token), kTokenConverted);
  PhyPostSolutionConfig ops;
  ops.readPostSolutionFile(in, 1, std::array<int, kFacetKinds>{{0, 0, 0, 1, 1}}, false, {pf_Disp});
  EXPECT_EQ(ops.nPostSolTermsIntegrals, 0);
  EXPECT_EQ(ops.nPostSolTermsDerived, 0);
  EXPECT_EQ(ops.nPostSolTermsTotal, 0);
  std::string rest;
  EXPECT_FALSE(in >> rest) << rest;
}

}  // namespace

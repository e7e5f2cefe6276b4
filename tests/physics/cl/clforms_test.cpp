// The weak forms that the conservation-law physics ship as form files. Each of the two fields f of
// a system (T and q, conc and concFlx) obeys dF_t/dt + div F_x + S = 0 with F_t = (f, tFlx),
// F_x = (f, xFlx) and S = (f, Src). Against the weight w of f, integrated by parts over a
// spacetime element with outward normal (n_t, n_x), the discontinuous Galerkin form is
//   interior  -(w_t F_t + grad w . F_x) + w S
//   facets    w (F_t* n_t + F_x* . n_x)          (inflow, shared and boundary facets)
//             w (F_t n_t + F_x . n_x)            (outflow facets: the element's own trace)
// where the star fluxes come from the physics' star values. The lists below are that form,
// written by hand term by term.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyauxiliaryclasses.h"
#include "physics/forms/differentialforms.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::DiffForm;

namespace {

const std::string kFolder = std::string(QB_SOURCE_DIR) + "/config/physics/formConfig/";

// Shared and boundary facets in the facet's local frame, the others Cartesian.
const std::vector<int> kFacetFrames = {0, 0, 0, 1, 1};

struct Term {
  PhyFldC weight;
  PhyFldC field;
  int product;  // 0 weight left of the field, 1 right
  double factor;
  bool ownerOnly;  // the field depends on the owning element alone
  fCrdSys frame;
};

std::string text(const PhyFldC& w, const PhyFldC& f, int product, double factor, bool ownerOnly,
                 int frame) {
  std::ostringstream out;
  out << w << " | " << f << " | " << product << " | " << factor << " | "
      << (ownerOnly ? "owner" : "both sides") << " | frame " << frame;
  return out.str();
}

std::multiset<std::string> textsOf(const std::vector<FEMTerm>& terms) {
  std::multiset<std::string> out;
  for (const FEMTerm& t : terms) {
    // Constant factors only: no term of these forms is scaled by a named factor, none is a jump.
    EXPECT_TRUE(t.hasConstantFactor) << t;
    EXPECT_FALSE(t.StarSource_Val) << t;
    out.insert(text(t.weight, t.field, static_cast<int>(t.wfProductT), t.termConstantFactor,
                    t.fieldOnlyFunctionOfOwningElement, static_cast<int>(t.crdSys)));
  }
  return out;
}

std::multiset<std::string> textsOf(const std::vector<Term>& terms) {
  std::multiset<std::string> out;
  for (const Term& t : terms)
    out.insert(text(t.weight, t.field, t.product, t.factor, t.ownerOnly,
                    static_cast<int>(t.frame)));
  return out;
}

template <class List> std::set<PhyFldC> setOf(const List& list) {
  return std::set<PhyFldC>(list.begin(), list.end());
}

struct Physics {
  const char* file;
  std::vector<phyF> fields;
};

const Physics kPhysics[] = {{"_CLThermal2FieldForm", {pf_T, pf_q}},
                            {"_CLAdvDiff2FieldForm", {pf_conc, pf_concFlx}}};

void setUp(PhySubConfigForms& forms, const Physics& p) {
  qbtest::installLatexPreamble();
  forms.setUpFromFormFile(static_cast<int>(p.fields.size()), p.fields,
                          kFolder + p.file + ".txt", 0, kFacetFrames,
                          std::string(p.file) + "Out", false, {});
}

TEST(ConservationLawForms, EachFileGivesTheBalanceLawOfEveryField) {
  for (const Physics& p : kPhysics) {
    SCOPED_TRACE(p.file);
    PhySubConfigForms forms;
    setUp(forms, p);
    ASSERT_EQ(forms.numSystems, 2);

    std::vector<Term> interior, outflowSdt, outflowSdx;
    std::vector<Term> sdt[kNumFormCellTypes], sdx[kNumFormCellTypes];
    for (phyF f : p.fields) {
      const PhyFldC w(f, Val);
      interior.push_back({PhyFldC(f, DT), PhyFldC(f, TFlux), 0, -1.0, true, cartSys});
      interior.push_back({PhyFldC(f, DX), PhyFldC(f, XFlux), 0, -1.0, true, cartSys});
      interior.push_back({w, PhyFldC(f, Src), 0, 1.0, true, cartSys});
      for (int c : {inflowT, interiorT, boundaryT}) {
        const fCrdSys frame = kFacetFrames[static_cast<std::size_t>(c)] ? rotSys : cartSys;
        sdt[c].push_back({w, PhyFldC(f, TFluxStar), 0, 1.0, false, frame});
        sdx[c].push_back({w, PhyFldC(f, XFluxStar), 0, 1.0, false, frame});
      }
      outflowSdt.push_back({w, PhyFldC(f, TFlux), 0, 1.0, true, cartSys});
      outflowSdx.push_back({w, PhyFldC(f, XFlux), 0, 1.0, true, cartSys});
    }
    const FormIntegrands& m = forms.mergedIntegrands;
    EXPECT_EQ(textsOf(m.interiorTerms), textsOf(interior));
    for (int c : {inflowT, interiorT, boundaryT}) {
      SCOPED_TRACE(c);
      EXPECT_EQ(textsOf(m.facetSdtTerms[static_cast<std::size_t>(c)]), textsOf(sdt[c]));
      EXPECT_EQ(textsOf(m.facetSdxTerms[static_cast<std::size_t>(c)]), textsOf(sdx[c]));
    }
    EXPECT_TRUE(m.hasOutflow);
    EXPECT_EQ(textsOf(m.facetSdtTerms[outflowT]), textsOf(outflowSdt));
    EXPECT_EQ(textsOf(m.facetSdxTerms[outflowT]), textsOf(outflowSdx));
  }
}

TEST(ConservationLawForms, RequestsAreTheFluxesSourcesAndStarFluxesOfBothFields) {
  for (const Physics& p : kPhysics) {
    SCOPED_TRACE(p.file);
    PhySubConfigForms forms;
    setUp(forms, p);
    const phyF a = p.fields[0], b = p.fields[1];
    const WeakFormTerms& t = forms.weakFormTerms;
    const int A = intSAssembly;

    EXPECT_EQ(setOf(t.pfcTFlux_interior[A]), (std::set<PhyFldC>{{a, TFlux}, {b, TFlux}}));
    EXPECT_EQ(setOf(t.pfcXFlux_interior[A]), (std::set<PhyFldC>{{a, XFlux}, {b, XFlux}}));
    EXPECT_EQ(setOf(t.pfcSource_interior[A]), (std::set<PhyFldC>{{a, Src}, {b, Src}}));
    EXPECT_TRUE(t.pfc_interiorExact[A].empty());

    const std::set<PhyFldC> allStars = {{a, TFluxStar}, {a, XFluxStar}, {b, TFluxStar},
                                        {b, XFluxStar}};
    const std::set<PhyFldC> spaceStars = {{a, XFluxStar}, {b, XFluxStar}};
    // The star space flux enters only through its normal component.
    EXPECT_TRUE(t.b_pfcStarOnlyContracting_sdx);
    for (int c : {interiorT, boundaryT}) {
      SCOPED_TRACE(c);
      const std::size_t cu = static_cast<std::size_t>(c);
      EXPECT_EQ(setOf(t.pfcStar_facet[0][A][cu]), allStars);
      EXPECT_EQ(setOf(t.pfcStar_facet[1][A][cu]), spaceStars);
      for (int r = 0; r < 2; ++r)
        EXPECT_EQ(t.pfcStarBndryTOnlyContracting_sdX[static_cast<std::size_t>(r)][A][cu],
                  spaceStars);
    }
    EXPECT_EQ(setOf(t.pfcStar_facet[0][A][inflowT]), allStars);
    // Outflow facets take the element's own fluxes and ask for no star value.
    for (int r = 0; r < 2; ++r) {
      const std::size_t ru = static_cast<std::size_t>(r);
      EXPECT_TRUE(t.pfcStar_facet[ru][A][outflowT].empty());
      EXPECT_EQ(setOf(t.pfcTFlux_facet[ru][A][outflowT]),
                (std::set<PhyFldC>{{a, TFlux}, {b, TFlux}}));
      EXPECT_EQ(setOf(t.pfcXFlux_facet[ru][A][outflowT]),
                (std::set<PhyFldC>{{a, XFlux}, {b, XFlux}}));
    }
    // Every term is an Assembly term.
    for (int stage = 0; stage < kNumFormStages; ++stage) {
      if (stage == A) continue;
      EXPECT_TRUE(t.pfc_interior[stage].empty()) << stage;
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < kNumFormCellTypes; ++c)
          EXPECT_TRUE(t.pfc_facet[static_cast<std::size_t>(r)][stage][c].empty())
              << stage << " " << r << " " << c;
    }
  }
}

}  // namespace

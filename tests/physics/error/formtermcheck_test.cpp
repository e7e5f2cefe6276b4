// Field terms of error-measure expressions, read from operator trees, checked against their cell
// and registered at stage PostSol.
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "physics/error/formtermcheck.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::DiffForm;

namespace {

// Process-wide state is reset on both sides of each test, so a stop provoked in one case cannot
// colour the next one.
class FormTermCheckTest : public ::testing::Test {
protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

// The node's own stream extraction builds the tree, so the tests state their input in the text
// form that the operator trees are read from.
std::unique_ptr<PhyOperatorTreeNode> parseTree(const std::string& text) {
  auto node = std::make_unique<PhyOperatorTreeNode>();
  std::istringstream in(text);
  in >> *node;
  return node;
}

// A leaf without a "c" part asks for the plain value (Val), as U does. "c DT" asks for the rate,
// and for SU the star request then becomes StarDot.
const std::string U = "[ < P Disp > ]";
const std::string W = "[ < P Vel c DT > ]";
const std::string SU = "[ < t SMF P Disp c DT > ]";
const std::string EU = "[ < t EMF P Disp c DT > ]";
const std::string sdx = "[ < t sdx > ]", sdt = "[ < t sdt > ]", om = "[ < t Om > ]";
const std::string one = "[ < T 0 tenFULL 1 > ]";
// Stage index into the registered lists; the assembly stage has its own slot and must stay
// untouched by these checks.
const int kPost = intSPostSol;

TEST_F(FormTermCheckTest, InteriorTermsAreRegisteredOnOmega) {
  WeakFormTerms t;
  // Requests are listed in reading order, left to right: Vel from W comes before Disp from the EMF
  // leaf.
  checkFormTermLists(*parseTree("{ { " + W + " * " + om + " } + { " + EU + " * " + om + " } }"),
                     interiorT, true, t);
  EXPECT_EQ((std::vector<PhyFldC>{PhyFldC(pf_Vel, DT), PhyFldC(pf_Disp, DT)}),
            t.pfc_interior[kPost]);
  // The exact value is asked for by the EMF leaf only.
  EXPECT_EQ(std::vector<PhyFldC>{PhyFldC(pf_Disp, Exact)}, t.pfc_interiorExact[kPost]);
  EXPECT_TRUE(t.pfc_interior[intSAssembly].empty());
}

TEST_F(FormTermCheckTest, FacetTermsAreRegisteredOnSdXThenSdt) {
  WeakFormTerms t;
  // The sdt factor multiplies a sum, so W and SU must each be found as an sdt term of their own.
  checkFormTermLists(
      *parseTree("{ { " + U + " * " + sdx + " } + { { " + W + " + " + SU + " } * " + sdt + " } }"),
      boundaryT, false, t);
  // sdX: both rows; sdt: row 0 only, after the sdX terms.
  EXPECT_EQ((std::vector<PhyFldC>{PhyFldC(pf_Disp, Val), PhyFldC(pf_Vel, DT),
                                  PhyFldC(pf_Disp, DT)}),
            t.pfc_facet[0][kPost][boundaryT]);
  EXPECT_EQ(std::vector<PhyFldC>{PhyFldC(pf_Disp, Val)}, t.pfc_facet[1][kPost][boundaryT]);
  // The star leaf needs its star value, and not only as a contracting factor.
  EXPECT_EQ(std::vector<PhyFldC>{PhyFldC(pf_Disp, StarDot)}, t.pfcStar_facet[0][kPost][boundaryT]);
  EXPECT_EQ(std::vector<PhyFldC>{PhyFldC(pf_Disp, StarDot)},
            t.starNotOnlyContracting[0][kPost][boundaryT]);
  // Constant factors register nothing.
  WeakFormTerms constants;
  // The product with sdX is a valid facet term, so this runs without a stop although the constant
  // asks for no field.
  checkFormTermLists(*parseTree("{ " + one + " X " + sdx + " }"), interiorT, false, constants);
  EXPECT_TRUE(constants.pfc_facet[0][kPost][interiorT].empty());
}

TEST_F(FormTermCheckTest, ContractingIsFalseByDefaultAndTellsRequestsApart) {
  FormTermRequest a;
  EXPECT_FALSE(a.contracting);
  FormTermRequest b = a;
  b.contracting = true;
  // The flag takes part in the comparison. Without that, the union below would merge a and b and
  // one kind of request would be lost.
  EXPECT_NE(a, b);
  // Both kinds survive a union of request lists.
  EXPECT_EQ((std::vector<FormTermRequest>{a, b}), unionFormTermLists({a}, {b}));
}

TEST_F(FormTermCheckTest, TermsOnTheWrongPartStop) {
  struct Case {
    std::string tree;
    bool isInterior;
    std::string message;
  };
  // A tree without any measure is a zero form. One such summand is enough to stop, even beside a
  // valid omega term as in the second case.
  const std::vector<Case> cases = {
      {U, true, "(zeroForms.size() > 0)\n"},
      {"{ " + U + " + { " + W + " * " + om + " } }", true, "(zeroForms.size() > 0)\n"},
      {"{ " + U + " * " + sdx + " }", true, "(sdxTerms.size() > 0)\n"},
      {"{ " + U + " * " + sdt + " }", true, "(sdtTerms.size() > 0)\n"},
      {"{ " + U + " * " + om + " }", false, "(omegaForms.size() > 0)\n"},
  };
  for (const Case& c : cases) {
    // Each case gets fresh lists, since a stopped check may leave them partly filled.
    WeakFormTerms t;
    const auto tree = parseTree(c.tree);
    const std::optional<FatalEvent> stop =
        qbtest::fatalStopOf([&] { checkFormTermLists(*tree, interiorT, c.isInterior, t); });
    // Asserted rather than expected, because the next lines dereference the optional.
    ASSERT_TRUE(stop.has_value()) << c.tree;
    EXPECT_EQ(FatalForm::Fatal, stop->form) << c.tree;
    EXPECT_EQ(c.message, stop->message) << c.tree;
  }
  // The same omega term on a boundary facet: the stop depends on the interior flag, not on the
  // facet kind.
  WeakFormTerms t;
  const auto tree = parseTree("{ " + U + " * " + om + " }");
  QB_EXPECT_FATAL(checkFormTermLists(*tree, boundaryT, false, t), "(omegaForms.size() > 0)\n");
}

}  // namespace

/*
 * Checks how the name of a form configuration file is turned into the solid physics options, the
 * derivative levels and, for the action form, extra entries in the facet tables. The kForms table
 * drives most tests: each builds a Fixture with a form name and some configured options, calls
 * setupFormulation and compares the result with the table row. How many options are configured
 * matters as much as their values, because it decides which entries are kept and which are filled
 * in.
 */
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/sl/slsubconfig.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"
#include "../../config/subconfigtestsupport.h"

namespace {

using namespace qb;

// One form and its expected outcome: formulation ends in option entry 0, damping in entry 2 unless
// that entry was configured, and stressDiv affects the interior derivative level.
struct FormCase {
  std::string name;
  int formulation;
  int damping;
  bool stressDiv;
};

// Formulation 0 is the one-field form, 1 the three-field form and 2 the one-field action form. The
// damping number is not implied by the word in the name: the form ending in DampingWDamage expects
// 0.
const std::vector<FormCase> kForms = {
    {"formConfig/_EDLin1FieldForm", 0, 0, false},
    {"formConfig/_EDLin1FieldFormDamping", 0, 1, false},
    {"formConfig/_EDLin1FieldFormDampingWDamage", 0, 0, false},
    {"formConfig/_EDLin1FieldFormStressDiv", 0, 0, true},
    {"formConfig/_EDLin1FieldFormStressDivDamping", 0, 1, true},
    {"formConfig/_EDLin3FieldForm", 1, 0, false},
    {"formConfig/_EDLin3FieldFormDamping", 1, 1, false},
    {"formConfig/_EDLin3FieldFormStressDiv", 1, 0, true},
    {"formConfig/_EDLin3FieldFormStressDivDamping", 1, 1, true},
    {"formConfig/_EDLin1FieldActionForm", 2, 0, false},
    {"formConfig/_EDLin1FieldActionFormDamping", 2, 1, false},
    {"formConfig/_EDLin1FieldActionFormStressDiv", 2, 0, true},
    {"formConfig/_EDLin1FieldActionFormStressDivDamping", 2, 1, true}};

struct Fixture {
  std::unique_ptr<PhyConfig> run = qbtest::makeRun();
  SLSubConfig sub;
  // The options array gets exactly the number of entries passed in, so a test can imitate a
  // configuration that lists none, one, two or six of them.
  explicit Fixture(const std::string& form, const std::vector<int>& options) {
    sub.pConf = run.get();
    sub.inputFormFileNameWOExt = form;
    sub.physics_options.resize(static_cast<int>(options.size()));
    for (std::size_t i = 0; i < options.size(); ++i) sub.physics_options(static_cast<int>(i)) = options[i];
  }
  std::vector<int> options() const {
    return std::vector<int>(sub.physics_options.begin(), sub.physics_options.end());
  }
};

// Compares the four members that a derivative level sets; the label tells interior from facet in a
// failure.
void expectSameFlags(const DerivOrderFlags& a, const DerivOrderFlags& b, const std::string& what) {
  EXPECT_EQ(a.computeH, b.computeH) << what;
  EXPECT_EQ(a.computeDerOrderMax, b.computeDerOrderMax) << what;
  EXPECT_EQ(a.computeDH, b.computeDH) << what;
  EXPECT_EQ(a.computeD2H, b.computeD2H) << what;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

TEST(SLSubConfigFormulation, FormTableOptionsAndDerivativeLevels) {
  for (const FormCase& form : kForms) {
    SCOPED_TRACE(form.name);
    // One entry: the rest is filled; entry 5 is 0.
    Fixture one(form.name, {7});
    // The configured 7 is overwritten, since entry 0 comes from the form's name.
    one.sub.setupFormulation();
    EXPECT_EQ(one.options(), (std::vector<int>{form.formulation, 0, form.damping, 0, -1, 0}));
    EXPECT_EQ(one.sub.numTensorFields, -1);
    EXPECT_TRUE(one.sub.intInterior);
    EXPECT_TRUE(one.sub.intFacet);
    // Two entries keep the anti-plane flag, which goes to antiShearOut.txt.
    Fixture two(form.name, {1, 3});
    two.sub.setupFormulation();
    EXPECT_EQ(two.options(), (std::vector<int>{form.formulation, 3, form.damping, 0, -1, 0}));
    // The text is compared whole in every pass of the loop, so the file has to be rewritten each
    // time and not extended.
    EXPECT_EQ(fileText("antiShearOut.txt"), "3\n");
    // Six entries are kept as given, entry 2 included; entry 4 is the tensor-field count.
    Fixture six(form.name, {9, 0, 5, 2, 4, 8});
    // The configured 5 in entry 2 wins over the form's own damping, while the 9 in entry 0 is
    // still replaced.
    six.sub.setupFormulation();
    EXPECT_EQ(six.options(), (std::vector<int>{form.formulation, 0, 5, 2, 4, 8}));
    EXPECT_EQ(six.sub.numTensorFields, 4);
    // Levels: facet 1, raised to 3 for the one-field forms; interior 6 (second space
    // derivatives) wherever the balance law's stress divergence is evaluated inside the element:
    // every form but the plain action forms, which stay at 5.
    const int interior = form.stressDiv || form.formulation != 2 ? 6 : 5;
    const int facet = form.formulation == 1 ? 1 : 3;
    DerivOrderFlags expectedInterior, expectedFacet;
    // The expected flags come from the run's own coordinate manager, so the test fixes the level
    // numbers and not what each level switches on.
    one.run->coordMng.setRequiredDerivatives(expectedInterior, interior, -1);
    one.run->coordMng.setRequiredDerivatives(expectedFacet, facet, -1);
    expectSameFlags(one.sub.interiorCompL, expectedInterior, "interior");
    expectSameFlags(one.sub.facetCompL, expectedFacet, "facet");
  }
  // No entries at all: entry 0 and 1 count as 0.
  Fixture none(kForms[0].name, {});
  none.sub.setupFormulation();
  EXPECT_EQ(none.options(), (std::vector<int>{0, 0, 0, 0, -1, 0}));
}

TEST(SLSubConfigFormulation, UnknownFormStops) {
  // The comparison is exact: a well-formed but unlisted name stops, and so does a listed name with
  // one trailing space.
  Fixture f("formConfig/_EDLin2FieldForm", {0});
  QB_EXPECT_FATAL(f.sub.setupFormulation(), "the form config file not considered here\n");
  // The name is compared whole.
  Fixture g("formConfig/_EDLin1FieldForm ", {0});
  QB_EXPECT_FATAL(g.sub.setupFormulation(), "the form config file not considered here\n");
}

TEST(SLSubConfigFormulation, SpaceOnlyBasisNeedsTheThreeFieldForm) {
  for (const FormCase& form : kForms) {
    Fixture f(form.name, {0});
    // This switch has to be set before the set-up, which is where the form is checked against it.
    // Only the forms of formulation 1 get through.
    f.run->pdePseudoTimeMngr.make_basisFunctions_xDepOnly = true;
    if (form.formulation == 1) {
      f.sub.setupFormulation();
      EXPECT_EQ(f.sub.physics_options(0), 1) << form.name;
      continue;
    }
    // The notice is echoed first and the stop follows, so both texts are checked in that order.
    QB_EXPECT_ECHO_THEN_FATAL(
        f.sub.setupFormulation(),
        "for solid 1F formulation is used, but order of solution in time is zero. This results in "
        "violation of balance of angular momentum and nonsensical solutions.\nAs a result, the "
        "formulation is changed to 3 field formulation.\n",
        "Use a 3F formulation for this solid simulation so solution depending on space only can "
        "be supported\n");
  }
}

// Builds a first-order tensor with one component per value; its size must be set before the
// components are written.
vTensor<int> flagsOf(const std::vector<int>& v) {
  vTensor<int> t;
  t.setOrderDimType(1, static_cast<int>(v.size()), tenFULL);
  for (std::size_t i = 0; i < v.size(); ++i) t(static_cast<int>(i)) = v[i];
  return t;
}

// The action form needs the velocity on the facets: its key is added to three facet tables, and
// the displacement's boundary flags are copied to it.
TEST(SLSubConfigFormulation, ActionFormFacetTablesAndVelocityFlags) {
  Fixture f("formConfig/_EDLin1FieldActionForm", {0});
  f.sub.descData.genLoadT = 1;
  f.sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
  auto& bc = f.sub.descData.polySolnFld->bc_flags;
  const PhyFldC disp(1, 0), vel(2, 0), velStar(2, 14);
  bc[qbtest::descriptorOf(1)][disp] = flagsOf({1, 0});
  // Three zeros stand here beforehand, so finding two components later proves that the old
  // velocity flags were replaced and not merged.
  bc[qbtest::descriptorOf(1)][vel] = flagsOf({0, 0, 0});
  bc[qbtest::descriptorOf(2)][PhyFldC(5, 0)] = flagsOf({1});
  // A table that already holds the velocity keeps one entry.
  DiffForm::WeakFormTerms& terms = f.sub.weakFormTerms;
  // One table is partly filled in advance, with the velocity already in one of the cells that will
  // be served.
  terms.pfc_facet[0].assign(4, std::vector<DiffForm::PhyFldCList>(5));
  terms.pfc_facet[0][2][3].push_back(vel);
  f.sub.setupFormulation();
  // The second call must change nothing: each key is added only where it is not yet present, so
  // the counts below remain 1.
  f.sub.setupFormulation();
  for (int part = 0; part < 2; ++part) {
    for (int stage = 0; stage < 5; ++stage) {
      for (int cell = 0; cell < 5; ++cell) {
        // The served cells are stages 2 and 3 with cells 3 and 4, four in each of the two parts;
        // the rest must stay free of the key.
        const bool expected = (stage == 2 || stage == 3) && (cell == 3 || cell == 4);
        auto countIn = [&](const DiffForm::PairTable& table, const PhyFldC& key) {
          const auto& rows = table[static_cast<std::size_t>(part)];
          // A table may be smaller than the range tested here; a row or cell that does not exist
          // counts as holding no key.
          if (static_cast<int>(rows.size()) <= stage || static_cast<int>(rows[stage].size()) <= cell) return 0;
          const auto& list = rows[stage][cell];
          return static_cast<int>(std::count(list.begin(), list.end(), key));
        };
        SCOPED_TRACE(::testing::Message() << part << " " << stage << " " << cell);
        EXPECT_EQ(countIn(terms.pfc_facet, vel), expected ? 1 : 0);
        // The star table holds the star velocity key, whereas the other two hold the plain
        // velocity.
        EXPECT_EQ(countIn(terms.pfcStar_facet, velStar), expected ? 1 : 0);
        EXPECT_EQ(countIn(terms.pfcStar2Val_facet, vel), expected ? 1 : 0);
      }
    }
  }
  // Displacement flags are copied to the velocity; other descriptors are left alone.
  const vTensor<int>& copied = bc[qbtest::descriptorOf(1)][vel];
  ASSERT_EQ(copied.numComponents(), 2);
  EXPECT_EQ(copied(0), 1);
  EXPECT_EQ(copied(1), 0);
  EXPECT_EQ(bc[qbtest::descriptorOf(2)].count(vel), 0u);
  // The copy is its own: changing the displacement flags leaves it.
  bc[qbtest::descriptorOf(1)][disp](1) = 5;
  EXPECT_EQ(copied(1), 0);
}

}  // namespace

// Point evaluation of a physics and the prints of its fields into its sub-configuration's files,
// on one triangle element of the scalar test physics with a linear temperature field.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phyfielddispevaluator.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/physicsfactory.h"
#include "physics/element/phyelementbase.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/phydtensor.h"

using namespace qb;

namespace {

bool gNoFields = false;

// The test physics, listing no field when gNoFields is set.
class ListingPhysics : public qbtest::ScalarTestPhysics {
public:
  int getFieldList(std::vector<PhyFldC>& fields) override {
    fields.clear();
    if (!gNoFields) fields.emplace_back(pf_Vel, Val);
    return static_cast<int>(fields.size());
  }
};

std::unique_ptr<PhyPhysics> makeListingPhysics(int subConfigIndex) {
  auto physics = std::make_unique<ListingPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

vTensor<double> scalar(double v) {
  vTensor<double> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}

int countOf(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    ++n;
  return n;
}

class PhysicsPointOutput : public ::testing::Test {
protected:
  PhysicsPointOutput() : patch(1, qbtest::PhysicsComplex::triangle(), 1) {
    gNoFields = false;
    interior = patch.interiorCell(0);
    patch.element(0).interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
    qbtest::scalarPhysicsProbe().velValue = scalar(2.5);
  }
  PhyPhysics& physics() { return *patch.element(0).physics[0]; }

  struct Registration {
    qbtest::ScopedScalarPhysics scoped;
    Registration() { registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeListingPhysics); }
  } registration;
  qbtest::CellPatch patch;
  std::unique_ptr<PhyIntCellBASE> interior;
};

}  // namespace

TEST_F(PhysicsPointOutput, FieldsAtAPointWithoutReferenceValues) {
  ptCoords p;
  p.setCartesianCrdInIntCell(*interior, {0.25, 0.5});
  std::vector<vTensor<double>> values;
  std::vector<vTensor<double>> exact{scalar(-1.0)};
  EXPECT_FALSE(physics().evaluateFieldsAtPoint({PhyFldC(pf_Vel, Val), PhyFldC(pf_T, Val)}, p,
                                               interior.get(), -1, 0, false, values, exact));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_DOUBLE_EQ(values[0](), 2.5);
  EXPECT_DOUBLE_EQ(values[1](), 0.0);  // the temperature's coefficients are all zero
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_DOUBLE_EQ(exact[0](), -1.0);
}

// One line per quadrature point of the interior cell, each with the velocity, for the printed
// sub-configuration; without fields nothing at all.
TEST_F(PhysicsPointOutput, FieldsAtSamplePoints) {
  std::ostringstream out;
  EXPECT_TRUE(physics().printFieldsAtSamplePoints(out, 2, 0, 3, 3, 1, 0.001));
  const std::string text = out.str();
  std::vector<std::vector<ptCoords>> points;
  std::vector<int> counts;
  const int n = patch.element(0).getInteriorIntCellQuadPoints(points, counts, 0, 2, 0);
  ASSERT_GT(n, 1);
  EXPECT_EQ(countOf(text, "pe\t"), n);
  EXPECT_EQ(countOf(text, "\n2.5\n"), n) << text;
  EXPECT_EQ(countOf(text, "numPts1"), 1);
  EXPECT_EQ(countOf(text, "interiorNum0"), 1);
  EXPECT_EQ(countOf(text, "pt0/" + std::to_string(n) + " iNo0"), 1);

  patch.run.config().printFieldsSubConfigIndex = 1;  // another sub-configuration prints
  std::ostringstream other;
  EXPECT_TRUE(physics().printFieldsAtSamplePoints(other, 2, 0, 3, 3, 1, 0.001));
  EXPECT_EQ(countOf(other.str(), "pe\t"), n);
  EXPECT_EQ(countOf(other.str(), "2.5"), 0);

  gNoFields = true;
  std::ostringstream none;
  EXPECT_TRUE(physics().printFieldsAtSamplePoints(none, 2, 0, 3, 3, 1, 0.001));
  EXPECT_EQ(none.str(), "");
}

// The flag stream gets "1" (the sub-configuration makes tensor fields); without printing
// switches and polynomial solution nothing more; with a switch both files must exist, and the
// first gets the coefficients of every component.
TEST_F(PhysicsPointOutput, SubConfigFieldPrints) {
  PhySubConfig& sub = patch.run.sub(0);
  sub.privateOutputStream.open("flag.txt");
  physics().printSubConfigFields(0);
  sub.privateOutputStream.close();
  EXPECT_EQ(qbtest::readFileOrEmpty("flag.txt"), "1");

  patch.run.config().coefficient = true;
  QB_EXPECT_FATAL(physics().printSubConfigFields(0),
                  "subconfig files are NULL, to create them refer to the function void "
                  "PhySubConfig::setSubConfigAfterReadingsB_setPostProcessFieldComputation()\n");

  sub.fieldSolutionsOut = std::make_unique<std::ofstream>("fields.txt");
  sub.fieldSolutionsChecks = std::make_unique<std::ofstream>("checks.txt");
  physics().printSubConfigFields(0);
  sub.fieldSolutionsOut->close();
  sub.fieldSolutionsChecks->close();
  const std::string fields = qbtest::readFileOrEmpty("fields.txt");
  const int dof = physics().tensorFld[0].fieldTensor[0].pDof.dof;
  ASSERT_GT(dof, 0);
  std::ostringstream ids;
  patch.element(0).printInteriorCellIDs(ids);
  EXPECT_EQ(fields.rfind("P0e " + ids.str() + " pp 0 numF 1\ntfld0\n numFls in tensorFld 1fld T\n",
                         0),
            0u)
      << fields;
  EXPECT_NE(fields.find("j0\tindx\n\nsz\t" + std::to_string(dof) + "\n"), std::string::npos)
      << fields;
  EXPECT_GT(countOf(qbtest::readFileOrEmpty("checks.txt"), "pe\t"), 0);
}

// The derivative rows of the temperature on the element's only cell start at its first degree
// of freedom; another expected start stops.
TEST_F(PhysicsPointOutput, FieldEvaluatorChecksTheStart) {
  PhyFieldDispEvaluator evaluator;
  evaluator.physics = &physics();
  evaluator.cells = {interior.get()};
  evaluator.pfcDisp = PhyFldC(pf_T, Val);
  ptCoords p;
  p.setCartesianCrdInIntCell(*interior, {0.25, 0.25});
  dTensor rows;
  evaluator.evaluate(p, rows);
  ASSERT_EQ(rows.state, 2);
  evaluator.startPos = rows.lims(0) + 3;
  ptCoords q;
  q.setCartesianCrdInIntCell(*interior, {0.25, 0.25});
  QB_EXPECT_FATAL(evaluator.evaluate(q, rows), "(start != startPos)!\n");
}

TEST_F(PhysicsPointOutput, AdaptivityFieldsOfTheBaseOnlyNoteTheMissingFields) {
  testing::internal::CaptureStderr();
  std::ostringstream out;
  physics().printAdaptivityFields(out);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "the derived class must provide fields that wanted to be printed during "
                "adaptivity debugging\n"),
            std::string::npos);
}

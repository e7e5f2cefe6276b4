/*
 * Pins the constants that the fracture code shares through one default object: first the
 * three-entry coefficient arrays, then the relation table, row by row against literals. The last
 * two tests go through the text reader instead. After registerFracture, a database headed SLFrac
 * must end up owning an SLFracConstants manager, while one headed SL must still stop with a fatal
 * error.
 */
#include "physics/frac/slfracscalarparaflgconsts.h"

#include <sstream>

#include <gtest/gtest.h>

#include "config/phymatpropertiesscalar.h"
#include "physics/sl/slfractypes.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

TEST(FracConstantsDefault, GeometricFunctionTables) {
  const SLFracConstants& c = fracConstantsDefault();
  EXPECT_EQ(c.cAlpha[0], 2.0);
  EXPECT_EQ(c.cAlpha[1], 8.0 / 3.0);
  EXPECT_EQ(c.cAlpha[2], 3.141592653589793);
  EXPECT_EQ(c.lengthCoefficient[0], 27.0 / 256.0);
  EXPECT_EQ(c.lengthCoefficient[1], 0.375);
  EXPECT_EQ(c.lengthCoefficient[2], 0.8488263631567751);
  // The same instance on every call.
  EXPECT_EQ(&c, &fracConstantsDefault());
}

TEST(FracConstantsDefault, RelationTableEntryByEntry) {
  struct Row {
    double A, B;
    int N;
    bool F;
    double C, P, Q, PQ;
  };
  const double e = 2.718281828459045;
  // Closed forms of the two powers: 2^(5/3) - 3 and 2^(7/3) - 4.5.
  const double p5 = 0.17480210393639917, p6 = 0.5396841995794928;
  // Row order is the index into tsrConstants. PQ is the product of P and Q, e.g. 0.6567 * 1.3868 =
  // 0.91071156. If kNumTSRTypes grows, the missing rows are zero-filled and fail below until they
  // are written.
  const Row rows[kNumTSRTypes] = {
      {1.0, 1.0, 2, false, 2.0, 0, 0, 0},
      {e, 1.0 / e, 2, false, 2.0, 0, 0, 0},
      {0.5, 0.5, 2, false, 2.0, 0, 0, 0},
      {0.5, 0.5, 2, false, 2.0, -0.5, 0, 0},
      {0.5, 0.5, 2, false, 2.0, 0.03687, 20.8343, 0.7681606409999999},
      {0.5, 0.5, 2, true, 2.5, p5, 0, 0},
      {0.5, 0.5, 4, false, 2.0, p6, 0, 0},
      {0.5, 0.5, 2, false, 2.0, 1.3868, 0.6567, 0.91071156},
  };
  const SLFracConstants& c = fracConstantsDefault();
  for (int i = 0; i < kNumTSRTypes; ++i) {
    SCOPED_TRACE(i);
    const TSRConstants& t = c.tsrConstants[static_cast<std::size_t>(i)];
    const Row& r = rows[i];
    EXPECT_DOUBLE_EQ(t.GnFactor, r.A);
    EXPECT_DOUBLE_EQ(t.GtFactor, r.B);
    EXPECT_EQ(t.p, r.N);
    EXPECT_EQ(t.pIsReal, r.F);
    EXPECT_EQ(t.pReal, r.C);
    EXPECT_EQ(t.a1Factor, 1.2732395447351628);
    // Subtracting 3 from 2^(5/3), about 3.1748, cancels leading digits, so the last bits may
    // differ from the literal; hence a tolerance here.
    EXPECT_NEAR(t.a2, r.P, 1e-15);
    EXPECT_EQ(t.a3, r.Q);
    EXPECT_EQ(t.a2a3, r.PQ);
  }
}

TEST(FractureStartUp, FractureDatabasesReadThroughTheFractureConstants) {
  registerFracture();
  PhyMatPtScalarDatabase db;
  std::istringstream in("{ ft SLFrac data { descriptorSet { flag 2 } PhyMatPtDataScalar { "
                        "ScalarFlags { ( TSR tsr_linear ) } ScalarProperties { ( sn 3 ) } } } }");
  readScalarMatDatabase(in, db);
  // The cast gives null both for an absent manager and for one of another type.
  ASSERT_NE(dynamic_cast<SLFracConstants*>(db.manager.get()), nullptr);
  // Must stop the test on failure, since data[0] is read next.
  ASSERT_EQ(db.data.size(), 1u);
  EXPECT_EQ(db.data[0].ScalarFlags.at(sff_TSR), tsr_linear);
  EXPECT_EQ(db.data[0].ScalarProperties.at(sfp_sn), 3.0);
}

TEST(FractureStartUpDeathTest, OtherTypesStillHaveNoManager) {
  registerFracture();
  QB_EXPECT_ECHO_THEN_FATAL(
      {
        PhyMatPtScalarDatabase db;
        std::istringstream in("{ ft SL data { } }");
        readScalarMatDatabase(in, db);
      },
      "ft\tSL\n", "No subclass is defined fro ft");
}

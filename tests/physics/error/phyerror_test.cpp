/*
 * Checks the records that hold error-measure results: an element record owns a list of physics
 * terms, each term owns lists of computations, and a computation may own a tensor. The tests cover
 * the values of fresh records, deep copying through all these levels, and the exact text of the
 * dump. A new element record takes its adaptivity flag from a process-wide lookup, so the test
 * that installs a lookup also removes it; the dump tests rely on a known flag.
 */
#include "physics/error/phyerror.h"

#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

using qbtest::componentsOf;
using qbtest::vectorOf;
using V = std::vector<double>;

// C and the three fields checked after it start at -1, -2, -3 and -4, so swapped initialisers
// would show here.
TEST(FemErrorComputationTest, FreshValues) {
  const femError_computation c;
  EXPECT_EQ(2, c.a);
  EXPECT_EQ(2, c.b);
  EXPECT_EQ(1.0, c.bKCorrection);
  EXPECT_EQ(-1.0, c.C);
  EXPECT_EQ(-2.0, c.effective_inflow_C);
  EXPECT_EQ(-3.0, c.K_indicator);
  EXPECT_EQ(-4.0, c.effective_inflow_k_indicator);
  EXPECT_EQ(-1.0, c.E);
  EXPECT_EQ(0.0, c.e);
  EXPECT_EQ(nullptr, c.e_tNorm);
  EXPECT_EQ(-1.0, c.e_Norm);
  EXPECT_EQ(-1.0, c.hSize);
  EXPECT_EQ(0.0, c.pUncut);
  EXPECT_EQ(0, c.pTarget);
  EXPECT_EQ(-1, c.p);
  EXPECT_EQ(std::numeric_limits<int>::max(), c.s);
  EXPECT_EQ(0.8, c.E_lowerMaker);
  EXPECT_EQ(1.0, c.E_upperMaker);
  EXPECT_FALSE(c.bTemporary);

  const femError_physicsTerm t;
  EXPECT_TRUE(t.error_errorTerms.empty() && t.E_lower.empty() && t.E_upper.empty());
  // pTarget and s start at -1 in a term but at 0 and the largest int in a computation; the two
  // types do not share their defaults.
  for (int v : {t.pMin, t.pMax, t.p, t.pTarget, t.s}) EXPECT_EQ(-1, v);
  EXPECT_EQ(-1.0, t.hSize);
}

// A plain function, so that it can be installed as the lookup for the current run.
CoordinateFacts hpRunWithFlag2() {
  CoordinateFacts facts;
  facts.initialAdaptivityFlag = 2;
  return facts;
}

// The flag is read once, at construction. The record built during the run keeps 2 after the lookup
// is gone, while a new one gets 0 again.
TEST(FemErrorElementBaseTermTest, InitialFlagIsLookedUpFromTheCurrentRun) {
  EXPECT_EQ(0, femError_elementBaseTerm().adaptivtyFlag);
  setCoordinateFactsLookup(hpRunWithFlag2);
  const femError_elementBaseTerm during;
  EXPECT_EQ(2, during.adaptivtyFlag);
  EXPECT_TRUE(during.isEmpty());
  setCoordinateFactsLookup(nullptr);
  EXPECT_EQ(0, femError_elementBaseTerm().adaptivtyFlag);
  EXPECT_EQ(2, during.adaptivtyFlag);
}

// One term with two computation lists, the first left empty, so copies and dumps must keep empty
// lists in place. The sizes are binary fractions, which compare and print exactly.
femError_elementBaseTerm recordWithTensor() {
  femError_computation c;
  c.e = 0.125;
  c.e_tNorm = std::make_unique<vTensor<double>>(vectorOf({1, 2}));
  femError_physicsTerm term;
  term.error_errorTerms.resize(2);
  term.error_errorTerms[1].push_front(c);
  term.E_lower = {0.5};
  femError_elementBaseTerm record;
  record.physics_errorTerms.push_back(term);
  record.elementSize = 0.25;
  record.adaptivtyFlag = 1;
  return record;
}

TEST(FemErrorElementBaseTermTest, CopiesAreDeepAndAssignCanClearTheFlag) {
  femError_computation c;
  c.e_tNorm = std::make_unique<vTensor<double>>(vectorOf({3, 4}));
  femError_computation copy(c);
  (*c.e_tNorm)(0) = -1;
  ASSERT_NE(nullptr, copy.e_tNorm);
  EXPECT_EQ((V{3, 4}), componentsOf(*copy.e_tNorm));
  // Assigning a computation without a tensor must also drop the tensor the target held; copy still
  // owns (3, 4) at this point.
  c = femError_computation();
  copy = c;
  EXPECT_EQ(nullptr, copy.e_tNorm);

  femError_elementBaseTerm source = recordWithTensor();
  for (bool clearFlag : {false, true}) {
    femError_elementBaseTerm target;
    // The second argument clears only the flag of the target: 1 becomes 0 when it is true, and the
    // size and the terms are copied either way.
    target.assign(source, clearFlag);
    EXPECT_EQ(clearFlag ? 0 : 1, target.adaptivtyFlag);
    EXPECT_EQ(0.25, target.elementSize);
    ASSERT_EQ(1u, target.physics_errorTerms.size());
    EXPECT_EQ((V{0.5}), target.physics_errorTerms[0].E_lower);
    const auto& copied = target.physics_errorTerms[0].error_errorTerms[1].front();
    EXPECT_EQ(0.125, copied.e);
    ASSERT_NE(nullptr, copied.e_tNorm);
    // Different addresses with equal components show that the tensor was cloned, not shared.
    EXPECT_NE(source.physics_errorTerms[0].error_errorTerms[1].front().e_tNorm.get(),
              copied.e_tNorm.get());
    EXPECT_EQ((V{1, 2}), componentsOf(*copied.e_tNorm));
  }
  femError_elementBaseTerm copy2(source);
  // Emptiness depends on the list of terms alone: source counts as empty here although its element
  // size is still 0.25 and its flag 1.
  source.physics_errorTerms.clear();
  EXPECT_FALSE(copy2.isEmpty());
  EXPECT_TRUE(source.isEmpty());
}

std::string dumpOf(const femError_elementBaseTerm& record) {
  std::ostringstream out;
  record.print(out);
  return out.str();
}

TEST(FemErrorElementBaseTermTest, DumpOfARecordWithoutPhysics) {
  femError_elementBaseTerm record;
  record.elementSize = 1.5;
  EXPECT_EQ("adaptivtyFlag\t0\nelementSize\n1.5\nphysics_errorTerms\t0\n", dumpOf(record));
}

TEST(FemErrorElementBaseTermTest, DumpOfTermsAndComputations) {
  femError_elementBaseTerm record = recordWithTensor();
  // A second computation without a tensor, so the dump shows both the tensor text and the
  // NULLTENSOR mark.
  femError_computation plain;
  plain.bTemporary = true;
  plain.pTarget = 3;
  record.physics_errorTerms[0].error_errorTerms[1].push_back(plain);
  record.physics_errorTerms[0].E_upper = {1.0, 2.0};
  record.physics_errorTerms[0].p = 2;

  std::ostringstream tensorText;
  // The tensor part of the expected text comes from the tensor's own output, so this test does not
  // pin that format.
  tensorText << vectorOf({1, 2});
  // Both computations keep their defaults in these fields, so they share this piece of text.
  const std::string computationHead = "\tC\t-1\teffective_inflow_C\t-2\tK-indicator\t-3"
                                      "\teffective_inflow_k_indicator\t-4\tE\t-1";
  const std::string expected =
      "adaptivtyFlag\t1\nelementSize\n0.25\nphysics_errorTerms\t1\n"
      "physics#_0\n"
      "pMin\t-1\tpMax\t-1\tp\t2\tpTarget\t-1\ts\t-1\thSize\t-1"
      "\nE_lower\t\nsz\t1\n0.5\n"
      "\nE_upper\t\nsz\t2\n1\n2\n"
      "\nerror_errorTerms\t2\n"
      "error_0\tnumErrorComputations_0\n"
      "error_1\tnumErrorComputations_2\n"
      "comp#_0\n"
      "a\t2\tb\t2" + computationHead + "\te\t0.125\thSize\t-1\tpUncut\t0\tpTarget\t0\tp\t-1"
      "\ts\t2147483647\tE_lowerMaker\t0.8\tE_upperMaker\t1\tbTemporary\t0\n"
      "\tbKCorrection\t1\te_Norm\t-1\ne_tNorm\n" + tensorText.str() + "\n\n"
      "comp#_1\n"
      "a\t2\tb\t2" + computationHead + "\te\t0\thSize\t-1\tpUncut\t0\tpTarget\t3\tp\t-1"
      "\ts\t2147483647\tE_lowerMaker\t0.8\tE_upperMaker\t1\tbTemporary\t1\n"
      "\tbKCorrection\t1\te_Norm\t-1\ne_tNorm\nNULLTENSOR\n\n"
      "\n";
  EXPECT_EQ(expected, dumpOf(record));
  // The stream operator must give the same text as a direct call of print.
  std::ostringstream viaStream;
  viaStream << record;
  EXPECT_EQ(expected, viaStream.str());
}

// A record held through its base prints through the holder's own print.
TEST(FemErrorElementBaseTermTest, PrintIsVirtual) {
  struct Tagged : femError_elementBaseTerm {
    void print(std::ostream& out) const override { out << "tagged"; }
  };
  const std::unique_ptr<femError_elementBaseTerm> record = std::make_unique<Tagged>();
  std::ostringstream out;
  out << *record;
  EXPECT_EQ("tagged", out.str());
}

} // namespace

/*
 * Checks how post-solution terms are read from text, changed by a later hp part and written back.
 * Most tests feed a short string to a stream reader and compare members or the written form;
 * expected trees go through the same reader and writer, so their comparison does not depend on
 * print layout. Reading has two stages on one configuration: readPostSolutionFile builds terms,
 * normalizers and default tolerances, then readHpConfig sets tolerances, evaluation levels and
 * adaptive lists. hpBaseConfig supplies the first stage to most tests of the second. Bad input is
 * checked by catching the fatal stop and comparing its message.
 */
#include "physics/error/phypostsolution.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/inputfile.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Works for whatever has an output operator, so trees, tolerances, options and whole
// configurations can be compared as text.
template <class T>
std::string textOf(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The written form of an expression given as text, with the frame and field set as the test says.
std::string operatorTreeText(const std::string& text) {
  std::istringstream in(text);
  PhyOperatorTreeNode node;
  in >> node;
  return textOf(node);
}

// Passing the expected expression through the reader and writer turns it into the same form as the
// tree under test. Spacing and the order of keys inside a leaf then need not match the input by
// hand, but the nesting of the braces still counts.
std::string derivedTreeText(const std::string& text) {
  std::istringstream in(text);
  PhyDerivedTreeNode node;
  in >> node;
  return textOf(node);
}

// Goes through the record's print method, where textOf would use an output operator.
std::string recordText(const PhyOpsRecord& record) {
  std::ostringstream out;
  record.print(out);
  return out.str();
}

// Frame 0 for each facet kind, for tests that do not look at frames. With these zeros and an
// interior frame of 0, the interior tree of a record prints without the C r mark that the first
// test expects.
const std::array<int, kFacetKinds> kFramesGlobal{{0, 0, 0, 0, 0}};

// One integral term with three expressions and one derived term.
const char* const kTwoTermFile =
    "errorFile 1 derived 1\n"
    "term0 { name energy a 3 b 4 bMin 0.5 }\n"
    "stats 2 : { S solved V max } { V min }\n"
    "normalizer { Simple size 1 : 0 Norm L1 power_dFactorBN 2 power_constantBN 0.25 }\n"
    "nOper 3\n"
    "op 0 [ < P 0 > ]\n"
    "op 1 { [ < P 0 c * > ] * [ < t sdt > ] }\n"
    "op 2 [ < t SMF P 0 > ]\n"
    "interior 0\n"
    "facets inf -1 out 2 intr 1 bndry 0\n"
    "derivedTerms\n"
    "dterm { name ratio }\n"
    "stats 1 : { S rejected V count }\n"
    "normalizer { Direct [ < N 0 D interior > ] }\n"
    "{ [ < N 0 D interior > ] + [ < N 0 D facet F bndry > ] }\n";

// Follows one integral and one derived term from the text to each stored member. The interior
// frame and one facet entry are 1 here, so the effect of the frame on the copied expressions shows
// up as well.
TEST(PhyPostSolutionFileTest, ReadsEveryMemberOfTheTerms) {
  PhyPostSolutionConfig config;
  std::istringstream in(kTwoTermFile);
  config.readPostSolutionFile(in, 1, {{0, 0, 0, 1, 0}}, false, {});

  EXPECT_EQ(1, config.nPostSolTermsIntegrals);
  EXPECT_EQ(1, config.nPostSolTermsDerived);
  EXPECT_EQ(2, config.nPostSolTermsTotal);
  // Terms per field are off and the field list is empty, which still counts as one field. That is
  // why the inner index is 0 throughout this test.
  EXPECT_EQ(1, config.nFieldsForTerm);

  ASSERT_EQ(1u, config.errorParFixedsInt.size());
  EXPECT_EQ("energy", config.errorParFixedsInt[0].name);
  EXPECT_EQ(3.0, config.errorParFixedsInt[0].a);
  EXPECT_EQ(4.0, config.errorParFixedsInt[0].b);
  EXPECT_EQ(0.5, config.errorParFixedsInt[0].bMin);
  ASSERT_EQ(2u, config.statRequestsInt[0].size());
  EXPECT_EQ(slv_solved, config.statRequestsInt[0][0].state);
  EXPECT_EQ(val_max, config.statRequestsInt[0][0].value);
  // The second request gives V but no S, so its state is the default, slv_accepted.
  EXPECT_EQ(slv_accepted, config.statRequestsInt[0][1].state);
  EXPECT_EQ(val_min, config.statRequestsInt[0][1].value);

  // The tolerances keep their defaults until the hp part.
  ASSERT_EQ(1u, config.errorVarInt[0].size());
  EXPECT_EQ("{ eT 2 Nm L2 T 0 F 0.8 1.2 }", textOf(config.errorVarInt[0][0]));

  const PhyErrorNormalizer& norm = config.normalizersInt[0][0];
  EXPECT_EQ(1, norm.flgSize);
  // A Simple list is kept twice: as the plain indices and as the tree built from them. Index 0
  // becomes an inflow leaf plus a boundary leaf for term 0, which is what the tree comparison
  // below expects.
  EXPECT_EQ(std::vector<int>{0}, norm.simpleIndices);
  EXPECT_EQ(mo_L1, norm.norm);
  EXPECT_EQ(2.0, norm.power_dFactorBN);
  EXPECT_EQ(0.25, norm.power_constantBN);
  EXPECT_EQ(derivedTreeText("{ [ < D facet F inf N 0 > ] + [ < D facet F bndry I 0 NI 0 N 0 > ] }"),
            textOf(norm.tree));

  const PhyOpsRecord& record = config.phyOpsInt[0][0];
  ASSERT_EQ(3u, record.opers.size());
  // The expressions stay as they were read. The interior and facet slots hold changed copies: op 0
  // has no C r here, while the interior copy made from it does.
  EXPECT_EQ(operatorTreeText("[ < P 0 > ]"), textOf(record.opers[0]));
  EXPECT_EQ(1, record.interiorEval);
  EXPECT_EQ(operatorTreeText("[ < P 0 C r > ]"), textOf(record.interior));
  // inflow not given; outflow held only an SMF leaf: off in both classes.
  EXPECT_EQ(0, record.facetEval[0][inflowT]);
  // The first index of facetEval picks the facet class: print labels 0 as facetErrforIvert!=0 and
  // 1 as facetErrforIvert==0. Both must be off here, because an expression made of nothing but an
  // SMF leaf leaves nothing to evaluate at outflow.
  EXPECT_EQ(0, record.facetEval[0][outflowT]);
  EXPECT_EQ(0, record.facetEval[1][outflowT]);
  // intr: the time-normal factor vanishes on vertical facets.
  EXPECT_EQ(1, record.facetEval[0][interiorT]);
  EXPECT_EQ(0, record.facetEval[1][interiorT]);
  // Both factors of the product get the C r mark, and the star on the first one stays. Dropping
  // the star is particular to outflow.
  EXPECT_EQ(operatorTreeText("{ [ < P 0 c * C r > ] * [ < t sdt C r > ] }"),
            textOf(record.facetOps[0][interiorT]));
  EXPECT_EQ(1, record.facetEval[0][boundaryT]);
  EXPECT_EQ(1, record.facetEval[1][boundaryT]);
  // The boundary copy of op 0 carries no C r although the interior one does, so the mark follows
  // the frame of each slot and not the expression.
  EXPECT_EQ(operatorTreeText("[ < P 0 > ]"), textOf(record.facetOps[1][boundaryT]));

  EXPECT_EQ("ratio", config.postSolNamesDerived[0].name);
  // The derived block gives just a name, so a keeps its default of 2.
  EXPECT_EQ(2.0, config.postSolNamesDerived[0].a);
  ASSERT_EQ(1u, config.statRequestsDerived[0].size());
  EXPECT_EQ(slv_rejected, config.statRequestsDerived[0][0].state);
  EXPECT_EQ(val_count, config.statRequestsDerived[0][0].value);
  // flgSize tells how the normalizer was given: a positive number is the length of a Simple list,
  // 0 stands for a Direct expression, and -1 is what the hp tests find once a normalizer has been
  // dropped.
  EXPECT_EQ(0, config.normalizersDerived[0][0].flgSize);
  EXPECT_EQ(derivedTreeText("[ < N 0 D interior > ]"),
            textOf(config.normalizersDerived[0][0].tree));
  EXPECT_EQ(derivedTreeText("{ [ < N 0 D interior > ] + [ < N 0 D facet F bndry > ] }"),
            textOf(config.phyOpsDerived[0][0]));
}

// The field count is set even when there are no terms to hold it, while the term containers stay
// empty.
TEST(PhyPostSolutionFileTest, FilesWithoutTerms) {
  struct Case {
    bool perField;
    std::vector<phyF> fields;
    int expectedFields;
  };
  // Without terms per field the count is 1 whatever the list holds; with them it is the length of
  // the list, here 3.
  for (const Case& c : {Case{false, {}, 1}, Case{true, {phyF(1), phyF(2), phyF(3)}, 3}}) {
    PhyPostSolutionConfig config;
    std::istringstream in("# a comment first\nnoTerms 0 derived 0 derivedTerms\n");
    config.readPostSolutionFile(in, 0, kFramesGlobal, c.perField, c.fields);
    EXPECT_EQ(0, config.nPostSolTermsTotal);
    EXPECT_TRUE(config.phyOpsInt.empty());
    EXPECT_TRUE(config.errorVarInt.empty());
    EXPECT_TRUE(config.phyOpsDerived.empty());
    EXPECT_TRUE(config.normalizersDerived.empty());
    EXPECT_EQ(c.expectedFields, config.nFieldsForTerm);
  }
}

// Reads the same text as the first test, now with two fields, so each term is held twice. Operator
// leaves take the physical field of their copy, whereas leaves over other terms take the position
// of the copy as their component.
TEST(PhyPostSolutionFileTest, PerFieldCopiesTakeTheirFieldAndComponent) {
  PhyPostSolutionConfig config;
  std::istringstream in(kTwoTermFile);
  config.readPostSolutionFile(in, 0, kFramesGlobal, true, {phyF(1), phyF(2)});
  ASSERT_EQ(2, config.nFieldsForTerm);
  ASSERT_EQ(2u, config.phyOpsInt[0].size());
  ASSERT_EQ(2u, config.errorVarInt[0].size());
  // Leaves without a field take the field of their copy, in every key.
  for (int k = 0; k < 2; ++k) {
    const PhyOpsRecord& record = config.phyOpsInt[0][static_cast<size_t>(k)];
    // The field list starts at 1 and the copies at 0, so copy 0 belongs to phyF(1) and copy 1 to
    // phyF(2).
    const phyF expected = phyF(k + 1);
    for (const PhyOperatorTreeNode* leaf :
         {&record.opers[0], &record.interior, &record.facetOps[0][boundaryT],
          &record.facetOps[1][boundaryT]}) {
      EXPECT_EQ(expected, leaf->op.pfc.phyF);
      EXPECT_EQ(expected, leaf->op.pfcStar.phyF);
      EXPECT_EQ(expected, leaf->op.pfcExact.phyF);
    }
    // The intr expression is a product, so its root has no leaf of its own to check; the P leaf is
    // the left child.
    EXPECT_EQ(expected, record.facetOps[0][interiorT].left->op.pfc.phyF);
  }
  EXPECT_EQ(1, config.phyOpsInt[0][1].facetEval[0][boundaryT]);

  // The field-0 normalizer is copied whole, its tree with the field's component.
  const PhyErrorNormalizer& copy = config.normalizersInt[0][1];
  // Copy 1 must match the normalizer read from the file in its flag, norm, powers and index list.
  // The tree is the one part that differs.
  EXPECT_EQ(1, copy.flgSize);
  EXPECT_EQ(mo_L1, copy.norm);
  EXPECT_EQ(2.0, copy.power_dFactorBN);
  EXPECT_EQ(0.25, copy.power_constantBN);
  EXPECT_EQ(std::vector<int>{0}, copy.simpleIndices);
  // The component is the position of the copy and not the field number: copy 1 stands for phyF(2)
  // but its leaves say C 1.
  EXPECT_EQ(derivedTreeText("{ [ < D facet F inf N 0 C 1 > ] + "
                            "[ < D facet F bndry I 0 NI 0 N 0 C 1 > ] }"),
            textOf(copy.tree));
  // Derived terms follow the same rule, both in a Direct normalizer and in the expression itself.
  EXPECT_EQ(derivedTreeText("[ < N 0 D interior C 1 > ]"),
            textOf(config.normalizersDerived[0][1].tree));
  EXPECT_EQ(derivedTreeText("{ [ < N 0 D interior C 1 > ] + [ < N 0 D facet F bndry C 1 > ] }"),
            textOf(config.phyOpsDerived[0][1]));
  // Field 0 keeps component 0.
  EXPECT_EQ(derivedTreeText("{ [ < N 0 D interior > ] + [ < N 0 D facet F bndry > ] }"),
            textOf(config.phyOpsDerived[0][0]));
}

// The record is read on its own here, without a configuration around it. At outflow the SMF
// summand falls away, the sum shrinks to its other side, and the star on that side is removed, so
// { [ P 0 c * ] + [ t SMF P 0 ] } ends as [ P 0 ].
TEST(PhyOpsRecordTest, OutflowDropsStarSidesAndTakesBaseValues) {
  PhyOpsRecord record;
  std::istringstream in(
      "nOper 2 op 0 { [ < P 0 c * > ] + [ < t SMF P 0 > ] } op 1 [ < t EMS P 0 > ]\n"
      "interior -1 facets inf 1 out 0 intr -1 bndry -1\n");
  in >> record;
  // An index of -1 means that no expression is given for the place, which leaves its evaluation
  // flag at 0.
  EXPECT_EQ(0, record.interiorEval);
  EXPECT_EQ(1, record.facetEval[0][inflowT]);
  EXPECT_EQ(1, record.facetEval[1][inflowT]);
  // Outflow stays on because one summand survives. In the two-term file the SMF leaf stood alone,
  // and there the same step turned outflow off.
  EXPECT_EQ(1, record.facetEval[0][outflowT]);
  EXPECT_EQ(1, record.facetEval[1][outflowT]);
  EXPECT_EQ(operatorTreeText("[ < P 0 > ]"), textOf(record.facetOps[0][outflowT]));
  // Inflow takes its expression unchanged; the outflow rewriting must not reach it, so EMS stays
  // EMS.
  EXPECT_EQ(operatorTreeText("[ < t EMS P 0 > ]"), textOf(record.facetOps[0][inflowT]));
  EXPECT_EQ(0, record.facetEval[0][interiorT]);
  EXPECT_EQ(0, record.facetEval[1][boundaryT]);
}

// An EMS leaf is not dropped at outflow as an SMF leaf is, but becomes EMF with the rest of the
// leaf kept.
TEST(PhyOpsRecordTest, OutflowRenamesEMSLeaves) {
  PhyOpsRecord record;
  std::istringstream in("nOper 1 op 0 [ < t EMS P 0 > ] interior -1 facets inf -1 out 0 "
                        "intr -1 bndry -1");
  in >> record;
  EXPECT_EQ(1, record.facetEval[0][outflowT]);
  EXPECT_EQ(operatorTreeText("[ < t EMF P 0 > ]"), textOf(record.facetOps[0][outflowT]));
}

// A tree is written just where its flag is set. The intr slot uses the sdt expression, which is
// off in the second facet class, so that class prints a 0 with no tree after it.
TEST(PhyOpsRecordTest, PrintWritesEveryLevelAndTheSetTrees) {
  PhyOpsRecord record;
  std::istringstream in("nOper 2 op 0 [ < P 0 > ] op 1 [ < t sdt > ] interior 1 "
                        "facets inf -1 out -1 intr 1 bndry 0");
  in >> record;
  const std::string a = operatorTreeText("[ < P 0 > ]");
  const std::string s = operatorTreeText("[ < t sdt > ]");
  // The inf and out slots write the first class alone, while intr and bndry write both. The
  // labels, tabs and line breaks are compared exactly.
  const std::string expected = "nOper\t2\n"
                               "opers\t0\n" + a + "\n"
                               "opers\t1\n" + s + "\n"
                               "interiorEval\t1\n"
                               "interior\n" + s + "\n"
                               "facets\n"
                               "facet\tinf\nfacetEval[0]\t0\n"
                               "facet\tout\nfacetEval[0]\t0\n"
                               "facet\tintr\nfacetEval[0]\t1\nfacetErrforIvert!=0\n" + s + "\n"
                               "facetEval[1]\t0\n"
                               "facet\tbndry\nfacetEval[0]\t1\nfacetErrforIvert!=0\n" + a + "\n"
                               "facetEval[1]\t1\nfacetErrforIvert==0\n" + a + "\n";
  EXPECT_EQ(expected, recordText(record));
}

// The sum grows from the left, with an inflow and then a boundary leaf for each index: ((a3 + b3)
// + a5) + b5. Lower-case simple and upper-case Size are accepted here just as Simple size is
// elsewhere.
TEST(PhyErrorNormalizerTest, SimpleListBuildsLeftAssociatedSum) {
  PhyErrorNormalizer normalizer;
  std::istringstream in("{ simple Size 2 : 3 5 }");
  in >> normalizer;
  EXPECT_EQ(2, normalizer.flgSize);
  EXPECT_EQ((std::vector<int>{3, 5}), normalizer.simpleIndices);
  const std::string a3 = "[ < D facet F inf N 3 > ]";
  const std::string b3 = "[ < D facet F bndry I 0 NI 0 N 3 > ]";
  const std::string a5 = "[ < D facet F inf N 5 > ]";
  const std::string b5 = "[ < D facet F bndry I 0 NI 0 N 5 > ]";
  // The nesting is part of the comparison; the same four leaves grouped in another way would print
  // differently and fail.
  EXPECT_EQ(derivedTreeText("{ { { " + a3 + " + " + b3 + " } + " + a5 + " } + " + b5 + " }"),
            textOf(normalizer.tree));
  EXPECT_TRUE(normalizer.isSet());
}

// Skipping goes word by word. The reader cannot know that 5 belongs to weight, so the value gets a
// note of its own, and the T read earlier is kept.
TEST(PhyErrorTolTest, UnknownWordsAreSkippedWithANote) {
  PhyErrorTol tol;
  std::istringstream in("{ T 2 weight 5 }");
  ::testing::internal::CaptureStderr();
  in >> tol;
  // Fetching the text also ends the capture, so this has to come before the checks, whose own
  // output should not be swallowed.
  const std::string notes = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(2.0, tol.T);
  EXPECT_EQ("tolerance block: skipping unknown word weight\n"
            "tolerance block: skipping unknown word 5\n",
            notes);
}

// Read from a file, the note also says where the word stands.
TEST(PhyErrorTolTest, UnknownWordsOfAFileNameTheFileAndLine) {
  {
    // The inner block closes the stream at its end, so the text is on disk before InputFile opens
    // it.
    std::ofstream out("tolerance.txt");
    out << "{ T 2\nweight 5 }\n";
  }
  PhyErrorTol tol;
  // InputFile knows its name and current line. The string stream in the test above has neither,
  // which is why its notes end after the word.
  InputFile in("tolerance.txt");
  ::testing::internal::CaptureStderr();
  in >> tol;
  const std::string notes = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(2.0, tol.T);
  EXPECT_EQ("tolerance block: skipping unknown word weight (file tolerance.txt, line 2)\n"
            "tolerance block: skipping unknown word 5 (file tolerance.txt, line 2)\n",
            notes);
}

TEST(PhyErrorTolTest, BlockReadsAndWritesBack) {
  PhyErrorTol tol;
  std::istringstream in("{ eT Adap Nm L1 T 0.5 F 0.25 3 }");
  in >> tol;
  // The evaluation type is read as a word but written as its number: Adap becomes 3, and the
  // default Eval shows up as 2 in other tests.
  EXPECT_EQ("{ eT 3 Nm L1 T 0.5 F 0.25 3 }", textOf(tol));
}

// Empty blocks leave names, powers, tolerances and normalizers at their defaults, so the expected
// text shows those defaults. print and the output operator are both checked, because they order
// and label the same data differently.
TEST(PhyPostSolutionConfigTest, PrintAndDumpOfAFileWithOneTermEach) {
  PhyPostSolutionConfig config;
  std::istringstream in(
      "errorFile 1 derived 1\n"
      "t { }\n stats 0 :\n normalizer { }\n"
      "nOper 1 op 0 [ < P 0 > ] interior 0 facets inf -1 out -1 intr -1 bndry -1\n"
      "derivedTerms\n"
      "d { name x }\n stats 0 :\n normalizer { }\n [ < N 0 > ]\n");
  config.readPostSolutionFile(in, 0, kFramesGlobal, false, {});
  const std::string leaf = operatorTreeText("[ < P 0 > ]");
  const std::string dleaf = derivedTreeText("[ < N 0 > ]");
  const std::string tol = "{ eT 2 Nm L2 T 0 F 0.8 1.2 }";
  const std::string record = "nOper\t1\nopers\t0\n" + leaf +
                             "\ninteriorEval\t1\ninterior\n" + leaf +
                             "\nfacets\n"
                             "facet\tinf\nfacetEval[0]\t0\n"
                             "facet\tout\nfacetEval[0]\t0\n"
                             "facet\tintr\nfacetEval[0]\t0\nfacetEval[1]\t0\n"
                             "facet\tbndry\nfacetEval[0]\t0\nfacetEval[1]\t0\n";
  // print keeps the tolerance and expression of a term together. The facet maxima read 1 although
  // each facet index in the text is -1. It writes four columns per facet class, while the dump
  // below writes five values.
  const std::string printed =
      "nPostSolTermsIntegrals\t1\nnPostSolTermsTotal\t2\nnFieldsForTerm\t1\n"
      "interEvalMax\t1\nallFacetEvalMax\t1\nevalMax\t1\n"
      "facetEvalMax\nfacetEvalMax[0]\n1\t1\t1\t1\t\nfacetEvalMax[1]\n1\t1\t1\t1\t\n"
      "\nphyOpsInt\n\n"
      "postProcessInt0\n"
      "field0 of postProcessInt\t0errorTols ...\n" + tol + "\nexpression\n\n" + record + "\n\n" +
      "nPostSolTermsDerived\t1\nphyOpsDerived\n\n"
      "postProcessInt0\tindex\t0\n"
      "field0 of postProcessInt\t0\tindex\t0\nerrorTols ...\n" + tol + "\nexpression\n\n" +
      dleaf + "\n";
  std::ostringstream out;
  config.print(out);
  EXPECT_EQ(printed, out.str());

  // The options come last in the dump and have a test of their own, so their text is taken from
  // their writer and not spelled out here.
  const std::string hp = textOf(config.hpConfig);
  // The dump goes container by container: first the integral expressions, then their tolerances
  // and names, then the same for the derived terms. The two sz lines in a row are the number of
  // terms and the number of fields in the term.
  const std::string dump =
      "nPostSolTermsIntegrals\t1\nnPostSolTermsDerived\t1\nnPostSolTermsTotal\t2\n"
      "nFieldsForTerm\t1\ninterEvalMax\t1\nallFacetEvalMax\t1\nevalMax\t1\n"
      "phyOpsInt\t\nsz\t1\nsz\t1\n" + record + "\n"
      "errorVarInt\t\nsz\t1\nsz\t1\n" + tol + "\n"
      "errorParFixedsInt\t\nsz\t1{\nname\t\na\t2\nb\t2\nbMin\t1\n\n"
      "phyOpsDerived\t\nsz\t1\nsz\t1\n" + dleaf + "\n"
      "errorVarDerived\t\nsz\t1\nsz\t1\n" + tol + "\n"
      "postSolNamesDerived\t\nsz\t1{\nname\tx\na\t2\nb\t2\nbMin\t1\n\n"
      "facetEvalMax\n\nsz\t2\nsz\t5\n1\n1\n1\n1\n1\nsz\t5\n1\n1\n1\n1\n1\n"
      "hpConfig\n" + hp;
  EXPECT_EQ(dump, textOf(config));
}

// Each case stops at a different place in the file and must give the exact message, including the
// line break where there is one.
TEST(PhyPostSolutionFileTest, MalformedInputStops) {
  // The shortest valid start of a term: a name, an empty block, no statistics and an empty
  // normalizer.
  const std::string term = "t { }\n stats 0 :\n normalizer { }\n";
  // One expression that no place uses. It completes a term so that reading can go on to the
  // derived terms or to the check of references.
  const std::string ops = "nOper 1 op 0 [ < P 0 > ] interior -1 facets inf -1 out -1 intr -1 "
                          "bndry -1\n";
  struct Case {
    std::string text;
    bool perField;
    std::string message;
  };
  // With a single expression, -1 and 0 are the valid indices, so 1, 3 and -2 stop. References are
  // bounded in the same way: a derived expression may use just earlier derived terms, so term 0
  // cannot name itself, and with one field per term C 1 is already out of range.
  const std::vector<Case> cases = {
      {"", false, "invalid file format for reading double\n"},
      {"f x derived 0 d", false, "invalid file format for reading integer\n"},
      {"f -1 derived 0 d", false, "the number of integral terms is negative: -1\n"},
      {"f 0 derived", false, "end of input while reading the number of derived terms\n"},
      {"f 0 derived 0 d", true, "terms per field are asked for, but the field list is empty\n"},
      {"f 1 derived 0 t { a 1", false,
       "end of input while reading the closing } of the named parameter block"},
      {"f 1 derived 0 t { } stats -2 :", false,
       "the statistics request count of a term is negative: -2\n"},
      {"f 1 derived 0 t { } stats 0 : n x", false, "errorNormalizer not start with {"},
      {"f 1 derived 0 t { } stats 0 : n { Simple sz 1 : 0 }", false,
       "wrong format: correct format is: Simple   size   : (n)     nNumbers\n"},
      {"f 1 derived 0 t { } stats 0 : n { Simple size 1 0 0 }", false,
       "wrong format: correct format is: Simple   size   : (n)     nNumbers\n"},
      {"f 1 derived 0 t { } stats 0 : n { Simple size 0 : }", false, "size should be > 0\n"},
      {"f 1 derived 0 t { } stats 0 : n { Simple size 1 : 0 Direct [ < N 0 > ] }", false,
       " dat.flgSize > 0, data read with simple method before\n"},
      {"f 1 derived 0 " + term + "nOper 1 op 0 [ < P 0 > ] interior 1", false,
       "the interior index 1 names no expression of the 1 of the operator record\n"},
      {"f 1 derived 0 " + term + "nOper 1 op 0 [ < P 0 > ] interior -2", false,
       "the interior index -2 names no expression of the 1 of the operator record\n"},
      {"f 1 derived 0 " + term + "nOper 1 op 0 [ < P 0 > ] interior 0 facets inf 0 out 3", false,
       "the facet index 3 names no expression of the 1 of the operator record\n"},
      {"f 1 derived 0 " + term + "nOper 1 op 0 [ < P 0 > ] interior 0 facets inf 0", false,
       "end of input while reading the facet index\n"},
      {"f 1 derived 0 t { } stats 0 : n { Simple size 1 : 4 } " + ops + "d", false,
       "the errorNormalizer of integral term 0 names integral term 4, which does not exist\n"},
      {"f 1 derived 1 " + term + ops + "d " + term + "[ < N 1 > ]", false,
       "the expression of derived term 0 refers to integral term 1, which does not exist\n"},
      {"f 1 derived 1 " + term + ops + "d " + term + "[ < ND 0 > ]", false,
       "the expression of derived term 0 refers to derived term 0, which is not an earlier "
       "derived term\n"},
      {"f 1 derived 1 " + term + ops + "d " + term + "[ < N 0 C 1 > ]", false,
       "the expression of derived term 0 refers to field 1 of integral term 0, which has 1 "
       "fields\n"},
      {"f 1 derived 1 " + term + ops + "d t { } stats 0 : n { Direct [ < ND 3 > ] } [ < N 0 > ]",
       false, "the errorNormalizer of derived term 0 refers to derived term 3, which does not "
              "exist\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Turns the fatal stop into a value holding its message, so the loop can go on to the next
    // case. The configuration is built inside, which means a half-read one never reaches another
    // case.
    const auto stop = qbtest::fatalStopOf([&] {
      PhyPostSolutionConfig config;
      std::istringstream in(c.text);
      config.readPostSolutionFile(in, 0, kFramesGlobal, c.perField, {});
    });
    // Must be an ASSERT, since the next line reads through the optional. A case that does not stop
    // therefore ends the whole test, and the trace names its text.
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(c.message, stop->message);
  }
}

// The other tests catch the stop; this one lets it happen in a child process to check the exit
// status as well. The message is matched as a pattern within the error output, so its line break
// can be left out.
TEST(PhyPostSolutionFileTest, FatalStopExitsWithStatusTwo) {
  EXPECT_EXIT(
      {
        PhyPostSolutionConfig config;
        std::istringstream in("f 1 derived 0 t { } stats 0 : n { Simple size 0 : }");
        config.readPostSolutionFile(in, 0, kFramesGlobal, false, {});
      },
      ::testing::ExitedWithCode(2), "size should be > 0");
}

// Two integral terms (interior and intr facet expressions) and one derived term over integral
// term 1; integral term 0 has a Direct normalizer without a norm of its own.
const char* const kHpBaseFile =
    "f 2 derived 1\n"
    "t0 { } stats 0 : n { Direct [ < N 0 > ] power_dFactorBN 3 power_constantBN 0.5 }\n"
    "nOper 1 op 0 [ < P 0 > ] interior 0 facets inf -1 out -1 intr 0 bndry -1\n"
    "t1 { } stats 0 : n { }\n"
    "nOper 1 op 0 [ < P 0 > ] interior 0 facets inf -1 out -1 intr 0 bndry -1\n"
    "derivedTerms\n"
    "d0 { } stats 0 : n { } [ < N 1 > ]\n";

// Returns a fresh configuration on each call, because readHpConfig changes what it is given: it
// sets evaluation levels and can drop normalizers. Each case therefore starts from the same state.
PhyPostSolutionConfig hpBaseConfig() {
  fillTensorOpTables();
  PhyPostSolutionConfig config;
  std::istringstream in(kHpBaseFile);
  config.readPostSolutionFile(in, 0, kFramesGlobal, false, {});
  return config;
}

// F0 and F1 are the stored bounds, meaning factor times T, and not the factors as read. Factors
// 0.8 and 1.2 with T 0.5 are expected as 0.4 and 0.6.
struct TolExpect {
  double F0, F1, T;
  MatrixOperationType Nm;
  OpEvalType eT;
};

// Compares the numbers with a small rounding allowance, since the bounds are products, and names
// the tolerance in failure messages.
void expectTol(const PhyErrorTol& tol, const TolExpect& e, const std::string& which) {
  SCOPED_TRACE(which);
  EXPECT_DOUBLE_EQ(e.F0, tol.F[0]);
  EXPECT_DOUBLE_EQ(e.F1, tol.F[1]);
  EXPECT_DOUBLE_EQ(e.T, tol.T);
  EXPECT_EQ(e.Nm, tol.Nm);
  EXPECT_EQ(e.eT, tol.eT);
}

// The text gives a flag and a value each for the two factors, T, the norm, the integral evaluation
// type and the derived one, followed by the counted blocks and the options. Flag 0 means the value
// is read but not used, as the L1 of the first case shows: the norm stays L2.
TEST(PhyHpConfigTest, OverrideFlagsBlocksAndDerivedLevels) {
  struct Case {
    std::string name;
    std::string text;
    double externalT;
    bool noneMode;
    TolExpect int0, int1, der0;
    // Follows the flag of T and not its value: it is true in both cases with a negative T and
    // false when the flag is 0.
    bool tolFromConfig;
    // False in the cases that choose f2ep_pMinConfig for f2e_poly, true for the other two choices.
    bool frontOrderTransfer;
    int interiorEval;  // of both integral records
    // One entry per adaptive term, in step with dFactors and constants. A term without a
    // normalizer gives mo_None and zeros; one whose normalizer has no norm takes that of its
    // tolerance.
    std::vector<MatrixOperationType> norms;
    std::vector<double> dFactors, constants;
  };
  // In the first case the block of term 0 sets T to 0.2 and F to 0.9 and 1.1. The lower bound is
  // 0.9 * 0.2 = 0.18, but flag 2 puts the upper factor back to 2.0, giving 0.4. In the second, the
  // block sets integral term 1 to noEval and the derived term that uses it lifts it to Eval, not
  // to Adap, so the one adaptive entry is the derived term's. A negative factor is stored
  // unscaled, hence -1 with T at 0.
  const std::vector<Case> cases = {
      // Flag 1 before the blocks, flag 2 after them; the block of term 0 sets its T and F.
      {"flags 1 and 2",
       "# F0\n1 0.5\n2 2.0\n1 0.1\n0 L1\n1 Adap\n2 noEval\n"
       "1 0 x { T 0.2 F 0.9 1.1 }\n0\n"
       "{ f2e_poly fe2e_pMax regularity_check Krivodonova_indicator }",
       -1.0, false,
       {0.9 * 0.2, 2.0 * 0.2, 0.2, mo_L2, oe_Adap},
       {0.5 * 0.1, 2.0 * 0.1, 0.1, mo_L2, oe_Adap},
       {0.5 * 0.1, 2.0 * 0.1, 0.1, mo_L2, oe_noEval},
       true, true, 3,
       {mo_L2, mo_None}, {3.0, 0.0}, {0.5, 0.0}},
      // Flags 0: defaults, F vanishes with T; the Adap derived term raises integral term 1.
      {"flags 0",
       "0 0.3 0 0.4 0 0.7 0 L1 0 Adap 0 Adap\n"
       "1 1 x { eT noEval }\n1 0 x { eT Adap }\n"
       "{ f2e_poly f2ep_pMinConfig }",
       -1.0, false,
       {0.0, 0.0, 0.0, mo_L2, oe_Eval},
       {0.0, 0.0, 0.0, mo_L2, oe_Eval},
       {0.0, 0.0, 0.0, mo_L2, oe_Adap},
       false, false, 2,
       {mo_None}, {0.0}, {0.0}},
      // The external tolerance replaces the one read; noneMode drops the blocks unchecked.
      {"external T and noneMode",
       "0 0.8 0 1.2 2 0.01 2 L1 2 Adap 0 Eval\n"
       "1 7 D { T 9 } \n0\n"
       "{ f2e_poly fe2ep_pLocalEstimate }",
       0.5, true,
       {0.4, 0.6, 0.5, mo_L1, oe_Adap},
       {0.4, 0.6, 0.5, mo_L1, oe_Adap},
       {0.4, 0.6, 0.5, mo_L1, oe_Eval},
       true, true, 3,
       {mo_None, mo_None}, {0.0, 0.0}, {0.0, 0.0}},
      // Flag T 1 with a negative T: not applied; flag 2 with a negative T: applied after.
      {"negative T flag 1",
       "1 -1 0 1.2 1 -1 0 L2 0 Eval 0 Eval 0 0 { f2e_poly f2ep_pMinConfig }",
       -1.0, false,
       {-1.0, 0.0, 0.0, mo_L2, oe_Eval},
       {-1.0, 0.0, 0.0, mo_L2, oe_Eval},
       {-1.0, 0.0, 0.0, mo_L2, oe_Eval},
       true, false, 2, {}, {}, {}},
      {"negative T flag 2",
       "2 -1 0 1.2 2 -1 0 L2 0 Eval 0 Eval 0 0 { f2e_poly f2ep_pMinConfig }",
       -1.0, false,
       {-1.0, -1.2, -1.0, mo_L2, oe_Eval},
       {-1.0, -1.2, -1.0, mo_L2, oe_Eval},
       {-1.0, -1.2, -1.0, mo_L2, oe_Eval},
       true, false, 2, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyPostSolutionConfig config = hpBaseConfig();
    std::istringstream in(c.text);
    // The external tolerance of -1 in most cases is ignored, while 0.5 replaces the 0.01 of the
    // text. noneMode lets the third case name integral term 7, which would otherwise stop the
    // read.
    const HpConfigResult result = config.readHpConfig(in, c.externalT, c.noneMode);
    expectTol(config.errorVarInt[0][0], c.int0, "integral 0");
    expectTol(config.errorVarInt[1][0], c.int1, "integral 1");
    expectTol(config.errorVarDerived[0][0], c.der0, "derived 0");
    EXPECT_EQ(c.tolFromConfig, config.tolFromConfig);
    EXPECT_EQ(c.frontOrderTransfer, result.setFrontOrderTransfer);
    for (int t = 0; t < 2; ++t) {
      const PhyOpsRecord& record = config.phyOpsInt[static_cast<size_t>(t)][0];
      // The flag of 1 set by the first stage becomes the evaluation level of the term: 2 for Eval
      // and 3 for Adap, in the interior and in both facet classes.
      EXPECT_EQ(c.interiorEval, record.interiorEval);
      EXPECT_EQ(c.interiorEval, record.facetEval[0][interiorT]);
      EXPECT_EQ(c.interiorEval, record.facetEval[1][interiorT]);
      // A place without an expression stays at 0 whatever the level of its term.
      EXPECT_EQ(0, record.facetEval[0][inflowT]);
    }
    EXPECT_EQ(static_cast<int>(c.norms.size()), config.nAdaptiveTerms);
    EXPECT_EQ(c.norms, config.adaptiveNormTypes);
    EXPECT_EQ(c.dFactors, config.adaptiveDFactors);
    EXPECT_EQ(c.constants, config.adaptiveConstants);
    // Normalizers outlive the hp part just with the Krivodonova indicator. With other checks the
    // one of term 0 is reset to -1, and its adaptive entry, if there is one, reads mo_None.
    const bool keepsNormalizer = config.hpConfig.regularity_check == reg_Krivodonova_indicator;
    EXPECT_EQ(keepsNormalizer ? 0 : -1, config.normalizersInt[0][0].flgSize);
  }
}

// Builds its own configuration because it needs three fields. The tag D is followed by one block
// per field, and the tag x by one block that serves them all.
TEST(PhyHpConfigTest, DTagReadsOneBlockPerField) {
  fillTensorOpTables();
  PhyPostSolutionConfig config;
  std::istringstream file(kHpBaseFile);
  config.readPostSolutionFile(file, 0, kFramesGlobal, true, {phyF(1), phyF(2), phyF(3)});
  std::istringstream in("0 0.8 0 1.2 0 0 0 L2 0 Eval 0 Eval\n"
                        "2 0 D { T 1 } { eT noEval } { F 2 3 } 1 x { T 4 }\n0\n"
                        "{ f2e_poly f2ep_pMinConfig }");
  config.readHpConfig(in, -1.0, false);
  expectTol(config.errorVarInt[0][0], {0.8, 1.2, 1.0, mo_L2, oe_Eval}, "term 0 field 0");
  // This block gives no T, yet the T 1 of the first block applies here and to field 2. The noEval
  // set here does not pass on, since field 2 is expected at Eval.
  expectTol(config.errorVarInt[0][1], {0.8, 1.2, 1.0, mo_L2, oe_noEval}, "term 0 field 1");
  expectTol(config.errorVarInt[0][2], {2.0, 3.0, 1.0, mo_L2, oe_Eval}, "term 0 field 2");
  // One shared block sets T to 4 for the three fields, so the default factors give 0.8 * 4 = 3.2
  // and 1.2 * 4 = 4.8.
  for (int j = 0; j < 3; ++j)
    expectTol(config.errorVarInt[1][static_cast<size_t>(j)], {3.2, 4.8, 4.0, mo_L2, oe_Eval},
              "term 1");
  // The noEval field's expressions follow its level.
  EXPECT_EQ(1, config.phyOpsInt[0][1].interiorEval);
  EXPECT_EQ(2, config.phyOpsInt[0][2].interiorEval);
}

TEST(PhyErrorTolTest, FactorsAndLaterTolerances) {
  PhyPostSolutionConfig config = hpBaseConfig();
  std::istringstream in("0 0.8 0 1.2 1 0.1 0 L2 1 Adap 0 Eval\n"
                        "1 1 x { F -2 1.5 }\n0\n{ f2e_poly f2ep_pMinConfig }");
  config.readHpConfig(in, -1.0, false);
  // A reference into the configuration, so the checks after setTolerance see the changed values.
  PhyErrorTol& t1 = config.errorVarInt[1][0];
  // A negative factor is not multiplied by T: -2 stays -2, while the upper bound becomes 1.5 * 0.1
  // = 0.15.
  EXPECT_DOUBLE_EQ(-2.0, t1.F[0]);
  EXPECT_DOUBLE_EQ(0.15, t1.F[1]);
  EXPECT_DOUBLE_EQ(-2.0, t1.lowerFactor());
  EXPECT_DOUBLE_EQ(1.5, t1.upperFactor());

  // The list starts with an entry and the counts with -1 to show that collecting appends to the
  // list but sets the counts afresh.
  std::vector<PhyErrorTol*> list{nullptr};
  int countInt = -1;
  int countDerived = -1;
  EXPECT_EQ(2, config.collectAdaptiveTolerances(list, countInt, countDerived));
  EXPECT_EQ(2, countInt);
  EXPECT_EQ(0, countDerived);
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ(nullptr, list[0]);
  // The collected pointers lead to the tolerances inside the configuration and not to copies, so
  // they hold just as long as it and its containers stay in place.
  EXPECT_EQ(&config.errorVarInt[0][0], list[1]);
  EXPECT_EQ(&t1, list[2]);

  // A later tolerance moves the bounds with it; a negative one changes nothing.
  config.setTolerance(2.0);
  EXPECT_DOUBLE_EQ(2.0, t1.T);
  // The unscaled -2 also survives a new tolerance, while the upper bound follows it: 1.5 * 2 = 3.
  EXPECT_DOUBLE_EQ(-2.0, t1.F[0]);
  EXPECT_DOUBLE_EQ(3.0, t1.F[1]);
  EXPECT_DOUBLE_EQ(1.6, config.errorVarInt[0][0].F[0]);
  // The derived term is not adaptive and so was not collected, but the new tolerance reaches it
  // too: 1.2 * 2 = 2.4.
  EXPECT_DOUBLE_EQ(2.4, config.errorVarDerived[0][0].F[1]);
  config.setTolerance(-1.0);
  EXPECT_DOUBLE_EQ(2.0, t1.T);
  EXPECT_DOUBLE_EQ(1.5, t1.upperFactor());
}

// With T at 0 both bounds are 0 and the factors cannot be had by dividing them by T, so they must
// be available separately.
TEST(PhyErrorTolTest, ZeroTargetGivesTheFactorsRead) {
  PhyPostSolutionConfig config = hpBaseConfig();
  std::istringstream in("0 0.8 0 1.2 0 0.1 0 L2 0 Eval 0 Eval 0 0 { f2e_poly f2ep_pMinConfig }");
  config.readHpConfig(in, -1.0, false);
  const PhyErrorTol& tol = config.errorVarInt[0][0];
  EXPECT_EQ(0.0, tol.T);
  EXPECT_EQ(0.0, tol.F[0]);
  EXPECT_DOUBLE_EQ(0.8, tol.lowerFactor());
  EXPECT_DOUBLE_EQ(1.2, tol.upperFactor());
  // Not configured: an outside tolerance is not taken.
  config.setTolerance(3.0);
  // Flag 0 left the tolerance unconfigured, so 3.0 is refused. In the test before, flag 1 was
  // given and 2.0 was taken.
  EXPECT_EQ(0.0, tol.T);
}

// Covers values that are changed on reading, a comment in the middle of the block and an unknown
// key, which does not stop the read.
TEST(PhyHpAdaptivityOptionsTest, ReadsAndWritesEveryKey) {
  PhyHpAdaptivityOptions options;
  std::istringstream in(
      "{ maxNumErrors2Store 0 decreaseP4coarsen_pAdaptive 1 # a comment\n"
      "changeExtrusionOrder 5 maxExtrusionPolyOrder 7 f2fErrorMergingOption pa_prevSln "
      "f2eErrorMergingOption f2e_eConservative f2e_poly f2ep_pMinConfig f2e_poly_tol 0.25 "
      "e2e_poly fe2e_pMax e2eErrorMergingOption pa_prevSln e2e_poly_tol 0.5 "
      "regularity_check convergence_rate_check normalizationLevel physicsLT unknownKey }");
  in >> options;
  // A 0 is turned into the no-limit value, which is written as -1 and is also the default.
  EXPECT_EQ(PhyHpAdaptivityOptions::kNoLimit, options.maxNumErrors2Store);
  EXPECT_TRUE(options.decreaseP4coarsen_pAdaptive);
  // Read as a number and kept as a truth value, so the 5 is written back as 1.
  EXPECT_TRUE(options.changeExtrusionOrder);
  EXPECT_EQ(7, options.maxExtrusionPolyOrder);
  // Neither polynomial option chooses fe2ep_pLocalEstimate in this text, though it is the default
  // of both.
  EXPECT_FALSE(options.usesLocalEstimatePoly);
  // The layout is not uniform: most values follow their key after a tab, while the two tolerances,
  // the regularity check and the normalization level stand on a line of their own.
  EXPECT_EQ("{\t"
            "maxNumErrors2Store\t-1\n"
            "decreaseP4coarsen_pAdaptive\t1\n"
            "changeExtrusionOrder\t1\n"
            "maxExtrusionPolyOrder\t7\n"
            "f2fErrorMergingOption\tpa_prevSln\n"
            "f2eErrorMergingOption\tf2e_eConservative\n"
            "f2e_poly\tf2ep_pMinConfig\n"
            "f2e_poly_tol\n0.25\n"
            "e2e_poly\tfe2e_pMax\n"
            "e2eErrorMergingOption\tpa_prevSln\n"
            "e2e_poly_tol\n0.5\n"
            "regularity_check\nconvergence_rate_check\n"
            "normalizationLevel\nphysicsLT\n"
            "}\n",
            textOf(options));

  const PhyHpAdaptivityOptions defaults;
  EXPECT_EQ("{\tmaxNumErrors2Store\t-1\ndecreaseP4coarsen_pAdaptive\t0\nchangeExtrusionOrder\t0\n"
            "maxExtrusionPolyOrder\t-1\nf2fErrorMergingOption\tpa_prevSln\n"
            "f2eErrorMergingOption\tf2e_eConservative\nf2e_poly\tfe2ep_pLocalEstimate\n"
            "f2e_poly_tol\n0\ne2e_poly\tfe2ep_pLocalEstimate\ne2eErrorMergingOption\tpa_prevSln\n"
            "e2e_poly_tol\n0\nregularity_check\nreg_no\nnormalizationLevel\npatchLT\n}\n",
            textOf(defaults));
}

TEST(PhyHpConfigTest, MalformedInputStops) {
  // A valid first part with all flags 0, ending in a space so that a case can go straight on with
  // its block counts.
  const std::string flags = "0 0.8 0 1.2 0 0 0 L2 0 Eval 0 Eval ";
  struct Case {
    std::string text;
    std::string message;
  };
  // The base file has integral terms 0 and 1 and derived term 0, so integral term 2 is one past
  // the end and derived term -1 lies before the start.
  const std::vector<Case> cases = {
      {"0 x", "invalid file format for reading double\n"},
      {"0", "invalid file format for reading double\n"},
      {flags + "-1", "the number of integral tolerance blocks is negative: -1\n"},
      {flags + "1 2 x { }", "a tolerance block names integral term 2, which does not exist\n"},
      {flags + "0 1 -1 x { }", "a tolerance block names derived term -1, which does not exist\n"},
      {flags + "0 1 0 x { T 1", "end of input while reading the closing } of the tolerance block"},
      {flags + "0 0 ( }", "hpAdaptivityOptions does not start with {"},
      {flags + "0 0 { normalizationLevel other }",
       "update istream& operator>>(istream& input, patchLevelT & tp) !\n"},
      {flags + "0 0 { f2e_poly_tol", "invalid file format for reading double\n"},
      {flags + "0 0 { maxNumErrors2Store",
       "end of input while reading an hpAdaptivityOptions value\n"},
      {flags + "0 0 { e2e_poly", "invalid input parameter\n"},
      {flags + "0 0 { maxNumErrors2Store 1", "invalid file format for reading double\n"},
      {"0 0.8 0 1.2 0 0 0 L2 1 Adap 0 Eval 0 0 { regularity_check Krivodonova_indicator }",
       "ivalid power option\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Built outside the caught part, so a stop while reading the base file would not be taken for
    // the expected one.
    PhyPostSolutionConfig config = hpBaseConfig();
    // The last case needs a normalizer norm that cannot be used, and it is set directly here. It
    // takes effect because that case makes the terms adaptive and chooses the indicator that keeps
    // normalizers. The case is picked by its message, so the text here and in the table must stay
    // the same.
    if (c.message == "ivalid power option\n") config.normalizersInt[0][0].norm = mo_Contr;
    const auto stop = qbtest::fatalStopOf([&] {
      std::istringstream in(c.text);
      config.readHpConfig(in, -1.0, false);
    });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(c.message, stop->message);
  }
}

}  // namespace

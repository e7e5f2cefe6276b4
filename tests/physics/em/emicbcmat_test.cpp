#include "physics/em/emicbcmat.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "physics/em/ade.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

EMMatIJ readRecord(const std::string& text) {
  EMMatIJ r;
  std::istringstream in(text);
  r.read(in);
  return r;
}

// The value of the one instruction of a scalar set, or -1 when it has none.
double onlyValue(const TensorInstructionSet<gScalar>& set) {
  return set.instructionSize == 1 ? set.instructionValues[0].value : -1.0;
}

const std::string kScalarSet = "{ tensor { order 0 } size 1 sym all 2.5 }";

} // namespace

TEST(EMMaterialRecord, KeysAndTheirSpellings) {
  enum Member { Eps, Sig, Inc };
  struct Case {
    const char* key;
    Member member;
  };
  const Case cases[] = {{"eps", Eps},       {"Eps", Eps},        {"eps8", Eps},
                        {"Eps8", Eps},      {"epsilon", Eps},    {"Epsilon", Eps},
                        {"sig", Sig},       {"Sig", Sig},        {"sigma", Sig},
                        {"Sigma", Sig},     {"epsInc", Inc},     {"EpsInc", Inc},
                        {"eps8Inc", Inc},   {"Eps8Inc", Inc},    {"epsilonInc", Inc},
                        {"EpsilonInc", Inc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const EMMatIJ r = readRecord(std::string("{ ") + c.key + " " + kScalarSet + " }");
    EXPECT_EQ(c.member == Eps ? 2.5 : -1.0, onlyValue(r.eps8Inst));
    EXPECT_EQ(c.member == Sig ? 2.5 : -1.0, onlyValue(r.sigInst));
    EXPECT_EQ(c.member == Inc ? 2.5 : -1.0, onlyValue(r.eps8IncInst));
    EXPECT_EQ(0, r.epswlInst.instructionSize);
  }
  for (const char* key : {"epswl", "Epswl"}) {
    SCOPED_TRACE(key);
    const EMMatIJ r = readRecord(std::string("{ ") + key +
                                 " { tensor { order 0 } size 1 sym all 1 2 d { } d { } } }");
    ASSERT_EQ(1, r.epswlInst.instructionSize);
    ASSERT_EQ(1u, r.epswlInst.instructionValues[0].numbers.size());
    EXPECT_EQ(2u, r.epswlInst.instructionValues[0].numbers[0].numbers.size());
    EXPECT_EQ(0, r.eps8Inst.instructionSize);
  }
}

TEST(EMMaterialRecord, MalformedRecordsStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      // Record keys are whole words: a longer word that begins with one is no key.
      {"{ sigmaE { } }", "invalid option\n"},
      {"{ epsilonR { } }", "invalid option\n"},
      {"eps { }", "istream should start with {"},
      {"{ eps { tensor { order 0 } size 0 } ", "end of input while reading the closing } of the "
                                               "material record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readRecord(c.text); }));
  }
  QB_EXPECT_ECHO_THEN_FATAL(readRecord("{ sigmaE 1 }"), "buf:\tsigmaE\n", "invalid option\n");
}

TEST(EMMaterialRecord, ClearedAsABlockWithoutMaterial) {
  EMMatIJ r = readRecord(std::string("{ eps ") + kScalarSet + " sig " + kScalarSet +
                         " epswl { tensor { order 0 } size 1 sym all 1 1 d { } } }");
  r.clearAsEmpty();
  for (valDepT vt : {r.eps8vt, r.sigvt, r.epswlvt, r.SIGMAvt, r.eps8Incvt}) EXPECT_EQ(vd_z, vt);
  EXPECT_EQ(0, r.eps8Inst.instructionSize);
  EXPECT_TRUE(r.eps8Inst.instructionValues.empty());
  EXPECT_EQ(vd_z, r.sigInst.valueDependence);
  EXPECT_TRUE(r.epswlInst.instructionValues.empty());
  EXPECT_TRUE(r.epswlInst.values.isEmpty());
}

TEST(EMMaterialRecord, CopiesShareOrRenewTheirDispersionRecords) {
  registerEMBase();
  EMMatIJ source = readRecord("{ epswl { tensor { order 0 } size 1 sym all 2 1 d { } 1 d { } } }");
  auto& terms = source.epswlInst.instructionValues[0].numbers;
  ASSERT_EQ(2u, terms.size());
  std::shared_ptr<datGL2> owned(createDatGL2(kADEDataType));
  std::shared_ptr<datGL2> shared(createDatGL2(kADEDataType));
  terms[0].ade = owned;
  terms[0].ownsAde = true;
  terms[1].ade = shared;
  terms[1].ownsAde = false;
  {
    const EMMatIJ copy = source;
    const auto& copied = copy.epswlInst.instructionValues[0].numbers;
    ASSERT_EQ(2u, copied.size());
    // An owned record is not shared: the copy has a fresh record of the same type.
    ASSERT_NE(nullptr, copied[0].ade);
    EXPECT_NE(owned.get(), copied[0].ade.get());
    EXPECT_EQ(kADEDataType, copied[0].ade->typeCode);
    EXPECT_EQ(shared.get(), copied[1].ade.get());
    EXPECT_EQ(3, shared.use_count());
    EXPECT_EQ(2, owned.use_count());
  }
  // Each holder let go of its records once.
  EXPECT_EQ(2, shared.use_count());
  EXPECT_EQ(2, owned.use_count());
  resetProcessState();
}

TEST(EMMaterialRecord, PrintedForm) {
  EMMatIJ r = readRecord(std::string("{ eps ") + kScalarSet + " }");
  r.eps8vt = vd_c;
  std::ostringstream out;
  printEMMatIJ(out, r);
  const std::string built = "{\ttensor\t{\torder\t0\tdimension\t-1\ttype\ttenFULL\t}\n"
                            "InstrucionSize\t1\n\t#InstructionValue0\t\\#\n\t#Instruction\n"
                            "\t\tSumbol\tall\t\n\t#Value\n\t\t2.5\n}\n";
  const std::string never = "{\ttensor\tERROR:Value tensor empty\nInstrucionSize\t0\n}\n";
  EXPECT_EQ("---------------eps8\neps8Inst\n" + built + "\n" +
                "eps8vt\nc\teps8d\nNULLTENSOR\n"
                "---------------sig\nsigInst\n" + never + "\n" +
                "sigvt\nneval\tsigd\nNULLTENSOR\n"
                "SIGMAvt\nneval\tsigd\nNULLTENSOR\n"
                "---------------eps8Inc\neps8IncInst\n" + never + "\n" +
                "eps8Incvt\nneval\teps8Incd\nNULLTENSOR\n"
                "---------------epswl\nepswlInst\n" + never + "\n" +
                "epswlvt\nneval\n",
            out.str());
}

TEST(EMNonlinearOptions, OptionsAndBlocks) {
  struct Case {
    const char* text;
    int optionNumber, I, m;
    std::vector<double> parameters;
    bool single, has;
  };
  const Case cases[] = {
      {"{ optionNumber 10 I 0 m 2 parameters { 1 2.5 } }", 10, 0, 2, {1.0, 2.5}, true, true},
      {"{ optionNumber 3 }", 3, -1, -1, {}, false, true},
      {"{ I 1 m 0 }", -1, 1, 0, {}, true, false},
      {"{ I 1 }", -1, 1, -1, {}, false, false},
      {"{ }", -1, -1, -1, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EMNonlinearOption o;
    std::istringstream in(c.text);
    o.read(in);
    EXPECT_EQ(c.optionNumber, o.optionNumber);
    EXPECT_EQ(c.I, o.I);
    EXPECT_EQ(c.m, o.m);
    EXPECT_EQ(c.parameters, o.parameters);
    EXPECT_EQ(c.single, o.isSingleDependency);
    EXPECT_EQ(c.has, o.hasOption);
  }

  EMNonlinearBlock block;
  std::istringstream in("{ comp 0 1 { optionNumber 2 } comp 1 1 { I 1 m 0 } }");
  block.read(in);
  EXPECT_TRUE(block.isSet);
  EXPECT_EQ(2, block.options[0][1].optionNumber);
  EXPECT_TRUE(block.options[1][1].isSingleDependency);
  EXPECT_FALSE(block.options[0][0].hasOption);
  EMNonlinearBlock empty;
  std::istringstream none("{ }");
  empty.read(none);
  EXPECT_FALSE(empty.isSet);

  struct Stop {
    const char* text;
    const char* message;
  };
  const Stop stops[] = {
      {"{ comp 2 0 { } }", "block index must be 0 or 1"},
      {"{ comp 0 -1 { } }", "block index must be 0 or 1"},
      {"{ part 0 0 { } }", "invalid option\n"},
      {"{ comp 0 0 { law 3 } }", "invalid option\n"},
      {"{ comp 0 0 { I x } }", "invalid file format for reading double\n"},
      {"comp 0 0 { } }", "istream should start with {"},
      {"{ comp 0 0 optionNumber }", "istream should start with {"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.text);
    EMNonlinearBlock b;
    std::istringstream text(s.text);
    EXPECT_EQ(s.message, qbtest::stopMessageOf([&] { b.read(text); }));
  }
}

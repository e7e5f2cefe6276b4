// A physics' post-solution statistics and its element energy records: the records of an element
// of the test physics against records built field by field here, and the statistics entries that
// a solved patch touches.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfigservices.h"
#include "mesh/sdgpatch.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"
#include "physics/postprocess/phypostprocessenergyfront.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// Little-endian bytes of the binary records, appended field by field.
struct Bytes {
  std::string data;
  Bytes& i32(std::int32_t v) { return raw(&v, 4); }
  Bytes& u8(std::uint8_t v) { return raw(&v, 1); }
  Bytes& f64(double v) { return raw(&v, 8); }
  Bytes& f64s(std::initializer_list<double> vs) {
    for (double v : vs) f64(v);
    return *this;
  }

private:
  Bytes& raw(const void* p, std::size_t n) {
    data.append(static_cast<const char*>(p), n);
    return *this;
  }
};

PhyPostSolAccumulator record(std::initializer_list<std::pair<PhyTermPart, double>> parts) {
  PhyPostSolAccumulator r;
  for (const auto& part : parts) r.parts[part.first] = qbtest::scalarOf(part.second);
  return r;
}

PPScalarTermFactor factorOf(double factor, MatrixOperationType op, bool derived, int term) {
  PPScalarTermFactor f;
  f.factor = factor;
  f.operation = op;
  f.derived = derived;
  f.term = term;
  return f;
}

PhyErrorTol toleranceOf(OpEvalType eT) {
  PhyErrorTol t;
  t.eT = eT;
  return t;
}

// One element of the test physics on a patch with a 64-bit id, and its energy set-up: one e_t
// term (SS 0, JJ 1, EE 2) and one e_x term with factor 2 (SS 3, JJ 4, EE 5), no sources; the
// e_t records have initial values, the e_x records interior values.
class ElementRecords : public ::testing::Test {
protected:
  qbtest::ElementRun run;
  newMesh::SDGPatch meshPatch;
  std::unique_ptr<PhyPatch> patch;
  PhyElementBase element;
  qbtest::ScalarTestPhysics physics;

  void SetUp() override {
    installPhySubConfigServices();
    fillTensorOpTables();
    meshPatch.id = (std::int64_t{1} << 32) + 5;
    patch = std::make_unique<PhyPatch>(&meshPatch);
    patch->timeRange.minTime = 1.0 / 3.0;
    patch->timeRange.maxTime = 2.5;
    element.locInPatch = 3;
    element.inflowLevel = 2;
    physics.patch = patch.get();
    physics.peParent = &element;

    auto* terms = new PPEnergyTerms();
    sub().energyTerms.reset(terms);
    PPEnergyBalanceTerms& balance = terms->energyBalance;
    balance.setSizes(1, 1, 0);
    balance.etTerms[0].ppTermNoSS = 0;
    balance.etTerms[0].ppTermNoJJ = 1;
    balance.etTerms[0].ppTermNoEE = 2;
    balance.exTerms[0].factor = 2.0;
    balance.exTerms[0].ppTermNoSS = 3;
    balance.exTerms[0].ppTermNoJJ = 4;
    balance.exTerms[0].ppTermNoEE = 5;

    PPScalarTerm first, second;
    first.factors = {factorOf(2.0, mo_Iden, false, 0), factorOf(1.0, mo_Iden, true, 0)};
    // The L2 norm of (3, 4), and a term number the physics does not have (counts 0).
    second.factors = {factorOf(1.0, mo_L2, true, 1), factorOf(3.0, mo_Iden, false, 9)};
    terms->scalarTerms = {first, second};
    terms->numScalarTerms = 2;

    physics.postSolAccumulators = {
        {record({{tp_outflow, 2.0}, {tp_initial, 3.0}, {tp_total, 5.0}})},
        {record({{tp_initial, 7.0}, {tp_total, 11.0}})},
        {record({{tp_outflow, 1.0}, {tp_initial, 4.0}, {tp_volume, 9.5}, {tp_total, 6.0}})},
        {record({{tp_outflow, 0.25}, {tp_interior, 1.5}, {tp_total, 4.0}})},
        {record({{tp_interior, 0.5}, {tp_total, 2.0}})},
        {record({{tp_outflow, 1.0}, {tp_interior, 3.0}, {tp_total, 1.0}})}};
    physics.postSolTensors = {{qbtest::scalarOf(0.25)}, {qbtest::vectorOf({3.0, 4.0})}};
  }

  PhySubConfig& sub() { return run.sub(0); }
  PPEnergyTerms& terms() { return *sub().energyTerms; }

  // The exact block and one front term (numbers 0, 1, 2) become available.
  void withExactSolution() {
    sub().setHasExactSolution(true);
    terms().energyBalance.hasExact = true;
    terms().hasExactTermsFront = true;
    terms().setFrontSizes(1, 0);
    terms().frontTerms[0].ppTermNoUmuStarIni = 0;
  }

  std::string stageText() {
    std::ostringstream out;
    physics.writeStageData(out, true);
    return out.str();
  }
  std::string stageBinary() {
    std::ostringstream out(std::ios::binary);
    physics.writeStageData(out, false);
    return out.str();
  }
};

const std::string kLocationText = "4294967301\t3\t2\t0.3333333333333333\t2.5\n";
const std::string kFlagsText = "\t1\t1\t0\n";
// Loss form: outflow, inflow, initial, interior lines (e_t, then e_x), then "\t\t" and -balance.
const std::string kSSText = "\t-2\t-0.5\n\t-3\t0\n\t-3\t0\n\t0\t-3\n\t\t-13\n";
const std::string kJJText = "\t-7\t0\n\t-7\t0\n\t0\t-1\n\t\t-15\n";
const std::string kEEText = "\t-1\t-2\n\t-4\t0\n\t-4\t0\n\t0\t-6\n\t\t-8\n";
// 2 x 5 + 0.25, and |(3, 4)| + 3 x 0.
const std::string kCombinedText = "\t2\t10.25\t5\n";

Bytes headerBytes() {
  Bytes b;
  b.i32(5).i32(3).i32(2).f64(1.0 / 3.0).f64(2.5).u8(1).u8(1).u8(0);
  b.f64s({-2, -0.5, -3, 0, -3, 0, 0, -3, -13});
  b.f64s({-7, 0, -7, 0, 0, -1, -15});
  return b;
}

TEST_F(ElementRecords, StageDataWithoutExactSolutionEndsWithBothMarkersZero) {
  EXPECT_EQ(stageText(), kLocationText + kFlagsText + kSSText + kJJText + kCombinedText +
                             "\t0\n" + "\n\t0\n");
  Bytes expected = headerBytes();
  expected.i32(2).f64(10.25).f64(5.0).i32(0).i32(0);
  EXPECT_EQ(stageBinary(), expected.data);
}

TEST_F(ElementRecords, StageDataWithExactSolutionCarriesTheExactBlockAndFrontValues) {
  withExactSolution();
  // Front values of records 0, 1, 2: initial + inflow of 0, initial of 0, outflow of 0,
  // initial + inflow of 1, volume of 2.
  EXPECT_EQ(stageText(), kLocationText + kFlagsText + kSSText + kJJText + kCombinedText + "\t1\n" +
                             kEEText + "\n\t1\n\n" + "3\t3\t2\t7\t9.5\n");
  Bytes expected = headerBytes();
  expected.i32(2).f64(10.25).f64(5.0).i32(1);
  expected.f64s({-1, -2, -4, 0, -4, 0, 0, -6, -8});
  expected.i32(1).f64s({3, 3, 2, 7, 9.5});
  EXPECT_EQ(stageBinary(), expected.data);
}

TEST_F(ElementRecords, EnergyFrontRecordReportsItsPresenceFlagsAndStopsBeforeTheFronts) {
  withExactSolution();
  // The EE block needs every EE term number among the records.
  terms().energyBalance.exTerms[0].ppTermNoEE = 6;
  std::ostringstream out;
  PPEnergyFacetFlags flags;
  physics.writeEnergyFrontRecord(out, true, flags);
  EXPECT_EQ(out.str(), kLocationText + kFlagsText + kSSText + kJJText + kCombinedText + "\t0\n");
  EXPECT_TRUE(flags.hasInitial);
  EXPECT_FALSE(flags.hasInflow);
  EXPECT_TRUE(flags.hasInterior);
  EXPECT_FALSE(flags.hasBoundary);

  // An element with boundary facets writes its boundary line.
  physics.postSolAccumulators[3][0].parts[tp_boundary] = qbtest::scalarOf(0.75);
  std::ostringstream more;
  physics.writeEnergyFrontRecord(more, true, flags);
  EXPECT_TRUE(flags.hasBoundary);
  EXPECT_NE(more.str().find("\t0\t-1.5\n\t\t-13\n"), std::string::npos) << more.str();
}

TEST_F(ElementRecords, CombinedOutputs) {
  std::ostringstream text;
  physics.writeCombinedOutputs(text, true);
  EXPECT_EQ(text.str(), kCombinedText);

  // An empty list writes its count 0 and nothing else.
  terms().scalarTerms.clear();
  terms().numScalarTerms = 0;
  std::ostringstream emptyText, emptyBinary(std::ios::binary);
  physics.writeCombinedOutputs(emptyText, true);
  physics.writeCombinedOutputs(emptyBinary, false);
  EXPECT_EQ(emptyText.str(), "\t0\n");
  EXPECT_EQ(emptyBinary.str(), Bytes().i32(0).data);
}

TEST_F(ElementRecords, RecordsNeedTheEnergySetUpAndTheElement) {
  PhyPhysics lonely;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              std::ostringstream out;
              lonely.writeStageData(out, true);
            }),
            "a physics writes its energy record without its patch and element\n");
  sub().energyTerms.reset();
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              std::ostringstream out;
              physics.writeCombinedOutputs(out, true);
            }),
            "sub-configuration 0 has no energy post-process for its energy records\n");
}

// ---- statistics ----

// Two integral terms and one derived term, each for two fields; the tables of sub-configuration 0
// have one group per field and one entry per term.
class PostSolStatistics : public ElementRecords {
protected:
  gLoc location;

  void SetUp() override {
    ElementRecords::SetUp();
    sub().hasPostSolAnalysis = true;
    sub().psOps.reset(phySubConfigServices().newPostSolution());
    // Integral term 0 evaluated for field 0 only; term 1 adaptive for field 0, empty for field 1.
    sub().psOps->errorVarInt = {{toleranceOf(oe_Eval), toleranceOf(oe_noEval)},
                                {toleranceOf(oe_Adap), toleranceOf(oe_Empty)}};
    sub().psOps->errorVarDerived = {{toleranceOf(oe_noEval), toleranceOf(oe_Eval)}};
    physics.postSolAccumulators = {{record({{tp_total, 1.5}}), record({{tp_total, 2.5}})},
                                   {record({{tp_total, -4.0}}), record({{tp_total, 8.0}})}};
    physics.postSolTensors = {{qbtest::scalarOf(6.0), qbtest::scalarOf(-7.0)}};
    PhyStatistics& stats = run.config().statistics;
    stats.intTermStatistics.resize(1);
    stats.derivedTermStatistics.resize(1);
    stats.intTermStatistics[0].setNames("int", {"f0", "f1"}, {{"t0", "t1"}, {"t0", "t1"}});
    stats.derivedTermStatistics[0].setNames("der", {"f0", "f1"}, {{"d0"}, {"d0"}});
    location.ids = {77};
    location.crd = {0.5, 1.0};
  }

  ExtrmmStatItem& integral(int field, int term) {
    return run.config().statistics.intTermStatistics[0].groups[field].items[term];
  }
  ExtrmmStatItem& derived(int field) {
    return run.config().statistics.derivedTermStatistics[0].groups[field].items[0];
  }
  // Solved, accepted and rejected counts of every entry, in a fixed order.
  std::vector<int> counts() {
    std::vector<int> c;
    for (ExtrmmStatItem* item : {&integral(0, 0), &integral(0, 1), &integral(1, 0),
                                 &integral(1, 1), &derived(0), &derived(1)})
      for (const ExtrmmStat* s : {&item->solved, &item->accepted, &item->rejected})
        c.push_back(s->count);
    return c;
  }
};

TEST_F(PostSolStatistics, EvaluatedTermsLandInTheirFieldGroupAndTermEntry) {
  physics.updatePostSolStatistics(true, location, 1);
  //                       int(0,0)  int(0,1)  int(1,0)  int(1,1)  der(0)    der(1)
  EXPECT_EQ(counts(), std::vector<int>({1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(integral(0, 0).solved.maxVals[0], 1.5);
  EXPECT_EQ(integral(0, 1).accepted.minVals[0], -4.0);
  EXPECT_EQ(derived(1).solved.maxVals[0], -7.0);
  EXPECT_EQ(integral(0, 1).solved.maxLocs[0].ids, std::vector<std::int64_t>({77}));

  // A rejected patch goes to the solved and the rejected records.
  physics.updatePostSolStatistics(false, location, 1);
  EXPECT_EQ(counts(), std::vector<int>({2, 1, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1}));
}

TEST_F(PostSolStatistics, NothingIsTouchedWithoutAnActiveAnalysedAndFilledPhysics) {
  const std::vector<int> none(18, 0);
  physics.updatePostSolStatistics(true, location, 0);
  physics.updatePostSolStatistics(true, location, 2);
  EXPECT_EQ(counts(), none);
  sub().hasPostSolAnalysis = false;
  physics.updatePostSolStatistics(true, location, 1);
  EXPECT_EQ(counts(), none);
  sub().hasPostSolAnalysis = true;
  physics.postSolAccumulators.clear();
  physics.updatePostSolStatistics(true, location, 1);
  EXPECT_EQ(counts(), none);
}

// The element records of ElementRecords with an analysis that evaluates none of their terms.
TEST_F(ElementRecords, AcceptedPatchesWriteTheStageDataIntoThePrivateStream) {
  sub().hasPostSolAnalysis = true;
  sub().psOps.reset(phySubConfigServices().newPostSolution());
  sub().psOps->errorVarInt.assign(6, {toleranceOf(oe_noEval)});
  sub().psOps->errorVarDerived.assign(2, {toleranceOf(oe_noEval)});
  PhyStatistics& stats = run.config().statistics;
  stats.intTermStatistics.resize(1);
  stats.derivedTermStatistics.resize(1);
  stats.privatePhysicsFiles.resize(1);
  const std::string expected = stageText();

  struct Case {
    int front_energyPPType;
    bool accepted;
    bool writes;
  };
  for (const Case& c : {Case{1, false, false}, Case{0, true, false}, Case{2, true, true}}) {
    sub().front_energyPPType = c.front_energyPPType;
    for (bool text : {true, false}) {
      sub().isASCII_PrivateOutput = text;
      std::ofstream& stream = stats.privatePhysicsFiles[0];
      if (stream.is_open()) stream.close();
      stream.open("private.out", text ? std::ios::out : std::ios::out | std::ios::binary);
      physics.updatePostSolStatistics(c.accepted, gLoc(), 1);
      stream.close();
      const std::string written = qbtest::readFileOrEmpty("private.out");
      EXPECT_EQ(written, !c.writes ? std::string() : text ? expected : stageBinary())
          << c.front_energyPPType << " " << c.accepted << " " << text;
    }
  }
}

}  // namespace

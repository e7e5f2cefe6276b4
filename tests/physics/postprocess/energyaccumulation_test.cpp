// Reading element energy records back and summing them: the sums against a model of the record
// layout and the summation rules computed from the input values, text and binary alike, and the
// ends of malformed, cut and empty files.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "energytestrecords.h"
#include "physics/postprocess/energyaccumulation.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qbtest;

namespace {

// ---- an independent model: the lines a record holds and what they add up to ----

double partValue(const TestElement& e, int term, PhyTermPart part) {
  // A missing term, whether its number is out of range or its record list is empty, reads as 0, so
  // callers can sum over all terms without first asking which ones the element has.
  if (term < 0 || term >= static_cast<int>(e.records.size()) || e.records[term].empty())
    return 0.0;
  return e.records[term][0].scalarOrZero(part);
}
// Tells an absent part from one whose value is 0, which partValue cannot do. The model decides
// from this which lines exist.
bool hasPart(const TestElement& e, int term, PhyTermPart part) {
  return term >= 0 && term < static_cast<int>(e.records.size()) && !e.records[term].empty() &&
         e.records[term][0].has(part);
}

// Which facet and interior parts an element has. The first four decide whether a line or an inflow
// contribution exists; the ex and et flags decide whether the other half of a line holds values or
// zeros.
struct ModelFlags {
  bool initial, inflow, interior, boundary, exInitial, exInflow, etInterior, etBoundary;
};
// The flags come from the SS records alone and are then applied to the JJ and EE blocks too, so
// all blocks of one element have the same set of optional lines.
ModelFlags modelFlags(const TestElement& e) {
  // From the SS records of K (term 0) and P (term 2).
  return {hasPart(e, 0, tp_initial),  hasPart(e, 0, tp_inflow),   hasPart(e, 2, tp_interior),
          hasPart(e, 2, tp_boundary), hasPart(e, 2, tp_initial),  hasPart(e, 2, tp_inflow),
          hasPart(e, 0, tp_interior), hasPart(e, 0, tp_boundary)};
}

using Line = std::vector<double>; // e_t values, then e_x values

struct BlockModel {
  std::vector<Line> lines; // outflow (SS, EE), inflow, initial, interior, boundary as present
  // Either empty or one entry per e_s term in the order of esTerms; ModelBalance::add relies on
  // that to look up the gain flag by the same index.
  std::vector<double> sources;
  double balance = 0.0;
};

// The block's lines by the record layout: each entry -(factor x part).
BlockModel modelBlock(const TestElement& e, const PPEnergyTerms& t, PPEnergyBlock block) {
  const PPEnergyBalanceTerms& b = t.energyBalance;
  const ModelFlags f = modelFlags(e);
  BlockModel m;
  // Appends one line: a value for each e_t term, then one for each e_x term. The two callables
  // receive the term's number within this block and its factor, so the same code serves SS, JJ and
  // EE.
  const auto line = [&](auto etValue, auto exValue) {
    Line l;
    for (const PPEnergyTerm& term : b.etTerms)
      l.push_back(etValue(term.termNumber(block), term.factor));
    for (const PPEnergyTerm& term : b.exTerms)
      l.push_back(exValue(term.termNumber(block), term.factor));
    m.lines.push_back(l);
  };
  // The part is captured by value because the returned lambda outlives this call; a reference to p
  // would dangle. The element is captured by reference and lives as long as modelBlock runs.
  const auto minus = [&](PhyTermPart p) {
    return [&e, p](int n, double fac) { return -(fac * partValue(e, n, p)); };
  };
  const auto zero = [](int, double) { return 0.0; };
  // A JJ block has no outflow line, so its first line is the inflow line. Readers that walk the
  // lines by position must allow for this.
  if (block != PPEnergyBlock::JJ) line(minus(tp_outflow), minus(tp_outflow));
  // With an initial facet the inflow line carries the initial and inflow parts together, and a
  // second line repeats the initial part alone. Without one there is only the inflow line.
  if (f.initial) {
    line(
        [&](int n, double fac) {
          // For a factor of 2, an initial part of 3 and an inflow part of 4 the entry is -(2 x 3)
          // - 2 x 4 = -14.
          return -(fac * partValue(e, n, tp_initial)) -
                 (f.inflow ? fac * partValue(e, n, tp_inflow) : 0.0);
        },
        [&](int n, double fac) {
          // The e_x entries follow the flags of term 2 rather than term 0, so an element can have
          // an initial line whose e_x entries are all 0.
          return (f.exInitial ? -(fac * partValue(e, n, tp_initial)) : 0.0) -
                 (f.exInflow ? fac * partValue(e, n, tp_inflow) : 0.0);
        });
    if (f.exInitial) line(minus(tp_initial), minus(tp_initial));
    else line(minus(tp_initial), zero);
  } else {
    if (f.exInflow) line(minus(tp_inflow), minus(tp_inflow));
    else line(minus(tp_inflow), zero);
  }
  // Interior and boundary lines exist because of term 2, the opposite of the initial line: here
  // the e_x entries are present and the e_t entries fall back to zeros when term 0 has no such
  // part.
  if (f.interior) {
    if (f.etInterior) line(minus(tp_interior), minus(tp_interior));
    else line(zero, minus(tp_interior));
  }
  if (f.boundary) {
    if (f.etBoundary) line(minus(tp_boundary), minus(tp_boundary));
    else line(zero, minus(tp_boundary));
  }
  // Sources when the first e_s term has a record in the block; the balance by the block's mode.
  if (hasPart(e, b.esTerms[0].termNumber(block), tp_total))
    for (const PPEnergyTerm& s : b.esTerms)
      m.sources.push_back(s.factor * partValue(e, s.termNumber(block), tp_total));
  // getTotal fills in all three values. Mode 1 means that a single record, numbered total, already
  // holds the balance; otherwise it is put together from the separate terms.
  double factor = 1.0;
  int mode = 0, total = -1;
  b.getTotal(block == PPEnergyBlock::SS ? "SS" : block == PPEnergyBlock::JJ ? "JJ" : "EE", factor,
             mode, total);
  double value = 0.0;
  if (mode == 1) {
    value = partValue(e, total, tp_total) * factor;
  } else {
    // Terms add up as e_t plus e_x minus e_s: totals of 5, 2 and 1 after their factors give 6,
    // which is stored as a balance of -6.
    for (const PPEnergyTerm& term : b.etTerms)
      value += term.factor * partValue(e, term.termNumber(block), tp_total);
    for (const PPEnergyTerm& term : b.exTerms)
      value += term.factor * partValue(e, term.termNumber(block), tp_total);
    for (const PPEnergyTerm& term : b.esTerms)
      if (hasPart(e, term.termNumber(block), tp_total))
        value -= term.factor * partValue(e, term.termNumber(block), tp_total);
  }
  // Negated to match the sign of the line entries.
  m.balance = -value;
  return m;
}

// With from = 2 the two e_t entries are skipped and only the e_x part of a line is summed.
double sumOf(const Line& l, std::size_t from = 0) {
  double s = 0.0;
  for (std::size_t i = from; i < l.size(); ++i) s += l[i];
  return s;
}

// The maximum starts at the lowest finite double, so a first value above that replaces it. The
// strict comparison keeps the earlier element on a tie, and a NaN never becomes the maximum.
struct ModelStat {
  double sum = 0.0;
  double max = std::numeric_limits<double>::lowest();
  int element = 0; // elementLocInPatch of the maximum
  void add(double x, int at) {
    sum += x;
    if (x > max) {
      max = x;
      element = at;
    }
  }
};

// Sized for two e_t terms and one e_x term, so a line is read as two e_t entries at 0 and 1 and
// the e_x entry at 2. Terms of another shape would need these sizes and the loops below changed.
struct ModelBalance {
  std::vector<double> in = std::vector<double>(2), loss = std::vector<double>(2),
                      exIn = std::vector<double>(1);
  double inTotal = 0, lossTotal = 0, exTotal = 0, gainTotal = 0, Nin = 0, Nout = 0;
  ModelStat PDsBdy, PDsIfc, PDsTtl, NumDiss, TotDiss;

  // Takes an SS or EE block only, since it reads an outflow line first; a JJ block would shift
  // every later line by one. The flags must be the ones the block was built with.
  void add(const BlockModel& m, const ModelFlags& f, const PPEnergyTerms& t, int at) {
    std::size_t k = 0;
    const Line& O = m.lines[k++];
    const Line& P = m.lines[k++];
    // The cursor moves only past lines that are present, so these three must stay in the order in
    // which modelBlock appends them: initial, interior, boundary.
    const Line* Ini = f.initial ? &m.lines[k++] : nullptr;
    const Line* Int = f.interior ? &m.lines[k++] : nullptr;
    const Line* Bnd = f.boundary ? &m.lines[k++] : nullptr;
    if (Ini) {
      for (int i = 0; i < 2; ++i) in[i] += (*Ini)[i];
      inTotal += (*Ini)[0] + (*Ini)[1];
    }
    // Line entries are already negated, so the sign is turned back here: an interior line of -1,
    // -2, -3 gives I = 6.
    const double I = Int ? -sumOf(*Int) : 0.0;
    const double Bx = Bnd ? sumOf(*Bnd, 2) : 0.0;
    if (Bnd) exIn[0] += (*Bnd)[2];
    double SG = 0.0, SnG = 0.0;
    for (std::size_t s = 0; s < m.sources.size(); ++s) {
      // Sources are split by their gain flag. Those that are not gains change sign on the way, so
      // a source of -3 raises SnG by 3.
      if (t.energyBalance.esTerms[s].gain) SG += m.sources[s];
      else SnG -= m.sources[s];
    }
    const double D = SnG + I;
    gainTotal += SG;
    exTotal += Bx;
    // If P sums to 10, SG is 1 and Bx is 2, Nin grows by 13; with D = 4 and an outflow line
    // summing to -7, Nout grows by 11, which leaves a net loss of 2.
    Nin += sumOf(P) + SG + Bx;
    Nout += D - sumOf(O);
    PDsBdy.add(SnG, at);
    PDsIfc.add(I, at);
    PDsTtl.add(D, at);
    NumDiss.add(m.balance, at);
    TotDiss.add(D + m.balance, at);
    // The two lines are added, not subtracted: an inflow entry of 10 and an outflow entry of -7
    // leave 3.
    for (int i = 0; i < 2; ++i) loss[i] += O[i] + P[i];
    // Assigned from the running sums instead of added to, because loss already includes the
    // earlier elements.
    lossTotal = loss[0] + loss[1];
  }
};

struct ModelFront {
  double vol = 0, outFront = 0, inflowsStar = 0, inflows = 0, errD = 0;
  std::vector<double> levels;
};

// Expected results for a whole run: the SS blocks feed fem, the EE blocks feed exact, and the JJ
// blocks feed the error statistics.
struct Model {
  ModelBalance fem, exact;
  ModelStat errInf, errInt, errB, errEx, err;
  ModelStat errEt[2];
  ModelStat scalars[2];
  ModelFront front;
  bool lastExact = false;
  int count = 0;

  // Elements must be added in the order in which they are written to the records. The results are
  // compared for exact equality, and floating-point sums depend on the order of the additions.
  void add(const TestElement& e, const PPEnergyTerms& t) {
    const ModelFlags f = modelFlags(e);
    const int at = e.location.elementLocInPatch;
    fem.add(modelBlock(e, t, PPEnergyBlock::SS), f, t, at);
    const BlockModel jj = modelBlock(e, t, PPEnergyBlock::JJ);
    // JJ: inflow line, initial line (not used), interior, boundary.
    std::size_t k = 0;
    const Line& E0 = jj.lines[k++];
    // The initial line is not summed, but the cursor must still step over it; otherwise the
    // interior values would be taken from it.
    if (f.initial) ++k;
    const Line* E2 = f.interior ? &jj.lines[k++] : nullptr;
    const Line* E3 = f.boundary ? &jj.lines[k++] : nullptr;
    errInf.add(sumOf(E0), at);
    if (E2) errInt.add(sumOf(*E2), at);
    if (E3) errB.add(sumOf(*E3), at);
    // These sums run down a column: one term's entry from each of the inflow, interior and
    // boundary lines. The statistics above sum along a line instead.
    for (int i = 0; i < 2; ++i)
      errEt[i].add(E0[i] + (E2 ? (*E2)[i] : 0.0) + (E3 ? (*E3)[i] : 0.0), at);
    errEx.add(E0[2] + (E2 ? (*E2)[2] : 0.0) + (E3 ? (*E3)[2] : 0.0), at);
    err.add(jj.balance, at);
    for (int s = 0; s < 2; ++s) scalars[s].add(e.scalars[s], at);
    // Overwritten for each element, so the last one decides, while the exact sums keep what
    // earlier elements added.
    lastExact = e.exact;
    if (e.exact) exact.add(modelBlock(e, t, PPEnergyBlock::EE), f, t, at);
    // Counted before the return below, so elements without an exact block count as well; they only
    // leave the front values untouched.
    ++count;
    if (!e.exact) return;
    // Front values q0..q4 from the records 13, 14, 15 (not negated, no factors).
    const double a0 = f.initial ? partValue(e, 13, tp_initial) : 0.0;
    const double q0 = a0 + (f.inflow ? partValue(e, 13, tp_inflow) : 0.0);
    const double q1 = a0;
    const double q2 = partValue(e, 13, tp_outflow);
    const double q3 = (f.initial ? partValue(e, 14, tp_initial) : 0.0) +
                      (f.inflow ? partValue(e, 14, tp_inflow) : 0.0);
    const double q4 = partValue(e, 15, tp_volume);
    front.vol += q4;
    front.inflowsStar += q0;
    front.inflows += q3;
    front.errD += q3 + q4;
    front.outFront -= q0 + q2 - q1;
    const int level = e.location.elementLevel;
    // Grows to hold this element's level, which also makes sure that entry 0 exists for the next
    // statement.
    if (static_cast<int>(front.levels.size()) <= level) front.levels.resize(level + 1, 0.0);
    // The initial part q1 is credited to level 0 whatever the element's level is, and q0 + q2 is
    // taken from the element's own level. For an element of level 0 both land in the same entry.
    front.levels[0] += q1;
    front.levels[level] -= q0 + q2;
  }
};

// Uses exact equality on doubles, so the model has to perform its additions in the same order as
// the code under test. Of the location only the element number within its patch is compared.
void expectStat(const EnergyStatistic& s, const ModelStat& m, const char* what) {
  EXPECT_EQ(s.sum, m.sum) << what;
  EXPECT_EQ(s.max, m.max) << what;
  EXPECT_EQ(s.location.elementLocInPatch, m.element) << what;
}

void expectBalance(const EnergyBalanceAccumulator& a, const ModelBalance& m, const char* what) {
  EXPECT_EQ(a.in, m.in) << what;
  EXPECT_EQ(a.loss, m.loss) << what;
  EXPECT_EQ(a.exIn, m.exIn) << what;
  EXPECT_EQ(a.inTotal, m.inTotal) << what;
  EXPECT_EQ(a.lossTotal, m.lossTotal) << what;
  EXPECT_EQ(a.exTotal, m.exTotal) << what;
  EXPECT_EQ(a.gainTotal, m.gainTotal) << what;
  EXPECT_EQ(a.Nin, m.Nin) << what;
  EXPECT_EQ(a.Nout, m.Nout) << what;
  EXPECT_EQ(a.Nloss, m.Nin - m.Nout) << what;
  expectStat(a.PDsBdy, m.PDsBdy, "PDsBdy");
  expectStat(a.PDsIfc, m.PDsIfc, "PDsIfc");
  expectStat(a.PDsTtl, m.PDsTtl, "PDsTtl");
  expectStat(a.NumDiss, m.NumDiss, "NumDiss");
  expectStat(a.TotDiss, m.TotDiss, "TotDiss");
}

// Callers keep the terms in a local variable declared before the result, because setTerms is given
// their address.
PostProcessBaseEnergies setUp(const PPEnergyTerms& terms) {
  PostProcessBaseEnergies p;
  p.setTerms(&terms);
  return p;
}

// Each call reads from a new stream, while p carries its sums from one call to the next. The name
// matters only for the messages checked by the tests.
void process(PostProcessBaseEnergies& p, const std::string& bytes, bool text,
             const std::string& name = "records") {
  std::istringstream in(bytes, text ? std::ios::in : std::ios::in | std::ios::binary);
  p.processPhysicsFile(in, text, name);
}

}  // namespace

TEST(EnergyAccumulation, EveryFacetKindSumsAsTheModelInTextAndBinary) {
  const PPEnergyTerms terms = solidLikeEnergyTerms();
  const std::vector<TestElement> elements = facetKindElements();
  Model model;
  for (const TestElement& e : elements) model.add(e, terms);
  // The model must see every line kind and both source kinds for the check to mean anything.
  ASSERT_NE(model.fem.PDsIfc.sum, 0.0);
  ASSERT_NE(model.fem.exTotal, 0.0);
  ASSERT_NE(model.fem.inTotal, 0.0);
  ASSERT_NE(model.fem.PDsBdy.sum, 0.0);

  std::vector<PostProcessBaseEnergies> results;
  for (bool text : {true, false}) {
    SCOPED_TRACE(text ? "text" : "binary");
    PostProcessBaseEnergies p = setUp(terms);
    // Starting from 0 levels and letting them grow gives the vector the same length as the
    // model's, the highest level seen plus 1.
    p.fronts[0].setLevels(0, false);
    process(p, testRecords(terms, elements, text), text);
    EXPECT_EQ(p.elementCount, 4);
    expectBalance(p.fem, model.fem, "fem");
    expectBalance(p.exact, model.exact, "exact");
    EXPECT_EQ(p.hasExactBlock, model.lastExact);
    expectStat(p.errInf, model.errInf, "errInf");
    expectStat(p.errInt, model.errInt, "errInt");
    expectStat(p.errB, model.errB, "errB");
    expectStat(p.errEx, model.errEx, "errEx");
    expectStat(p.err, model.err, "err");
    for (int i = 0; i < 2; ++i) expectStat(p.errEt[i], model.errEt[i], "errEt");
    for (int s = 0; s < 2; ++s) expectStat(p.errScalars[s], model.scalars[s], "scalar");
    const FrontAccumulator& f = p.fronts[0];
    EXPECT_EQ(f.vol, model.front.vol);
    EXPECT_EQ(f.outFront, model.front.outFront);
    EXPECT_EQ(f.inflowsStar, model.front.inflowsStar);
    EXPECT_EQ(f.inflows, model.front.inflows);
    EXPECT_EQ(f.errD, model.front.errD);
    EXPECT_EQ(f.fronts, model.front.levels);
    results.push_back(p);
  }
  // Locations read the same from both forms.
  EXPECT_EQ(results[0].err.location.patchID, results[1].err.location.patchID);
  EXPECT_EQ(results[0].err.location.patchTimeMax, results[1].err.location.patchTimeMax);
}

TEST(EnergyAccumulation, SumsGrowAcrossFilesAndTheLastRecordDecidesTheExactBlock) {
  const PPEnergyTerms terms = solidLikeEnergyTerms();
  std::vector<TestElement> elements = facetKindElements();
  // The second file now ends with an element that has no exact block, while the first file still
  // ends with one that has it.
  elements[3].exact = false;
  PostProcessBaseEnergies p = setUp(terms);
  process(p, testRecords(terms, {elements[0], elements[1]}, true), true);
  EXPECT_TRUE(p.hasExactBlock);
  process(p, testRecords(terms, {elements[2], elements[3]}, true), true);
  EXPECT_FALSE(p.hasExactBlock);
  Model model;
  for (const TestElement& e : elements) model.add(e, terms);
  EXPECT_EQ(p.elementCount, 4);
  expectBalance(p.fem, model.fem, "fem");
  expectBalance(p.exact, model.exact, "exact");
}

TEST(EnergyAccumulation, PatchIdsReadAs64BitInTextAndAsTheLow32BitsInBinary) {
  const PPEnergyTerms terms = solidLikeEnergyTerms();
  TestElement e = makeTestElement(FacetKind::none, 1);
  // 2^40 is a multiple of 2^32, so the low 32 bits of this id are just 3, the value expected from
  // the binary form.
  e.location.patchID = (std::int64_t(1) << 40) + 3;
  for (bool text : {true, false}) {
    PostProcessBaseEnergies p = setUp(terms);
    process(p, testRecords(terms, {e}, text), text);
    EXPECT_EQ(p.err.location.patchID, text ? e.location.patchID : 3) << text;
  }
}

TEST(EnergyAccumulation, StatisticKeepsTheFirstOfEqualMaximaAndZerosUntilSet) {
  EnergyStatistic s;
  std::ostringstream unset;
  s.write(unset, true);
  std::ostringstream expectedUnset;
  expectedUnset << "sum\t0\tmax\t" << std::numeric_limits<double>::lowest()
                << "\tloc\tpatchID\t0\telementLoc\t0\tlevel\t0\tminPatchTime\t0\tmaxPatchTime\t0";
  EXPECT_EQ(unset.str(), expectedUnset.str());

  // Adds 1, 3 and 3, for a sum of 7. The maximum of 3 is reached at k = 2 and again at k = 3, and
  // the location written below must be that of k = 2: patch 20, element 2, level 3, times 1 and 2.
  for (int k : {1, 2, 3}) {
    ElementLocation at;
    at.patchID = 10 * k;
    at.elementLocInPatch = k;
    at.elementLevel = k + 1;
    at.patchTimeMin = 0.5 * k;
    at.patchTimeMax = k;
    s.add(at, k == 1 ? 1.0 : 3.0);
  }
  std::ostringstream out;
  s.write(out, false);
  EXPECT_EQ(out.str(), "sum\t7");
  // Clears the text so that the next comparison sees the second write alone.
  out.str("");
  s.write(out, true);
  EXPECT_EQ(out.str(), "sum\t7\tmax\t3\tloc\tpatchID\t20\telementLoc\t2\tlevel\t3\tminPatchTime\t1"
                       "\tmaxPatchTime\t2");
}

TEST(EnergyAccumulation, NonFiniteValuesAreReportedAndSummed) {
  EnergyStatistic s;
  ElementLocation at;
  at.elementLocInPatch = 4;
  s.add(at, 2.0);
  // Capturing starts after the finite value was added, so the output can come only from the
  // infinity.
  testing::internal::CaptureStdout();
  s.add(at, std::numeric_limits<double>::infinity());
  const std::string report = testing::internal::GetCapturedStdout();
  // The sum and maximum in the report are still 2, which shows that it is printed before the
  // infinity enters them.
  EXPECT_NE(report.find("b_isNan\t0\nb_isInf\t1\nval\tinf*this\nsum\t2\tmax\t2\tloc"),
            std::string::npos)
      << report;
  EXPECT_TRUE(std::isinf(s.sum));
  EXPECT_TRUE(std::isinf(s.max));

  // From a text file: the written "nan" and "-inf" read back and enter the sums.
  const PPEnergyTerms terms = solidLikeEnergyTerms();
  TestElement e = makeTestElement(FacetKind::none, 0);
  e.scalars = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
  for (bool text : {true, false}) {
    PostProcessBaseEnergies p = setUp(terms);
    testing::internal::CaptureStdout();
    process(p, testRecords(terms, {e}, text), text);
    const std::string fileReport = testing::internal::GetCapturedStdout();
    EXPECT_NE(fileReport.find("b_isNan\t1"), std::string::npos) << fileReport;
    EXPECT_NE(fileReport.find("b_isInf\t1"), std::string::npos) << fileReport;
    EXPECT_TRUE(std::isnan(p.errScalars[0].sum)) << text;
    // A NaN compares false with everything, so it spoils the sum but leaves the maximum at its
    // starting value.
    EXPECT_EQ(p.errScalars[0].max, std::numeric_limits<double>::lowest()) << text;
    EXPECT_EQ(p.errScalars[1].sum, -std::numeric_limits<double>::infinity()) << text;
  }
}

TEST(EnergyAccumulation, AScalarCountOtherThanTheSetUpsStops) {
  const PPEnergyTerms terms = solidLikeEnergyTerms();
  TestElement e = makeTestElement(FacetKind::none, 0);
  // One scalar, where the set-up expects two.
  e.scalars = {1.0};
  for (bool text : {true, false}) {
    PostProcessBaseEnergies p = setUp(terms);
    const std::string bytes = testRecords(terms, {e}, text);
    QB_EXPECT_FATAL(process(p, bytes, text), "(numScalarErr != numErrScalars)\n");
  }
}

TEST(EnergyAccumulation, AFileCutInsideARecordStopsNamingFileAndElement) {
  const PPEnergyTerms terms = solidLikeEnergyTerms();
  const std::vector<TestElement> elements = facetKindElements();
  for (bool text : {true, false}) {
    const std::string whole = testRecords(terms, elements, text);
    // The length of this string is the offset at which the second record starts, and the length of
    // the next one is where it ends. The cuts below are placed by these two numbers.
    const std::string first = testRecords(terms, {elements[0]}, text);
    const std::string two = testRecords(terms, {elements[0], elements[1]}, text);
    // Cuts inside the location, the flags or first line, a block and the front values of the
    // second record, and inside the first record's location.
    struct Cut {
      // The number of bytes kept, and the element the message must name, counted from 1.
      std::size_t at;
      int element;
    };
    // The text pattern is five characters long, so + 6 keeps one character beyond it. In binary
    // nine bytes are dropped, one more than a double takes.
    const std::size_t frontValues = text ? two.rfind("\n\t1\n\n") + 6 : two.size() - 9;
    std::vector<Cut> cuts = {{first.size() + 3, 2},
                             {first.size() + 30, 2},
                             {(first.size() + two.size()) / 2, 2},
                             {frontValues, 2},
                             {2, 1}};
    for (const Cut& c : cuts) {
      SCOPED_TRACE(std::string(text ? "text" : "binary") + " cut at " + std::to_string(c.at));
      PostProcessBaseEnergies p = setUp(terms);
      const std::string bytes = whole.substr(0, c.at);
      QB_EXPECT_FATAL(process(p, bytes, text, "cut.txt"),
                      "incomplete record in private physics file cut.txt at element " +
                          std::to_string(c.element) + "\n");
    }
  }
}

TEST(EnergyAccumulation, AMalformedTokenStopsInsteadOfLooping) {
  const PPEnergyTerms terms = solidLikeEnergyTerms();
  std::string bytes = testRecords(terms, facetKindElements(), true);
  // A word in place of a value of the second record's SS block.
  const std::string first = testRecords(terms, {facetKindElements()[0]}, true);
  // Starting 40 characters into the second record skips its opening part. The word goes in right
  // after a tab, so it becomes the start of the next token and that token no longer reads as a
  // number.
  const std::size_t at = bytes.find('\t', first.size() + 40);
  bytes.insert(at + 1, "word");
  PostProcessBaseEnergies p = setUp(terms);
  QB_EXPECT_FATAL(process(p, bytes, true, "bad.txt"),
                  "incomplete record in private physics file bad.txt at element 2\n");
  // A facet flag that is not 0 or 1.
  std::string flags = first;
  // Overwrites the first character after the first newline and tab of the record.
  flags.replace(flags.find("\n\t") + 2, 1, "7");
  QB_EXPECT_FATAL(process(p, flags, true, "bad.txt"),
                  "incomplete record in private physics file bad.txt at element 1\n");
}

TEST(EnergyAccumulation, AnEmptyFileAddsNothingAndSaysSo) {
  const PPEnergyTerms terms = solidLikeEnergyTerms();
  for (const char* bytes : {"", " \n\t\n"}) {
    for (bool text : {true, false}) {
      // Whitespace is blank only in text; in binary the same bytes would be data, so only the
      // empty string is tried there.
      if (!text && bytes[0] != '\0') continue;
      PostProcessBaseEnergies p = setUp(terms);
      testing::internal::CaptureStderr();
      process(p, bytes, text, "empty.txt");
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "private physics file empty.txt holds no element records\n");
      EXPECT_EQ(p.elementCount, 0);
      EXPECT_EQ(p.fem.Nin, 0.0);
      EXPECT_EQ(p.err.max, std::numeric_limits<double>::lowest());
    }
  }
}

TEST(EnergyAccumulation, FrontLevelsGrowUnlessFixedAndStopBeyondAFixedSize) {
  FrontAccumulator grows;
  grows.setLevels(2, false);
  const double q[5] = {1.0, 0.5, 2.0, 4.0, 8.0};
  // Level 4 stretches the two entries to five. Entry 0 receives q1 = 0.5 and entry 4 receives -(1
  // + 2) = -3; errD is 4 + 8 = 12 and outFront is -(1 + 2 - 0.5) = -2.5.
  grows.add(q, 4);
  EXPECT_EQ(grows.fronts, (std::vector<double>{0.5, 0.0, 0.0, 0.0, -3.0}));
  EXPECT_EQ(grows.vol, 8.0);
  EXPECT_EQ(grows.inflowsStar, 1.0);
  EXPECT_EQ(grows.inflows, 4.0);
  EXPECT_EQ(grows.errD, 12.0);
  EXPECT_EQ(grows.outFront, -2.5);

  FrontAccumulator fixed;
  fixed.setLevels(3, true);
  // Level 2 is the highest that three fixed levels allow. The two calls below try the first level
  // past the end and a negative one.
  fixed.add(q, 2);
  EXPECT_EQ(fixed.fronts, (std::vector<double>{0.5, 0.0, -3.0}));
  QB_EXPECT_FATAL(fixed.add(q, 3), "front level 3 lies beyond the 3 levels of the front\n");
  QB_EXPECT_FATAL(fixed.add(q, -1), "front level -1 lies beyond the 3 levels of the front\n");
  // A damaged level does not make a growing front allocate without bound.
  QB_EXPECT_FATAL(grows.add(q, 2147483647),
                  "front level 2147483647 lies beyond the 4194304 levels of the front\n");

  // Through a file: a record of level 2 on fronts fixed at 2 levels.
  const PPEnergyTerms terms = solidLikeEnergyTerms();
  PostProcessBaseEnergies p = setUp(terms);
  p.fronts[0].setLevels(2, true);
  // The third argument is the element's level. Two fixed levels hold only 0 and 1, so the record
  // is refused while the file is being read.
  const std::string bytes = testRecords(terms, {makeTestElement(FacetKind::none, 0, 2)}, false);
  QB_EXPECT_FATAL(process(p, bytes, false),
                  "front level 2 lies beyond the 2 levels of the front\n");
}

TEST(EnergyAccumulation, LinesMustBeSizedBeforeTheyRead) {
  EnergyTX line;
  std::istringstream in("1 2 3");
  QB_EXPECT_FATAL(line.read(in, true), "Sizes must have been set before reading energy_tx\n");
  // Reads from the same stream as the refused line and still gets 1, 2 and 3, so that refusal
  // consumed nothing. One e_t and two e_x values give a total of 6 and a flux total of 2 + 3 = 5.
  EnergyTX sized(1, 2);
  EXPECT_TRUE(sized.read(in, true));
  EXPECT_EQ(sized.total(), 6.0);
  EXPECT_EQ(sized.fluxTotal(), 5.0);
  // Running out of input returns false and does not stop the run, unlike a line without sizes.
  EXPECT_FALSE(sized.read(in, true));
}

TEST(EnergyAccumulation, TheFuzzingSeedsAreRecordsOfEveryFacetKind) {
  const PPEnergyTerms terms = solidLikeEnergyTerms();
  for (bool text : {true, false}) {
    // The stored seeds must match the generated records byte for byte, so a change to the record
    // layout or to facetKindElements means writing both seeds again.
    const std::string seed = fuzzSeed("energy_records", text ? "seed-text" : "seed-binary");
    EXPECT_EQ(seed, testRecords(terms, facetKindElements(), text));
    PostProcessBaseEnergies p = setUp(terms);
    process(p, seed, text);
    EXPECT_EQ(p.elementCount, 4);
  }
}

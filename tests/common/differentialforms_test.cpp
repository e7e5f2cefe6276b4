/*
 * Checks the conversions between computation types and the names, tensor orders and parsing of
 * field kinds by walking whole number ranges, gaps included, and comparing each result with tables
 * written out here. Numbers are cast to the enumerations unchecked, so the functions also meet
 * values that have no enumerator. Where no result exists the tests expect a stop, and fatalStopOf
 * hands back its form and message so that the loop can go on. Short names live in process-wide
 * state: the test that installs its own table has to reset it before it ends, or later name
 * lookups would see the wrong names.
 */
#include "common/differentialforms.h"

#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Every computation type 0..57: exactly the five star types have a base, which is the type they
// are the star value of; StarMV is not one of them.
TEST(StarCompTTest, StarTypesAndTheirBases) {
  // The loop below looks each number up in this list, so a star type added to the conversions but
  // not here fails at its own number, which the message prints.
  const std::vector<std::pair<compT, compT>> stars = {
      {TFluxStar, TFlux}, {XFluxStar, XFlux}, {Star, Val}, {StarDot, DT}, {DXSymStar, DXSym}};
  for (int v = 0; v <= 57; ++v) {
    const compT c = static_cast<compT>(v);
    // 57 is the answer for "no base". It is also the last number of the loop, so the function has
    // to return it for 57 itself as well.
    compT base = static_cast<compT>(57);
    bool star = false;
    for (const auto& s : stars)
      if (s.first == c) {
        star = true;
        base = s.second;
      }
    EXPECT_EQ(star, isStarCompT(c)) << v;
    EXPECT_EQ(base, starCompT2BaseOrNone(c)) << v;
  }
  EXPECT_FALSE(isStarCompT(StarMV));
  EXPECT_EQ(57, static_cast<int>(starCompT2BaseOrNone(StarMV)));
}

// Every computation type 0..57 against the two tables; Val and Exact alike map to Star.
TEST(BaseCompTMapsTest, StarAndExactTypesOfEveryComputationType) {
  // Only types with a star or exact form of their own are listed; the rest are expected to fall
  // back to plain Star or Exact. DT, for instance, gives StarDot in the first table but Exact in
  // the second.
  const std::map<int, compT> star = {
      {DT, StarDot}, {TFlux, TFluxStar}, {XFlux, XFluxStar}, {DXSym, DXSymStar}};
  const std::map<int, compT> exact = {{TFlux, TFluxExact}, {XFlux, XFluxExact}};
  for (int v = 0; v <= 57; ++v) {
    const compT c = static_cast<compT>(v);
    EXPECT_EQ(star.count(v) ? star.at(v) : Star, baseCompT2Star(c)) << v;
    EXPECT_EQ(exact.count(v) ? exact.at(v) : Exact, baseCompT2Exact(c)) << v;
  }
  EXPECT_EQ(Star, baseCompT2Star(Val));
  EXPECT_EQ(Star, baseCompT2Star(Exact));
  // Each star type found for a base leads back to that base.
  for (const auto& entry : star)
    EXPECT_EQ(entry.first, static_cast<int>(starCompT2BaseOrNone(entry.second))) << entry.first;
}

TEST(PhyFTensorOrderTest, OrdersFollowTheFieldKindTableAndItsRanges) {
  struct Range {
    // Both ends belong to the range, so a single kind is written with from equal to to.
    int from, to, order;
  };
  // The field-kind table; the ranges 40..65 and 80..98 include their unnamed numbers (43, 84, ...).
  const Range table[] = {{-1, -1, 0}, {0, 2, 1},    {3, 3, 2},     {4, 4, 1},     {5, 6, 2},
                         {7, 9, 0},   {10, 10, 1},  {11, 13, 0},   {14, 14, 1},   {15, 15, 0},
                         {16, 16, 1}, {18, 20, 0},  {40, 65, 1},   {70, 72, 0},   {73, 75, 1},
                         {76, 78, 2}, {80, 98, 2},  {109, 112, 2}, {122, 127, 0}};
  // Spreads the ranges into one entry per number. What stays absent, such as 17, 79 or 99..108, is
  // a number for which the order lookup has to stop.
  std::map<int, int> order;
  for (const Range& r : table)
    for (int v = r.from; v <= r.to; ++v) order[v] = r.order;
  for (int v = -3; v <= 130; ++v) {
    const auto it = order.find(v);
    if (it != order.end()) {
      EXPECT_EQ(it->second, getPhyFTensorOrder(static_cast<phyF>(v))) << v;
    } else {
      EXPECT_EQ("unknown phyF!\n",
                qbtest::stopMessageOf([v] { getPhyFTensorOrder(static_cast<phyF>(v)); }))
          << v;
    }
  }
}

TEST(PhyFTensorOrderTest, StrainAndStressesAreStoredSymmetric) {
  // Order 2 alone does not make a kind symmetric: 76 has order 2 and still gives 0. Numbers
  // without an order, such as 17, also give 0 here and do not stop.
  for (int v = -1; v <= 127; ++v)
    EXPECT_EQ(v == 3 || v == 5 || v == 6 ? 1 : 0, getPhyFTensorType(static_cast<phyF>(v))) << v;
}

// The field kinds with their short names, LaTeX symbols ("" for none) and tensor orders (-1 for
// none), written out here from the field-kind table.
struct KindRow {
  int value;
  const char* name;
  const char* latex;
  // A value of -1 makes KindsWithoutOrderRaise expect a stop in place of a number.
  int order;
};
// Gaps are deliberate data: 43 and 84 have no row, so their names must fail, although the order
// lookup accepts them as part of its ranges.
const KindRow kKinds[] = {
    {-1, "None", "none", 0}, {0, "Void", "u", 1}, {1, "Disp", "u", 1}, {2, "Vel", "v", 1},
    {3, "StrnL", "E", 2}, {4, "plm", "p", 1}, {5, "StrsL", "s", 2}, {6, "StrsElasL", "s_e", 2},
    {7, "Rho", "\\rho", 0}, {8, "ID", "D", 0}, {9, "T", "T", 0}, {10, "q", "q", 1},
    {11, "uEnergy", "\\uenergy", 0}, {12, "kEnergy", "\\kenergy", 0},
    {13, "tEnergy", "\\tEnergy", 0}, {14, "dampingF", "\\dampingF", 1}, {15, "conc", "\\Conc", 0},
    {16, "concFlx", "\\ConcFlx", 1}, {17, "WaveSpeed", "", -1}, {18, "BDM", "", 0},
    {19, "BDKappa", "", 0}, {20, "RTEI", "", 0}, {40, "EME", "", 1}, {41, "EMEi", "", 1},
    {42, "EMEt", "", 1}, {45, "EMD", "", 1}, {46, "EMDi", "", 1}, {47, "EMDt", "", 1},
    {50, "EMH", "", 1}, {51, "EMHi", "", 1}, {52, "EMHt", "", 1}, {53, "EMHfX", "", 1},
    {55, "EMB", "", 1}, {56, "EMBi", "", 1}, {57, "EMBt", "", 1}, {60, "J00", "", 1},
    {61, "J01", "", 1}, {62, "J10", "", 1}, {63, "J11", "", 1}, {64, "EMJE", "", 1},
    {65, "EMJH", "", 1}, {70, "EMuf", "", 0}, {71, "EMui", "", 0}, {72, "EMut", "", 0},
    {73, "EMSf", "", 1}, {74, "EMSi", "", 1}, {75, "EMSt", "", 1}, {76, "EMStrsf", "", 2},
    {77, "EMStrsi", "", 2}, {78, "EMStrst", "", 2}, {80, "eps800FEM", "", 2},
    {81, "eps801FEM", "", 2}, {82, "eps810FEM", "", 2}, {83, "eps811FEM", "", 2},
    {85, "eps800inc", "", 2}, {86, "eps801inc", "", 2}, {87, "eps810inc", "", 2},
    {88, "eps811inc", "", 2}, {90, "sig00FEM", "", 2}, {91, "sig01FEM", "", 2},
    {92, "sig10FEM", "", 2}, {93, "sig11FEM", "", 2}, {95, "sig00inc", "", 2},
    {96, "sig01inc", "", 2}, {97, "sig10inc", "", 2}, {98, "sig11inc", "", 2},
    {106, "PML_S1", "", -1}, {107, "PML_S2", "", -1}, {108, "PML_S3", "", -1},
    {109, "SIGMA00", "", 2}, {110, "SIGMA01", "", 2}, {111, "SIGMA10", "", 2},
    {112, "SIGMA11", "", 2}, {120, "Z", "", -1}, {121, "1/Z", "", -1}, {122, "EMuEf", "", 0},
    {123, "EMuEi", "", 0}, {124, "EMuEt", "", 0}, {125, "EMuHf", "", 0}, {126, "EMuHi", "", 0},
    {127, "EMuHt", "", 0}};

// The null result is what the tests use to tell a number that must stop from one that has a name,
// so callers test it before reading the row.
const KindRow* kindOf(int value) {
  for (const KindRow& row : kKinds)
    if (row.value == value) return &row;
  return nullptr;
}

// Option 1 asks for the short name, 0 and 2 for the LaTeX symbol. The cast is unchecked on
// purpose, which lets the tests pass numbers that are no kind.
std::string nameOf(int value, int printOption) {
  std::string name;
  getPhyFName(static_cast<phyF>(value), name, printOption);
  return name;
}

// What a statement wrote on standard output and how it stopped (form and message).
struct StopWithOutput {
  std::string output;
  std::optional<FatalEvent> stop;
};
// The capture surrounds fatalStopOf and not just the statement, so it is ended even when the
// statement stops. Left open, it would swallow later output and clash with the next capture.
template <class Statement> StopWithOutput stopWithOutput(Statement statement) {
  StopWithOutput result;
  testing::internal::CaptureStdout();
  result.stop = qbtest::fatalStopOf(statement);
  result.output = testing::internal::GetCapturedStdout();
  return result;
}

TEST(PhyFKindTableTest, EveryKindWritesItsShortNameAndOtherNumbersStop) {
  for (int v = -3; v <= 130; ++v) {
    SCOPED_TRACE(v);
    const KindRow* row = kindOf(v);
    if (row) {
      EXPECT_EQ(row->name, nameOf(v, 1));
      // The stream operator has to agree with option 1, since both are compared with the same row.
      std::ostringstream written;
      written << static_cast<phyF>(v);
      EXPECT_EQ(row->name, written.str());
      continue;
    }
    // The number is echoed before the stop, so for 43 the output is "phyF", a tab and 43. Output
    // and message are checked apart because they travel by different ways.
    const StopWithOutput r = stopWithOutput([v] { nameOf(v, 1); });
    ASSERT_TRUE(r.stop.has_value());
    EXPECT_EQ(FatalForm::Fatal, r.stop->form);
    EXPECT_EQ("invalid phyF\n", r.stop->message);
    EXPECT_EQ("phyF\t" + std::to_string(v), r.output);
  }
}

TEST(PhyFKindTableTest, LatexSymbolsAndTheirFailures) {
  for (int v = -3; v <= 130; ++v) {
    SCOPED_TRACE(v);
    const KindRow* row = kindOf(v);
    // The order of the branches matters. Symbols exist only up to 16; from 40 to 112 a kind
    // answers with its short name, and a gap such as 43 stops. What is left are kinds such as 17
    // and 120, and numbers such as 25 that are no kind.
    const bool symbol = row && v <= 16 && row->latex[0] != '\0';
    if (symbol) {
      EXPECT_EQ(row->latex, nameOf(v, 0));
      EXPECT_EQ(row->latex, nameOf(v, 2));
    } else if (row && v >= 40 && v <= 112) {
      EXPECT_EQ(row->name, nameOf(v, 0));
    } else if (v >= 40 && v <= 112) {
      // A number inside the named range without a kind fails as the short name does.
      const StopWithOutput r = stopWithOutput([v] { nameOf(v, 0); });
      ASSERT_TRUE(r.stop.has_value());
      EXPECT_EQ(FatalForm::Fatal, r.stop->form);
      EXPECT_EQ("invalid phyF\n", r.stop->message);
    } else if (row) {
      // A kind without a symbol: its short name on standard output, then the raised stop.
      const StopWithOutput r = stopWithOutput([v] { nameOf(v, 0); });
      ASSERT_TRUE(r.stop.has_value());
      EXPECT_EQ(FatalForm::Raised, r.stop->form);
      EXPECT_EQ("unknown phyF!\n", r.stop->message);
      // The label is followed by the name, not by the number: kind 17 leaves "phyF", a tab and
      // "WaveSpeed". This differs from the failure of a number that has no name.
      EXPECT_EQ(std::string("phyF\t") + row->name, r.output);
    } else {
      // No kind at all: the stream writer stops first, in the crash-report form.
      const StopWithOutput r = stopWithOutput([v] { nameOf(v, 0); });
      ASSERT_TRUE(r.stop.has_value());
      EXPECT_EQ(FatalForm::Fatal, r.stop->form);
      EXPECT_EQ("invalid phyF\n", r.stop->message);
      // The label appears twice because two writers get their turn: the symbol lookup writes its
      // own, then hands the value to the stream writer, which writes the label again with the
      // number and stops. For 25 that is "phyF", tab, "phyF", tab, 25.
      EXPECT_EQ("phyF\tphyF\t" + std::to_string(v), r.output);
    }
  }
  EXPECT_EQ("WaveSpeed", nameOf(17, 1));
  // Kinds 0 and 1 share the symbol u, so a symbol cannot be turned back into its kind; the short
  // names Void and Disp can.
  EXPECT_EQ("u", nameOf(0, 0));
  EXPECT_EQ("u", nameOf(1, 0));
  EXPECT_EQ("None", nameOf(-1, 1));
  EXPECT_EQ("none", nameOf(-1, 0));
  EXPECT_EQ("EMD", nameOf(45, 0));
}

TEST(PhyFTensorOrderTest, KindsWithoutOrderRaise) {
  for (const KindRow& row : kKinds) {
    if (row.order >= 0) {
      EXPECT_EQ(row.order, getPhyFTensorOrder(static_cast<phyF>(row.value))) << row.value;
      continue;
    }
    const std::optional<FatalEvent> stop =
        qbtest::fatalStopOf([&] { getPhyFTensorOrder(static_cast<phyF>(row.value)); });
    // ASSERT leaves the test here if nothing stopped; going on would read through an empty
    // optional.
    ASSERT_TRUE(stop.has_value()) << row.value;
    EXPECT_EQ(FatalForm::Raised, stop->form);
    EXPECT_EQ("unknown phyF!\n", stop->message);
  }
  // 43 lies inside the range 40..65, so it has order 1 even though it has no row and no name.
  EXPECT_EQ(1, getPhyFTensorOrder(static_cast<phyF>(43)));
}

TEST(PhyFKindTableTest, EnumeratorsCarryTheirNumbers) {
  // The other tests work with bare numbers and casts. These pairs tie the enumerators to those
  // numbers at the ends of several ranges, so a renumbering shows up here by name.
  const std::pair<phyF, int> cases[] = {{pf_None, -1}, {pf_Void, 0},   {pf_StrsElasL, 6},
                                        {pf_RTEI, 20}, {pf_EMHfX, 53}, {pf_EMJH, 65},
                                        {pf_sig11inc, 98}, {pf_invZ, 121}, {pf_EMuHt, 127}};
  for (const auto& c : cases) EXPECT_EQ(c.second, static_cast<int>(c.first));
  EXPECT_EQ("1/Z", nameOf(pf_invZ, 1));
}

// A table installed through the registration point holds until the next reset, which brings back
// the full table (never an empty one).
TEST(PhyFKindTableTest, InstalledTableHoldsUntilAReset) {
  // Installing replaces the whole table and does not merge into it: with only kind 1 listed, kind
  // 2 no longer has a name and stops.
  setPhyFShortNames({{1, "Displacement"}});
  EXPECT_EQ("Displacement", nameOf(1, 1));
  EXPECT_EQ("invalid phyF\n", qbtest::stopMessageOf([] { nameOf(2, 1); }));
  resetProcessState();
  EXPECT_EQ("Disp", nameOf(1, 1));
  EXPECT_EQ("Vel", nameOf(2, 1));
  // With an empty table installed, only a reset that refills it can make the name of 127 come
  // back.
  setPhyFShortNames({});
  resetPhyFShortNames();
  EXPECT_EQ("EMuHt", nameOf(127, 1));
}

TEST(ReadPhyFTest, NumbersNamesAndAliases) {
  // A word that starts with a number is read as that number: "12abc" gives 12, and 200 is accepted
  // although it is no kind. Otherwise the whole word must match a spelling, where an ending f or s
  // can be an alias, as EMEf and EMEs both give 40.
  const std::pair<const char*, int> cases[] = {
      {"-1", -1},       {"None", -1},     {"0", 0},         {"Void", 0},       {"7", 7},
      {"45", 45},       {"200", 200},     {"-5", -5},       {"12abc", 12},     {"+3", 3},
      {"Disp", 1},      {"Vel", 2},       {"StrnL", 3},     {"plm", 4},        {"StrsL", 5},
      {"StrsElasL", 6}, {"Rho", 7},       {"ID", 8},        {"T", 9},          {"q", 10},
      {"uEnergy", 11},  {"kEnergy", 12},  {"tEnergy", 13},  {"dampingF", 14},  {"conc", 15},
      {"concFlx", 16},  {"BDM", 18},      {"BDKappa", 19},  {"RTEI", 20},      {"EME", 40},
      {"EMEf", 40},     {"EMEs", 40},     {"EMEi", 41},     {"EMEt", 42},      {"EMD", 45},
      {"EMDf", 45},     {"EMDs", 45},     {"EMDi", 46},     {"EMDt", 47},      {"EMH", 50},
      {"EMHf", 50},     {"EMHs", 50},     {"EMHi", 51},     {"EMHt", 52},      {"EMHfX", 53},
      {"EMB", 55},      {"EMBf", 55},     {"EMBs", 55},     {"EMBi", 56},      {"EMBt", 57},
      {"EMJE", 64},     {"EMJH", 65},     {"EMuf", 70},     {"EMus", 70},      {"EMui", 71},
      {"EMut", 72},     {"EMSf", 73},     {"EMSs", 73},     {"EMSi", 74},      {"EMSt", 75},
      {"EMStrsf", 76},  {"EMStrss", 76},  {"EMStrsi", 77},  {"EMStrst", 78},   {"EMuEf", 122},
      {"EMuEs", 122},   {"EMuEi", 123},   {"EMuEt", 124},   {"EMuHf", 125},    {"EMuHs", 125},
      {"EMuHi", 126},   {"EMuHt", 127},
      // The written name of 121 begins with a number, so it reads as that number.
      {"1/Z", 1}};
  for (const auto& c : cases) EXPECT_EQ(c.second, static_cast<int>(read_phyFld(c.first))) << c.first;
}

// Kinds that have a short name but no spelling in files, a wrong case, "-0" and an empty word.
TEST(ReadPhyFTest, UnknownWordsRaiseAfterEchoingTheWord) {
  // "-0" fails although "0" and "-5" are read, and "None2x" shows that a known beginning is not
  // enough for a match.
  for (const char* word : {"WaveSpeed", "J00", "SIGMA00", "Z", "disp", "-0", "", "None2x"}) {
    SCOPED_TRACE(word);
    const StopWithOutput r = stopWithOutput([word] { read_phyFld(word); });
    ASSERT_TRUE(r.stop.has_value());
    EXPECT_EQ(FatalForm::Raised, r.stop->form);
    EXPECT_EQ("read_phyFld cannot read fld!\n", r.stop->message);
    EXPECT_EQ(std::string("buf\t") + word + "\n", r.output);
  }
}

TEST(ReadPhyFTest, PlainAndCommentSkippingReads) {
  // Both reads use one stream, so the second also shows that the first took just its own word. The
  // 3 is then read as the number of StrnL.
  std::istringstream plain("EMEs 3");
  EXPECT_EQ(pf_EME, readPhyF(plain, false));
  EXPECT_EQ(pf_StrnL, readPhyF(plain, false));
  std::istringstream commented("# field kind\n  Vel # velocity\nNone");
  EXPECT_EQ(pf_Vel, readPhyF(commented, true));
  EXPECT_EQ(pf_None, readPhyF(commented, true));
  // A commented token is only skipped by the comment-skipping read.
  std::istringstream hash("#x");
  // The plain read takes "#x" as an ordinary word, which is then no known spelling.
  EXPECT_EQ("read_phyFld cannot read fld!\n", qbtest::stopMessageOf([&] { readPhyF(hash, false); }));
  std::istringstream empty("  # nothing\n");
  const StopWithOutput r = stopWithOutput([&] { readPhyF(empty, true); });
  ASSERT_TRUE(r.stop.has_value());
  EXPECT_EQ(FatalForm::Fatal, r.stop->form);
  EXPECT_EQ("invalid file format for reading double\n", r.stop->message);
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // output begins with an empty echoed word.
  EXPECT_EQ(0u, r.output.rfind("buf\n", 0));
  // The stream reader of the enumeration reads the plain way.
  std::istringstream streamed("EMuHs");
  phyF value = pf_None;
  streamed >> value;
  EXPECT_EQ(pf_EMuHf, value);
}

TEST(CompTMapsTest, StarAndExactBasesAndFluxes) {
  const std::map<int, compT> starBase = {{TFluxStar, TFlux}, {XFluxStar, XFlux}, {Star, Val},
                                         {StarMV, Val},      {StarDot, DT},      {DXSymStar, DXSym}};
  const std::map<int, compT> exactBase = {{TFluxExact, TFlux}, {XFluxExact, XFlux}, {Exact, Val}};
  for (int v = 0; v <= 57; ++v) {
    SCOPED_TRACE(v);
    const compT c = static_cast<compT>(v);
    // 99 is no result of either conversion, so it shows whether the output argument was written.
    // starCompT2Base copies its input there when it finds no star type; exactCompT2Base leaves the
    // argument as it was.
    compT base = static_cast<compT>(99);
    EXPECT_EQ(starBase.count(v) == 1, starCompT2Base(c, base));
    EXPECT_EQ(starBase.count(v) ? starBase.at(v) : c, base);
    compT exact = static_cast<compT>(99);
    EXPECT_EQ(exactBase.count(v) == 1, exactCompT2Base(c, exact));
    EXPECT_EQ(exactBase.count(v) ? exactBase.at(v) : static_cast<compT>(99), exact);
    // This fixes the flux types to the consecutive numbers 8..13, so moving an enumerator into or
    // out of that block changes the outcome.
    EXPECT_EQ(v >= 8 && v <= 13, isFluxCompT(c));
  }
  // StarMV has a base for starCompT2Base only.
  compT base = Val;
  EXPECT_TRUE(starCompT2Base(StarMV, base));
  EXPECT_EQ(Val, base);
  EXPECT_EQ(57, static_cast<int>(starCompT2BaseOrNone(StarMV)));
  EXPECT_FALSE(isStarCompT(StarMV));
  // Each exact type found for a base leads back to that base.
  for (const compT b : {TFlux, XFlux, Val}) {
    compT back = static_cast<compT>(99);
    EXPECT_TRUE(exactCompT2Base(baseCompT2Exact(b), back));
    EXPECT_EQ(b, back);
  }
}

TEST(CompTMapsTest, ElectromagneticFieldKinds) {
  for (int v = -1; v <= 130; ++v) {
    const phyF f = static_cast<phyF>(v);
    EXPECT_EQ((v >= 70 && v <= 75) || (v >= 122 && v <= 127), isEMEnergyPhyF(f)) << v;
    // Only the i and t variants lead to a base: 41 and 42 give 40. The base kind 40 itself gives
    // 0, as do kinds outside the four groups.
    const std::map<int, int> base = {{41, 40}, {42, 40}, {46, 45}, {47, 45},
                                     {51, 50}, {52, 50}, {56, 55}, {57, 55}};
    EXPECT_EQ(base.count(v) ? base.at(v) : 0, static_cast<int>(emBaseFieldOf(f))) << v;
  }
}

TEST(CompTMapsTest, DerivativeTypes) {
  struct Row {
    compT in;
    int dt, dx, div; // -1: none
  };
  // DXSym and Curl can be derived in time only. The divergence of DX and the divergence of Div
  // both lead to Laplacian.
  const Row rows[] = {{Val, DT, DX, Div},           {DT, DT2, DXDT, DivDT},
                      {DX, DXDT, DXY, Laplacian},   {DXSym, DXSymDT, -1, -1},
                      {Div, DivDT, DXDiv, Laplacian}, {Curl, CurlDT, -1, -1}};
  for (int v = 0; v <= 57; ++v) {
    SCOPED_TRACE(v);
    const compT c = static_cast<compT>(v);
    const Row* row = nullptr;
    for (const Row& r : rows)
      if (r.in == c) row = &r;
    // A type without a row gets -1 three times, so all three derivations must stop for it.
    const int dt = row ? row->dt : -1, dx = row ? row->dx : -1, div = row ? row->div : -1;
    // Each entry pairs a call with its expected result and the message it must stop with, which
    // lets one loop cover successes and failures. The calls are wrapped so that none runs before
    // the loop is ready to catch its stop.
    const std::pair<std::function<compT()>, std::pair<int, const char*>> ops[] = {
        {[c] { return getDTType(c); }, {dt, "getDTType cannot produce DT\n"}},
        {[c] { return getDXType(c); }, {dx, "getDXType cannot produce DX\n"}},
        {[c] { return getDivType(c); }, {div, "getDivType cannot produce DDivX\n"}}};
    for (const auto& op : ops) {
      if (op.second.first >= 0) {
        EXPECT_EQ(op.second.first, static_cast<int>(op.first()));
        continue;
      }
      const std::optional<FatalEvent> stop = qbtest::fatalStopOf([&] { op.first(); });
      ASSERT_TRUE(stop.has_value());
      EXPECT_EQ(FatalForm::Raised, stop->form);
      EXPECT_EQ(op.second.second, stop->message);
    }
  }
}

} // namespace

/*
 * Enumerations are checked in their text forms: the names that << writes, the words and numbers
 * that >> reads, the short names, and the stops for words or values that are not known. Two small
 * templates carry a value to text and back through string streams, and a table-driven helper joins
 * them to prove that both directions agree. Names that work in one direction only are tested
 * separately. The names of field kinds come from a replaceable table that outlasts a test, so the
 * fixture that installs one also restores the default.
 */
#include "common/phyauxfunctions.h"

#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Returns exactly what the operator wrote, without trimming, so the tab at the end of "tenFLT\t"
// is part of the comparison.
template <typename E>
std::string written(E value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

template <typename E>
E readFrom(const std::string& text) {
  std::istringstream in(text);
  // Value initialisation gives the number zero, so the result is defined even if the reader sets
  // nothing. The table entries with other numbers show that a value was really read.
  E value{};
  in >> value;
  return value;
}

// Every named value writes its name and reads back to itself.
template <typename E>
void expectRoundTrips(const std::vector<std::pair<int, std::string>>& names) {
  for (const auto& entry : names) {
    // The tables hold plain numbers so that one parameter type serves every enumeration. E cannot
    // be deduced from them and has to be named in the call.
    const E value = static_cast<E>(entry.first);
    EXPECT_EQ(entry.second, written(value)) << entry.first;
    // The text read back is the written one plus a newline; the word ends at white space, so a
    // trailing tab in a name does no harm.
    EXPECT_EQ(value, readFrom<E>(written(value) + "\n")) << entry.second;
  }
}

TEST(EnumNamesTest, WriteThenReadEveryNamedValue) {
  expectRoundTrips<bcTypeT>({{0, "Dirichlet"}, {1, "Neumann"}, {2, "Transmitting"}});
  expectRoundTrips<sdgMethodT>(
      {{0, "cSDG"}, {1, "impSDG"}, {2, "expDG"}, {3, "impDG"}, {4, "expFEM"}, {5, "impFEM"}});
  expectRoundTrips<complexModeT>({{0, "complex"}, {1, "realAll"}, {2, "real1H"}, {3, "real2E"}});
  expectRoundTrips<pdeTypeT>({{0, "none"}, {1, "elliptic"}, {2, "parabolic"}, {3, "hyperbolic"}});
  expectRoundTrips<onOffT>({{0, "off"}, {1, "on"}, {2, "partial"}});
  expectRoundTrips<yesNoT>({{0, "yes"}, {1, "no"}, {2, "neither"}, {3, "both"}, {4, "maybe"},
                            {5, "unspecified"}});
  expectRoundTrips<regularityCheckT>(
      {{0, "reg_no"}, {1, "convergence_rate_check"}, {2, "Krivodonova_indicator"}});
  expectRoundTrips<errorMergingOptionT>({{0, "pa_prevSln"}});
  expectRoundTrips<f2eErrorMergingOptionT>({{0, "f2e_eConservative"}});
  expectRoundTrips<polyAdaptOptionT>({{0, "f2ep_pMinConfig"},
                                      {1, "fe2ep_pLocalEstimate"},
                                      {2, "fe2e_eqPrevP_inc1_4Refine"},
                                      {3, "fe2e_pMax"}});
  // The numbers jump from 2 to 4; FailureMessages expects the reader to refuse "+=".
  expectRoundTrips<assignOpT>({{0, "="}, {1, "*="}, {2, "/="}, {4, "-="}});
  expectRoundTrips<BasisMode>(
      {{0, "no"}, {1, "naturalM"}, {2, "scaledCartM"}, {3, "cartM"}, {4, "layerM"}});
  // Number 4 is left out because it has no round trip: FailureMessages expects a stop when it is
  // written.
  expectRoundTrips<BasisType>({{0, "MONOMIALHIER"}, {1, "NATURALPOLY"}, {2, "L2HIERARCHIC"},
                               {3, "CARTPOLY"}, {5, "CUBEORTHONORMAL"}});
  expectRoundTrips<derivedPostProcessTerm>({{0, "total"}, {1, "interior"}, {2, "facet"}});
  expectRoundTrips<patchLevelT>({{0, "patchLT"}, {1, "peLT"}, {2, "physicsLT"}, {3, "tenFLT\t"}});
  expectRoundTrips<physicsT>({{0, "no"}, {1, "CL"}, {2, "SL"}, {3, "ACOUSTIC"}, {4, "EM"},
                              {5, "COH"}, {6, "DM"}, {7, "RTE"}, {8, "ODE"}, {9, "DIFF"},
                              {10, "SLFrac"}, {11, "PF"}});
  expectRoundTrips<opArgTypeT>({{0, "N"}, {1, "I"}, {2, "PF"}, {3, "SMF"}, {4, "SMFI"},
                                {5, "EMF"}, {6, "EMS"}, {7, "SMEI"}, {8, "x"}, {9, "t"},
                                {10, "sdx"}, {11, "sdt"}, {12, "Om"}});
  // compT: every named value round-trips (the names above 40 read back as their numbers).
  for (int v : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}) {
    // Only the value is compared, not the spelling, so the loop holds whatever name the writer
    // picks as long as the reader accepts it.
    const compT value = static_cast<compT>(v);
    EXPECT_EQ(value, readFrom<compT>(written(value))) << v;
  }
  // These are the writer's exact texts, which need not match the enumerator's name: Val is written
  // as a point, and CurlDT as CurtDT.
  EXPECT_EQ(".", written(Val));
  EXPECT_EQ("CurtDT", written(CurlDT));
  EXPECT_EQ("IncDT", written(IncDT));
}

// The electromagnetic computation types and DXDiv are read by number only: each number gives its
// value (also among the other words of a field request), while their written names are not
// recognised by the reader.
TEST(EnumNamesTest, ElectromagneticComputationTypesReadAsNumbers) {
  const std::pair<const char*, compT> numbered[] = {
      {"41", DXDiv}, {"50", EMTot}, {"51", EMInc}, {"52", EMEps}, {"53", EMSig},
      {"54", EMwl},  {"55", EMPML}, {"56", Inc},   {"57", IncDT}};
  for (const auto& entry : numbered)
    EXPECT_EQ(entry.second, readFrom<compT>(entry.first)) << entry.first;
  // A request line: a named type, an electromagnetic one by number, then a named one again.
  std::istringstream line("xFlx\t53\n*\n");
  // All three start as Val, which none of the expected results equals, so a read that set nothing
  // would be noticed. The tab and the newlines separate words alike, and the number takes up only
  // its own word.
  compT a = Val, b = Val, c = Val;
  line >> a >> b >> c;
  EXPECT_EQ(XFlux, a);
  EXPECT_EQ(EMSig, b);
  EXPECT_EQ(Star, c);
}

TEST(EnumNamesDeathTest, ElectromagneticComputationTypeNamesAreNotRead) {
  for (const char* name : {"EMTot", "EMPML", "IncDT", "DXDiv"}) {
    SCOPED_TRACE(name);
    // IncDT is among the names the writer does produce, as the test above shows, so writing such a
    // value and reading the text back ends in this stop.
    QB_EXPECT_FATAL(readFrom<compT>(name), " invalid computation type!\n");
  }
}

TEST(EnumNamesTest, ReadOnlyAndWriteOnlyNames) {
  // Whether the enumerator's prefix belongs to the word depends on the type: rampT expects
  // "rmp_InfinitelySmooth" in full, while iwf_uDDot is read from "uDDot" alone.
  EXPECT_EQ(rmp_InfinitelySmooth, readFrom<rampT>("rmp_InfinitelySmooth"));
  EXPECT_EQ(iwf_uDDot, readFrom<impedanceWaveFactorModeT>("uDDot"));
  EXPECT_EQ(sode_th, readFrom<sodeT>("sode_th"));
  EXPECT_EQ(wd_bottom, readFrom<waveDirT>("# side\nbottom"));
  EXPECT_EQ(maxSpationalEdge, readFrom<elementSizeOptT>("maxSpationalEdge"));
  EXPECT_EQ(hyMaxX, readFrom<hpSizeOptT>("hyMaxX"));
  EXPECT_EQ(fdk_geom, readFrom<flagDataKeyT>("geom"));
  EXPECT_EQ(s2vg_eval, readFrom<s2vgMethodT>("s2vg_eval"));
  EXPECT_EQ(cs_Vert, readFrom<vertSelMethodT>("cs_Vert"));
  EXPECT_EQ(val_SD, readFrom<valT>("SD"));
  EXPECT_EQ(slv_rejected, readFrom<solveStateT>("rejected"));
  EXPECT_EQ(oe_Adap, readFrom<OpEvalType>("Adap"));

  EXPECT_EQ("r_general", written(r_general));
  EXPECT_EQ("N", written(wfp_N));
  EXPECT_EQ("neval", written(vd_neval));
  EXPECT_EQ("sf", written(vd_sf));
  EXPECT_EQ("reflectionModeIII", written(reflectionModeIII));
  // The writer has a name for this value, but findBndryFT refuses the same word, as
  // SpecialOperations checks.
  EXPECT_EQ("BndryFT_SIZE", written(BndryFT_SIZE));
  // This value is written as empty text and does not cause a stop.
  EXPECT_EQ("", written(periodicBndryT));
  EXPECT_EQ("startNone", written(startNone));
  EXPECT_EQ("intSFreePostProcess", written(intSFreePostProcess));
  EXPECT_EQ("doLNL", written(doLNL));
  EXPECT_EQ("rotNotDecided", written(rotNotDecided));
  EXPECT_EQ("intT1", written(intT1));
  EXPECT_EQ("Nonexistant", written(Nonexistant));

  std::string text;
  getShortName(wd_top, text);
  EXPECT_EQ("T", text);
  // wd_none has no short name; this form gives an empty text for it.
  EXPECT_EQ("", getShortNameOrEmpty(wd_none));
  EXPECT_EQ("L", getShortNameOrEmpty(wd_left));
  getShortName(slv_accepted, text);
  EXPECT_EQ("acc", text);
  getName(val_SD, text);
  EXPECT_EQ("SD", text);
}

TEST(EnumNamesTest, CommentsBeforeFormAWords) {
  EXPECT_EQ(sdg_cSDG, readFrom<sdgMethodT>("# the solver\ncSDG"));
  EXPECT_EQ(oo_partial, readFrom<onOffT>("%{ block %} partial"));
}

TEST(EnumNamesTest, LenientNumberForms) {
  struct Case {
    const char* word;
    int value;
  };
  // Leading digits decide and the rest of the word is ignored, so 12x gives 12 and 0abc gives 0.
  // Several spellings may share a value: val, Val and the point all give 0, and both Exct and
  // Exact give 16.
  for (const Case& c : {Case{"0", 0}, Case{"0abc", 0}, Case{"val", 0}, Case{"Val", 0},
                        Case{".", 0}, Case{"12x", 12}, Case{"57", 57}, Case{"Exct", 16},
                        Case{"Exact", 16}, Case{"xFlxS", 12}, Case{"*d", 15}}) {
    EXPECT_EQ(c.value, readFrom<compT>(c.word)) << c.word;
  }
  EXPECT_EQ(pt_SL, readFrom<physicsT>("SL"));
  EXPECT_EQ(pt_SL, readFrom<physicsT>("2"));
  EXPECT_EQ(pt_SL, readFrom<physicsT>("2x"));
  // The reader takes a number past the last named kind as it stands, whereas writing 12 stops with
  // "invalid ft".
  EXPECT_EQ(12, readFrom<physicsT>("12"));
}

TEST(EnumNamesTest, SpecialOperations) {
  // b starts with a value that the failed search must leave untouched; the successful searches
  // then overwrite it.
  BndryFT b = otherBndryT;
  EXPECT_FALSE(findBndryFT("BndryFT_SIZE", b));
  EXPECT_EQ(otherBndryT, b);
  EXPECT_TRUE(findBndryFT("noneBndryT", b));
  EXPECT_EQ(noneBndryT, b);
  EXPECT_TRUE(findBndryFT("BndryFTNotDetermined", b));
  EXPECT_EQ(BndryFTNotDetermined, b);

  // vd_neval is neutral and gives way to the other operand, vd_c gives way to vd_f, and vd_s with
  // vd_f makes vd_sf, which stays vd_sf when vd_s is added again.
  EXPECT_EQ(vd_neval, combineValDep(vd_neval, vd_neval));
  EXPECT_EQ(vd_sf, combineValDep(vd_f, vd_s));
  EXPECT_EQ(vd_f, combineValDep(vd_c, vd_f));
  EXPECT_EQ(vd_sf, combineValDep(vd_sf, vd_s));
  EXPECT_EQ(vd_c, combineValDep(vd_neval, vd_c));

  // Each row pairs a type with the source number expected for it: Div and Curl share DX, the DT
  // forms share DXDT, and Laplacian and DXDiv share DXY. A type without a source, such as dS, is a
  // stop in FailureMessages.
  int source = -1;
  const std::pair<compT, int> derived[] = {{Div, DX},       {Curl, DX},   {DXSymDT, DXDT},
                                           {DivDT, DXDT},   {CurlDT, DXDT}, {Laplacian, DXY},
                                           {DXDiv, DXY}};
  for (const auto& d : derived) {
    derivativeSourceCompT(d.first, source);
    EXPECT_EQ(d.second, source) << d.first;
  }

  EXPECT_TRUE(isSMFOrEMOperand(oat_SMF));
  EXPECT_TRUE(isSMFOrEMOperand(oat_EMS));
  // SMFI is a separate operand type and does not count as SMF.
  EXPECT_FALSE(isSMFOrEMOperand(oat_SMFI));

  int rt = -1;
  EXPECT_TRUE(toRT(1, rt));
  EXPECT_EQ(1, rt);
  assignOpT op = aop_assign;
  EXPECT_TRUE(stringToAssignOp("-=", op));
  EXPECT_EQ(aop_minus, op);
}

struct FatalCase {
  // The call is stored and not made while the table is built, so that its stop happens inside
  // QB_EXPECT_FATAL.
  std::function<void()> action;
  const char* message;
};

TEST(EnumNamesTest, FailureMessages) {
  // Words are matched by case: Partial, sd and sl fail although partial, SD and SL are read
  // elsewhere. In "# f2ep_pMinConfig" the comment has no newline to end it, so the name is
  // swallowed and no word is left. The written cases cast numbers that have no name, such as 3 for
  // onOffT, whose names end at 2.
  const FatalCase cases[] = {
      {[] { readFrom<compT>("cSDG"); }, " invalid computation type!\n"},
      {[] { readFrom<compT>("IncDT"); }, " invalid computation type!\n"},
      {[] { readFrom<compT>("-3"); }, " invalid computation type!\n"},
      {[] { readFrom<onOffT>("Partial"); }, "Could not read onOffT\n"},
      {[] { readFrom<yesNoT>(""); }, "Could not read yesNoT\n"},
      {[] { readFrom<sdgMethodT>("SDG"); }, "invalid input parameter\n"},
      {[] { readFrom<complexModeT>("real"); }, "invalid input parameter\n"},
      {[] { readFrom<regularityCheckT>("reg"); }, "invalid input parameter\n"},
      {[] { readFrom<polyAdaptOptionT>("# f2ep_pMinConfig"); }, "invalid input parameter\n"},
      {[] { readFrom<OpEvalType>("eval"); }, "invalid input parameter\n"},
      {[] { readFrom<valT>("sd"); }, "invalid input\n"},
      {[] { readFrom<solveStateT>("slv"); }, "invalid input\n"},
      {[] { readFrom<physicsT>("sl"); }, "Cannot read field\n"},
      {[] { readFrom<physicsT>(""); }, "Cannot read field\n"},
      {[] { readFrom<BasisType>("MULTILAYEREXT"); },
       "update istream& operator>>(istream& input, BasisType tp)!\n"},
      {[] { readFrom<patchLevelT>("tenF"); },
       "update istream& operator>>(istream& input, patchLevelT & tp) !\n"},
      {[] { readFrom<opArgTypeT>("Q"); }, "Could not find the desired entry\n"},
      {[] { readFrom<assignOpT>("+="); }, "invalid type\n"},
      {[] { written(static_cast<BasisType>(4)); },
       "update ostream& operator<<(ostream& output, BasisType tp)!\n"},
      {[] {
         std::string text;
         getName(static_cast<valT>(6), text);
       },
       "invalid valT\n"},
      {[] { written(static_cast<onOffT>(3)); }, "Invalid type\n"},
      {[] { written(static_cast<sdgMethodT>(9)); }, "invalid dat\n"},
      {[] { written(static_cast<starFT>(5)); },
       "update ostream& operator<<(ostream& output, starFT tp) !\n"},
      {[] { written(static_cast<intTypeT>(0)); }, "unknown type!\n"},
      {[] { written(static_cast<physicsT>(12)); }, "invalid ft\n"},
      {[] { written(static_cast<opArgTypeT>(13)); },
       "wrong Tensor Type in A0 argument for operation"},
      {[] {
         // The function reports through an out parameter, so the case needs a local to pass; its
         // value is not looked at because the call stops.
         int s = 0;
         derivativeSourceCompT(dS, s);
       },
       "wrong derived type "},
      {[] {
         int rt = 0;
         toRT(2, rt);
       },
       "unknown rT !\n"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.message);
    QB_EXPECT_FATAL(c.action(), c.message);
  }
}

TEST(EnumNamesTest, UnnamedComputationTypeRaises) {
  std::string text;
  // 45 and 42 fall between DXDiv at 41 and EMTot at 50, where no name exists. The failure is an
  // exception here, so EXPECT_THROW takes the place of the fatal check.
  EXPECT_THROW(compTName(text, static_cast<compT>(45)), QuillbrookError);
  EXPECT_THROW(written(static_cast<compT>(42)), QuillbrookError);
}

class PhyFNamesTest : public ::testing::Test {
protected:
  // The table leaves out number 2 on purpose, so that a kind without a name can be tested.
  void SetUp() override { setPhyFShortNames({{-1, "None"}, {0, "Void"}, {1, "Disp"}, {3, "StrnL"}}); }
  // The table stays installed until it is reset. TearDown also runs after a failed assertion, so
  // later tests see the full table again.
  void TearDown() override { resetPhyFShortNames(); }
};

TEST_F(PhyFNamesTest, ReadsNumericFormsAndRegisteredNames) {
  EXPECT_EQ(-1, readFrom<phyF>("None"));
  EXPECT_EQ(-1, readFrom<phyF>("-1"));
  EXPECT_EQ(0, readFrom<phyF>("Void"));
  EXPECT_EQ(0, readFrom<phyF>("0"));
  // A number is accepted even though the installed table has no entry for it; only writing needs a
  // name, as the check with 43 shows.
  EXPECT_EQ(45, readFrom<phyF>("45"));
  EXPECT_EQ(3, readFrom<phyF>("StrnL"));
  EXPECT_EQ("Disp", written(static_cast<phyF>(1)));
  std::istringstream commented("# field\nStrnL");
  // With true as its second argument the call gets past the comment line before the name.
  EXPECT_EQ(3, readPhyF(commented, true));
  // Registered names are matched by case, so strnl does not find StrnL and the read raises an
  // exception.
  EXPECT_THROW(readFrom<phyF>("strnl"), QuillbrookError);
  EXPECT_EQ("invalid phyF\n", qbtest::stopMessageOf([] { written(static_cast<phyF>(43)); }));
  // A kind that the installed table leaves out has no name to write.
  EXPECT_EQ("invalid phyF\n", qbtest::stopMessageOf([] { written(static_cast<phyF>(2)); }));
}

// Without a table of its own the writer and the reader know every field kind.
TEST(PhyFNamesFullTableTest, WritersShowTheNamesAndReadersReadThem) {
  // The reset comes first so that the result does not depend on which tests ran before.
  resetPhyFShortNames();
  EXPECT_EQ(-1, readFrom<phyF>("None"));
  EXPECT_EQ(7, readFrom<phyF>("7"));
  EXPECT_EQ(1, readFrom<phyF>("Disp"));
  // Number 2 has a name in the full table, although the same value could not be written under the
  // fixture's shorter one.
  EXPECT_EQ("Vel", written(static_cast<phyF>(2)));
  EXPECT_EQ("EMuHt", written(static_cast<phyF>(127)));
}

} // namespace

/*
 * Each test feeds short text blocks through the stream operators and compares the maps, lists,
 * flags and options that result with values worked out by hand. The small helpers wrap a string in
 * a stream and return the object read, so a case is one line of text plus its expectation.
 * Malformed text has to end in a fatal stop, and those cases compare the message as well. The
 * field selection depends on a position map owned by the caller: its pointer must be set before
 * reading, and adding a request can extend that map.
 */
#include "postprocess/ppauxclasses.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Starts from a default map on each call, so nothing carries over between blocks. The stream state
// is not looked at afterwards, because a bad block shows itself by a fatal stop inside the
// operator.
PP_FldPosMap readMap(const std::string& text) {
  PP_FldPosMap map;
  std::istringstream in(text);
  in >> map;
  return map;
}

PP_CompTypes readBlock(const std::string& text) {
  PP_CompTypes block;
  std::istringstream in(text);
  in >> block;
  return block;
}

// The keys that the texts "Vel ... val" and "Disp ... val" must produce. Their first numbers also
// fix the sort order: Disp with 1 comes before Vel with 2, which the printed key map below relies
// on.
const PhyFldC kVel(2, 0), kDisp(1, 0);

TEST(FieldSelectionNamesTest, NamesReadBackAndStop) {
  // The index in this list is the enumerator's value, so a new enumerator needs its name at the
  // same place here. With more enumerators than names the loop would index past the end.
  const std::vector<std::string> ctp{"val", "DT",    "DX",    "Div", "Curl", "SDX",
                                     "D2T", "DTDX", "DTSDX", "D2X", "Lap"};
  for (int i = 0; i < ctp_SIZE; ++i) {
    std::string text;
    ctpTName(i, text);
    EXPECT_EQ(ctp[i], text);
    // Starting at -1 makes a write of 0, the value for "val", distinguishable from a variable that
    // was left alone.
    int value = -1;
    EXPECT_TRUE(readCtpT(text, value));
    EXPECT_EQ(i, value);
    std::ostringstream out;
    out << static_cast<ctpT>(i);
    EXPECT_EQ(ctp[i], out.str());
  }
  // Names are case sensitive: "dx" is not "DX". This reader reports an unknown name by returning
  // false and keeps the old 7, whereas readPpfT further down stops on one.
  int value = 7;
  EXPECT_FALSE(readCtpT("dx", value));
  EXPECT_EQ(7, value);
  const std::vector<std::string> ppf{"BC", "Hole", "BetweenSubDomains", "FractureLike", "Zero"};
  for (int i = 0; i < ppft_SIZE; ++i) {
    std::string text;
    ppfTName(i, text);
    EXPECT_EQ(ppf[i], text);
    EXPECT_TRUE(readPpfT(text, value));
    EXPECT_EQ(i, value);
  }
  const std::vector<std::string> kinds{"pr_int", "pr_pp", "ref_int", "ref_pp"};
  for (int i = 0; i < 4; ++i) {
    std::string text;
    ppIntKindName(i, text);
    EXPECT_EQ(kinds[i], text);
  }
  std::string kept = "kept";
  // An index past the four kinds does not stop here. It prints the number and leaves the string as
  // it was, so stdout has to be captured before the call.
  testing::internal::CaptureStdout();
  ppIntKindName(4, kept);
  EXPECT_EQ("dat\t4\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("kept", kept);
  std::string text;
  // 11 is one past Lap, which has the value 10, and -1 is one below the first name, so both ends
  // of the range are covered.
  QB_EXPECT_FATAL(ctpTName(11, text), "invalid dat\n");
  QB_EXPECT_FATAL(ppfTName(-1, text), "invalid dat\n");
  QB_EXPECT_FATAL(readPpfT("hole", value), "invalid dat\n");
}

TEST(FieldPositionMapTest, ExampleRepeatsAndPrinters) {
  PP_FldPosMap map =
      readMap("{ pos2phyName { 0 { pfc phyF Vel cT val } 1 { pfc phyF Disp cT val } } }");
  EXPECT_EQ(2u, map.pos2phyName.size());
  EXPECT_EQ(kVel, map.pos2phyName.at(0));
  EXPECT_EQ(kDisp, map.pos2phyName.at(1));
  EXPECT_EQ(0, map.position(kVel));
  EXPECT_EQ(1, map.position(kDisp));
  // -1 is the answer for an absent field, which is why a negative position in the text has to be
  // refused, as the malformed cases check.
  EXPECT_EQ(-1, map.position(PhyFldC(3, 0)));
  EXPECT_EQ(2u, map.phyName2Pos.size());  // position() does not change the map

  // Printers: ascending positions, keys in field order.
  std::ostringstream byPosition, byKey;
  byPosition << map.pos2phyName;
  byKey << map.phyName2Pos;
  std::ostringstream vel, disp;
  vel << kVel;
  disp << kDisp;
  EXPECT_EQ("\nsz\t2\n0 -> \n\t" + vel.str() + "\n1 -> \n\t" + disp.str() + "\n", byPosition.str());
  // Disp is printed first although its position is 1, since this map is ordered by key and not by
  // position.
  EXPECT_EQ("\nsz\t2\n" + disp.str() + " -> \n\t1\n" + vel.str() + " -> \n\t0\n", byKey.str());

  // A repeated position keeps the last key; two positions of one key: the later one wins. A
  // second key empties both maps first; characters after a position number are ignored.
  map = readMap("{ pos2phyName { 0 { pfc phyF Vel cT val } 0 { pfc phyF Disp cT val }\n"
                "  # comment\n 3rd { pfc phyF Disp cT val } } }");
  EXPECT_EQ(kDisp, map.pos2phyName.at(0));
  EXPECT_EQ(kDisp, map.pos2phyName.at(3));
  // The reverse entry for Disp is written twice: position 0 sets it to 0, then "3rd", read as 3,
  // overwrites it. The forward map still holds Disp at both positions.
  EXPECT_EQ(3, map.position(kDisp));
  // Each map takes its entry as it comes: the replaced key keeps its reverse entry.
  EXPECT_EQ(2u, map.phyName2Pos.size());
  EXPECT_EQ(0, map.position(kVel));
  // The words x and y stand where phyF and cT usually do and are accepted, so this key reader does
  // not check those two labels. The 0 is taken as the number for val.
  map = readMap("{ pos2phyName { 0 { pfc phyF Vel cT val } } pos2phyName { 5 { pfc x Disp y 0 } } }");
  EXPECT_EQ(1u, map.pos2phyName.size());
  EXPECT_EQ(5, map.position(kDisp));
  EXPECT_EQ(-1, map.position(kVel));
}

TEST(FieldPositionMapTest, MalformedBlocksStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Most cases break one piece of the nesting. Text that ends early is reported by whichever level
  // was reading: with the list closed and the outer brace missing it is an invalid option, with
  // the list still open it is a bad position number.
  const Case cases[] = {
      {"pos2phyName", "istream should start with {"},
      {"{ positions }", "invalid option\n"},
      {"{ pos2phyName { 0 { pfc phyF Vel cT val } }", "invalid option\n"},
      {"{ pos2phyName 0 }", "pos2phyName should start with {"},
      {"{ pos2phyName { x { pfc phyF Vel cT val } } }", "Invalid buf2\n"},
      {"{ pos2phyName { 0 pfc phyF Vel cT val } } }", "Before pfc there should be {\n"},
      {"{ pos2phyName { 0 { phyF Vel cT val } } }", "Before pfc there should be pfc \n"},
      {"{ pos2phyName { 0 { pfc phyF Vel cT val 1 } }", "After pfc there should be }\n"},
      {"{ pos2phyName { 0 { pfc phyF Vel cT val }", "Invalid buf2\n"},
      {"{ pos2phyName { -1 { pfc phyF Vel cT val } } }",
       "the field position -1 of a position map is negative\n"},
  };
  for (const Case& c : cases) {
    // Puts the block's text into a failure report, since the loop would otherwise show the same
    // source line for whichever case failed.
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(readMap(c.text), c.message);
  }
}

TEST(ComputationTypeBlockTest, PrerequisitesFlagsAndOrder) {
  // SDX needs DX and DTSDX needs DTDX. Neither is in the text, so both are put in front of the
  // three given types, making five. The given list and the names stay as written, without the
  // additions.
  const PP_CompTypes example = readBlock("{ v y D n compTypes { DTSDX SDX val } }");
  EXPECT_EQ((std::vector<int>{ctp_DTDX, ctp_DX, ctp_DTSDX, ctp_SDX, ctp_val}), example.compTypes);
  EXPECT_EQ((std::vector<int>{ctp_DTSDX, ctp_SDX, ctp_val}), example.compTypesGiven);
  EXPECT_EQ((std::vector<std::string>{"DTSDX", "SDX", "val"}), example.compTypeNames);
  EXPECT_TRUE(example.v);
  // The text says "D n", but the types read afterwards switch the flag on again: SDX and its added
  // DX are first derivatives.
  EXPECT_TRUE(example.D);
  // DTSDX raises D2 but not spatialD2. Lap and D2X, in the table below, raise both.
  EXPECT_TRUE(example.D2);
  EXPECT_FALSE(example.spatialD2);

  // The cases are filled by position, so the four flags must stay in the order v, D, D2, spatialD2
  // to match the rows.
  struct Case {
    const char* text;
    std::vector<int> compTypes;
    bool v, D, D2, spatialD2;
  };
  // A prerequisite is added just when it is absent from the list. "DX SDX" stays as it is, and so
  // does "SDX DX", where DX comes after the type that needs it. Repeated types are kept, and a
  // lone closing brace counts as an empty block.
  const Case cases[] = {
      {"{ compTypes { SDX } }", {ctp_DX, ctp_SDX}, false, true, false, false},
      {"{ compTypes { DTSDX } }", {ctp_DTDX, ctp_DTSDX}, false, false, true, false},
      {"{ compTypes { DX SDX } }", {ctp_DX, ctp_SDX}, false, true, false, false},
      {"{ compTypes { SDX DX } }", {ctp_SDX, ctp_DX}, false, true, false, false},
      {"{ compTypes { Lap } }", {ctp_Lap}, false, false, true, true},
      {"{ compTypes { D2X DT } }", {ctp_D2X, ctp_DT}, false, true, true, true},
      {"{ compTypes { val val } }", {ctp_val, ctp_val}, true, false, false, false},
      // Flags by first character: "maybe" leaves v unchanged.
      {"{ v 1 v maybe D2 yes }", {}, true, false, true, false},
      {"{ v y v no }", {}, false, false, false, false},
      {"}", {}, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PP_CompTypes b = readBlock(c.text);
    EXPECT_EQ(c.compTypes, b.compTypes);
    EXPECT_EQ(c.v, b.v);
    EXPECT_EQ(c.D, b.D);
    EXPECT_EQ(c.D2, b.D2);
    EXPECT_EQ(c.spatialD2, b.spatialD2);
  }
}

TEST(ComputationTypeBlockTest, MalformedBlocksStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A missing end is reported differently by level: "{ v y" runs out where a key is expected and
  // gives an invalid option, while "{ compTypes { val" runs out where a type name is expected.
  const Case cases[] = {
      {"compTypes", "istream should start with {"},
      {"{ w y }", "invalid option\n"},
      {"{ v y", "invalid option\n"},
      {"{ compTypes val }", "istream should start with {"},
      {"{ compTypes { val dx } }", "Invlaid computation type\n"},
      {"{ compTypes { val", "Invlaid computation type\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(readBlock(c.text), c.message);
  }
}

// Puts Vel at position 0 and Disp at position 1, the numbers used throughout the selection tests.
// Callers keep the result in a local variable because the selection stores its address.
PP_FldPosMap velDispMap() {
  return readMap("{ pos2phyName { 0 { pfc phyF Vel cT val } 1 { pfc phyF Disp cT val } } }");
}

TEST(FieldSelectionTest, EntriesPairsLabelsAndReplacement) {
  PP_FldPosMap map = velDispMap();
  PP_CompTypes4FldPos selection;
  // Has to come before the read, which looks up the position of each key in this map. The map must
  // also outlive its use by the selection.
  selection.fldPosMap = &map;
  std::istringstream in(
      "{ compTypes_4_fldPos {\n"
      "  { pfc phy Disp cT val } { compTypes { val SDX } }\n"
      "  { pfc phy Vel cT val } { compTypes { val val } }\n"
      "  { pfc phy Disp cT val } { compTypes { Lap } }\n"
      "} }");
  in >> selection;
  // Entries are counted as read, so the replaced one is included: three entries with 2 + 2 + 1 = 5
  // pairs. The table below is indexed by position instead and has just two elements.
  EXPECT_EQ(3, selection.numEntries);
  EXPECT_EQ(5, selection.numPosCtPairs);
  // Pairs follow the reading order and use the types as given: the SDX entry adds (1, SDX) but no
  // pair for the DX it needs. Repeats stay, and so do the pairs of the entry that is replaced
  // later.
  EXPECT_EQ((std::vector<std::pair<int, int>>{
                {1, ctp_val}, {1, ctp_SDX}, {0, ctp_val}, {0, ctp_val}, {1, ctp_Lap}}),
            selection.posCtPairs);
  ASSERT_EQ(2u, selection.compTypes4Pos.size());
  // The later entry for position 1 replaced the earlier one.
  EXPECT_EQ((std::vector<int>{ctp_Lap}), selection.compTypes4Pos[1].compTypes);
  const PP_CompTypes& vel = selection.compTypes4Pos[0];
  // The expected texts come from the library's own name functions, so this test fixes how a label
  // is put together and not how the names are spelled.
  std::string velName, valName;
  getPhyFName(kVel.phyF, velName, 1);
  compTName(valName, Val);
  EXPECT_EQ(velName, vel.phyFText);
  EXPECT_EQ(valName, vel.cTText);
  // One label belongs to each given type. The entry lists val twice, so the same label appears
  // twice.
  const std::string label = "(" + velName + "," + valName + ",val)";
  EXPECT_EQ((std::vector<std::string>{label, label}), vel.labels);
  // The union flags gather every entry, the replaced one included.
  EXPECT_TRUE(selection.v);
  // D can come only from the SDX of the first Disp entry, which the Lap entry has replaced by now.
  // D2 and spatialD2 come from Lap.
  EXPECT_TRUE(selection.D);
  EXPECT_TRUE(selection.D2);
  EXPECT_TRUE(selection.spatialD2);
  // The map is not changed.
  EXPECT_EQ(2u, map.phyName2Pos.size());
}

TEST(FieldSelectionTest, MalformedBlocksStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  const char* const keyMessage =
      "key for information about computation should start with phyF (val) cT (val)\n";
  // The labels are strict in this reader: it wants "phy" and "cT" exactly, so the "phyF" that the
  // position map accepts is refused here.
  const Case cases[] = {
      {"compTypes_4_fldPos", "istream should start with {"},
      {"{ selection }", "invalid option\n"},
      {"{ compTypes_4_fldPos { } ", "invalid option\n"},
      {"{ compTypes_4_fldPos pfc }", "compTypes_4_fldPos should start with {"},
      {"{ compTypes_4_fldPos { pfc } }", "PhyFldC should start with {"},
      {"{ compTypes_4_fldPos { { phy Vel cT val } } }", "Before pfc there should be pfc \n"},
      {"{ compTypes_4_fldPos { { pfc phyF Vel cT val } } }", keyMessage},
      {"{ compTypes_4_fldPos { { pfc phy Vel ct val } } }", keyMessage},
      {"{ compTypes_4_fldPos { { pfc phy Vel cT val { } } }", "PhyFldC should end with }"},
      {"{ compTypes_4_fldPos { { pfc phy Vel cT val } { compTypes { val }", "invalid option\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(
        {
          PP_FldPosMap map = velDispMap();
          PP_CompTypes4FldPos selection;
          selection.fldPosMap = &map;
          std::istringstream in(c.text);
          in >> selection;
        },
        c.message);
  }
  // Without a map; with a field its map does not hold (it would otherwise land at position 0 and
  // be evaluated under another field's label).
  QB_EXPECT_FATAL(
      {
        PP_CompTypes4FldPos selection;
        std::istringstream in("{ }");
        in >> selection;
      },
      "set maps before coming to the function\n");
  std::ostringstream strain;
  strain << PhyFldC(3, 0);
  // StrnL is read as the key (3, 0), which the map of Vel and Disp lacks. Reading stops on such a
  // field, while addRequest gives it a position.
  QB_EXPECT_FATAL(
      {
        PP_FldPosMap map = velDispMap();
        PP_CompTypes4FldPos selection;
        selection.fldPosMap = &map;
        std::istringstream in(
            "{ compTypes_4_fldPos { { pfc phy StrnL cT val } { compTypes { val } } } }");
        in >> selection;
      },
      "the field selection asks for (" + strain.str() + "), which its position map does not hold\n");
}

TEST(FieldSelectionTest, RequestsAndFlags) {
  PP_FldPosMap map = velDispMap();
  PP_CompTypes4FldPos selection;
  selection.fldPosMap = &map;
  selection.addRequest(kDisp, ctp_DX);
  // Asking twice for the same type has no further effect: the list below still holds a single DX.
  // Reading a block, in contrast, keeps repeats.
  selection.addRequest(kDisp, ctp_DX);
  // The table reaches up to position 1, so position 0 has an element too, although nothing was
  // requested for it.
  ASSERT_EQ(2u, selection.compTypes4Pos.size());
  EXPECT_EQ((std::vector<int>{ctp_DX}), selection.compTypes4Pos[1].compTypes);
  EXPECT_TRUE(selection.D);
  EXPECT_FALSE(selection.v);
  // A field without a position gets the next one, in both maps.
  const PhyFldC strain(3, 0);
  // Positions 0 and 1 are taken, so the new field gets 2. The caller's map is changed through the
  // stored pointer, and the table grows to three elements.
  selection.addRequest(strain, ctp_D2X);
  EXPECT_EQ(2, map.position(strain));
  EXPECT_EQ(strain, map.pos2phyName.at(2));
  ASSERT_EQ(3u, selection.compTypes4Pos.size());
  EXPECT_TRUE(selection.compTypes4Pos[2].D2);
  EXPECT_TRUE(selection.compTypes4Pos[2].spatialD2);
  EXPECT_FALSE(selection.compTypes4Pos[0].D);
  EXPECT_TRUE(selection.D2);
  EXPECT_TRUE(selection.spatialD2);
  // updateFlags recomputes from the lists: flags set by hand are dropped.
  selection.compTypes4Pos[0].v = true;
  selection.compTypes4Pos[2].compTypes = {ctp_val};
  // The lists are now empty, {DX} and {val}. The union therefore gets v from position 2 and D from
  // position 1, and nothing is left that raises D2 or spatialD2.
  selection.updateFlags();
  EXPECT_FALSE(selection.compTypes4Pos[0].v);
  EXPECT_TRUE(selection.v);
  EXPECT_FALSE(selection.D2);
  EXPECT_FALSE(selection.spatialD2);
  EXPECT_TRUE(selection.D);
}

// Takes the starting options by value, so a test can read a second block over an earlier result
// without changing that result.
SlicePrintOptions readOptions(const std::string& text, SlicePrintOptions o = SlicePrintOptions()) {
  std::istringstream in(text);
  in >> o;
  return o;
}

TEST(SlicePrintOptionsTest, DefaultsAndEmptyBlocks) {
  for (const std::string text : {"{ }", "}", "{ # a comment\n }"}) {
    SCOPED_TRACE(text);
    const SlicePrintOptions o = readOptions(text);
    EXPECT_EQ(o.spaceDim, 2);
    EXPECT_TRUE(o.b_print_slice_coef_Pavro && o.b_print_slice_coef_Paraview &&
                o.b_print_slice_coef_ParaviewDebugExtraInfo && o.print_xyz_fixedTime &&
                o.print_xyz_fixedSpace && o.xyzMinAuto && o.is_briefOutput && o.print_p_coords);
    EXPECT_EQ(o.xyzMin, (std::array<double, 3>{{0, 0, 0}}));
    EXPECT_EQ(o.xyzMax, (std::array<double, 3>{{1, 1, 1}}));
    EXPECT_EQ(o.xyz_numPts, (std::array<int, 3>{{11, 11, 11}}));
    EXPECT_FALSE(o.xyzDelGiven);
    EXPECT_FALSE(o.numSegmentsGiven);
    EXPECT_EQ(o.time_steps_4FileO, -1);
    EXPECT_EQ(o.p_coords, (std::vector<std::vector<double>>{{0.6, 0.3}, {0.2, 0.2}, {0.1, 0.6}}));
  }
}

TEST(SlicePrintOptionsTest, EveryKeyAndPartialLists) {
  // The text is the shared fuzz seed, so the values expected below have to be changed together
  // with it.
  const SlicePrintOptions o = readOptions(qbtest::fuzzSeed("keyword_blocks", "seed-slice-print-options"));
  EXPECT_EQ(o.spaceDim, 2);
  EXPECT_FALSE(o.xyzMinAuto);
  // Two values: the third axis keeps its default.
  EXPECT_EQ(o.xyzMin, (std::array<double, 3>{{0, 0, 0}}));
  EXPECT_EQ(o.xyzMax, (std::array<double, 3>{{2, 1, 1}}));
  EXPECT_EQ(o.xyz_numPts, (std::array<int, 3>{{21, 11, 11}}));
  EXPECT_TRUE(o.numSegmentsGiven);
  // The third spacing was not given and stays 0. A zero written in the text would be refused, so
  // xyzDelGiven tells whether the spacings were set.
  EXPECT_EQ(o.xyzDel, (std::array<double, 3>{{0.1, 0.1, 0.0}}));
  EXPECT_TRUE(o.xyzDelGiven);
  EXPECT_TRUE(o.print_p_coords);
  EXPECT_EQ(o.num_p_coords, 2);
  EXPECT_EQ(o.p_coords, (std::vector<std::vector<double>>{{0.5, 0.5}, {0.25, 0.75}}));
  EXPECT_FALSE(o.b_print_slice_coef_Pavro);
  EXPECT_TRUE(o.b_print_slice_coef_Paraview);
  EXPECT_FALSE(o.b_print_slice_coef_ParaviewDebugExtraInfo);
  EXPECT_TRUE(o.print_xyz_fixedTime);
  EXPECT_FALSE(o.print_xyz_fixedSpace);
  EXPECT_FALSE(o.is_briefOutput);
  EXPECT_EQ(o.time_steps_4FileO, 4);

  // A second block reads over the first; keys it does not name keep their values.
  SlicePrintOptions first = readOptions("{ xyzMin { 5 } xyz_numSegments { 4 4 } p_coords 0 }");
  EXPECT_EQ(first.xyzMin, (std::array<double, 3>{{5, 0, 0}}));
  // Segments are stored as points, one more per axis: 4 becomes 5. The third axis was not named
  // and keeps its default of 11 points.
  EXPECT_EQ(first.xyz_numPts, (std::array<int, 3>{{5, 5, 11}}));
  // A count of 0 removes the three default probes rather than leaving them in place.
  EXPECT_TRUE(first.p_coords.empty());
  EXPECT_EQ(first.num_p_coords, 0);
  const SlicePrintOptions second =
      readOptions("{ print_p_coords maybe xyzDel { 0.1 } p_coords 2 { } { 1 2 3 } }", first);
  EXPECT_EQ(second.xyzMin, (std::array<double, 3>{{5, 0, 0}}));
  EXPECT_TRUE(second.print_p_coords);  // "maybe" leaves it
  EXPECT_EQ(second.xyzDel[0], 0.1);
  EXPECT_TRUE(second.xyzDelGiven);
  // The probe lists are not tied to spaceDim: an empty list and one of three values are both
  // stored as given.
  EXPECT_EQ(second.p_coords, (std::vector<std::vector<double>>{{}, {1, 2, 3}}));
}

TEST(SlicePrintOptionsTest, BooleansByFirstCharacter) {
  // Each start value is the opposite of what the word suggests, so a word that is ignored shows
  // up. "true" starts with neither y nor 1 and leaves false; "false" likewise leaves true.
  const struct {
    const char* word;
    bool from;
    bool expected;
  } cases[] = {{"yes", false, true}, {"1", false, true}, {"no", true, false}, {"0", true, false},
               {"true", false, false}, {"false", true, true}};
  for (const auto& c : cases) {
    SlicePrintOptions start;
    start.xyzMinAuto = c.from;
    EXPECT_EQ(readOptions(std::string("{ xyzMinAuto ") + c.word + " }", start).xyzMinAuto, c.expected)
        << c.word;
  }
}

TEST(SlicePrintOptionsTest, MalformedBlocksStop) {
  QB_EXPECT_FATAL(readOptions("spaceDim 2 }"), "istream should start with {");
  QB_EXPECT_FATAL(readOptions("{ spaceDims 2 }"), "invalid option\n");
  QB_EXPECT_FATAL(readOptions("{ spaceDim 2"), "invalid option\n");
  QB_EXPECT_FATAL(readOptions("{ spaceDim two }"), "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readOptions("{ p_coords x }"), "invalid file format for reading integer\n");
  // The list is read to its closing brace before the stop, so the message can quote the fourth
  // value as well.
  QB_EXPECT_FATAL(readOptions("{ xyzMin { 1 2 3 4 } }"),
                  "the key xyzMin gives { 1 2 3 4 }, more than three axes\n");
  QB_EXPECT_FATAL(readOptions("{ xyz_numSegments { 1 2 3 4 } }"),
                  "the key xyz_numSegments gives { 1 2 3 4 }, more than three axes\n");
  QB_EXPECT_FATAL(readOptions("{ p_coords -1 }"),
                  "the key p_coords gives the probe count -1, which cannot be negative\n");
  // The first spacing is valid, so this shows that later axes are checked too and that zero is
  // refused along with negative values.
  QB_EXPECT_FATAL(readOptions("{ xyzDel { 0.1 0 } }"),
                  "the key xyzDel gives the spacing 0, which must be positive\n");
  QB_EXPECT_FATAL(readOptions("{ xyzDel { -0.5 } }"),
                  "the key xyzDel gives the spacing -0.5, which must be positive\n");
  QB_EXPECT_FATAL(readOptions("{ xyzMax { 1 a } }"), "Value must be double\n");
}

}  // namespace

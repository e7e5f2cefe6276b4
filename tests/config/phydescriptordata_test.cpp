/*
 * Checks how a descriptor record is read from text in its two forms, how it finds flag data for a
 * descriptor, and how it turns that data into tensors. The base fixture keeps a run context that
 * supplies fallback descriptors, the mesh name and pointers to two boundary tables, which a read
 * may change. The lookup tests fill the flag data set by hand, while the evaluation tests read it
 * from a text block. The dimension, and where it matters the load case, is set before a read,
 * since the text carries neither of them directly.
 */
#include "config/phydescriptordata.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

GPDescriptor desc(std::vector<int> flags) {
  GPDescriptor d;
  d.setFlags(flags);
  return d;
}

// Reduces each descriptor to the flag that getFlag gives without an argument, the first one, so
// that a whole list can be compared in one line.
std::vector<int> firstFlags(const std::vector<GPDescriptor>& list) {
  std::vector<int> out;
  for (const GPDescriptor& d : list) out.push_back(d.getFlag());
  return out;
}

// The run context points at the two tables of this fixture, so what a read changes there is
// visible to the test and to later reads in the same test.
class DescriptorDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    run.spaceDim = 2;
    run.inputGeometryFileName = "inputMesh/square.meshn";
    // These stand in when a text names no descriptors. Their flags differ from those in the test
    // texts, so a list taken from here is easy to recognise.
    run.descriptorsOfSpaceDim = {desc({4}), desc({6, 1})};
    run.reflectionBndryVals = &reflection;
    run.spacialBndyTypes = &boundaryTypes;
    data.setCrdSpaceDim(2);
  }

  void read(const std::string& text) {
    std::istringstream in(text);
    data.read(in, run);
  }
  // Another record of dimension 2 with the load case icbcNo, read from text.
  PhyDescriptorData readFresh(const std::string& text, int icbcNo = 0) const {
    // A new record keeps the results of earlier reads out, but the boundary tables are still
    // shared: run is constant in this method, yet what its pointers lead to can be changed.
    PhyDescriptorData d;
    d.setCrdSpaceDim(2);
    // Set before the read, because several load kinds leave the load case as it was, and a test
    // can then see that it survived.
    d.icbcNo = icbcNo;
    std::istringstream in(text);
    d.read(in, run);
    return d;
  }

  DescriptorDataRunContext run;
  std::map<int, std::vector<int>> reflection;
  std::map<int, int> boundaryTypes;
  PhyDescriptorData data;
};

TEST_F(DescriptorDataTest, TheDefaults) {
  const PhyDescriptorData fresh;
  EXPECT_TRUE(fresh.pDescriptors.empty());
  EXPECT_EQ(fresh.crdSysBC, rotNotDecided);
  EXPECT_EQ(fresh.crdSysSource, rotNotDecided);
  EXPECT_EQ(fresh.crdSysMatProp, rotNotDecided);
  EXPECT_EQ(fresh.genLoadT, 0);
  EXPECT_EQ(fresh.icbcNo, 0);
  EXPECT_FALSE(fresh.polySolnFld);
  EXPECT_FALSE(fresh.genLoadData);
  EXPECT_FALSE(fresh.tensorFldDataSet.active);
}

TEST_F(DescriptorDataTest, TheOldFormReadsAndPrints) {
  data.icbcNo = 4;
  // The words between the numbers are labels that are skipped; other tests write a, b and c in the
  // same places. Each descriptor is a label, a count and that many flags, so "d1 2 7 8" has the
  // two flags 7 and 8.
  read("PhyDescriptorData crdSysBC 0 crdSysSource 1 crdSysMatProp 2\n"
       "numDescriptors 2 d0 1 5 d1 2 7 8\ngenLoadT 0 genLoadFile NONE\n");
  EXPECT_EQ(data.crdSysBC, cartSys);
  EXPECT_EQ(data.getCrdSysSource(GPDescriptor()), rotSys);
  EXPECT_EQ(data.getCrdSysMatProp(GPDescriptor()), rotNotDecided);
  ASSERT_EQ(data.pDescriptors.size(), 2u);
  EXPECT_EQ(data.pDescriptors[1].flags, (std::vector<int>{7, 8}));
  EXPECT_EQ(data.genLoadT, 0);
  // Load type 0 leaves the load case set before the read, here 4.
  EXPECT_EQ(data.icbcNo, 4);
  std::ostringstream out;
  out << data;
  // The frames print by name, not by the codes 0, 1 and 2 that were read, so this output is not in
  // the form that read accepts.
  EXPECT_EQ(out.str(),
            "icbcNo\t4\tcrdSpaceDim\t2\tgenLoadT\t0\tcrdSysBC\tcartSys\tcrdSysSource\trotSys\t"
            "crdSysMatProp\trotNotDecided\tpDescriptors\n\nsz\t2\n1\t\t5\t\n2\t\t7\t8\t\n\t");
}

TEST_F(DescriptorDataTest, NoDescriptorsTakesTheRunsOfItsDimension) {
  // A count of 0 does not mean an empty list: the run's descriptors are taken in its place.
  read("PhyDescriptorData a 0 b 0 c 0 n 0 g 0 f NONE\n");
  EXPECT_EQ(data.pDescriptors, run.descriptorsOfSpaceDim);
  EXPECT_EQ(data.genLoadT, 0);
  EXPECT_EQ(data.icbcNo, 0);
}

// The load type is kept as read: 11 and -11 both give icbcNo 11 and no generated load, and only
// the kept number tells them apart.
TEST_F(DescriptorDataTest, TheLoadTypeIsKeptAsRead) {
  for (int g : {11, -11, 0, 5}) {
    SCOPED_TRACE(g);
    PhyDescriptorData fresh = readFresh("PhyDescriptorData a 0 b 0 c 0 n 0 g " +
                                        std::to_string(g) + " f NONE\n");
    EXPECT_EQ(fresh.loadTypeNumber, g);
    EXPECT_EQ(fresh.genLoadT, 0);
  }
  // The sign is lost in icbcNo, so code that needs it has to look at loadTypeNumber.
  EXPECT_EQ(readFresh("PhyDescriptorData a 0 b 0 c 0 n 0 g 11 f NONE\n").icbcNo,
            readFresh("PhyDescriptorData a 0 b 0 c 0 n 0 g -11 f NONE\n").icbcNo);
}

TEST_F(DescriptorDataTest, MeshesOfTheC3FamilyRenumberRegionOne) {
  run.spaceDim = 3;
  run.inputGeometryFileName = "inputMesh/C/C3_fine.meshn";
  read("PhyDescriptorData a 0 b 0 c 0 n 3 d 1 1 d 1 2 d 2 1 9 g 0 f NONE\n");
  // The first flags read are 1, 2 and 1. On this mesh in three dimensions each 1 becomes 3 and the
  // 2 stays.
  EXPECT_EQ(firstFlags(data.pDescriptors), (std::vector<int>{3, 2, 3}));
  // The third descriptor was read with the flags 1 and 9. Renumbering replaces its whole list by
  // the single flag 3, so the 9 is gone.
  EXPECT_EQ(data.pDescriptors[2].flags, (std::vector<int>{3}));
  // Another dimension or mesh keeps the flags.
  for (const auto& [dim, mesh] : std::vector<std::pair<int, std::string>>{
           {2, "inputMesh/C/C3_fine.meshn"}, {3, "inputMesh/C/C2_fine.meshn"}}) {
    // Each pass breaks one of the two conditions: first the dimension is 2 with a C3 mesh, then
    // the dimension is 3 with a C2 mesh.
    run.spaceDim = dim;
    run.inputGeometryFileName = mesh;
    const PhyDescriptorData other = readFresh("PhyDescriptorData a 0 b 0 c 0 n 1 d 1 1 g 0 f NONE\n");
    EXPECT_EQ(firstFlags(other.pDescriptors), (std::vector<int>{1})) << dim << mesh;
  }
}

TEST_F(DescriptorDataTest, TheRawKindDecidesTheLoadCase) {
  struct Case {
    int raw;
    const char* file;
    int genLoadT;
    int icbcNo;
  };
  // Numbers outside 0 to 3 become the load case without their sign, so -7 gives 7. Kinds 1 to 3
  // need a file, and with NONE they leave the preset 4 alone, as kind 0 does even when a file is
  // named.
  for (const Case& c : {Case{-7, "x.txt", 0, 7}, Case{12, "x.txt", 0, 12}, Case{1, "NONE", 0, 4},
                        Case{2, "NONE", 0, 4}, Case{3, "NONE", 0, 4}, Case{0, "x.txt", 0, 4}}) {
    const PhyDescriptorData d = readFresh(
        "PhyDescriptorData a 0 b 0 c 0 n 0 g " + std::to_string(c.raw) + " f " + c.file + "\n", 4);
    EXPECT_EQ(d.genLoadT, c.genLoadT) << c.raw;
    EXPECT_EQ(d.icbcNo, c.icbcNo) << c.raw;
    EXPECT_FALSE(d.polySolnFld);
    EXPECT_FALSE(d.genLoadData);
  }
}

TEST_F(DescriptorDataTest, LoadNumberNineNeedsItsPolynomialFile) {
  // Load number 9 takes its solution from the named file, so a file that can't be opened stops the
  // read.
  EXPECT_EQ(qbtest::stopMessageOf([&] { read("PhyDescriptorData a 0 b 0 c 0 n 0 g 9 f gone.txt\n"); }),
            "cannot be load number 8 (which simulates poly solution\n");
  qbtest::writeFile("poly.txt", "squareTensorDim -1 numFields 0 numDescriptors 0\n");
  // The number -9 acts as 9. The polynomial is loaded although genLoadT stays 0, so genLoadT alone
  // does not tell whether polySolnFld is set.
  const PhyDescriptorData d = readFresh("PhyDescriptorData a 0 b 0 c 0 n 0 g -9 f poly.txt\n");
  EXPECT_EQ(d.icbcNo, 9);
  EXPECT_EQ(d.genLoadT, 0);
  ASSERT_TRUE(d.polySolnFld);
  // The polynomial file does not name this dimension as such; the value matches the one set on the
  // record before the read.
  EXPECT_EQ(d.polySolnFld->crdSpaceDim, 2);
}

TEST_F(DescriptorDataTest, AGeneratedLoadFileThatDoesNotOpenStopsNamingIt) {
  // All three generated kinds name the file in the same message, so the stop does not depend on
  // which reader would have handled it.
  for (const int raw : {1, 2, 3}) {
    const std::string text =
        "PhyDescriptorData a 0 b 0 c 0 n 0 g " + std::to_string(raw) + " f missing_load.txt\n";
    EXPECT_EQ(qbtest::stopMessageOf([&] { read(text); }),
              "cannot open the generated-load file \"missing_load.txt\"\n")
        << raw;
  }
  QB_EXPECT_FATAL(read("PhyDescriptorData a 0 b 0 c 0 n 0 g 2 f missing_load.txt\n"),
                  "cannot open the generated-load file \"missing_load.txt\"\n");
}

TEST_F(DescriptorDataTest, APolynomialLoadIsReadForKindOne) {
  qbtest::writeFile("poly.txt", "squareTensorDim -1 numFields 0 numDescriptors 0\n");
  read("PhyDescriptorData a 0 b 0 c 0 n 0 g 1 f poly.txt\n");
  // Kind 1 sets the generated-load type and the load case to the same number, and fills
  // polySolnFld while genLoadData stays empty.
  EXPECT_EQ(data.genLoadT, 1);
  EXPECT_EQ(data.icbcNo, 1);
  ASSERT_TRUE(data.polySolnFld);
  EXPECT_FALSE(data.genLoadData);
}

TEST_F(DescriptorDataTest, SineModeLoadsAndTheBoundarySupplement) {
  // Two rows follow the header, each with one value for L, N and A. The columns are collected into
  // separate vectors, so L is 1.0 and 2.0 and N is 1 and 3.
  qbtest::writeFile("sine.txt", "rows 2 L N A\n1.0 1 0.5\n2.0 3 0.25\nT 4.0 M 1\n");
  // Key 9 lies outside the keys that the supplement writes, so it shows which table is replaced
  // and which is only added to.
  reflection = {{9, {1, 1}}};
  boundaryTypes = {{9, 1}};
  read("PhyDescriptorData a 0 b 0 c 0 n 0 g 2 f sine.txt\n");
  EXPECT_EQ(data.genLoadT, 2);
  EXPECT_EQ(data.icbcNo, 2);
  ASSERT_TRUE(data.genLoadData);
  EXPECT_EQ(data.genLoadData->L, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(data.genLoadData->N, (std::vector<int>{1, 3}));
  // Kind 2 leaves the run's tables alone.
  EXPECT_EQ(reflection.size(), 1u);

  // Kind 3 reads the same file as kind 2 and is stored as 2 as well; what sets it apart is its
  // effect on the run's boundary tables.
  const PhyDescriptorData supplemented =
      readFresh("PhyDescriptorData a 0 b 0 c 0 n 0 g 3 f sine.txt\n");
  EXPECT_EQ(supplemented.genLoadT, 2);
  EXPECT_EQ(supplemented.icbcNo, 2);
  // Boundary keys 2 .. 2 * 2 + 1 replace the old table; each becomes a reflection boundary.
  std::vector<int> keys;
  for (const auto& [key, values] : reflection) {
    keys.push_back(key);
    EXPECT_EQ(values.size(), 2u) << key;
  }
  EXPECT_EQ(keys, (std::vector<int>{2, 3, 4, 5}));
  for (int b = 2; b <= 5; ++b) EXPECT_EQ(boundaryTypes.at(b), 3) << b;
  // Unlike the reflection table, the table of boundary types keeps its old entries: 9 is still
  // there beside the new keys 2 to 5.
  EXPECT_EQ(boundaryTypes.at(9), 1);
}

TEST_F(DescriptorDataTest, TheSecondFormTakesItsDescriptorsAndKindFromTheSet) {
  run.spaceDim = 3;
  run.inputGeometryFileName = "inputMesh/C/C3.meshn";
  // A preset that the set's own number has to replace: -7 in the text becomes load case 7.
  data.icbcNo = 2;
  read("PhyDescriptorData_v1 bc 1 src 1 mat 0 file NONE\n"
       "flagDataSet { flagData { Group 1 matData { subGroup 3 5 , 1 , 2 { data { 0 1.5 } } } "
       "number -7 } }\n");
  EXPECT_EQ(data.crdSysBC, rotSys);
  EXPECT_EQ(data.crdSysMatProp, cartSys);
  // The sub-group lists the three keys 5, 1 and 2. They come out in ascending order as 1, 2 and 5,
  // and since this is a C3 mesh in three dimensions the 1 turns into 3.
  EXPECT_EQ(firstFlags(data.pDescriptors), (std::vector<int>{3, 2, 5}));
  EXPECT_EQ(data.icbcNo, 7);
  EXPECT_EQ(data.genLoadT, 0);
  EXPECT_TRUE(data.tensorFldDataSet.active);

  // Without a material-data sub-group the run's descriptors apply.
  const PhyDescriptorData other =
      readFresh("PhyDescriptorData_v1 a 0 b 0 c 0 f NONE flagDataSet { }\n");
  EXPECT_EQ(other.pDescriptors, run.descriptorsOfSpaceDim);
  EXPECT_FALSE(other.tensorFldDataSet.active);
}

TEST_F(DescriptorDataTest, MalformedBlocksStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The cases follow the order of reading: the first word, the start of the set, an integer, a
  // frame code, the number of descriptors and the end of the text. The count is tested against its
  // limit before any descriptor is read, so the text needs none.
  for (const Case& c : {
           Case{"PhyDescriptor a 0 b 0 c 0", "\"PhyDescriptorData\" does not start with PhyDescriptorData!\n"},
           Case{"", "\"PhyDescriptorData\" does not start with PhyDescriptorData!\n"},
           Case{"PhyDescriptorData_v1 a 0 b 0 c 0 f NONE flagData { }",
                "invalid beginning to reading of tensorFldDataSet\n"},
           Case{"PhyDescriptorData a x", "invalid file format for reading integer\n"},
           Case{"PhyDescriptorData a 0 b 3 c 0", "descriptor data: frame code 3 is not 0, 1 or 2\n"},
           Case{"PhyDescriptorData a 0 b 0 c 0 n 2000000",
                "descriptor data has 2000000 descriptors, more than 1000000\n"},
           Case{"PhyDescriptorData a 0 b 0 c 0 n 0", "invalid file format for reading integer\n"},
       }) {
    // The text is added to the failure message because several cases expect the same stop message.
    EXPECT_EQ(qbtest::stopMessageOf([&] { readFresh(c.text); }), c.message) << c.text;
  }
}

// ---- typed lookups ----

// Entries are told apart by their datum 0.
double mark(const FlagDataEntry* e) { return e == nullptr ? -1.0 : e->getData(0); }

class DescriptorLookupTest : public DescriptorDataTest {
protected:
  // An active set with the entries (type, key) -> datum.
  void setEntries(const std::vector<std::tuple<flagDataKeyT, int, double>>& entries, int number) {
    // Entries are added to what the set already holds, so a test that wants only its own entries
    // has to replace the set first.
    FlagDataSet& set = data.tensorFldDataSet;
    set.active = true;
    set.group.number = number;
    for (const auto& [type, key, value] : entries) {
      // The same number goes to the group and to each sub-group named in the list. Types that are
      // not named get no sub-group, which matters to lookups that fall back to the group's number.
      set.group.subGroups[type].number = number;
      set.group.subGroups[type].entries[key].getValueRef(0) = value;
    }
  }
};

TEST_F(DescriptorLookupTest, EachTypeFallsBackInItsOrder) {
  using Lookup = int (PhyDescriptorData::*)(const GPDescriptor&, const FlagDataEntry*&) const;
  struct Case {
    Lookup lookup;
    flagDataKeyT type;
    std::vector<int> generalKeys; // the general entries tried after (type, d) and (type, 0)
  };
  // For example, a source lookup for descriptor 8 tries source 8, source 0, general 5, general 4
  // and general 0, so it can end up with the general boundary entry. Material flags likewise pass
  // through general 1, the entry of the material data.
  const std::vector<Case> cases{
      {&PhyDescriptorData::getFlagDataType1, fdk_matData, {1, 0}},
      {&PhyDescriptorData::getFlagDataType2, fdk_matFlag, {2, 1, 0}},
      {&PhyDescriptorData::getFlagDataType3, fdk_IC, {3, 0}},
      {&PhyDescriptorData::getFlagDataType4, fdk_BC, {4, 0}},
      {&PhyDescriptorData::getFlagDataType5, fdk_Source, {5, 4, 0}},
      {&PhyDescriptorData::getFlagDataType6, fdk_geom, {6, 0}},
  };
  // The first flag, 8, is the key of the descriptor's own entry.
  const GPDescriptor d = desc({8, 2});
  for (const Case& c : cases) {
    // The full chain, in order; removing the winner each time shows the next.
    std::vector<std::tuple<flagDataKeyT, int, double>> chain{{c.type, 8, 100.0}, {c.type, 0, 101.0}};
    // Marks from 200 upwards show the position in the general part of the chain, and 100 and 101
    // are the entries of the type itself, so a wrong winner can be read off the failure.
    for (std::size_t k = 0; k < c.generalKeys.size(); ++k)
      chain.emplace_back(fdk_general, c.generalKeys[k], 200.0 + static_cast<double>(k));
    // The last pass starts behind the end of the chain: nothing that could match is left, and the
    // lookup has to give a null entry, which mark turns into -1.
    for (std::size_t first = 0; first <= chain.size(); ++first) {
      // Without a new set the entries of the pass before would remain, and the first one would win
      // each time.
      data.tensorFldDataSet = FlagDataSet();
      setEntries({chain.begin() + static_cast<long>(first), chain.end()}, 0);
      // Entries that no step of this type tries are never found.
      setEntries({{c.type, 9, 300.0}, {fdk_general, 7, 301.0}}, 0);
      const FlagDataEntry* entry = nullptr;
      EXPECT_EQ((data.*c.lookup)(d, entry), 0);
      // For the source type, starting at 3 leaves general 4 and general 0, so the mark expected is
      // 201.
      const double expected = first < chain.size() ? std::get<2>(chain[first]) : -1.0;
      EXPECT_EQ(mark(entry), expected) << c.type << " from " << first;
    }
  }
}

TEST_F(DescriptorLookupTest, TheNumberComesFromTheSubGroupOrTheGroup) {
  setEntries({{fdk_general, 4, 1.0}}, 0);
  data.tensorFldDataSet.group.number = 6;
  // Creates a sub-group for initial values that has a number but no entries, which separates the
  // search for the number from the search for an entry.
  data.tensorFldDataSet.group.subGroups[fdk_IC].number = 11;
  const FlagDataEntry* entry = nullptr;
  EXPECT_EQ(data.getFlagDataType3(desc({1}), entry), 11);
  EXPECT_EQ(entry, nullptr); // an empty IC sub-group and no general 3 or 0 entry
  // There is no source sub-group, so the number comes from the group, while the entry is still
  // found among the general ones.
  EXPECT_EQ(data.getFlagDataType5(desc({1}), entry), 6);
  EXPECT_EQ(mark(entry), 1.0); // the general boundary entry
  EXPECT_FALSE(data.isFlagDataNumberZero3());
  EXPECT_FALSE(data.isFlagDataNumberZero5());
  data.tensorFldDataSet.group.number = 0;
  // Types 1 and 4 have no sub-group and follow the group to 0; type 3 keeps its own 11 and is not
  // zero.
  EXPECT_TRUE(data.isFlagDataNumberZero1());
  EXPECT_TRUE(data.isFlagDataNumberZero4());
  EXPECT_FALSE(data.isFlagDataNumberZero3());
}

TEST_F(DescriptorLookupTest, AnInactiveSetAnswersWithTheLoadCase) {
  setEntries({{fdk_matData, 0, 1.0}, {fdk_general, 0, 2.0}}, 0);
  data.tensorFldDataSet.active = false;
  data.icbcNo = 5;
  using Lookup = int (PhyDescriptorData::*)(const GPDescriptor&, const FlagDataEntry*&) const;
  for (const Lookup lookup :
       {&PhyDescriptorData::getFlagDataType1, &PhyDescriptorData::getFlagDataType2,
        &PhyDescriptorData::getFlagDataType3, &PhyDescriptorData::getFlagDataType4,
        &PhyDescriptorData::getFlagDataType5, &PhyDescriptorData::getFlagDataType6}) {
    // Starts as a valid pointer, so the null checked below must have been written by the lookup.
    const FlagDataEntry* entry = &data.tensorFldDataSet.group.subGroups[fdk_matData].entries[0];
    EXPECT_EQ((data.*lookup)(desc({3}), entry), 5);
    EXPECT_EQ(entry, nullptr);
  }
  // The stored numbers are 0, yet an inactive set answers false here, so these tests can't be used
  // to ask whether flag data is absent.
  for (const bool zero : {data.isFlagDataNumberZero1(), data.isFlagDataNumberZero2(),
                          data.isFlagDataNumberZero3(), data.isFlagDataNumberZero4(),
                          data.isFlagDataNumberZero5()})
    EXPECT_FALSE(zero);
}

// ---- evaluations ----

class DescriptorEvaluationTest : public DescriptorDataTest {
protected:
  void SetUp() override {
    // The base setup has to run first, because the read needs the run context and the dimension it
    // sets.
    DescriptorDataTest::SetUp();
    // Descriptor 2: material data (vector of the dimension, index 1 a scalar 4), material flags
    // (flag 5 on component 0), a source, initial values and boundary values with flags.
    read("PhyDescriptorData_v1 a 0 b 0 c 0 f NONE flagDataSet { flagData {\n"
         " Group 1 matData { subGroup 1 2 { flag { 10 1 100010 0 } data { 200 1.5 100200 4 } } }\n"
         " Group 1 matFlag { subGroup 1 2 { flag { 10 1 100 2 300 5 } data { 200 1 } } }\n"
         " Group 1 Source { subGroup 1 2 { flag { 10 0 100010 1 } data { 200 -1 100200 -2 } } }\n"
         " Group 1 IC { subGroup 1 2 { flag { 10 0 } data { 200 0.5 } } }\n"
         " Group 1 BC { subGroup 1 2 { flag { 10 1 100 2 300 3 } data { 200 9 } } }\n"
         "} }\n");
  }
  const GPDescriptor two = desc({2});
  // The text has no entry for this descriptor and none that it could fall back to, so it serves as
  // the case where nothing is found.
  const GPDescriptor three = desc({3});
  const PhyFldC velocity{1, 0};
  const PhyFldC stress{2, 0};
};

TEST_F(DescriptorEvaluationTest, MaterialDataAndFlags) {
  vTensor<double> values;
  EXPECT_TRUE(data.evaluateMatData(two, nullptr, 0, values, 2));
  ASSERT_EQ(values.numComponents(), 2);
  // The text gives a single value, 1.5, and it fills both components of the vector.
  EXPECT_EQ(values(0), 1.5);
  EXPECT_EQ(values(1), 1.5);
  vTensor<double> untouched;
  // A false result leaves the tensor empty, so callers have to test the result before they read a
  // component.
  EXPECT_FALSE(data.evaluateMatData(three, nullptr, 0, untouched, 2));
  EXPECT_TRUE(untouched.isEmpty());

  vTensor<int> flags;
  EXPECT_TRUE(data.evaluateFlagData(two, nullptr, 0, flags, 2));
  ASSERT_EQ(flags.numComponents(), 2);
  EXPECT_EQ(flags(0), 5);
  EXPECT_EQ(flags(1), 0);

  std::vector<bool> bits;
  std::map<int, vTensor<double>> byItem;
  // The result counts the items asked for, not those found: item 2 has no data but is counted, and
  // only its bit tells that it is missing.
  EXPECT_EQ(data.evaluateFlagDataList(two, nullptr, {0, 1, 2}, bits, byItem, 2), 3);
  EXPECT_EQ(bits, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(byItem.at(1).getOrder(), 0);
  EXPECT_EQ(byItem.at(1)(), 4.0);
  EXPECT_TRUE(byItem.at(2).isEmpty());
  // Emptied so that the single false below belongs to the next call alone.
  bits.clear();
  EXPECT_EQ(data.evaluateFlagDataList(three, nullptr, {4}, bits, byItem, 2), 1);
  EXPECT_EQ(bits, (std::vector<bool>{false}));
  // An item without data still gets a place in the map, so the presence of a key does not mean
  // that a value was found.
  EXPECT_TRUE(byItem.count(4));
}

TEST_F(DescriptorEvaluationTest, SourcesInitialAndBoundaryValuesByField) {
  std::map<PhyFldC, vTensor<double>> values;
  EXPECT_TRUE(data.evaluateSourceFlagData(two, nullptr, {velocity, stress}, values, 2));
  // One call gives tensors of different orders: the first field is a scalar and the second a
  // vector with two components.
  EXPECT_EQ(values.at(velocity)(), -1.0);
  ASSERT_EQ(values.at(stress).numComponents(), 2);
  EXPECT_EQ(values.at(stress)(1), -2.0);
  EXPECT_FALSE(data.evaluateSourceFlagData(three, nullptr, {velocity}, values, 2));

  std::map<PhyFldC, vTensor<double>> initial;
  data.evaluateICFlagData(two, nullptr, {velocity}, initial, 2);
  EXPECT_EQ(initial.at(velocity)(), 0.5);

  std::map<PhyFldC, vTensor<double>> boundary;
  std::map<PhyFldC, vTensor<int>> prescribed;
  data.evaluateBCFlagData(two, nullptr, {velocity}, boundary, prescribed, 2);
  EXPECT_EQ(boundary.at(velocity)(0), 9.0);
  // Component 1 has no flag in the text and stays at 0, unlike the material vector, where the one
  // value reaches both components.
  EXPECT_EQ(boundary.at(velocity)(1), 0.0);
  EXPECT_EQ(prescribed.at(velocity)(0), 3);
  EXPECT_EQ(prescribed.at(velocity)(1), 0);
}

TEST_F(DescriptorEvaluationTest, AnInactiveSetStopsTheMaterialAndSourceEvaluations) {
  // A default record has an inactive set, so no text has to be read for this test.
  PhyDescriptorData off;
  const std::string message = "The function should not have reached this point\n";
  vTensor<double> values;
  vTensor<int> flags;
  std::map<PhyFldC, vTensor<double>> byField;
  std::map<PhyFldC, vTensor<int>> flagsByField;
  std::map<int, vTensor<double>> byItem;
  std::vector<bool> bits;
  EXPECT_EQ(qbtest::stopMessageOf([&] { off.evaluateMatData(two, nullptr, 0, values, 2); }), message);
  EXPECT_EQ(qbtest::stopMessageOf([&] { off.evaluateFlagData(two, nullptr, 0, flags, 2); }), message);
  EXPECT_EQ(qbtest::stopMessageOf([&] { off.evaluateSourceFlagData(two, nullptr, {}, byField, 2); }),
            message);
  EXPECT_EQ(qbtest::stopMessageOf([&] { off.evaluateFlagDataList(two, nullptr, {0}, bits, byItem, 2); }),
            message);
  // The list form stops only at its first item; initial and boundary values do not test.
  EXPECT_EQ(off.evaluateFlagDataList(two, nullptr, {}, bits, byItem, 2), 0);
  off.evaluateICFlagData(two, nullptr, {velocity}, byField, 2);
  off.evaluateBCFlagData(two, nullptr, {velocity}, byField, flagsByField, 2);
  // Both calls share byField. With an inactive set they still enter the field, but with an empty
  // tensor, so looking it up works while reading a component would not.
  EXPECT_TRUE(byField.at(velocity).isEmpty());
  QB_EXPECT_FATAL(off.evaluateMatData(two, nullptr, 0, values, 2), message);
}

} // namespace

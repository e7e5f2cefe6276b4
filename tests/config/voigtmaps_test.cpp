/*
 * Checks the global tables that translate between index pairs, Voigt indices and packed symmetric
 * storage in 2-D and 3-D, together with the text file and the follow-up call that belong to
 * building them. initVoigtIndexMaps fills the tables, writes _symTensorMapsIndices.txt to the
 * working directory and then runs the follow-up if one is set. The tests build the tables
 * themselves and compare them with literal values or with the file just written. Since tables and
 * follow-up are shared by the whole process, the fixture clears both after each test.
 */
#include "config/voigtmaps.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/blitzarrayio.h"
#include "support/stateitems.h"
#include "support/testsupport.h"
#include "tensor/tensorops.h"

using namespace qb;

namespace {

// Flattens by rows, so a table of pairs reads as consecutive pairs: 0,0,1,1,0,1 stands for the
// rows (0,0), (1,1), (0,1).
std::vector<int> rowsOf(const blitz::Array<int, 2>& a) {
  std::vector<int> v;
  for (int i = 0; i < a.extent(0); ++i)
    for (int j = 0; j < a.extent(1); ++j) v.push_back(a(i, j));
  return v;
}

std::vector<int> asInts(const std::vector<bool>& b) { return std::vector<int>(b.begin(), b.end()); }

// The matrix written after `label` (a line of its own) in the file text, read back through the
// two-dimensional array reader.
blitz::Array<double, 2> matrixAfter(const std::string& text, const std::string& label) {
  // The newline is part of the search key because g_voigtM2V is also the beginning of
  // g_voigtM2V2D, which comes earlier in the file; without it the 2-D matrix would be found
  // instead.
  const std::size_t at = text.find(label + "\n");
  EXPECT_NE(at, std::string::npos) << label;
  std::istringstream in(text.substr(at + label.size() + 1));
  blitz::Array<double, 2> m;
  readArray2Text(in, m);
  return m;
}

// The follow-up takes no arguments and returns nothing, so it reports through these globals.
// Whoever reads them must set them back first, as the fixture leaves them alone.
int followUpCalls = 0;
bool fileWasThereAtFollowUp = false;
void countingFollowUp() {
  ++followUpCalls;
  fileWasThereAtFollowUp = std::filesystem::exists("_symTensorMapsIndices.txt");
}

class VoigtMapsTest : public ::testing::Test {
protected:
  // Runs even when an assertion ended the test early, so neither a follow-up nor filled tables
  // reach the next test.
  void TearDown() override {
    setVoigtMapsFollowUp(nullptr);
    resetVoigtIndexMaps();
  }
};

} // namespace

TEST_F(VoigtMapsTest, PairTablesFollowTheVoigtOrder) {
  initVoigtIndexMaps();
  // 3-D: 0 (0,0), 1 (1,1), 2 (2,2), 3 (1,2), 4 (0,2), 5 (0,1), symmetric in the pair.
  EXPECT_EQ(rowsOf(g_voigtM2V), (std::vector<int>{0, 5, 4, 5, 1, 3, 4, 3, 2}));
  // Row v of this table holds the pair of Voigt index v, and the table above inverts it: row 5
  // here is (0,1), and entry (0,1) there is 5.
  EXPECT_EQ(rowsOf(g_voigtV2M), (std::vector<int>{0, 0, 1, 1, 2, 2, 1, 2, 0, 2, 0, 1}));
  // 2-D: 0 (0,0), 1 (1,1), 2 (0,1).
  EXPECT_EQ(rowsOf(g_voigtM2V2D), (std::vector<int>{0, 2, 2, 1}));
  EXPECT_EQ(rowsOf(g_voigtV2M2D), (std::vector<int>{0, 0, 1, 1, 0, 1}));
}

TEST_F(VoigtMapsTest, StorageTablesMatchThePackedSymmetricStorage) {
  initVoigtIndexMaps();
  // Packed storage: (i, j), i >= j, at j + i(i+1)/2.
  EXPECT_EQ(v2Imapd2, (std::vector<int>{0, 2, 1}));
  // Voigt index 1 is the pair (1,1), stored at 1 + 1*2/2 = 2, and index 2 is (0,1), stored at 1.
  // The 2-D map just swaps 1 and 2, so it is its own inverse and both directions look alike.
  EXPECT_EQ(I2vmapd2, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(asInts(vIsDiagd2), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(asInts(IIsDiagd2), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(posIDiagd2, (std::vector<int>{0, 2}));
  EXPECT_EQ(posvDiagd2, (std::vector<int>{0, 1}));
  EXPECT_EQ(posINonDiagd2, (std::vector<int>{1}));
  EXPECT_EQ(posvNonDiagd2, (std::vector<int>{2}));

  // Voigt index 3 is the pair (1,2), stored with i = 2 and j = 1 at 1 + 2*3/2 = 4. In 3-D the map
  // is not its own inverse, so mixing up the two directions would show here.
  EXPECT_EQ(v2Imapd3, (std::vector<int>{0, 2, 5, 4, 3, 1}));
  EXPECT_EQ(I2vmapd3, (std::vector<int>{0, 5, 1, 4, 3, 2}));
  EXPECT_EQ(asInts(vIsDiagd3), (std::vector<int>{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(asInts(IIsDiagd3), (std::vector<int>{1, 0, 1, 0, 0, 1}));
  EXPECT_EQ(posIDiagd3, (std::vector<int>{0, 2, 5}));
  EXPECT_EQ(posvDiagd3, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(posINonDiagd3, (std::vector<int>{1, 3, 4}));
  // Listed in the order of the storage positions 1, 3, 4 rather than ascending: these hold (0,1),
  // (0,2) and (1,2), whose Voigt indices are 5, 4 and 3.
  EXPECT_EQ(posvNonDiagd3, (std::vector<int>{5, 4, 3}));

  // Every storage position and its Voigt index name the same pair.
  for (int c = 0; c < 6; ++c) {
    const int v = I2vmapd3[c];
    const int i = g_voigtV2M(v, 0), j = g_voigtV2M(v, 1);
    // The larger index serves as the row. For c = 4, v is 3 and the pair is (1,2), so the second
    // branch gives 1 + 2*3/2 = 4.
    EXPECT_EQ(c, j <= i ? j + i * (i + 1) / 2 : i + j * (j + 1) / 2);
  }
}

TEST_F(VoigtMapsTest, SecondBuildGivesTheSameTables) {
  initVoigtIndexMaps();
  // Read before the second build, which writes the file again. The size checks below catch lists
  // that grow instead of being replaced: posIDiagd2 would then have 4 entries.
  const std::string first = qbtest::readFileOrEmpty("_symTensorMapsIndices.txt");
  initVoigtIndexMaps();
  EXPECT_EQ(posIDiagd2.size(), 2u);
  EXPECT_EQ(posINonDiagd2.size(), 1u);
  EXPECT_EQ(posIDiagd3.size(), 3u);
  EXPECT_EQ(posINonDiagd3.size(), 3u);
  EXPECT_EQ(v2Imapd3.size(), 6u);
  EXPECT_EQ(qbtest::readFileOrEmpty("_symTensorMapsIndices.txt"), first);
}

TEST_F(VoigtMapsTest, FileHoldsTheTablesInOrder) {
  initVoigtIndexMaps();
  const std::string text = qbtest::readFileOrEmpty("_symTensorMapsIndices.txt");
  // A matrix is written as its extents and then all entries by rows in one bracket; a list as its
  // size and then one entry per line, closed by an empty line.
  const std::string head2D = "========================\n2D\n\n"
                             "I00d2\t0\tI01d2\t1\tI11d2\t2\n"
                             "g_voigtM2V2D\n2 x 2\n[ 0 2 2 1 ]\n"
                             "g_voigtV2M2D\n3 x 2\n[ 0 0 1 1 0 1 ]\n"
                             "v2Imapd2\n\nsz\t3\n0\n2\n1\n\n"
                             "I2vmapd2\n\nsz\t3\n0\n2\n1\n\n"
                             "vIsDiagd2\n\nsz\t3\n1\n1\n0\n\n"
                             "IIsDiagd2\n\nsz\t3\n1\n0\n1\n\n"
                             "posIDiagd2\n\nsz\t2\n0\n2\n\n"
                             "posvDiagd2\n\nsz\t2\n0\n1\n\n"
                             "posINonDiagd2\n\nsz\t1\n1\n\n"
                             "posvNonDiagd2\n\nsz\t1\n2\n\n"
                             "\n========================\n3D\n\n"
                             "I00d3\t0\tI01d3\t1\tI11d3\t2\n"
                             // The second line ends in a tab; the first label follows on it.
                             "I02d3\t3\tI12d3\t4\tI22d3\t5\tg_voigtM2V\n";
  EXPECT_EQ(text.substr(0, head2D.size()), head2D);
  const std::string tail3D = "posINonDiagd3\n\nsz\t3\n1\n3\n4\n\n"
                             "posvNonDiagd3\n\nsz\t3\n5\n4\n3\n\n";
  // Has to be fatal: with a shorter text the unsigned subtraction below would wrap around and
  // substr would throw.
  ASSERT_GE(text.size(), tail3D.size());
  EXPECT_EQ(text.substr(text.size() - tail3D.size()), tail3D);
}

TEST_F(VoigtMapsTest, FileMatricesReadBackThroughTheArrayReader) {
  initVoigtIndexMaps();
  const std::string text = qbtest::readFileOrEmpty("_symTensorMapsIndices.txt");
  const struct {
    const char* label;
    const blitz::Array<int, 2>* table;
  } cases[] = {{"g_voigtM2V2D", &g_voigtM2V2D},
               {"g_voigtV2M2D", &g_voigtV2M2D},
               {"g_voigtM2V", &g_voigtM2V},
               {"g_voigtV2M", &g_voigtV2M}};
  for (const auto& c : cases) {
    const blitz::Array<double, 2> m = matrixAfter(text, c.label);
    // Extents are checked fatally before the loops, which index the table with the bounds of the
    // matrix read back. Small integers are exact as doubles, so plain equality is enough.
    ASSERT_EQ(m.extent(0), c.table->extent(0)) << c.label;
    ASSERT_EQ(m.extent(1), c.table->extent(1)) << c.label;
    for (int i = 0; i < m.extent(0); ++i)
      for (int j = 0; j < m.extent(1); ++j) EXPECT_EQ(m(i, j), (*c.table)(i, j)) << c.label;
  }
}

TEST_F(VoigtMapsTest, FollowUpRunsOnceAfterTheFileIsWritten) {
  followUpCalls = 0;
  fileWasThereAtFollowUp = false;
  setVoigtMapsFollowUp(&countingFollowUp);
  initVoigtIndexMaps();
  EXPECT_EQ(followUpCalls, 1);
  EXPECT_TRUE(fileWasThereAtFollowUp);
}

TEST_F(VoigtMapsTest, FileThatCannotBeWrittenStopsNamingIt) {
  // A directory of that name takes the file's place, so opening it for writing fails whatever the
  // user's permissions.
  std::filesystem::create_directory("_symTensorMapsIndices.txt");
  EXPECT_EQ(qbtest::stopMessageOf([] { initVoigtIndexMaps(); }),
            "cannot open _symTensorMapsIndices.txt for writing\n");
}

TEST_F(VoigtMapsTest, TablesResetPerProcess) {
  // Each item pairs an action that dirties the state with a predicate that answers whether it is
  // back at its initial value.
  qbtest::expectStateItemsReset({{"Voigt index maps", StateScope::PerProcess,
                                  [] { initVoigtIndexMaps(); },
                                  [] {
                                    return !voigtIndexMapsBuilt() && g_voigtM2V.size() == 0 &&
                                           v2Imapd3.empty() && posIDiagd2.empty() &&
                                           posvNonDiagd3.empty();
                                  }},
                                 {"Voigt maps follow-up", StateScope::PerProcess,
                                  [] { setVoigtMapsFollowUp(&countingFollowUp); },
                                  [] {
                                    // The follow-up is judged by its effect: after a reset, a
                                    // build must leave the count at 0. The build fills the tables
                                    // again, so they are cleared before answering.
                                    followUpCalls = 0;
                                    initVoigtIndexMaps();
                                    resetVoigtIndexMaps();
                                    return followUpCalls == 0;
                                  }}});
}

// The final fronts of a series of one-dimensional runs, ordered along the line and written as they
// are and with shared element ends joined. Inputs sit in the parent of the working folder.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "postprocess/dispersionfronts.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

struct TestPoint {
  double x, t, value; // the point carries value - 100, value, value + 100
};

// One element in the layout the elements write at the end of a run: one facet with one
// integration cell of two vertices (x, t), then its points.
std::string element(const std::string& id, double x0, double x1, const std::vector<TestPoint>& pts,
                    int numIntCell = 1, bool oneValue = false) {
  std::ostringstream s;
  s << "\ne\tid\t" << id << "\n\tfacet\t2\tnumIntCell\t" << numIntCell << "\n";
  s << "\t\tIntCell\t0\tnumVert\t2\n\t\t\t" << x0 << "\t1\n\t\t\t" << x1 << "\t1\n";
  s << "\t\t\tnumPts\t" << pts.size();
  for (std::size_t k = 0; k < pts.size(); ++k) {
    s << "\n\t\t\t\tpt\t" << k << "\t\tX\t" << pts[k].x << "\t\tT:\t" << pts[k].t
      << "\tQuadBase\t0.5\tQuadExt\t0\n\t\t\t\t";
    if (oneValue) s << pts[k].value << "\t";
    else
      for (double v : {pts[k].value - 100, pts[k].value, pts[k].value + 100}) s << v << "\t";
  }
  return s.str();
}

const char* const kHeader = "numFields\t2\ttotalNumComp\t3\n"
                            "field0\tname\tu\tnumCom\t2\ttensorType\t0\ttensorOrder\t1\tlimits\t2\n"
                            "field1\tname\tv\tnumCom\t1\ttensorType\t0\ttensorOrder\t0\tlimits\n";

// Writes the inputs of a folder of the series into the parent folder.
void writeInputs(const std::string& folder, const std::string& front,
                 const std::string& header = kHeader) {
  fs::create_directories("../" + folder);
  qbtest::writeFile("../" + folder + "/_finalFront.header", header);
  qbtest::writeFile("../" + folder + "/_finalFront.txt", front);
}

// Element A on [0, 1] (values 10, 11, 12), element B on [1, 2] written with its vertices right to
// left and its points from x = 2 down (values 22, 21, 20), and a second element with A's key; the
// fuzzing seed of the final fronts.
std::string twoElements() { return qbtest::fuzzSeed("final_fronts", "seed-two-elements"); }

const std::string kEmptyNonSmoothened = "0\n\n\n\n\n\n\n";
const std::string kEmptySmoothened = "1\n\t0\n\t0\n\t0\n\t0\n\t0\n\t0\n";

}  // namespace

TEST(DispersionFronts, EveryFolderOfTheSeriesGetsItsFrontsAsTheyAreAndJoined) {
  writeInputs("outputES_0308_00000000", twoElements());
  // A header without front elements, and folders without a header: the empty outputs.
  writeInputs("outputES_0308_00000002", "");
  testing::internal::CaptureStdout();
  processDispersionFronts();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.rfind("0\t1\t2\t", 0), 0u);
  EXPECT_EQ(console.substr(console.size() - 8), "178\t179\t");

  EXPECT_EQ(qbtest::readFileOrEmpty("outputES_0308_00000000/_finalFrontNonSmoothened.txt"),
            "6\n"
            "\t0\t0.5\t1\t1\t1.5\t2\n"
            "\t10\t11\t12\t20\t21\t22\n"
            "\t0\t0\t0\t1\t1\t1\n"
            "\t0\t1\t2\t0\t1\t2\n"
            "\t0\t0\t0\t3\t3\t3\n"
            "\t2\t2\t2\t5\t5\t5\n");
  // The shared end of A and B carries (12 + 20) / 2.
  EXPECT_EQ(qbtest::readFileOrEmpty("outputES_0308_00000000/_finalFrontSmoothened.txt"),
            "5\n"
            "\t0\t0.5\t1\t1.5\t2\n"
            "\t10\t11\t16\t21\t22\n"
            "\t0\t0\t1\t1\t1\n"
            "\t0\t1\t0\t1\t2\n"
            "\t0\t0\t2\t2\t2\n"
            "\t1\t1\t4\t4\t4\n");
  for (const char* folder : {"outputES_0308_00000001", "outputES_0308_00000002",
                             "outputES_0308_00000179"}) {
    EXPECT_EQ(qbtest::readFileOrEmpty(std::string(folder) + "/_finalFrontNonSmoothened.txt"),
              kEmptyNonSmoothened)
        << folder;
    EXPECT_EQ(qbtest::readFileOrEmpty(std::string(folder) + "/_finalFrontSmoothened.txt"),
              kEmptySmoothened)
        << folder;
  }
  EXPECT_FALSE(fs::exists("outputES_0308_00000180"));
}

TEST(DispersionFronts, TheFuzzingSeedIsTheLayoutTheElementsWrite) {
  EXPECT_EQ(twoElements(),
            element("7", 2.0, 1.0, {{2.0, 1.0, 22}, {1.5, 1.0, 21}, {1.0, 1.0, 20}}) +
                element("3", 0.0, 1.0, {{0.0, 1.0, 10}, {0.5, 1.0, 11}, {1.0, 1.0, 12}}) +
                element("9", 0.0, 0.5, {{0.0, 1.0, 90}, {0.25, 1.0, 91}, {0.5, 1.0, 92}}));
}

TEST(DispersionFronts, SharedEndsTakeTheLargestOrSmallestValueByMode) {
  writeInputs("f", twoElements());
  FinalFrontSet set;
  ASSERT_TRUE(readFinalFronts(set, "f"));
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set.begin()->points[1].values, (std::vector<double>{-89, 11, 111}));
  struct Case {
    int mode;
    const char* values;
  };
  for (const Case& c : {Case{1, "\t10\t11\t20\t21\t22\n"}, Case{-1, "\t10\t11\t12\t21\t22\n"}}) {
    std::ostringstream out;
    writeSmoothenedFront(set, out, 1, c.mode);
    EXPECT_NE(out.str().find("\n\t0\t0.5\t1\t1.5\t2\n" + std::string(c.values)),
              std::string::npos)
        << out.str();
  }
  // The first value of every point.
  std::ostringstream first;
  writeNonSmoothenedFront(set, first, 0);
  EXPECT_NE(first.str().find("\n\t-90\t-89\t-88\t-80\t-79\t-78\n"), std::string::npos)
      << first.str();
}

TEST(DispersionFronts, MalformedFrontsStop) {
  // More than one integration cell.
  writeInputs("cells", element("1", 0.0, 1.0, {{0.0, 1.0, 1}}, 2));
  FinalFrontSet set;
  QB_EXPECT_FATAL(readFinalFronts(set, "cells"), "numIntCell must be 1 in the implementation\n");

  // Two elements of three vertices (a front in two space dimensions): the second one compared.
  const std::string planar = "\ne\tid\t1\n\tfacet\t0\tnumIntCell\t1\n\t\tIntCell\t0\tnumVert\t3\n"
                             "\t\t\t0\t0\t1\n\t\t\t1\t0\t1\n\t\t\t0\t1\t1\n\t\t\tnumPts\t0";
  writeInputs("planar", planar + planar);
  FinalFrontSet planarSet;
  QB_EXPECT_FATAL(readFinalFronts(planarSet, "planar"), "Function not implemented in 2D/3D\n");
  writeInputs("single", planar);
  FinalFrontSet singleSet;
  EXPECT_TRUE(readFinalFronts(singleSet, "single")) << "one element is compared with nothing";

  // A front cut inside a point; a count that is not a number.
  const std::string whole = element("1", 0.0, 1.0, {{0.0, 1.0, 1}, {1.0, 1.0, 2}});
  writeInputs("cut", whole.substr(0, whole.size() - 6));
  FinalFrontSet cutSet;
  QB_EXPECT_FATAL(readFinalFronts(cutSet, "cut"),
                  "invalid file format for reading double in ../cut/_finalFront.txt\n");
  std::string noCount = whole;
  noCount.replace(noCount.find("numPts\t2"), 8, "numPts\tx");
  writeInputs("count", noCount);
  FinalFrontSet countSet;
  QB_EXPECT_FATAL(readFinalFronts(countSet, "count"),
                  "invalid file format for reading integer in ../count/_finalFront.txt\n");
  // A point without the value the outputs write.
  writeInputs("short", element("1", 0.0, 1.0, {{0.0, 1.0, 1}, {1.0, 1.0, 2}}, 1, true),
              "numFields\t1\ttotalNumComp\t1\n");
  FinalFrontSet shortSet;
  ASSERT_TRUE(readFinalFronts(shortSet, "short"));
  std::ostringstream out;
  QB_EXPECT_FATAL(writeNonSmoothenedFront(shortSet, out, 1),
                  "value 1 of a final-front point that has 1 values\n");
}

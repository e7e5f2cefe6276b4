// The example run with a projection process added to its post-processing file writes a data file
// of stored simplices; the simplex post-processing reads it: "-ppn" finds the unit square at every
// time slice and "-ppv" writes render files that the record reader reads back.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apptestsupport.h"
#include "postprocess/simplexppmanager.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

void copyExample() {
  const fs::path example = fs::path(QB_SOURCE_DIR) / "examples/elastodynamics/standing-wave-2d";
  for (const char* file : {"PhyStandingWave_h4_p1.txt", "SLStandingWave_p1.txt",
                           "postSolutionErrors.txt", "_LatexFileStart.tex"})
    fs::copy_file(example / file, file);
  for (const char* folder : {"formConfig", "config"})
    fs::copy(example / folder, folder, fs::copy_options::recursive);
  // The script's mesh lives with the examples' shared meshes.
  fs::copy(example / "../../meshes", "meshes", fs::copy_options::recursive);
  // The example's post-processing with a projection of the element interiors (MONOMIALHIER, order
  // 1, the post-processing's own basis) after its two integrations.
  std::string pp = qbtest::readFileOrEmpty((example / "ppNormTables.txt").string());
  const std::string last =
      "1 s2vg_integration { parent { defaultNo 1 s2sIndices4s2vGenerators sz 1 : 2 tvidGen { "
      "opSetFixedVal 0 } } }";
  const std::size_t at = pp.find(last);
  ASSERT_NE(std::string::npos, at);
  pp.insert(at + last.size(), "\n2 s2vg_proj { parent { defaultNo 0 s2sIndices4s2vGenerators sz 1 : 0 } }");
  const std::size_t count = pp.rfind("\n2\n", at);
  ASSERT_NE(std::string::npos, count);
  pp.replace(count, 3, "\n3\n");
  qbtest::writeFile("ppNormTables.txt", pp);
}

const char* const kData = "sw_h4_p1/sw_h4_p1_ppProjection0";

std::string config(const std::string& extra) {
  return std::string("{ crdSize 4 timeIndex 3 basisPolynomialOrders { 0 1 1 1 } dataFileNameWOExt ") +
         kData + " simplexRaw 1 { pos2phyName { } } { compTypes_4_fldPos { } } " + extra +
         " iPPsets 1 { facetProcess off intersectionSchemes 1 { vals { 3 vals { 0.1 } { 0.3 } "
         "{ 0.5 } } } formulations 1 SL } }";
}

TEST(SimplexPostProcessingRun, TheExamplesStoredSimplicesAreSlicedAndRendered) {
  const fs::path home = fs::current_path();
  fs::remove_all("simplexpp_run");
  fs::create_directories("simplexpp_run");
  fs::current_path("simplexpp_run");
  copyExample();
  EXPECT_EXIT(apptest::mainInChild({"-c", "PhyStandingWave_h4_p1.txt"}, {}),
              ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fs::exists(std::string(kData) + ".txt"));

  // The analysis in this process, to look at its computers.
  {
    qb::SimplexPPManager m;
    std::istringstream in(config(""));
    in >> m;
    qb::resetPPTensorMaps();
    m.setUp();
    m.integrateDataFile();
    qb::OnePPSet& set = m.sets[0];
    set.formulationData[0].finalize(set);
    ASSERT_EQ(2, set.formulationData[0].lastPoint);
    for (const qb::SlicePoint& p : set.formulationData[0].points) {
      const qb::PPSimpIntegrandComputer& c = *p.interiorComputers.at(1);
      EXPECT_NEAR(1.0, c.totalMeasure, 1e-10) << p.lastIndexValue;
      EXPECT_GT(c.simpCntr, 0);
      EXPECT_GT(c.simpPIntersectedCntr, 0);
      EXPECT_GT(c.quadPtCntr, 0);
    }
  }
  // Through the program: status 0 and the line files.
  qbtest::writeFile("ppn.txt", config("pp_outputFileNameBaseWOExt out"));
  EXPECT_EXIT(apptest::mainInChild({"-ppn", "ppn.txt"}, {}), ::testing::ExitedWithCode(0), "");
  const std::string lim = qbtest::readFileOrEmpty("out_pp0_SL_InteriorInt_iflg1.lim");
  EXPECT_EQ(0u, lim.find("summaryPtsWithOutput\tsz\t3\n")) << lim;

  qbtest::writeFile("ppv.txt", config("ppts_config { spaceDim 2 }"));
  EXPECT_EXIT(apptest::mainInChild({"-ppv", "ppv.txt"}, {}), ::testing::ExitedWithCode(0), "");
  for (int plane = 0; plane < 3; ++plane) {
    std::ifstream render(std::string(kData) + std::to_string(plane) + ".render");
    ASSERT_TRUE(render.good()) << plane;
    qb::SliceSimplex piece;
    int records = 0;
    double area = 0.0;
    while (piece.readWithBlocks(render, 4, {0, 1, 1, 1}, {1, 2, 3, 4}, 1)) {
      ++records;
      area += piece.measure();
    }
    EXPECT_GT(records, 0) << plane;
    EXPECT_NEAR(1.0, area, 1e-10) << plane;
  }
  fs::current_path(home);
  fs::remove_all("simplexpp_run");
}

}  // namespace

// The mesh file names a slab instant gives the run configuration: the input mesh of its mesh
// number and the next one, formed by the numbering rule of mesh files (stem, "_meshNo_", number,
// extension; a negative number keeps the name; number 0 falls back to the plain name when its
// numbered file is missing; the input mesh must exist, the next one need not).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "elliptic/waveslabsolverinstant.h"
#include "slabtestsupport.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

class SlabMeshNamesTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
    slabtest::setUpBarManager(m);  // writes line.meshn
  }
  void TearDown() override { resetConfigMakerInstance(); }

  WaveSlabSolverManager m;
};

TEST_F(SlabMeshNamesTest, InputAndNextMeshNamesByNumber) {
  std::filesystem::create_directory("meshes");
  struct Case {
    std::string meshName;
    int meshNo;
    std::vector<std::string> files;  // written before the names are asked
    std::string input, next;
  };
  const Case cases[] = {
      {"line.meshn", 2, {"line_meshNo_2.meshn"}, "line_meshNo_2.meshn", "line_meshNo_3.meshn"},
      // The next mesh need not exist yet; an existing one is named all the same.
      {"line.meshn", 2, {"line_meshNo_2.meshn", "line_meshNo_3.meshn"}, "line_meshNo_2.meshn",
       "line_meshNo_3.meshn"},
      // Mesh 0 without a numbered file is the plain mesh; the next is numbered 1.
      {"line.meshn", 0, {}, "line.meshn", "line_meshNo_1.meshn"},
      {"line.meshn", 0, {"line_meshNo_0.meshn"}, "line_meshNo_0.meshn", "line_meshNo_1.meshn"},
      // No number: the plain name; the next is number 0, which falls back to the plain name
      // unless its numbered file exists.
      {"line.meshn", -1, {}, "line.meshn", "line.meshn"},
      {"line.meshn", -1, {"line_meshNo_0.meshn"}, "line.meshn", "line_meshNo_0.meshn"},
      // A name without an extension, and one in a folder.
      {"bar", 1, {"bar_meshNo_1"}, "bar_meshNo_1", "bar_meshNo_2"},
      {"meshes/bar.meshn", 4, {"meshes/bar_meshNo_4.meshn"}, "meshes/bar_meshNo_4.meshn",
       "meshes/bar_meshNo_5.meshn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meshName + " " + std::to_string(c.meshNo));
    for (const std::string& f : c.files) qbtest::writeFile(f, "");
    m.spatialMeshName = c.meshName;
    WaveSlabSolverOneInstant instant;
    SlabSetupRecord r;
    r.wssManager = &m;
    r.current_meshNo = c.meshNo;
    instant.setSetupRecord(r);
    std::string input = "stale", next = "stale";
    instant.getInputMeshFileName(input);
    instant.getNextMeshFileName(next);
    EXPECT_EQ(c.input, input);
    EXPECT_EQ(c.next, next);
    for (const std::string& f : c.files) std::filesystem::remove(f);
  }
}

TEST_F(SlabMeshNamesTest, NextNameNeedsTheCurrentMesh) {
  // The next name is formed with the current one, which must exist: mesh 3 was never written.
  WaveSlabSolverOneInstant instant;
  SlabSetupRecord r;
  r.wssManager = &m;
  r.current_meshNo = 3;
  instant.setSetupRecord(r);
  std::string next;
  QB_EXPECT_FATAL(instant.getNextMeshFileName(next), "File cannot be opened\n");
  QB_EXPECT_FATAL(instant.getInputMeshFileName(next), "File cannot be opened\n");
}

}  // namespace

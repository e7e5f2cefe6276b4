// The mesh set of a layered slab: element counts and sizes per layer, node and element flags,
// interface groups, and the files read back by the readers of a run.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/iohelpers.h"
#include "config/phyconfig.h"
#include "incident/multilayer1dconfig.h"
#include "incident/physcatteringincident.h"
#include "mesh/sdgmesh.h"
#include "numerics/cellselectiveprinting.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// h follows the sign rule of hSize: positive for a target size, negative for an element count. An
// innerFlag of -1 leaves the flag of the layer's inner nodes to be derived, for example 101 for a
// layer of flag 1.
layer1Dmat slabLayer(double l, double h, int flag, int innerFlag = -1) {
  layer1Dmat m;
  m.l = l;
  m.hSize = h;
  m.interiorFlag = flag;
  m.interiorInterfaceFractureFlag = innerFlag;
  return m;
}

// Half-spaces around the slab layers; the right one listed when last is false.
multilayer1DConfig withSlab(const std::vector<layer1Dmat>& slab, bool lastSame = true) {
  multilayer1DConfig c;
  // The left half-space takes index 0, so slab layer j of the argument ends up at layerProps[j +
  // 1].
  c.layerProps.push_back(layer1Dmat());
  for (const layer1Dmat& m : slab) c.layerProps.push_back(m);
  if (!lastSame) c.layerProps.push_back(layer1Dmat());
  // The count covers the listed half-spaces too and must agree with the vector: one slab layer
  // gives 2, and two slab layers with the right half-space listed give 4.
  c.numLayers = static_cast<int>(c.layerProps.size());
  c.lastLayerSameAsFirst = lastSame;
  return c;
}

// The set goes to a fixed folder whatever path the caller passes to writeMeshSet. Only the stem of
// that path is kept, so "config/Multilayer/pair.txt" is looked up here as "pair".
std::string setFile(const std::string& base, const std::string& ext) {
  return qbtest::readFileOrEmpty("inputMesh/Multilayer/" + base + "_L0_R0." + ext);
}

}  // namespace

TEST(MultilayerMeshSetTest, LayerCases) {
  // writeMeshSet does not create this folder and stops when it is missing.
  std::filesystem::create_directories("inputMesh/Multilayer");
  struct Case {
    const char* name;
    multilayer1DConfig config;
    std::vector<int> counts;
    std::vector<double> sizes;
    std::string boundaryFlags;
  };
  // A target size of 0.3 on length 1 gives 1 / 0.3 = 3.33, rounded up to 4 elements of 0.25, so
  // the real size does not exceed the one asked for. The ends of the slab carry 2002 and 2003, and
  // the boundaries between layers count up from 2005.
  const std::vector<Case> cases = {
      {"hSize 0.3", withSlab({slabLayer(1.0, 0.3, 1)}), {4}, {0.25}, "{\t2002\t2003\t}"},
      {"hSize -5", withSlab({slabLayer(1.0, -5.0, 1)}), {5}, {0.2}, "{\t2002\t2003\t}"},
      {"three layers", withSlab({slabLayer(1, -1, 1), slabLayer(2, -2, 1), slabLayer(1, -1, 1)}),
       {1, 2, 1}, {1.0, 1.0, 1.0}, "{\t2002\t2005\t2006\t2003\t}"},
      {"right half-space listed",
       withSlab({slabLayer(1, -2, 1), slabLayer(3, 1.0, 2)}, false), {2, 3}, {0.5, 1.0},
       "{\t2002\t2005\t2003\t}"},
  };
  // Each case is copied because writeMeshSet changes the config: it fills in numElements, xMin and
  // xMax and replaces hSize by the actual element size. All cases write to the same file names, so
  // each must be checked before the next one runs.
  for (Case c : cases) {
    c.config.writeMeshSet("config/" + std::string("case.txt"));
    const std::string geom = setFile("case", "baseGeom");
    EXPECT_NE(geom.find("betweenLayerInterfaceFlags\n" + c.boundaryFlags + "\n"), std::string::npos)
        << c.name << "\n" << geom;
    // The slab starts at x = 0 and each layer begins where the previous one ended; lengths 1, 2
    // and 1 give 0 to 1, 1 to 3 and 3 to 4.
    double x = 0.0;
    for (std::size_t j = 0; j < c.counts.size(); ++j) {
      const layer1Dmat& m = c.config.layerProps[j + 1];
      EXPECT_EQ(m.numElements, c.counts[j]) << c.name;
      EXPECT_DOUBLE_EQ(m.hSize, c.sizes[j]) << c.name;
      EXPECT_DOUBLE_EQ(m.xMin, x) << c.name;
      x += m.l;
      EXPECT_DOUBLE_EQ(m.xMax, x) << c.name;
    }
  }
  // Three layers of one flag: the two ends form a side group (step 3), the two inner boundaries
  // an interior group (step 1).
  multilayer1DConfig three =
      withSlab({slabLayer(1, -1, 1), slabLayer(2, -2, 1), slabLayer(1, -1, 1)});
  three.writeMeshSet("three.txt");
  const std::string t = setFile("three", "interfaces");
  EXPECT_EQ(t.rfind("numInteriorInterfacesDistinctSides\n1\n\n\t#grp0\n\tfirstFlag\t2005\t\tszFlag\t2"
                    "\t\tconstantStep\t1\t\tlastFlag\t2006\n\tallFacets\tsz\t2\t{\t2005\t2006\t}\n"
                    "\tcofcetFlags\tsz\t2\t{\t1\t1\t}\n\tallFacetIndices\tsz\t2\t{\t1\t2\t}\n",
                    0),
            0u)
      << t;
  EXPECT_NE(t.find("distinctCoFacetIndices\tsz\t2\n#0\n{\t1\t}\n#1\n{\t1\t1\t}\n"), std::string::npos) << t;
  // Boundaries are numbered 0 to 3 from the left and grouped by the flags of the layers they
  // touch. Indices 0 and 3 touch one layer and differ by 3, while 1 and 2 lie between two layers
  // and differ by 1, which gives the steps checked next.
  EXPECT_NE(t.find("facetIndicesInTheSet\tsz\t2\n#0\n{\t0\t3\t}\n#1\n{\t1\t2\t}\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\nconstantStep\n{\t3\t1\t}\nsideInterfaceIndices\n{\t0\t}\n"
                   "interiorInterfaceIndices\n{\t1\t}\n"),
            std::string::npos)
      << t;
}

// Two slab layers of flags 1 and 2 (inner flags -1 -> 101, and 7), two elements each.
TEST(MultilayerMeshSetTest, TwoLayerSetReadsBackThroughTheRunReaders) {
  std::filesystem::create_directories("inputMesh/Multilayer");
  multilayer1DConfig c = withSlab({slabLayer(1.0, -2, 1, -1), slabLayer(0.7, -2, 2, 7)});
  c.writeMeshSet("config/Multilayer/pair.txt");

  // Nodes and elements through the input-mesh reader.
  std::istringstream meshn(setFile("pair", "meshn"));
  const newMesh::InputMeshRecords r = newMesh::readInputMeshFile(meshn, "pair.meshn", {1.0, 1.0, 1.0});
  // Two layers of two elements share the boundary node, so there are 4 elements and 4 + 1 = 5
  // nodes. The loops below index by these counts, hence the assertions.
  ASSERT_EQ(r.counts[0], 5);
  ASSERT_EQ(r.counts[1], 4);
  const double xs[] = {0.0, 0.5, 1.0, 1.35, 1.7};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.ids[0][static_cast<std::size_t>(i)], i + 1);
    EXPECT_DOUBLE_EQ(r.coordinates[static_cast<std::size_t>(3 * i)], xs[i]);
  }
  for (int e = 0; e < 4; ++e) {
    // Element ids continue after the node ids, so 6 to 9 follow 1 to 5. Element e joins nodes e +
    // 1 and e + 2, stored as consecutive pairs in one flat vector.
    EXPECT_EQ(r.ids[1][static_cast<std::size_t>(e)], 6 + e);
    EXPECT_EQ(r.facetIds[1][static_cast<std::size_t>(2 * e)], e + 1);
    EXPECT_EQ(r.facetIds[1][static_cast<std::size_t>(2 * e + 1)], e + 2);
  }

  // The cell flags: title, count, header, then id, count 1, flag.
  EXPECT_EQ(setFile("pair", "phy"),
            "Total Number of Elements :\n9\nElementID   No_of_flags_   Flags\n"
            "1\t1\t2002\n2\t1\t101\n3\t1\t2005\n4\t1\t7\n5\t1\t2003\n"
            "6\t1\t1\n7\t1\t1\n8\t1\t2\n9\t1\t2\n");
  // ... and through the run configuration's mesh and physics file reader.
  {
    PhyConfig config;
    config.m_strInputGeometryFileName = "inputMesh/Multilayer/pair_L0_R0.meshn";
    config.m_strInputPhysicsFileName = "inputMesh/Multilayer/pair_L0_R0.phy";
    config.readPhysicsFile();
    EXPECT_EQ(config.cellDescriptor.size(), 9u);
    // Cells are looked up by id within their dimension: id 2 is the node in the middle of the
    // first layer, and id 8 the first element of the second.
    EXPECT_EQ(config.cellDescriptorsByDim[0].at(2).flags, (std::vector<int>{101}));
    EXPECT_EQ(config.cellDescriptorsByDim[1].at(8).flags, (std::vector<int>{2}));
  }

  // The overall shape through its reader.
  OverallShape shape;
  std::istringstream o(setFile("pair", "o_shape"));
  o >> shape;
  EXPECT_EQ(shape.dimension, 1);
  EXPECT_EQ(shape.numSegs[0], 3);
  EXPECT_EQ(shape.minVs[0], 0.0);
  EXPECT_DOUBLE_EQ(shape.maxVs[0], 1.7);
  EXPECT_EQ(shape.endSidesBCType[0], bc_Neumann);
  EXPECT_EQ(shape.endSidesBCType[1], bc_Neumann);
  EXPECT_TRUE(shape.hasIncidentWave[0]);
  EXPECT_FALSE(shape.hasIncidentWave[1]);
  EXPECT_TRUE(shape.otherDirsAretractionFree[1]);

  // The cell print instructions, one per boundary vertex, with the co-facet flags (1), (1, 2), (2).
  std::istringstream f(setFile("pair", "facetCofacetPhy"));
  ASSERT_EQ(readCommentedToken(f), "cellSelPhysInstructions");
  ASSERT_EQ(readCommentedToken(f), "size");
  ASSERT_EQ(readCommentedToken(f), "3");
  const int flags[] = {2002, 2005, 2003};
  // An end vertex touches one layer and the middle vertex touches both, listed from left to right.
  const std::vector<std::vector<int>> cofacets = {{1}, {1, 2}, {2}};
  for (int v = 0; v < 3; ++v) {
    cellPrintInst inst;
    f >> inst;
    EXPECT_EQ(inst.phyFldSetIndex, 0);
    EXPECT_TRUE(inst.selCriterion.hasCellFlag);
    EXPECT_EQ(inst.selCriterion.cellFlag.getFlag(), flags[v]);
    ASSERT_EQ(inst.selCriterion.numCoFacetFlags, static_cast<int>(cofacets[v].size()));
    for (std::size_t k = 0; k < cofacets[v].size(); ++k)
      EXPECT_EQ(inst.selCriterion.cellCoFacetFlags[k].getFlag(), cofacets[v][k]);
  }
  // An empty token means the end of the stream, so the three records were consumed completely and
  // nothing follows them.
  EXPECT_EQ(readCommentedToken(f), "");

  // The number after cofacetFlags is a count: "2 1 2" means two flags, 1 and 2, while "1 2" means
  // the single flag 2.
  EXPECT_EQ(setFile("pair", "dataHolder"),
            "dataHolder_new\n#sz\n3\n#0\n{\tinterfaceFlag\t2002\tcofacetFlags\t1\t1\t}\n"
            "#1\n{\tinterfaceFlag\t2005\tcofacetFlags\t2\t1\t2\t}\n"
            "#2\n{\tinterfaceFlag\t2003\tcofacetFlags\t1\t2\t}\n");
  const std::string in = setFile("pair", "interfaces");
  EXPECT_EQ(in.rfind("numInteriorInterfacesDistinctSides\n0\n\ninteriorFlags\n{\t1\t2\t}\n"
                     "interiorFractureFlags\n{\t101\t7\t}\n",
                     0),
            0u)
      << in;
  // The three boundaries touch different sets of layer flags, so each forms a group of its own. A
  // group with one member has no step, which is written as -1.
  EXPECT_NE(in.find("\nconstantStep\n{\t-1\t-1\t-1\t}\n"), std::string::npos) << in;
  EXPECT_EQ(setFile("pair", "baseGeom"),
            "interiorFlags\n{\t1\t2\t}\ninteriorFractureFlags\n{\t101\t7\t}\n"
            "betweenLayerInterfaceFlags\n{\t2002\t2005\t2003\t}\nnumSegments\n{\t2\t2\t}\n"
            "layer_h\n{\t0.5\t0.35\t}\nxLayerMinMaxs\t2\n( 0 , 1 )\t( 1 , 1.7 )\t\n");
}

TEST(MultilayerMeshSetDeathTest, BadLayersAndAMissingFolderStop) {
  multilayer1DConfig c = withSlab({slabLayer(1.0, -2, 1)});
  // The layer is valid, so the folder is the only possible cause. This check must stay ahead of
  // the create_directories call below.
  QB_EXPECT_FATAL(c.writeMeshSet("a.txt"), "the mesh-set folder inputMesh/Multilayer/ does not exist\n");
  std::filesystem::create_directories("inputMesh/Multilayer");
  struct Case {
    double l, h;
    std::string message;
  };
  // The layer number is the index in layerProps with the left half-space as 0, so the second slab
  // layer is reported as 2. An hSize of -0.5 is refused although it is not zero, since as a count
  // it is less than one element.
  for (const Case& k : {Case{0.0, -2.0, "layer 2 has l = 0.000000 and hSize = -2.000000"},
                        Case{1.0, 0.0, "layer 2 has l = 1.000000 and hSize = 0.000000"},
                        Case{1.0, -0.5, "layer 2 has l = 1.000000 and hSize = -0.500000"}}) {
    multilayer1DConfig bad = withSlab({slabLayer(1.0, -2, 1), slabLayer(k.l, k.h, 1)});
    // The three escaped bytes are the UTF-8 form of the "not equal" sign.
    QB_EXPECT_FATAL(bad.writeMeshSet("a.txt"),
                    "slab layer needs l > 0 and hSize \xE2\x89\xA0 0: " + k.message + "\n");
  }
}

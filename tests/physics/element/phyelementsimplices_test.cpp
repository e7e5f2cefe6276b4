// Element cells as simplex records for the post-processing: facet groups and kinds, the simplex
// lists of interior and facet cells, the record read back in the post-processing's layout, the
// extrusion samples of an element without extrusion, and the packing of projections.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/gpdescriptor.h"
#include "config/coordmanager.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/core/intcellpatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementinteriorbndry.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/phydtensor.h"

using namespace qb;

namespace {

// One simplex record as the post-processing reads it: id, dimension and own flag, then d + 1
// vertex lines of four coordinates and the flag of the facet opposite the vertex.
struct SimplexRecord {
  long long id = 0;
  int dim = -1;
  int ownFlag = 0;
  std::vector<std::vector<double>> vertices;
  std::vector<int> facetFlags;
};

bool readSimplexRecord(std::istream& in, SimplexRecord& r) {
  if (!(in >> r.id >> r.dim >> r.ownFlag)) return false;
  r.vertices.assign(static_cast<std::size_t>(r.dim + 1), std::vector<double>(4));
  r.facetFlags.assign(static_cast<std::size_t>(r.dim + 1), 0);
  for (int i = 0; i <= r.dim; ++i) {
    for (double& x : r.vertices[static_cast<std::size_t>(i)])
      if (!(in >> x)) return false;
    if (!(in >> r.facetFlags[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

// The written bounds, as the run configuration would widen them.
std::vector<double> gLow, gHigh;
void recordBounds(int direction, double value) {
  const std::size_t d = static_cast<std::size_t>(direction);
  gLow[d] = std::min(gLow[d], value);
  gHigh[d] = std::max(gHigh[d], value);
}

// The unit triangle in (x, t) as one element with integration cells on its interior and on each
// of its facets: facet 0 (1,0)-(0,1) outflow, facet 1 (x = 0) boundary with descriptor 7, facet 2
// (t = 0) inflow on the initial time.
class TriangleSimplices : public ::testing::Test {
protected:
  TriangleSimplices() : patch(1, qbtest::PhysicsComplex::triangle(), 1) {
    PhyElementBase& e = patch.element(0);
    interior = patch.interiorCell(0);
    interior->desc = qbtest::descriptorOf(1);
    e.interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
    for (phyCell_t ct : {inflowT, outflowT, boundaryT}) {
      std::unique_ptr<PhyIntCellBASE> cell = patch.facetCell(0, ct);
      cell->desc = qbtest::descriptorOf(ct == boundaryT ? 7 : 1);
      facet(ct).facetIntCellsBase[0].pintCPtr = cell.get();
      facetCells.push_back(std::move(cell));
    }
  }

  PhyElementBaseFacet& facet(phyCell_t ct) {
    const int k = patch.facetOfKind(0, ct);
    EXPECT_GE(k, 0);
    return *patch.element(0).facetCellsBase[static_cast<std::size_t>(k)];
  }
  PhyIntCellBASE& facetIntCell(phyCell_t ct) { return *facet(ct).facetIntCellsBase[0].pintCPtr; }
  PhyElementBaseInterior& interiorCell() { return *patch.element(0).interiorCellsBase[0]; }

  qbtest::ScopedScalarPhysics physics;
  qbtest::CellPatch patch;
  std::unique_ptr<PhyIntCellBASE> interior;
  std::vector<std::unique_ptr<PhyIntCellBASE>> facetCells;
};

struct SimplexLists {
  std::vector<PhyIntCellBASE*> cells;
  std::vector<std::vector<std::vector<double>>> coords;
  std::vector<std::vector<int>> groups, kinds;
  std::vector<int> flags;
  int kind = -99, dim = -99;
};

}  // namespace

// Groups in the element's facet order and by facet index of the mesh cell; kinds with the
// initial inflow facet 0, the outflow facet 2 and the boundary facet 4.
TEST_F(TriangleSimplices, FacetGroupsAndKinds) {
  PhyElementBase& e = patch.element(0);
  std::vector<int> groups, kinds;
  EXPECT_TRUE(interiorCell().getFacetGroups(groups, kinds));
  ASSERT_EQ(groups.size(), static_cast<std::size_t>(e.numFacetCellsBase));
  const int in = patch.facetOfKind(0, inflowT), out = patch.facetOfKind(0, outflowT),
            bd = patch.facetOfKind(0, boundaryT);
  EXPECT_EQ(groups[in], -2);
  EXPECT_EQ(kinds[in], 0);
  EXPECT_EQ(groups[out], -3);
  EXPECT_EQ(kinds[out], 2);
  EXPECT_EQ(groups[bd], 7);
  EXPECT_EQ(kinds[bd], 4);

  std::vector<std::vector<double>> vertices;
  int count = 0;
  EXPECT_TRUE(interiorCell().getFacetGroupsByIndex(vertices, groups, kinds, count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(groups, (std::vector<int>{-3, 7, -2}));
  EXPECT_EQ(kinds, (std::vector<int>{2, 4, 0}));
  EXPECT_EQ(vertices.size(), 3u);

  // A later inflow facet, and a facet whose integration cell is no boundary cell.
  facetIntCell(inflowT).cellT = PhyCellType(inflowT, false);
  facetIntCell(boundaryT).cellT = PhyCellType(interiorT);
  EXPECT_FALSE(interiorCell().getFacetGroups(groups, kinds));
  EXPECT_EQ(kinds[in], 1);
  EXPECT_EQ(kinds[bd], 3);
  EXPECT_EQ(groups[bd], 7);
}

TEST_F(TriangleSimplices, InteriorSimplexOfOneTriangle) {
  SimplexLists s;
  EXPECT_EQ(interiorCell().getSimplicesIfUsed(s.cells, s.coords, s.groups, s.kinds, s.flags,
                                              s.kind, s.dim, false, false),
            0);
  EXPECT_TRUE(s.cells.empty());
  EXPECT_EQ(s.kind, -99);

  ASSERT_EQ(interiorCell().getSimplicesIfUsed(s.cells, s.coords, s.groups, s.kinds, s.flags,
                                              s.kind, s.dim, true, true),
            1);
  EXPECT_EQ(s.kind, 3);
  EXPECT_EQ(s.dim, 2);
  EXPECT_EQ(s.cells, (std::vector<PhyIntCellBASE*>{interior.get()}));
  EXPECT_EQ(s.flags, (std::vector<int>{1}));
  ASSERT_EQ(s.groups.size(), 1u);
  std::vector<int> groups, kinds;
  interiorCell().getFacetGroups(groups, kinds);
  EXPECT_EQ(s.groups[0], groups);
  EXPECT_EQ(s.kinds[0], kinds);
  EXPECT_EQ(s.coords[0],
            (std::vector<std::vector<double>>{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}));

  // Only boundary simplices, on an element without a boundary facet: nothing, outputs kept.
  facetIntCell(boundaryT).cellT = PhyCellType(interiorT);
  SimplexLists none;
  EXPECT_EQ(interiorCell().getSimplices(none.cells, none.coords, none.groups, none.kinds,
                                        none.flags, none.kind, none.dim, true),
            0);
  EXPECT_TRUE(none.cells.empty() && none.groups.empty());
  EXPECT_EQ(none.dim, -99);
}

TEST_F(TriangleSimplices, FacetSimplicesCarryTheirKind) {
  const struct {
    phyCell_t ct;
    bool initial;
    bool onlyBoundary;
    int count;
    int kind;
  } cases[] = {
      {inflowT, true, false, 1, 0},  {inflowT, false, false, 1, 1},
      {outflowT, false, false, 1, 2}, {boundaryT, false, false, 1, 4},
      {boundaryT, false, true, 1, 4}, {outflowT, false, true, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ct) + (c.initial ? " initial" : "") +
                 (c.onlyBoundary ? " only boundary" : ""));
    if (c.ct == inflowT) facetIntCell(inflowT).cellT = PhyCellType(inflowT, c.initial);
    SimplexLists s;
    EXPECT_EQ(facet(c.ct).getSimplicesIfUsed(s.cells, s.coords, s.groups, s.kinds, s.flags,
                                             s.kind, s.dim, c.onlyBoundary, true),
              c.count);
    EXPECT_EQ(s.kind, c.kind);
    if (c.count == 0) continue;
    EXPECT_EQ(s.dim, 1);
    EXPECT_EQ(s.cells, (std::vector<PhyIntCellBASE*>{&facetIntCell(c.ct)}));
    EXPECT_EQ(s.flags, (std::vector<int>{c.ct == boundaryT ? 7 : 1}));
    EXPECT_EQ(s.groups, (std::vector<std::vector<int>>{{}}));
    EXPECT_EQ(s.coords[0].size(), 2u);
  }
}

TEST_F(TriangleSimplices, MoreThanOneIntegrationCellStops) {
  interiorCell().interiorIntCellsBase.push_back(interiorCell().interiorIntCellsBase[0]);
  SimplexLists s;
  QB_EXPECT_FATAL(interiorCell().getSimplices(s.cells, s.coords, s.groups, s.kinds, s.flags,
                                              s.kind, s.dim, false),
                  "right now, getting the facet group numbers of simplices generated is not "
                  "possible if there are more than 1 integration cell for phyElementInterior, "
                  "this can possibly be fixed but for now exit the code if the condition does "
                  "not hold - there is no restriction on the number of integration cells in "
                  "terms of breaking them down\n");
}

// The record read back: vertices padded to (x, 0, 0, t), the facet opposite vertex i carrying
// its group; with an extrusion direction the facets' own descriptors (-14 read as 0) and no time.
TEST_F(TriangleSimplices, SimplexRecordReadsBack) {
  gLow.assign(4, 1e300);
  gHigh.assign(4, -1e300);
  setRunBoundsWidener(&recordBounds);
  qbtest::PhysicsComplex::physicsCell(interiorCell().geomCell).desc = qbtest::descriptorOf(5);
  const newMesh::CellH geom = interiorCell().geomCell;
  qbtest::PhysicsComplex::physicsCell(geom.GetFacet(0)).desc = qbtest::descriptorOf(-14);
  qbtest::PhysicsComplex::physicsCell(geom.GetFacet(1)).desc = qbtest::descriptorOf(9);
  qbtest::PhysicsComplex::physicsCell(geom.GetFacet(2)).desc = qbtest::descriptorOf(3);

  std::stringstream out;
  interiorCell().writeSimplex(out, 0);
  interiorCell().writeSimplex(out, 1);
  setRunBoundsWidener(nullptr);

  const std::vector<std::vector<double>> spacetime{
      {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};
  const std::vector<std::vector<double>> noTime{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  SimplexRecord first, second, third;
  ASSERT_TRUE(readSimplexRecord(out, first));
  EXPECT_EQ(first.id, patch.patch.getPatchId());
  EXPECT_EQ(first.dim, 2);
  EXPECT_EQ(first.ownFlag, 5);
  EXPECT_EQ(first.vertices, spacetime);
  EXPECT_EQ(first.facetFlags, (std::vector<int>{-3, 7, -2}));
  ASSERT_TRUE(readSimplexRecord(out, second));
  EXPECT_EQ(second.vertices, noTime);
  EXPECT_EQ(second.facetFlags, (std::vector<int>{0, 9, 3}));
  EXPECT_FALSE(readSimplexRecord(out, third));

  EXPECT_EQ(gLow, (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(gHigh, (std::vector<double>{1, 0, 0, 1}));
}

// Without extrusion directions: one sample without coordinates, on the cache's stream of the
// empty key, and nothing on the index streams.
TEST_F(TriangleSimplices, WithoutExtrusionOneSampleOnTheEmptyKey) {
  KeyedOutputStreamCache& cache = patch.run.config().outputStreams;
  cache.registerOutput("cells", "txt", false);
  std::vector<std::vector<double>> coords;
  std::vector<std::ostream*> streams;
  int directions = -1;
  ASSERT_EQ(interiorCell().getExtrusionOutputStreams(coords, streams, directions), 1);
  EXPECT_EQ(directions, 0);
  EXPECT_EQ(coords, (std::vector<std::vector<double>>{{}}));
  std::vector<std::ofstream*> expected;
  cache.getOrOpen({}, expected);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0], static_cast<std::ostream*>(expected.front()));
}

// The file of the empty key is the one the run rewrites whole at its end: its sample has no
// stream, and the cell's output projects and writes nothing (the file is not even created), but
// the triangle (0, 0), (1, 0), (0, 1) in (x, t) still widens the run's solved extent, as its
// record would have.
TEST_F(TriangleSimplices, TheEmptyKeyOfAFileRewrittenAtTheEndHasNoStream) {
  PhyConfig& config = patch.run.config();
  ASSERT_EQ(phyConf, &config);
  KeyedOutputStreamCache& cache = config.outputStreams;
  cache.registerOutput("cells", "txt", false);
  cache.rewrittenAtEnd = "cells.txt";
  std::vector<std::vector<double>> coords;
  std::vector<std::ostream*> streams;
  int directions = -1;
  ASSERT_EQ(interiorCell().getExtrusionOutputStreams(coords, streams, directions), 1);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0], nullptr);
  std::vector<double> out;
  interiorCell().writeProjectionOutput(out, true, 1, -1);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(std::filesystem::exists("cells.txt"));
  EXPECT_EQ(cache.useCounts.at({}), 2);
  EXPECT_EQ(config.solvedMinCorner[0], 0.0);
  EXPECT_EQ(config.solvedMaxCorner[0], 1.0);
  EXPECT_EQ(config.solvedMinCorner[1], 0.0);
  EXPECT_EQ(config.solvedMaxCorner[1], 0.0);
  EXPECT_EQ(config.solvedTMin, 0.0);
  EXPECT_EQ(config.solvedTMax, 1.0);
}

// The run's own case: every cell's output is skipped and only widens the solved extent. Once the
// output's lists have their length, a cell's call allocates nothing.
TEST_F(TriangleSimplices, ASkippedCellOutputAllocatesNothingOnceWarm) {
  PhyConfig& config = patch.run.config();
  ASSERT_EQ(phyConf, &config);
  KeyedOutputStreamCache& cache = config.outputStreams;
  cache.registerOutput("cells", "txt", false);
  cache.rewrittenAtEnd = "cells.txt";
  std::vector<double> out;
  interiorCell().writeProjectionOutput(out, true, 1, -1);
  {
    const qbtest::AllocationWatch watch;
    interiorCell().writeProjectionOutput(out, true, 1, -1);
    EXPECT_EQ(watch.count(), 0u);
  }
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(std::filesystem::exists("cells.txt"));
  EXPECT_EQ(cache.useCounts.at({}), 2);
  EXPECT_EQ(config.solvedMaxCorner[0], 1.0);
  EXPECT_EQ(config.solvedTMax, 1.0);
}

TEST_F(TriangleSimplices, UnknownOutputTypeStops) {
  std::vector<double> out;
  for (int ppt : {0, 4})
    QB_EXPECT_FATAL(interiorCell().writeProjectionOutput(out, true, ppt, -1), "unknown ppt!\n");
}

namespace {

// A solid sub-configuration with a given projection output.
class SolidOutputSubConfig : public PhySubConfig {
public:
  SolidOutputSubConfig(physicsT type, int optionIn, std::vector<phyF> fieldsIn, bool hasIn)
      : PhySubConfig(type), option(optionIn), fields(std::move(fieldsIn)), has(hasIn) {}
  bool solidProjectionOutput(int& o, std::vector<phyF>& f) const override {
    o = option;
    f = fields;
    return has;
  }
  int option;
  std::vector<phyF> fields;
  bool has;
};

// Field f has `components` components of n coefficients each (value k f + c + j / 10).
dTensor coefficientsOf(int f, int components, int n) {
  dTensor t;
  t.state = 2;
  t.tensor.setOrderDimType(components == 1 ? 0 : 1, components, tenFULL);
  for (int c = 0; c < components; ++c) {
    t.tensor[c].resetRange(0, n);
    for (int j = 0; j < n; ++j) t.tensor[c].values(j) = 100.0 * f + 10.0 * c + j;
  }
  return t;
}

class PackRun : public ::testing::Test {
protected:
  void useSubConfigs(std::vector<PhySubConfig*> subs) {
    run.config().subConf.clear();
    for (PhySubConfig* s : subs) run.config().subConf.emplace_back(s);
  }
  qbtest::ScopedScalarPhysics physics;
  qbtest::ElementRun run;
};

}  // namespace

// The marker by run kind, then every component's coefficients field after field.
TEST_F(PackRun, MarkerThenCoefficients) {
  const struct {
    physicsT type;
    int option;
    std::vector<phyF> fields;
    double marker;
  } cases[] = {
      {pt_CL, 0, {}, 0.0},
      {pt_SL, 1, {pf_Disp}, 1.0},
      {pt_SL, 2, {pf_T, pf_Vel}, 0.0},
  };
  const std::vector<dTensor> coefficients{coefficientsOf(0, 1, 3), coefficientsOf(1, 2, 3)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    useSubConfigs({new SolidOutputSubConfig(c.type, c.option, c.fields, true)});
    std::vector<double> out{42.0};
    packSolidProjection(out, coefficients);
    EXPECT_EQ(out, (std::vector<double>{c.marker, 0, 1, 2, 100, 101, 102, 110, 111, 112}));
  }
}

TEST_F(PackRun, WrongRunsAndLengthsStop) {
  const std::vector<dTensor> good{coefficientsOf(0, 1, 3)};
  const struct {
    physicsT type;
    int option;
    std::vector<phyF> fields;
    bool has;
    int numSubConfigs;
    std::vector<dTensor> coefficients;
    std::string message;
  } cases[] = {
      {pt_CL, 0, {}, true, 2, good, "option only works with one subConfig!\n"},
      {pt_EM, 0, {}, true, 1, good, "unknown fT!\n"},
      {pt_SL, 0, {}, false, 1, good,
       "the output option and output fields of the solid sub-configuration are not available\n"},
      {pt_SL, 1, {pf_Vel}, true, 1, good, "SL formulation, should have only one displacement field"},
      {pt_SL, 2, {pf_Vel, pf_T}, true, 1, good,
       "trying to simulate thermal problem, but not the correct tpye of fields output!\n"},
      {pt_SL, 3, {pf_Disp}, true, 1, good, "invalid option for SL output!\n"},
      {pt_CL, 0, {}, true, 1, {coefficientsOf(0, 1, 0)}, "trying to get a size zero vector\n"},
      {pt_CL, 0, {}, true, 1, {coefficientsOf(0, 1, 3), coefficientsOf(1, 2, 4)},
       "projected field 1 component 0 has 4 coefficients instead of 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<PhySubConfig*> subs;
    for (int i = 0; i < c.numSubConfigs; ++i)
      subs.push_back(new SolidOutputSubConfig(c.type, c.option, c.fields, c.has));
    useSubConfigs(subs);
    std::vector<double> out;
    QB_EXPECT_FATAL(packSolidProjection(out, c.coefficients), c.message);
  }
}

// Extrusion directions over the element's extent (x and t of the unit triangle): one sample per
// layer point (two directions: every pair, direction 1 inner), each on the stream of its key;
// keys new to the cache are logged with their physical coordinates on both index streams, once.
TEST_F(TriangleSimplices, ExtrusionSamplesLogNewKeysOnce) {
  CoordManager& coords = patch.run.config().coordMng;
  KeyedOutputStreamCache& cache = patch.run.config().outputStreams;
  cache.registerOutput("cells", "txt", false);
  const struct {
    std::vector<std::pair<int, double>> records;  // (coordinate part, layer step)
    int samples;
    std::vector<std::vector<double>> firstTwo;
    std::string firstLine;
  } cases[] = {
      {{{1, 0.25}}, 5, {{0.0}, {0.25}}, "sz\t1\tinds\t0\tvals\t0\n"},
      {{{0, 0.5}, {1, 0.5}}, 9, {{0.0, 0.0}, {0.0, 0.5}}, "sz\t2\tinds\t0\t0\tvals\t0\t0\n"},
  };
  std::size_t logged = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    coords.hasExtrusionRecords = 1;
    coords.extrusionRecords.clear();
    coords.extrusionRecords.resize(c.records.size());
    for (std::size_t r = 0; r < c.records.size(); ++r) {
      coords.extrusionRecords[r].kind = 1;
      coords.extrusionRecords[r].partIndex = c.records[r].first;
      coords.extrusionRecords[r].divisions = c.records[r].second;
    }
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::vector<double>> samples;
      std::vector<std::ostream*> streams;
      int directions = -1;
      ASSERT_EQ(interiorCell().getExtrusionOutputStreams(samples, streams, directions), c.samples);
      EXPECT_EQ(directions, static_cast<int>(c.records.size()));
      EXPECT_EQ(samples[0], c.firstTwo[0]);
      EXPECT_EQ(samples[1], c.firstTwo[1]);
      EXPECT_EQ(samples.back(), std::vector<double>(c.records.size(), 1.0));
      EXPECT_NE(streams[0], streams[1]);
      const std::string log = qbtest::readFileOrEmpty("cells.log");
      const std::string longLog = qbtest::readFileOrEmpty("cells__long.log");
      const std::string added = log.substr(logged);
      EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), pass == 0 ? c.samples : 0);
      if (pass == 0) {
        EXPECT_EQ(added.rfind(c.firstLine, 0), 0u) << added;
      }
      EXPECT_EQ(longLog.find(log), 0u);
      logged = log.size();
    }
  }
}

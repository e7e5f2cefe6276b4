/*
 * Exercises the storage, text form and ownership of a grid. A mesh holds its elements by value, an
 * element holds raw pointers to its points, and a point owns its result data. Round trips go from
 * fillMesh through textOf into the reader and back to text, while short broken texts must stop
 * with a given message. Two pieces of state outlive a test: globalCrdSz, which the cases that
 * depend on it set themselves, and g_destroyed, which is zeroed before points are counted.
 */
#include "postprocess/spatialmesh.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/tensorextraction.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::scalarOf;
using qbtest::vectorOf;

namespace {

// Point data that counts its destructions.
int g_destroyed = 0;
// A point owns this object through gpd, so each destroyed point adds one to the count. A leak then
// shows as a count that is too low.
struct CountingData : GenPtData {
  ~CountingData() override { ++g_destroyed; }
};

TEST(GMapTest, StridesLabelsAndMultiIndices) {
  gMap<int> m;
  m.setDirectionalSizes({3, 2});
  // The first direction runs fastest. Sizes 3 and 2 give strides 1 and 3, and the last stride is
  // the item count 6. Item 4 is 1 + 1 * 3, so its multi-index is (1,1); item 5 is 2 + 1 * 3, hence
  // (2,1).
  EXPECT_EQ((std::vector<int>{1, 3, 6}), m.strides);
  EXPECT_EQ(2, m.indexDepth);
  EXPECT_EQ(6, m.datSize);
  ASSERT_EQ(6u, m.dat.size());
  std::vector<int> index;
  m.multiIndex(4, index);
  EXPECT_EQ((std::vector<int>{1, 1}), index);
  m.multiIndex(5, index);
  EXPECT_EQ((std::vector<int>{2, 1}), index);
  for (int i = 0; i < 6; ++i) m.dat[i] = 10 * i;
  std::ostringstream out;
  m.print(out, ' ');
  EXPECT_EQ("{\nindexDepth\t2\ndirectionalSizes\t3\t2\ndat\tsz\t6\n"
            " (i0/6) (0,0) 0 (i1/6) (1,0) 10 (i2/6) (2,0) 20 (i3/6) (0,1) 30 (i4/6) (1,1) 40"
            " (i5/6) (2,1) 50\n}\n",
            out.str());
  // The count after "dat" is not used: the sizes decide.
  gMap<int> back;
  // Two tokens of label stand before each value and their content is ignored, so "a b" serves as
  // well as the printed "(i0/4) (0,0)". Sizes 2 and 2 make the reader take four items, not 99.
  std::istringstream in("{ indexDepth 2 directionalSizes 2 2 dat sz 99 a b 1 c d 2 e f 3 g h 4 }"
                        " after");
  back.read(in);
  EXPECT_EQ(4, back.datSize);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), back.dat);
  std::string next;
  in >> next;
  // The reader must stop right behind its own closing brace, because maps are nested in longer
  // texts.
  EXPECT_EQ("after", next);
  // No directions: no items, and the closing token follows the count.
  gMap<int> none;
  none.setDirectionalSizes({});
  // Without directions the only stride is 0, not the empty product 1, so the map holds no item.
  EXPECT_EQ((std::vector<int>{0}), none.strides);
  EXPECT_EQ(0, none.datSize);
  std::istringstream noneIn("{ indexDepth 0 directionalSizes dat sz 0 } after");
  none.read(noneIn);
  EXPECT_TRUE(none.dat.empty());
  noneIn >> next;
  EXPECT_EQ("after", next);
}

TEST(GMapTest, ReadErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Only the first text gets as far as an item, where the pointer type matters. The others fail
  // while the sizes are read: 2000 * 2000 is 4000000, above the limit of 1000000, although "sz 0"
  // promises no data.
  const Case cases[] = {
      {"{ indexDepth 1 directionalSizes 1 dat sz 1 (i0/1) (0) 5 }",
       "Cannot read a pointer. Revise implementation\n"},
      {"{ indexDepth 2 directionalSizes 3 -1 dat sz 0 }",
       "a multi-index array has the direction size -1\n"},
      {"{ indexDepth 2 directionalSizes 2000 2000 dat sz 0 }",
       "a multi-index array has 4000000 items, more than 1000000\n"},
      {"{ indexDepth x", "invalid file format for reading integer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    gMap<SpatialPt*> m;
    std::istringstream in(c.text);
    QB_EXPECT_FATAL(m.read(in), c.message);
  }
}

// A mesh of two triangles in two coordinates: element e has e + 2 points, each with result data
// (element 0) or test data (element 1); a simplex basis when withBasis is set.
void fillMesh(SpatialMesh& mesh, bool withBasis) {
  globalCrdSz() = 2;
  mesh.spaceDim = 2;
  mesh.meshT = structured_elements;
  mesh.meshName = "square.meshn";
  mesh.meshNameWithIncrementedNo = "square1.meshn";
  mesh.meshNameWOExt = "square";
  mesh.minCrdDomain = {0.0, -1.0};
  mesh.maxCrdDomain = {1.0, 1.0};
  mesh.spanCrdDomain = {1.0, 2.0};
  mesh.minCrdPts = {0.1, -0.9};
  mesh.maxCrdPts = {0.9, 0.9};
  mesh.spanCrdPts = {0.8, 1.8};
  // 1/3 here and 1/7 in the points have no finite decimal form, so they come back equal only if
  // the writer prints enough digits for a double.
  mesh.delXs = {1.0 / 3.0, 2.0};
  mesh.numberDivs = {3, 1};
  mesh.integrationPolyOrder = {4, 5};
  // 5000000000 does not fit in 32 bits, which catches an identifier narrowed to int on the way.
  // The larger key is given first, yet the text lists key 7 first.
  mesh.elementID2PosMap = {{5000000000LL, 1}, {7, 0}};
  if (withBasis) {
    mesh.simpBasis = std::make_unique<SimplexBasis>();
    mesh.simpBasis->setup(2, 1, CARTPOLY, false);
  }
  mesh.setDirectionalSizes({2});
  for (int e = 0; e < 2; ++e) {
    SpatialElement& el = mesh.dat[e];
    el.cellID = e == 0 ? 7 : 5000000000LL;
    el.facetIndex = -1;
    el.order = 1;
    el.dof = 3;
    el.possOfActualElements = {e, e + 4};
    // The second vertex is (1, e), so the two triangles differ and neither is flat. A failed
    // ASSERT leaves only fillMesh; the calling test carries on.
    ASSERT_TRUE(el.spatialSimplexFlds->setVertices({{0.0, 0.0}, {1.0, static_cast<double>(e)}, {0.0, 1.0}}, false));
    el.setDirectionalSizes({e + 2});
    for (int i = 0; i < e + 2; ++i) {
      // The element takes over the raw pointer once it is stored in el.dat, and deletes it as long
      // as deletePts is set.
      auto* p = new SpatialPt();
      p->spatialX = {0.1 * i, 1.0 / 7.0};
      p->spatialAlpha = {0.25, 0.5, 0.25};
      p->spatial_quad_weight = 1.0 / 3.0;
      // Three kinds of gpd go into the text: tensor data on both points of element 0, test data on
      // the first point of element 1, and null on its other two. The value i + 0.5 tells the
      // points apart, so point 1 holds 1.5.
      if (e == 0) {
        auto data = std::make_unique<GenPtData_PPWTens>();
        data->gpdt = gpdt_pp_time;
        data->initialize(1);
        data->physicsTensors[0].at(0, 1).at(0, 0) = vectorOf({i + 0.5, -2.0});
        p->gpd = std::move(data);
      } else if (i == 0) {
        p->gpd = createGenPtData(gpdt_test);
      }
      el.dat[i] = p;
    }
  }
}

std::string textOf(const SpatialMesh& mesh) {
  std::ostringstream out;
  out << mesh;
  return out.str();
}

TEST(SpatialMeshTest, WriteReadWriteGivesTheSameText) {
  for (bool withBasis : {false, true}) {
    SCOPED_TRACE(withBasis);
    SpatialMesh mesh;
    fillMesh(mesh, withBasis);
    EXPECT_EQ(5, mesh.getNumPoints());
    const std::string text = textOf(mesh);
    EXPECT_NE(std::string::npos, text.find("numPoints\t5\n"));
    EXPECT_NE(std::string::npos,
              text.find("elementID2PosMap\tsz\t2\t( 7 , 0 )\t( 5000000000 , 1 )\n"));
    EXPECT_NE(std::string::npos, text.find(withBasis ? "simpBasis\tNOTNULL\n" : "simpBasis\tNULL\n"));
    SpatialMesh back;
    std::istringstream in(text);
    in >> back;
    // Equal texts cover each field the writer prints, but not one it leaves out. The checks below
    // therefore look at members of the mesh that was read.
    EXPECT_EQ(text, textOf(back));
    EXPECT_EQ(withBasis, back.simpBasis != nullptr);
    EXPECT_EQ((std::vector<int>{2, 2}), back.basisPolyOrder);
    EXPECT_EQ(structured_elements, back.meshT);
    ASSERT_EQ(2, back.datSize);
    EXPECT_EQ(5000000000LL, back.dat[1].cellID);
    EXPECT_EQ(1, back.elementID2PosMap.at(5000000000LL));
    ASSERT_EQ(3, back.dat[1].datSize);
    // Compared exactly, without a tolerance, since the text must keep every bit.
    EXPECT_EQ(1.0 / 7.0, back.dat[1].dat[2]->spatialX[1]);
    EXPECT_EQ(1.0 / 3.0, back.dat[1].dat[2]->spatial_quad_weight);
    EXPECT_EQ(nullptr, back.dat[1].dat[2]->getGpd());
    EXPECT_EQ(gpdt_test, back.dat[1].dat[0]->getGpd()->gpdt);
    auto* data = dynamic_cast<GenPtData_PPWTens*>(back.dat[0].dat[1]->getGpd());
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(1.5, data->physicsTensors[0].groups[0][1].rows[0][0][0]);
    EXPECT_EQ(1.0, back.dat[1].spatialSimplexFlds->vertices[1][1]);
  }
}

TEST(SpatialMeshTest, ElementReaderCases) {
  globalCrdSz() = 2;
  // A points block makes the element own its points whatever the text says before.
  SpatialElement e;
  // Both this line and the text say no ownership, so a true flag afterwards can only come from the
  // points block. Points created by the reader would leak otherwise.
  e.deletePts = false;
  std::istringstream in(
      "{ deletePts 0 cellID 12 points { indexDepth 1 directionalSizes 1 dat sz 1 pt0 "
      "spatialX sz 1 2.5 spatialAlpha sz 0 spatial_quad_weight 0.5 gpd Type null } }");
  in >> e;
  EXPECT_TRUE(e.deletePts);
  EXPECT_EQ(12, e.cellID);
  ASSERT_EQ(1, e.datSize);
  // One coordinate is kept although globalCrdSz is 2: the count in the text decides.
  EXPECT_EQ((std::vector<double>{2.5}), e.dat[0]->spatialX);
  // "true" is none of the switch words: the flag stays; later ones set and clear it.
  const std::vector<std::pair<std::string, bool>> flags = {
      {"true", false}, {"yes", true}, {"1", true}, {"no", false}, {"0", false}};
  for (const auto& [word, expected] : flags) {
    SpatialElement f;
    // Starting from false, "yes" and "1" must change the flag to pass.
    f.deletePts = false;
    std::istringstream fin("{ deletePts " + word + " }");
    fin >> f;
    EXPECT_EQ(expected, f.deletePts) << word;
  }
  // A mesh of elements without points counts none, in its text too.
  SpatialMesh empty;
  empty.setDirectionalSizes({3});
  EXPECT_EQ(0, empty.getNumPoints());
  EXPECT_NE(std::string::npos, textOf(empty).find("numPoints\t0\n"));
}

TEST(SpatialMeshTest, ReaderErrors) {
  globalCrdSz() = 0;
  struct Case {
    bool mesh;
    const char* text;
    const char* message;
  };
  // The texts are cut or broken at the spot under test, so the message shows how deep the reader
  // got. In "{ points x" the outer brace is accepted and the inner one is missed; in "{ elements
  // ... a b x" the two label tokens are skipped and x stands where the element's brace belongs.
  const Case cases[] = {
      {false, "x", "input should start with {\n"},
      {false, "{ colour 3 }", "Invalid buf\n"},
      {false, "{ points x", "input should start with {\n"},
      {false, "{ points { colour", "Invalid buf\n"},
      {false, "{ points { directionalSizes 2 }",
       "indexDepth must have been read before directionalSizes\n"},
      {false, "{ points { indexDepth 1 dat",
       "indexDepth and directionalSizes must have been read before directionalSizes\n"},
      {false, "{ cellID x }", "invalid file format for reading integer\n"},
      {false, "{ possOfActualElements sz 2 1 y }", "invalid file format for reading integer\n"},
      {false, "{ points { indexDepth 1 directionalSizes 1 dat sz 1 pt0 spatialX sz 1 z",
       "invalid file format for reading double\n"},
      {false, "{ order 1", "end of input while reading the closing } of the grid element"},
      {true, "[", "input should start with {\n"},
      {true, "{ bogus }", "Invalid buf\n"},
      {true, "{ spaceDim two }", "invalid file format for reading integer\n"},
      {true, "{ minCrdDomain sz 2 1 x }", "invalid file format for reading double\n"},
      {true, "{ delXs sz -3 }", "delXs has the count -3\n"},
      {true, "{ meshT hexahedra }", "invalid input parameter\n"},
      {true, "{ elements { indexDepth 1 directionalSizes 1 dat sz 1 a b x",
       "input should start with {\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    if (c.mesh) {
      SpatialMesh m;
      QB_EXPECT_FATAL(in >> m, c.message);
    } else {
      SpatialElement e;
      QB_EXPECT_FATAL(in >> e, c.message);
    }
  }
}

TEST(SpatialMeshTest, EmptyNamesReadBackEmpty) {
  SpatialMesh mesh;
  mesh.meshNameWOExt = "grid";
  const std::string text = textOf(mesh);
  // An empty name is written as a pair of quotes. With nothing there, a reader that works token by
  // token would take the next keyword as the name.
  EXPECT_NE(std::string::npos, text.find("meshName\t\"\"\nmeshNameWithIncrementedNo\t\"\"\n"));
  SpatialMesh back;
  // A leftover value shows that an empty name in the text overwrites the old one.
  back.meshName = "old";
  std::istringstream in(text);
  in >> back;
  EXPECT_EQ("", back.meshName);
  EXPECT_EQ("", back.meshNameWithIncrementedNo);
  EXPECT_EQ("grid", back.meshNameWOExt);
  EXPECT_EQ(text, textOf(back));
  // A blank would split the name into two tokens on reading, so the writer refuses it.
  mesh.meshName = "my mesh.meshn";
  QB_EXPECT_FATAL(textOf(mesh),
                  "the mesh meshName \"my mesh.meshn\" holds a blank and could not be read back\n");
}

TEST(SpatialMeshTest, ElementArraysAreSizedOnce) {
  SpatialMesh mesh;
  mesh.setDirectionalSizes({2});
  // Shrinking from 2 elements to 1 is allowed; growing again to 3 is fatal, because elements are
  // held by value and would have to be relocated.
  mesh.setDirectionalSizes({1});
  EXPECT_EQ(1u, mesh.dat.size());
  QB_EXPECT_FATAL(mesh.setDirectionalSizes({3}),
                  "This function should be working correctly, but I have some hesitation on how "
                  "AuxPtData that is added to SpatialPt and if that is copied correctly\n");
  // The points of an element may grow: they are pointers.
  SpatialElement e;
  e.setDirectionalSizes({1});
  e.setDirectionalSizes({2, 2});
  EXPECT_EQ(4, e.datSize);
}

TEST(SpatialMeshTest, DestroyingAMeshFreesEveryPointOnce) {
  g_destroyed = 0;
  {
    SpatialMesh mesh;
    mesh.setDirectionalSizes({3});
    for (int e = 0; e < 2; ++e) {
      mesh.dat[e].setDirectionalSizes({3});
      // Taken by reference, so that the new pointer lands in the element's array and not in a loop
      // copy.
      for (SpatialPt*& p : mesh.dat[e].dat) {
        p = new SpatialPt();
        p->gpd = std::make_unique<CountingData>();
      }
    }
    // Element 2 is a bucket cell borrowing element 0's points.
    mesh.dat[2].deletePts = false;
    mesh.dat[2].setDirectionalSizes({3});
    // Copies the pointers, not the points: elements 0 and 2 now share three points. With deletePts
    // off, element 2 must leave them alone when it is destroyed, whichever of the two goes first.
    mesh.dat[2].dat = mesh.dat[0].dat;
    // A moved element hands its points over.
    SpatialElement moved(std::move(mesh.dat[1]));
    // The source must end up empty, or both elements would delete the same points.
    EXPECT_EQ(0, mesh.dat[1].datSize);
    mesh.dat[1] = std::move(moved);
    EXPECT_EQ(0, g_destroyed);
  }
  // Elements 0 and 1 own 3 points each, which makes 6; the borrowed ones in element 2 add nothing.
  EXPECT_EQ(6, g_destroyed);
}

TEST(SpatialMeshTest, ReadingPointsIntoAnElementReleasesItsOldOnes) {
  g_destroyed = 0;
  SpatialElement e;
  e.setDirectionalSizes({2});
  for (SpatialPt*& p : e.dat) {
    p = new SpatialPt();
    p->gpd = std::make_unique<CountingData>();
  }
  std::istringstream in("{ points { indexDepth 1 directionalSizes 1 dat sz 1 pt0 spatialX sz 0 "
                        "spatialAlpha sz 0 spatial_quad_weight 1 gpd Type empty } }");
  in >> e;
  // Checked while the element is still alive, so the two destructions come from the read itself.
  // The new point carries no CountingData.
  EXPECT_EQ(2, g_destroyed);
  EXPECT_EQ(1, e.datSize);
}

TEST(SpatialMeshTest, PointsServeTheTimeLines) {
  SpatialPt p;
  p.spatialX = {1.0, 2.0};
  // Comparing addresses proves that coordinates() hands out the member itself, not a copy.
  EXPECT_EQ(&p.spatialX, &p.coordinates());
  QB_EXPECT_FATAL(p.timeLineData(),
                  "a grid point without result point data (pp_time) cannot take time-line values\n");
  p.gpd = createGenPtData(gpdt_pp_time);
  TimeLinePointData& data = p.timeLineData();
  data.initialize(1);
  // Writes through the interface to physics 0, group 2, subgroup 0. The value is then looked up
  // through gpd, which shows that both lead to the same object.
  data.setTable(0, 2, 0, {scalarOf(4.0)}, 1);
  EXPECT_EQ(4.0, dynamic_cast<GenPtData_PPWTens&>(*p.getGpd()).physicsTensors[0].groups[2][0].rows[0][0][0]);
}

TEST(SpatialMeshTest, MeshFamiliesAndCoordinateCount) {
  // Indexed by the enum value, so order and length must follow SpatialMeshT. Value 4 is the first
  // one past the end and has no name.
  const char* names[] = {"simplicial_elements", "simplicial_points", "structured_elements",
                         "structured_points"};
  for (int i = 0; i < SpatialMeshT_SIZE; ++i) {
    std::ostringstream out;
    out << static_cast<SpatialMeshT>(i);
    EXPECT_EQ(names[i], out.str());
    SpatialMeshT back = simplicial_elements;
    std::istringstream in(out.str());
    in >> back;
    EXPECT_EQ(i, back);
  }
  QB_EXPECT_FATAL(spatialMeshTName(4), "invalid dat\n");
  EXPECT_EQ(0, globalCrdSz());
  globalCrdSz() = 4;
  resetRunState();
  EXPECT_EQ(0, globalCrdSz());
}

// The fuzzing seeds of the grid texts read back and write the same text again.
TEST(SpatialMeshTest, GridSeedsReadBackUnchanged) {
  globalCrdSz() = 2;
  const std::string mesh = qbtest::fuzzSeed("grids", "seed-mesh");
  SpatialMesh m;
  std::istringstream meshIn(mesh);
  meshIn >> m;
  EXPECT_EQ(5, m.getNumPoints());
  // The seed has to be in exactly the form the writer produces, down to the blanks. A change of
  // the text format means renewing the seeds as well.
  EXPECT_EQ(mesh, textOf(m));
  const std::string element = qbtest::fuzzSeed("grids", "seed-element");
  SpatialElement e;
  std::istringstream elementIn(element);
  elementIn >> e;
  std::ostringstream elementOut;
  elementOut << e;
  EXPECT_EQ(element, elementOut.str());
  const std::string data = qbtest::fuzzSeed("grids", "seed-pointdata");
  std::istringstream dataIn(data);
  const std::unique_ptr<GenPtData> d = readGenPtData(dataIn);
  std::ostringstream dataOut;
  writeGenPtData(dataOut, d.get());
  EXPECT_EQ(data, dataOut.str());
  const std::string map = qbtest::fuzzSeed("grids", "seed-fieldmap");
  TensorFieldMap fm;
  std::istringstream mapIn(map);
  mapIn >> fm;
  std::ostringstream mapOut;
  mapOut << fm;
  EXPECT_EQ(map, mapOut.str());
  EXPECT_EQ(1, fm.numPhys);
}

}  // namespace

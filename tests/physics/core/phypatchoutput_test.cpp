// The patch block (text and binary), its reader, the patch geometry lines, the element and
// integration-cell listings and the failure dump.
#include "physics/core/phypatch.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "functions/startupglobals.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/meshtestsupport.h"
#include "mesh/sdgpatch.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phycell.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"
#include "simplexcomplex.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;
using newMesh::CellH;
using newMesh::CellPatchLocation;
using newMesh::SDGCell;
using newMesh::SDGPatch;

namespace {

// ---- helpers ----

// Little-endian fields, written byte by byte.
struct Bytes {
  // The appenders return *this, so a whole record can be written as one chain that reads in stream
  // order.
  std::string s;
  Bytes& i32(std::int32_t v) {
    // The value goes through uint32_t before the shift, so a negative number gives its two's
    // complement bytes: -4 becomes fc ff ff ff, lowest byte first.
    for (int k = 0; k < 4; ++k)
      s.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xffu));
    return *this;
  }
  Bytes& i64(std::int64_t v) {
    // Same scheme over eight bytes: 2^40 + 3 gives 03 00 00 00 00 01 00 00, so an id cut to 32
    // bits would read back as 3.
    for (int k = 0; k < 8; ++k)
      s.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * k)) & 0xffu));
    return *this;
  }
  Bytes& u8(unsigned v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
};

// The order of the four flags matters to the callers: in InflowStrip the second one marks the
// inflow edge BC, the fourth the outflow edge CD, and the third is set for the triangle T and the
// vertex B.
std::unique_ptr<CellPatchLocation> at(bool f0, bool f1, bool f2, bool f3) {
  return std::make_unique<CellPatchLocation>(f0, f1, f2, f3);
}

// Builds a physics cell and hands it to the mesh cell through release(). The returned pointer does
// not own it: it serves to compare identities and must not be deleted by the caller.
PhyCell* giveDescriptor(const CellH& cell, const std::vector<int>& flags, bool set = true) {
  auto pc = std::make_unique<PhyCell>();
  pc->desc.flags = flags;
  pc->desc.b_set = set;
  PhyCell* raw = pc.get();
  cell.SetAuxiliaryData(pc.release());
  return raw;
}

// 2147483655, just past the largest signed 32-bit number (2147483647).
constexpr std::int64_t kBeyond31 = (std::int64_t{1} << 31) + 7;
// 1099511627779, the id that stands in kDescriptorText; it needs more than 32 bits even without a
// sign.
constexpr std::int64_t kBeyond40 = (std::int64_t{1} << 40) + 3;

// Four spacetime vertices in a mesh patch, in this order: id 5 with descriptor [1]; an id beyond
// 2^31 without physics cell; an id beyond 2^40 with [2, 17, -4]; id 9 with an empty descriptor that
// is not marked set.
class DescriptorCells {
public:
  // The vertices get the x coordinates 0, 0.5, 1 and 1.5, taken from the number of cells already
  // made, so no two coincide. Mesh patch and cells vector keep the same order, which is also the
  // order of the written records.
  explicit DescriptorCells(std::int64_t patchId = 12) {
    meshPatch = std::make_unique<SDGPatch>();
    meshPatch->id = patchId;
    for (std::int64_t id : {std::int64_t{5}, kBeyond31, kBeyond40, std::int64_t{9}}) {
      cells.push_back(meshtest::vertex(id, 0.5 * static_cast<double>(cells.size()), 0, 0, 0,
                                       /*front=*/false));
      meshPatch->AddCell(cells.back(), at(false, false, true, false));
    }
    // Comes after the loop because it indexes cells 0 to 3.
    giveDescriptors();
  }
  // The mesh patch is destroyed while its cells still exist; the cells are held here as raw
  // pointers and deleted afterwards.
  ~DescriptorCells() {
    meshPatch.reset();
    for (SDGCell* c : cells) delete c;
  }

  void giveDescriptors() {
    giveDescriptor(cell(0), {1});
    // A null physics cell makes the two forms differ: the text block has no line for this cell,
    // while the binary block still has a zero byte for it.
    cell(1).SetAuxiliaryData(nullptr);
    giveDescriptor(cell(2), {2, 17, -4});
    giveDescriptor(cell(3), {}, false);
  }
  // Leaves all cells without a physics cell, so that one found after a read must have come from
  // the stream.
  void dropDescriptors() {
    for (std::size_t i = 0; i < cells.size(); ++i) cell(i).SetAuxiliaryData(nullptr);
  }
  CellH cell(std::size_t i) const { return CellH(cells[i]); }

  std::vector<SDGCell*> cells;
  std::unique_ptr<SDGPatch> meshPatch;
};

// The block of DescriptorCells, built field by field.
const std::string kDescriptorText = "Physics_Start \n"
                                    "START_pDec \n"
                                    "5\t1\t\t1\t\n"
                                    "1099511627779\t3\t\t2\t17\t-4\t\n"
                                    "9\t0\t\t\n"
                                    "END_pDec \n";

// Binary layout: the number of cells, then for each cell a presence byte and, if that is 1, the
// 64-bit id, the set byte, the number of flags and the flags. The count is 4 although one cell has
// no physics cell: that cell contributes just its zero byte.
std::string descriptorBinary() {
  Bytes b;
  b.i32(4);
  b.u8(1).i64(5).u8(1).i32(1).i32(1);
  b.u8(0);
  b.u8(1).i64(kBeyond40).u8(1).i32(3).i32(2).i32(17).i32(-4);
  // Set byte 0 and no flags. The text form has no column for the set byte, so there this cell is
  // simply "9" with a count of 0.
  b.u8(1).i64(9).u8(0).i32(0);
  return b.s;
}

// Writes the patch in the chosen form and returns what reached the stream. In a run with hasRTE
// the result is empty, because the block then goes to a file of its own.
std::string written(PhyPatch& patch, bool binary) {
  patch.binaryIO = binary ? 1 : 0;
  std::ostringstream out(binary ? std::ios::out | std::ios::binary : std::ios::out);
  patch.write(out);
  return out.str();
}

// ---- the block ----

TEST(PhyPatchWrite, ADescriptorBlockInBothFormsWithoutElements) {
  DescriptorCells cells;
  PhyPatch patch(cells.meshPatch.get());
  // A stale list is replaced by the mesh patch's cells.
  patch.patchCells = {cells.cell(2)};
  EXPECT_EQ(written(patch, false), kDescriptorText + "Physics_End \n");
  // The one stale entry is gone and the four mesh cells stand in its place, in mesh patch order.
  ASSERT_EQ(patch.patchCells.size(), 4u);
  EXPECT_EQ(patch.patchCells[1].GetID(), kBeyond31);
  // A second write on the same patch: had the list been appended to rather than replaced, the
  // leading count would now be 8 instead of 4.
  EXPECT_EQ(written(patch, true), descriptorBinary());
}

// Reading clears nothing else: the stream stands right after the descriptors, a cell without a
// record keeps having no physics cell, and every descriptor read is marked set (also the one
// written unset).
TEST(PhyPatchRead, BlocksReadBackInBothFormsWithOrWithoutTheOpeningWord) {
  struct Case {
    const char* name;
    bool binary;
    std::string input;
    const char* nextWord;  // what follows the descriptors in the stream
  };
  const Case cases[] = {
      {"text as written", false, kDescriptorText + "Physics_End \n", "Physics_End"},
      {"text after its opening word", false,
       kDescriptorText.substr(std::string("Physics_Start \n").size()) + "element ID  7 \n",
       "element"},
      {"binary", true, descriptorBinary(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptorCells cells;
    // The fixture gives its cells descriptors on construction; without dropping them the checks
    // below would pass even if nothing were read.
    cells.dropDescriptors();
    PhyPatch patch(cells.meshPatch.get(), 1);
    std::istringstream in(c.input, c.binary ? std::ios::in | std::ios::binary : std::ios::in);
    patch.binaryIO = c.binary ? 1 : 0;
    patch.inputStream = &in;
    patch.readCellPhysics();

    ASSERT_EQ(patch.patchCells.size(), 4u);
    // Entry 1 is a placeholder that keeps the indices aligned with the cells; the loop skips it
    // because cell 1 has no record.
    const std::vector<std::vector<int>> flags = {{1}, {}, {2, 17, -4}, {}};
    for (std::size_t i : {0u, 2u, 3u}) {
      const PhyCell* pc = physicsCellOf(cells.cell(i));
      ASSERT_NE(pc, nullptr) << i;
      EXPECT_EQ(pc->desc.flags, flags[i]) << i;
      EXPECT_TRUE(pc->desc.isSet()) << i;
    }
    EXPECT_EQ(physicsCellOf(cells.cell(1)), nullptr);
    std::string next;
    in >> next;
    // Extraction skips the white space left behind the closing word. In the binary case nothing
    // follows the descriptors, so the extraction fails and next stays empty.
    EXPECT_EQ(next, c.nextWord ? c.nextWord : "");
  }
}

// Records are matched to cells by id and not by position: id 5 comes twice, and its second record
// stands where the patch has a different cell.
TEST(PhyPatchRead, TheLastRecordOfAnIdWinsAndIdsOutsideThePatchAreIgnored) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    DescriptorCells cells;
    cells.dropDescriptors();
    // A cell that has no record keeps the physics cell it has.
    PhyCell* kept = giveDescriptor(cells.cell(1), {42});
    std::string input;
    if (binary) {
      Bytes b;
      // The count covers records, including the one for the foreign id 77 and the final absent
      // one, so all four have to be consumed.
      b.i32(4);
      b.u8(1).i64(5).u8(1).i32(1).i32(3);
      b.u8(1).i64(77).u8(1).i32(1).i32(6);  // not a patch cell
      b.u8(1).i64(5).u8(1).i32(2).i32(3).i32(4);
      // An absent record carries no id, so it cannot touch the physics cell of any patch cell.
      b.u8(0);
      input = b.s;
    } else {
      input = "START_pDec \n5\t1\t\t3\t\n77\t1\t\t6\t\n5\t2\t\t3\t4\t\nEND_pDec \n";
    }
    std::istringstream in(input, std::ios::in | std::ios::binary);
    PhyPatch patch(cells.meshPatch.get(), 1);
    patch.binaryIO = binary ? 1 : 0;
    patch.inputStream = &in;
    patch.readCellPhysics();
    ASSERT_NE(physicsCellOf(cells.cell(0)), nullptr);
    // The later record replaces the flags of the earlier one; appending would give 3, 3, 4.
    EXPECT_EQ(physicsCellOf(cells.cell(0))->desc.flags, (std::vector<int>{3, 4}));
    // Compares pointers: the cell must still hold the very same object, not a new one with equal
    // flags.
    EXPECT_EQ(physicsCellOf(cells.cell(1)), kept);
    EXPECT_EQ(kept->desc.flags, (std::vector<int>{42}));
    EXPECT_EQ(physicsCellOf(cells.cell(2)), nullptr);
    EXPECT_EQ(physicsCellOf(cells.cell(3)), nullptr);
  }
}

TEST(PhyPatchRead, MalformedBlocksStop) {
  // Shared by both forms: a text token that is not a whole integer, a binary field that is cut
  // short and a negative count all stop with it.
  const std::string integer = "invalid file format for reading integer\n";
  // For text input that runs out where a further cell id or the closing word is expected. The
  // entirely empty text input ends here too, while the empty binary input already fails on its
  // count.
  const std::string cut = "the cell descriptors of a patch end before \"END_pDec\"\n";
  struct Case {
    const char* name;
    bool binary;
    std::string input;
    std::string message;
  };
  // In "a flag missing" the count 2 makes the reader take END_pDec for the second flag, hence the
  // integer message and not the one about the closing word. "cut count" passes its length
  // explicitly, since the literal contains a zero byte that would otherwise end it. "cut id"
  // supplies four of the eight id bytes.
  const std::vector<Case> cases = {
      {"cell id not a number", false, "START_pDec abc 1 1 END_pDec", integer},
      {"cell id with trailing text", false, "START_pDec 12abc 1 1 END_pDec", integer},
      {"cell id beyond 64 bits", false, "START_pDec 99999999999999999999 1 1 END_pDec", integer},
      {"flag count not a number", false, "Physics_Start START_pDec 5 x 1 END_pDec", integer},
      {"a flag missing", false, "START_pDec 5 2 1 END_pDec", integer},
      {"no closing word", false, "START_pDec 5 1 1", cut},
      {"empty input", false, "", cut},
      {"no count", true, "", integer},
      {"cut count", true, std::string("\x01\x00", 2), integer},
      {"negative count", true, Bytes().i32(-1).s, integer},
      {"cut present byte", true, Bytes().i32(1).s, integer},
      {"cut id", true, Bytes().i32(1).u8(1).i32(5).s, integer},
      {"cut set byte", true, Bytes().i32(1).u8(1).i64(5).s, integer},
      {"cut flag list", true, Bytes().i32(1).u8(1).i64(5).u8(1).i32(2).i32(1).s, integer},
      {"negative flag count", true, Bytes().i32(1).u8(1).i64(5).u8(1).i32(-3).s, integer},
  };
  for (const Case& c : cases) {
    DescriptorCells cells;
    std::istringstream in(c.input, std::ios::in | std::ios::binary);
    PhyPatch patch(cells.meshPatch.get(), 1);
    patch.binaryIO = c.binary ? 1 : 0;
    patch.inputStream = &in;
    // The stop is caught as a message here, so the loop can go on to the next case; the death test
    // below checks that a run really ends.
    EXPECT_EQ(qbtest::stopMessageOf([&] { patch.readCellPhysics(); }), c.message) << c.name;
  }
  // This patch has neither a mesh patch nor a stream, and the missing stream is what gets
  // reported.
  PhyPatch noStream(nullptr, 1);
  EXPECT_EQ(qbtest::stopMessageOf([&] { noStream.readCellPhysics(); }),
            "the patch has no input stream to read its cells from\n");
}

// Builds all it needs itself, so the death test can run it as a single call.
void readCellIdThatIsNoNumber() {
  DescriptorCells cells;
  std::istringstream in("START_pDec 5x 1 1 END_pDec");
  PhyPatch patch(cells.meshPatch.get(), 1);
  patch.inputStream = &in;
  patch.readCellPhysics();
}

TEST(PhyPatchReadDeathTest, ACellIdThatIsNoNumberStopsTheRun) {
  QB_EXPECT_FATAL(readCellIdThatIsNoNumber(), "invalid file format for reading integer\n");
}

// ---- element outputs ----

phyField componentOf(int p, double seed) {
  // Makes a field component of order p. The basis must be set before the coefficients are sized,
  // since dof comes from it. The values seed / (i + 3) + sqrt(2) i differ with seed and index:
  // seed 1 starts with 0.333 and 1.664, seed 2 with 0.667 and 1.914.
  PhyAlphaBeta order;
  order.alphaB = {p};
  phyField c;
  c.pBasis.set(2, order, MONOMIALHIER, naturalM, MONOMIALHIER, layerM, 0, 1, 0);
  c.pCoef.resize(c.pBasis.dof);
  for (int i = 0; i < c.pBasis.dof; ++i) c.pCoef(i) = seed / (i + 3.0) + std::sqrt(2.0) * i;
  return c;
}

// The expected field text comes from the physics' own printing, so the test that uses it fixes the
// framing and order around the fields and not their format.
std::string fieldsOf(PhyPhysics& physics, bool binary) {
  std::ostringstream out(binary ? std::ios::out | std::ios::binary : std::ios::out);
  physics.printFields(out);
  return out.str();
}

TEST(PhyPatchWrite, EveryElementFollowsTheDescriptorsInPatchOrder) {
  qbtest::ScopedScalarPhysics scalar;
  qbtest::ElementRun run;
  registerPhysicsCore();
  qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::twoTriangles();
  PhyPatch patch;
  for (int i = 0; i < 2; ++i) {
    auto element = std::make_unique<PhyElementBase>();
    element->initFromCells({mesh.top(i)}, i, naturalM);
    element->createPhysicsObjects();
    element->setPatch(&patch);
    ASSERT_EQ(element->physics.size(), 1u);
    PhyPhysics& physics = *element->physics[0];
    physics.patch = &patch;
    // One tensor field of order 0, hence a single component. Order and seed both depend on i, so
    // that the two elements print different fields.
    physics.tensorFld.resize(1);
    physics.tensorFld[0].fieldTensor.setOrderType(0, tenFULL);
    physics.tensorFld[0].fieldTensor[0] = componentOf(1 + i, 1.0 + i);
    physics.numTFields = 1;
    patch.phyElementsBase.push_back(std::move(element));
  }
  // The elements were pushed straight into the vector, so the separate count has to be set by
  // hand.
  patch.num_elementsBase = 2;
  patch.patchCells = mesh.tops();  // no mesh patch: the list stays
  PhyPhysics& first = *patch.phyElementsBase[0]->physics[0];
  PhyPhysics& second = *patch.phyElementsBase[1]->physics[0];

  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    patch.binaryIO = binary ? 1 : 0;
    const std::string fields0 = fieldsOf(first, binary), fields1 = fieldsOf(second, binary);
    // Guards the comparison below: with empty or equal fields, a missing or swapped element would
    // go unnoticed.
    ASSERT_FALSE(fields0.empty());
    ASSERT_NE(fields0, fields1);
    std::string expected;
    if (binary) {
      // In binary the fields of the elements follow the descriptors directly, with no element
      // heading and no closing word, unlike in the text form.
      expected = Bytes()
                     .i32(2)
                     .u8(1).i64(7).u8(1).i32(1).i32(1)
                     .u8(1).i64(11).u8(1).i32(1).i32(1)
                     .s +
                 fields0 + fields1;
    } else {
      expected = "Physics_Start \nSTART_pDec \n7\t1\t\t1\t\n11\t1\t\t1\t\nEND_pDec \n"
                 "element ID  7 \n" +
                 fields0 + "element ID  11 \n" + fields1 + "Physics_End \n";
    }
    EXPECT_EQ(written(patch, binary), expected);
  }
}

// ---- radiative-transfer runs ----

TEST(PhyPatchWrite, RadiativeTransferRunsWriteEachPatchToAFileOfItsOwn) {
  struct Case {
    std::string outputName;
    bool binary;
    std::string file;
  };
  // The name is split at its last dot, and the patch id and rank go in between: "run.v2.out" with
  // patch 12 and rank 3 gives "run.v2" + "_12_3" + ".out".
  const Case cases[] = {
      {"run.v2.out", false, "run.v2_12_3.out"},
      {"result", true, "result_12_3.result"},  // no ".": stem and extension are the whole name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputName);
    qbtest::ElementRun run;
    run.config().hasRTE = true;
    run.config().outputFileName = c.outputName;
    run.config().runOptions.rank = 3;
    DescriptorCells cells;
    PhyPatch patch(cells.meshPatch.get());
    const std::string given = written(patch, c.binary);
    // The stream passed in must stay untouched; the complete block, in the form chosen by
    // binaryIO, is in the file instead.
    EXPECT_EQ(given, "");
    EXPECT_EQ(qbtest::readFileOrEmpty(c.file),
              c.binary ? descriptorBinary() : kDescriptorText + "Physics_End \n");
  }
}

void writeRadiativePatchIntoMissingFolder() {
  qbtest::ElementRun run;
  run.config().hasRTE = true;
  // The test does not create the folder, so opening the file fails. The rank is not set here and
  // appears as 0 in the expected name, out_12_0.dat.
  run.config().outputFileName = "missing/out.dat";
  DescriptorCells cells;
  PhyPatch patch(cells.meshPatch.get());
  written(patch, false);
}

TEST(PhyPatchWriteDeathTest, ARadiativePatchFileThatCannotBeOpenedStops) {
  QB_EXPECT_FATAL(writeRadiativePatchIntoMissingFolder(),
                  "cannot open the patch file missing/out_12_0.dat for writing\n");
}

// ---- geometry lines ----

struct GeometryLines {
  // The texts of the five output streams; the last two are joined in extra, as the tests expect
  // both to stay empty.
  std::string patch, element, node, extra;
};

GeometryLines geometryOf(PhyPatch& patch, bool withFacets) {
  std::ostringstream p, e, n, x1, x2;
  // The first flag asks for space vertex ids and is kept false, because true stops the run; the
  // second one lets the cells below the inflow facets join.
  patch.printPatchGeometry(p, e, n, x1, x2, false, withFacets);
  return {p.str(), e.str(), n.str(), x1.str() + x2.str()};
}

// One simplex of each spacetime dimension: the node lines carry all coordinates except with three
// of them, where the third (the time) is left out; numbers have 9 significant digits; ids are
// 64-bit.
TEST(PhyPatchGeometry, OneSimplexPerDimension) {
  // x, y, z, t of five vertices, and their 9-digit texts.
  const double values[5][4] = {{0.0, 0.0, 0.0, 0.0},
                               {0.123456789123, 1.0, 0.0, 0.25},
                               {2.0 / 3.0, -1234.56789012, 0.0, 1.0 / 3.0},
                               {1.23456789123e-10, 0.5, 1.0, 2.0},
                               {3.0, 0.0, -7.25, 1000000.5}};
  const char* texts[5][4] = {{"0", "0", "0", "0"},
                             {"0.123456789", "1", "0", "0.25"},
                             {"0.666666667", "-1234.56789", "0", "0.333333333"},
                             {"1.23456789e-10", "0.5", "1", "2"},
                             {"3", "0", "-7.25", "1000000.5"}};
  // Does not fit a signed 32-bit integer; the patch id below exceeds the unsigned range as well.
  const std::int64_t firstId = 4000000000;
  SDGPatch meshPatch;
  meshPatch.id = 5000000001;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    qbtest::SpacetimeCoordinates coords(n);
    qbtest::Points points;
    for (int v = 0; v < n + 2; ++v) {
      // Takes the first n space coordinates and appends the time: (x, t), (x, y, t) or (x, y, z,
      // t). The n + 2 points then span one simplex of dimension n + 1.
      std::vector<double> crd(values[v], values[v] + n);
      crd.push_back(values[v][3]);
      points.push_back(crd);
    }
    qbtest::SimplexComplex complex(points, qbtest::wholeSimplex(n + 2), firstId);
    PhyPatch patch(&meshPatch);
    // The patch lists all cells of the complex, yet the output must name just the top cell and its
    // vertices.
    for (SDGCell* c : complex.all) patch.patchCells.emplace_back(c);
    const std::string top = std::to_string(complex.top(0).GetID());

    std::string element = "e\t" + top, node;
    for (int v = 0; v < n + 2; ++v) {
      const std::string id = std::to_string(firstId + v);
      element += "\t" + id;
      node += "n\t" + id;
      for (int d = 0; d < n; ++d) node += std::string("\t") + texts[v][d];
      // For n = 1, vertex 1 gives the values 0.123456789 and 0.25. For n = 2 the same vertex gives
      // 0.123456789 and 1, without its time 0.25.
      if (n != 2) node += std::string("\t") + texts[v][3];
      node += "\n";
    }
    const GeometryLines lines = geometryOf(patch, false);
    EXPECT_EQ(lines.patch, "p\t5000000001\t" + top + "\n");
    EXPECT_EQ(lines.element, element + "\n");
    EXPECT_EQ(lines.node, node);
    EXPECT_EQ(lines.extra, "");
  }
}

// A 1+1-D strip: P = (A, B, C) below the inflow edge BC of the patch's triangle T = (B, C, D), and
// Q = (C, D, F) above T's outflow edge CD. The patch lists T, its two flagged edges and vertex B;
// P and Q are not patch cells. All cells are spacetime cells.
class InflowStrip {
public:
  // Builds vertices, then edges, then triangles, since each cell is made from its existing facets.
  // The coordinates are (x, t): B (1, 0) and C (0, 1) span the slanted edge between P and T, C and
  // D (1, 1) the level edge between T and Q.
  InflowStrip() {
    A = vertex(10, 0, 0);
    B = vertex(11, 1, 0);
    C = vertex(12, 0, 1);
    D = vertex(13, 1, 1);
    F = vertex(14, 0, 2);
    SDGCell* AB = edge(20, B, A);
    SDGCell* BC = edge(21, C, B);
    SDGCell* AC = edge(22, C, A);
    SDGCell* CD = edge(23, D, C);
    SDGCell* BD = edge(24, D, B);
    SDGCell* DF = edge(25, F, D);
    SDGCell* CF = edge(26, F, C);
    // Facet i lies opposite vertex i: for P = (A, B, C) that is BC, AC, AB. This order fixes the
    // vertex order of the triangle and with it the ids in the expected element lines.
    P = add(meshtest::cell(30, {BC, AC, AB}, false));
    T = add(meshtest::cell(31, {CD, BD, BC}, false));
    Q = add(meshtest::cell(32, {DF, CF, CD}, false));
    meshPatch->id = 77;
    meshPatch->AddCell(T, at(false, false, true, false));
    meshPatch->AddCell(BC, at(false, true, false, false));
    meshPatch->AddCell(CD, at(false, false, false, true));
    meshPatch->AddCell(B, at(false, false, true, false));
  }
  // The patch goes first: it leaves its cells.
  ~InflowStrip() {
    meshPatch.reset();
    // Deletes in reverse order of creation, so a cell goes before the facets it was built from.
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) delete *it;
  }
  // The destructor deletes the raw cell pointers, so a copy would delete them twice.
  InflowStrip(const InflowStrip&) = delete;
  InflowStrip& operator=(const InflowStrip&) = delete;

  // Fills the list the geometry output works from; a PhyPatch that merely knows the mesh patch
  // prints no cells.
  void listIn(PhyPatch& patch) const {
    for (SDGCell* c : meshPatch->cells) patch.patchCells.emplace_back(c);
  }

  // Declared first, so it is in place before the constructor body makes the cells and is destroyed
  // after they are gone.
  qbtest::SpacetimeCoordinates coords{1};
  std::unique_ptr<SDGPatch> meshPatch = std::make_unique<SDGPatch>();
  std::vector<SDGCell*> cells;
  SDGCell *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr, *F = nullptr;
  SDGCell *P = nullptr, *T = nullptr, *Q = nullptr;

  // The joined triangle P (30) stands before the patch's own T (31). P shares B and C with T, so
  // the node lines gain only A, and every vertex appears once.
  static constexpr const char* kPatchWithFacets = "p\t77\t30\t31\n";
  static constexpr const char* kElementsWithFacets = "e\t30\t10\t11\t12\ne\t31\t11\t12\t13\n";
  static constexpr const char* kNodesWithFacets =
      "n\t10\t0\t0\nn\t11\t1\t0\nn\t12\t0\t1\nn\t13\t1\t1\n";

private:
  SDGCell* add(SDGCell* c) {
    cells.push_back(c);
    return c;
  }
  SDGCell* vertex(std::int64_t id, double x, double t) {
    return add(meshtest::vertex(id, x, 0, 0, t, false));
  }
  // Facet 0 is `first`, so the edge's vertices are (second, first).
  SDGCell* edge(std::int64_t id, SDGCell* first, SDGCell* second) {
    return add(meshtest::cell(id, {first, second}, false));
  }
};

TEST(PhyPatchGeometry, WithFacetsTheCellsBelowTheInflowFacetsJoin) {
  InflowStrip strip;
  PhyPatch patch(strip.meshPatch.get());
  strip.listIn(patch);

  GeometryLines lines = geometryOf(patch, false);
  EXPECT_EQ(lines.patch, "p\t77\t31\n");
  EXPECT_EQ(lines.element, "e\t31\t11\t12\t13\n");
  EXPECT_EQ(lines.node, "n\t11\t1\t0\nn\t12\t0\t1\nn\t13\t1\t1\n");

  // Across the outflow edge lies Q, which stays out.
  lines = geometryOf(patch, true);
  EXPECT_EQ(lines.patch, InflowStrip::kPatchWithFacets);
  EXPECT_EQ(lines.element, InflowStrip::kElementsWithFacets);
  EXPECT_EQ(lines.node, InflowStrip::kNodesWithFacets);
  EXPECT_EQ(lines.extra, "");

  // A patch without cells of the output dimension writes the patch line only.
  PhyPatch empty(strip.meshPatch.get());
  // The mesh patch supplies the id 77, but the cell list is empty, so even with facets there is no
  // cell to start from.
  lines = geometryOf(empty, true);
  EXPECT_EQ(lines.patch, "p\t77\n");
  EXPECT_EQ(lines.element + lines.node, "");

  // The node stream gets its own precision back.
  std::ostringstream p, e, n;
  // The node lines need 9 digits; a caller's setting of 3 must survive the call.
  n.precision(3);
  patch.printPatchGeometry(p, e, n, n, n, false, false);
  EXPECT_EQ(n.precision(), 3);

  std::ostringstream sink;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              patch.printPatchGeometry(sink, sink, sink, sink, sink, true, false);
            }),
            "right now cannot print space vertex IDs because GVH class does not have space "
            "vertex ID\n");
  // The stop comes before the first output, so no half-written geometry is left.
  EXPECT_EQ(sink.str(), "");
}

// ---- listings ----

// Splits a listing at its separators: the text after each "======================".
std::vector<std::string> sectionsOf(const std::string& text) {
  // The piece before the first separator must be empty, which the check on position 0 ensures. An
  // empty text fails that check too and gives no sections.
  const std::string sep = "======================";
  std::vector<std::string> out;
  std::size_t pos = text.find(sep);
  EXPECT_EQ(pos, 0u) << text.substr(0, 80);
  while (pos != std::string::npos) {
    const std::size_t next = text.find(sep, pos + sep.size());
    // The last section has no separator after it and runs to the end of the text.
    out.push_back(text.substr(pos + sep.size(), next == std::string::npos ? std::string::npos
                                                                           : next - pos - sep.size()));
    pos = next;
  }
  return out;
}

bool startsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The length check has to come first: for a shorter text the subtraction would wrap around and
  // compare would throw.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(PhyPatchListings, ElementsAndIntegrationCellsInPatchOrder) {
  qbtest::ScopedScalarPhysics scalar;
  qbtest::ElementRun run;
  registerPhysicsCore();
  qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::twoTriangles();
  SDGPatch meshPatch;
  meshPatch.id = 12;
  PhyPatch patch(&meshPatch);
  for (int i = 0; i < 2; ++i) {
    auto element = std::make_unique<PhyElementBase>();
    element->initFromCells({mesh.top(i)}, i, naturalM);
    element->createPhysicsObjects();
    element->setPatch(&patch);
    patch.phyElementsBase.push_back(std::move(element));
  }
  patch.num_elementsBase = 2;
  for (int i = 0; i < 3; ++i) {
    auto cell = std::make_unique<PhyIntCellBASE>();
    cell->intNumQuadsTotal = 10 + i;  // tells the cells apart in the listing
    patch.phyIntsBase.push_back(std::move(cell));
  }
  // As with the elements, the count is kept apart from the vector and must match it.
  patch.num_phyIntsBase = 3;

  struct Case {
    int n;
    const char* suffix;
  };
  // Only a positive number becomes a suffix; 0 and -2 both lead to the plain names.
  for (const Case& c : {Case{0, ""}, Case{4, "_4"}, Case{-2, ""}}) {
    SCOPED_TRACE(c.n);
    // Without this, the case -2 could pass on the files that case 0 left behind.
    std::filesystem::remove("elements_12.txt");
    std::filesystem::remove("intCells_12.txt");
    patch.printElementsAndIntCells(c.n);
    const std::vector<std::string> elements =
        sectionsOf(qbtest::readFileOrEmpty(std::string("elements_12") + c.suffix + ".txt"));
    ASSERT_EQ(elements.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const std::string& s = elements[static_cast<std::size_t>(i)];
      EXPECT_TRUE(startsWith(s, std::to_string(i) + "\nELEMENTBASE START\n")) << s.substr(0, 60);
      // The value is the second argument given to initFromCells, so it shows that the section
      // belongs to the element of that index.
      EXPECT_NE(s.find("\nlocInPatch\t" + std::to_string(i) + "\n"), std::string::npos);
      EXPECT_TRUE(endsWith(s, "ELEMENT END\n\n"));
    }
    const std::vector<std::string> intCells =
        sectionsOf(qbtest::readFileOrEmpty(std::string("intCells_12") + c.suffix + ".txt"));
    ASSERT_EQ(intCells.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const std::string& s = intCells[static_cast<std::size_t>(i)];
      EXPECT_TRUE(startsWith(s, std::to_string(i) + "\nPhyIntCellBASE START\n"))
          << s.substr(0, 60);
      EXPECT_NE(s.find("intNumQuadsTotal\t" + std::to_string(10 + i) + "\n"), std::string::npos);
      EXPECT_TRUE(endsWith(s, "\n\n"));
    }
  }
  // Makes sure that 0 did not produce a suffixed file in addition to the plain one.
  EXPECT_FALSE(std::filesystem::exists("elements_12_0.txt"));
  EXPECT_FALSE(std::filesystem::exists("intCells_12_0.txt"));
}

void listIntoAFolderNamedLikeTheFile() {
  // A directory of the same name makes opening the file for writing fail. The 0 in the name is the
  // id of a patch without mesh patch, not the argument, which adds no suffix.
  std::filesystem::create_directory("elements_0.txt");
  PhyPatch patch;
  patch.printElementsAndIntCells(0);
}

TEST(PhyPatchListingsDeathTest, AListingThatCannotBeOpenedStops) {
  QB_EXPECT_FATAL(listIntoAFolderNamedLikeTheFile(),
                  "cannot open the patch file elements_0.txt for writing\n");
}

// ---- failure dump ----

std::string dbText() {
  // Closing the stream brings all buffered text into the file before it is read.
  closeDebugStream();
  return qbtest::readFileOrEmpty("db.txt");
}

TEST(PhyPatchFailureDump, SystemBlocksGeometryAndListings) {
  InflowStrip strip;
  PhyPatch patch(strip.meshPatch.get());
  strip.listIn(patch);
  // The linear system is not factorised yet: its triplets (a duplicate summed) stand for it.
  startSparsePatch(patch.stiffness_lin, 2);
  // The two entries at (0, 0) add up to 0.5 + 0.5 = 1, which gives the row "1 3"; the entry (1, 0)
  // is not given and prints as 0.
  patch.stiffness_lin.triplets = {{0, 0, 0.5}, {0, 1, 3.0}, {1, 1, 2.0}, {0, 0, 0.5}};
  // The nonlinear one is: its matrix is the system.
  patch.stiffness.matrix.resize(3, 3);
  patch.stiffness.matrix.insert(0, 0) = 4.0;
  patch.stiffness.matrix.insert(1, 1) = 5.0;
  patch.stiffness.matrix.insert(2, 1) = -6.0;
  // This flag makes the dump take the matrix rather than the triplets, which are left empty here.
  patch.stiffness.isFactorized = true;
  patch.residual = Eigen::Vector3d(1.0, 2.0, 3.0);
  patch.residual_lin = Eigen::Vector2d(7.0, 8.0);

  patch.writeFailureDump();
  // The linear matrix appears twice: at the very start and again ahead of its own residual, after
  // the nonlinear system.
  EXPECT_EQ(dbText(), "stiffness_lin\n1 3 \n0 2 \n\n"
                      "stiffness\n4 0 0 \n0 5 0 \n0 -6 0 \n\n"
                      "residual\n1\n2\n3\n"
                      "stiffness_lin\n1 3 \n0 2 \n\n"
                      "residual_lin\n7\n8\n");
  EXPECT_EQ(qbtest::readFileOrEmpty("dbPatch.txt"), InflowStrip::kPatchWithFacets);
  EXPECT_EQ(qbtest::readFileOrEmpty("dbElement.txt"), InflowStrip::kElementsWithFacets);
  EXPECT_EQ(qbtest::readFileOrEmpty("dbNode.txt"), InflowStrip::kNodesWithFacets);
  // No elements, no integration cells: empty listings, named without a suffix.
  EXPECT_TRUE(std::filesystem::exists("elements_77.txt"));
  EXPECT_TRUE(std::filesystem::exists("intCells_77.txt"));
  // Checked together with the existence test above, since empty text alone would not show that the
  // file was written.
  EXPECT_EQ(qbtest::readFileOrEmpty("elements_77.txt"), "");
}

TEST(PhyPatchFailureDump, MatricesAbove2000UnknownsAreWrittenByTheirNonZeros) {
  PhyPatch patch;
  // 2001 is the first size listed by entries; the other matrix, with 2000, is the largest still
  // written whole.
  startSparsePatch(patch.stiffness_lin, 2001);
  // Given in reverse on purpose of the check: the listing must come out by row, (0, 0) before
  // (2000, 3).
  patch.stiffness_lin.triplets = {{2000, 3, -2.0}, {0, 0, 1.5}};
  startSparsePatch(patch.stiffness, 2000);
  patch.stiffness.triplets = {{1999, 1999, 9.0}};
  patch.writeFailureDump();
  const std::string db = dbText();

  const std::string large = "stiffness_lin\nmatrix of 2001 x 2001 too large to write whole; 2 "
                            "non-zero entries follow (row, column, value)\n0\t0\t1.5\n2000\t3\t-2\n\n";
  ASSERT_EQ(db.find(large), 0u) << db.substr(0, 200);
  // Empty residuals write their headings and a line end.
  EXPECT_NE(db.find("residual\n\n" + large + "residual_lin\n\n"), std::string::npos);
  // 2000 unknowns are still written whole: 2000 rows of 2000 entries.
  std::istringstream lines(db);
  std::string line;
  int wholeRows = 0;
  while (std::getline(lines, line)) {
    std::istringstream entries(line);
    int count = 0;
    std::string entry;
    while (entries >> entry) ++count;
    // Headings, residuals and the listed entries have far fewer words per line, so this counts the
    // rows of the whole matrix alone.
    if (count == 2000) ++wholeRows;
  }
  EXPECT_EQ(wholeRows, 2000);
  // The 9 at (1999, 1999) is the last entry of the last row, so it must stand right before the
  // residual heading.
  EXPECT_NE(db.find(" 0 9 \n\nresidual\n"), std::string::npos);
  // Nothing else of that size: the larger matrix took a few lines.
  EXPECT_LT(db.size(), 2000u * (2u * 2000u + 1u) + 1000u);
}

}  // namespace

/*
 * Turns grids and their initializers into keyword text and back, and writes the files of a
 * one-dimensional mesh sized for a frequency. Reading an initializer can itself create such a
 * mesh, because the handler of the mesh name swaps the name while the block is still being read. A
 * grid's text carries the actual mesh, the field map and the template, but only the division
 * counts of the bucket mesh. Its reader therefore collects the whole block first and then rebuilds
 * the buckets through finishSetup. Text that breaks the format stops the run.
 */
#include "postprocess/ppgrid.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>

#include "common/commonfunctions.h"
#include "common/configmaker.h"
#include "common/console.h"
#include "common/fileiomacros.h"
#include "common/filenames.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "postprocess/genptdata_ppwtens.h"

namespace qb {

namespace {

// The position in this table is the enumeration value: the writer indexes by value and the reader
// casts the matching position back. A new value needs its name at the same place in both lists.
const char* const kGridDofTNames[GridDofT_SIZE] = {"gp", "cfem_wDirichlet", "cfem_woDirichlet"};

// Names are single tokens of the texts: an empty one is written as "none", which the readers keep
// (the structured grids, which usually have none, ignore it).
const char* const kNoName = "none";

std::string writtenName(const std::string& name) { return name.empty() ? kNoName : name; }

// After a "meshName": the mesh of a negative "wmax", then "MeshName.txt".
void redirectMeshName(std::string& meshName) {
  // The sign of wmax is the switch and its magnitude the frequency: wmax = -10 asks for a mesh for
  // omega 10. A positive or absent wmax leaves the name alone.
  double wmax = 0.0;
  if (configMakerInstance.found && configMakerInstance.getValue("wmax", wmax) >= 0 && wmax < 0.0) {
    int p = 0;
    // The order sets the element size, so its absence stops. The interval ends may be absent and
    // then stay at -1 and 1.
    if (configMakerInstance.getValue("p", p) < 0) QB_FATAL("p must have been provided\n");
    double xmin = -1.0, xmax = 1.0;
    configMakerInstance.getValue("xmin", xmin);
    configMakerInstance.getValue("xmax", xmax);
    meshName = writeFrequencyMesh(-wmax, p, xmin, xmax, configMakerInstance.counter);
  }
  // This comes after the frequency mesh, so a word found here wins over a generated name too. A
  // missing or empty file changes nothing.
  std::ifstream redirect("MeshName.txt");
  std::string replacement;
  if (redirect && redirect >> replacement) {
    std::cerr << "MeshName.txt replaces the grid mesh name " << meshName << " by " << replacement
              << "\n";
    meshName = replacement;
  }
}

}  // namespace

// ---- enumeration names ----

void getName(SpatialMeshT value, std::string& name) { name = spatialMeshTName(value); }

void getName(GridDofT value, std::string& name) {
  // The test precedes the table lookup and also refuses GridDofT_SIZE, which is a count and has no
  // name.
  if (value < 0 || value >= GridDofT_SIZE) {
    console() << static_cast<int>(value) << "\n";
    QB_FATAL("invalid dat\n");
  }
  name = kGridDofTNames[value];
}

std::ostream& operator<<(std::ostream& out, GridDofT value) {
  std::string name;
  getName(value, name);
  return out << name;
}

std::istream& operator>>(std::istream& in, GridDofT& value) {
  const std::string word = readCommentedToken(in);
  for (int i = 0; i < GridDofT_SIZE; ++i)
    if (word == kGridDofTNames[i]) {
      value = static_cast<GridDofT>(i);
      return in;
    }
  console() << "name\t" << word << "\n";
  QB_FATAL("invalid input parameter\n");
}

// ---- initializer ----

std::ostream& operator<<(std::ostream& out, const PPGridInitializer& init) {
  // The words written here must match the keys the reader below registers, since the reader stops
  // at an unknown word.
  out << "{\n"
      << "spaceDim\t" << init.spaceDim << "\n"
      << "meshNo\t" << init.meshNo << "\n"
      << "meshT\t" << init.meshT << "\n"
      << "meshName\t" << writtenName(init.meshName) << "\n"
      << "grid_dof_type\t" << init.grid_dof_type << "\n"
      << "GenPtDataT\t" << init.genPtDataT << "\n"
      << "orderInIsHalfIntegrationOrder\t" << (init.orderInIsHalfIntegrationOrder ? 1 : 0) << "\n"
      << "minCrdDomain\n";
  writeVectorDouble(out, init.minCrdDomain);
  out << "\nmaxCrdDomain\n";
  writeVectorDouble(out, init.maxCrdDomain);
  out << "\norder\n";
  writeVectorInt(out, init.order);
  out << "\nnumberDivs\n";
  writeVectorInt(out, init.numberDivs);
  return out << "\n" << "}\n";
}

std::istream& operator>>(std::istream& in, PPGridInitializer& init) {
  KeywordBlock block("grid initializer");
  block.opening(BlockOpen::Read, "input should start with {\n")
      .unknownWords(BlockFailure("Invalid buf\n", BlockStop::Fatal, "buf\t"))
      .key("spaceDim", init.spaceDim)
      .key("meshNo", init.meshNo)
      .streamKey("meshT", init.meshT)
      .key("meshName",
           [&init](std::istream& s) {
             // The swap happens inside the handler, so meshName is final once the block ends. A
             // stored grid nests an initializer block, so reading one back can also write mesh
             // files or pick up the redirect.
             init.meshName = readValueOrFatal<std::string>(s);
             redirectMeshName(init.meshName);
           })
      .streamKey("grid_dof_type", init.grid_dof_type)
      .streamKey("GenPtDataT", init.genPtDataT)
      .key("minCrdDomain", [&init](std::istream& s) { readVectorDouble(s, init.minCrdDomain); })
      .key("maxCrdDomain", [&init](std::istream& s) { readVectorDouble(s, init.maxCrdDomain); })
      .key("order", [&init](std::istream& s) { readVectorInt(s, init.order); })
      .key("numberDivs", [&init](std::istream& s) { readVectorInt(s, init.numberDivs); })
      .key("orderInIsHalfIntegrationOrder",
           [&init](std::istream& s) { readYesNoWord(s, init.orderInIsHalfIntegrationOrder); });
  block.read(in);
  return in;
}

void PPGridInitializer::getMeshDimensions(int& outSpaceDim, int& crdSz,
                                          std::string& outMeshName) const {
  outMeshName = meshName;
  outSpaceDim = spaceDim;
  // A positive dimension returns before crdSz is touched, so callers must give crdSz a value
  // beforehand.
  if (outSpaceDim > 0) return;
  outSpaceDim = -1;
  std::string folder, base, extension, separator;
  splitFileName(meshName, folder, base, extension, separator);
  if (extension == "mesho") {
    outSpaceDim = 2;
    crdSz = 4;
  } else if (extension == "meshn") {
    crdSz = 4;
    std::ifstream file(meshName);
    if (!file) {
      console() << "cannot open meshName\t" << meshName << "\n";
      QB_FATAL("Cannot open input mesh\n");
    }
    // The first zero among the leading counts fixes the dimension. The node files written below
    // start with "n+1 n 0 0": the zero at i = 2 gives dimension 1. Four nonzero counts, or a count
    // that cannot be read, leave 3.
    outSpaceDim = 3;
    for (int i = 0; i < 4; ++i) {
      int count = 0;
      if (!(file >> count)) break;
      if (count == 0) {
        // A zero first (no vertices) counts as a full mesh.
        outSpaceDim = i == 0 ? 3 : i - 1;
        break;
      }
    }
  }
}

// ---- the one-dimensional mesh of a frequency ----

std::string writeFrequencyMesh(double omega, int p, double xmin, double xmax, int counter) {
  const double pi = 4.0 * std::atan(1.0);
  // For omega = 10 and p = 2 the wavelength is 0.628 and h = 0.628 / 6 / 3 = 0.0349. Over [-1, 1]
  // that is 57.3 cells, rounded up to 58.
  const double h = 2.0 * pi / omega / 6.0 / (p + 1);
  const double cells = std::ceil((xmax - xmin) / h);
  // The count is tested while still a double, before the cast to int. The negated form also
  // catches a NaN, and an interval with xmax <= xmin fails it for a positive omega.
  if (!(cells >= 1.0) || cells > static_cast<double>(kMaxInputEntries))
    QB_FATAL("a frequency mesh over [" + std::to_string(xmin) + ", " + std::to_string(xmax) +
             "] for omega " + std::to_string(omega) + " has no sound cell count\n");
  const int n = static_cast<int>(cells);
  // Rounding the count up makes dx at most h, and the n elements fill the interval exactly: 2 / 58
  // = 0.0345 in the example above.
  const double dx = (xmax - xmin) / n;

  const std::string folder = "inputMesh";
  if (makeFolder(folder)) QB_FATAL("the mesh folder " + folder + " cannot be made\n");
  const std::string base = folder + "/mesh" + std::to_string(counter);
  const std::string nodeName = base + ".meshn", phyName = base + ".phy";

  std::ofstream node(nodeName, std::ios::trunc);
  if (!node) QB_FATAL("the mesh file " + nodeName + " cannot be opened for writing\n");
  // The coordinates are read back by the grid set-up.
  node.precision(17);
  // Vertices and elements share one numbering: vertices take 1 to n+1 and elements n+2 to 2n+1.
  // With n = 58 the first element has id 60 and joins vertices 1 and 2.
  node << n + 1 << "\t" << n << "\t0\t0\n";
  for (int i = 0; i <= n; ++i) node << i + 1 << "\t" << xmin + i * dx << "\t0\t0\t0\n";
  for (int e = 1; e <= n; ++e) node << e + n + 1 << "\t" << e << "\t" << e + 1 << "\n";
  // Closing flushes the buffer, so a write that fails only then still shows in the test that
  // follows.
  node.close();
  if (!node) QB_FATAL("the mesh file " + nodeName + " could not be written\n");

  std::ofstream phy(phyName, std::ios::trunc);
  if (!phy) QB_FATAL("the mesh file " + phyName + " cannot be opened for writing\n");
  // The n+2 rows are the two end vertices and the n elements; inner vertices get no row. Vertex 1
  // carries flag 2, vertex n+1 flag 3 and the elements flag 1. The ids must agree with the node
  // file.
  phy << "Total Number of Elements :\n" << n + 2 << "\n" << "ElementID   No_of_flags_   Flags\n"
      << "1\t1\t2\n" << n + 1 << "\t1\t3\n";
  for (int id = n + 2; id <= 2 * n + 1; ++id) phy << id << "\t1\t1\n";
  phy.close();
  if (!phy) QB_FATAL("the mesh file " + phyName + " could not be written\n");
  return nodeName;
}

// ---- the grid ----

PPGrid::~PPGrid() {
  // For a structured grid the pointer refers to the member actualMesh, which must not be deleted;
  // the flag tells the two cases apart.
  if (ownsStructuredMesh) delete structuredMesh;
  structuredMesh = nullptr;
  initialPts_gpd.reset();
  mapTensorFields.reset();
  cfem.reset();
}

std::ostream& operator<<(std::ostream& out, const PPGrid& grid) {
  out.precision(22);
  out << "{\n"
      << "meshNo\t" << grid.meshNo << "\n"
      << "initalizer\n" << grid.initalizer << "\n"
      << "cumulative_k\t" << grid.cumulative_k << "\n"
      << "cumulative_ks_transferred\n";
  writeSetInt(out, grid.cumulative_ks_transferred);
  out << "\n" << "actualMesh\n" << grid.actualMesh << "\n";
  // Without a bucket mesh the list is empty; the reader then takes the actual mesh's divisions.
  const std::vector<int> none;
  const std::vector<int>& divs = grid.structuredMesh ? grid.structuredMesh->numberDivs : none;
  out << "numDivStructured\tsz\t" << divs.size();
  for (int d : divs) out << "\t" << d;
  out << "\n" << "mapTensorFields\n";
  // A grid without a map writes an empty one, so the key is still followed by a block the reader
  // can parse.
  if (grid.mapTensorFields)
    out << *grid.mapTensorFields;
  else
    out << TensorFieldMap();
  out << "initialPts_gpd\n";
  writeGenPtData(out, grid.initialPts_gpd.get());
  out << "}\n";
  if (grid.mapTensorFields) grid.mapTensorFields->writeMeta(out);
  return out;
}

std::istream& operator>>(std::istream& in, PPGrid& grid) {
  // The reader fills the actual mesh and the map in place: a grid that holds either, or a
  // template, would mix old and new data.
  if (grid.actualMesh.datSize != 0 || grid.initialPts_gpd ||
      (grid.mapTensorFields && grid.mapTensorFields->numPhys != 0))
    QB_FATAL("a grid block is read into a grid that already holds a mesh, a field map or a "
             "point-data template (grid " +
             grid.gridFileName + ", meshNo " + std::to_string(grid.meshNo) + ")\n");
  // The map must exist before the keys are registered, because the registration below already
  // dereferences it.
  if (!grid.mapTensorFields) grid.mapTensorFields = std::make_unique<TensorFieldMap>();
  std::vector<int> divs;
  KeywordBlock block("post-processing grid");
  block.opening(BlockOpen::Read, "input should start with {\n")
      .unknownWords(BlockFailure(BlockFailure::Text([](const std::string& word) {
        console() << word << "\n";
        return std::string("Invalid buf\n");
      })))
      .key("meshNo", grid.meshNo)
      .key("cumulative_k", grid.cumulative_k)
      .streamKey("initalizer", grid.initalizer)
      .key("cumulative_ks_transferred",
           [&grid](std::istream& s) { readSetInt(s, grid.cumulative_ks_transferred); })
      .streamKey("actualMesh", grid.actualMesh)
      .key("numDivStructured",
           [&divs](std::istream& s) {
             // The entry reads "numDivStructured sz 2 10 20": a label, the count, then that many
             // numbers. The label is skipped unchecked.
             readCommentedToken(s);  // "sz"
             const int n = readValueOrFatal<int>(s);
             // The sign is tested before the cast to an unsigned size, which would turn -1 into a
             // huge length.
             if (n < 0) QB_FATAL("numDivStructured has the count " + std::to_string(n) + "\n");
             checkInputCount(n, "numDivStructured", "entries");
             divs.resize(static_cast<std::size_t>(n));
             for (int& d : divs) d = readValueOrFatal<int>(s);
           })
      .streamKey("mapTensorFields", *grid.mapTensorFields)
      .key("initialPts_gpd", [&grid](std::istream& s) { grid.initialPts_gpd = readGenPtData(s); });
  // The divisions are used only after the whole block is in, since deriving them needs the actual
  // mesh.
  block.read(in);
  // A grid that was never set up has nothing to bucket and reads back as it was written.
  if (grid.actualMesh.datSize == 0) return in;
  if (divs.empty()) {
    // A simplicial mesh counts its elements in numberDivs: its buckets are derived as the set-up
    // derives them.
    const SpatialMesh& mesh = grid.actualMesh;
    if (mesh.meshT == simplicial_elements || mesh.meshT == simplicial_points)
      deriveBucketDivisions(mesh.minCrdDomain, mesh.maxCrdDomain, mesh.spaceDim, mesh.datSize,
                            divs);
    else
      divs = mesh.numberDivs;
  }
  // The tolerance counts in bucket cells: element boxes are widened by a millionth of a cell, so
  // an element that ends on a bucket border is registered on both sides.
  grid.finishSetup(divs, 1e-6);
  return in;
}

}  // namespace qb

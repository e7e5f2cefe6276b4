// The patch block of the output stream, its reader and the diagnostic files of a patch.
#include "physics/core/phypatch.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <Eigen/SparseCore>

#include "common/binaryio.h"
#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "functions/startupglobals.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/sdgpatch.h"
#include "numerics/phyintcell.h"
#include "physics/core/phycell.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/physecondaryfunctions.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

// ---- files ----

// A patch file opened for writing; one that cannot be opened stops the run, naming it, so that
// no output is lost without a word.
void openPatchFile(std::ofstream& file, const std::string& path,
                   std::ios::openmode mode = std::ios::out | std::ios::trunc) {
  file.open(path, mode);
  if (!file.is_open()) QB_FATAL("cannot open the patch file " + path + " for writing\n");
}

// Closes a patch file; data that did not reach it stops the run.
void closePatchFile(std::ofstream& file, const std::string& path) {
  file.close();
  if (file.fail()) QB_FATAL("cannot write the patch file " + path + "\n");
}

// The file of one patch in a radiative-transfer run: the output file name split at its last "."
// into stem and extension (both the whole name when it has none), then
// stem_<patch id>_<rank>.<extension>.
std::string radiativePatchFileName(const std::string& outputFileName, std::int64_t patchId,
                                   int rank) {
  const std::string::size_type dot = outputFileName.rfind('.');
  const std::string stem =
      dot == std::string::npos ? outputFileName : outputFileName.substr(0, dot);
  const std::string extension =
      dot == std::string::npos ? outputFileName : outputFileName.substr(dot + 1);
  return stem + "_" + std::to_string(patchId) + "_" + std::to_string(rank) + "." + extension;
}

// "<prefix><patch id>.txt", or "<prefix><patch id>_<n>.txt" when n is positive.
std::string listingFileName(const char* prefix, std::int64_t patchId, int n) {
  std::string name = prefix + std::to_string(patchId);
  if (n > 0) name += "_" + std::to_string(n);
  return name + ".txt";
}

// ---- binary fields of the descriptor block ----

// Fixed-width little-endian reads; a cut stream stops the run (the typed-read failure).
template <typename T>
T readFixed(std::istream& in) {
  char bytes[sizeof(T)];
  in.read(bytes, sizeof bytes);
  if (!in || in.gcount() != static_cast<std::streamsize>(sizeof bytes))
    QB_FATAL("invalid file format for reading integer\n");
  T value{};
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// ---- text tokens of the descriptor block ----

// The next whitespace-separated token; the end of the input before the closing word stops.
std::string nextToken(std::istream& in) {
  std::string token;
  if (!(in >> token))
    QB_FATAL("the cell descriptors of a patch end before \"END_pDec\"\n");
  return token;
}

// A cell id token: the whole token must be a 64-bit integer.
std::int64_t cellIdOfToken(const std::string& token) {
  std::int64_t id = 0;
  const char* first = token.data();
  const char* last = first + token.size();
  const std::from_chars_result r = std::from_chars(first, last, id);
  if (r.ec != std::errc() || r.ptr != last) QB_FATAL("invalid file format for reading integer\n");
  return id;
}

// The mesh patch's cells, when the patch has one (a patch built without it keeps its list).
void refreshPatchCells(const newMesh::SDGPatch* meshPatch, std::vector<newMesh::CellH>& cells) {
  if (meshPatch == nullptr) return;
  std::vector<newMesh::SDGCell*> meshCells;
  meshPatch->GetCells(meshCells);
  cells.clear();
  cells.reserve(meshCells.size());
  for (newMesh::SDGCell* c : meshCells) cells.emplace_back(c);
}

// ---- failure dump ----

// Up to this size a matrix is written whole (n² numbers); a larger one only by its non-zero
// entries, so that a stop cannot fill the disk.
constexpr Eigen::Index kDenseDumpLimit = 2000;

// The system matrix as it stands: the assembled matrix once factorised, before that the sum of
// its triplets (entries outside the matrix are left out of the dump).
SparsePatchSystem::Matrix dumpMatrixOf(const SparsePatchSystem& system) {
  if (system.isFactorized || system.triplets.empty()) return system.matrix;
  const Eigen::Index rows = system.matrix.rows(), cols = system.matrix.cols();
  std::vector<SparsePatchSystem::Triplet> inside;
  inside.reserve(system.triplets.size());
  for (const SparsePatchSystem::Triplet& t : system.triplets)
    if (t.row() >= 0 && t.row() < rows && t.col() >= 0 && t.col() < cols) inside.push_back(t);
  SparsePatchSystem::Matrix matrix(rows, cols);
  matrix.setFromTriplets(inside.begin(), inside.end());
  return matrix;
}

}  // namespace

void writeSystemMatrix(std::ostream& out, const SparsePatchSystem& system) {
  const SparsePatchSystem::Matrix matrix = dumpMatrixOf(system);
  if (matrix.rows() <= kDenseDumpLimit && matrix.cols() <= kDenseDumpLimit) {
    // Eigen's stream format of a sparse matrix, taken from its base class: the matrix class's own
    // print adds its storage arrays in debug builds.
    out << static_cast<const Eigen::SparseMatrixBase<SparsePatchSystem::Matrix>&>(matrix);
    return;
  }
  out << "matrix of " << matrix.rows() << " x " << matrix.cols() << " too large to write whole; "
      << matrix.nonZeros() << " non-zero entries follow (row, column, value)\n";
  for (Eigen::Index k = 0; k < matrix.outerSize(); ++k)
    for (SparsePatchSystem::Matrix::InnerIterator it(matrix, k); it; ++it)
      out << it.row() << '\t' << it.col() << '\t' << it.value() << '\n';
}

void PhyPatch::write(std::ostream& given) {
  // In a radiative-transfer run every patch goes to a file of its own.
  const bool ownFile = phyConf != nullptr && phyConf->hasRTE;
  std::ofstream file;
  std::string path;
  if (ownFile) {
    path = radiativePatchFileName(phyConf->outputFileName, getPatchId(), phyConf->runOptions.rank);
    openPatchFile(file, path, std::ios::out | std::ios::binary | std::ios::trunc);
  }
  std::ostream& out = ownFile ? static_cast<std::ostream&>(file) : given;

  refreshPatchCells(meshPatch, patchCells);
  if (binaryIO != 0) {
    writeBinary(out, static_cast<std::int32_t>(patchCells.size()));
    for (const newMesh::CellH& cell : patchCells) {
      const PhyCell* pc = physicsCellOf(cell);
      writeBinary(out, static_cast<std::uint8_t>(pc != nullptr ? 1 : 0));
      if (pc == nullptr) continue;
      writeBinary(out, cell.GetID());
      writeBinary(out, static_cast<std::uint8_t>(pc->desc.b_set ? 1 : 0));
      writeIntList(out, pc->desc.flags);
    }
    for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase)
      for (PhyPhysics* physics : element->physics) physics->printFields(out);
  } else {
    out << "Physics_Start \n" << "START_pDec \n";
    for (const newMesh::CellH& cell : patchCells)
      if (const PhyCell* pc = physicsCellOf(cell))
        out << cell.GetID() << '\t' << pc->desc << '\n';
    out << "END_pDec \n";
    for (const std::unique_ptr<PhyElementBase>& element : phyElementsBase)
      element->printPhysicsFields(out);
    out << "Physics_End \n";
  }

  if (ownFile) closePatchFile(file, path);
}

void PhyPatch::readCellPhysics() {
  QB_CHECK(inputStream != nullptr, "the patch has no input stream to read its cells from\n");
  std::istream& in = *inputStream;
  refreshPatchCells(meshPatch, patchCells);

  // An id that occurs twice keeps the flags read last.
  std::map<std::int64_t, std::vector<int>> read;
  if (binaryIO != 0) {
    const std::int32_t count = readFixed<std::int32_t>(in);
    if (count < 0) QB_FATAL("invalid file format for reading integer\n");
    for (std::int32_t i = 0; i < count; ++i) {
      if (readFixed<std::uint8_t>(in) != 1) continue;
      const std::int64_t id = readFixed<std::int64_t>(in);
      readFixed<std::uint8_t>(in);  // the set flag: a descriptor read back is set in any case
      readIntList(in, read[id]);
    }
  } else {
    // The block may be handed over with or without its opening word.
    std::string token = nextToken(in);
    if (token == "Physics_Start") token = nextToken(in);
    token = nextToken(in);  // past "START_pDec"
    while (token != "END_pDec") {
      const std::int64_t id = cellIdOfToken(token);
      GPDescriptor desc;
      in >> desc;
      read[id] = std::move(desc.flags);
      token = nextToken(in);
    }
  }

  for (const newMesh::CellH& cell : patchCells) {
    const auto entry = read.find(cell.GetID());
    if (entry == read.end()) continue;
    auto pc = std::make_unique<PhyCell>();
    pc->desc.flags = entry->second;
    pc->desc.b_set = true;
    cell.SetAuxiliaryData(pc.release());
  }
}

void PhyPatch::printPatchGeometry(std::ostream& patchOut, std::ostream& elementOut,
                                  std::ostream& nodeOut, std::ostream&, std::ostream&,
                                  bool spaceVertexIds, bool withFacets) {
  if (spaceVertexIds)
    QB_FATAL("right now cannot print space vertex IDs because GVH class does not have space "
             "vertex ID\n");

  // The cells of the output dimension, and with facets the cells below the patch's inflow
  // facets, by id.
  const int outputDim = currentCoordinateFacts().maxCellGeomDim;
  std::map<std::int64_t, newMesh::CellH> listed;
  std::vector<newMesh::CellH> neighbours;
  std::vector<int> facetIndices;
  for (const newMesh::CellH& cell : patchCells) {
    if (cell.GetDimension() != outputDim) continue;
    listed.emplace(cell.GetID(), cell);
    if (!withFacets) continue;
    const int numFacets = cell.GetNumFacets();
    for (int f = 0; f < numFacets; ++f) {
      const newMesh::CellPatchLocation* location = cell.GetFacet(f).GetCurrentPatchLocation();
      if (location == nullptr || !location->GetFlag1()) continue;
      cell.GetFacetNeighboursWithIndices(f, neighbours, facetIndices);
      for (const newMesh::CellH& n : neighbours) listed.emplace(n.GetID(), n);
    }
  }

  // Vertices by id; the first occurrence gives the coordinates.
  std::set<PatchVertexKey> vertices;
  std::vector<newMesh::CellH> cellVertices;
  patchOut << "p\t" << getPatchId();
  for (const auto& entry : listed) {
    const newMesh::CellH& cell = entry.second;
    patchOut << '\t' << entry.first;
    cell.GetVertices(cellVertices);
    elementOut << "e\t" << entry.first;
    for (const newMesh::CellH& v : cellVertices) {
      elementOut << '\t' << v.GetID();
      PatchVertexKey key;
      key.id = v.GetID();
      if (vertices.find(key) != vertices.end()) continue;
      getVertexCoordinates(v, key.coords);
      vertices.insert(std::move(key));
    }
    elementOut << '\n';
  }
  patchOut << '\n';

  const std::streamsize precision = nodeOut.precision(9);
  const std::size_t numCoords = vertices.empty() ? 0 : vertices.begin()->coords.size();
  for (const PatchVertexKey& v : vertices) {
    nodeOut << "n\t" << v.id;
    for (std::size_t k = 0; k < numCoords && k < v.coords.size(); ++k)
      if (numCoords != 3 || k != 2) nodeOut << '\t' << v.coords[k];
    nodeOut << '\n';
  }
  nodeOut.precision(precision);
}

void PhyPatch::printElementsAndIntCells(int n) {
  const std::int64_t id = getPatchId();
  {
    const std::string path = listingFileName("elements_", id, n);
    std::ofstream file;
    openPatchFile(file, path);
    for (std::size_t i = 0; i < phyElementsBase.size(); ++i)
      file << "======================" << i << '\n' << *phyElementsBase[i] << '\n';
    closePatchFile(file, path);
  }
  {
    const std::string path = listingFileName("intCells_", id, n);
    std::ofstream file;
    openPatchFile(file, path);
    for (std::size_t i = 0; i < phyIntsBase.size(); ++i)
      file << "======================" << i << '\n' << *phyIntsBase[i] << '\n';
    closePatchFile(file, path);
  }
}

void PhyPatch::writeFailureDump() {
  std::ostream& db = debugStream();
  db << "stiffness_lin\n";
  writeSystemMatrix(db, stiffness_lin);
  db << '\n' << "stiffness\n";
  writeSystemMatrix(db, stiffness);
  db << '\n' << "residual\n" << residual << '\n' << "stiffness_lin\n";
  writeSystemMatrix(db, stiffness_lin);
  db << '\n' << "residual_lin\n" << residual_lin << '\n';

  std::ofstream nodes, elements, patches;
  openPatchFile(nodes, "dbNode.txt");
  openPatchFile(elements, "dbElement.txt");
  openPatchFile(patches, "dbPatch.txt");
  printPatchGeometry(patches, elements, nodes, console(), console(), false, true);
  printElementsAndIntCells(0);
  closePatchFile(nodes, "dbNode.txt");
  closePatchFile(elements, "dbElement.txt");
  closePatchFile(patches, "dbPatch.txt");
}

}  // namespace qb

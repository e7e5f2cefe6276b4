/*
 * Integrates, projects and prints solution fields over simplices taken from mesh elements. A
 * simplex starts as an element interior or as a piece cut from an element part; its level tells
 * which, and decides where its integration cells and geometry come from. The process classes
 * receive such simplices one by one with a tree path and an index into their order lists, and add
 * integrals to a tree or write to streams. Vertex records, geometries and quadrature data are kept
 * per thread for reuse, and registered resets clear state between runs.
 */
#include "postprocess/phypostprocess.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "common/binaryio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "common/simplexrecord.h"
#include "common/visfieldio.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phyinnerproductprojection.h"
#include "numerics/phyintcell.h"
#include "physics/core/phyelement.h"
#include "physics/core/phypatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementinteriorbndry.h"
#include "physics/element/phypostprocessfields.h"
#include "physics/error/phynorms.h"
#include "postprocess/phypostprocessconfig.h"

namespace qb {

// crd and fieldValues are first made by default and then assigned, so their assignment operators,
// not their copy constructors, decide what a copied record holds.
gCrdRecord::gCrdRecord(const gCrdRecord& src)
    : basisValues(src.basisValues),
      cell(src.cell),
      valuesReady(src.valuesReady),
      secondFlag(src.secondFlag) {
  crd = src.crd;
  fieldValues = src.fieldValues;
}

namespace {

// Vertex records that their last handle let go, and the blocks of the handles' shared counts,
// kept for the next copies the thread makes: the slices of a walk make and drop a few records per
// piece, and a kept record takes new coordinates into the storage of its old ones. Owned by the
// thread; the run reset empties it. Only records that never held values are kept, so a kept
// record differs from a new one only in the coordinates that every taker assigns.
struct VertexRecordPool {
  std::vector<gCrdRecord*> records;
  std::vector<void*> blocks;
  // Size of the kept blocks, 0 until the first block comes back. It survives empty(), as the
  // handles keep asking for the same size.
  std::size_t blockBytes = 0;

  void empty() {
    for (gCrdRecord* r : records) delete r;
    records.clear();
    // The blocks are raw memory without a living object, so they go back through operator delete
    // and no destructor runs. The records above are whole objects and need delete.
    for (void* b : blocks) ::operator delete(b);
    blocks.clear();
  }
  ~VertexRecordPool();
};

// Set when the thread's pool is gone: a record or block let go later goes back to the allocator.
thread_local bool tVertexRecordPoolGone = false;

VertexRecordPool& vertexRecordPool() {
  thread_local VertexRecordPool pool;
  return pool;
}

VertexRecordPool::~VertexRecordPool() {
  empty();
  // The flag is a plain bool without a destructor, so handles that die later in the thread's
  // shutdown can still read it and stay away from the destroyed pool.
  tVertexRecordPoolGone = true;
}

void emptyVertexRecordPool() {
  // Empties the pool of the calling thread only. Without the test, a reset during shutdown would
  // touch a destroyed object.
  if (!tVertexRecordPoolGone) vertexRecordPool().empty();
}

const StateResetRegistrar kVertexRecordPoolReset("kept post-processing vertex records",
                                                 StateScope::PerRun, &emptyVertexRecordPool);

// Gives a record back to the pool (one that held values is deleted).
struct RecordRecycler {
  void operator()(gCrdRecord* record) const {
    // A record with values would pass its old basis and field values to the next taker, since
    // takers assign only coordinates, cell and flag.
    if (record->valuesReady || tVertexRecordPoolGone) {
      delete record;
      return;
    }
    // What the point borrowed or owned goes now; every taker assigns the coordinates whole.
    record->crd.resetKeepingStorage();
    record->cell = nullptr;
    vertexRecordPool().records.push_back(record);
  }
};

// The allocator of the shared counts of pooled records: blocks of one size come back to the pool.
template <class T>
struct RecordBlockAllocator {
  using value_type = T;
  // shared_ptr rebinds this allocator to its own control block type, which is why it needs the
  // converting constructor and the comparisons. It has no state, so memory taken through one copy
  // may be returned through another.
  RecordBlockAllocator() = default;
  template <class U>
  RecordBlockAllocator(const RecordBlockAllocator<U>&) {}
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (!tVertexRecordPoolGone) {
      VertexRecordPool& pool = vertexRecordPool();
      // Only a request of exactly the kept size is served from the pool. Until a first block has
      // come back, blockBytes is 0 and every request goes to operator new.
      if (bytes == pool.blockBytes && !pool.blocks.empty()) {
        void* b = pool.blocks.back();
        pool.blocks.pop_back();
        return static_cast<T*>(b);
      }
    }
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (!tVertexRecordPoolGone) {
      VertexRecordPool& pool = vertexRecordPool();
      // The first block returned fixes the size for the thread; blocks of another size go straight
      // to operator delete.
      if (pool.blockBytes == 0) pool.blockBytes = bytes;
      if (bytes == pool.blockBytes) {
        pool.blocks.push_back(p);
        return;
      }
    }
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const RecordBlockAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const RecordBlockAllocator<U>&) const {
    return false;
  }
};

}  // namespace

// A default handle owns a fresh record rather than being null, so resizing a vertex list gives
// records that can be filled at once.
gCrdRef::gCrdRef() : m_record(std::make_shared<gCrdRecord>()) {}

// Copying a handle copies its record; the two do not share it, and a later change to one vertex
// leaves the other alone. A null source gives a fresh record, not a null handle.
gCrdRef::gCrdRef(const gCrdRef& src) {
  if (!src.m_record) {
    m_record = std::make_shared<gCrdRecord>();
  } else if (!src.m_record->valuesReady) {
    // A record without values copies its coordinates, cell and flags alone: its basis and field
    // values are those of a new record.
    *this = withCoordinatesOf(*src.m_record);
    // withCoordinatesOf leaves this flag out, so the copy sets it here.
    m_record->secondFlag = src.m_record->secondFlag;
  } else {
    m_record = std::make_shared<gCrdRecord>(*src.m_record);
  }
}

gCrdRef gCrdRef::withCoordinatesOf(const gCrdRecord& src) {
  gCrdRecord* record = nullptr;
  VertexRecordPool* pool = tVertexRecordPoolGone ? nullptr : &vertexRecordPool();
  if (pool != nullptr && !pool->records.empty()) {
    record = pool->records.back();
    pool->records.pop_back();
    // The record may still carry the flag of its former holder; the pool itself does not reset it.
    record->secondFlag = true;
  } else {
    record = new gCrdRecord();
  }
  // Built from nullptr because the default constructor would make a record that is thrown away on
  // the next line.
  gCrdRef handle(nullptr);
  handle.m_record =
      std::shared_ptr<gCrdRecord>(record, RecordRecycler(), RecordBlockAllocator<gCrdRecord>());
  // The handle already owns the record here, so if an assignment throws, the record still goes to
  // RecordRecycler.
  record->crd = src.crd;
  record->cell = src.cell;
  return handle;
}

double gCrdRef::getValue(int flag) const {
  QB_CHECK(m_record != nullptr, "a null vertex handle has no coordinates\n");
  ptCoords& crd = m_record->crd;
  // update() comes before any reading of XC, here as in norm and getVertexCoordinates. It changes
  // the record although this method is const, since the handle only points to it.
  crd.update();
  if (flag == -1) return crd.XC.getTime();
  if (flag >= 0 && flag < crd.XC.getSpaceSize()) {
    thread_local VECTOR space;
    crd.XC.getSpacePart(space);
    // The vector's first index need not be 0, so flag counts from its lower bound.
    return space(space.lbound(0) + flag);
  }
  QB_FATAL("invalid flag\n");
}

double gCrdRef::norm() const {
  QB_CHECK(m_record != nullptr, "a null vertex handle has no coordinates\n");
  ptCoords& crd = m_record->crd;
  crd.update();
  double sum = 0.0;
  for (double x : crd.XC.X) sum += x * x;
  return std::sqrt(sum);
}



namespace {

// Names of the node files opened during the run.
std::set<std::string>& openedNames() {
  // One set for the whole process, holding the names as text. Clearing it between runs makes the
  // first opening in the next run start with an empty file again.
  static std::set<std::string> names;
  return names;
}

void resetOpenedNames() { openedNames().clear(); }

const StateResetRegistrar kOpenedNamesReset("tree printer file names", StateScope::PerRun,
                                            &resetOpenedNames);

}  // namespace

void TreePrint::printHeader(std::ostream&) {}

void TreePrint::printValue(const std::vector<int>&, std::ostream*, const void*) {}

void TreePrint::print(std::ostream& stream) {
  stream << "preName\t" << preName << '\n'
         << "ext\t" << ext << '\n'
         << "printTreeIndex\t" << (printTreeIndex ? 1 : 0) << '\n'
         << "headerPrinted\t" << (headerPrinted ? 1 : 0) << '\n'
         << "hasOneOutputFile\t" << (hasOneOutputFile ? 1 : 0) << '\n'
         << "out\t" << '\n';
}

std::string TreePrint::fileNameOf(const std::vector<int>& inds) const {
  std::string name = preName;
  // With preName "res" and ext "txt", the indices 1 and 2 give "res12.txt". The numbers are joined
  // without a separator, and an empty ext adds no dot.
  for (int i : inds) name += std::to_string(i);
  if (!ext.empty()) name += "." + ext;
  return name;
}

std::ostream* TreePrint::getStream(const std::vector<int>& inds) {
  // An open stream is returned whatever the indices are. To reach the file of another node,
  // closeStream has to be called first.
  if (out) return out.get();
  const std::string name = fileNameOf(inds);
  // insert reports false for a name already opened in this run; the file is then continued, while
  // a first opening empties it.
  const bool again = !openedNames().insert(name).second;
  auto file = std::make_unique<std::ofstream>(name, again ? std::ios::app : std::ios::trunc);
  if (!file->is_open()) QB_FATAL("cannot open the output file " + name + " for writing\n");
  out = std::move(file);
  return out.get();
}

void TreePrint::closeStream() {
  if (!out) return;
  out->close();
  out.reset();
}


void TreeTensorListPrint::printValue(const std::vector<int>&, std::ostream* stream,
                                     const void* payload) {
  // The payload comes without type information, so the tree's value type must match the printer: a
  // tensor list here, an int in TreeIntPrint. A mismatch would go unnoticed by the cast.
  if (stream) writeTensorList(*stream, *static_cast<const std::vector<vTensor<double>>*>(payload));
}

void TreeIntPrint::printValue(const std::vector<int>&, std::ostream* stream, const void* payload) {
  if (stream) *stream << *static_cast<const int*>(payload);
}

void TreevTensorVectorPrint::printHeader(std::ostream& out) {
  if (ppsPtr) ppsPtr->write(out);
}

std::string TreevTensorVectorPrint::nodeName(const std::vector<int>& inds) const {
  std::string path;
  // The indices 0, 3 and 1 with runName "r" give "r  0-3-1". The name identifies the node in error
  // texts and in the norm table.
  for (std::size_t k = 0; k < inds.size(); ++k) path += (k ? "-" : "") + std::to_string(inds[k]);
  return runName + "  " + path;
}

namespace {

// The integrals of a tree node as the norm table reads them: one row per comparison slot.
class NodeNormIntegrals : public NormIntegralSource {
 public:
  ppComputeFlag::SlotValues rows;
  const ppComputeFlag::SlotValues& integratedRawValues() const override { return rows; }
};

}  // namespace

// Handles three cases: without flags the plain list is written, with flags the last tensor goes
// through the norm table, and an empty list writes neither. Each case ends with a line end when
// there is a stream.
void TreevTensorVectorPrint::printValue(const std::vector<int>& inds, std::ostream* stream,
                                        const void* payload) {
  const auto& values = *static_cast<const std::vector<vTensor<double>>*>(payload);
  // Without computation flags (no exact solution to compare with) the integrals are written as
  // the plain list, so that they are not lost.
  if (ppsPtr == nullptr && !values.empty()) {
    TreeTensorListPrint::printValue(inds, stream, payload);
  } else if (!values.empty()) {
    // The flags write nothing for an empty list, and that succeeds.
    const std::string name = nodeName(inds);
    // The norm values of a point fill the last tensor of the list: slots by norm values.
    const vTensor<double>& table = values.back();
    if (table.isEmpty() || table.getOrder() != 2)
      QB_FATAL("the integrals of " + name + " end in no table of comparison slots\n");
    const vTensorDims dims = table.data->getDimensions();
    NodeNormIntegrals integrals;
    // The table writer reads nested lists, so the tensor is copied row by row: dimensions 2 and 5
    // give two rows of five values.
    integrals.rows.assign(static_cast<std::size_t>(dims(0)),
                          std::vector<double>(static_cast<std::size_t>(dims(1)), 0.0));
    for (int i = 0; i < dims(0); ++i)
      for (int j = 0; j < dims(1); ++j)
        integrals.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = table(i, j);
    // Without a stream the table goes nowhere, but a failed measure check is still reported.
    std::ostringstream nowhere;
    std::ostream& out = stream != nullptr ? *stream : nowhere;
    if (!ppsPtr->writeNormTableOf({&integrals}, out, printIndividualDataName, "", measureIn, name,
                                  errorOut))
      console() << "error in integration\t" << name << "\n";
  }
  if (stream) *stream << '\n';
}

void TreevTensorVectorPrint::print(std::ostream& out) {
  TreePrint::print(out);
  out << "ppsPtr\t" << static_cast<const void*>(ppsPtr) << '\n';
  if (ppsPtr) out << *ppsPtr << '\n';
  out << "printIndividualDataName\t" << (printIndividualDataName ? 1 : 0) << '\n'
      << "measureIn\t" << measureIn << '\n'
      << "runName\t" << runName << '\n'
      << "errorOut\t" << static_cast<const void*>(errorOut) << '\n';
}

void writeTensorList(std::ostream& out, const std::vector<vTensor<double>>& values) {
  // Starts with a line end, so the size line stands alone even when the caller has already written
  // a label such as a node name.
  out << "\nsz\t" << values.size() << '\n';
  for (const vTensor<double>& t : values) out << t << '\n';
}

std::ostream& operator<<(std::ostream& out, const dtree<std::vector<vTensor<double>>>& tree) {
  writeDTreeText(out, tree, writeTensorList);
  return out;
}

void PhySimplexProcessIntegration::setPrintObject(const ppComputeFlag* ppsIn,
                                                  bool printIndividualDataName, double measureIn,
                                                  std::string runName, std::ostream* errorOut) {
  if (ppsIn) pps = *ppsIn;
  // pps is a copy, but the print object keeps the caller's pointer and uses it when the tree is
  // printed. The flags, and errorOut likewise, must therefore live until finalize is done. A null
  // ppsIn leaves pps as it was.
  printObject.ppsPtr = ppsIn;
  printObject.printIndividualDataName = printIndividualDataName;
  printObject.measureIn = measureIn;
  printObject.runName = std::move(runName);
  printObject.errorOut = errorOut;
}

void PhySimplexProcessIntegration::accumulateIntegrals(const std::vector<int>& path,
                                                       const std::vector<vTensor<double>>& values) {
  // Walks down from the root, making missing nodes on the way, and adds the values at the last
  // one. Whether a node is missing must be asked before getChild, since afterwards it exists
  // either way.
  dtree<std::vector<vTensor<double>>>* node = &treeIntegralVals;
  bool made = false;
  for (int index : path) {
    // A negative index counts as missing here; getChild stops on it.
    made = made || index < 0 || index >= node->nchild ||
           !node->children[static_cast<std::size_t>(index)];
    node = &node->getChild(index);
  }
  std::vector<vTensor<double>>& sums = node->val;
  // A node made on the way to a deeper path holds no integral yet: it starts like a new one.
  if (made || sums.empty()) {
    // If path {0,2} came first, node 0 was made on the way with an empty list. A later path {0}
    // finds it existing but empty and copies the values instead of adding to nothing.
    sums = values;
    return;
  }
  if (sums.size() < values.size())
    QB_FATAL("the integrals at " + printObject.nodeName(path) + " hold " +
             std::to_string(sums.size()) + " tensors, fewer than the " +
             std::to_string(values.size()) + " to add\n");
  // The stored list may be longer than the new one; its further tensors stay as they are.
  for (std::size_t k = 0; k < values.size(); ++k) sums[k] += values[k];
}

void PhySimplexProcessIntegration::finalize() {
  // Call this after the last process: the sums are complete only then. Closing the stream
  // afterwards lets the print object open another file.
  printDTree(treeIntegralVals, printObject);
  printObject.closeStream();
}

void PhySimplexProcessIntegration::process(const std::vector<int>& path, int, int index,
                                           PhySimplex& simplex) {
  if (index < 0 || index >= static_cast<int>(integrationOrders.size()))
    QB_FATAL("the integration process of " + printObject.nodeName(path) +
             " has no integration order " + std::to_string(index) + ": its list holds " +
             std::to_string(integrationOrders.size()) + "\n");
  // The first simplex makes the request; every later one takes it over with its own cells.
  if (!evaluation) {
    evaluation = std::make_shared<PhyPostProcessFields>(simplex.intCells, intS, 0);
  } else {
    // The request outlives the simplex it was made for, so everything that belongs to that simplex
    // or may have changed is set again: cells, their number and intS. A count left over from a
    // larger simplex would not match the new list.
    evaluation->cells.assign(simplex.intCells.begin(), simplex.intCells.end());
    evaluation->numCells = static_cast<int>(simplex.intCells.size());
    evaluation->intS = intS;
  }
  PhyPostProcessFields& fields = *evaluation;
  *fields.flags = pps;
  int order = integrationOrders[static_cast<std::size_t>(index)];
  // A negative entry in the list asks for the element's own order, so only such entries need a
  // simplex with an element.
  if (order < 0) {
    QB_CHECK(simplex.pe != nullptr, "a simplex without element has no default integration order\n");
    order = simplex.pe->getExactSolutionIntegrationOrder();
  }
  simplex.integrate(fields, values, order, static_cast<intTypeT>(intType), index);
  accumulateIntegrals(path, values);
}

void PhySimplexProcessIntegration::print(std::ostream& out) {
  out << "PhySimplexProcessIntegration\n" << "printObject\n";
  printObject.print(out);
  out << '\n' << "intS\t" << intS << '\n' << "pps\t" << pps << '\n' << "intType\t";
  // 0 leaves the choice to PhySimplex::integrate, which picks by the number of cells; it is
  // printed as a number, the others as intTypeT.
  if (intType == 0)
    out << 0;
  else
    out << static_cast<intTypeT>(intType);
  out << '\n' << "integrationOrders\n" << integrationOrders << '\n'
      << "treeIntegralVals\n" << treeIntegralVals << '\n';
}


// ---- post-processing simplices ----

namespace {

std::int64_t& simplexIdCounter() {
  static std::int64_t counter = 0;
  return counter;
}

// Makes the ids of every run start at 0 again, so equal runs number their simplices alike.
void resetSimplexIds() { simplexIdCounter() = 0; }

const StateResetRegistrar kSimplexIdReset("post-processing simplex ids", StateScope::PerRun,
                                          &resetSimplexIds);

// Geometries of simplices gone, kept for the next simplex the thread asks one of: a slice piece
// builds its geometry into the storage of an earlier piece's. Owned by the thread; the run reset
// empties it.
struct KeptGeometries {
  std::vector<std::unique_ptr<gCellGeomProp>> geometries;
  ~KeptGeometries();
};

// Set when the thread's list is gone: a geometry let go later is deleted.
thread_local bool tKeptGeometriesGone = false;

KeptGeometries& keptGeometries() {
  thread_local KeptGeometries kept;
  return kept;
}

KeptGeometries::~KeptGeometries() {
  // The geometries go first and the flag is set after, as with the vertex records; a simplex
  // destroyed later then deletes its geometry itself.
  geometries.clear();
  tKeptGeometriesGone = true;
}

void emptyKeptGeometries() {
  if (!tKeptGeometriesGone) keptGeometries().geometries.clear();
}

const StateResetRegistrar kKeptGeometriesReset("kept post-processing simplex geometries",
                                               StateScope::PerRun, &emptyKeptGeometries);

// A geometry in the state of a new one (its storage possibly an earlier simplex's).
std::unique_ptr<gCellGeomProp> takeGeometry() {
  // Falls back to a new geometry when nothing is kept or the thread is shutting down. The reset
  // happens on taking, not on keeping, so a kept geometry still holds old values while it waits.
  if (tKeptGeometriesGone || keptGeometries().geometries.empty())
    return std::make_unique<gCellGeomProp>();
  std::unique_ptr<gCellGeomProp> geometry = std::move(keptGeometries().geometries.back());
  keptGeometries().geometries.pop_back();
  geometry->resetKeepingStorage();
  // The reset keeps the inverse rows of a geometry taken beyond level 2; a new one has none.
  geometry->sdX2sdAlpha.clear();
  return geometry;
}

// Leaves the caller's pointer null in every case. The copy, the move assignment and the destructor
// rely on that when they hand over their geometry.
void keepGeometry(std::unique_ptr<gCellGeomProp>& geometry) {
  if (!geometry) return;
  if (tKeptGeometriesGone) {
    geometry.reset();
    return;
  }
  keptGeometries().geometries.push_back(std::move(geometry));
}

GPDescriptor descriptorWithFlag(int flag) {
  GPDescriptor d;
  d.setFlag(flag);
  return d;
}

}  // namespace

std::int64_t nextSimplexId() { return simplexIdCounter()++; }

PhySimplex::PhySimplex() = default;

PhySimplex::PhySimplex(const PhySimplex& src) : gSimplex<gCrdRef>(src) { copyMembersFrom(src); }

PhySimplex& PhySimplex::operator=(const PhySimplex& src) {
  if (this == &src) return *this;
  gSimplex<gCrdRef>::operator=(src);
  copyMembersFrom(src);
  return *this;
}

PhySimplex::PhySimplex(PhySimplex&&) noexcept = default;

PhySimplex& PhySimplex::operator=(PhySimplex&& src) noexcept {
  if (this == &src) return *this;
  // Written out by hand so that the old geometry goes to the kept list; a defaulted move would
  // delete it. A new member has to be added here and in copyMembersFrom.
  keepGeometry(geomProp);
  gSimplex<gCrdRef>::operator=(std::move(src));
  facetDescriptors = std::move(src.facetDescriptors);
  interiorDescriptors = std::move(src.interiorDescriptors);
  facetTypes = std::move(src.facetTypes);
  typeCode = src.typeCode;
  pe = src.pe;
  pei = src.pei;
  pef = src.pef;
  geomProp = std::move(src.geomProp);
  // The moved-from simplex keeps its numbers, such as dim and numIntCells, while its lists have
  // been handed over. It should only be destroyed or assigned to.
  geometryRequested = src.geometryRequested;
  intCells = std::move(src.intCells);
  numIntCells = src.numIntCells;
  level = src.level;
  dim = src.dim;
  numFacets = src.numFacets;
  return *this;
}

PhySimplex::~PhySimplex() { keepGeometry(geomProp); }

void PhySimplex::copyMembersFrom(const PhySimplex& src) {
  facetDescriptors = src.facetDescriptors;
  interiorDescriptors = src.interiorDescriptors;
  facetTypes = src.facetTypes;
  typeCode = src.typeCode;
  pe = src.pe;
  pei = src.pei;
  pef = src.pef;
  // The copy builds its own geometry when asked.
  keepGeometry(geomProp);
  // The cached geometry belongs to the old vertices and has been given away, so the request flag
  // falls with it. computeGeomProp builds anew when asked.
  geometryRequested = false;
  // Copies pointers: the integration cells belong to the mesh's elements, not to the simplex, and
  // must outlive it.
  intCells = src.intCells;
  numIntCells = src.numIntCells;
  level = src.level;
  dim = src.dim;
  numFacets = src.numFacets;
}

void PhySimplex::addVertex(const gCrdRef& vertex) {
  vertices.push_back(vertex);
  ++dim;
}

void PhySimplex::setFromInterior(PhyElementBaseInterior* interior) {
  // Works only on a simplex that has no level yet; filling one twice would add a second interior
  // descriptor to the first.
  if (level != simNotDefinedL) QB_FATAL("(level != simNotDefinedL)\n");
  QB_CHECK(interior != nullptr && interior->pe != nullptr,
           "a simplex needs an element interior with its element\n");
  // The level and pei must be set before getIntCells, which chooses its source by them.
  level = simElementPartL;
  pei = interior;
  pe = interior->pe;
  pef = nullptr;
  facetDescriptors.clear();
  facetTypes.clear();
  typeCode = interiorWIniT;
  interiorDescriptors.push_back(interior->getGeomCellIndexSet());
  dim = pe->geomPropBase.cellDim;
  numFacets = 0;
  // The count decides below how setVertexCoordinates ties the vertices: with one cell they lie in
  // that cell, with several only in the interior.
  numIntCells = getIntCells(intCells);
  // An element with extrusion directions is handled through its integration-cell simplices.
  if (!pe->geomPropBase.betaKeys.empty()) return;
  std::vector<std::vector<double>> coords;
  std::vector<int> flags;
  int count = 0;
  interior->getFacetGroupsByIndex(coords, flags, facetTypes, count);
  numFacets = count;
  setVertexCoordinates(coords);
  facetDescriptors.resize(static_cast<std::size_t>(numFacets));
  for (int j = 0; j < numFacets; ++j)
    facetDescriptors[static_cast<std::size_t>(j)].assign(
        1, descriptorWithFlag(flags[static_cast<std::size_t>(j)]));
}

int PhySimplex::getIntCells(std::vector<PhyIntCellBASE*>& out) {
  // Once the count is set, the stored list replaces out. The branches below append to it instead,
  // so callers pass an empty list there.
  if (numIntCells > 0) {
    out = intCells;
    return numIntCells;
  }
  if (level == simElementPartL) {
    if (pei == nullptr) QB_FATAL("(pef != NULL)\n");
    for (const PhyIntCellH& h : pei->interiorIntCellsBase) out.push_back(h.pintCPtr);
    return static_cast<int>(pei->interiorIntCellsBase.size());
  }
  // Pieces receive their single cell in splitPart, so a piece that arrives here without a count
  // was not set up fully.
  if (level == simSubSimplexL)
    QB_FATAL("intCells should be get this point, int Cell should be set inside the functions "
             "that set this level\n");
  if (level == simElementL) {
    QB_CHECK(pe != nullptr, "an element simplex without its element\n");
    for (PhyElementBaseInterior* interior : pe->interiorCellsBase)
      for (const PhyIntCellH& h : interior->interiorIntCellsBase) out.push_back(h.pintCPtr);
    return static_cast<int>(out.size());
  }
  QB_FATAL("unknown level\n");
}

void PhySimplex::setVertexCoordinates(const std::vector<std::vector<double>>& coords) {
  // A dimension of 0 counts as not set and is taken from the lists: three coordinate lists give a
  // triangle of dimension 2.
  if (dim == 0) dim = static_cast<int>(coords.size()) - 1;
  const int n = getNumVertices();
  QB_CHECK(static_cast<int>(coords.size()) >= n,
           "a simplex of " + std::to_string(n) + " vertices was given " +
               std::to_string(coords.size()) + " coordinate lists\n");
  vertices.resize(static_cast<std::size_t>(n));
  if (numIntCells == 1) {
    PhyIntCellBASE* cell = intCells[0];
    QB_CHECK(cell != nullptr, "a simplex lists a null integration cell\n");
    for (int i = 0; i < n; ++i) {
      gCrdRecord& v = *vertices[static_cast<std::size_t>(i)].get();
      // With a single cell every vertex belongs to it, and its coordinates are set relative to
      // that cell.
      v.cell = cell;
      v.crd.setCartesianCrdInIntCell(*cell, coords[static_cast<std::size_t>(i)]);
    }
    return;
  }
  if (level == simElementL)
    QB_FATAL("this function cannot be called for an element because it may not be a simplex; (if "
             "one interior for the element we can still fix this error\n");
  if (level == simElementPartL && pei != nullptr) {
    for (int i = 0; i < n; ++i) {
      gCrdRecord& v = *vertices[static_cast<std::size_t>(i)].get();
      const std::vector<double>& crd = coords[static_cast<std::size_t>(i)];
      if (pei->interiorIntCellsBase.size() == 1) {
        v.cell = pei->interiorIntCellsBase[0].pintCPtr;
        QB_CHECK(v.cell != nullptr, "an interior lists a null integration cell\n");
        v.crd.setCartesianCrdInIntCell(*v.cell, crd);
      } else {
        // Among several cells the one that holds the vertex is not known here. The point is tied
        // to the interior first and takes its Cartesian coordinates after; freeFormatOutput later
        // writes nothing for a vertex without a cell.
        v.cell = nullptr;
        v.crd.setInteriorCell(pei);
        v.crd.setCartesianCrd(crd);
      }
    }
    return;
  }
  if (level == simElementPartL) QB_FATAL("(pef != NULL)\n");
  console() << "level\t" << level;
  QB_FATAL("we should get to this stage of the function for the given level (should be "
           "simpPEL).\n");
}

bool PhySimplex::getVertexCoordinates(std::vector<std::vector<double>>& out) {
  const int n = getNumVertices();
  // A simplex whose vertex list does not match its dimension is reported as false, not as an
  // error; the callers decide whether to stop.
  if (n != static_cast<int>(vertices.size())) return false;
  out.resize(static_cast<std::size_t>(n));
  std::size_t c = 0;
  for (int i = 0; i < n; ++i) {
    ptCoords& crd = vertices[static_cast<std::size_t>(i)]->crd;
    crd.update();
    const std::vector<double>& X = crd.XC.X;
    // The first vertex sets the number of coordinates. Longer lists are cut to it, and a shorter
    // one stops.
    if (i == 0) c = X.size();
    QB_CHECK(X.size() >= c, "the vertices of a simplex have different coordinate counts\n");
    out[static_cast<std::size_t>(i)].assign(X.begin(), X.begin() + static_cast<long>(c));
  }
  return true;
}

bool PhySimplex::computeGeomProp() {
  // The geometry is built once and then kept, so the vertices must be final before the first
  // request; changing them later does not rebuild it.
  if (geomProp) return true;
  geometryRequested = true;
  geomProp = takeGeometry();
  // The coordinate lists keep their storage from one simplex to the next, one set per vertex
  // count (owned by the thread; refilled whole by every call).
  thread_local std::vector<std::vector<std::vector<double>>> coordsByCount;
  // Lists are kept by vertex count: triangles use slot 3 and tetrahedra slot 4, so switching
  // between them does not release storage. The maximum with 0 guards the conversion to an unsigned
  // size.
  const std::size_t count = static_cast<std::size_t>(std::max(getNumVertices(), 0));
  if (coordsByCount.size() <= count) coordsByCount.resize(count + 1);
  std::vector<std::vector<double>>& coords = coordsByCount[count];
  if (!getVertexCoordinates(coords)) return false;
  return geomProp->setFromVertices(coords, 2);
}

bool PhySimplex::setVerticesFromCofacetSimplex(PhySimplex& cofacet, int facet) {
  // The vertex list must already have its final length, because the vertices are assigned in
  // place.
  if (static_cast<int>(vertices.size()) != getNumVertices()) return false;
  const int n = static_cast<int>(cofacet.vertices.size());
  QB_CHECK(facet >= 0 && facet < n && n == getNumVertices() + 1,
           "facet " + std::to_string(facet) + " of a cofacet with " + std::to_string(n) +
               " vertices does not give a simplex of " + std::to_string(getNumVertices()) +
               " vertices\n");
  std::size_t k = 0;
  for (int i = 0; i < n; ++i)
    if (i != facet) vertices[k++] = cofacet.vertices[static_cast<std::size_t>(i)];
  return true;
}

void PhySimplex::setGeometryFromCofacet(PhySimplex& cofacet, int, int facet, bool takeVertices,
                                        bool computeGeometry) {
  // Only pieces hand down descriptors, cells and vertices. For a cofacet of a coarser level,
  // nothing but the element is taken over.
  if (cofacet.level >= simSubSimplexL) {
    if (facet >= 0 && cofacet.numFacets > 0) {
      QB_CHECK(facet < static_cast<int>(cofacet.facetDescriptors.size()) &&
                   facet < static_cast<int>(cofacet.facetTypes.size()),
               "facet " + std::to_string(facet) + " of a cofacet with " +
                   std::to_string(cofacet.facetDescriptors.size()) + " facet entries\n");
      // What the cofacet calls the descriptor and type of its facet becomes the own descriptor and
      // type of this simplex. Without a facet number, or without facets, it takes the cofacet's
      // own.
      interiorDescriptors = cofacet.facetDescriptors[static_cast<std::size_t>(facet)];
      typeCode = cofacet.facetTypes[static_cast<std::size_t>(facet)];
    } else {
      interiorDescriptors = cofacet.interiorDescriptors;
      typeCode = cofacet.typeCode;
    }
    pei = cofacet.pei;
    pef = cofacet.pef;
    intCells = cofacet.intCells;
    numIntCells = cofacet.numIntCells;
    level = cofacet.level;
    numFacets = 0;
    facetDescriptors.clear();
    facetTypes.clear();
    if (vertices.empty()) QB_FATAL("(sz == 0)\n");
    // The dimension comes from the length of the vertex list, which is why an empty list stops
    // above. With a negative facet the whole cofacet is copied and the dimension follows it.
    dim = static_cast<int>(vertices.size()) - 1;
    if (takeVertices) {
      if (facet < 0) {
        vertices = cofacet.vertices;
        dim = static_cast<int>(vertices.size()) - 1;
      } else if (!setVerticesFromCofacetSimplex(cofacet, facet)) {
        QB_FATAL("(setVerticesFromCofacetSimplex(simplex, facet) == false) could not set vertex "
                 "coordinates\n");
      }
    }
    if (computeGeometry) computeGeomProp();
  }
  pe = cofacet.pe;
}

void PhySimplex::printGeometry(std::ostream& out) {
  const std::int64_t patchId =
      pe != nullptr && pe->pPatch != nullptr ? pe->pPatch->getPatchId() : 0;
  const int ownFlag = interiorDescriptors.empty() ? 0 : interiorDescriptors[0].getFlag();
  const int n = getNumVertices();
  std::vector<std::vector<double>> coords;
  if (!getVertexCoordinates(coords))
    QB_FATAL("a simplex of " + std::to_string(n) + " vertices holds " +
             std::to_string(vertices.size()) + " vertex records\n");
  // A simplex has as many facets as vertices, so n flags are written. A facet without a
  // descriptor, and each one when numFacets is 0, gets the flag 0.
  std::vector<int> flags(static_cast<std::size_t>(n), 0);
  if (numFacets > 0)
    for (int i = 0; i < n && i < static_cast<int>(facetDescriptors.size()); ++i)
      if (!facetDescriptors[static_cast<std::size_t>(i)].empty())
        flags[static_cast<std::size_t>(i)] =
            facetDescriptors[static_cast<std::size_t>(i)][0].getFlag();
  writeSimplexRecord(out, coords, ownFlag, flags, n, patchId, false);
}

void PhySimplex::integrate(PhyPostProcessFields& fields, std::vector<vTensor<double>>& out,
                           int order, intTypeT intType, int index) {
  // 0 asks for a choice by cell count: measure1 for a single cell, Omega for several or none.
  if (static_cast<int>(intType) == 0) intType = intCells.size() == 1 ? measure1 : Omega;
  // Kept from call to call: the point objects of one integration serve the next.
  thread_local PhyQuadBasisData quad;
  if (level == simSubSimplexL) {
    if (!computeGeomProp()) QB_FATAL("cannot compute geomProp!\n");
    QB_CHECK(!intCells.empty() && intCells[0] != nullptr,
             "a sub-simplex without its integration cell\n");
    // The piece covers only part of its cell, so the cell is paired with the geometry of the
    // piece.
    GeomCellSet set(*intCells[0], geomProp.get());
    // The one-entry list keeps its storage from call to call as the holder does.
    thread_local std::vector<GeomCellSet*> sets;
    sets.assign(1, &set);
    quad.setCellSets(sets, intType);
    integrateQuadPtValues(fields, quad, out, fields.pointValues, order, index);
    // quad is kept by the thread, while set ends with this call. Handing over an empty list takes
    // away the address of the local object before it disappears.
    sets.clear();
    quad.setCellSets(sets, intType);
    return;
  }
  // Element parts and whole elements are made up of complete cells, so no separate geometry is
  // needed.
  quad.setIntCells(intCells, intType);
  integrateQuadPtValues(fields, quad, out, fields.pointValues, order, index);
}

void PhySimplex::freeFormatOutput(int vertSelMethod, std::ostream& out, bool binary, int index,
                                  bool separators) {
  (void)index;
  out.precision(22);
  if (vertSelMethod != 0) QB_FATAL("invalid vertSelMethod.\n");
  const int n = getNumVertices();
  // A single point continues the line after a tab, behind any indices already written; a larger
  // simplex starts a new line.
  if (n == 1) {
    out << '\t';
  } else {
    out << '\n';
    if (n < 1) return;
  }
  QB_CHECK(static_cast<int>(vertices.size()) >= n,
           "a simplex of " + std::to_string(n) + " vertices holds " +
               std::to_string(vertices.size()) + " vertex records\n");
  for (int i = 0; i < n; ++i) {
    if (separators) out << "v" << i << '\t';
    gCrdRecord& v = *vertices[static_cast<std::size_t>(i)].get();
    if (v.cell != nullptr && !v.cell->InteriorInt)
      QB_FATAL("function not implemented for free format output for facets; can be added later\n");
    // Basis and field values are built once per record and used again by later output. From then
    // on a copy of the handle copies them too, and the record is deleted instead of going back to
    // the pool.
    if (!v.valuesReady) {
      v.basisValues.buildFromCoords(v.crd);
      v.fieldValues.initForPoint(v.cell, &v.crd);
      v.valuesReady = true;
    }
    if (v.cell == nullptr) continue;
    // Cells whose owner is not a PhyElementBase write nothing and cause no error.
    auto* element = dynamic_cast<PhyElementBase*>(v.cell->interiorIntBase.eh.peb);
    if (element != nullptr)
      element->writePointValues(v.crd, -1, v.cell, v.basisValues, v.fieldValues, out, binary,
                                separators);
  }
}

// ---- subdivision ----

bool SimplexSelection::accepts(const PhySimplex& simplex) const {
  // oo_on and oo_off settle the matter at once. Otherwise each criterion set to oo_partial must be
  // met, and one match within its list is enough; a partial criterion with an empty list accepts
  // nothing.
  if (all == oo_on) return true;
  if (all == oo_off) return false;
  if (typeFlag == oo_partial) {
    bool found = false;
    for (int t : typeVal) found = found || t == simplex.typeCode;
    if (!found) return false;
  }
  // The types are compared with those of the element, so a simplex without an element fails this
  // criterion.
  if (phyFlag == oo_partial) {
    bool found = false;
    if (simplex.pe != nullptr)
      for (int p : phyVal)
        for (int q : simplex.pe->descProp.physicsTypes) found = found || p == q;
    if (!found) return false;
  }
  if (descFlag == oo_partial) {
    bool found = false;
    for (const GPDescriptor& d : descVal)
      for (const GPDescriptor& e : simplex.interiorDescriptors) found = found || d == e;
    if (!found) return false;
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const SimplexSelection& sel) {
  out << "all\t" << sel.all << "\n";
  out << "phyFlag\t" << sel.phyFlag << "\tphyNum\t" << sel.phyNum << "\nphyVal\n";
  out << "\nsz\t" << sel.phyVal.size() << '\n';
  for (int p : sel.phyVal) out << static_cast<physicsT>(p) << '\n';
  out << '\n';
  out << "descFlag\t" << sel.descFlag << "\tdescNum\t" << sel.descNum << "\ndescVal\n";
  out << "\nsz\t" << sel.descVal.size() << '\n';
  for (const GPDescriptor& d : sel.descVal) out << d << '\n';
  out << '\n';
  out << "typeFlag\t" << sel.typeFlag << "\ttypeNum\t" << sel.typeNum << "\ntypeVal\n";
  out << "\nsz\t" << sel.typeVal.size() << '\n';
  for (int t : sel.typeVal) out << static_cast<phyCell_tWIni>(t) << '\n';
  out << '\n';
  return out;
}

namespace {

// The pieces of an element part as simplices of level 3, filtered by sel.
template <class Part>
int splitPart(Part* part, PhyElementBaseInterior* pei, PhyElementBaseFacet* pef,
              std::vector<PhySimplex>& out, const SimplexSelection& sel, bool onlyBoundary,
              bool splitFlag) {
  std::vector<PhyIntCellBASE*> cells;
  std::vector<std::vector<std::vector<double>>> coords;
  std::vector<std::vector<int>> groups, kinds;
  std::vector<int> descFlags;
  int kind = interiorWIniT;
  int d = 0;
  const int n = part->getSimplicesIfUsed(cells, coords, groups, kinds, descFlags, kind, d,
                                         onlyBoundary, splitFlag);
  // Holds the piece number of each accepted simplex, so that its coordinates can be found again
  // once all pieces have been filtered.
  std::vector<std::size_t> kept;
  const std::size_t first = out.size();
  for (int e = 0; e < n; ++e) {
    const std::size_t k = static_cast<std::size_t>(e);
    PhySimplex simplex;
    simplex.level = simSubSimplexL;
    simplex.pei = pei;
    simplex.pef = pef;
    simplex.pe = part->pe;
    simplex.dim = d;
    simplex.typeCode = kind;
    // A piece of an interior of dimension d has d + 1 facets with flags and types. A piece of a
    // facet reports none, and the loop below does not run.
    simplex.numFacets = pei != nullptr ? d + 1 : 0;
    simplex.intCells.assign(1, cells[k]);
    simplex.interiorDescriptors.assign(1, descriptorWithFlag(descFlags[k]));
    simplex.facetDescriptors.resize(static_cast<std::size_t>(simplex.numFacets));
    simplex.facetTypes.resize(static_cast<std::size_t>(simplex.numFacets));
    for (int i = 0; i < simplex.numFacets; ++i) {
      const std::size_t j = static_cast<std::size_t>(i);
      QB_CHECK(j < groups[k].size() && j < kinds[k].size(),
               "an interior piece of dimension " + std::to_string(d) + " reports " +
                   std::to_string(groups[k].size()) + " facet flags\n");
      simplex.facetDescriptors[j].assign(1, descriptorWithFlag(groups[k][j]));
      simplex.facetTypes[j] = kinds[k][j];
    }
    // The filter needs only types and descriptors, so it runs before any vertex record is made and
    // a rejected piece costs none.
    if (sel.accepts(simplex)) {
      out.push_back(simplex);
      kept.push_back(k);
    }
  }
  // The coordinates are set only after the list has stopped growing, so no vertex records are
  // copied while it grows. If out held 5 simplices and pieces 0 and 2 were kept, out[5] gets the
  // coordinates of piece 0 and out[6] those of piece 2.
  for (std::size_t m = 0; m < kept.size(); ++m) {
    PhySimplex& simplex = out[first + m];
    // With the count at 1, setVertexCoordinates ties all vertices to the one cell of the piece.
    simplex.numIntCells = static_cast<int>(simplex.intCells.size());
    simplex.setVertexCoordinates(coords[kept[m]]);
  }
  return static_cast<int>(kept.size());
}

}  // namespace

int splitInterior(PhyElementBaseInterior* pei, std::vector<PhySimplex>& out,
                  const SimplexSelection& sel, bool onlyBoundary, bool splitFlag, bool) {
  QB_CHECK(pei != nullptr, "no element interior to split\n");
  return splitPart(pei, pei, nullptr, out, sel, onlyBoundary, splitFlag);
}

int splitFacet(PhyElementBaseFacet* pef, std::vector<PhySimplex>& out,
               const SimplexSelection& sel, bool onlyBoundary, bool splitFlag, bool) {
  QB_CHECK(pef != nullptr, "no element facet to split\n");
  return splitPart(pef, nullptr, pef, out, sel, onlyBoundary, splitFlag);
}

int PhySimplex2PhySimplexDivide::apply(const std::vector<int>&, int, int, PhySimplex& simplex,
                                       std::vector<PhySimplex>& out) {
  // Each call goes down one level: an element yields its interiors, and an element part yields its
  // pieces. The result is the number of simplices appended to out; those already in the list stay.
  switch (simplex.level) {
    case simElementL: {
      QB_CHECK(simplex.pe != nullptr, "an element simplex without its element\n");
      const bool hasB2t = !simplex.pe->geomPropBase.betaKeys.empty();
      // Elements with and without extrusion directions are switched on separately. An unwanted
      // element appends nothing, which is a normal result.
      if ((!sel_No_b2t && !hasB2t) || (!sel_b2t && hasB2t)) return 0;
      int appended = 0;
      for (PhyElementBaseInterior* interior : simplex.pe->interiorCellsBase) {
        PhySimplex part;
        part.setFromInterior(interior);
        if (sel.accepts(part)) {
          // Moved: the list's simplex keeps the part's id and its own vertex records.
          out.push_back(std::move(part));
          ++appended;
        }
      }
      return appended;
    }
    case simElementPartL:
      // Exactly one of pei and pef must name the part: both together stop here, and neither stops
      // below.
      if (simplex.pei != nullptr && simplex.pef != nullptr)
        QB_FATAL("(pef != NULL), only pei should be set for PhyElementBaseInterior\n");
      if (simplex.pei != nullptr)
        return splitInterior(simplex.pei, out, sel, onlyOperateCellsHavingFacetOnBoundary,
                             sel_No_b2t, sel_b2t);
      if (simplex.pef != nullptr)
        return splitFacet(simplex.pef, out, sel, onlyOperateCellsHavingFacetOnBoundary,
                          sel_No_b2t, sel_b2t);
      QB_FATAL("(pef == NULL), pef should be set for PhyElementBaseFacet\n");
    case simSubSimplexL:
      QB_FATAL("this is exactly the part that shoud be updated once general simplex subdivion "
               "based on function values and/or simplex size should be added.\n");
    default:
      QB_FATAL("unknown level!\n");
  }
}

void PhySimplex2PhySimplexDivide::print(std::ostream& out) {
  out << "PhySimplex2PhySimplexDivide\n" << "sel\n" << sel << '\n';
  out << "onlyOperateCellsHavingFacetOnBoundary\t" << (onlyOperateCellsHavingFacetOnBoundary ? 1 : 0)
      << '\n'
      << "sel_b2t\t" << (sel_b2t ? 1 : 0) << '\n'
      << "sel_No_b2t\t" << (sel_No_b2t ? 1 : 0) << '\n';
}

// ---- evaluation output ----

void PhySimplexProcessEvalIO::process(const std::vector<int>& path, int, int index,
                                      PhySimplex& simplex) {
  // -1 stands for the smallest level of the output streams. The path must have at least as many
  // entries as the key, as these choose the stream.
  const int key = keyLength == -1 ? outputStreams.minLevel : keyLength;
  if (static_cast<int>(path.size()) < key) {
    std::string text;
    for (std::size_t k = 0; k < path.size(); ++k) text += (k ? "-" : "") + std::to_string(path[k]);
    QB_FATAL("the evaluation output path (" + text + ") is shorter than its stream key of " +
             std::to_string(key) + " entries\n");
  }
  std::vector<int> rest;
  std::ofstream* stream = outputStreams.getOutputStream(path, rest, printIndicesOption == 1, key);
  if (stream == nullptr)
    QB_FATAL("no evaluation output stream for a path of " + std::to_string(path.size()) +
             " entries at key length " + std::to_string(key) + "\n");
  // Option 1 writes the indices left over after the stream key, option 2 the whole path, and
  // another value no indices.
  const std::vector<int>* indices =
      printIndicesOption == 1 ? &rest : (printIndicesOption == 2 ? &path : nullptr);
  if (indices != nullptr) {
    if (outputStreams.binary) {
      // Count and indices are written as 32-bit numbers, so the record has the same width wherever
      // size_t differs.
      writeBinary(*stream, static_cast<std::int32_t>(indices->size()));
      for (int i : *indices) writeBinary(*stream, static_cast<std::int32_t>(i));
    } else {
      stream->precision(22);
      if (printTextSeparators) *stream << "ind:\tsz\t";
      *stream << indices->size() << '\t';
      // With separators the indices 0 and 3 appear as "ind:", "sz", 2, 0, 3 and ":", parted by
      // tabs; without them only the numbers remain.
      for (int i : *indices) *stream << i << '\t';
      if (printTextSeparators) *stream << ":";
    }
  }
  simplex.freeFormatOutput(vertSelMethod, *stream, outputStreams.binary, index,
                           printTextSeparators);
}
// ---- projection and cell output ----

namespace {

bool hasExtrusionDirections(const PhyElementBase* pe) {
  // A simplex without an element counts as one without extrusion directions.
  return pe != nullptr && !pe->geomPropBase.betaKeys.empty();
}

// The one line per run that says that cells of elements with extrusion directions are not
// written through simplices.
bool gExtrudedCellsReported = false;
void clearExtrudedCellsReported() { gExtrudedCellsReported = false; }
const StateResetRegistrar kExtrudedCellsReportedReset("extruded cells through simplices note",
                                                      StateScope::PerRun,
                                                      &clearExtrudedCellsReported);

// The projection of the fields' values at the points of quad (out[b]: the coefficients of every
// component of field b), as projectQuadPtValues makes it, with the values of the points kept from
// call to call: a projection makes no new value list per quadrature point.
void projectKeepingPointValues(PhyPostProcessFields& fields, PhyQuadBasisData& quad,
                               const ProjectionMatrix& matrix, std::vector<dTensor>& out) {
  thread_local std::vector<PhyPostProcessFields::ValueList> values;
  const int numQuad = quad.numQuad;
  // Has to come before the first use of values[0], whose tensors give the number and shape of the
  // fields.
  if (numQuad == 0) QB_FATAL("0 number of quads!\n");
  const int dof = matrix.extent(0);
  QB_CHECK(matrix.extent(1) == numQuad,
           "projection matrix columns differ from the number of quadrature points\n");
  // The list only grows. After a larger projection it holds entries beyond numQuad, which are left
  // over and must not be read.
  if (values.size() < static_cast<std::size_t>(numQuad))
    values.resize(static_cast<std::size_t>(numQuad));
  for (int q = 0; q < numQuad; ++q)
    fields(quad.quadPts(q), quad.quadPtCellIndex(q), values[static_cast<std::size_t>(q)],
           fields.intS);
  const std::size_t numFields = values[0].size();
  out.resize(numFields);
  blitz::Array<int, 1> lims(2);
  lims(0) = 0;
  lims(1) = dof;
  for (std::size_t b = 0; b < numFields; ++b) {
    dTensor& target = out[b];
    target.state = 2;
    projection_detail::copyShape(target.tensor, values[0][b]);
    target.lims.resize(2);
    target.lims = lims;
    const int nc = values[0][b].numComponents();
    for (int c = 0; c < nc; ++c) {
      auto& row = target.tensor[c];
      row.resetRange(0, dof);
      for (int j = 0; j < dof; ++j) {
        // Each coefficient is a matrix row times the point values of one component: the row (0.5,
        // 0.5) with the values 2 and 4 gives 3.
        double sum = 0.0;
        for (int q = 0; q < numQuad; ++q)
          sum += matrix(j, q) * values[static_cast<std::size_t>(q)][b][c];
        row.values(j) = sum;
      }
    }
  }
}

// The request of the cell output, kept by the thread from element to element so that its point
// holder stays warm: each call gives it its cells and request set (a request made anew has the
// same flags, which the cell output does not read). The run reset drops it.
std::unique_ptr<PhyPostProcessFields>& keptCellOutputRequest() {
  thread_local std::unique_ptr<PhyPostProcessFields> request;
  return request;
}

void dropCellOutputRequest() { keptCellOutputRequest().reset(); }

const StateResetRegistrar kCellOutputRequestReset("kept cell-output request", StateScope::PerRun,
                                                  &dropCellOutputRequest);

PhyPostProcessFields& cellOutputRequest(const std::vector<PhyIntCellBASE*>& cells, int table) {
  std::unique_ptr<PhyPostProcessFields>& request = keptCellOutputRequest();
  if (!request) {
    request = std::make_unique<PhyPostProcessFields>(cells, intSPostProcess, table);
    return *request;
  }
  // The kept request still describes the previous element, so each argument of the constructor is
  // set again here. A new argument that varies between calls would have to be added as well. The
  // reference is good until the next call or reset in this thread.
  request->cells.assign(cells.begin(), cells.end());
  request->numCells = static_cast<int>(cells.size());
  request->intS = intSPostProcess;
  request->tableIndex = table;
  return *request;
}

}  // namespace

bool PhySimplex::project(PhyPostProcessFields& fields, int dimIn, int baseType, int basisMode,
                         int basisOrder, std::vector<dTensor>& out, int fieldMaxPolyOrder,
                         int index) {
  (void)index;
  // Kept from call to call: the point objects of one projection serve the next.
  thread_local PhyQuadBasisData quad;
  // Stays null when there is a single cell. Several cells need the geometry of the whole interior,
  // and a piece needs its own.
  const gCellGeomProp* geometry = nullptr;
  // Held by the function, not by the switch, because quad uses the set until the projection is
  // done.
  std::unique_ptr<GeomCellSet> cellSet;
  switch (level) {
    case simSubSimplexL: {
      if (!computeGeomProp()) QB_FATAL("cannot compute geomProp!\n");
      QB_CHECK(!intCells.empty() && intCells[0] != nullptr,
               "a sub-simplex without its integration cell\n");
      geometry = geomProp.get();
      cellSet = std::make_unique<GeomCellSet>(*intCells[0], geomProp.get());
      GeomCellSet* sets[] = {cellSet.get()};
      quad.setCellSets(std::vector<GeomCellSet*>(sets, sets + 1), measure1);
      break;
    }
    case simElementL: {
      QB_CHECK(pe != nullptr, "an element simplex without its element\n");
      // False means that this simplex cannot be projected as a whole; both callers treat it as
      // fatal, so elements with extrusion directions have to be cut into pieces first.
      if (hasExtrusionDirections(pe)) return false;
      if (intCells.empty()) getIntCells(intCells);
      if (pe->interiorCellsBase.size() == 1) {
        if (intCells.size() >= 2) geometry = pe->interiorCellsBase[0]->getGeomProp();
      } else if (basisMode == naturalM) {
        // Without a single interior there is no one geometry to give the basis, and naturalM is
        // refused for such an element.
        return false;
      }
      break;
    }
    case simElementPartL:
      if (intCells.size() >= 2) {
        if (pei != nullptr) {
          if (hasExtrusionDirections(pe)) return false;
          geometry = pei->getGeomProp();
        } else if (pef != nullptr) {
          QB_FATAL("(pef != NULL)\n");
        }
      }
      break;
    default:
      QB_FATAL("invalid level\n");
  }
  if (level != simSubSimplexL) quad.setIntCells(intCells, intCells.size() == 1 ? measure1 : Omega);
  PhyModeBasis basis(dimIn, static_cast<BasisType>(baseType), basisOrder,
                     static_cast<BasisMode>(basisMode), geometry);
  ModeBasisProjection projection;
  projection.set(&basis, &quad);
  // quad comes back from an earlier call with that call's integration order, so the order is
  // cleared before the matrix is computed for this one.
  quad.resetIntegrationOrder();
  projection.computeProjectionMatrix(fieldMaxPolyOrder);
  projectKeepingPointValues(fields, quad, projection.quadPtVals2ProjectionCoefficientsMatrix, out);
  // cellSet is destroyed on return while quad lives on, so its list is emptied first, as in
  // integrate.
  if (cellSet) quad.setCellSets({}, measure1);
  return true;
}

void PhySimplex::cellOutput(std::vector<double>& values, std::ostream* out, bool printGeometryOn,
                            int ppt, int fieldMaxPolyOrder) {
  // 1. An element goes either as its interior simplices or as its integration-cell simplices.
  if (pei == nullptr || level == simElementL) return;
  // These two tests give each element one route: an extruded one is written by its pieces, any
  // other by its whole part. Dropping either would write cells twice when both levels are walked.
  if (level == simElementPartL && hasExtrusionDirections(pe)) return;
  if (level == simSubSimplexL && !hasExtrusionDirections(pe)) return;
  // ppt selects the basis type, mode and order from the configuration, so it is checked before it
  // serves as an index.
  if (ppt < 1 || ppt > 3) QB_FATAL("unknown ppt!\n");
  // 2.
  QB_CHECK(phyConf != nullptr && phyConf->treePostProcessConfig != nullptr,
           "the cell output through simplices needs the run's post-processing configuration\n");
  const PhyPostProcessConfig& config = *phyConf->treePostProcessConfig;
  // 3.-4.
  if (intCells.empty()) getIntCells(intCells);
  PhyPostProcessFields& fields = cellOutputRequest(intCells, ppt);
  std::vector<dTensor> coefficients;
  if (!project(fields, dim, config.baseTypes[ppt], config.basisModes[ppt], config.basisOrders[ppt],
               coefficients, fieldMaxPolyOrder, 0))
    QB_FATAL("could not compute projection coefficients\n");
  // 5.
  if (ppt == 2) {
    // For ppt 2 the coefficients go to values and the stream is not used, so a null stream is
    // allowed. For 1 and 3 a null stream means that nothing is written.
    packSolidProjection(values, coefficients);
    return;
  }
  if (out == nullptr) return;
  if (printGeometryOn) printGeometry(*out);
  writeTensorRange(*out, coefficients, dim, config.basisOrders[ppt]);
}

void writeInteriorThroughSimplices(PhyElementBaseInterior& interior, std::vector<double>& values,
                                   std::ostream* out, bool printGeometry, int ppt,
                                   int fieldMaxPolyOrder) {
  if (hasExtrusionDirections(interior.pe)) {
    std::vector<PhySimplex> pieces;
    splitInterior(&interior, pieces, SimplexSelection(), false, false, true);
    // A piece of an extruded element passes the route tests in cellOutput, while the whole
    // interior would be turned away there.
    for (PhySimplex& piece : pieces)
      piece.cellOutput(values, out, printGeometry, ppt, fieldMaxPolyOrder);
    // The note appears only when the cut gave no pieces at all, and once per run, so a large mesh
    // does not repeat it for every cell.
    if (pieces.empty() && !gExtrudedCellsReported) {
      std::cerr << "cells of elements with extrusion directions are not written through "
                   "simplices\n";
      gExtrudedCellsReported = true;
    }
    return;
  }
  PhySimplex simplex;
  simplex.setFromInterior(&interior);
  simplex.cellOutput(values, out, printGeometry, ppt, fieldMaxPolyOrder);
}

void PhySimplexProcessProjection::process(const std::vector<int>& path, int, int index,
                                          PhySimplex& simplex) {
  const std::size_t lists[] = {ppt.size(), baseTypes.size(), basisModes.size(),
                               basisOrders.size(), fieldMaxPolyOrders.size()};
  std::size_t shortest = lists[0];
  // The five lists run in parallel, so an index must lie within the shortest: with lengths 3, 3,
  // 2, 3 and 3, index 2 stops.
  for (std::size_t n : lists) shortest = std::min(shortest, n);
  if (index < 0 || static_cast<std::size_t>(index) >= shortest)
    QB_FATAL("the projection process has no index " + std::to_string(index) +
             ": its lists hold " + std::to_string(shortest) + "\n");
  const std::size_t k = static_cast<std::size_t>(index);
  // 1.
  std::ostream* stream = printObject.getStream(path);
  // 2.
  if (intS == intSPostProcess) {
    // cellOutput fills this list for ppt 2 only; it is dropped here, and in that case the stream
    // receives nothing.
    std::vector<double> unused;
    simplex.cellOutput(unused, stream, true, ppt[k], fieldMaxPolyOrders[k]);
    return;
  }
  if (intS != intSFreePostProcess)
    QB_FATAL("other intS options are not implemented/applicable!\n");
  // 3.
  if (simplex.intCells.empty()) simplex.getIntCells(simplex.intCells);
  // Made anew for every simplex because its flags are changed below; the kept request of the cell
  // output is not touched.
  PhyPostProcessFields fields(simplex.intCells, intSFreePostProcess, 0);
  if (phyConf != nullptr && !phyConf->subConf.empty() && phyConf->subConf[0] != nullptr) {
    PhyRefSln none;
    fields.flags->setFromRefSln(0, none);
    // Assigned after setFromRefSln so that the answer of the first sub-configuration is the one
    // that stands.
    fields.flags->computeExact = phyConf->subConf[0]->hasExactSolution();
  }
  std::vector<dTensor> coefficients;
  if (!simplex.project(fields, simplex.dim, baseTypes[k], basisModes[k], basisOrders[k],
                       coefficients, fieldMaxPolyOrders[k], index))
    QB_FATAL("could not compute tensor coefficients for old geometry\n");
  // A null stream skips the writing only; the projection has run and its errors have been
  // reported.
  if (stream == nullptr) return;
  simplex.printGeometry(*stream);
  writeTensorRange(*stream, coefficients, simplex.dim, basisOrders[k]);
}

void PhySimplexProcessProjection::print(std::ostream& out) {
  out << "PhySimplexProcessProjection\n" << "intS\t" << intS << '\n';
  out << "ppt\n" << "\nsz\t" << ppt.size() << '\n';
  for (int v : ppt) out << v << '\n';
  out << '\n';
  out << "baseTypes\n" << "\nsz\t" << baseTypes.size() << '\n';
  for (int v : baseTypes) out << static_cast<BasisType>(v) << '\n';
  out << '\n';
  out << "basisModes\n" << "\nsz\t" << basisModes.size() << '\n';
  for (int v : basisModes) out << static_cast<BasisMode>(v) << '\n';
  out << '\n';
  out << "basisOrders\n" << basisOrders << '\n';
  out << "fieldMaxPolyOrders\n" << fieldMaxPolyOrders << '\n';
  out << "printObject\n";
  printObject.print(out);
  out << '\n';
}

}  // namespace qb

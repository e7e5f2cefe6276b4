/*
 * Implements a scalar physics whose results come from one shared probe, a run configuration that
 * uses it, and small spacetime meshes built cell by cell. ScopedScalarPhysics replaces the probe
 * and registers the maker; physics objects made afterwards read their answers from that probe and
 * count their calls in it. ElementRun publishes its configuration through qb::phyConf and maps
 * descriptor flag 1 to the test physics, the same flag PhysicsComplex gives its cells. A complex
 * must therefore be paired with a run, and linkElementCells then ties the mesh's physics cells to
 * an element that has been set up on them.
 */
#include "support/physics/physicsfixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

#include "mesh/meshtestsupport.h"
#include "physics/core/phycell.h"
#include "numerics/ptcoords.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qbtest {

using qb::newMesh::CellH;
using qb::newMesh::SDGCell;

// ---- the test physics ----

namespace {
// Made anew rather than assigned: an empty derivative tensor cannot be assigned.
std::unique_ptr<ScalarPhysicsProbe>& probeHolder() {
  static std::unique_ptr<ScalarPhysicsProbe> probe = std::make_unique<ScalarPhysicsProbe>();
  return probe;
}
}  // namespace

// The reference lasts until the next ScopedScalarPhysics is constructed, because that replaces the
// probe object. Fetch it again after that rather than keeping it.
ScalarPhysicsProbe& scalarPhysicsProbe() { return *probeHolder(); }

namespace {

// A negative e_Index selects the interior and 0 upwards a facet, so with three facets -1 gives eI,
// 2 gives eF[2] and 3 throws. An rT other than 1 selects cVal, so callers wanting both frames must
// call once per frame.
qb::PhySideFields& sideOf(qb::PhyFieldVals& fldVals, int e_Index, int rT) {
  qb::PhyElementFields& frame = rT == 1 ? fldVals.rVal : fldVals.cVal;
  if (e_Index < 0) return frame.eI;
  if (e_Index >= static_cast<int>(frame.eF.size()))
    throw std::out_of_range("the test physics was asked for a side its holder lacks");
  return frame.eF[static_cast<std::size_t>(e_Index)];
}

// rT 2 writes both frames, as a physics that computes in the global frame and rotates would.
void writeValue(qb::PhyFieldVals& fldVals, int e_Index, int rT, const qb::PhyFldC& key,
                const qb::vTensor<double>& value) {
  for (int frame = 0; frame < 2; ++frame) {
    // Frame 0 is cVal and frame 1 is rVal: rT 0 skips the second pass, rT 1 skips the first, and
    // rT 2 skips neither.
    if ((rT == 0 && frame == 1) || (rT == 1 && frame == 0)) continue;
    qb::vTensor<double>& target = sideOf(fldVals, e_Index, frame).eVals[key];
    target = value;
  }
}

std::unique_ptr<qb::PhyPhysics> makeScalarTestPhysics(int subConfigIndex) {
  auto physics = std::make_unique<ScalarTestPhysics>();
  // Needed before the first wave-speed question, since getWaveSpeed looks this index up in
  // waveSpeedBySubConfig.
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

}  // namespace

ScalarTestPhysics::ScalarTestPhysics() { ++scalarPhysicsProbe().made; }

// Counts in the probe current at destruction, which is not the one that counted the construction
// if the probe was replaced in between.
ScalarTestPhysics::~ScalarTestPhysics() { ++scalarPhysicsProbe().destroyed; }

void ScalarTestPhysics::Compute_Val_Vel(qb::ptCoords&, qb::PhyFieldVals& fldVals,
                                        qb::CellBasisValues&, int e_Index, qb::ValDValReq req,
                                        int rT) {
  ScalarPhysicsProbe& probe = scalarPhysicsProbe();
  // Counted before the request is looked at, so a call that asks for no value still shows up in
  // valCalls.
  ++probe.valCalls;
  if (req.value) writeValue(fldVals, e_Index, rT, qb::PhyFldC(qb::pf_Vel, qb::Val), probe.velValue);
}

void ScalarTestPhysics::Compute_DX_Vel(qb::ptCoords&, qb::PhyFieldVals& fldVals,
                                       qb::CellBasisValues&, int e_Index, qb::ValDValReq req,
                                       int rT) {
  ScalarPhysicsProbe& probe = scalarPhysicsProbe();
  ++probe.dxCalls;
  const qb::PhyFldC key(qb::pf_Vel, qb::DX);
  if (req.value) writeValue(fldVals, e_Index, rT, key, probe.velDX);
  // State 0 marks a derivative the test has not set. It is skipped even when requested, because an
  // empty derivative tensor cannot be assigned.
  if (req.derivative && probe.velDXDerivative.state != 0) {
    for (int frame = 0; frame < 2; ++frame) {
      if ((rT == 0 && frame == 1) || (rT == 1 && frame == 0)) continue;
      sideOf(fldVals, e_Index, frame).eDValDeI[key] = probe.velDXDerivative;
    }
  }
}

// Sources are tried in order: the kept answer, the function of the first coordinate, the list per
// sub-configuration, then the plain waveSpeed. The count and the descriptor are recorded first, so
// they also cover questions answered from the kept value.
double ScalarTestPhysics::getWaveSpeed(const qb::GPDescriptor& desc, qb::ptCoords& crds, int) {
  ScalarPhysicsProbe& probe = scalarPhysicsProbe();
  ++probe.waveSpeedCalls;
  probe.waveSpeedDesc = desc;
  // Zero is a valid kept speed; a negative one means nothing is kept yet.
  if (probe.keepsWaveSpeed && keptWaveSpeed >= 0.0) return keptWaveSpeed;
  double speed = probe.waveSpeed;
  if (probe.waveSpeedOfX != nullptr) {
    std::vector<double> x;
    crds.copyCoords(x);
    speed = probe.waveSpeedOfX(x.at(0));
  } else {
    // The loop does not stop at a match, so the last entry for an index wins: {0, 2.0}, {0, 3.0}
    // gives sub-configuration 0 the speed 3.0. Without a match the plain waveSpeed stands.
    for (const auto& entry : probe.waveSpeedBySubConfig)
      if (entry.first == subConfigIndex) speed = entry.second;
  }
  if (probe.keepsWaveSpeed) keptWaveSpeed = speed;
  return speed;
}

void ScalarTestPhysics::forgetCellValues() {
  ++scalarPhysicsProbe().cellValuesForgotten;
  // Back to the negative marker, so the next question is worked out from the probe again.
  keptWaveSpeed = -1.0;
}

int ScalarTestPhysics::initSubConfigData() { return scalarPhysicsProbe().materialKey; }

bool ScalarTestPhysics::Compute_SecondaryPhysics(const std::vector<qb::PhyFldC>& fields, int count,
                                                 const qb::GPDescriptor& desc, qb::ptCoords&, int,
                                                 qb::PhyFldCKeyedMap<qb::vTensor<double>>& values,
                                                 int, const qb::VECTOR&, double) {
  ScalarPhysicsProbe& probe = scalarPhysicsProbe();
  ++probe.exactCalls;
  probe.exactDesc = desc;
  // Bounded by both count and the list's size, so a count larger than the list does not read past
  // its end.
  for (int i = 0; i < count && i < static_cast<int>(fields.size()); ++i) {
    qb::vTensor<double>& value = values[fields[static_cast<std::size_t>(i)]];
    // The order is set before the write so that value() refers to a single scalar, whatever the
    // entry held before.
    value.setOrderType(0, qb::tenFULL);
    value() = probe.exactValue;
  }
  return true;
}

ScopedScalarPhysics::ScopedScalarPhysics()
    : previous(qb::physicsMakerOf(kScalarTestPhysicsType)) {
  // The old maker was already read in the initializer list, before the registration below
  // overwrites it. Nested scopes thus restore correctly when they end in reverse order.
  probeHolder() = std::make_unique<ScalarPhysicsProbe>();
  qb::registerPhysicsMaker(kScalarTestPhysicsType, &makeScalarTestPhysics);
}

ScopedScalarPhysics::~ScopedScalarPhysics() {
  // The probe itself is left in place, so its counts can still be read after the scope ends.
  qb::registerPhysicsMaker(kScalarTestPhysicsType, previous);
}

// ---- the run configuration ----

ScalarTestSubConfig::ScalarTestSubConfig()
    : qb::PhySubConfig(static_cast<qb::physicsT>(kScalarTestPhysicsType)) {
  computablePhyFlds.insert(qb::pf_Vel);
}

void ScalarTestSubConfig::setScalarTensorField(const qb::PhyBasisOrderDesc& basis,
                                               qb::phyF field) {
  qb::PhyBasisOrderDescPair pair;
  pair.descriptions[0] = basis;
  // This assign and those below replace earlier contents, so the lists keep one entry, in step
  // with the two counts set to 1.
  pFldMaker.assign(1, pair);
  qb::phyTensorFieldMaker maker;
  maker.tDim = -1;
  maker.tOrder = 0;
  maker.phyFld = field;
  maker.mappFld = 0;
  phyTenMaker.assign(1, maker);
  apFields.assign(1, static_cast<int>(field));
  numberOfAPFields = 1;
  maxPossibleNumInterpolatedFields = 1;
  computablePhyFldsIncludingInterpolatedFields.insert(field);
}

ElementRun::ElementRun(int spaceDim, bool facetTerms, int numSubConfigs)
    : run(std::make_unique<qb::PhyConfig>()) {
  qb::installPhySubConfigs();
  // Time is added to the space coordinates: spaceDim 1 gives 2 coordinates in total.
  run->coordMng.setUp(true, spaceDim + 1, spaceDim);
  run->numConfig = numSubConfigs;
  run->subConfig4MatDB.assign(static_cast<std::size_t>(numSubConfigs), nullptr);
  run->ownsSubConfig4MatDB.assign(static_cast<std::size_t>(numSubConfigs), false);
  for (int i = 0; i < numSubConfigs; ++i) {
    auto* sub = new ScalarTestSubConfig;
    // A plain back pointer; it stays valid because the configuration lives on the heap and
    // ElementRun cannot be copied.
    sub->pConf = run.get();
    sub->subConfigIndex = i;
    run->subConf.emplace_back(sub);
    run->physicsTypes.push_back(kScalarTestPhysicsType);
  }
  run->physicsType2SubConfig.emplace(kScalarTestPhysicsType, 0);
  setPhysicsSet(1, {{0, kScalarTestPhysicsType}}, facetTerms);
  // Published last, when the sub-configurations and the physics set are in place.
  qb::phyConf = run.get();
}

ElementRun::~ElementRun() {
  // Clears the global only if it still points here, so a run made later and still current is not
  // disturbed. This happens before the member run is freed, so the global is not left dangling.
  if (qb::phyConf == run.get()) qb::phyConf = nullptr;
}

ScalarTestSubConfig& ElementRun::sub(int i) {
  // A bad index throws std::out_of_range, and a sub-configuration of another class throws
  // std::bad_cast.
  return dynamic_cast<ScalarTestSubConfig&>(*run->subConf.at(static_cast<std::size_t>(i)));
}

void ElementRun::setPhysicsSet(int flag, const std::vector<std::pair<int, int>>& pairs,
                               bool facetTerms) {
  std::vector<qb::ElementPhysicsSet>& sets = run->elementPhysicsSets;
  // Grows the list so that flag is a valid index: flag 1 on an empty list makes two entries, with
  // entry 0 left at its default.
  if (static_cast<int>(sets.size()) <= flag) sets.resize(static_cast<std::size_t>(flag) + 1);
  qb::ElementPhysicsSet set;
  for (const auto& pair : pairs) {
    qb::SubConfigPhysicsSet one;
    one.intInterior = true;
    one.intFacet = facetTerms;
    one.subConfigIndex = pair.first;
    one.physicsT = pair.second;
    set.merge(one);
  }
  // The set was built from scratch, so this replaces the old one instead of adding to it.
  sets[static_cast<std::size_t>(flag)] = set;
}

qb::GPDescriptor descriptorOf(int flag) {
  qb::GPDescriptor d;
  d.setFlag(flag);
  return d;
}

// ---- complexes ----

PhysicsComplex::PhysicsComplex(PhysicsComplex&& other) noexcept
    : cells(std::move(other.cells)), topCells(std::move(other.topCells)) {
  // The complex deletes what its list holds, so the source must end up with an empty list or the
  // cells would be deleted twice.
  other.cells.clear();
  other.topCells.clear();
}

PhysicsComplex& PhysicsComplex::operator=(PhysicsComplex&& other) noexcept {
  // Without this test a self-move would delete the cells it is meant to keep.
  if (this != &other) {
    destroy();
    cells = std::move(other.cells);
    topCells = std::move(other.topCells);
    other.cells.clear();
    other.topCells.clear();
  }
  return *this;
}

PhysicsComplex::~PhysicsComplex() { destroy(); }

void PhysicsComplex::destroy() {
  // Cells are listed after the facets they are built on, so walking backwards deletes a cell
  // before its facets.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) delete *it;
  cells.clear();
  topCells.clear();
}

// Hands the cell over to the complex, which deletes it later. Add each cell once, and after its
// facets, since destroy() relies on that order.
void PhysicsComplex::add(SDGCell* cell) {
  cells.push_back(cell);
  auto* pc = new qb::PhyCell;
  pc->desc.setFlag(1);
  CellH(cell).SetAuxiliaryData(pc);
}

CellH PhysicsComplex::top(int i) const { return CellH(topCells.at(static_cast<std::size_t>(i))); }

std::vector<CellH> PhysicsComplex::tops() const {
  std::vector<CellH> out;
  for (SDGCell* cell : topCells) out.emplace_back(cell);
  return out;
}

CellH PhysicsComplex::byId(std::int64_t id) const {
  for (SDGCell* cell : cells)
    if (CellH(cell).GetID() == id) return CellH(cell);
  // An unknown id gives a default handle, not an exception.
  return CellH();
}

qb::PhyCell& PhysicsComplex::physicsCell(const CellH& cell) {
  qb::PhyCell* pc = qb::physicsCellOf(cell);
  if (pc == nullptr) throw std::logic_error("the cell has no physics cell");
  return *pc;
}

void PhysicsComplex::setFacetType(const CellH& facet, qb::phyCell_t ct, bool ini) {
  physicsCell(facet).cellT = qb::PhyCellType(ct, ini);
}

void PhysicsComplex::setDescriptorFlag(int flag) {
  for (SDGCell* cell : cells) physicsCell(CellH(cell)).desc.setFlag(flag);
}

PhysicsComplex PhysicsComplex::triangle(std::int64_t firstId) {
  const double unit[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  return triangleAt(unit, firstId);
}

PhysicsComplex PhysicsComplex::triangleAt(const double (&corners)[3][2], std::int64_t firstId) {
  PhysicsComplex c;
  const std::int64_t f = firstId;
  // The time coordinate is the fourth one of a mesh vertex, so corner (x, t) is passed as (x, 0,
  // 0, t).
  SDGCell* a = meshtest::vertex(f, corners[0][0], 0, 0, corners[0][1]);
  SDGCell* b = meshtest::vertex(f + 1, corners[1][0], 0, 0, corners[1][1]);
  SDGCell* v = meshtest::vertex(f + 2, corners[2][0], 0, 0, corners[2][1]);
  // Edge i leaves out vertex i, which makes it facet i of the triangle: e0 joins b and v and lacks
  // a.
  SDGCell* e0 = meshtest::cell(f + 3, {b, v});
  SDGCell* e1 = meshtest::cell(f + 4, {a, v});
  SDGCell* e2 = meshtest::cell(f + 5, {a, b});
  SDGCell* t = meshtest::cell(f + 6, {e0, e1, e2});
  for (SDGCell* s : {a, b, v, e0, e1, e2, t}) c.add(s);
  c.topCells = {t};
  setFacetType(CellH(e0), qb::outflowT);
  setFacetType(CellH(e1), qb::boundaryT);
  setFacetType(CellH(e2), qb::inflowT, true);
  return c;
}

PhysicsComplex PhysicsComplex::twoTriangles() {
  PhysicsComplex c = triangle();
  // These lookups rely on triangle() numbering from 1: vertices 1 to 3, edges 4 to 6, triangle 7.
  // The new cells therefore start at 8.
  SDGCell* b = c.byId(2).get();
  SDGCell* v = c.byId(3).get();
  SDGCell* shared = c.byId(4).get();
  SDGCell* d = meshtest::vertex(8, 1, 0, 0, 1);
  SDGCell* top = meshtest::cell(9, {d, v});
  SDGCell* side = meshtest::cell(10, {b, d});
  // Vertices (b, d, v): facet 0 d-v, facet 1 b-v (shared), facet 2 b-d.
  SDGCell* t = meshtest::cell(11, {top, shared, side});
  // The shared edge, b and v are already in the list; adding them again would delete them twice.
  for (SDGCell* s : {d, top, side, t}) c.add(s);
  c.topCells.push_back(t);
  // triangle() typed this edge as outflow; with a cell on both sides it becomes interior.
  setFacetType(CellH(shared), qb::interiorT);
  setFacetType(CellH(top), qb::outflowT);
  setFacetType(CellH(side), qb::boundaryT);
  return c;
}

PhysicsComplex PhysicsComplex::tetrahedron() {
  const double unit[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  return tetrahedronAt(unit);
}

PhysicsComplex PhysicsComplex::tetrahedronAt(const double (&corners)[4][3]) {
  PhysicsComplex c;
  double p[4][4] = {};
  for (int i = 0; i < 4; ++i) {
    p[i][0] = corners[i][0];
    // Index 2 stays zero and time goes to index 3: corner (0, 0, 1) becomes (0, 0, 0, 1).
    p[i][1] = corners[i][1];
    p[i][3] = corners[i][2];
  }
  meshtest::Tet tet(p, 1);
  for (SDGCell* s : tet.all) c.add(s);
  c.topCells = {tet.tet};
  setFacetType(CellH(tet.face[0]), qb::outflowT);
  setFacetType(CellH(tet.face[1]), qb::boundaryT);
  setFacetType(CellH(tet.face[2]), qb::boundaryT);
  setFacetType(CellH(tet.face[3]), qb::inflowT, true);
  return c;
}

PhysicsComplex PhysicsComplex::timeSegment() {
  PhysicsComplex c;
  SDGCell* a = meshtest::vertex(1, 0, 0, 0, 0);
  SDGCell* b = meshtest::vertex(2, 0, 0, 0, 1);
  SDGCell* s = meshtest::cell(3, {a, b});
  for (SDGCell* cell : {a, b, s}) c.add(cell);
  c.topCells = {s};
  // The facets of a segment are its end points, so here vertices receive the facet types.
  setFacetType(CellH(a), qb::inflowT, true);
  setFacetType(CellH(b), qb::outflowT);
  return c;
}

PhysicsComplex PhysicsComplex::kuhnPentatopes(int count) {
  if (count < 0 || count > 24) throw std::invalid_argument("the unit 4-cube has 24 Kuhn simplices");
  PhysicsComplex c;
  // Cells by their sorted corners (a corner's bit k is its coordinate k); facet i of a cell is
  // the one without its corner i.
  std::map<std::vector<int>, SDGCell*> made;
  std::int64_t id = 1;
  // Builds facets first, by recursion down to single corners, and returns the existing cell when
  // the corner list was met before. Neighbouring simplices thus share their lower cells, and c
  // receives facets before the cells on them.
  std::function<SDGCell*(const std::vector<int>&)> build =
      [&](const std::vector<int>& corners) -> SDGCell* {
    const auto found = made.find(corners);
    if (found != made.end()) return found->second;
    SDGCell* cell = nullptr;
    if (corners.size() == 1) {
      const int b = corners[0];
      // Corner 5 is binary 0101, so it becomes the vertex (1, 0, 1, 0).
      cell = meshtest::vertex(id++, b & 1, (b >> 1) & 1, (b >> 2) & 1, (b >> 3) & 1);
    } else {
      std::vector<SDGCell*> facets;
      for (std::size_t m = 0; m < corners.size(); ++m) {
        std::vector<int> facet = corners;
        facet.erase(facet.begin() + static_cast<std::ptrdiff_t>(m));
        facets.push_back(build(facet));
      }
      cell = meshtest::cell(id++, facets);
    }
    c.add(cell);
    made[corners] = cell;
    return cell;
  };
  std::array<int, 4> axes = {0, 1, 2, 3};
  std::map<std::vector<int>, int> tetUses;
  for (int p = 0; p < count; ++p) {
    std::vector<int> corners = {0};
    // Each step sets one more bit, so the corners come out in ascending order and work as map keys
    // without sorting. Axes 0, 1, 2, 3 give 0, 1, 3, 7, 15; the next permutation 0, 1, 3, 2 gives
    // 0, 1, 3, 11, 15, and both contain the tetrahedron 0, 1, 3, 15.
    for (int axis : axes) corners.push_back(corners.back() | (1 << axis));
    c.topCells.push_back(build(corners));
    for (std::size_t m = 0; m < corners.size(); ++m) {
      std::vector<int> facet = corners;
      facet.erase(facet.begin() + static_cast<std::ptrdiff_t>(m));
      ++tetUses[facet];
    }
    std::next_permutation(axes.begin(), axes.end());
  }
  // Bit 8 is the time coordinate. With count 1, tetrahedron 0, 1, 3, 7 lies at t = 0 and is
  // inflow, while the other four are boundary. With a smaller count, a tetrahedron whose neighbour
  // was not built has one use and is typed boundary. Outflow first appears at count 19, the first
  // permutation that starts with the time axis.
  for (const auto& [corners, uses] : tetUses) {
    const bool allEarly = std::all_of(corners.begin(), corners.end(), [](int b) { return !(b & 8); });
    const bool allLate = std::all_of(corners.begin(), corners.end(), [](int b) { return b & 8; });
    const CellH facet(made.at(corners));
    if (uses == 2) setFacetType(facet, qb::interiorT);
    else if (allEarly) setFacetType(facet, qb::inflowT, true);
    else if (allLate) setFacetType(facet, qb::outflowT);
    else setFacetType(facet, qb::boundaryT);
  }
  return c;
}

// ---- element links ----

void linkElementCells(qb::PhyElementBase& element, int locInPatch) {
  for (int i = 0; i < element.numInteriorCellsBase; ++i) {
    const qb::PhyElementBaseInterior* interior =
        element.interiorCellsBase[static_cast<std::size_t>(i)];
    // Empty slots are skipped without renumbering, so the index stored in a link is still the
    // cell's position in the element.
    if (interior == nullptr) continue;
    PhysicsComplex::physicsCell(interior->geomCell).i2e.set(locInPatch, i, true, &element);
  }
  for (int k = 0; k < element.numFacetCellsBase; ++k) {
    const qb::PhyElementBaseFacet* facet = element.facetCellsBase[static_cast<std::size_t>(k)];
    if (facet == nullptr) continue;
    PhysicsComplex::physicsCell(facet->geomCell).i2e.set(locInPatch, k, false, &element);
  }
}

void setNaturalBasis(qb::PhyElementBase& element, int dim, int p) {
  qb::PhyAlphaBeta order;
  order.alphaB = {p};
  element.dBasis.resize(1);
  element.dBasis[0].set(dim, order, qb::NATURALPOLY, qb::naturalM, qb::MONOMIALHIER, qb::naturalM, 0,
                        1, 0);
}

std::vector<std::vector<int>> naturalBasisPowers(const qb::PhyElementBase& element) {
  blitz::Array<blitz::Array<int, 1>, 1> table;
  element.dBasis[0].BASE.getMonomialPowers(table);
  std::vector<std::vector<int>> powers;
  for (int k = 0; k < table.extent(0); ++k) {
    std::vector<int> e;
    // Copied into plain vectors, which compare as a whole, whereas == on blitz arrays works
    // element by element.
    for (int j = 0; j < table(k).extent(0); ++j) e.push_back(table(k)(j));
    powers.push_back(e);
  }
  return powers;
}

qb::DerivOrderFlags everyDerivative(int parts) {
  qb::DerivOrderFlags r(parts);
  r.computeH = 1;
  r.computeDerOrderMax = 0;
  r.setAllFirst(1);
  r.setAllSecond(1);
  return r;
}

void placePointOnElement(qb::ptCoords& point, const qb::PhyElementBase& element,
                         const std::vector<double>& X) {
  point.setInteriorCell(element.elementCellAccess(true, 0));
  point.eCrdFacet.resize(static_cast<std::size_t>(element.numFacetCells()));
  for (int k = 0; k < element.numFacetCells(); ++k) {
    qb::CellCrd& block = point.eCrdFacet[static_cast<std::size_t>(k)];
    block.pei = element.elementCellAccess(false, k);
    // The block points into the point passed in, so it is valid only while that object stays at
    // its address.
    block.XC = &point.XC;
  }
  // Comes last, after the interior and facet blocks have been given their cells.
  point.setCartesianCrd(X);
}

bool sameBits(const qb::VECTOR& a, const qb::VECTOR& b) {
  if (a.extent(0) != b.extent(0)) return false;
  for (int f = 0; f < a.extent(0); ++f) {
    const double x = a(f), y = b(f);
    // Compares bytes, not values: 0.0 and -0.0 differ, and a NaN equals one with the same bits.
    // Two empty vectors count as the same.
    if (std::memcmp(&x, &y, sizeof(double)) != 0) return false;
  }
  return true;
}

}  // namespace qbtest

// Test support for the element and physics tests: a scalar test physics registered through the
// physics factory, a minimal run configuration that sets elements up with it, and small hand-built
// spacetime complexes whose cells carry physics cells.
//
// Typical use (one element of one 1+1-D triangle):
//
//   qbtest::ScopedScalarPhysics physics;         // maker registered, probe reset; undone after
//   qbtest::ElementRun run(1, /*facetTerms=*/true); // run configuration, descriptor 1 -> physics
//   qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::triangle();
//   qb::PhyElementBase element;
//   element.initFromCells({mesh.top(0)}, 0, qb::naturalM);
//   qbtest::linkElementCells(element, 0);          // what the patch set-up does
//
// Values the physics writes and the counts of its calls are in scalarPhysicsProbe(). Every object
// the factory makes during the test reads the same probe.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/commongp_classes.h"
#include "common/gpdescriptor.h"
#include "common/meshhandles.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/elementphysicsset.h"
#include "mesh/sdgcell.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/physicsfactory.h"
#include "tensor/phydtensor.h"
#include "tensor/phytensor.h"

namespace qb {
class PhyElementBase;
class PhyCell;
class ptCoords;
}

namespace qbtest {

// The physics type the test physics is registered for (its real maker comes back afterwards).
constexpr int kScalarTestPhysicsType = qb::pt_ODE;

// What the test physics writes and what it counts. Reset by ScopedScalarPhysics.
struct ScalarPhysicsProbe {
  // Written as (Vel, Val) and (Vel, DX) into the frame and side asked for.
  qb::vTensor<double> velValue;
  qb::vTensor<double> velDX;
  // Written as the derivatives of (Vel, DX) with respect to the interior element when asked for
  // and set (state not 0).
  qb::dTensor velDXDerivative;
  int valCalls = 0;
  int dxCalls = 0;
  int waveSpeedCalls = 0;
  // The descriptor of the last wave-speed question.
  qb::GPDescriptor waveSpeedDesc;
  // The wave speed at every point; per sub-configuration when listed there.
  double waveSpeed = 1.0;
  std::vector<std::pair<int, double>> waveSpeedBySubConfig;
  // When set, the wave speed at a point is this of its first coordinate (before the lists above).
  double (*waveSpeedOfX)(double x) = nullptr;
  // When set, the physics keeps its first answer, as the electromagnetic one does, until told to
  // forget its cell values (counted).
  bool keepsWaveSpeed = false;
  int cellValuesForgotten = 0;
  // The exact values the physics gives itself: every field asked for gets exactValue as a single
  // value; the calls are counted and the descriptor of the last one kept.
  double exactValue = 0.0;
  int exactCalls = 0;
  qb::GPDescriptor exactDesc;
  // initSubConfigData's answer: the material key (-1 none).
  int materialKey = -1;
  int made = 0;
  int destroyed = 0;
};
ScalarPhysicsProbe& scalarPhysicsProbe();

// A scalar physics: it computes the velocity field's value and gradient as the probe says, answers
// the probe's wave speed and a material key, and owns the sub-configuration's tensor fields.
class ScalarTestPhysics : public qb::PhyPhysics {
public:
  ScalarTestPhysics();
  ~ScalarTestPhysics() override;

  void Compute_Val_Vel(qb::ptCoords& crds, qb::PhyFieldVals& fldVals,
                       qb::CellBasisValues& basisShapes, int e_Index, qb::ValDValReq req,
                       int rT) override;
  void Compute_DX_Vel(qb::ptCoords& crds, qb::PhyFieldVals& fldVals,
                      qb::CellBasisValues& basisShapes, int e_Index, qb::ValDValReq req,
                      int rT) override;
  double getWaveSpeed(const qb::GPDescriptor& desc, qb::ptCoords& crds, int option) override;
  void forgetCellValues() override;
  int initSubConfigData() override;
  bool Compute_SecondaryPhysics(const std::vector<qb::PhyFldC>& fields, int count,
                                const qb::GPDescriptor& desc, qb::ptCoords& crds, int side,
                                qb::PhyFldCKeyedMap<qb::vTensor<double>>& values, int spaceDim,
                                const qb::VECTOR& space, double time) override;

  // The kept answer when the probe asks for one (negative: none yet).
  double keptWaveSpeed = -1.0;
};

// Registers ScalarTestPhysics for kScalarTestPhysicsType and resets the probe; the destructor puts
// the previous maker back.
class ScopedScalarPhysics {
public:
  ScopedScalarPhysics();
  ~ScopedScalarPhysics();
  ScopedScalarPhysics(const ScopedScalarPhysics&) = delete;
  ScopedScalarPhysics& operator=(const ScopedScalarPhysics&) = delete;

private:
  qb::PhysicsMaker previous = nullptr;
};

// A sub-configuration of the test physics: its field set is {Vel}, its tensor fields are set with
// setScalarTensorField (none at first).
class ScalarTestSubConfig : public qb::PhySubConfig {
public:
  ScalarTestSubConfig();

  // One scalar tensor field T on the basis description `basis` (dimension -1: the element's).
  void setScalarTensorField(const qb::PhyBasisOrderDesc& basis, qb::phyF field = qb::pf_T);
};

// A run configuration with `numSubConfigs` test sub-configurations and the element physics set
// of descriptor 1: (sub-configuration 0, the test type), integrating over facets when facetTerms
// is set. Coordinates: spaceDim space coordinates, then time. It is the current run (phyConf)
// while it lives.
class ElementRun {
public:
  explicit ElementRun(int spaceDim = 1, bool facetTerms = true, int numSubConfigs = 1);
  ~ElementRun();
  ElementRun(const ElementRun&) = delete;
  ElementRun& operator=(const ElementRun&) = delete;

  qb::PhyConfig& config() { return *run; }
  ScalarTestSubConfig& sub(int i);
  // Replaces (or adds) the element physics set of descriptor flag: these (sub-configuration,
  // physics type) pairs, integrating over facets or not. No pairs leaves the set empty.
  void setPhysicsSet(int flag, const std::vector<std::pair<int, int>>& pairs, bool facetTerms);

private:
  std::unique_ptr<qb::PhyConfig> run;
};

// A descriptor with one flag.
qb::GPDescriptor descriptorOf(int flag);

// Small spacetime complexes; every cell (vertices included) carries a physics cell with
// descriptor 1. Coordinates are (x, t) in 1+1 D and (x, y, t) in 2+1 D. The cells are freed top
// down with the complex.
class PhysicsComplex {
public:
  // The triangle (0, 0), (1, 0), (0, 1): facet 0 (1,0)-(0,1) outflow, facet 1 (0,0)-(0,1)
  // boundary, facet 2 (0,0)-(1,0) inflow on the initial time.
  // Ids from firstId: the vertices, the three edges, the triangle (firstId + 6).
  static PhysicsComplex triangle(std::int64_t firstId = 1);
  // The same complex with the corners (x, t) of (0, 0), (1, 0), (0, 1) moved to corners[0],
  // corners[1], corners[2].
  static PhysicsComplex triangleAt(const double (&corners)[3][2], std::int64_t firstId = 1);
  // That triangle and (1, 0), (1, 1), (0, 1) sharing the edge (1,0)-(0,1), an interior facet.
  // The second triangle's other edges are outflow (top) and boundary (x = 1).
  static PhysicsComplex twoTriangles();
  // The tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1) in 2+1 D: face i is opposite vertex i;
  // face 3 (the initial time) inflow on the initial time, face 0 outflow, faces 1, 2 boundary.
  static PhysicsComplex tetrahedron();
  // The same complex with the corners (x, y, t) moved to corners[0..3].
  static PhysicsComplex tetrahedronAt(const double (&corners)[4][3]);
  // The segment in time from (x, t) = (0, 0) to (0, 1) in 1+1 D: a point of space moving in time.
  // Ids: the vertices 1 (t = 0, inflow on the initial time) and 2 (t = 1, outflow), the segment 3.
  static PhysicsComplex timeSegment();
  // The first `count` (at most 24) simplices of the Kuhn triangulation of the unit 4-cube in
  // 3+1 D (x, y, z, t), sharing their lower cells: simplex p runs from the origin to (1,1,1,1)
  // along the axes in the order of the p-th permutation. A tetrahedron shared by two of them is
  // interior, one on t = 0 inflow on the initial time, one on t = 1 outflow, any other boundary.
  static PhysicsComplex kuhnPentatopes(int count);

  PhysicsComplex() = default;
  PhysicsComplex(PhysicsComplex&& other) noexcept;
  PhysicsComplex& operator=(PhysicsComplex&& other) noexcept;
  PhysicsComplex(const PhysicsComplex&) = delete;
  PhysicsComplex& operator=(const PhysicsComplex&) = delete;
  ~PhysicsComplex();

  // The top-dimensional cells, in the order above.
  qb::newMesh::CellH top(int i) const;
  std::vector<qb::newMesh::CellH> tops() const;
  qb::newMesh::CellH byId(std::int64_t id) const;
  static qb::PhyCell& physicsCell(const qb::newMesh::CellH& cell);
  // Sets the kind of a facet's physics cell.
  static void setFacetType(const qb::newMesh::CellH& facet, qb::phyCell_t ct, bool ini = false);
  // Every cell's descriptor flag.
  void setDescriptorFlag(int flag);

private:
  void add(qb::newMesh::SDGCell* cell);
  void destroy();

  std::vector<qb::newMesh::SDGCell*> cells; // build order: lower dimensions first
  std::vector<qb::newMesh::SDGCell*> topCells;
};

// What the patch set-up does for an element at position locInPatch: links the physics cell of
// every interior mesh cell and of every facet-cell mesh facet to the element cell on it.
void linkElementCells(qb::PhyElementBase& element, int locInPatch);

// Gives the element one basis, the complete natural polynomials of order p in dim coordinates
// (its other bases are dropped).
void setNaturalBasis(qb::PhyElementBase& element, int dim, int p);

// The element's first basis as a natural one: per function, the exponent of every barycentric
// coordinate lambda_j.
std::vector<std::vector<int>> naturalBasisPowers(const qb::PhyElementBase& element);

// A request for everything: the value, first derivatives of every coordinate part and second
// derivatives of every pair of parts.
qb::DerivOrderFlags everyDerivative(int parts);

// A point at X whose interior block is the element's interior cell and whose facet blocks are
// the element's facet cells (in the element's facet order).
void placePointOnElement(qb::ptCoords& point, const qb::PhyElementBase& element,
                         const std::vector<double>& X);

// The same doubles, bit for bit (a sign of zero included).
bool sameBits(const qb::VECTOR& a, const qb::VECTOR& b);

}  // namespace qbtest

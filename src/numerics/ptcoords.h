// Coordinates of a point at which bases are evaluated: its Cartesian coordinate, its quadrature
// record (the rule and the point number that produced it) and, per element cell of the point, its
// basis coordinates and its link to the integration cell. The records sit here because the element
// bases and the integration cells hold and read them; the operations that derive one form from
// another need the physics cell, the integration cell or the element and are defined in the physics
// core (physics/core/ptcoords.h). Nothing in this library calls them: a point reaches them only
// through the look-ups below, which the physics core installs.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <vector>

#include "common/meshhandles.h"
#include "common/vectortype.h"
#include "numerics/cellgeom.h"
#include "numerics/gcellgeomprop.h"
#include "tensor/gcoord.h"

namespace qb {

class GPDescriptor;
class IntCellBase;
class PhyElementAccess;
class PhyGeomInterface;
class PhyMatPtEvaluator;
class PhyCellMatData;
class PhyConfig;
class PhyIntCellBASE;
struct PhyIntCellH;
class ptCoords;
class CellCrd;

// Scaling of a point's coordinates by an element's geometry, which the physics core installs:
// X = the scaled space coordinates, tau = the scaled time coordinate (0 without time); returns a
// measure scale.
using PointScalingFunction = double (*)(const ptCoords& point, VECTOR& X, double& tau,
                                        const PhyElementAccess& element);
struct PointScaling {
  PointScalingFunction scaledCoordinates = nullptr; // points of top-dimension cells
  PointScalingFunction computeScaledDim = nullptr;  // any point of the element
};
void setPointScaling(const PointScaling& scaling);
const PointScaling& getPointScaling();

// Makes the Cartesian coordinate of a point current from its cell blocks; the physics core
// installs it. Only called for a point whose Cartesian coordinate is not computed.
using PointCartesianUpdate = void (*)(ptCoords& point);
void setPointCartesianUpdate(PointCartesianUpdate update);
PointCartesianUpdate getPointCartesianUpdate();

// Makes a block's basis coordinates current; the physics core installs it. Only called for a block
// whose basis coordinates are not computed.
using BlockBasisUpdate = void (*)(CellCrd& block);
void setBlockBasisUpdate(BlockBasisUpdate update);
BlockBasisUpdate getBlockBasisUpdate();

// An element cell (interior or facet) as a point's block holds it: the element it belongs to, the
// region descriptor of its mesh cell, and the mesh cell whose geometry maps the block's
// coordinates (a facet cell's interior cell) with the facet index there. The element's cells
// implement it.
class PhyElementCellAccess {
public:
  virtual ~PhyElementCellAccess() = default;
  virtual PhyElementAccess* element() const = 0;
  virtual const GPDescriptor* descriptor() const = 0;
  virtual newMesh::CellH geometryCell() const = 0;
  // The facet index in geometryCell() for a facet cell, -1 for an interior cell.
  virtual int facetIndex() const = 0;
};

// A coordinate vector with its parts: X the full spacetime coordinate, Xi its split into the
// coordinate manager's parts (entry k = part k); computed when both are valid.
class SplitCrd {
public:
  // The time coordinate, 0 when the coordinates have no time part.
  double getTime() const;
  // Copies the space part into space and returns the time coordinate (0 without time).
  double getSpaceAndTime(VECTOR& space) const;
  void getSpacePart(VECTOR& space) const;
  void getPart(int part, std::vector<double>& out) const;
  void getFull(std::vector<double>& out) const { out = X; }
  void getFullAsTensor(VECTOR& out) const;
  int getSpaceSize() const;
  // X := full, split by the run's coordinate manager, computed.
  void setFull(const std::vector<double>& full);

  std::vector<double> X;
  std::vector<std::vector<double>> Xi;
  bool computed = false;
};

// Base of the coordinate objects at which fields are evaluated.
class Crd4Field {
public:
  virtual ~Crd4Field() = default;
  // Copies the coordinates into crd; nothing here.
  virtual void getCoords(VECTOR& crd) { (void)crd; }
  // Makes the coordinates current; nothing here.
  virtual void update() {}
};

// An object a point holds: shared with someone else (flag 0), owned (flag 1) or unset (-1).
// An owned object is released and copied through the operations captured when it was adopted,
// so that holding it needs no complete type here.
template <class T>
class PointHeldObject {
public:
  explicit PointHeldObject(int initialFlag) : flag(initialFlag) {}
  ~PointHeldObject() { release(); }
  PointHeldObject(const PointHeldObject&) = delete;
  PointHeldObject& operator=(const PointHeldObject&) = delete;

  T* get() const { return ptr; }
  int ownedFlag() const { return flag; }
  bool isOwned() const { return flag == 1 && ptr != nullptr; }

  using CloneFunction = T* (*)(const T&);

  // Takes ownership (flag 1); what was owned before is released. Instantiate where T is complete
  // and copyable.
  void own(std::unique_ptr<T> object) {
    own(std::move(object), [](const T& p) { return new T(p); });
  }
  // The same for a type that is copied through clone.
  void own(std::unique_ptr<T> object, CloneFunction clone) {
    release();
    ptr = object.release();
    destroyFn = [](T* p) { delete p; };
    cloneFn = clone;
    flag = 1;
  }
  // Borrows object (flag 0); what was owned before is released.
  void share(T* object) {
    release();
    ptr = object;
    flag = 0;
  }
  // Releases an owned object; the pointer becomes null, the flag stays.
  void release() {
    if (flag == 1 && ptr != nullptr && destroyFn != nullptr) destroyFn(ptr);
    if (flag == 1) ptr = nullptr;
  }
  // Hands the owned object out (the holder then holds none; the flag stays), so that a pool can
  // keep it for another holder; null when nothing is owned. Every owned object is deleted plainly.
  std::unique_ptr<T> releaseOwned() {
    if (flag != 1 || ptr == nullptr) return nullptr;
    std::unique_ptr<T> out(ptr);
    ptr = nullptr;
    return out;
  }
  // Releases what it owns and forgets the pointer; the flag becomes flagIn.
  void clear(int flagIn) {
    release();
    ptr = nullptr;
    flag = flagIn;
  }
  // Assignment rule of points: the flag is copied; an owned source is deep-copied (a source that
  // claims ownership without an object is fatal); otherwise the pointer stays as it is. What this
  // holder owned is released first, never kept as a borrowed pointer.
  void assignFrom(const PointHeldObject& other);

private:
  T* ptr = nullptr;
  int flag;
  void (*destroyFn)(T*) = nullptr;
  CloneFunction cloneFn = nullptr;
};

// Fatal stop of an owned flag without an object (shared by every held type).
[[noreturn]] void failOwnedWithoutObject();

template <class T>
void PointHeldObject<T>::assignFrom(const PointHeldObject& other) {
  if (this == &other) return;
  if (flag == 1) {
    release();
    ptr = nullptr;
  }
  flag = other.flag;
  if (other.flag != 1) return;
  if (other.ptr == nullptr || other.cloneFn == nullptr) failOwnedWithoutObject();
  ptr = other.cloneFn(*other.ptr);
  destroyFn = other.destroyFn;
  cloneFn = other.cloneFn;
}

// Quadrature coordinate of a point: reference coordinates in the integration cell, the order of
// the rule that produced the point and the point's number in that rule.
class QCoord {
public:
  QCoord() = default;

  // The rule's order along an extrusion direction: the direction's entry; without one, the first
  // entry; -1 when the order record has no extrusion entries.
  int getExtrusionOrder(int direction) const;

  // Alpha from the number record through the run's precomputed rules of base dimension
  // baseDim (physics core). Stops when the number is not set or a part of the order record has no
  // number.
  void computeAlphaFromNumber(int baseDim);
  // The same for the dimension of the integration cell int_gpb.ch, which must be set.
  void computeAlphaFromNumber();
  // Physics core. The integration cell becomes ch (a property of another cell is dropped); when
  // its geometry cannot reach level 2, Alpha and the Cartesian coordinate are computed at once.
  void set_QCoord(const newMesh::CellH& ch);
  // Physics core. Makes Alpha current: from the number when it is set, else the inverse map of
  // the computed Cartesian coordinate through the cell's geometry.
  void computeAlpha();
  // Physics core. Makes the owning point's Cartesian coordinate current: the map of Alpha
  // (computed from the number when needed) through the cell's geometry, split into parts.
  void computeCartesian();

  QuadPointCrd Alpha; // computed flag: Alpha.isComputed()
  CellGeom int_gpb;   // geometry of the integration cell; int_gpb.ch is the cell
  PhyAlphaBeta order;
  PhyAlphaBeta int_number;
  SplitCrd* XC = nullptr; // the owning point's Cartesian coordinate (not owned)
};

// Coordinate block of one element cell of a point.
class CellCrd {
public:
  CellCrd() = default;

  // True when the block has a cell link and a quadrature record whose number record holds a base
  // entry or an extrusion entry.
  bool hasIntegrationBasedQuad() const;
  // Makes basisC valid (through the physics core's installed update; stops when none is).
  void computeQuadCrd();
  // Physics core. The point's natural coordinates in the block's cell: through the integration
  // cell's quadrature coordinate when that cell's vertices are the block cell's (or a facet's),
  // else the inverse map of the Cartesian coordinate.
  void computeNaturalCrd(std::vector<double>& out);
  // Physics core. For a facet block only: the facet vector of the block cell's geometry at the
  // block's facet index into sdx; returns its measure. Other blocks stop.
  double getFacetData(VECTOR& sdx);
  // Physics core. The mesh cell whose geometry maps the block's coordinates; null without one.
  newMesh::CellH geometryCell() const;

  // Physics core: the descriptor of the block's cell and its element, or null without a cell.
  const GPDescriptor* getGPDescriptor() const;
  PhyElementAccess* getElement() const;
  // Physics core: makes the owning point's Cartesian coordinate current from this block.
  void computeCartesian();
  // Back to the state of a new block (no links, no geometry, nothing computed), keeping the
  // storage of the basis coordinates so that the next set-up of the point fills them in place.
  void resetKeepingStorage();

  CellGeom geometry;                   // geometry of the block's cell, borrowed when needed
  const IntCellBase* i2ePtr = nullptr; // link of the point's integration cell (not owned)
  QuadPointCrd basisC;                 // computed flag: basisC.isComputed()
  QCoord* quadCPtr = nullptr;          // the owning point's quadC, or null
  SplitCrd* XC = nullptr;              // the owning point's Cartesian coordinate (not owned)
  const PhyElementCellAccess* pei = nullptr; // the element cell of the block (not owned), or null
};

// A point: its interior block (e_Index -1), one block per facet (e_Index 0, 1, ...), its
// quadrature coordinate and its Cartesian coordinate, the geometry point data (shared from the
// integration cell or owned) and the material data built for it. The blocks' and quadC's links
// always point at this point's own members.
class ptCoords : public Crd4Field {
public:
  ptCoords();
  ptCoords(const ptCoords& other);
  ptCoords& operator=(const ptCoords& other);
  ~ptCoords() override;

  // Makes XC current: at once when it is computed, else from the blocks (physics core).
  void update() override;
  // update, then copies X of XC.
  void getCoords(VECTOR& crd) override;
  virtual void copyCoords(std::vector<double>& crd);

  // The point's scaled coordinates in the element (through the installed scaling; stops when
  // none is installed).
  double scaledCoordinates(VECTOR& X, double& tau, const PhyElementAccess& element) const;
  double computeScaledDim(VECTOR& X, double& tau, const PhyElementAccess& element) const;

  // Back to the state of a new point, keeping the storage of its lists: the quadrature records'
  // maps keep their entries (a set-up overwrites them whole, reusing their nodes) while every
  // computed and set flag is cleared. Owned objects are released.
  void resetKeepingStorage();

  // Physics core. X of XC := crd, split into parts, computed.
  void setCartesianCrd(const VECTOR& crd);
  void setCartesianCrd(const std::vector<double>& crd);
  // Physics core. The interior block gets pei and the point's XC (no quadrature, no link) and
  // passes the block check; every facet block is removed.
  void setInteriorCell(const PhyElementCellAccess* pei);
  // Physics core. The block of e_Index: -1 the interior block, 0, 1, ... the facet blocks; below
  // -1 stops with "invalid e_Index", past the facet blocks stops naming the index.
  const CellCrd& getBlock(int eIndex) const;
  // Physics core. Descriptor of the block's cell, null without a cell.
  const GPDescriptor* getGPDescriptor(int eIndex) const;
  // Physics core. Element of the block (any negative e_Index: the interior block), null without
  // a cell.
  PhyElementAccess* getElement(int eIndex) const;
  // Physics core. The interior element and the element of every facet block in order.
  void getElements(PhyElementAccess*& interior, std::vector<PhyElementAccess*>& facets) const;

  // ---- set-ups from an integration cell (physics core) ----
  // XC := crd; the blocks get the cell's element cells with XC only (the facet blocks must be
  // empty before); quadC's cell is the integration cell's; gpi computed.
  void setCartesianCrdInIntCell(const PhyIntCellBASE& cell, const std::vector<double>& crd);
  // quadC's Alpha := crd (computed) on the integration cell's mesh cell; the blocks linked to the
  // cell's links and element cells; gpi computed when withGpi.
  void setIntCellQuadPoint(const PhyIntCellBASE& cell, const QuadPointCrd& crd, bool withGpi);
  // As setIntCellQuadPoint with the number record and the cell's order stored first; gpi computed.
  void setIntCellOrderNumber(const PhyIntCellBASE& cell, const PhyAlphaBeta& number,
                             const QuadPointCrd& crd);
  // A sampling point X inside the one integration cell of handles: its quadrature coordinate from
  // X, the interior block and the first numFacets facet blocks linked to the cell. An empty list,
  // a handle without a cell and more than one handle stop.
  void setCartesianInCell(const std::vector<PhyIntCellH>& handles, int numFacets,
                          const VECTOR& X);
  // Physics core. The point's geometry data: shared from the integration cell when it offers its
  // own, else made (owned) from the point's coordinates and filled by the cell's facet forms.
  void computeGpi(const PhyIntCellBASE& cell);
  // Physics core. The point's material values, built once (null when no physics of its elements
  // has a material database). withRotatedCopy and rotation go to the material instance.
  PhyCellMatData* getMaterialPointData(int withRotatedCopy,
                                       const blitz::Array<blitz::Array<double, 1>, 1>* rotation,
                                       const PhyConfig& config);

  CellCrd eCrdInterior;
  std::vector<CellCrd> eCrdFacet;
  QCoord quadC;
  PointHeldObject<PhyGeomInterface> gpi{0};
  SplitCrd XC;
  PointHeldObject<PhyMatPtEvaluator> materialInstance{-1};
  PointHeldObject<PhyCellMatData> materialValues{-1};
  bool materialDone = false;
  // Stamp of the quadrature build that set the point up, 0 for none. Every change other than a
  // lazily computed form clears it (a copy never carries it), so that a rebuild reuses the point
  // only while it is as that build left it.
  std::uint64_t quadratureStamp = 0;

  // eCrdFacet := n blocks. Blocks beyond n are reset and kept aside; missing ones are taken from
  // those kept aside (in a new block's state) before new ones are built, so that a point reused
  // for cells with the same number of facets builds no block storage.
  void resizeFacetBlocks(std::size_t n);

private:
  // Facet blocks set aside by resizeFacetBlocks, owned by this point (never copied).
  std::vector<CellCrd> spareFacetBlocks_;
  // Points every block's and quadC's links at this point's own members.
  void relink();
};

}  // namespace qb

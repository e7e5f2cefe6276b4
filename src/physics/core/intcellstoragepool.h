// Storage of the points, basis values and field-value holders of integration cells, kept from
// patch to patch.
//
// A patch builds its integration cells anew, and every cell used to build its quadrature points,
// the basis values at them and its field-value holder from empty lists: tens of heap blocks per
// point. When a patch releases a cell, its point objects, basis-value records and holder (their
// storage, not their values) are parked here, and so is the cell's own point when the cell goes; the next cell that needs them takes a parked set
// and reuses it in place (points are reset before use, basis-value records are re-sized for the
// cell's elements and marked as holding nothing, a holder is set up for every point anyway).
// A cell takes only a set parked by a cell of its own layout (kind, interior and number of facet
// links), whose lists already have its shape: a set of another shape would be cut and regrown
// record by record. Sets of a layout wait for cells of that layout; there are never more of them
// than the most cells of that layout one patch had. The blocks of a cell's local system
// (matrix blocks and residuals) are parked and lent the same way: a cell that sizes its local
// system zeroes it before every assembly, so the values left in lent blocks are never read.
//
// A point that goes to the pool leaves the geometry interface it owned (a cell's own point owns
// the one its quadrature points share) beside the parked sets; the next point that builds an
// interface takes one and fills it in place (the facet-form set-up sets every value again).
//
// An interface that needs fewer facet forms than it holds, or an empty form where it held one,
// parks the forms it drops; an interface that needs a form takes a parked one.
//
// A deleted cell's quadrature weights and flag arrays are parked by size, its descriptor lists
// as they are; a cell whose point count changes parks its weights before the new build, which
// takes parked weights of its count. Whoever takes them writes every entry.
//
// The geometry property of a mesh cell's physics cell goes the same way: when the physics cell
// goes, its property (arrays, facet entries) is parked by cell dimension, and the next cell that
// needs a property takes one of its dimension and sets it from its own vertices, in place.
//
// The cell records themselves go the same way: a released cell, its storage parked as above, is
// kept with the capacity of its own lists (facet links, orders, star-value fields) and handed to
// the next new cell in the state of a new one. The element cells' lists of integration-cell
// handles are parked when a patch drops them and lent to the next empty list.
//
// The post-solution term records of a physics that goes with its element (the storage of their
// lists) are parked by the number of terms and lent to the next physics' post-solution stage,
// which sizes the lists and assigns every record.
//
// The tensor fields of a physics that goes with its element (their component tensors, bases,
// degree-of-freedom layouts and coefficient arrays) are parked the same way, by the physics'
// sub-configuration and material number; the next physics set up from the makers takes a parked
// list and each field is reset to the state of a new one, keeping only storage that no copy shares
// (the set-up writes every value again).
//
// Ownership: the pool owns what is parked (by value; the point objects and interfaces through
// their unique_ptr, a holder through the only shared_ptr left to it); a cell or point owns what
// it took from the moment it takes it. The pool is per-run state: resetRunState() frees everything parked, so that no run
// reuses another run's storage.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "common/gpdescriptor.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phyintcell.h"
#include "numerics/phyfacetforms.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phytensorfield.h"

namespace qb {

class ptCoords;
class PhyFieldVals;
struct PhyPostSolAccumulator;
using PostSolRecordLists = std::vector<std::vector<PhyPostSolAccumulator>>;

class IntCellStoragePool {
public:
  // The cell's points, basis-value records and holder move into the pool; the cell's lists are
  // left empty and its holder null. Lists without storage, and a holder that someone else still
  // shares, are not parked.
  void park(PhyIntCellBASE& cell);
  // The cell's points := a list parked by a cell of its layout, when the cell has none and one is
  // parked (the points are reset; the caller's set-up overwrites them); otherwise nothing.
  void lendPoints(PhyIntCellBASE& cell);
  // The cell's basis-value records := a list parked by a cell of its layout, when the cell has
  // none and one is parked; true when a list was lent (its records still need sizing for the
  // cell and a reset).
  bool lendBasisValues(PhyIntCellBASE& cell);
  // The cell's holder := a holder parked by a cell of its layout, when the cell has none and one
  // is parked.
  void lendHolder(PhyIntCellBASE& cell);
  // list := n entries. A longer list gives its surplus entries to the spares (a cell's point
  // count changes from stage to stage: its entries come back at the next stage); a shorter one
  // takes spares first, then new entries. Spare points are reset; spare basis-value records are
  // handed out as they were left (the caller re-sizes and resets them).
  void resizePoints(std::vector<std::unique_ptr<ptCoords>>& list, std::size_t n);
  // list := n descriptors the same way: surplus entries (with their flags' storage) go to the
  // spares, missing ones come from there first. A spare still holds its old flags (the caller
  // assigns every entry).
  void resizeDescriptors(std::vector<GPDescriptor>& list, std::size_t n);
  void resizeBasisValues(std::vector<CellBasisValues>& list, std::size_t n);
  // The own point (cellCrds) of a cell that is going: reset and kept aside (apart from the spare
  // quadrature points), so that the next patch's cells take it instead of building theirs.
  void parkCellPoint(PhyIntCellBASE& cell);
  // The cell's own point := a parked own point, in the state of a new one (its coordinate maps
  // emptied as well), when one is parked; otherwise the cell keeps its own.
  void lendCellPoint(PhyIntCellBASE& cell);
  // A parked geometry interface, else a new one.
  std::unique_ptr<PhyGeomInterface> takeGeomInterface();
  // A facet form that an interface no longer needs: its arrays are kept for the next form that
  // needs some, and form is left as a new one.
  void parkFacetForm(PhyFacetForm& form);
  // form := a parked form when form has no parts (a new one) and one is parked; true when lent.
  // The lent form still holds its old values: the caller's split overwrites the normal and its
  // parts, and its magnitudes and side are set after.
  bool lendFacetForm(PhyFacetForm& form);
  // The property of a cell of that dimension that is going (null: nothing happens).
  void parkCellGeometry(std::unique_ptr<gCellGeomProp> geometry, int cellDim);
  // A parked property, one of a cell of cellDim when there is one, in the state of a new one
  // (resetKeepingStorage: its vertices are still to be set); else a new one.
  std::unique_ptr<gCellGeomProp> takeCellGeometry(int cellDim);
  // The cell's local-system blocks move into the pool; the cell's blocks are left empty.
  void parkLocalSystem(PhyIntCellBASE& cell);
  // The cell's local-system blocks := parked ones when the cell has none and a set is parked. A
  // lent set keeps only the parts that a sizing with withStiffness fills, as a new cell has them;
  // the caller sizes them.
  void lendLocalSystem(PhyIntCellBASE& cell, bool withStiffness);
  // Quadrature weights and integration flags of a cell that no longer needs them: their storage
  // is kept (by size) for the next cell that sizes empty ones; the arrays are left empty.
  void parkWeights(VECTOR& weights);
  void parkFlags(blitz::Array<int, 1>& flags);
  // weights / flags := a parked array of n entries when the target is empty and one is parked; its
  // entries still hold the old values (the caller writes every one). true when lent.
  bool lendWeights(VECTOR& weights, int n);
  bool lendFlags(blitz::Array<int, 1>& flags, int n);
  // The cell's descriptor flags and facet descriptors move into the pool (their lists are left
  // empty); a cell whose lists are empty takes parked ones, whose entries the caller overwrites.
  void parkDescriptors(PhyIntCellBASE& cell);
  void lendDescriptors(PhyIntCellBASE& cell);
  // The tensor fields of a physics that is going move into the pool (fields is left empty);
  // layout tells lists of one shape apart.
  void parkTensorFields(std::vector<PhyTensorField>& fields, int layout);
  // fields := a parked list, the one of that layout when there is one, every field reset as new
  // (PhyTensorField::resetKeepingStorage), when fields is empty and one is parked; true when lent.
  bool lendTensorFields(std::vector<PhyTensorField>& fields, int layout);
  // The post-solution term records of a physics that is going (the storage of their lists) move
  // into the pool, under the number of its terms; records is left empty.
  void parkPostSolRecords(PostSolRecordLists& records);
  // records := parked lists, those of `terms` terms when there are some, when records is empty
  // and some are parked; true when lent. The lent records still hold their old values: the
  // caller sizes the lists and assigns every record.
  bool lendPostSolRecords(PostSolRecordLists& records, int terms);
  // A cell that its patch releases: its storage is parked as by park, parkCellPoint,
  // parkLocalSystem, parkWeights and parkFlags, its facet descriptors go to the spare
  // descriptors, and the record is kept with its own descriptor's flags (a disabled or full pool
  // frees it). Null: nothing happens.
  void parkCell(std::unique_ptr<PhyIntCellBASE> cell);
  // A parked cell in the state of a new one, except that it has no own point yet (null
  // cellCrds); else a new cell (with its own point).
  std::unique_ptr<PhyIntCellBASE> takeCell();
  // An element cell's list of integration-cell handles that its patch drops: its storage is kept
  // for the next empty list; handles is left empty without storage.
  void parkHandles(std::vector<PhyIntCellH>& handles);
  // handles := a parked list, emptied, when handles has no storage and one is parked.
  void lendHandles(std::vector<PhyIntCellH>& handles);
  // A gone patch's list of integration cells (its cells already parked or freed): its storage is
  // kept for the next patch whose list has none; cells is left empty without storage.
  void parkCellList(std::vector<std::unique_ptr<PhyIntCellBASE>>& cells);
  // cells := a parked list, emptied, when cells has no storage and one is parked.
  void lendCellList(std::vector<std::unique_ptr<PhyIntCellBASE>>& cells);
  // Everything parked is freed.
  void clear();
  // A disabled pool parks nothing (what a cell releases is freed) and lends nothing, so that
  // every cell builds its storage fresh; on by default.
  void setEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }

  std::size_t parkedPointLists() const { return points_.size(); }
  std::size_t parkedBasisValueLists() const { return basisValues_.size(); }
  std::size_t parkedHolders() const { return holders_.size(); }
  std::size_t parkedCellPoints() const { return cellPoints_.size(); }
  std::size_t parkedLocalSystems() const { return localSystems_.size(); }
  std::size_t parkedGeomInterfaces() const { return geomInterfaces_.size(); }
  std::size_t parkedCellGeometries() const { return cellGeometries_.size(); }
  std::size_t parkedFacetForms() const { return facetForms_.size(); }
  std::size_t parkedWeights() const { return weights_.size(); }
  std::size_t parkedFlags() const { return flags_.size(); }
  std::size_t parkedDescriptorLists() const { return descriptorLists_.size(); }
  std::size_t spareDescriptors() const { return spareDescriptors_.size(); }
  std::size_t parkedTensorFieldLists() const { return tensorFields_.size(); }
  std::size_t parkedPostSolRecordLists() const { return postSolRecords_.size(); }
  std::size_t parkedCells() const { return cells_.size(); }
  std::size_t parkedHandleLists() const { return handleLists_.size(); }
  std::size_t parkedCellLists() const { return cellLists_.size(); }

private:
  // The geometry interface the point owns, if any, joins the parked ones (before its reset).
  void keepGeomInterface(ptCoords& point);

  template <class T>
  struct Parked {
    int layout = 0;  // of the cell that parked it
    T item;
  };

  // Blitz arrays copy entries on assignment: a parked set moves only by reference and stays put
  // in its shell, and empty shells are kept for the next park.
  struct LocalSystem {
    int layout = 0;
    blitz::Array<double, 2> stiffII;
    std::vector<blitz::Array<double, 2>> stiffIF;
    std::vector<blitz::Array<double, 2>> stiffFI;
    std::vector<std::vector<blitz::Array<double, 2>>> stiffFF;
    VECTOR resI;
    std::vector<VECTOR> resF;
  };

  std::vector<Parked<std::vector<std::unique_ptr<ptCoords>>>> points_;
  std::vector<Parked<std::vector<CellBasisValues>>> basisValues_;
  std::vector<Parked<std::shared_ptr<PhyFieldVals>>> holders_;
  std::vector<std::unique_ptr<ptCoords>> sparePoints_;
  std::vector<std::unique_ptr<ptCoords>> cellPoints_;
  std::vector<CellBasisValues> spareBasisValues_;
  std::vector<std::unique_ptr<LocalSystem>> localSystems_;
  std::vector<std::unique_ptr<LocalSystem>> localSystemShells_;
  std::vector<std::unique_ptr<PhyGeomInterface>> geomInterfaces_;
  std::vector<Parked<std::unique_ptr<gCellGeomProp>>> cellGeometries_;
  std::vector<PhyFacetForm> facetForms_;
  // Kept by reference (a blitz copy construction shares the storage); never assigned, which
  // would copy entries.
  std::vector<VECTOR> weights_;
  std::vector<blitz::Array<int, 1>> flags_;
  std::vector<std::vector<int>> descriptorFlags_;
  std::vector<std::vector<GPDescriptor>> descriptorLists_;
  std::vector<GPDescriptor> spareDescriptors_;
  std::vector<Parked<std::vector<PhyTensorField>>> tensorFields_;
  std::vector<Parked<PostSolRecordLists>> postSolRecords_;
  std::vector<std::unique_ptr<PhyIntCellBASE>> cells_;
  std::vector<std::vector<PhyIntCellH>> handleLists_;
  std::vector<std::vector<std::unique_ptr<PhyIntCellBASE>>> cellLists_;
  bool enabled_ = true;
};

// The run's pool (per-run state, reset by resetRunState()).
IntCellStoragePool& intCellStoragePool();

// Parks the property of a physics cell that is going in the run's pool; frees it instead when the
// pool is already gone (cells freed at the end of the process).
void parkGoneCellGeometry(std::unique_ptr<gCellGeomProp> geometry, int cellDim);
// The same for an integration cell that is going with its patch (an outflow cell kept until
// then): its points, own point (with the interface its points shared) and local system.
void parkGoneIntCell(PhyIntCellBASE& cell);
// The same, and the record itself is kept for the next patches' cells (cell is left null).
void parkGoneIntCell(std::unique_ptr<PhyIntCellBASE>& cell);
// The same for an element cell's list of integration-cell handles that goes with its element.
void parkGoneHandles(std::vector<PhyIntCellH>& handles);
// The same for the list of integration cells of a patch that is going.
void parkGoneCellList(std::vector<std::unique_ptr<PhyIntCellBASE>>& cells);
// The same for the tensor fields of a physics that is going with its element.
void parkGoneTensorFields(std::vector<PhyTensorField>& fields, int layout);
// The same for the post-solution term records of a physics that is going with its element.
void parkGonePostSolRecords(PostSolRecordLists& records);
// The layout under which a physics of the sub-configuration and material number parks its
// tensor fields.
inline int tensorFieldLayout(int subConfig, int specific) {
  return subConfig * 65536 + (specific & 0xffff);
}

}  // namespace qb

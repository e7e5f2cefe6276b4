// Material data at the points of one cell: for every physics slot of the interior and of each
// facet, the data of its material-point database, in material axes (entry 0) and, on request,
// rotated into Cartesian axes (entry 1). Data that do not depend on the point are prepared once
// and shared; position-dependent data are built per point and owned by that point's cell data.
#pragma once

#include <memory>
#include <vector>

#include "common/gpdescriptor.h"
#include "tensor/phytensor.h"

namespace qb {

class CrdDependentFunc;
class PhyMatPtData;
class PhyMatPtDatabase;
class PhyMatPtDataScalar;
class PhyMatPtEvaluator;
class x2X;

// The data of one cell part (interior or one facet) for all physics slots.
class MatDataSlots {
public:
  // Sizes the part to n empty slots.
  void resize(std::size_t n);
  // A slot that points at data owned elsewhere.
  void share(std::size_t slot, PhyMatPtData* shared);
  // A slot that owns its data.
  void own(std::size_t slot, std::unique_ptr<PhyMatPtData> owned);
  bool isOwned(std::size_t slot) const { return owned[slot] != nullptr; }

  // One pointer per slot, null for a slot without material data.
  std::vector<PhyMatPtData*> data;
  // The data of the owned slots (null where the slot borrows).
  std::vector<std::unique_ptr<PhyMatPtData>> owned;
  int numSet = 0;
};

struct CellMatDataEntry {
  MatDataSlots interior;
  std::vector<MatDataSlots> facets;

  MatDataSlots& part(int facet) {
    return facet < 0 ? interior : facets[static_cast<std::size_t>(facet)];
  }
  const MatDataSlots* findPart(int facet) const;
};

class PhyCellMatData {
public:
  explicit PhyCellMatData(const PhyMatPtEvaluator* evaluator, std::size_t numEntries);

  // The data of a slot of the interior (facet -1) or of a facet in the entry; null when the slot
  // is out of range.
  PhyMatPtData* getEntry(int entry, int facet, int slot) const;
  // The evaluator's database of the slot (null out of range).
  PhyMatPtDatabase* getDatabase(int facet, int slot) const;
  // The scalar data of the slot in entry 0, whatever entry is asked; null when the slot is out of
  // range or empty.
  PhyMatPtDataScalar* getEntryData(int entry, int facet, int slot) const;

  const PhyMatPtEvaluator* evaluator = nullptr; // not owned
  std::vector<CellMatDataEntry> entries;
};

class PhyMatPtEvaluator {
public:
  PhyMatPtEvaluator() = default;
  ~PhyMatPtEvaluator();
  PhyMatPtEvaluator(const PhyMatPtEvaluator&) = delete;
  PhyMatPtEvaluator& operator=(const PhyMatPtEvaluator&) = delete;

  // Sorts the slots of the cell, then prepares the data that do not depend on the point.
  void prepare(bool& hasDataOut, bool& hasInhomogeneousOut);
  // The cell data at a point (coordinates with time last): the shared point-independent data, or
  // new data that owned then holds; null without data.
  PhyCellMatData* evaluateAt(const std::vector<double>& coordinates,
                             std::unique_ptr<PhyCellMatData>& owned);

  struct Entry {
    int facet = -1;
    int slot = 0;
    PhyMatPtDatabase* database = nullptr;
    GPDescriptor descriptor;
  };

  bool withRotatedCopy = false;
  const vTensorArray2<double>* rotation = nullptr; // not owned
  std::vector<PhyMatPtDatabase*> interiorDatabases;
  std::vector<std::vector<PhyMatPtDatabase*>> facetDatabases;
  GPDescriptor interiorDescriptor;
  std::vector<GPDescriptor> facetDescriptors;
  CrdDependentFunc* inhomogeneousEvaluator = nullptr; // not owned
  const x2X* x2XTransform = nullptr;                   // not owned
  // [homogeneous][isotropic]
  std::vector<Entry> entryLists[2][2];
  int entryCounts[2][2] = {{0, 0}, {0, 0}};
  int countByHomogeneity[2] = {0, 0};
  int countByIsotropy[2] = {0, 0};
  bool hasData = false;
  int numEntries = 0;
  bool hasInhomogeneous = false;
  bool hasHomogeneous = false;
  bool needsPointEvaluation = false;
  bool hasAnisotropic = false;
  std::unique_ptr<PhyCellMatData> homogeneousCellData;

private:
  void classify();
  void classifyPart(int facet, const std::vector<PhyMatPtDatabase*>& databases,
                    const GPDescriptor& desc);
  void sizeEntry(CellMatDataEntry& target) const;
  void fillEntry(CellMatDataEntry& target, const std::vector<double>* coordinates);
  void rotateEntry(CellMatDataEntry& target, const CellMatDataEntry& source,
                   const CellMatDataEntry* base, bool pointMode);
  void transformCoordinates(const std::vector<double>& coordinates);

  // Per-point scratch, kept so that repeated points do not allocate for it.
  std::vector<double> m_pointCoordinates;
  std::vector<double> m_space;
  std::vector<double> m_mapped;
  std::vector<double> m_transformed;
};

}  // namespace qb

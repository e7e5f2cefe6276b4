/*
 * Sorts the material databases of a cell's interior and facets by homogeneity and isotropy, then
 * builds tables of pointers to their data, one slot per database. Preparing a cell classifies the
 * databases and stores the point-independent data once; evaluating at a point returns that stored
 * table or builds a new one holding copies made for the point. Entry 0 holds the data as filled
 * and entry 1, when requested, the rotated data. Preparation must come before evaluation, which
 * relies on its lists, flags and stored table. A slot either owns its data or borrows them from a
 * database or another table, so a point table must not outlive the prepared one.
 */
#include "config/phycellmatdata.h"

#include "common/fatalerror.h"
#include "config/phymatptdatabase.h"
#include "functions/phytensorfieldrandom.h"
#include "numerics/lincoordtransform.h"

namespace qb {

// ---- MatDataSlots ----

void MatDataSlots::resize(std::size_t n) {
  data.assign(n, nullptr);
  // Emptying first destroys the objects held so far; unique pointers cannot be copied, so assign
  // is no option here.
  owned.clear();
  owned.resize(n);
  numSet = 0;
}

// Frees what the slot owned before and then only borrows, so the caller keeps the shared object
// alive. numSet counts calls, so filling one slot twice adds 2.
void MatDataSlots::share(std::size_t slot, PhyMatPtData* shared) {
  owned[slot].reset();
  data[slot] = shared;
  ++numSet;
}

void MatDataSlots::own(std::size_t slot, std::unique_ptr<PhyMatPtData> ownedData) {
  // The raw pointer is taken before the move, which leaves ownedData null.
  data[slot] = ownedData.get();
  owned[slot] = std::move(ownedData);
  ++numSet;
}

// Any negative facet means the interior; a facet past the end gives null instead of an error.
const MatDataSlots* CellMatDataEntry::findPart(int facet) const {
  if (facet < 0) return &interior;
  if (static_cast<std::size_t>(facet) >= facets.size()) return nullptr;
  return &facets[static_cast<std::size_t>(facet)];
}

// ---- PhyCellMatData ----

PhyCellMatData::PhyCellMatData(const PhyMatPtEvaluator* evaluatorIn, std::size_t numEntries)
    : evaluator(evaluatorIn), entries(numEntries) {}

// An entry out of range is fatal, while an unknown facet or slot, or one never filled, gives null,
// which callers must test.
PhyMatPtData* PhyCellMatData::getEntry(int entry, int facet, int slot) const {
  if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size())
    QB_FATAL("the cell material data have no entry " + std::to_string(entry) + "\n");
  const MatDataSlots* part = entries[static_cast<std::size_t>(entry)].findPart(facet);
  if (part == nullptr || slot < 0 || static_cast<std::size_t>(slot) >= part->data.size())
    return nullptr;
  return part->data[static_cast<std::size_t>(slot)];
}

PhyMatPtDatabase* PhyCellMatData::getDatabase(int facet, int slot) const {
  if (evaluator == nullptr || slot < 0) return nullptr;
  const std::vector<PhyMatPtDatabase*>* list = &evaluator->interiorDatabases;
  if (facet >= 0) {
    if (static_cast<std::size_t>(facet) >= evaluator->facetDatabases.size()) return nullptr;
    list = &evaluator->facetDatabases[static_cast<std::size_t>(facet)];
  }
  return static_cast<std::size_t>(slot) < list->size() ? (*list)[static_cast<std::size_t>(slot)]
                                                        : nullptr;
}

// The entry argument is ignored. The test for an empty table comes first because getEntry stops
// the run when entry 0 does not exist.
PhyMatPtDataScalar* PhyCellMatData::getEntryData(int, int facet, int slot) const {
  // Entry 0 holds the scalar data of every slot; the rotated entry shares them.
  if (entries.empty()) return nullptr;
  const PhyMatPtData* data = getEntry(0, facet, slot);
  return data == nullptr ? nullptr : data->scalarData;
}

// ---- PhyMatPtEvaluator ----

PhyMatPtEvaluator::~PhyMatPtEvaluator() = default;

void PhyMatPtEvaluator::classifyPart(int facet, const std::vector<PhyMatPtDatabase*>& databases,
                                     const GPDescriptor& desc) {
  for (std::size_t j = 0; j < databases.size(); ++j) {
    PhyMatPtDatabase* db = databases[j];
    // A null database still uses up its index j, so later slots keep their numbers and this one
    // stays null in every table.
    if (db == nullptr) continue;
    db->matDatabase[desc]; // a descriptor the database has not seen gets empty data
    // First index g is 1 for homogeneous, second index h is 1 for isotropic: a homogeneous
    // anisotropic database lands in entryLists[1][0].
    const int g = db->isHomogeneous(desc) ? 1 : 0;
    const int h = db->isIsotropic(desc) ? 1 : 0;
    ++entryCounts[g][h];
    ++countByHomogeneity[g];
    ++countByIsotropy[h];
    ++numEntries;
    entryLists[g][h].push_back(Entry{facet, static_cast<int>(j), db, desc});
  }
}

void PhyMatPtEvaluator::classify() {
  // Everything is reset first, so that classifying again does not count databases twice.
  for (int g = 0; g < 2; ++g)
    for (int h = 0; h < 2; ++h) {
      entryLists[g][h].clear();
      entryCounts[g][h] = 0;
    }
  countByHomogeneity[0] = countByHomogeneity[1] = 0;
  countByIsotropy[0] = countByIsotropy[1] = 0;
  numEntries = 0;
  classifyPart(-1, interiorDatabases, interiorDescriptor);
  for (std::size_t f = 0; f < facetDatabases.size(); ++f) {
    QB_CHECK(f < facetDescriptors.size(), "a facet of the cell has no descriptor\n");
    classifyPart(static_cast<int>(f), facetDatabases[f], facetDescriptors[f]);
  }
  hasInhomogeneous = needsPointEvaluation = countByHomogeneity[0] > 0;
  hasHomogeneous = countByHomogeneity[1] > 0;
  hasAnisotropic = countByIsotropy[0] > 0;
}

void PhyMatPtEvaluator::prepare(bool& hasDataOut, bool& hasInhomogeneousOut) {
  classify();
  hasData = numEntries > 0;
  hasDataOut = hasData;
  hasInhomogeneousOut = hasInhomogeneous;
  homogeneousCellData.reset();
  // With inhomogeneous data only, the stored table stays null, and evaluateAt then passes no base
  // to rotateEntry.
  if (!hasData || !hasHomogeneous) return;
  homogeneousCellData = std::make_unique<PhyCellMatData>(this, withRotatedCopy ? 2 : 1);
  // Without coordinates only homogeneous slots are filled; with one homogeneous and one
  // inhomogeneous interior database, slot 0 is set and slot 1 stays null.
  fillEntry(homogeneousCellData->entries[0], nullptr);
  if (withRotatedCopy)
    rotateEntry(homogeneousCellData->entries[1], homogeneousCellData->entries[0], nullptr, false);
}

// The result belongs to owned only if a point evaluation was needed; otherwise owned is null and
// the pointer refers to the evaluator's table, valid until the next prepare.
PhyCellMatData* PhyMatPtEvaluator::evaluateAt(const std::vector<double>& coordinates,
                                              std::unique_ptr<PhyCellMatData>& owned) {
  owned.reset();
  if (!hasData) return nullptr;
  if (!needsPointEvaluation) return homogeneousCellData.get();
  owned = std::make_unique<PhyCellMatData>(this, withRotatedCopy ? 2 : 1);
  fillEntry(owned->entries[0], &coordinates);
  if (withRotatedCopy) {
    // Entry 1 exists only if withRotatedCopy was already set during prepare, so the flag must not
    // be switched on between the two calls.
    const CellMatDataEntry* base = homogeneousCellData ? &homogeneousCellData->entries[1] : nullptr;
    rotateEntry(owned->entries[1], owned->entries[0], base, true);
  }
  return owned.get();
}

// Accepts only a fresh entry: sizing one that already has facets or slots is fatal. Parts without
// databases keep zero slots.
void PhyMatPtEvaluator::sizeEntry(CellMatDataEntry& target) const {
  if (!target.facets.empty())
    QB_FATAL("Facet size cannot be nonzero when this function is called, may not be a bug -> "
             "look into this\n");
  target.facets.resize(facetDatabases.size());
  const auto sizePart = [](MatDataSlots& part, std::size_t n) {
    if (n == 0) return;
    if (!part.data.empty())
      QB_FATAL("Face physics has nonzero size, they can be deleted carefully if size != 0, but "
               "error is issued to fix this if it happens\n");
    part.resize(n);
  };
  sizePart(target.interior, interiorDatabases.size());
  for (std::size_t f = 0; f < facetDatabases.size(); ++f)
    sizePart(target.facets[f], facetDatabases[f].size());
}

void PhyMatPtEvaluator::transformCoordinates(const std::vector<double>& coordinates) {
  // Cleared before the early return, so that without an evaluator the result is empty, which
  // fillEntry takes as a sign to skip the scalar data.
  m_transformed.clear();
  if (inhomogeneousEvaluator == nullptr) return;
  // The last coordinate is the time.
  m_space.assign(coordinates.begin(),
                 coordinates.empty() ? coordinates.end() : coordinates.end() - 1);
  // Coordinates {0.2, 0.5, 3.0} arrive here as m_space {0.2, 0.5}; empty coordinates leave it
  // empty.
  if (x2XTransform != nullptr)
    x2XTransform->transformPoint(m_space, m_mapped);
  else
    m_mapped = m_space;
  inhomogeneousEvaluator->evaluate(m_mapped, m_transformed);
  if (x2XTransform != nullptr) x2XTransform->applyPos2Adjustments(m_transformed);
}

void PhyMatPtEvaluator::fillEntry(CellMatDataEntry& target,
                                 const std::vector<double>* coordinates) {
  sizeEntry(target);
  // Homogeneous data are borrowed straight from the database, whatever their isotropy.
  for (int h = 0; h < 2; ++h)
    for (const Entry& e : entryLists[1][h])
      target.part(e.facet).share(static_cast<std::size_t>(e.slot),
                                 e.database->findData(e.descriptor));
  if (coordinates == nullptr || countByHomogeneity[0] == 0) return;

  transformCoordinates(*coordinates);
  const bool hasPoint = !coordinates->empty();
  for (int h = 0; h < 2; ++h)
    for (const Entry& e : entryLists[0][h]) {
      PhyMatPtDatabase& db = *e.database;
      // Each point works on its own object, since the calls below write into it and the database's
      // record serves other points too.
      auto copy = std::make_unique<PhyMatPtData>(*db.findData(e.descriptor));
      // Refilled for each entry, so nothing an earlier call left in it carries over.
      m_pointCoordinates = *coordinates;
      db.getMaterialDataFwd(m_pointCoordinates, e.descriptor, *copy, hasPoint ? 1 : 0);
      // Follows getMaterialDataFwd, so where both set a value this one stands; the rotation below
      // then acts on the combined result.
      db.setPointProperties(e.descriptor, m_transformed, *copy);
      if (hasPoint && !db.isIsotropic(e.descriptor))
        db.rotateMaterialDataInPlace(e.descriptor, *copy);
      if (db.hasScalarDatabase && !m_transformed.empty() && db.scalarDatabase.manager) {
        bool made = false;
        PhyMatPtDataScalar* point =
            db.scalarDatabase.manager->makePtData(copy->scalarData, m_transformed, made);
        copy->setScalarData(point, made);
      }
      target.part(e.facet).own(static_cast<std::size_t>(e.slot), std::move(copy));
    }
}

void PhyMatPtEvaluator::rotateEntry(CellMatDataEntry& target, const CellMatDataEntry& source,
                                   const CellMatDataEntry* base, bool pointMode) {
  sizeEntry(target);
  // Point mode visits g = 0 and 1, the prepared mode only g = 1, because inhomogeneous source
  // slots are still null then and would be dereferenced below.
  for (int g = pointMode ? 0 : 1; g < 2; ++g) {
    // Isotropic data are the same in both axes.
    for (const Entry& e : entryLists[g][1]) {
      const std::size_t slot = static_cast<std::size_t>(e.slot);
      // The source must be filled already. Both entries sit in one table, so the borrowed pointer
      // lives as long as its owner.
      target.part(e.facet).share(slot, source.findPart(e.facet)->data[slot]);
    }
    for (const Entry& e : entryLists[g][0]) {
      const std::size_t slot = static_cast<std::size_t>(e.slot);
      MatDataSlots& part = target.part(e.facet);
      // Point-independent data were rotated once, when the cell was prepared.
      if (g == 1 && base != nullptr) {
        const MatDataSlots* prepared = base->findPart(e.facet);
        if (prepared != nullptr && slot < prepared->data.size() &&
            prepared->data[slot] != nullptr) {
          part.share(slot, prepared->data[slot]);
          continue;
        }
      }
      // Reached only when an anisotropic slot really has to be rotated, so cells with isotropic
      // data alone need no rotation.
      QB_CHECK(rotation != nullptr, "the rotated cell material data need a rotation\n");
      std::unique_ptr<PhyMatPtData> rotated;
      e.database->getRotatedMaterialData(e.descriptor, *source.findPart(e.facet)->data[slot],
                                         *rotation, rotated);
      if (!rotated)
        QB_FATAL("This for loop specifically goes over anisotropic materials, should a new Ptr "
                 "should be created and deletePtr should be set to true\n");
      part.own(slot, std::move(rotated));
    }
  }
}

}  // namespace qb

// What an element writes on behalf of its patch after a solve: its entry in the run's statistics
// and the field values on the time slice, and the list printers of the post-processing.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "common/commonfunctions.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyquadrature.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "tensor/phyextrmm_stat.h"

namespace qb {

namespace {

// The reference is not const because recordStatistics adds samples to the run's statistics through
// it.
PhyConfig& runConfiguration() {
  QB_CHECK(phyConf != nullptr, "an element asked the run configuration without one\n");
  return *phyConf;
}

// The statistics groups take tensors, so a plain number goes in as an order-0 tensor. The order is
// set before the single component is written.
vTensor<double> scalarOf(double value) {
  vTensor<double> v;
  v.setOrderType(0, tenFULL);
  v() = value;
  return v;
}

// location's coordinates := the element's centroid: its space part, then its time. The lists are
// kept from call to call, so that an element's statistics allocate none once warm.
void setCentroidLocation(const PhyGeomProp& geom, gLoc& location) {
  thread_local std::vector<double> space;
  thread_local blitz::Array<double, 1> x;
  geom.getCentroidSpace(space);
  // The length follows the centroid's space part, so the array is reallocated only when the number
  // of space coordinates changes from one call to the next.
  const int n = static_cast<int>(space.size());
  if (x.extent(0) != n) x.resize(n);
  for (int i = 0; i < n; ++i) x(i) = space[static_cast<std::size_t>(i)];
  location.setCrd(x, geom.getCentroidTime());
}

// Every vertex of the integration cell's mesh cell has a time coordinate close to time.
bool liesAtTime(const PhyIntCellBASE& cell, double time,
                std::vector<std::vector<double>>& vertices) {
  // vertices is the caller's scratch list, passed in so that it can be reused from cell to cell.
  collectCellVertexCoords(cell.geomCellBase, vertices);
  // Time is the last coordinate of a vertex. One vertex off the time, or one without coordinates,
  // is enough to refuse the cell; a cell that yields no vertices is accepted.
  for (const std::vector<double>& v : vertices)
    if (v.empty() || !areClose(v.back(), time, 3e-5)) return false;
  return true;
}

// Hands out a modifiable cell from a const facet, since the handle stores a plain pointer and the
// point evaluation takes the cell by non-const pointer. k is not range checked here, so callers
// keep it below facetIntCellsBase.size().
PhyIntCellBASE& facetIntCell(const PhyElementBaseFacet& facet, std::size_t k) {
  PhyIntCellBASE* cell = facet.facetIntCellsBase[k].pintCPtr;
  QB_CHECK(cell != nullptr, "a facet of the time slice has an integration cell handle without "
                            "its cell\n");
  return *cell;
}

// What the time-slice header says of one collected field.
struct SliceHeaderField {
  // One header entry is one field of one physics, or its exact counterpart. shape keeps the whole
  // tensor of the first point, but only its type, order and extents reach the header.
  std::string name;
  vTensor<double> shape;
};

}  // namespace

// ---- statistics ----

int PhyElementBase::getInteriorIntCellQuadPoints(std::vector<std::vector<ptCoords>>& points,
                                                 std::vector<int>& counts, int c, int a, int b) {
  // points and counts run parallel to the integration cells of interior cell c: counts[k] belongs
  // to points[k], and the return value is the sum of the counts. a and b go on to makePointCoords
  // unchanged.
  QB_CHECK(c >= 0 && c < static_cast<int>(interiorCellsBase.size()) &&
               interiorCellsBase[static_cast<std::size_t>(c)] != nullptr,
           "the element has no interior cell " + std::to_string(c) + "\n");
  const std::vector<PhyIntCellH>& handles =
      interiorCellsBase[static_cast<std::size_t>(c)]->interiorIntCellsBase;
  points.resize(handles.size());
  counts.assign(handles.size(), 0);
  int total = 0;
  for (std::size_t k = 0; k < handles.size(); ++k) {
    QB_CHECK(handles[k].pintCPtr != nullptr,
             "an interior cell of the element has an integration cell handle without its cell\n");
    // The caller passes the same lists for cell after cell, so points of the previous cell must go
    // before new ones are made.
    points[k].clear();
    counts[k] = makePointCoords(*handles[k].pintCPtr, points[k], a, b);
    total += counts[k];
  }
  return total;
}

// Adds this element's samples to the run: entries 0 to 4 once per element, entries 5 and 6 once
// per physics, and optional field values at quadrature points in the sub-configuration's own
// group. Each sample carries a location with the centroid and identifying positions, so an extreme
// value can be traced back to its element.
void PhyElementBase::recordStatistics(int flag, std::int64_t patchKey, int elementPos,
                                      int physicsArg) {
  PhyConfig& run = runConfiguration();
  PhyStatistics& statistics = run.statistics;

  // Kept from element to element; every entry is rewritten below.
  thread_local gLoc location;
  thread_local gLoc physicsLocation;
  setCentroidLocation(geomPropBase, location);
  // The ids lead from patch to element, and a physics appends its position. Patch key 12, element
  // 3 and physics 1 give {12, 3} for the element entries and {12, 3, 1} for the physics entries.
  location.ids.assign({patchKey, static_cast<std::int64_t>(elementPos)});
  double smallest = 0.0;
  double largest = 0.0;
  // This call also fills largest, which entry 0 records, so it has to come before the updates.
  const double ratio = geomPropBase.getSpaceAspectRatio(smallest, largest);
  ExtrmmStatGroup& element = statistics.elementStatistics;
  element.update(0, scalarOf(largest), location, flag);
  element.update(4, scalarOf(ratio), location, flag);
  element.update(1, scalarOf(PhyGeomInterface::getBaseTime(geomPropBase)), location, flag);
  element.update(2, scalarOf(geomPropBase.cellMeasure), location, flag);
  element.update(3, scalarOf(PhyGeomInterface::getSpaceSize(geomPropBase)), location, flag);

  std::vector<std::vector<ptCoords>> points;
  std::vector<int> counts;
  for (int F = 0; F < static_cast<int>(physics.size()); ++F) {
    PhyPhysics* p = physics[static_cast<std::size_t>(F)];
    // Copying afresh drops the position appended for the previous physics; otherwise the second
    // physics would carry both 0 and 1 after the element's position.
    physicsLocation = location;
    physicsLocation.ids.push_back(F);
    QB_CHECK(p->subConfigIndex >= 0 && p->subConfigIndex < static_cast<int>(run.subConf.size()),
             "a physics of the element has no sub-configuration " +
                 std::to_string(p->subConfigIndex) + "\n");
    const PhySubConfig& sub = *run.subConf[static_cast<std::size_t>(p->subConfigIndex)];

    // Field statistics are taken only when a positive base division is set and at least one field
    // is listed. The two division numbers steer how makePointCoords lays out the points.
    if (sub.numDivBasePhyFldStat > 0 && !sub.flds4Statistics.empty()) {
      // The run lays out one field-statistics group per sub-configuration, one entry per field.
      QB_CHECK(p->subConfigIndex < static_cast<int>(statistics.physicsFldsStatistics.size()),
               "the run keeps no field statistics of sub-configuration " +
                   std::to_string(p->subConfigIndex) + "\n");
      ExtrmmStatGroup& fields =
          statistics.physicsFldsStatistics[static_cast<std::size_t>(p->subConfigIndex)];
      for (int c = 0; c < numInteriorCellsBase; ++c) {
        getInteriorIntCellQuadPoints(points, counts, c, sub.numDivBasePhyFldStat,
                                     sub.numDivExtPhyFldStat);
        // One holder and one set of basis values per interior cell, emptied at every point so
        // that each point computes its own values.
        PhyFieldVals holder(this, interiorCellsBase[static_cast<std::size_t>(c)]
                                      ->getGeomCellIndexSet());
        CellBasisValues basis;
        for (std::vector<ptCoords>& cellPoints : points) {
          for (ptCoords& point : cellPoints) {
            point.update();
            holder.cVal.init(0, 0, true);
            // The basis values depend on the point alone, so one build serves every field in the
            // loop below.
            basis.buildFromCoords(point);
            for (std::size_t j = 0; j < sub.flds4Statistics.size(); ++j) {
              // The position in flds4Statistics is also the entry number in the group, so
              // reordering that list changes which entry a field is recorded under.
              const phyF pf = sub.flds4Statistics[j];
              computeFieldValue(point, holder, basis, -1, Val, pf, ValDValReq{true, false}, 0);
              fields.update(static_cast<int>(j), holder.getFieldValue(pf, Val, -1, 0),
                            physicsLocation, flag);
            }
          }
        }
      }
    }
    // These go to the element group but with the physics' location, so an element with two physics
    // adds two samples to each entry. The order recorded is the larger of the highest base and
    // highest extrusion order.
    element.update(5, scalarOf(static_cast<double>(p->physicsDof.dof)), physicsLocation, flag);
    element.update(6, scalarOf(static_cast<double>(largestOrder(p->maxPhysicsOrder))),
                   physicsLocation, flag);
    p->updatePostSolStatistics(flag == 1, physicsLocation, physicsArg);
  }
}

// ---- time slice ----

void PhyElementBase::writeTimeSliceValues(std::ostream& out, int* headerState,
                                          std::ostream& header, double time, int option, int a,
                                          int b) {
  // headerState is shared between calls: 0 means no fields are collected yet, 1 that the first
  // point has supplied them, 2 that the header is written. Returning early leaves it untouched, so
  // a later element can still supply the header.
  QB_CHECK(headerState != nullptr, "the time slice is written without its header state\n");
  if (runCoordManager().hasExtrusion()) return;

  std::vector<std::vector<double>> vertices;
  std::vector<int> selected;
  for (int n = 0; n < numFacetCellsBase; ++n) {
    const PhyElementBaseFacet* facet = facetCellsBase[static_cast<std::size_t>(n)];
    if (facet == nullptr || facet->facetCellType.ct != outflowT) continue;
    // An outflow facet is taken only if all its integration cells lie at the time; the first one
    // that does not ends the loop.
    bool atTime = true;
    for (std::size_t k = 0; k < facet->facetIntCellsBase.size() && atTime; ++k)
      atTime = liesAtTime(facetIntCell(*facet, k), time, vertices);
    if (atTime) selected.push_back(n);
  }
  // Leaving here keeps elements that do not touch the slice out of the output altogether, without
  // even their id line.
  if (selected.empty()) return;

  const bool subtractOne = runConfiguration().elementDumpSubtractOne;
  // The caller's precision is put back after the last facet. 17 significant digits already
  // identify a double, so 22 loses nothing.
  const std::streamsize precision = out.precision(22);
  out << "\ne\tid\t";
  printInteriorCellIDs(out);
  out << '\n';

  std::vector<SliceHeaderField> headerFields;
  std::vector<vTensor<double>> pointValues;
  std::vector<vTensor<double>> values;
  std::vector<vTensor<double>> exactValues;
  std::vector<PhyFldC> fields;
  std::vector<ptCoords> points;
  VECTOR space;
  for (int n : selected) {
    const PhyElementBaseFacet& facet = *facetCellsBase[static_cast<std::size_t>(n)];
    QB_CHECK(facet.eInteriorBase != nullptr,
             "a facet of the time slice has no interior cell\n");
    out << "\tfacet\t" << n << "\tnumIntCell\t" << facet.facetIntCellsBase.size() << '\n';
    // The number runs on through all integration cells of the facet and restarts with the next
    // facet.
    int pointNumber = 0;
    for (std::size_t P = 0; P < facet.facetIntCellsBase.size(); ++P) {
      PhyIntCellBASE& cell = facetIntCell(facet, P);
      collectCellVertexCoords(cell.geomCellBase, vertices);
      out << "\t\tIntCell\t" << P << '\t' << "numVert\t" << vertices.size() << '\n';
      for (const std::vector<double>& v : vertices) {
        out << "\t\t";
        for (double x : v) out << '\t' << x;
        out << '\n';
      }
      points.clear();
      const int numPoints = makePointCoords(cell, points, a, b);
      out << "\t\t\tnumPts\t" << numPoints;
      for (ptCoords& point : points) {
        point.update();
        out << "\n\t\t\t\tpt\t" << pointNumber++ << '\t';
        // Collects the point's tensors physics after physics, each with its computed values first
        // and then, if it has them, its exact values. The header lists fields in this same order,
        // which is what lets a reader match columns to names.
        pointValues.clear();
        for (PhyPhysics* p : physics) {
          p->getFieldList(fields);
          if (fields.empty()) continue;
          values.clear();
          exactValues.clear();
          const bool exact =
              p->evaluateFieldsAtPoint(fields, point, &cell, 0, facet.eInteriorBase->locInElement,
                                       option != 0, values, exactValues);
          const std::size_t first = pointValues.size();
          pointValues.insert(pointValues.end(), values.begin(), values.end());
          if (exact) pointValues.insert(pointValues.end(), exactValues.begin(), exactValues.end());
          // Names and shapes are needed from one point only; later points just add values.
          if (*headerState != 0) continue;
          for (std::size_t i = first; i < pointValues.size(); ++i) {
            // The exact values repeat the field list, so the index wraps. With 2 fields and 2
            // exact values, positions 0 to 3 map to fields 0, 1, 0, 1, and the last two names get
            // the suffix E.
            const std::size_t f = (i - first) % fields.size();
            SliceHeaderField field;
            getPhyFName(fields[f].phyF, field.name, 1);
            if (i - first >= values.size()) field.name += "E";
            field.shape = pointValues[i];
            headerFields.push_back(std::move(field));
          }
        }
        // Set after the loop over the physics, not inside it, so that every physics of the first
        // point contributes its fields to the header.
        if (*headerState == 0) *headerState = 1;

        point.XC.getSpacePart(space);
        out << "\tX";
        for (int i = 0; i < space.extent(0); ++i) out << '\t' << space(i);
        out << "\t\tT:\t" << point.XC.getTime();
        // Alpha is computed on demand and must be present before the orders below are read from
        // it.
        if (!point.quadC.Alpha.isComputed()) point.quadC.computeAlpha();
        out << "\tQuadBase";
        for (double q : point.quadC.Alpha.alphaB) out << '\t' << q;
        // Without extrusion entries a single 0 keeps the QuadExt column filled.
        if (point.quadC.Alpha.beta.empty()) {
          out << "\tQuadExt\t" << 0;
        } else {
          out << "\tQuadExt";
          for (const auto& entry : point.quadC.Alpha.beta) out << '\t' << entry.second;
        }
        out << "\n\t\t\t\t";
        for (const vTensor<double>& t : pointValues) {
          // An empty tensor prints no column, which agrees with the 0 components the header gives
          // for it.
          if (t.isEmpty()) continue;
          const int m = t.numComponents();
          // The subtraction changes only what is printed, and it applies to computed and exact
          // values alike.
          for (int k = 0; k < m; ++k) out << (subtractOne ? t[k] - 1.0 : t[k]) << '\t';
        }
      }
    }
  }
  out.precision(precision);

  // Goes on only when fields have been collected and the header is still due. If the selected
  // facets had no points, the state is still 0 and the header is left to a later call.
  if (*headerState != 1) return;
  // Counts the number columns of one point line: a scalar and a tensor with 3 components make 2
  // fields and 4 components. Exact values count as fields of their own.
  int totalComponents = 0;
  for (const SliceHeaderField& field : headerFields)
    if (!field.shape.isEmpty()) totalComponents += field.shape.numComponents();
  header << "numFields\t" << headerFields.size() << "\ttotalNumComp\t" << totalComponents << '\n';
  for (std::size_t i = 0; i < headerFields.size(); ++i) {
    const vTensor<double>& t = headerFields[i].shape;
    const bool empty = t.isEmpty();
    // Order 0 for an empty tensor makes the limits loop run zero times, so its data is not
    // touched.
    const int order = empty ? 0 : t.getOrder();
    header << "field" << i << "\tname\t" << headerFields[i].name << "\tnumCom\t"
           << (empty ? 0 : t.numComponents()) << "\ttensorType\t" << t.tensorType
           << "\ttensorOrder\t" << order << "\tlimits";
    for (int d = 0; d < order; ++d) header << '\t' << t.data->dimensionEntries()[d];
    header << '\n';
  }
  // Pushes the header out at once; state 2 then stops later calls that share it from writing it
  // again.
  header.flush();
  *headerState = 2;
}

// ---- list printers ----

std::ostream& operator<<(std::ostream& out, const std::vector<vTensor<double>>& tensors) {
  // The count comes first, so an empty list still prints a line, with 0.
  out << "\nsz\t" << tensors.size() << '\n';
  for (const vTensor<double>& t : tensors) out << t << '\n';
  return out;
}

// Same layout as the tensor list: the count, then one descriptor per line.
std::ostream& operator<<(std::ostream& out, const std::vector<GPDescriptor>& descriptors) {
  out << "\nsz\t" << descriptors.size() << '\n';
  for (const GPDescriptor& d : descriptors) out << d << '\n';
  return out;
}

}  // namespace qb

// Transfers between a grid's point data and plain arrays: point coordinates, per-point tensor
// lists and flat component lists (the vectors of the Krylov solves), with the nodal projection of
// continuous-FEM grids.
#include <algorithm>
#include <string>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "postprocess/ppgrid.h"
#include "postprocess/ppgrid_pointdata.h"

namespace qb {

using ppgrid_detail::findEntry;
using ppgrid_detail::resultData;

namespace {

// The text carries both the entry's place in the selection and its five indices, so a stop message
// can be traced to the tensor meant.
std::string entryText(const GenPtData_TensorExractionInst& s, int t) {
  return "entry " + std::to_string(t) + " (physics " + std::to_string(s.phyi[t]) + ", group " +
         std::to_string(s.gr[t]) + ", subgroup " + std::to_string(s.sgr[t]) + ", row " +
         std::to_string(s.tenind0[t]) + ", column " + std::to_string(s.tenind1[t]) + ")";
}

// The stop of the tensor template for a tensor that has no shape yet, after a line naming it.
[[noreturn]] void unsetTensorStop(const GenPtData_TensorExractionInst& s, int t, int point) {
  console() << "the selected " << entryText(s, t) << " is not set at grid point " << point << "\n";
  QB_FATAL("tensor size, type, ... should be specified before getting numComponents!\n");
}

// numbering := an int tensor of t's shape whose components count on from next.
void shapeNumbering(vTensor<int>& numbering, const vTensor<double>& t, int& next) {
  // t must be set, because its data is read for the dimensions. Starting from next = 4, a tensor
  // of 3 components gets 4, 5 and 6 and leaves next at 7 for the following tensor.
  numbering.setOrderType(t.getOrder(), t.tensorType);
  numbering.setDimensions(t.data->getDimensions());
  const int m = numbering.numComponents();
  for (int f = 0; f < m; ++f) numbering[f] = next++;
}

// The slot of entry t in d, created when missing; point data that is not initialised yet is
// initialised for the entry's physics first.
vTensor<double>& storeSlot(GenPtData_PPWTens& d, const GenPtData_TensorExractionInst& s, int t,
                           int point) {
  const int p = s.phyi[t];
  // Room for physics p takes p + 1 entries. A negative p passes this line and is stopped by the
  // next test.
  if (p >= d.numPhys) d.initialize(p + 1);
  if (p < 0 || p >= d.numPhys || p >= static_cast<int>(d.physicsTensors.size()) || s.gr[t] < 0 ||
      s.sgr[t] < 0 || s.tenind0[t] < 0 || s.tenind1[t] < 0)
    QB_FATAL("the point data of grid point " + std::to_string(point) + " holds " +
             std::to_string(d.numPhys) + " physics and cannot store " + entryText(s, t) + "\n");
  // at makes a missing group, row or column, whereas findEntry returns null for it. Writing
  // therefore goes through here and reading through findEntry.
  return d.physicsTensors[p].at(s.gr[t], s.sgr[t]).at(s.tenind0[t], s.tenind1[t]);
}

// The result data of a point that receives values.
GenPtData_PPWTens& storingData(SpatialPt* point, int k) {
  // A null point, a point without data and data of another kind all end in the same stop, so
  // callers can use the reference without a test.
  GenPtData_PPWTens* d = point == nullptr ? nullptr : resultData(point->gpd.get());
  if (d == nullptr)
    QB_FATAL("grid point " + std::to_string(k) + " has no result data to store tensors in\n");
  return *d;
}

// Every point of the grid in point order.
template <class F>
void forEachPoint(SpatialMesh& mesh, F f) {
  // The count k also advances over null points, so it stays in step with lists that have one entry
  // per point slot.
  int k = 0;
  for (SpatialElement& element : mesh.dat)
    for (SpatialPt* point : element.dat) f(point, k++);
}

// Every slot of T gets its place in P, and a set tensor of T whose slot has no shape gives it one;
// nothing of P is dropped, so the positions of extracted fields stay.
void addShapes(PositionGroupTable& P, const GroupTensorTable& T) {
  for (int g = 0; g < T.numGroups; ++g)
    for (int s = 0; s < T.sizes[g]; ++s) {
      const TensorTable& cell = T.groups[g][s];
      // The place is made even where the tensor of T is still empty. Its shape can then be filled
      // in by a later call.
      TensorPositionTable& slots = P.at(g, s);
      for (int r = 0; r < cell.numRows && r < static_cast<int>(cell.rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(cell.rows[r].size()); ++c) {
          const vTensor<double>& t = cell.rows[r][c];
          vTensor<int>& shape = slots.at(r, c);
          // An empty tensor has no shape to give, and a shape already present is left alone.
          if (t.isEmpty() || !shape.isEmpty()) continue;
          shape.setOrderType(t.getOrder(), t.tensorType);
          shape.setDimensions(t.data->getDimensions());
          shape.setValue(-1);
        }
    }
}

// The first point that is not null decides. If it carries no result data the answer is null, and
// later points are not tried.
GenPtData_PPWTens* firstPointData(SpatialMesh& mesh) {
  for (SpatialElement& element : mesh.dat)
    for (SpatialPt* point : element.dat)
      if (point != nullptr) return resultData(point->gpd.get());
  return nullptr;
}

}  // namespace

// Brings the field map up to date and then expands the selection against it. The methods below
// call this before they read numIndividualTensors, which can change in the expansion. The grid
// must have its mapTensorFields.
void PPGrid::prepareSelection(GenPtData_TensorExractionInst& selection) {
  // The map follows the first point's tables also for a selection filled entry by entry, so that
  // tensors stored since the map was made can be found and extracted.
  TensorFieldMap& map = *mapTensorFields;
  if (GenPtData_PPWTens* first = firstPointData(actualMesh)) {
    if (!map.b_initialized) {
      map.initFrom(*first);
    } else {
      // Brought up to the point's tables: the positions of fields extracted before stay.
      const int n = static_cast<int>(first->physicsTensors.size());
      if (static_cast<int>(map.physicsTensorsPos.size()) < n)
        map.physicsTensorsPos.resize(static_cast<std::size_t>(n));
      for (int p = 0; p < n; ++p) addShapes(map.physicsTensorsPos[p], first->physicsTensors[p]);
      map.numPhys = static_cast<int>(map.physicsTensorsPos.size());
    }
  }
  // Expansion comes last because it reads the map. An expanded selection keeps its entries, so it
  // can be used again.
  if (!selection.b_expanded) selection.expand(map);
}

// Returns the places where the grid's unknowns sit: the integration points of a gtd_gp grid,
// otherwise the nodes of the continuous-FEM line with one coordinate each.
int PPGrid::getPointCoordinates(std::vector<std::vector<double>>& coordinates) const {
  coordinates.clear();
  if (initalizer.grid_dof_type != gtd_gp) {
    if (!cfem) QB_FATAL("cfem grid option not implemented\n");
    for (int n = 0; n < cfem->numNodes; ++n) coordinates.push_back({cfem->nodeCoords[n]});
    return static_cast<int>(coordinates.size());
  }
  coordinates.reserve(static_cast<std::size_t>(actualMesh.getNumPoints()));
  // A null point gives an empty list instead of being skipped, so the index still equals the point
  // number.
  for (const SpatialElement& element : actualMesh.dat)
    for (const SpatialPt* point : element.dat)
      coordinates.push_back(point != nullptr ? point->spatialX : std::vector<double>());
  return static_cast<int>(coordinates.size());
}

// Copies the selected tensors as tensors[point][entry]. The numbering comes from the first point,
// which must have each entry set. The tensors are those of the integration points on
// continuous-FEM grids too, as no nodal projection takes place here.
void PPGrid::extractPointTensors(GenPtData_TensorExractionInst& selection,
                                 std::vector<std::vector<vTensor<double>>>& tensors,
                                 std::vector<vTensor<int>>& numbering, int& numPoints,
                                 int& numTensors) {
  if (initalizer.grid_dof_type != gtd_gp && !cfem)
    QB_FATAL("cfem grid option not implemented\n");
  prepareSelection(selection);
  numTensors = selection.numIndividualTensors;
  numPoints = actualMesh.getNumPoints();
  tensors.clear();
  numbering.clear();
  // A grid without points returns empty lists, while numTensors is already set.
  if (numPoints == 0) return;
  numbering.resize(static_cast<std::size_t>(numTensors));
  GenPtData_PPWTens* first = firstPointData(actualMesh);
  int next = 0;
  for (int t = 0; t < numTensors; ++t) {
    const vTensor<double>* v = findEntry(first, selection, t);
    if (v == nullptr || v->isEmpty()) unsetTensorStop(selection, t, 0);
    shapeNumbering(numbering[t], *v, next);
  }
  tensors.resize(static_cast<std::size_t>(numPoints));
  forEachPoint(actualMesh, [&](SpatialPt* point, int k) {
    std::vector<vTensor<double>>& list = tensors[k];
    list.resize(static_cast<std::size_t>(numTensors));
    GenPtData_PPWTens* d = point == nullptr ? nullptr : resultData(point->gpd.get());
    // A tensor missing at a later point leaves an empty tensor in its place, so list[t] still
    // belongs to entry t.
    for (int t = 0; t < numTensors; ++t)
      if (const vTensor<double>* v = findEntry(d, selection, t)) list[t] = *v;
  });
}

// Writes the selected components into one flat list. Take two points a and b with a scalar s and a
// vector v of 3 components, so 4 per point. Point-major order is s(a), v(a), s(b), v(b), and the
// other order is s(a), s(b), v(a), v(b).
void PPGrid::extractValues(GenPtData_TensorExractionInst& selection, std::vector<double>& values,
                           std::vector<vTensor<int>>& numbering, int& numPoints,
                           int& numComponentsPerPoint, std::vector<double>& weights,
                           std::vector<int>& tenind1s, bool withWeights, bool pointMajor,
                           bool withTenind1) {
  prepareSelection(selection);
  const int n = selection.numIndividualTensors;
  numPoints = actualMesh.getNumPoints();
  numComponentsPerPoint = 0;
  // The outputs are cleared before the early return, so results of a previous call do not survive
  // on a grid without points.
  values.clear();
  weights.clear();
  tenind1s.clear();
  numbering.clear();
  if (numPoints == 0) return;
  if (pointMajor && initalizer.grid_dof_type != gtd_gp && !cfem)
    QB_FATAL("cfem grid option not implemented\n");

  numbering.resize(static_cast<std::size_t>(n));
  GenPtData_PPWTens* first = firstPointData(actualMesh);
  int nc = 0;
  for (int t = 0; t < n; ++t) {
    // An entry not set at the first point adds no components, and its numbering stays empty.
    // setValues passes over such entries in the same way.
    const vTensor<double>* v = findEntry(first, selection, t);
    if (v != nullptr && !v->isEmpty()) shapeNumbering(numbering[t], *v, nc);
  }
  numComponentsPerPoint = nc;
  // Both factors are widened before the multiplication, as the product may not fit an int.
  const std::size_t total = static_cast<std::size_t>(numPoints) * static_cast<std::size_t>(nc);
  values.assign(total, 0.0);
  if (withWeights) weights.assign(total, 0.0);
  if (withTenind1) tenind1s.assign(total, 0);

  // One weight and one term index per component, aligned with the values.
  std::size_t pos = 0;
  // Appends one tensor at the running position pos. The lists were sized from the first point, so
  // a larger tensor at a later point is stopped before it writes beyond the end.
  auto put = [&](const vTensor<double>& v, double weight, int t, int k) {
    const int m = v.numComponents();
    if (pos + static_cast<std::size_t>(m) > total)
      QB_FATAL("grid point " + std::to_string(k) + " holds more components in " +
               entryText(selection, t) + " than the first point: the " + std::to_string(total) +
               " values of the grid are exceeded\n");
    for (int f = 0; f < m; ++f, ++pos) {
      values[pos] = v[f];
      if (withWeights) weights[pos] = weight;
      if (withTenind1) tenind1s[pos] = selection.tenind1[t];
    }
  };

  if (pointMajor) {
    forEachPoint(actualMesh, [&](SpatialPt* point, int k) {
      if (point == nullptr) return;
      GenPtData_PPWTens* d = resultData(point->gpd.get());
      for (int t = 0; t < n; ++t) {
        const vTensor<double>* v = findEntry(d, selection, t);
        if (v != nullptr && !v->isEmpty()) put(*v, point->spatial_quad_weight, t, k);
      }
    });
    // From here on the results belong to nodes instead of integration points, and numPoints
    // changes to the node count.
    if (cfem) {
      // The projection handles one scalar per point, so a selection with more components stops.
      if (nc != 1) QB_FATAL("(numComponentsPerPoint != 1)\n");
      double sum = 0.0;
      for (double w : weights) sum += w;
      std::vector<double> nodal;
      cfem->quadratureToNodal(values, nodal, false);
      values.swap(nodal);
      numPoints = static_cast<int>(values.size());
      // The total weight is spread evenly over the nodes, which keeps its sum: a total of 2 over 5
      // nodes gives 0.4 each.
      if (withWeights) weights.assign(values.size(), numPoints > 0 ? sum / numPoints : 0.0);
      if (!tenind1s.empty()) tenind1s.assign(values.size(), tenind1s[0]);
    }
    return;
  }
  // In this order an entry missing at a point stops the run. The values stay those of the
  // integration points, because the nodal projection belongs to the point-major branch.
  for (int t = 0; t < n; ++t)
    forEachPoint(actualMesh, [&](SpatialPt* point, int k) {
      GenPtData_PPWTens* d = point == nullptr ? nullptr : resultData(point->gpd.get());
      const vTensor<double>* v = findEntry(d, selection, t);
      if (v == nullptr || v->isEmpty()) unsetTensorStop(selection, t, k);
      // The point is not null here, because a tensor was found in its data.
      put(*v, point->spatial_quad_weight, t, k);
    });
}

// The counterpart of extractPointTensors, with tensors[point][entry] at the integration points.
// The sizes are checked before the first point is written.
void PPGrid::setPointTensors(GenPtData_TensorExractionInst& selection,
                             const std::vector<std::vector<vTensor<double>>>& tensors) {
  if (initalizer.grid_dof_type != gtd_gp && !cfem)
    QB_FATAL("cfem grid option not implemented\n");
  const int numPoints = actualMesh.getNumPoints();
  if (static_cast<int>(tensors.size()) != numPoints) QB_FATAL("number of points do not match\n");
  if (numPoints == 0) return;
  prepareSelection(selection);
  const int n = selection.numIndividualTensors;
  // Every list is checked, not only the first: a shorter one would be read beyond its end.
  for (std::size_t k = 0; k < tensors.size(); ++k)
    if (static_cast<int>(tensors[k].size()) != n) {
      console() << "tensorVals[" << k << "].size()\t" << tensors[k].size() << "\n";
      QB_FATAL("(numTerms != values[0].size())\n");
    }
  forEachPoint(actualMesh, [&](SpatialPt* point, int k) {
    GenPtData_PPWTens& d = storingData(point, k);
    // Missing slots are created, so the points need not hold these tensors beforehand. An existing
    // tensor is replaced whole, including its shape.
    for (int t = 0; t < n; ++t) storeSlot(d, selection, t, k) = tensors[k][t];
  });
}

// The inverse of extractValues: it spreads a flat list over the points. Shapes come from a
// numbering given by the caller or, when that is empty, from the first point. False means that the
// first point lacks a shape and nothing was stored, so the caller can try again with a numbering.
bool PPGrid::setValues(GenPtData_TensorExractionInst& selection, const std::vector<double>& values,
                       std::vector<vTensor<int>>& numbering, bool pointMajor) {
  std::vector<double> atPoints;
  // Continuous-FEM grids take nodal values, which are turned into point values first. The size
  // test further down therefore applies to the projected list.
  if (cfem) cfem->nodalToQuadrature(values, atPoints, false);
  const std::vector<double>& in = cfem ? atPoints : values;
  const int numPoints = actualMesh.getNumPoints();

  int d = 0;
  if (!numbering.empty()) {
    // A given numbering is matched to the selection by index. Expanding now could change the
    // number of entries, so the selection must already be expanded.
    if (!selection.b_expanded)
      QB_FATAL("Individual components of instructionsInsersionExtraction must have been addded "
               "using void GenPtData_TensorExractionInst::DirectAdd_Phy_Grp_Subgrp_ten0_ten1(int "
               "phyi, int gr, int sgr, int tenind0, int tenind1)\n");
    if (static_cast<int>(numbering.size()) != selection.numIndividualTensors)
      QB_FATAL("a numbering of " + std::to_string(numbering.size()) +
               " tensors is given for a selection of " +
               std::to_string(selection.numIndividualTensors) + " entries\n");
    for (vTensor<int>& tensor : numbering) {
      if (tensor.isEmpty()) continue;
      const int m = tensor.numComponents();
      // The caller's numbers are replaced by a fresh count from 0. Shapes of 1 and 3 components
      // become 0 and 1, 2, 3, and d ends at 4 components per point.
      for (int f = 0; f < m; ++f) tensor[f] = d++;
    }
  } else {
    prepareSelection(selection);
    const int n = selection.numIndividualTensors;
    if (numPoints > 0) {
      // Built aside, so that a false return leaves the numbering empty for the retry.
      std::vector<vTensor<int>> derived(static_cast<std::size_t>(n));
      GenPtData_PPWTens* first = firstPointData(actualMesh);
      for (int t = 0; t < n; ++t) {
        const int p = selection.phyi[t], g = selection.gr[t];
        // A group without subgroups counts as not yet filled and leads to the false return, not to
        // a stop.
        if (first == nullptr || p < 0 || p >= static_cast<int>(first->physicsTensors.size()) ||
            g < 0 || g >= first->physicsTensors[p].numGroups ||
            first->physicsTensors[p].sizes[g] == 0)
          return false;
        const vTensor<double>* v = findEntry(first, selection, t);
        if (v == nullptr || v->isEmpty()) return false;
        shapeNumbering(derived[t], *v, d);
      }
      numbering.swap(derived);
    }
  }

  const std::size_t totSize = static_cast<std::size_t>(d) * static_cast<std::size_t>(numPoints);
  // The length is tested before anything is stored, so a list of the wrong size leaves the points
  // as they were.
  if (in.size() != totSize) {
    console() << "values\n";
    writeVectorDouble(console(), in);
    console() << "\ntotSize\t" << totSize << "\n";
    QB_FATAL("(values.size() != totSize) values does not have the right size\n");
  }
  if (totSize == 0) return true;

  const int n = static_cast<int>(numbering.size());
  std::size_t pos = 0;
  // Moves the next values into one tensor of one point. An entry without a shape takes no values,
  // so pos stays in step with the list.
  auto take = [&](GenPtData_PPWTens& data, int t, int k) {
    const vTensor<int>& shape = numbering[t];
    if (shape.isEmpty()) return;
    vTensor<double>& slot = storeSlot(data, selection, t, k);
    // A slot that is still empty takes its shape from the numbering, which lets values go to
    // points without tensors.
    if (slot.isEmpty()) {
      slot.setOrderType(shape.getOrder(), shape.tensorType);
      slot.setDimensions(shape.data->getDimensions());
    }
    const int m = shape.numComponents();
    // An existing tensor keeps its own shape. What must agree is the number of components,
    // otherwise the values after it would go to the wrong places.
    if (slot.numComponents() != m)
      QB_FATAL("grid point " + std::to_string(k) + " holds " +
               std::to_string(slot.numComponents()) + " components in " +
               entryText(selection, t) + ", the numbering " + std::to_string(m) + "\n");
    for (int f = 0; f < m; ++f) slot[f] = in[pos++];
  };
  // The loops must run in the order in which the list was written, so pointMajor has to match the
  // one given to extractValues. The wrong choice passes the size test, because both orders have
  // the same length.
  if (pointMajor) {
    forEachPoint(actualMesh, [&](SpatialPt* point, int k) {
      GenPtData_PPWTens& data = storingData(point, k);
      for (int t = 0; t < n; ++t) take(data, t, k);
    });
  } else {
    for (int t = 0; t < n; ++t)
      forEachPoint(actualMesh,
                   [&](SpatialPt* point, int k) { take(storingData(point, k), t, k); });
  }
  return true;
}

}  // namespace qb

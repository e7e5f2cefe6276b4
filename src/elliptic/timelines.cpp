/*
 * Integrates fields over time along lines through the points of a spatial grid, then combines the
 * stored results into per-point groups, spatial integrals and text output. The manager's run sets
 * up bases, quadrature, grid and time bounds, streams simplices from a data file so that each adds
 * its part to the grid, and then writes the outputs. During the streaming a time computer supplies
 * the integrand and the point values; afterwards it reads the grid points' tables back and forms
 * differences of time integral, first and final value. The three group numbers (time integral d,
 * instants e, final f) tie the two phases together, so both must use the same ones. Computers and
 * grid are borrowed from the caller and must outlive the run.
 */
#include "elliptic/timelines.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "postprocess/spatialmesh.h"

namespace qb {

namespace {

// The group value that switches a group off.
constexpr int kGroupOff = kNoPointDataSlot;

// The computation types of a value and of its time derivative.
constexpr int kValue = 0;
// Both constants are the second index into a point's rawTensorsAll, after the field position.
constexpr int kTimeDerivative = 1;

// With 17 significant digits a double read back from the text has the same value.
std::ofstream openTimeLineOutput(const std::string& path) {
  std::ofstream out(path);
  if (!out) QB_FATAL("the time-line output " + path + " cannot be opened\n");
  out.precision(17);
  return out;
}

// Cell (group, subgroup) of a point's physics entry; an empty table when the point has none.
const TensorTable& cellOf(GenPtData_PPWTens& data, int physics, int group, int subgroup) {
  // Static, because the function returns a reference: absent entries share this one table, and
  // callers need no separate test for a missing cell.
  static const TensorTable kEmpty;
  if (physics < 0 || physics >= static_cast<int>(data.physicsTensors.size())) return kEmpty;
  GroupTensorTable& table = data.physicsTensors[static_cast<std::size_t>(physics)];
  if (!table.hasCell(group, subgroup)) return kEmpty;
  return table.groups[static_cast<std::size_t>(group)][static_cast<std::size_t>(subgroup)];
}

// Absent physics entries and groups count as 0 subgroups, so loops over the result simply do
// nothing.
int subgroupCount(GenPtData_PPWTens& data, int physics, int group) {
  if (group < 0 || physics < 0 || physics >= static_cast<int>(data.physicsTensors.size())) return 0;
  GroupTensorTable& table = data.physicsTensors[static_cast<std::size_t>(physics)];
  return group < table.numGroups ? table.sizes[static_cast<std::size_t>(group)] : 0;
}

// The reference belongs to the grid point. A point that carries another kind of data stops the run
// here, before a table is looked up.
GenPtData_PPWTens& resultDataOf(SpatialPt& point) {
  auto* data = dynamic_cast<GenPtData_PPWTens*>(point.getGpd());
  if (data == nullptr)
    QB_FATAL("a grid point without result data cannot give its time-line groups\n");
  return *data;
}

// Length of the flat result vector that holds all rows one after another, e.g. {3, 1} gives 4.
int flatCount(const std::vector<int>& rowSizes) {
  int n = 0;
  for (int s : rowSizes) n += s;
  return n;
}

}  // namespace

// ------------------------------------------------------------------------------- PP_Time_Computer

PP_Time_Computer::PP_Time_Computer() = default;
PP_Time_Computer::~PP_Time_Computer() = default;

// Runs once per computer: setUp calls it in each run, and the early return keeps positions and row
// sizes changed since then. The positions 0 to 4 are indices into the group list of
// computePointGroups, where a negative one means the result is not formed. numGroups = -1 defers
// the count to the first point.
void PP_Time_Computer::initialize() {
  if (initialized) return;
  integrandRowSizes = {1, 1};
  spatialRowSizes = {1, 1};
  posInstants = 0;
  posFinalMinusV0 = 1;
  posTimeInt = 2;
  posTimeIntMinusV0 = 3;
  posTimeIntMinusFinal = 4;
  numGroups = -1;
  storePointTables = true;
  initialized = true;
}

const PP_FldPosMap& PP_Time_Computer::fieldMapsOf(const PPTimeLineData* data) {
  if (data == nullptr || data->fieldMaps == nullptr)
    QB_FATAL("a time computer was given no field position maps\n");
  return *data->fieldMaps;
}

// Turns a negative lookup into a stop that prints the field, so callers can use the answer as an
// index without a test.
int PP_Time_Computer::requirePosition(const PP_FldPosMap& maps, const PhyFldC& field) {
  const int position = maps.position(field);
  if (position < 0) {
    std::ostringstream name;
    name << field;
    QB_FATAL("the field position maps do not hold " + name.str() + "\n");
  }
  return position;
}

// Writes the constant 1 as entry 0 and the displacement tensor of the asked computation type at
// the start of row 1. The constant serves as a measure: integrated, it gives the size of the
// domain covered.
void PP_Time_Computer::fillBase(PP_PtData& point, std::vector<vTensor<double>>& result,
                                PPTimeLineData* data, const std::vector<int>& rowSizes,
                                int compType) {
  const int position = requirePosition(fieldMapsOf(data), PhyFldC(pf_Disp, 0));
  QB_CHECK(position < static_cast<int>(point.rawTensorsAll.size()) &&
               compType < static_cast<int>(point.rawTensorsAll[static_cast<std::size_t>(position)].size()),
           "the point was not evaluated at the displacement's position\n");
  // Row sizes {1, 1} give n = 2 and the displacement at index 1; {3, 1} give n = 4 and index 3,
  // leaving entries 1 and 2 untouched for a computer with a longer row 0.
  const std::size_t n = static_cast<std::size_t>(std::max(flatCount(rowSizes), 2));
  // The vector is resized only when its length differs, and the scalar below is reshaped only when
  // needed, so repeated calls per quadrature point reuse the storage.
  if (result.size() != n) result.resize(n);
  vTensor<double>& one = result[0];
  if (one.isEmpty() || one.getOrder() != 0) one.setOrderDimType(0, 1, tenFULL);
  one() = 1.0;
  // Row 1 starts after the entries of row 0.
  const std::size_t second = rowSizes.empty() ? 1 : static_cast<std::size_t>(std::max(rowSizes[0], 1));
  result[second] = point.rawTensorsAll[static_cast<std::size_t>(position)][static_cast<std::size_t>(compType)];
}

// The integrand is the time derivative, while computeSpatialValues gives the value itself. For a
// displacement continuous in time, the integral over the line is therefore its final minus its
// initial value.
void PP_Time_Computer::computeTimeIntegrand(PP_PtData& point, std::vector<vTensor<double>>& result,
                                            PPTimeLineData* data) {
  fillBase(point, result, data, integrandRowSizes, kTimeDerivative);
}

void PP_Time_Computer::computeSpatialValues(PP_PtData& point, std::vector<vTensor<double>>& result,
                                            PPTimeLineData* data) {
  fillBase(point, result, data, spatialRowSizes, kValue);
}

// Hook for a computer that appends groups of its own after the standard ones; its answer becomes
// the return value of computePointGroups. The base adds nothing.
int PP_Time_Computer::computeExtraGroups(SpatialPt&, PointGroupTables&) { return 0; }

// Builds out[physics][group][subgroup] for one grid point from its stored tables. The group
// numbers d, e and f select the stored time integral, instants and final value.
int PP_Time_Computer::computePointGroups(SpatialPt& point, PointGroupTables& out, int d, int e,
                                         int f) {
  GenPtData_PPWTens& data = resultDataOf(point);
  const int n = static_cast<int>(data.physicsTensors.size());
  out.resize(static_cast<std::size_t>(n));
  // Counted before any position is switched off below: positions 0 to 4 give 5 groups, and a
  // result that is off keeps its slot as an empty list, so group indices in the output do not
  // shift.
  if (numGroups < 0) {
    const int largest = std::max({posInstants, posFinalMinusV0, posTimeInt, posTimeIntMinusV0,
                                  posTimeIntMinusFinal});
    numGroups = std::max(largest + 1, 0);
  }
  const int G = getNumExtraGroups() + numGroups;
  // A result is dropped when one of its operands is missing. The positions are members, so what is
  // switched off here stays off for later points and later calls on this computer.
  if (d == kGroupOff) posTimeInt = posTimeIntMinusV0 = posTimeIntMinusFinal = -1;
  if (e == kGroupOff) posInstants = posFinalMinusV0 = posTimeIntMinusV0 = -1;
  // A final value comes from group f or else from the last instant; only with both groups off is
  // there none to subtract.
  if (e == kGroupOff && f == kGroupOff) posFinalMinusV0 = posTimeIntMinusFinal = -1;
  for (int position : {posInstants, posFinalMinusV0, posTimeInt, posTimeIntMinusV0,
                       posTimeIntMinusFinal})
    QB_CHECK(position < G, "a time computer's group position " + std::to_string(position) +
                               " lies beyond its " + std::to_string(G) + " groups\n");
  // Group 0 ("val") is an ordinary instants group.
  const bool instantsOn = e >= 0 && e != kGroupOff;
  // Without a final group the final value is the last instant (counted in the first entry).
  const int lastInstant = subgroupCount(data, 0, e) - 1;
  // With five instants in group e and f off, first is subgroup 0 and final is subgroup 4. With f
  // on, its subgroup 0 is the final value even when instants exist. A null final means no
  // difference with it is formed.
  for (int j = 0; j < n; ++j) {
    std::vector<std::vector<TensorTable>>& groups = out[static_cast<std::size_t>(j)];
    groups.assign(static_cast<std::size_t>(G), std::vector<TensorTable>());
    const TensorTable* final = nullptr;
    if (f != kGroupOff) final = &cellOf(data, j, f, 0);
    else if (instantsOn) final = &cellOf(data, j, e, lastInstant);
    const TensorTable& first = instantsOn ? cellOf(data, j, e, 0) : cellOf(data, -1, 0, 0);
    const TensorTable& integral = cellOf(data, j, d, 0);
    if (posInstants >= 0) {
      const int h = instantsOn ? subgroupCount(data, j, e) : 0;
      std::vector<TensorTable>& list = groups[static_cast<std::size_t>(posInstants)];
      for (int s = 0; s < h; ++s) list.push_back(cellOf(data, j, e, s));
    }
    if (posFinalMinusV0 >= 0 && final != nullptr) {
      groups[static_cast<std::size_t>(posFinalMinusV0)].emplace_back();
      groups[static_cast<std::size_t>(posFinalMinusV0)].back().setDifference(*final, first);
    }
    if (posTimeInt >= 0) groups[static_cast<std::size_t>(posTimeInt)].push_back(integral);
    if (posTimeIntMinusV0 >= 0) {
      groups[static_cast<std::size_t>(posTimeIntMinusV0)].emplace_back();
      groups[static_cast<std::size_t>(posTimeIntMinusV0)].back().setDifference(integral, first);
    }
    if (posTimeIntMinusFinal >= 0 && final != nullptr) {
      groups[static_cast<std::size_t>(posTimeIntMinusFinal)].emplace_back();
      groups[static_cast<std::size_t>(posTimeIntMinusFinal)].back().setDifference(integral, *final);
    }
  }
  // Keeps a copy of this point's integral-minus-first table for writePointwiseDifferences. Tables
  // are appended in the order of the calls, so a second pass over the mesh needs clearPointTables
  // first.
  if (storePointTables && posTimeIntMinusV0 >= 0) {
    if (pointTables.empty()) pointTables.resize(static_cast<std::size_t>(n));
    const std::size_t count = std::min(pointTables.size(), out.size());
    for (std::size_t j = 0; j < count; ++j)
      pointTables[j].push_back(std::make_unique<TensorTable>(
          out[j][static_cast<std::size_t>(posTimeIntMinusV0)].front()));
  }
  return computeExtraGroups(point, out);
}

// Quadrature over the mesh: each point's groups are added to out times the point's weight, e.g.
// values 4 and 6 with weights 0.5 and 0.5 sum to 5. The pass also refills the stored point tables,
// hence the clearing at the start.
void PP_Time_Computer::computeSpatialIntegrals(SpatialMesh& mesh, PointGroupTables& out, int d,
                                               int e, int f) {
  clearPointTables();
  out.clear();
  PointGroupTables scratch;
  for (SpatialElement& element : mesh.dat) {
    for (SpatialPt* point : element.dat) {
      if (point == nullptr) continue;
      const double w = point->spatial_quad_weight;
      computePointGroups(*point, scratch, d, e, f);
      // An empty table takes w times the other: the first point's groups start the sums.
      if (out.size() < scratch.size()) out.resize(scratch.size());
      // The sums grow to the largest shape met, so a point with fewer groups or subgroups adds
      // only to the leading ones.
      for (std::size_t j = 0; j < scratch.size(); ++j) {
        if (out[j].size() < scratch[j].size()) out[j].resize(scratch[j].size());
        for (std::size_t g = 0; g < scratch[j].size(); ++g) {
          if (out[j][g].size() < scratch[j][g].size()) out[j][g].resize(scratch[j][g].size());
          for (std::size_t s = 0; s < scratch[j][g].size(); ++s)
            out[j][g][s].addScaled(scratch[j][g][s], w);
        }
      }
    }
  }
}

void PP_Time_Computer::clearPointTables() { pointTables.clear(); }

// The index k is the place of the point in the order computeSpatialIntegrals visited it, with null
// points not counted. Returns the number of physics entries, 0 when nothing was stored.
int PP_Time_Computer::writePointwiseDifferences(std::ostream& out) const {
  const int n = static_cast<int>(pointTables.size());
  out << "waveHoltz_pointwise_diffs_spatial_int_timeInt_Minus_V0\t" << n << "\n";
  for (int i = 0; i < n; ++i) {
    const auto& tables = pointTables[static_cast<std::size_t>(i)];
    out << "(phy)" << i << "\tszSubPt\t" << tables.size() << "\n";
    for (std::size_t k = 0; k < tables.size(); ++k)
      out << "(phy,pt)" << i << "," << k << "\n" << *tables[k];
  }
  return n;
}

// --------------------------------------------------------------------------- PP_TimeLines_Manager

PP_TimeLines_Manager::PP_TimeLines_Manager() {
  // A first order-1 set-up in one dimension; setUp replaces it once the integration order is
  // known.
  timeBasis.setup(1, 1, CARTPOLY, false);
}

PP_TimeLines_Manager::~PP_TimeLines_Manager() = default;

// The order is fixed: integrate needs the grid, bases and bounds from setUp, and writeOutputs
// reads what integrate left in the grid points.
void PP_TimeLines_Manager::run(const std::vector<PP_Time_Computer*>& computersIn, PPGrid& gridIn,
                               const std::string& instructionFile, int meshNo,
                               int timeIntegralGroupIn, int instantsGroupIn, int finalGroupIn) {
  resetPPTensorMaps();
  setUp(computersIn, gridIn, instructionFile, meshNo, timeIntegralGroupIn, instantsGroupIn,
        finalGroupIn);
  integrate();
  writeOutputs();
}

void PP_TimeLines_Manager::setUp(const std::vector<PP_Time_Computer*>& computersIn,
                                 PPGrid& gridIn, const std::string& instructionFile, int meshNo,
                                 int timeIntegralGroupIn, int instantsGroupIn, int finalGroupIn) {
  // An argument of -1 keeps the group number the manager already holds.
  if (timeIntegralGroupIn != -1) timeIntegralGroup = timeIntegralGroupIn;
  if (instantsGroupIn != -1) instantsGroup = instantsGroupIn;
  if (finalGroupIn != -1) finalGroup = finalGroupIn;

  dataFileName = baseName + "." + dataExt;
  {
    std::ifstream data(dataFileName);
    if (!data) {
      console() << "dataFileName\n" << dataFileName << "\n";
      QB_FATAL("File cannot be opened");
    }
    // The header's first word is skipped and the number after it is the largest simplex dimension.
    // A dimension set beforehand is kept, and the file is then only tested for being readable.
    if (maxDimension < 0) {
      std::string first;
      int d = -1;
      if (data >> first >> d) maxDimension = d;
      if (maxDimension < 1 || maxDimension > 4)
        QB_FATAL("the data file " + dataFileName + " gives no simplex dimension from 1 to 4 in its "
                 "header\n");
    }
  }

  // Orders are indexed by simplex dimension, so dimension 3 needs four entries and entry 0 goes
  // unused. Surplus entries are ignored.
  if (basisOrders.empty()) basisOrders.assign(static_cast<std::size_t>(maxDimension + 1), 3);
  if (static_cast<int>(basisOrders.size()) < maxDimension + 1)
    QB_FATAL("the time lines need a basis order for every simplex dimension up to " +
             std::to_string(maxDimension) + "\n");
  simplexBases.clear();
  simplexBases.resize(static_cast<std::size_t>(maxDimension + 1));
  basisSizes.assign(static_cast<std::size_t>(maxDimension + 1), 0);
  // Index 0 stays a null pointer, which is why integrate rejects dimension 0 before it looks up a
  // basis.
  for (int i = 1; i <= maxDimension; ++i) {
    simplexBases[static_cast<std::size_t>(i)] = std::make_unique<SimplexBasis>();
    simplexBases[static_cast<std::size_t>(i)]->setup(i, basisOrders[static_cast<std::size_t>(i)],
                                                     CARTPOLY, false);
    basisSizes[static_cast<std::size_t>(i)] = simplexBases[static_cast<std::size_t>(i)]->basis.dof;
  }

  // Integer division: integration orders 3 and 4 both give 2, order 5 gives 3.
  timeBasis.setup(1, (orderTimeIntegration + 1) / 2, CARTPOLY, false);
  timeQuadPoints.resize(static_cast<std::size_t>(timeBasis.numQuadPts));
  timeQuadWeights.resize(static_cast<std::size_t>(timeBasis.numQuadPts));
  for (int q = 0; q < timeBasis.numQuadPts; ++q) {
    timeQuadPoints[static_cast<std::size_t>(q)] = timeBasis.quadPts(q).crd(0);
    timeQuadWeights[static_cast<std::size_t>(q)] = timeBasis.quadWeights(q);
  }

  computers = computersIn;
  numComputers = static_cast<int>(computers.size());
  // Must precede the integration, which relies on the row sizes set here. The pointers must not be
  // null.
  for (PP_Time_Computer* c : computers) c->initialize();

  // A grid that already has content is used as it is, and the instruction file is then not opened.
  if (gridIn.isEmpty()) {
    std::ifstream instructions(instructionFile);
    if (!instructions) QB_FATAL("Cannot read the instruction file for reading SpatialSUMeshes");
    gridIn.setupFromStream(instructions, meshNo);
  }
  grid = &gridIn;

  // Ascending order matters because the front of the list serves as the initial time and its final
  // value as the final time.
  vov4Vals.requireAscending("manager_vov4Vals");
  bool noticed = false;
  for (PP_Time_Computer* c : computers) {
    if (!noticed && !c->vov.vals.empty() && !vov4Vals.vals.empty()) {
      waitForKeys("both manager vov and computer vov are read. Overwriting manager vov\t");
      noticed = true;
    }
    // The copy goes from the manager to the computer, replacing the computer's own list; the
    // notice above appears at most once per set-up.
    c->vov = vov4Vals;
  }

  // A negative final time means not set. With instants 0, 0.5 and 2 it becomes 2, while a final
  // time given as 1.5 stays. The result is a member, so a later run starts with it already set.
  if (finalTime < 0.0) {
    if (vov4Vals.vals.empty())
      QB_FATAL("No way to compute final time for postprocessing, since finalTime is not set and "
               "manager_vov4Vals and vovs of computers are all empty");
    finalTime = vov4Vals.getFinalValue();
  }
  // A single instant can give only the final time; the initial time then keeps its earlier value.
  if (vov4Vals.vals.size() >= 2) initialTime = vov4Vals.vals.front();

  timeLine.point.assign(static_cast<std::size_t>(crdSize), 0.0);
  timeLine.axis = timeIndex;
  timeLine.lowerBound = initialTime;
  timeLine.hasLowerBound = true;
  timeLine.upperBound = finalTime;
  // A final time of 0 leaves the line without an upper bound.
  timeLine.hasUpperBound = finalTime > 0.0;
}

// Reads the data file afresh from its start and holds one simplex at a time, so memory does not
// grow with the number of simplices. The parts of a time line add up in the grid's points.
void PP_TimeLines_Manager::integrate() {
  std::ifstream in(dataFileName);
  if (!in) {
    console() << "dataFileName\t" << dataFileName << "\n";
    QB_FATAL("Invalid file");
  }
  QB_CHECK(grid != nullptr, "the time lines were not set up\n");
  // The simplices work with the base type, so the pointers are converted once here and not per
  // simplex.
  const std::vector<TimeLineComputer*> lineComputers(computers.begin(), computers.end());
  PPTimeLineData data;
  data.fieldMaps = &fieldMaps;
  SliceSimplex simplex;
  while (simplex.readWithBlocks(in, crdSize, basisOrders, basisSizes, 1)) {
    if (simplex.dimension < 1 || simplex.dimension > maxDimension)
      QB_FATAL("simplex " + std::to_string(simplex.id) + " of " + dataFileName + " has dimension " +
               std::to_string(simplex.dimension) + ", outside 1 to " +
               std::to_string(maxDimension) + "\n");
    const SimplexBasis& basis = *simplexBases[static_cast<std::size_t>(simplex.dimension)];
    simplex.integrateGridTimeLines(*grid, lineComputers, timeLine, timeQuadPoints, timeQuadWeights,
                                   &data, ptSearchHint, basis.basis, crdSize, timeIndex,
                                   timeIntegralGroup, instantsGroup, finalGroup, &lineScratch);
  }
}

// An extension of "none" skips that output. The grid is written once; the other two are written
// per computer, with the computer's index appended to the extension.
void PP_TimeLines_Manager::writeOutputs() {
  QB_CHECK(grid != nullptr, "the time lines were not set up\n");
  if (gridExt != "none") {
    std::ofstream out = openTimeLineOutput(baseName + "." + gridExt);
    out << *grid << "\n";
  }
  for (int k = 0; k < numComputers; ++k) {
    PP_Time_Computer& computer = *computers[static_cast<std::size_t>(k)];
    if (spatialIntExt != "none") {
      // Fresh for each computer, since the number and meaning of groups can differ between them.
      PointGroupTables integrals;
      computer.computeSpatialIntegrals(grid->actualMesh, integrals, timeIntegralGroup,
                                       instantsGroup, finalGroup);
      std::ofstream out = openTimeLineOutput(baseName + "." + spatialIntExt + std::to_string(k));
      out << "spatialIntegralSz\t" << integrals.size() << "\n";
      for (std::size_t i = 0; i < integrals.size(); ++i) {
        out << "phy" << i << "\tszGroup\t" << integrals[i].size() << "\n";
        for (std::size_t g = 0; g < integrals[i].size(); ++g) {
          out << "(phy,group)" << i << "," << g << "\tszSubgroup\t" << integrals[i][g].size()
              << "\n";
          for (std::size_t s = 0; s < integrals[i][g].size(); ++s)
            out << "(phy,group,subgrp)" << i << "," << g << "," << s << "\n"
                << integrals[i][g][s];
        }
      }
    }
    // The tables written here are the ones stored during the computeSpatialIntegrals pass, so this
    // block has to follow it.
    if (pointwiseExt != "none") {
      std::ofstream out = openTimeLineOutput(baseName + "." + pointwiseExt + std::to_string(k));
      computer.writePointwiseDifferences(out);
    }
  }
}

}  // namespace qb

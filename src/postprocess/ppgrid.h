// Post-processing grids: a spatial mesh whose points carry point data, with the initializer block
// that describes it, its text form (read back by later runs), the set-up from an initializer or a
// box, the point weights that integrate over the domain, the bucket mesh that finds the elements
// and points near a location, and its render and meta output.
#pragma once

#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "postprocess/continuousfem1d.h"
#include "postprocess/genptdata.h"
#include "postprocess/spatialmesh.h"
#include "postprocess/tensorextraction.h"

namespace qb {

class GenPtData_PPWTens;
class WaveHoltzOtherPDEConfig;

// Where the degrees of freedom of a grid live, by value and text name: at the grid points, or as
// nodal values of a one-dimensional continuous finite-element space with or without Dirichlet ends.
enum GridDofT { gtd_gp = 0, gtd_cfem_wDirichlet, gtd_cfem_woDirichlet, GridDofT_SIZE };

// The text name of a value; a value outside the list is written on standard output and stops
// ("invalid dat").
void getName(SpatialMeshT value, std::string& name);
void getName(GridDofT value, std::string& name);
std::ostream& operator<<(std::ostream& out, GridDofT value);
// A word that names no value stops ("invalid input parameter").
std::istream& operator>>(std::istream& in, GridDofT& value);

// The description of a grid, from which the set-up builds it.
class PPGridInitializer {
public:
  int spaceDim = 2;  // 0 or less: the mesh's own dimension
  int meshNo = 0;
  SpatialMeshT meshT = simplicial_elements;
  std::vector<double> minCrdDomain;
  std::vector<double> maxCrdDomain;
  std::vector<int> order;
  std::vector<int> numberDivs;
  // Written as "none" when empty; structured grids do not use it.
  std::string meshName;
  GenPtDataT genPtDataT = gpdt_pp_time;
  // order holds basis orders, doubled for integration.
  bool orderInIsHalfIntegrationOrder = true;
  GridDofT grid_dof_type = gtd_gp;

  // The dimension and vertex coordinate count of the mesh, before any grid exists. A spaceDim of
  // 0 or less is taken from the mesh: 2 (4 coordinates) for ".mesho"; for ".meshn" from the
  // entity counts at the start of the file (a ".meshn" file that does not open stops); -1 for any
  // other name, which leaves crdSz unchanged.
  void getMeshDimensions(int& spaceDim, int& crdSz, std::string& meshName) const;
};

std::ostream& operator<<(std::ostream& out, const PPGridInitializer& init);
// Reads the block into init: keys it lacks keep their values. After "meshName", a negative
// "wmax" of the run's configuration-maker instance writes a one-dimensional mesh whose node file
// becomes the name, and a "MeshName.txt" in the working directory replaces it (with a notice on
// the error stream).
std::istream& operator>>(std::istream& in, PPGridInitializer& init);

// Writes the node and descriptor files of a uniform one-dimensional mesh whose element size is a
// sixth of the wavelength 2 pi / omega divided by p + 1, over [xmin, xmax], to
// "inputMesh/mesh<counter>.meshn" and ".phy" (the folder made when missing); returns the node file
// name. A folder or file that cannot be made stops, naming it.
std::string writeFrequencyMesh(double omega, int p, double xmin, double xmax, int counter);

// The bucket divisions of a simplicial grid: per dimension the box's span over a fifth of the
// typical cell size (volume / numCells)^(1 / dim), rounded up.
void deriveBucketDivisions(const std::vector<double>& minCrd, const std::vector<double>& maxCrd,
                           int dim, int numCells, std::vector<int>& divs);

// The numbered mesh file name (which must exist; a negative number keeps the name, number 0 falls
// back to the plain name) and the name of the next number (which need not exist).
void makeMeshNoFileNames(const std::string& name, int meshNo, std::string& numberedName,
                         std::string& nextName);

class PPGrid : public TimeLineGrid {
public:
  PPGridInitializer initalizer;
  std::unique_ptr<ContinuousFEM1D> cfem;
  bool leftDirichlet = true;
  bool rightDirichlet = true;
  double leftDirichletValue = 0.0;
  double rightDirichletValue = 0.0;
  int meshNo = 0;
  int cumulative_k = 0;
  std::set<int> cumulative_ks_transferred;
  SpatialMesh actualMesh;
  // The bucket mesh: the actual mesh itself when that is structured, else owned.
  SpatialMesh* structuredMesh = nullptr;
  bool ownsStructuredMesh = false;
  // Copied into every point without data or with empty data.
  std::unique_ptr<GenPtData> initialPts_gpd;
  std::unique_ptr<TensorFieldMap> mapTensorFields = std::make_unique<TensorFieldMap>();
  bool fieldsExtracted = false;
  std::string gridFileName = "none";

  PPGrid() = default;
  // The bucket mesh (when owned), the template, the map and the continuous-FEM object go first.
  ~PPGrid();
  PPGrid(const PPGrid&) = delete;
  PPGrid& operator=(const PPGrid&) = delete;

  // ---- set-up ----
  // Builds the grid: the actual mesh, point data from a copy of the template, the bucket mesh and
  // the bucket registrations. The corners and divisions derived from a physics mesh are written
  // back into minCrdDomain, maxCrdDomain and numberDivs.
  void setup(int meshT, int spaceDim, std::vector<double>& minCrdDomain,
             std::vector<double>& maxCrdDomain, const std::vector<int>& order,
             bool orderInIsHalfIntegrationOrder, std::vector<int>& numberDivs,
             const std::string& meshName, int meshNo, const GenPtData* pointTemplate,
             double tolerance);
  // Set-up from the source's initializer; meshNo replaces its number when 0 or more.
  void setupFrom(const PPGrid& source, int meshNo);
  // Set-up from an initializer block read from in (starting from the defaults).
  void setupFromStream(std::istream& in, int meshNo);
  bool isEmpty() const { return actualMesh.datSize == 0; }
  // For a continuous-FEM grid: stores the end conditions and builds the projection over the
  // actual mesh's interval. A grid of point values returns false and changes nothing.
  bool setupContinuousFEM(bool leftDirichlet, bool rightDirichlet, double leftValue,
                          double rightValue);
  // The bucket mesh with these divisions over the actual mesh's box, its point lists filled.
  void buildSearchMesh(const std::vector<int>& numberDivs);
  // Every simplicial element goes to the bucket cells its box, widened by tolerance cells, meets.
  void registerElementsInBuckets(double tolerance);
  // The last set-up steps, which a read grid repeats: point data, bucket mesh, registrations.
  void finishSetup(const std::vector<int>& numberDivs, double tolerance);

  // ---- output ----
  // The elements' simplex records to renderName; the box and the field map's listing to metaName
  // ("" or "none": renderName with "Meta" after its base name). A file that cannot be opened stops.
  void writeRenderAndMeta(const std::string& renderName, const std::string& metaName) const;
  void setName(const std::string& name, bool reset);
  void getName(std::string& name) const { name = gridFileName; }
  // A named grid whose fields were extracted.
  bool needsWriting() const { return gridFileName != "none" && fieldsExtracted; }

  // ---- field algebra, norms, point location and transfer ----
  // Combination of this grid's group A with the other grid's group B (same meshNo) into groupOut
  // of this grid, or of the other with storeInOther. Factors 1 and -1 take the difference, 1 and 1
  // the sum (both within 1e-8), any other pair the general linear combination, which gives an
  // empty result A's shape. All negative subgroups combine every subgroup the two grids share;
  // else the three given ones. The combined entries (physics, groupOut, subgroup, row, column) are
  // appended to list.
  void combineFields(int groupA, int groupB, int groupOut, PPGrid& other, bool storeInOther,
                     GenPtData_TensorExractionInst& list, double factorA, double factorB,
                     int subgroupA, int subgroupB, int subgroupOut);
  // Norms of the requested tensors over the grid into result, one scalar per entry at the entry's
  // indices: 0 the weighted sum of the absolute components, 1 the root of the weighted sum of the
  // squares, 2 the largest absolute component.
  void computeNorms(GenPtData_TensorExractionInst& request, int normType,
                    GenPtData_PPWTens& result);
  // The element holding x (missing coordinates count as 0) and x's local coordinates in it, within
  // tolerance: the cell of a structured grid (coordinates scaled to the unit cell), or the first
  // simplex registered in x's bucket cell (the hint first with hintFirst) whose barycentric
  // coordinates are all at least -tolerance. Found: hint := the element. Not found: false, hint
  // unchanged. A point with more coordinates than the element geometry stops.
  bool locatePoint(const std::vector<double>& x, SpatialElement*& hint, std::vector<double>& local,
                   bool hintFirst, double tolerance);
  // locatePoint, then the located element's field records evaluated at x into data as search
  // asks (no time coordinate). Simplicial grids only.
  bool locateAndEvaluate(const std::vector<double>& x, SpatialElement*& hint, PP_PtData& data,
                         const PP_CompTypes4FldPos& search, bool hintFirst, double tolerance);
  // Appends the points of the bucket cells that the box [lower, upper] widened by tolerance cells
  // meets (with exact only those inside the box); returns the length of points.
  int collectPointsInBox(const double* lower, const double* upper, std::vector<SpatialPt*>& points,
                         bool exact, double tolerance);
  // The same for the time lines: a flag other than 0 asks for the exact box.
  void collectPointsInBox(const std::vector<double>& lower, const std::vector<double>& upper,
                          std::vector<TimeLinePoint*>& points, int flag,
                          double tolerance) override;
  // Transfers the requested tensors of this grid into destination: copied point by point when both
  // grids have one meshNo and interpolate is off, else interpolated at the destination points.
  // The tensors go to groupOut (negative: the entry's group) and subgroupOut (negative: a new
  // subgroup after the existing ones, one per physics and group at each point). destinationList,
  // when given, receives where the values went. Nothing happens when this grid's cumulative_k
  // was transferred into destination before, unless repeat is set. With release the copied
  // source tensors are emptied; interpolation only frees the values it evaluated.
  void transferFields(GenPtData_TensorExractionInst& request, PPGrid& destination, int groupOut,
                      bool interpolate, GenPtData_TensorExractionInst* destinationList,
                      int subgroupOut, bool release, bool repeat);
  void copyFields(GenPtData_TensorExractionInst& request, PPGrid& destination, int groupOut,
                  GenPtData_TensorExractionInst* destinationList, int subgroupOut, bool release);
  // Needs the field records of every requested tensor in this grid's elements.
  void interpolateFields(GenPtData_TensorExractionInst& request, PPGrid& destination, int groupOut,
                         GenPtData_TensorExractionInst* destinationList, int subgroupOut,
                         bool release);
  int getCumulativeK() const { return cumulative_k; }


  // ---- values at the points (ppgrid_values) ----
  // Points are taken element by element in the order of the actual mesh, each element's points in
  // their order. The field map is first brought up to the first point's tables (positions already
  // placed are kept); a selection that is not expanded yet is then expanded against it. A numbering
  // holds per entry an int tensor of the entry's shape at the first point whose components are
  // the consecutive numbers of its components within a point.
  //
  // Copies of the point coordinates, or of the node coordinates of a continuous-FEM grid (one
  // entry each); returns their number.
  int getPointCoordinates(std::vector<std::vector<double>>& coordinates) const;
  // Per point a copy of every selected tensor (an unset one gives an unset copy). Every selected
  // tensor must be set at the first point.
  void extractPointTensors(GenPtData_TensorExractionInst& selection,
                           std::vector<std::vector<vTensor<double>>>& tensors,
                           std::vector<vTensor<int>>& numbering, int& numPoints, int& numTensors);
  // The selected components as one flat list, point by point (pointMajor) or entry by entry, with
  // per component the weight of its point and the tenind1 of its entry when asked. On a
  // continuous-FEM grid a point-major extraction of one component hands out nodal values, their
  // mean weight and the first tenind1.
  void extractValues(GenPtData_TensorExractionInst& selection, std::vector<double>& values,
                     std::vector<vTensor<int>>& numbering, int& numPoints,
                     int& numComponentsPerPoint, std::vector<double>& weights,
                     std::vector<int>& tenind1s, bool withWeights, bool pointMajor,
                     bool withTenind1);
  // Stores one list of tensors per point (deep copies), creating the slots.
  void setPointTensors(GenPtData_TensorExractionInst& selection,
                       const std::vector<std::vector<vTensor<double>>>& tensors);
  // Stores a flat list in the order of extractValues (nodal values on a continuous-FEM grid). An
  // empty numbering is derived from the first point; false, with nothing stored, when a selected
  // tensor is not set there yet.
  bool setValues(GenPtData_TensorExractionInst& selection, const std::vector<double>& values,
                 std::vector<vTensor<int>>& numbering, bool pointMajor);

  // ---- element fields (ppgrid_fields) ----
  // Projects the selected tensors that are not extracted yet onto every element's simplex basis,
  // appending one field record per tensor; returns their number (0: nothing changed). Simplicial
  // grids only.
  int extractSimplexFields(GenPtData_TensorExractionInst& request);
  // Appends to every point the spatial gradient of each selected tensor, differentiated through
  // the element's basis. Simplicial grids only.
  void computeGradients(GenPtData_TensorExractionInst& request);
  // The step before the transfers and the extraction use a selection: the field map brought up to
  // the first point, then the selection expanded (see above).
  void prepareSelection(GenPtData_TensorExractionInst& selection);
private:
  // Working storage of the point location, kept so that repeated locations allocate nothing.
  std::vector<double> locateLocal_;
  std::vector<int> boxLow_, boxHigh_;
  std::vector<SpatialPt*> boxPoints_;
};

// Conversions of the samples at the WaveHoltz instants (subgroups 0 to n - 1 of groupIn) into the
// frequency components (subgroups of groupOut) at every point of the grid, through the
// configuration's conversions: values and rates to real and imaginary parts (stored in place of
// the value and the rate tensor), values alone to real parts, rates alone to imaginary parts.
void gridTimeToFrequencyComplex(PPGrid& grid, const WaveHoltzOtherPDEConfig& config, int phyi,
                                int valueTenind1, int rateTenind1, int valueTenind0,
                                int rateTenind0, int groupOut, int groupIn);
void gridTimeToFrequencyReal(PPGrid& grid, const WaveHoltzOtherPDEConfig& config, int phyi,
                             int valueTenind1, int valueTenind0, int groupOut, int groupIn);
void gridTimeToFrequencyImaginary(PPGrid& grid, const WaveHoltzOtherPDEConfig& config, int phyi,
                                  int rateTenind1, int rateTenind0, int groupOut, int groupIn);
// One instant (subgroup 0): the value tensor copied to groupOut, the rate tensor times -1 / wbase
// (in place when groupOut is groupIn). A tensor with negative indices is absent. A rate tensor
// with wbase <= 0 stops.
void gridSteadyStateToFrequency(PPGrid& grid, const WaveHoltzOtherPDEConfig& config, int phyi,
                                int valueTenind1, int rateTenind1, int valueTenind0,
                                int rateTenind0, int groupOut, int groupIn);

// The grid block, 22 significant digits (the setting stays on the stream), followed by the field
// map's listing, which no reader reads.
std::ostream& operator<<(std::ostream& out, const PPGrid& grid);
// Reads a grid block into a new grid and finishes its set-up (a grid without elements has none to
// finish); a grid that already holds a mesh, map entries or a template stops.
std::istream& operator>>(std::istream& in, PPGrid& grid);

}  // namespace qb

// The spatial meshes of the post-processing grids: points with their coordinates, weights and
// point data, elements holding their points in a multi-index array with a simplex record, and the
// mesh holding its elements with its geometry, names, orders, simplex basis and physics mesh; with
// their text forms, which other runs read back.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "postprocess/genptdata.h"
#include "postprocess/gmap.h"
#include "postprocess/simplexbasis.h"
#include "postprocess/simplextensorfield.h"

namespace qb {

class PhyMesh;
class GenPtData_TensorExractionInst;
class TensorFieldMap;

// The number of coordinates of a mesh vertex (4 for the space-time node files): set when a
// physics mesh is loaded and by the slab solver; read when grid elements are made or read. A
// per-run item, 0 at a script start.
int& globalCrdSz();

// The mesh families, by value and text name.
enum SpatialMeshT {
  simplicial_elements = 0,
  simplicial_points,
  structured_elements,
  structured_points,
  SpatialMeshT_SIZE
};

std::string spatialMeshTName(int value);
std::ostream& operator<<(std::ostream& out, SpatialMeshT value);
// A word that names no family stops ("invalid input parameter").
std::istream& operator>>(std::istream& in, SpatialMeshT& value);

// One point of a grid. Owns its point data.
class SpatialPt : public TimeLinePoint {
public:
  std::vector<double> spatialX;
  std::vector<double> spatialAlpha;
  double spatial_quad_weight = 0.0;
  std::unique_ptr<GenPtData> gpd;

  GenPtData* getGpd() const { return gpd.get(); }

  const std::vector<double>& coordinates() const override { return spatialX; }
  // The point data as the time lines fill it; a point without result data stops.
  TimeLinePointData& timeLineData() override;
};

std::ostream& operator<<(std::ostream& out, const SpatialPt& point);
std::istream& operator>>(std::istream& in, SpatialPt& point);

// An element: its points (owned when deletePts is set, else borrowed from another element), its
// simplex record and, for a cell of a bucket mesh, the actual elements it overlaps. Elements move
// but are never copied.
class SpatialElement : public gMap<SpatialPt*> {
public:
  bool deletePts = true;
  std::unique_ptr<SliceSimplex> spatialSimplexFlds = std::make_unique<SliceSimplex>();
  int order = -1;
  int dof = 0;
  std::int64_t cellID = 0;
  int facetIndex = 0;
  std::vector<int> possOfActualElements;

  SpatialElement() = default;
  ~SpatialElement() override;
  SpatialElement(SpatialElement&& other) noexcept;
  SpatialElement& operator=(SpatialElement&& other) noexcept;
  SpatialElement(const SpatialElement&) = delete;
  SpatialElement& operator=(const SpatialElement&) = delete;

  // Deletes the points it owns and empties the point array.
  void releasePoints();

  // The element side of the grid's field extraction and gradients (defined with the grid): the
  // points must be the basis's quadrature points on this element's simplex.
  void extractSimplexFields(GenPtData_TensorExractionInst& request, TensorFieldMap& map,
                            const SimplexBasis& basis);
  void computeGradients(GenPtData_TensorExractionInst& request, TensorFieldMap& map,
                        SimplexBasis& basis);
};

std::ostream& operator<<(std::ostream& out, const SpatialElement& element);
// Reads "{ deletePts cellID facetIndex order dof spatialSimplexFlds possOfActualElements points
// { ... } }"; an element that reads points owns them.
std::istream& operator>>(std::istream& in, SpatialElement& element);

class SpatialMesh : public gMap<SpatialElement> {
public:
  // The physics mesh is made where its type is complete; the deleter comes with it.
  using PhyMeshHolder = std::unique_ptr<PhyMesh, void (*)(PhyMesh*)>;

  std::vector<double> minCrdDomain, maxCrdDomain, spanCrdDomain;
  std::vector<double> minCrdPts, maxCrdPts, spanCrdPts;
  SpatialMeshT meshT = simplicial_elements;
  std::vector<int> numberDivs;
  std::vector<double> delXs;
  std::vector<int> basisPolyOrder;
  std::vector<int> integrationPolyOrder;
  std::string meshName, meshNameWithIncrementedNo, meshNameWOExt;
  int spaceDim = 0;
  std::map<std::int64_t, int> elementID2PosMap;
  // Destroyed before the elements: the physics mesh first, then the basis.
  std::unique_ptr<SimplexBasis> simpBasis;
  PhyMeshHolder phyMesh{nullptr, nullptr};

  SpatialMesh() = default;
  ~SpatialMesh() override;
  SpatialMesh(const SpatialMesh&) = delete;
  SpatialMesh& operator=(const SpatialMesh&) = delete;

  // The sum of the point counts of the elements.
  int getNumPoints() const;

  // ---- set-up ----
  // initialize, the build of the family (structured with createPoints, or simplicial; another
  // family stops with "Invalid mesh option"), then computePointBounds. The corners and divisions
  // derived from a physics mesh are written back into the arguments.
  void setup(int meshT, int spaceDim, std::vector<double>& minCrdDomain,
             std::vector<double>& maxCrdDomain, const std::vector<int>& order,
             bool orderInIsHalfIntegrationOrder, std::vector<int>& numberDivs,
             const std::string& meshName, int meshNo, bool createPoints);
  // Orders, names, the physics mesh of a simplicial family (which sets globalCrdSz), the box and
  // the divisions.
  void initialize(int meshT, int spaceDim, std::vector<double>& minCrdDomain,
                  std::vector<double>& maxCrdDomain, const std::vector<int>& order,
                  bool orderInIsHalfIntegrationOrder, std::vector<int>& numberDivs,
                  const std::string& meshName, int meshNo);
  // Equal cells over the box, each with a tensor Gauss rule (structured_elements) or one point on
  // a node of the given division (structured_points, trapezoidal weights).
  void buildStructured(bool createPoints);
  // One element per top-dimensional cell of the physics mesh, with the points of the simplex rule
  // of the integration order.
  void buildSimplicial();
  // The box of the points' coordinates.
  void computePointBounds();
  // A copy of pointTemplate into every point without data or with empty data.
  void assignPointData(const GenPtData* pointTemplate);
  // On a bucket mesh: every point of actual into the list of the cell that holds it (not owned).
  void bucketPoints(SpatialMesh& actual);
  // The bucket cell of x, each index clamped into the divisions.
  void bucketCell(const std::vector<double>& x, std::vector<int>& cell) const;

  // Takes the physics mesh over (any class derived from PhyMesh).
  template <class Mesh>
  void adoptPhyMesh(std::unique_ptr<Mesh> mesh) {
    phyMesh = PhyMeshHolder(mesh.release(), [](PhyMesh* m) { delete static_cast<Mesh*>(m); });
  }
};

std::ostream& operator<<(std::ostream& out, const SpatialMesh& mesh);
std::istream& operator>>(std::istream& in, SpatialMesh& mesh);

}  // namespace qb

// Physics meshes of the post-processing grids: the vertices, entities, descriptors and descriptor
// groups of a mesh read from a node file (".meshn" with a ".phy" descriptor file, or ".mesho",
// which carries its own flags), the bounding box of the vertices, the extremes of every group and
// the straight-line geometry of groups of dimension 1, and the conversion of a node file into a
// copy whose coordinates pass through an affine map.
//
// Node file ".meshn": "N0 N1 N2 N3" (vertices, edges, faces, cells); N0 lines "id x y z t"; then for
// dimension 1, 2, 3 the records "id s_0 .. s_d" listing the ids of the d + 1 sub-entities of
// dimension d - 1 (an edge its two vertices, a face its three edges, a cell its four faces).
// Vertices and entities share one id space.
// Descriptor file ".phy": a title line, the record count, a heading line, then "id n f_1 .. f_n".
// Node file ".mesho": "TotalNodes   TotalElements", "N0 NE", "NodelID   Xcoord   Ycoord   Zcoord",
// N0 lines "id x y z", a heading, NE triangles "id a b c flag", a heading, then line records
// "flag a b" to the end of the file.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/gpdescriptor.h"

namespace qb {

// The entities of one dimension that share a descriptor (descriptors are keyed by their first
// flag), with their vertices, neighbouring descriptors and extent.
struct PhyMeshGroup {
  // Descriptors of entities one dimension up that have an entity of this group as a sub-entity.
  std::set<GPDescriptor> parentDescriptors;
  // Descriptors of the sub-entities of this group's entities.
  std::set<GPDescriptor> childDescriptors;
  // Per coordinate (x, y, z, t): the smallest and largest value over the group's vertices and the
  // vertex that attains it first.
  std::vector<std::pair<double, std::int64_t>> minCoord =
      std::vector<std::pair<double, std::int64_t>>(4, {0.0, 0});
  std::vector<std::pair<double, std::int64_t>> maxCoord =
      std::vector<std::pair<double, std::int64_t>>(4, {0.0, 0});
  std::set<std::int64_t> vertices;
  int numEntities = 0;

  // The straight line of a group of dimension 1 (x and y only): angle in degrees.
  double angle = 0.0;
  double length = 0.0;
  std::int64_t startVertex = 0;
  std::int64_t endVertex = 0;
  std::vector<double> startPoint;
  std::vector<double> endPoint;
  std::vector<double> direction;
  std::vector<double> midPoint;

  // Fills the line members from minCoord and maxCoord. A line must have exactly two end vertices;
  // a horizontal (vertical) line takes its x (y) extremes for both directions, so that any
  // numbering of its vertices is accepted.
  void computeLineGeometry();
};

class PhyMesh {
public:
  PhyMesh();
  virtual ~PhyMesh() = default;
  PhyMesh(const PhyMesh&) = delete;
  PhyMesh& operator=(const PhyMesh&) = delete;

  // The node and descriptor file names of a mesh file name without its extension.
  virtual void setMeshFileNames(const std::string& baseName);
  // Reads the vertex coordinates and the box of x, y and z.
  virtual void computeBoundingBox();
  // Spans, the smallest and largest span and the diagonal of the box.
  virtual void computeScaling();
  // Entities, descriptors and groups.
  virtual void readGeometry();
  // Writes the node file with its coordinates mapped by (x - m_origin) m_scale + m_offset to the
  // name makeConvertedFileName(<extension>, out, true) and returns that name.
  virtual void convertMeshFile(std::string& outName) = 0;

  // computeBoundingBox, computeScaling, readGeometry, then computeGroupGeometry.
  void readMesh();
  // Group extremes, then the line geometry of every group of dimension 1.
  void computeGroupGeometry();
  void computeGroupExtremes();
  int numEntitiesOfDim(int d) const;
  // The node file name less its extension, then "v_<m_vNumber>_s_<m_sNumber>" when withNumbers
  // is set, then "." and ext.
  void makeConvertedFileName(const std::string& ext, std::string& out, bool withNumbers) const;

  int m_meshType = 0;  // 2 for a meshn mesh, 1 for a mesho mesh (set by the creator)
  std::string m_strInputGeometryFileName;
  std::string m_strInputPhysicsFileName;
  std::map<std::int64_t, std::vector<double>> m_vertexCoords;  // x, y, z, t
  std::map<std::int64_t, int> m_entityDim;
  std::map<std::int64_t, std::vector<std::int64_t>> m_entityVertices;
  // Sub-entity ids as read (meshn only).
  std::map<std::int64_t, std::vector<std::int64_t>> m_entitySubEntities;
  std::map<std::int64_t, GPDescriptor> m_entityDescriptor;
  std::vector<std::set<GPDescriptor>> m_dimDescriptors;             // by dimension 0 to 3
  std::vector<std::map<GPDescriptor, PhyMeshGroup>> m_dimGroups;    // by dimension 0 to 3
  std::vector<double> m_xmin = std::vector<double>(4, 0.0);
  std::vector<double> m_xmax = std::vector<double>(4, 0.0);
  std::vector<double> m_span = std::vector<double>(4, 0.0);
  double m_minSpan = 0.0;
  double m_maxSpan = 0.0;
  double m_diagonal = 0.0;
  int m_dim = 0;
  std::vector<double> m_scale = std::vector<double>(4, 1.0);
  std::vector<double> m_origin = std::vector<double>(4, 0.0);
  std::vector<double> m_offset = std::vector<double>(4, 0.0);
  int m_sNumber = 0;
  int m_vNumber = 0;

protected:
  // Empty box, unit scale, no spans.
  void startBoundingBox();
  // The spans of the box. With collapsedSetsDim, the first of y, z whose span is below 1e-12 of
  // the smallest span so far sets m_dim to its index and leaves the smallest span alone.
  void computeScalingOf(bool collapsedSetsDim);
  // Sizes the per-dimension descriptor sets and groups to four.
  void startGeometry();
  // The converted value of coordinate k.
  double mapCoordinate(int k, double value) const;
  // Copies the ".phy", ".const" and ".constmap" files beside the node file, where they exist, to
  // the converted names.
  void copySideFiles() const;
};

// A mesh of a ".meshn" node file and a ".phy" descriptor file.
class PhyMeshNew : public PhyMesh {
public:
  void setMeshFileNames(const std::string& baseName) override;
  void computeBoundingBox() override;
  void computeScaling() override;
  void readGeometry() override;
  void convertMeshFile(std::string& outName) override;
};

// A mesh of a ".mesho" node file: two-dimensional, triangles and boundary lines carry their flags.
class PhyMeshOld : public PhyMesh {
public:
  void setMeshFileNames(const std::string& baseName) override;
  void computeBoundingBox() override;
  void computeScaling() override;
  void readGeometry() override;
  void convertMeshFile(std::string& outName) override;
};

}  // namespace qb

/*
 * Reads physics meshes from node files into maps keyed by id, sorts the entities of each dimension
 * into groups by descriptor, and writes copies of node files with mapped coordinates. readMesh
 * drives a read in a fixed order: the box pass also stores the vertex coordinates, readGeometry
 * then builds entities and groups, and the group step needs both. Each pass opens the node file
 * anew and finds its place by counting words or lines. Conversion reads the file again, rewrites
 * the vertex lines and copies the rest as text. Input that breaks the format ends in QB_FATAL.
 */
#include "postprocess/phymesh.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/fileiomacros.h"
#include "common/filenames.h"
#include "common/inputfile.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfigreading.h"

namespace qb {

namespace {

// Start value for minima, and negated for maxima. computeScalingOf also takes a minimum still near
// it as the sign that no vertex supplied that coordinate.
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kPi = 3.14159265358979323846;

// Opens the node file; a file that does not open stops, naming it.
void openNodeFile(InputFile& in, const std::string& path) {
  in.open(path);
  if (!in.is_open()) {
    console() << "m_strInputGeometryFileName\t" << path << "\n";
    QB_FATAL("Cannot open the input file " + path + "\n");
  }
}

void openOutput(std::ofstream& out, const std::string& path) {
  out.open(path, std::ios::out | std::ios::trunc);
  if (!out.is_open()) QB_FATAL("cannot open the converted mesh file " + path + " for writing\n");
  // A double needs at most 17 significant digits to be read back unchanged, so 22 lose nothing of
  // a mapped coordinate.
  out.precision(22);
}

// A count of the file's header: not negative, within the reader's bound, and (for records of at
// least minBytes bytes) able to fit in the rest of the file.
std::int64_t readCount(std::istream& in, const std::string& fileName, const std::string& noun,
                       std::int64_t minBytes) {
  const std::int64_t count = readInt64OrFatal(in);
  if (count < 0)
    QB_FATAL(fileName + " has the negative count " + std::to_string(count) + " of " + noun + "\n");
  checkInputCount(count, fileName, noun);
  // A minBytes of 0 skips the fit check. Callers pass it when other counts or headings still lie
  // between this count and its records, and check the fit later where it matters.
  if (minBytes > 0) checkCountFitsInput(in, count, minBytes, noun, fileName);
  return count;
}

// One line, whole, without a trailing "\r".
bool readLine(std::istream& in, std::string& line) {
  // An empty line is still a line and returns true. The result is false only when nothing at all
  // could be read, so a last line without a line break is still delivered.
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// After a formatted read the stream stands inside a line, and the rest of that line counts as the
// first one skipped. Callers add one for it. Input that ends early ends the loop without an error.
void skipLines(std::istream& in, std::int64_t n) {
  std::string line;
  for (std::int64_t i = 0; i < n && readLine(in, line); ++i) {
  }
}

std::string readWord(std::istream& in) {
  std::string word;
  in >> word;
  return word;
}

// The three numbers at the start of a mesho vertex line's remainder (as "%lf %lf %lf" reads them).
void parseThreeNumbers(const std::string& text, double values[3], std::istream& in) {
  const char* p = text.c_str();
  for (int k = 0; k < 3; ++k) {
    char* end = nullptr;
    errno = 0;
    values[k] = std::strtod(p, &end);
    // strtod leaves end at p when it finds no number, which is how a short line is noticed. Text
    // after the third number is ignored: "1 2 3 7" gives 1, 2 and 3.
    if (end == p) {
      console() << "buf\n" << text << "\n";
      QB_FATAL(atInputPlace("invalid file format for reading double\n", in));
    }
    p = end;
  }
}

// Copies the rest of the input line by line, each followed by a line end, starting with the rest
// of the current line. Input that ends with a line break gives one final empty line.
void copyRemainder(std::istream& in, std::ostream& out) {
  // The number read last may have touched the end of the input; then no rest of a line exists and
  // nothing is written.
  if (in.eof()) return;
  std::string line;
  for (;;) {
    const bool got = readLine(in, line);
    // A failed read writes one empty line and ends the loop. From "a\nb\n" come "a", "b" and an
    // empty line; from "a\nb" come just "a" and "b", because the read of "b" already meets the
    // end.
    if (!got) line.clear();
    out << line << '\n';
    if (!got || in.eof()) break;
  }
}

// An id without an entry gives a shared empty list, so callers need no null check. The reference
// to a found list stays valid while other ids are inserted, as std::map does not move its
// elements.
const std::vector<std::int64_t>& verticesOf(const PhyMesh& mesh, std::int64_t id) {
  static const std::vector<std::int64_t> none;
  const auto it = mesh.m_entityVertices.find(id);
  return it == mesh.m_entityVertices.end() ? none : it->second;
}

bool contains(const std::vector<std::int64_t>& list, std::int64_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

void finishOutput(std::ofstream& out, const std::string& path) {
  // Flushing first brings out errors of buffered data, such as a full disk, while the stream state
  // can still be tested.
  out.flush();
  if (!out) QB_FATAL("writing the converted mesh file " + path + " failed\n");
}

}  // namespace

// ---- groups ----

void PhyMeshGroup::computeLineGeometry() {
  // Works from the extremes alone, so computeGroupExtremes must have run. A group without vertices
  // has id 0 in all four places and stops at the end check below.
  const double xmin = minCoord[0].first;
  const double ymin = minCoord[1].first;
  const double xmax = maxCoord[0].first;
  const double ymax = maxCoord[1].first;
  std::int64_t ixmin = minCoord[0].second;
  std::int64_t iymin = minCoord[1].second;
  std::int64_t ixmax = maxCoord[0].second;
  std::int64_t iymax = maxCoord[1].second;
  // Along a horizontal line every vertex is a y extreme, so the tie rule would name the smallest
  // id, which need not be an end; the x extremes are the ends. Likewise for a vertical line.
  if (ymax - ymin == 0.0) {
    // Vertices 5 at (0,0), 2 at (1,0) and 9 at (2,0) have the x extremes 5 and 9, but 2 is first
    // for both y extremes. Taking 5 and 9 for y as well leaves two ends instead of three.
    iymin = ixmin;
    iymax = ixmax;
  } else if (xmax - xmin == 0.0) {
    ixmin = iymin;
    ixmax = iymax;
  }

  const double a = std::atan2(ymax - ymin, xmax - xmin) * 180.0 / kPi;
  // Neither difference is negative, so a lies between 0 and 90 degrees and u is a - 90. A vertical
  // line gives u = 0 and a line at 45 degrees gives -45; below 1 in size means steeper than 89
  // degrees.
  const double u = a - std::floor(a / 180.0) * 180.0 - 90.0;
  // True for a line that rises to the right, where one vertex has both the smallest x and the
  // smallest y. On a falling line the smallest x goes with the largest y, so the corners of the
  // box are paired the other way.
  const bool sameCorner = ixmin == iymin;
  if (std::fabs(u) < 1.0) {
    // Nearly vertical lines run from bottom to top and the others from left to right. This keeps
    // the angle between -89 and 91 degrees, without a jump at the vertical.
    startVertex = iymin;
    endVertex = iymax;
    startPoint = sameCorner ? std::vector<double>{xmin, ymin} : std::vector<double>{xmax, ymin};
    endPoint = sameCorner ? std::vector<double>{xmax, ymax} : std::vector<double>{xmin, ymax};
  } else {
    startVertex = ixmin;
    endVertex = ixmax;
    startPoint = sameCorner ? std::vector<double>{xmin, ymin} : std::vector<double>{xmin, ymax};
    endPoint = sameCorner ? std::vector<double>{xmax, ymax} : std::vector<double>{xmax, ymin};
  }
  // A line from (0,2) to (1,0) falls, so it starts at (xmin, ymax) = (0,2). Its direction is
  // (1,-2), its midpoint (0.5,1), its angle about -63.4 degrees and its length about 2.236.
  direction = {endPoint[0] - startPoint[0], endPoint[1] - startPoint[1]};
  midPoint = {(startPoint[0] + endPoint[0]) * 0.5, (startPoint[1] + endPoint[1]) * 0.5};
  angle = std::atan2(direction[1], direction[0]) * 180.0 / kPi;
  length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);

  // The set merges equal ids, and on a straight line all four extremes fall on the two ends. The
  // boundary of a square under one descriptor gives three or more ids and stops.
  const std::set<std::int64_t> ends{ixmin, iymin, ixmax, iymax};
  if (ends.size() != 2) {
    console() << "vs\n";
    for (std::int64_t id : ends) console() << id << "\t";
    QB_FATAL("\na straight line should have two end point vertices\n");
  }
}

// ---- base ----

PhyMesh::PhyMesh() = default;

void PhyMesh::setMeshFileNames(const std::string&) {}
void PhyMesh::computeBoundingBox() {}
void PhyMesh::computeScaling() {}
void PhyMesh::readGeometry() {}

// The order matters: the box pass fills m_vertexCoords and the limits that the spans come from,
// and a dimension set by the spans may be replaced by readGeometry. Call it once per object, since
// nothing here empties the maps and the entity counts of the groups would add up.
void PhyMesh::readMesh() {
  computeBoundingBox();
  computeScaling();
  readGeometry();
  computeGroupGeometry();
}

void PhyMesh::computeGroupGeometry() {
  computeGroupExtremes();
  if (m_dimGroups.size() > 1)
    for (auto& entry : m_dimGroups[1]) entry.second.computeLineGeometry();
}

void PhyMesh::computeGroupExtremes() {
  for (auto& groups : m_dimGroups) {
    for (auto& entry : groups) {
      PhyMeshGroup& group = entry.second;
      for (int k = 0; k < 4; ++k) {
        group.minCoord[k] = {kLargest, 0};
        group.maxCoord[k] = {-kLargest, 0};
      }
      if (group.vertices.empty()) continue;
      const auto first = m_vertexCoords.find(*group.vertices.begin());
      // The vertex with the smallest id sets how many coordinates, at most four, the group uses.
      // Every other vertex must hold at least as many, and coordinates past n report the range 0
      // to 0.
      const std::size_t n =
          first == m_vertexCoords.end() ? 0 : std::min<std::size_t>(4, first->second.size());
      for (std::size_t k = n; k < 4; ++k) {
        group.minCoord[k].first = 0.0;
        group.maxCoord[k].first = 0.0;
      }
      if (n == 0) continue;
      for (std::int64_t v : group.vertices) {
        const auto it = m_vertexCoords.find(v);
        // An entity may name a vertex the node file does not hold; it has nothing to give.
        if (it == m_vertexCoords.end() || it->second.size() < n)
          QB_FATAL("vertex " + std::to_string(v) + " of an entity of " + m_strInputGeometryFileName +
                   " has no coordinates\n");
        for (std::size_t k = 0; k < n; ++k) {
          const double c = it->second[k];
          // The strict comparison keeps the first vertex on a tie. The set runs in ascending
          // order, so that is the smallest id, and computeLineGeometry has to allow for it.
          if (c < group.minCoord[k].first) group.minCoord[k] = {c, v};
          if (c > group.maxCoord[k].first) group.maxCoord[k] = {c, v};
        }
      }
    }
  }
}

// Entries of dimension 0 come from descriptor records of vertices, so for d = 0 this is not the
// number of vertices in the node file. Line records of a mesho file have no id and are not counted
// here; their number is in the groups.
int PhyMesh::numEntitiesOfDim(int d) const {
  int count = 0;
  for (const auto& entry : m_entityDim)
    if (entry.second == d) ++count;
  return count;
}

void PhyMesh::makeConvertedFileName(const std::string& ext, std::string& out,
                                    bool withNumbers) const {
  // With m_vNumber 2 and m_sNumber 3, "grid.meshn" and the extension "phy" give "gridv_2_s_3.phy",
  // or "grid.phy" without the numbers.
  out = removeExtension(m_strInputGeometryFileName);
  if (withNumbers)
    out += "v_" + std::to_string(m_vNumber) + "_s_" + std::to_string(m_sNumber);
  out += "." + ext;
}

void PhyMesh::startBoundingBox() {
  std::fill(m_xmin.begin(), m_xmin.end(), kLargest);
  std::fill(m_xmax.begin(), m_xmax.end(), -kLargest);
  // The scale goes back to 1 with every box pass, so a map for the conversion has to be set
  // afterwards. m_origin and m_offset are left as they are.
  std::fill(m_scale.begin(), m_scale.end(), 1.0);
  m_minSpan = kLargest;
  m_maxSpan = 0.0;
  m_diagonal = 0.0;
}

void PhyMesh::computeScalingOf(bool collapsedSetsDim) {
  double sumOfSquares = 0.0;
  bool collapsedSeen = false;
  for (int k = 0; k < 4; ++k) {
    // No vertex touched this coordinate, so its start values are replaced by an empty range at 0.
    // That is the case for t in a meshn file and for z and t in a mesho file.
    if (m_xmin[k] > 0.5 * kLargest) {
      m_xmin[k] = 0.0;
      m_xmax[k] = 0.0;
      m_span[k] = 0.0;
    } else {
      m_span[k] = m_xmax[k] - m_xmin[k];
      // x has no earlier span to compare with, so the test starts at y. Spans of 2, 1 and 0 give
      // dimension 2, because z falls below 1e-12 of the smallest span so far; spans of 2, 0 and 0
      // give 1, because y decides first.
      if (collapsedSetsDim && k >= 1 && m_minSpan * 1e-12 > m_span[k]) {
        // The first collapsed coordinate decides: a line of points is one-dimensional.
        if (!collapsedSeen) m_dim = k;
        collapsedSeen = true;
      } else {
        m_minSpan = std::min(m_minSpan, m_span[k]);
      }
    }
    m_maxSpan = std::max(m_maxSpan, m_span[k]);
    sumOfSquares += m_span[k] * m_span[k];
  }
  m_diagonal = std::sqrt(sumOfSquares);
}

void PhyMesh::startGeometry() {
  m_dimDescriptors.resize(4);
  m_dimGroups.resize(4);
}

double PhyMesh::mapCoordinate(int k, double value) const {
  // The origin is taken off before scaling and the offset added after it: with origin 1, scale 2
  // and offset 10, the value 4 becomes 16.
  return (value - m_origin[k]) * m_scale[k] + m_offset[k];
}

void PhyMesh::copySideFiles() const {
  for (const char* ext : {"phy", "const", "constmap"}) {
    std::string source, target;
    makeConvertedFileName(ext, source, false);
    makeConvertedFileName(ext, target, true);
    std::error_code ec;
    // A side file that is missing, or whose existence cannot be determined, is skipped; only a
    // failed copy stops.
    if (!std::filesystem::exists(source, ec)) continue;
    if (!copyFileBytes(source, target))
      QB_FATAL("cannot copy the mesh side file " + source + " to " + target + "\n");
  }
}

// ---- meshn ----

void PhyMeshNew::setMeshFileNames(const std::string& baseName) {
  m_strInputGeometryFileName = baseName + ".meshn";
  m_strInputPhysicsFileName = baseName + ".phy";
}

void PhyMeshNew::computeBoundingBox() {
  startBoundingBox();
  InputFile in;
  openNodeFile(in, m_strInputGeometryFileName);
  // The shortest vertex line has five one-character numbers and four separators, hence 9 bytes.
  const std::int64_t numVertices = readCount(in, m_strInputGeometryFileName, "vertices", 9);
  for (int d = 1; d <= 3; ++d) readCount(in, m_strInputGeometryFileName, "entities", 0);
  for (std::int64_t i = 0; i < numVertices; ++i) {
    const std::int64_t id = readInt64OrFatal(in);
    std::vector<double> x(4);
    for (double& c : x) c = readValueOrFatal<double>(in);
    // The box covers x, y and z only; t is stored with the vertex but leaves its limits at their
    // start values.
    for (int k = 0; k < 3; ++k) {
      m_xmin[k] = std::min(m_xmin[k], x[k]);
      m_xmax[k] = std::max(m_xmax[k], x[k]);
    }
    m_vertexCoords[id] = std::move(x);
  }
}

void PhyMeshNew::computeScaling() { computeScalingOf(true); }

void PhyMeshNew::readGeometry() {
  startGeometry();
  InputFile in;
  openNodeFile(in, m_strInputGeometryFileName);
  std::int64_t counts[4];
  counts[0] = readCount(in, m_strInputGeometryFileName, "vertices", 0);
  for (int d = 1; d <= 3; ++d) counts[d] = readCount(in, m_strInputGeometryFileName, "entities", 0);
  // Skips the rest of the count line and then one line per vertex: with 3 vertices, 4 lines. Each
  // vertex must therefore stand on a line of its own.
  skipLines(in, counts[0] + 1);

  for (int d = 1; d <= 3; ++d) {
    // A record of d + 2 numbers takes at least 2 (d + 2) - 1 characters.
    checkCountFitsInput(in, counts[d], 2 * (d + 2) - 1, "entities", m_strInputGeometryFileName);
    // Dimensions are read in ascending order, so the highest one with entities stays. The order
    // also ensures that the vertex lists of edges are there for faces, and those of faces for
    // cells.
    if (counts[d] > 0) m_dim = d;
    const std::size_t n = static_cast<std::size_t>(d + 1);
    for (std::int64_t c = 0; c < counts[d]; ++c) {
      const std::int64_t id = readInt64OrFatal(in);
      std::vector<std::int64_t> subs(n);
      for (std::int64_t& s : subs) s = readInt64OrFatal(in);
      std::vector<std::int64_t> vertices(n, 0);
      if (d == 1) {
        // Vertex k of an entity is the one opposite its sub-entity k.
        vertices[0] = subs[1];
        vertices[1] = subs[0];
      } else {
        const std::vector<std::int64_t>& v0 = verticesOf(*this, subs[0]);
        const std::vector<std::int64_t>& v1 = verticesOf(*this, subs[1]);
        const bool firstLonger = v0.size() >= v1.size();
        // The union of the first two sub-entities holds all vertices of a simplex: two edges of a
        // face share one vertex (2 + 2 - 1 = 3), two faces of a cell share an edge (3 + 3 - 2 =
        // 4). Any other size means that the records do not fit together.
        std::vector<std::int64_t> candidates = firstLonger ? v0 : v1;
        for (std::int64_t v : firstLonger ? v1 : v0)
          if (!contains(candidates, v)) candidates.push_back(v);
        if (candidates.size() != n) QB_FATAL("Invalid number of vertices\n");
        for (std::size_t k = 0; k < n; ++k) {
          // With edges {1,2}, {2,3} and {1,3} the candidates are 1, 2 and 3. Vertex 3 is missing
          // from the first edge, 1 from the second and 2 from the third, so the face is stored as
          // 3, 1, 2.
          const std::vector<std::int64_t>& opposite = verticesOf(*this, subs[k]);
          for (std::int64_t v : candidates) {
            if (!contains(opposite, v)) {
              vertices[k] = v;
              break;
            }
          }
        }
      }
      m_entityVertices[id] = std::move(vertices);
      m_entitySubEntities[id] = std::move(subs);
      m_entityDim[id] = d;
    }
  }

  InputFile phy(m_strInputPhysicsFileName);
  if (!phy.is_open()) QB_FATAL("could not open phy file " + m_strInputPhysicsFileName + "\n");
  std::string line;
  readLine(phy, line);
  const std::int64_t numRecords = readCount(phy, m_strInputPhysicsFileName, "descriptors", 0);
  // The heading follows the count, or the rest of the count's line holds words ("12 cells"). A
  // record right below a count that stands alone would otherwise be taken for the heading.
  if (!skipCountLineOrHeading(phy))
    QB_FATAL("the count of " + m_strInputPhysicsFileName +
             " stands alone on its line and a record follows it instead of a heading line\n");
  checkCountFitsInput(phy, numRecords, 5, "descriptors", m_strInputPhysicsFileName);
  for (std::int64_t r = 0; r < numRecords; ++r) {
    const std::int64_t id = readInt64OrFatal(phy);
    GPDescriptor descriptor;
    phy >> descriptor;
    const int dim = m_entityDim[id];  // an id the node file has no entity for is a vertex
    m_dimDescriptors[dim].insert(descriptor);
    ++m_dimGroups[dim][descriptor].numEntities;
    m_entityDescriptor[id] = descriptor;
  }

  // A second pass, because the descriptor file may list an entity before its sub-entities. The
  // lookup with at() relies on the loop above having entered every described id in m_entityDim,
  // vertices included.
  for (const auto& entry : m_entityDescriptor) {
    const int dim = m_entityDim.at(entry.first);
    if (dim == 0) continue;
    PhyMeshGroup& group = m_dimGroups[dim][entry.second];
    for (std::int64_t v : verticesOf(*this, entry.first)) group.vertices.insert(v);
    const auto subs = m_entitySubEntities.find(entry.first);
    if (subs == m_entitySubEntities.end()) continue;
    for (std::int64_t s : subs->second) {
      const auto sub = m_entityDescriptor.find(s);
      // A sub-entity without a descriptor record belongs to no group and adds no link between
      // groups.
      if (sub == m_entityDescriptor.end()) continue;
      m_dimGroups[dim - 1][sub->second].parentDescriptors.insert(entry.second);
      m_dimGroups[dim][entry.second].childDescriptors.insert(sub->second);
    }
  }
}

void PhyMeshNew::convertMeshFile(std::string& outName) {
  InputFile in;
  openNodeFile(in, m_strInputGeometryFileName);
  makeConvertedFileName("meshn", outName, true);
  std::ofstream out;
  openOutput(out, outName);
  std::int64_t counts[4];
  counts[0] = readCount(in, m_strInputGeometryFileName, "vertices", 9);
  for (int d = 1; d <= 3; ++d) counts[d] = readCount(in, m_strInputGeometryFileName, "entities", 0);
  out << counts[0] << '\t' << counts[1] << '\t' << counts[2] << '\t' << counts[3] << '\n';
  for (std::int64_t i = 0; i < counts[0]; ++i) {
    out << readInt64OrFatal(in);
    // All four coordinates, t included, pass through the map. Entity records hold ids only and
    // need no change.
    for (int k = 0; k < 4; ++k) out << '\t' << mapCoordinate(k, readValueOrFatal<double>(in));
    out << '\n';
  }
  // The stream still stands behind the last t, so the rest of that line is copied first. It is
  // normally empty and leaves a blank line between vertices and entities.
  copyRemainder(in, out);
  finishOutput(out, outName);
  out.close();
  copySideFiles();
}

// ---- mesho ----

void PhyMeshOld::setMeshFileNames(const std::string& baseName) {
  m_strInputGeometryFileName = baseName + ".mesho";
  m_strInputPhysicsFileName = baseName + ".phy";
}

void PhyMeshOld::computeBoundingBox() {
  startBoundingBox();
  InputFile in;
  openNodeFile(in, m_strInputGeometryFileName);
  // The headings are passed by word count, two here and four before the vertices, so a heading
  // with another number of words would shift everything after it.
  readWord(in);
  readWord(in);
  const std::int64_t numVertices = readCount(in, m_strInputGeometryFileName, "vertices", 0);
  readCount(in, m_strInputGeometryFileName, "triangles", 0);
  for (int w = 0; w < 4; ++w) readWord(in);
  // The fit is checked only now because the headings stood between the count and its records. Four
  // one-character numbers and three separators make 7 bytes.
  checkCountFitsInput(in, numVertices, 7, "vertices", m_strInputGeometryFileName);
  std::string rest;
  for (std::int64_t i = 0; i < numVertices; ++i) {
    const std::int64_t id = readInt64OrFatal(in);
    readLine(in, rest);
    double x[3];
    parseThreeNumbers(rest, x, in);
    // The third number must be readable but is dropped: the mesh is planar, so z and t are stored
    // as 0.
    m_vertexCoords[id] = {x[0], x[1], 0.0, 0.0};
    for (int k = 0; k < 2; ++k) {
      m_xmin[k] = std::min(m_xmin[k], x[k]);
      m_xmax[k] = std::max(m_xmax[k], x[k]);
    }
  }
}

void PhyMeshOld::computeScaling() { computeScalingOf(false); }

void PhyMeshOld::readGeometry() {
  startGeometry();
  InputFile in;
  openNodeFile(in, m_strInputGeometryFileName);
  std::string line;
  readLine(in, line);
  const std::int64_t numVertices = readCount(in, m_strInputGeometryFileName, "vertices", 0);
  const std::int64_t numTriangles = readCount(in, m_strInputGeometryFileName, "triangles", 0);
  // Besides the vertex lines, three more are passed: the rest of the count line, the vertex
  // heading and the triangle heading.
  skipLines(in, numVertices + 3);
  checkCountFitsInput(in, numTriangles, 9, "triangles", m_strInputGeometryFileName);

  // The descriptors of the triangles on each edge (smaller vertex id first).
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<GPDescriptor>> edgeTriangles;
  // Both directions of an edge give the same key: (7,3) and (3,7) become (3,7). An edge between
  // two triangles thus collects two descriptors and a boundary edge one.
  const auto edgeKey = [](std::int64_t a, std::int64_t b) {
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  for (std::int64_t t = 0; t < numTriangles; ++t) {
    const std::int64_t id = readInt64OrFatal(in);
    m_entityDim[id] = 2;
    std::vector<std::int64_t> vertices(3);
    for (std::int64_t& v : vertices) v = readInt64OrFatal(in);
    GPDescriptor descriptor;
    descriptor.setFlag(readValueOrFatal<int>(in));
    PhyMeshGroup& group = m_dimGroups[2][descriptor];
    for (int k = 0; k < 3; ++k) {
      edgeTriangles[edgeKey(vertices[k], vertices[(k + 1) % 3])].push_back(descriptor);
      group.vertices.insert(vertices[k]);
    }
    m_entityVertices[id] = std::move(vertices);
    m_entityDescriptor[id] = descriptor;
    m_dimDescriptors[2].insert(descriptor);
    ++group.numEntities;
  }

  // The line heading, then "flag a b" records to the end of the input.
  readWord(in);
  // The word read before this crossed the line break after the last triangle and took the first
  // word of the heading; this drops the rest of the heading line.
  readLine(in, line);
  while (skipWhitespaceAndComments(in) != std::char_traits<char>::eof()) {
    GPDescriptor descriptor;
    descriptor.setFlag(readValueOrFatal<int>(in));
    const std::int64_t a = readInt64OrFatal(in);
    const std::int64_t b = readInt64OrFatal(in);
    m_dimDescriptors[1].insert(descriptor);
    PhyMeshGroup& group = m_dimGroups[1][descriptor];
    ++group.numEntities;
    const auto triangles = edgeTriangles.find(edgeKey(a, b));
    // A line that lies on no triangle edge is still counted and gives its vertices to the group,
    // but gets no parent descriptors.
    if (triangles != edgeTriangles.end()) {
      for (const GPDescriptor& t : triangles->second) {
        group.parentDescriptors.insert(t);
        m_dimGroups[2][t].childDescriptors.insert(descriptor);
      }
    }
    group.vertices.insert(a);
    group.vertices.insert(b);
  }
}

void PhyMeshOld::convertMeshFile(std::string& outName) {
  InputFile in;
  openNodeFile(in, m_strInputGeometryFileName);
  makeConvertedFileName("mesho", outName, true);
  std::ofstream out;
  openOutput(out, outName);
  readWord(in);
  readWord(in);
  const std::int64_t numVertices = readCount(in, m_strInputGeometryFileName, "vertices", 0);
  const std::int64_t numTriangles = readCount(in, m_strInputGeometryFileName, "triangles", 0);
  // The headings are written with the same number of words that the readers of this format skip.
  out << "TotalNodes   TotalElements\n" << numVertices << '\t' << numTriangles << '\n';
  for (int w = 0; w < 4; ++w) readWord(in);
  out << "NodelID   Xcoord   Ycoord   Zcoord\n";
  checkCountFitsInput(in, numVertices, 7, "vertices", m_strInputGeometryFileName);
  std::string rest;
  for (std::int64_t i = 0; i < numVertices; ++i) {
    const std::int64_t id = readInt64OrFatal(in);
    readLine(in, rest);
    double x[3];
    parseThreeNumbers(rest, x, in);
    out << id << '\t' << mapCoordinate(0, x[0]) << '\t' << mapCoordinate(1, x[1]) << "\t0\n";
  }
  // The vertex lines were read whole, so the copy starts at the triangle heading and no blank line
  // arises here.
  copyRemainder(in, out);
  finishOutput(out, outName);
}

}  // namespace qb

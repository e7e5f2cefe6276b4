/*
 * Builds sets of parallel cutting planes, cuts simplices by them into pieces one dimension lower,
 * and reads and writes simplex records with their field values. A scheme is read from a keyword
 * block, and setUp then turns it into planes that planeIndexRange can look up for a simplex. The
 * cut sorts the vertices by their signed value against a plane and writes facets or crossing
 * points into reused piece storage, which setPiece completes with geometry. Successive planes pass
 * pieces from one working list to the next. Record reading shares setVertices with cutting, and
 * print writes the layout that read takes in.
 */
#include "postprocess/simplextensorfield.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "common/binaryio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/phymath.h"
#include "common/visfieldio.h"

namespace qb {

namespace {

// A number of the block: a token that is no number stops; at the end of the input the value stays.
template <typename T> void readBlockNumber(std::istream& in, T& value) {
  std::string token;
  if (readValueSkipComments<T>(in, value, token) == kTokenUnconverted) {
    console() << "buf\n" << token << "\n";
    const char* message = std::is_same<T, int>::value ? "invalid file format for reading integer\n"
                                                      : "invalid file format for reading double\n";
    QB_FATAL(message);
  }
}

// A boolean by its first character; any other leaves the value.
void readFirstCharacterFlag(std::istream& in, bool& value) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) return;
  if (word[0] == 'y' || word[0] == '1') value = true;
  else if (word[0] == 'n' || word[0] == '0') value = false;
}

// Replaces the normal by the numbers between the braces. Their order is the coordinate order,
// since the lookup and the cut both multiply entry k by coordinate k of a vertex.
void readPlaneNormal(std::istream& in, std::vector<double>& normal) {
  normal.clear();
  if (readCommentedToken(in) != "{") QB_FATAL("istream should start with {");
  while (true) {
    const std::string token = readCommentedToken(in);
    // A list cut off by the end of the input would otherwise be read without end.
    if (token.empty()) QB_FATAL("invalid file format for reading double\n");
    if (token == "}") return;
    double value = 0.0;
    // A token that is no number is passed over.
    if (fromString(token, value)) normal.push_back(value);
  }
}

std::string describe(const IntersectionScheme& s) {
  std::ostringstream text;
  text << "the intersection scheme from " << s.start << " to " << s.end;
  return text.str();
}

}  // namespace

// Keys may come in any order, and the mode follows the last one that implies it: vals selects the
// listed values, while start, end, step, numSegments and numPts select uniform steps. For example,
// vals followed by start ends up uniform and then needs an end and a step. Fields without a key in
// the block keep what the scheme held before, except numPts, which goes back to -1 for "not
// given".
std::istream& operator>>(std::istream& in, IntersectionScheme& scheme) {
  scheme.numPts = -1;
  bool endRead = false, stepRead = false;
  bool uniformStep = scheme.uniformStep, timeNormal = scheme.timeNormal;
  const BlockFailure invalidOption("invalid option\n", BlockStop::Fatal, "buf:\t");
  KeywordBlock block("intersection scheme");
  block.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .endOfInput(invalidOption)
      .unknownWords(invalidOption)
      .key("vals",
           [&scheme](std::istream& s) {
             readValsBlock(s, scheme.vals);
             scheme.uniformStep = false;
           })
      .key("start",
           [&scheme](std::istream& s) {
             readBlockNumber(s, scheme.start);
             scheme.uniformStep = true;
           })
      .key("end",
           [&](std::istream& s) {
             readBlockNumber(s, scheme.end);
             endRead = true;
             scheme.uniformStep = true;
           })
      .key("step",
           [&](std::istream& s) {
             readBlockNumber(s, scheme.step);
             stepRead = true;
             scheme.uniformStep = true;
           })
      .key("numSegments",
           [&](std::istream& s) {
             // Starting from numPts - 1 means that a number missing at the end of the input gives
             // numPts back unchanged. Four segments give five planes.
             int n = scheme.numPts - 1;
             readBlockNumber(s, n);
             scheme.numPts = n + 1;
             stepRead = true;
             scheme.uniformStep = true;
           })
      .key("numPts",
           [&](std::istream& s) {
             readBlockNumber(s, scheme.numPts);
             stepRead = true;
             scheme.uniformStep = true;
           })
      .key("planeNormal",
           [&scheme](std::istream& s) {
             readPlaneNormal(s, scheme.planeNormal);
             scheme.timeNormal = false;
           })
      .key("relTol", [&scheme](std::istream& s) { readBlockNumber(s, scheme.relTol); })
      .key("includeLast",
           [&scheme](std::istream& s) { readFirstCharacterFlag(s, scheme.includeLast); });
  // The explicit flags are applied at the closing brace, whatever the order of the keys; a key
  // that changes the mode without an explicit flag leaves its own value.
  bool uniformGiven = false, timeNormalGiven = false;
  block.key("uniformStep",
            [&](std::istream& s) {
              readFirstCharacterFlag(s, uniformStep);
              uniformGiven = true;
            })
      .key("timeNormal", [&](std::istream& s) {
        readFirstCharacterFlag(s, timeNormal);
        timeNormalGiven = true;
      });
  block.read(in);
  if (uniformGiven) scheme.uniformStep = uniformStep;
  if (timeNormalGiven) scheme.timeNormal = timeNormal;
  // Checked after the explicit flags, because uniformStep can still switch the mode. A count of
  // planes or segments also satisfies the step requirement, as setUp derives the step from it.
  if (scheme.uniformStep) {
    if (!endRead) QB_FATAL("end is not read, add end (value)\n");
    if (!stepRead) QB_FATAL("step is not read, add step (value)\n");
  }
  return in;
}

// Turns the settings into plane values and planes, and must run before planeIndexRange. It
// overwrites end, step and numPts with derived values, so it belongs once after each read: with
// includeLast off, another call would drop one more plane.
void IntersectionScheme::setUp(int timeCoordinate) {
  timeIndex = timeCoordinate;
  std::vector<double>& values = vals.vals;
  if (uniformStep) {
    // A negative end stands for the end of the data. With a limit of 1.05 and step 0.1,
    // floor(10.5) = 10 gives an end of 1.00000001; the small excess keeps rounding from losing the
    // plane at 1.0. Without a positive step the limit itself is the end.
    if (dataEndLimit > 0 && end < 0) end = step > 0 ? (std::floor(dataEndLimit / step) + 1e-7) * step
                                                    : dataEndLimit;
    const bool countGiven = numPts != -1;
    if (countGiven && numPts <= 0)
      QB_FATAL(describe(*this) + " asks for " + std::to_string(numPts) + " planes\n");
    if (numPts == 1) {
      // A single plane at the start: the step formula would divide by zero.
      values.assign(1, start);
    } else {
      // A given count takes precedence over a given step: start 0, end 1 and 5 planes give step
      // 0.25. The division needs at least two planes, hence the separate branch above.
      if (numPts > 0) step = (end - start) / (numPts - 1);
      // Written as a negated comparison so that a NaN step stops here too.
      if (!(step > 0))
        QB_FATAL(describe(*this) + " has step " + std::to_string(step) +
                 "; it needs a positive step\n");
      // Moving the end back one step leaves out the last plane. In the example of five planes the
      // end becomes 0.75 and the count below comes to 4.
      if (!includeLast) end -= step;
      // relTol is a fraction of a step here: a quotient such as 3.9999999999 still counts as 4
      // steps when it falls short by no more than relTol.
      const double count = std::floor((end - start) / step + relTol) + 1;
      // The count stays a double until it is within bounds, because converting a double beyond the
      // range of int is undefined. An end more than a step below the start gives a count of zero
      // or less and stops here.
      if (count <= 0 || count > static_cast<double>(kMaxInputEntries))
        QB_FATAL(describe(*this) + " and step " + std::to_string(step) + " gives " +
                 std::to_string(static_cast<long long>(count)) + " planes\n");
      numPts = static_cast<int>(count);
      values.resize(static_cast<std::size_t>(numPts));
      // Each value is computed from the start rather than by adding up steps, so rounding errors
      // do not accumulate along the planes.
      for (int i = 0; i < numPts; ++i) values[static_cast<std::size_t>(i)] = start + i * step;
    }
    numPts = static_cast<int>(values.size());
    vals.updateMinSpacing();
  } else {
    if (!includeLast && !values.empty()) values.pop_back();
    // The lookup needs ascending values; sorting would renumber the planes.
    vals.requireAscending("the plane values of an intersection scheme");
    vals.updateMinSpacing();
    numPts = static_cast<int>(values.size());
  }
  if (timeNormal) {
    // The time normal is a unit vector whose last entry is the time coordinate; index 2 gives (0,
    // 0, 1). A plane value is then directly a time, and this replaces a normal read from the
    // block.
    planeNormal.assign(static_cast<std::size_t>(timeIndex) + 1, 0.0);
    planeNormal[static_cast<std::size_t>(timeIndex)] = 1.0;
  } else if (planeNormal.empty()) {
    QB_FATAL("Plane normal size must be greater than zero\n");
  }
  // Plane i carries values[i], so the indices returned by planeIndexRange can be used directly in
  // this list.
  intersectingPlanes.resize(static_cast<std::size_t>(numPts));
  for (int i = 0; i < numPts; ++i) {
    intersectingPlanes[static_cast<std::size_t>(i)].normal = planeNormal;
    intersectingPlanes[static_cast<std::size_t>(i)].planeRHS = values[static_cast<std::size_t>(i)];
  }
}

// Finds the planes that can meet a simplex by projecting its vertices on the normal and comparing
// the range lo ... hi with the plane values. On true, first ... last is an inclusive range of
// indices; on false, the two must not be used as they may be unset. skipVertex leaves one vertex
// out, which gives the range of the facet opposite it; an index that matches no vertex leaves none
// out.
bool IntersectionScheme::planeIndexRange(const std::vector<std::vector<double>>& vertices,
                                         int& first, int& last, int skipVertex) const {
  if (vertices.empty() || numPts <= 0) return false;
  double lo = std::numeric_limits<double>::max();
  double hi = -std::numeric_limits<double>::max();
  bool any = false;
  for (std::size_t v = 0; v < vertices.size(); ++v) {
    if (static_cast<int>(v) == skipVertex) continue;
    double value = 0.0;
    // For the time normal the coordinate is read directly, which equals the dot product with the
    // unit vector.
    if (timeNormal) {
      QB_CHECK(timeIndex >= 0 && static_cast<std::size_t>(timeIndex) < vertices[v].size(),
               "a vertex has no time coordinate for the plane lookup\n");
      value = vertices[v][static_cast<std::size_t>(timeIndex)];
    } else {
      value = dotProduct(planeNormal, vertices[v]);
    }
    lo = std::min(lo, value);
    hi = std::max(hi, value);
    any = true;
  }
  if (!any) return false;
  if (uniformStep) {
    // With one plane there may be no usable step, so the tolerance is a length based on the start
    // value instead of a fraction of a step.
    if (numPts == 1 || !(step > 0)) {
      // One plane: it meets the simplex when it lies within the tolerance of the range.
      const double tol = relTol * std::max(1.0, std::fabs(start));
      first = 0;
      last = (lo - tol <= start && start <= hi + tol) ? 0 : -1;
      return last >= first;
    }
    // With start 0, step 0.25 and a range of 0.3 to 0.8, the quotients 1.2 and 3.2 give planes 2
    // and 3, at 0.5 and 0.75. A range of 0.3 to 0.4 gives first 2 and last 1, so no plane. relTol
    // widens both ends to keep planes that just touch the range.
    const double f = std::ceil((lo - start) / step - relTol);
    const double l = std::floor((hi - start) / step + relTol);
    // Clamped as doubles, before the conversion to int could overflow. The bounds numPts and -1
    // lie just outside the valid indices, so a simplex wholly beyond either end still gives last <
    // first.
    first = static_cast<int>(std::max(0.0, std::min(f, static_cast<double>(numPts))));
    last = static_cast<int>(std::max(-1.0, std::min(l, static_cast<double>(numPts - 1))));
    return last >= first;
  }
  return vals.locate(lo, hi, first, last, relTol);
}

std::ostream& operator<<(std::ostream& out, const IntersectingPlane& plane) {
  out << "normal\t{";
  for (double c : plane.normal) out << "\t" << c;
  return out << "\t}\tplaneRHS\t" << plane.planeRHS;
}

// Includes derived fields such as timeIndex and intersectingPlanes, for which operator>> has no
// keys, so this text is not an input block.
std::ostream& operator<<(std::ostream& out, const IntersectionScheme& s) {
  out << "{\n" << "vals\n" << s.vals.vals << "\n";
  out << "includeLast\n" << s.includeLast << "\n";
  out << "start\n" << s.start << "\n";
  out << "end\n" << s.end << "\n";
  out << "step\n" << s.step << "\n";
  out << "uniformStep\n" << s.uniformStep << "\n";
  out << "planeNormal\n" << s.planeNormal << "\n";
  out << "timeNormal\n" << s.timeNormal << "\n";
  out << "relTol\n" << s.relTol << "\n";
  out << "numPts\n" << s.numPts << "\n";
  out << "timeIndex\n" << s.timeIndex << "\n";
  out << "intersectingPlanes\n" << s.intersectingPlanes.size() << "\n";
  for (std::size_t i = 0; i < s.intersectingPlanes.size(); ++i)
    out << "intersectingPlanes" << i << "\n" << s.intersectingPlanes[i] << "\n";
  return out;
}

// ---- slice simplices ----

bool SliceSimplex::setVertices(const std::vector<std::vector<double>>& newVertices,
                               bool computeNormals) {
  // read and setPiece fill the member in place and pass it to this method, so the copy is skipped
  // for them. On a false return the fields after the geometry still hold their former values, and
  // the caller has to deal with them.
  if (&newVertices != &vertices) vertices = newVertices;
  // A point (a piece of a segment) has no Jacobian to invert; it is set without one.
  const bool point = vertices.size() == 1;
  if (point) {
    geometry = gCellGeomProp();
    geometry.v0 = vertices[0];
  } else if (!geometry.setFromVertices(vertices, 4)) {
    return false;
  }
  degenerate = false;
  dimension = point ? 0 : geometry.getCellDim();
  crdCount = point ? static_cast<int>(vertices[0].size()) : geometry.getCrdDim();
  if (computeNormals && !point) {
    // Resized, not rebuilt: a reused piece keeps the storage of its former normals.
    facetNormals.resize(static_cast<std::size_t>(dimension) + 1);
    for (int i = 0; i <= dimension; ++i) {
      const std::vector<double>& g = geometry.sdx4Facets.at(i);
      // Dividing by the facet's measure scales the facet vector to a normal; there is one per
      // vertex, dimension + 1 in all.
      const double length = geometry.facetMeasure.at(i);
      std::vector<double>& n = facetNormals[static_cast<std::size_t>(i)];
      n.resize(g.size());
      for (std::size_t k = 0; k < g.size(); ++k) n[k] = g[k] / length;
    }
  } else {
    facetNormals.clear();
  }
  const std::size_t c = static_cast<std::size_t>(crdCount);
  // The corners start at opposite extremes so that the first vertex sets both, and the loop grows
  // them to the bounding box of the vertices.
  lowerCorner.assign(c, std::numeric_limits<double>::max());
  upperCorner.assign(c, -std::numeric_limits<double>::max());
  for (const std::vector<double>& v : vertices)
    for (std::size_t k = 0; k < c; ++k) {
      lowerCorner[k] = std::min(lowerCorner[k], v[k]);
      upperCorner[k] = std::max(upperCorner[k], v[k]);
    }
  span.resize(c);
  for (std::size_t k = 0; k < c; ++k) span[k] = upperCorner[k] - lowerCorner[k];
  if (dimension > 0) {
    // The root makes the size a length, and the tolerance follows the scale of the simplex: in two
    // dimensions an omega2Alpha of 0.25 gives size 0.5 and tolerance 5e-8. The cut uses this
    // tolerance to decide which vertices lie on a plane.
    size = std::pow(geometry.omega2Alpha, 1.0 / dimension);
    tolerance = size * 1e-7;
  } else {
    // A point has no size of its own: it keeps the tolerance of the simplex it came from.
    size = 0.0;
    // This reads the source link, so setPiece has to set the link before it calls this method.
    tolerance = sourceSimplex().tolerance;
  }
  return true;
}

double SliceSimplex::measure() const {
  if (degenerate || dimension <= 0 || geometry.isNotSet()) return 0.0;
  double f = 1.0;
  // f becomes the factorial of the dimension, by which omega2Alpha exceeds the measure: for a
  // triangle with omega2Alpha 0.25 the result is 0.125.
  for (int i = 2; i <= dimension; ++i) f *= i;
  return geometry.omega2Alpha / f;
}

// Copies the chosen vertices into out and completes it with setPiece. facetFlags[i] belongs to the
// facet opposite vertex i, so the flag of omittedVertex becomes the piece's own flag; an index
// outside the flags gives -1.
void SliceSimplex::makeSubSimplex(const std::vector<int>& vertexIndices, int omittedVertex,
                                  SliceSimplex& out) const {
  out.vertices.resize(vertexIndices.size());
  for (std::size_t j = 0; j < vertexIndices.size(); ++j)
    out.vertices[j] = vertices[static_cast<std::size_t>(vertexIndices[j])];
  setPiece(out);
  // Set after setPiece, which clears the flags.
  out.facetFlags.assign(static_cast<std::size_t>(std::max(dimension, 0)), -1);
  out.ownFacetFlag = omittedVertex >= 0 && omittedVertex < static_cast<int>(facetFlags.size())
                         ? facetFlags[static_cast<std::size_t>(omittedVertex)]
                         : -1;
}

// The facet opposite vertex h takes the other vertices in cyclic order from h + 1: in a
// tetrahedron, h = 1 gives vertices 2, 3, 0. out must be another simplex, since its vertex list is
// resized while this one's is read.
void SliceSimplex::makeFacet(int h, SliceSimplex& out) const {
  // Written in place (no index list): the facet of a cut is formed for every touching plane.
  const std::size_t count = static_cast<std::size_t>(std::max(dimension, 0));
  out.vertices.resize(count);
  for (int k = 1; k <= dimension; ++k)
    out.vertices[static_cast<std::size_t>(k - 1)] =
        vertices[static_cast<std::size_t>((h + k) % (dimension + 1))];
  setPiece(out);
  out.facetFlags.assign(count, -1);
  out.ownFacetFlag = h >= 0 && h < static_cast<int>(facetFlags.size())
                         ? facetFlags[static_cast<std::size_t>(h)]
                         : -1;
}

void SliceSimplex::crossingPoint(int a, int b, const std::vector<double>& values,
                                 std::vector<double>& out) const {
  crossingPoint(a, b, values.data(), out);
}

// Finds the point on edge a-b where the linear function with the given vertex values is zero. The
// two values must differ unless the one at b is zero.
void SliceSimplex::crossingPoint(int a, int b, const double* values,
                                 std::vector<double>& out) const {
  const double c = values[a];
  const double e = values[b];
  const std::vector<double>& xa = vertices[static_cast<std::size_t>(a)];
  const std::vector<double>& xb = vertices[static_cast<std::size_t>(b)];
  out.resize(static_cast<std::size_t>(crdCount));
  // Copying the vertex gives its exact coordinates, free of the rounding of the weighted sum.
  if (e == 0.0) {
    for (int k = 0; k < crdCount; ++k) out[k] = xb[k];
    return;
  }
  // The weights add up to 1, and each vertex is weighted by the value at the other end. Values 1
  // at a and -3 at b give 0.75 and 0.25, a point one quarter of the way from a to b.
  const double fa = e / (e - c), fb = -c / (e - c);
  for (int k = 0; k < crdCount; ++k) out[k] = fa * xa[k] + fb * xb[k];
}

// Completes a piece whose vertices are already filled in. Flags and fields are emptied here, so
// callers that have flags to set do it afterwards.
void SliceSimplex::setPiece(SliceSimplex& piece) const {
  // Every field a fresh piece would have, set in place so that a reused piece keeps its storage.
  piece.id = -1;
  piece.facetFlags.clear();
  piece.ownFacetFlag = -1;
  // Passes on this simplex's own source rather than the address of this simplex, which may sit in
  // a working list that is overwritten later. The link is a pointer, so the source has to outlive
  // the piece.
  piece.source = &sourceSimplex();
  piece.onPlane = false;
  piece.degenerate = false;
  piece.fields.blocks.clear();
  piece.fields.blockTotal = 0;
  if (!piece.setVertices(piece.vertices, true)) {
    // Coinciding crossing points: kept so that counters count it, but it has no geometry.
    piece.degenerate = true;
    piece.geometry = gCellGeomProp();
    piece.dimension = static_cast<int>(piece.vertices.size()) - 1;
    piece.crdCount = crdCount;
    piece.size = 0.0;
    // The failed setVertices sets no tolerance for the piece; the parent's lets a later plane
    // still sort its vertices.
    piece.tolerance = tolerance;
    piece.facetNormals.clear();
    piece.lowerCorner.clear();
    piece.upperCorner.clear();
    piece.span.clear();
  }
}

int SliceSimplex::cutByPlane(const IntersectingPlane& plane, SlicePieces& pieces,
                             bool dropOnPlane) const {
  pieces.clear();
  return appendCutByPlane(plane, pieces, dropOnPlane);
}

// Appends the part of this simplex on the plane and returns how many pieces were added: the whole
// simplex, one facet, or the section through the interior. Earlier pieces stay in the list.
int SliceSimplex::appendCutByPlane(const IntersectingPlane& plane, SlicePieces& pieces,
                                   bool dropOnPlane) const {
  const int d = dimension;
  if (static_cast<int>(plane.normal.size()) < crdCount)
    QB_FATAL("a cutting plane has " + std::to_string(plane.normal.size()) +
             " normal entries for vertices of " + std::to_string(crdCount) + " coordinates\n");
  if (d > 4) QB_FATAL("Function not implemented\n");
  double values[5];
  int P[5], N[5], Z[5];
  int np = 0, nn = 0, nz = 0, sumZ = 0;
  for (int i = 0; i <= d; ++i) {
    // The signed value is a distance only when the normal has unit length, so a longer normal
    // makes the tolerance band narrower in space.
    double v = -plane.planeRHS;
    for (int k = 0; k < crdCount; ++k) v += plane.normal[k] * vertices[i][k];
    values[i] = v;
    if (v >= tolerance) P[np++] = i;
    else if (v <= -tolerance) N[nn++] = i;
    else {
      Z[nz++] = i;
      sumZ += i;
    }
  }
  // The plane holds the whole simplex. dropOnPlane leaves it out; otherwise a full copy, with id,
  // flags and fields, is marked onPlane.
  if (nz == d + 1) {
    if (dropOnPlane) return 0;
    SliceSimplex& piece = pieces.add();
    piece = *this;
    piece.source = &sourceSimplex();
    piece.onPlane = true;
    return 1;
  }
  if (nz == d) {
    // A point off the plane has no facet to keep.
    if (d == 0) return 0;
    // The index of the one vertex off the plane is the sum of all indices less the sum of those on
    // it: in a tetrahedron with vertices 0, 1 and 3 on the plane, 6 - 4 = 2, and the facet
    // opposite vertex 2 is kept.
    makeFacet(d * (d + 1) / 2 - sumZ, pieces.add());
    return 1;
  }
  // The plane misses the simplex or touches it in fewer vertices than a facet has, which gives no
  // piece of the right dimension.
  if (np == 0 || nn == 0) return 0;
  // Naming the sides by size, not sign, halves the cases below: one vertex against three is
  // handled alike whichever side it is on. A tie makes the positive side M.
  const bool positiveMore = np >= nn;
  const int* M = positiveMore ? P : N;
  const int* F = positiveMore ? N : P;
  const int nm = positiveMore ? np : nn, nf = positiveMore ? nn : np;
  // The points of a piece are written straight into its (reused) vertex storage.
  SliceSimplex* piece = nullptr;
  std::size_t next = 0;
  // Takes a new piece and rewinds the write position. Each start must be followed by exactly
  // numPoints calls of X or vertex and then emit, before the next start changes the target.
  auto start = [&](int numPoints) {
    piece = &pieces.add();
    piece->vertices.resize(static_cast<std::size_t>(numPoints));
    next = 0;
  };
  auto X = [&](int a, int b) { crossingPoint(a, b, values, piece->vertices[next++]); };
  auto vertex = [&](int a) { piece->vertices[next++] = vertices[static_cast<std::size_t>(a)]; };
  auto emit = [&]() { setPiece(*piece); };
  if (d == 1) {
    if (nm != 1 || nf != 1)
      QB_FATAL("((numSideMoreVertices != 1) || ((numSideFewerVertices != 1)), for a line getting "
               "to this point, we must have one on fewer and one on more side");
    start(1);
    X(F[0], M[0]);
    emit();
    return 1;
  }
  if (d == 2) {
    start(2);
    if (nz == 0) {
      X(F[0], M[0]);
      X(F[0], M[1]);
    } else {
      // One vertex is on each side and one on the plane, so the segment runs from the crossing to
      // that vertex. X copies Z[0] exactly only when its value is zero; otherwise it interpolates
      // with the small value.
      X(F[0], M[0]);
      X(F[0], Z[0]);
    }
    emit();
    return 1;
  }
  if (d == 3) {
    if (nz > 2) QB_FATAL("Case with 3 zeros is already a facet that is handled beforehand\n");
    start(3);
    if (nz == 2) {
      X(F[0], M[0]);
      vertex(Z[0]);
      vertex(Z[1]);
      emit();
      return 1;
    }
    if (nz == 1) {
      X(F[0], M[0]);
      X(F[0], M[1]);
      vertex(Z[0]);
      emit();
      return 1;
    }
    if (nm == 3) {
      X(F[0], M[0]);
      X(F[0], M[1]);
      X(F[0], M[2]);
      emit();
      return 1;
    }
    // Two vertices on each side make the section a quadrilateral with corners F0M0, F0M1, F1M1,
    // F1M0 in order around it. It is split along the diagonal from F0M1 to F1M0, so both triangles
    // contain these two points and together cover it without overlap.
    X(F[0], M[0]);
    X(F[0], M[1]);
    X(F[1], M[0]);
    emit();
    start(3);
    X(F[0], M[1]);
    X(F[1], M[1]);
    X(F[1], M[0]);
    emit();
    return 2;
  }
  // d == 4
  QB_FATAL("Function not implemented\n");
}

// Hands out the next slot and creates one only when the used slots have reached the end of the
// storage. A reused slot still holds its former piece, so the caller has to set every field,
// through setPiece or by assignment.
SliceSimplex& SlicePieces::add() {
  if (static_cast<std::size_t>(count_) == storage_.size()) storage_.emplace_back();
  return storage_[static_cast<std::size_t>(count_++)];
}

SlicePieces& SlicePieces::work(int i) {
  // A cut holds references into all of its working lists at once: they are created together, so
  // that asking for one never moves another.
  constexpr std::size_t lists = 3;
  if (i < 0 || static_cast<std::size_t>(i) >= lists)
    QB_FATAL("no working list " + std::to_string(i) + " of a cut\n");
  if (work_.size() < lists) work_.resize(lists);
  return work_[static_cast<std::size_t>(i)];
}

// Cuts the simplex, or its facet opposite facetVertex when that is not negative, by up to three
// planes in turn. Each plane lowers the dimension by one, except for pieces lying on it. Results
// are appended to pieces, and the return value counts only the added ones.
int cutSimplexByPlanes(const SliceSimplex& simplex, int facetVertex,
                       const std::vector<const IntersectingPlane*>& planes, SlicePieces& pieces,
                       bool dropOnPlane) {
  if (planes.size() > 3) QB_FATAL("3 or more level of intersection not implemented\n");
  const int before = pieces.size();
  // Work list 0 holds the facet; lists 1 and 2 the pieces after each plane but the last.
  const SliceSimplex* base = &simplex;
  if (facetVertex >= 0) {
    SlicePieces& facet = pieces.work(0);
    facet.clear();
    simplex.makeFacet(facetVertex, facet.add());
    base = &facet[0];
  }
  if (planes.empty()) {
    SliceSimplex& piece = pieces.add();
    piece = *base;
    piece.source = &simplex.sourceSimplex();
    return 1;
  }
  // A degenerate piece is cut by its vertices as any other; its pieces are degenerate again.
  const SlicePieces* current = nullptr;
  for (std::size_t p = 0; p < planes.size(); ++p) {
    const bool last = p + 1 == planes.size();
    // Intermediate results alternate between lists 1 and 2, so the list being cleared and filled
    // is never the one being read. With three planes they go to list 1, then list 2, then pieces,
    // which is not cleared because it may hold earlier results.
    SlicePieces& out = last ? pieces : pieces.work(1 + static_cast<int>(p % 2));
    if (!last) out.clear();
    if (current == nullptr) {
      base->appendCutByPlane(*planes[p], out, dropOnPlane);
    } else {
      for (const SliceSimplex& piece : *current) piece.appendCutByPlane(*planes[p], out, dropOnPlane);
    }
    current = &out;
  }
  return pieces.size() - before;
}

// ---- records of the data files ----

namespace {

// A number inside a record: one that does not read while input remains stops; false at the end.
template <typename T> bool readRecordNumber(std::istream& in, T& value) {
  if (in >> value) return true;
  if (in.eof()) return false;
  console() << "buf\n";
  QB_FATAL(std::is_integral<T>::value ? "invalid file format for reading integer\n"
                                      : "invalid file format for reading double\n");
}

// Accepts a token only when the integer takes up all of it: "12" passes, while "1.5" leaves ".5"
// unread and fails. read uses this to tell a simplex id from the word that opens a record without
// geometry.
bool wholeInt64(const std::string& token, std::int64_t& value) {
  std::istringstream text(token);
  long long v = 0;
  if (!(text >> v)) return false;
  char rest = 0;
  if (text >> rest) return false;
  value = v;
  return true;
}

}  // namespace

// Evaluates a field given by one coefficient tensor per basis function. basisValues has a row per
// function and a column per point, and each result row holds one tensor component at all points.
void VisFieldTensor::setFromCoefficients(const std::vector<vTensor<double>>& coefficientTensors,
                                         const blitz::Array<double, 2>& basisValues,
                                         int dimensionShift, int defaultSize, int id) {
  QB_CHECK(!coefficientTensors.empty() && !coefficientTensors[0].isEmpty(),
           "a field block needs coefficient tensors\n");
  const int n = static_cast<int>(coefficientTensors.size());
  QB_CHECK(basisValues.extent(0) == n, "a field block needs a row of basis values per tensor\n");
  const vTensor<double>& first = coefficientTensors[0];
  tensorType = first.tensorType;
  order = first.getOrder();
  leadingSize = order >= 1 ? first.data->dimensionEntries()[0] : defaultSize;
  dimension = dimensionShift + leadingSize;
  entryCount = first.numComponents();
  const int m = basisValues.extent(1);
  valuesPerEntry = m;
  fieldId = id;
  rows.assign(static_cast<std::size_t>(entryCount), std::vector<double>(static_cast<std::size_t>(m), 0.0));
  for (int j = 0; j < n; ++j) {
    const vTensor<double>& t = coefficientTensors[static_cast<std::size_t>(j)];
    QB_CHECK(!t.isEmpty() && t.numComponents() == entryCount,
             "the coefficient tensors of a field block differ in shape\n");
    // With two tensors whose component e is 2 and 4, and basis values 0.25 and 0.75 at point i,
    // the sum is 0.5 + 3 = 3.5.
    for (int e = 0; e < entryCount; ++e)
      for (int i = 0; i < m; ++i) rows[e][i] += basisValues(j, i) * t[e];
  }
}

// Replaces the list by the blocks of one record: a count, then that many tensors. Returns false
// when the input ends before the count; a count that is no number, or a negative one, stops.
bool VisFieldTensorList::read(std::istream& in, int dimension, int tableEntry, int valueEntry,
                              int shift) {
  blockTotal = 0;
  blocks.clear();
  int count = 0;
  if (!(in >> count)) {
    if (in.eof()) return false;
    // A count that is no number while input remains.
    console() << "buf\n";
    QB_FATAL("invalid file format for reading integer\n");
  }
  if (count < 0) QB_FATAL("a simplex record gives " + std::to_string(count) + " field blocks\n");
  // The count comes from the file, so it is checked before it sizes the list.
  checkInputCount(count, "a simplex record", "field blocks");
  blocks.resize(static_cast<std::size_t>(count));
  for (VisFieldTensor& b : blocks) {
    b.fieldId = tableEntry;
    b.valuesPerEntry = valueEntry;
    b.leadingSize = dimension - shift;
    b.dimension = dimension;
    std::vector<blitz::Array<double, 1>> components;
    int symmetric = 0;
    readVisTensor(in, components, b.order, symmetric, b.leadingSize, b.entryCount,
                  b.valuesPerEntry, b.fieldId, dimension);
    b.tensorType = b.order >= 2 ? symmetric : 0;
    b.rows.resize(components.size());
    for (std::size_t e = 0; e < components.size(); ++e)
      b.rows[e].assign(components[e].begin(), components[e].end());
    // The offset is the position of the block's first component when the components of all blocks
    // are numbered in a row: blocks of 1, 3 and 6 entries start at 0, 1 and 4, with a total of 10.
    b.offset = blockTotal;
    blockTotal += b.entryCount;
  }
  return true;
}

// Reads one record without its field blocks. The simplex should be fresh: vertex flags are
// appended to facetFlags, and a record without geometry leaves dimension as it was, which callers
// test for a negative value. False means that the input ended or that the vertices gave no
// geometry.
bool SliceSimplex::read(std::istream& in, int coordinateCount, bool computeNormals) {
  crdCount = coordinateCount;
  const std::string token = readCommentedToken(in);
  if (token.empty()) return false;
  std::int64_t number = 0;
  const std::size_t c = static_cast<std::size_t>(std::max(coordinateCount, 0));
  // A first word that is no integer opens the short form: a facet flag and the lower and upper
  // corners of a box, with the span derived from them.
  if (!wholeInt64(token, number)) {
    if (!readRecordNumber(in, ownFacetFlag)) return false;
    lowerCorner.assign(c, 0.0);
    upperCorner.assign(c, 0.0);
    span.assign(c, 0.0);
    for (std::size_t k = 0; k < c; ++k)
      if (!readRecordNumber(in, lowerCorner[k])) return false;
    for (std::size_t k = 0; k < c; ++k) {
      if (!readRecordNumber(in, upperCorner[k])) return false;
      span[k] = upperCorner[k] - lowerCorner[k];
    }
    return true;
  }
  id = number;
  int d = 0;
  if (!readRecordNumber(in, d) || !readRecordNumber(in, ownFacetFlag)) return false;
  if (d < 0 || d > 4)
    QB_FATAL("the simplex record " + std::to_string(id) + " has dimension " + std::to_string(d) +
             "\n");
  vertices.assign(static_cast<std::size_t>(d) + 1, std::vector<double>(c, 0.0));
  for (std::vector<double>& v : vertices) {
    for (double& x : v)
      if (!readRecordNumber(in, x)) return false;
    // Each vertex line ends with the flag of the facet opposite that vertex.
    int flag = 0;
    if (!readRecordNumber(in, flag)) return false;
    facetFlags.push_back(flag);
  }
  return setVertices(vertices, computeNormals);
}

namespace {

// Both tables are indexed by the simplex dimension, so the shorter one sets the limit: two entries
// allow dimensions 0 and 1.
void checkTables(const SliceSimplex& s, const std::vector<int>& blockTables,
                 const std::vector<int>& blockValues) {
  const std::size_t n = std::min(blockTables.size(), blockValues.size());
  if (s.dimension < 0 || static_cast<std::size_t>(s.dimension) >= n)
    QB_FATAL("the simplex record " + std::to_string(s.id) + " has dimension " +
             std::to_string(s.dimension) + ", beyond the block tables of " + std::to_string(n) +
             " dimensions\n");
}

}  // namespace

// Reads on to the next record that has geometry, together with its field blocks, starting from an
// empty simplex each time so that nothing of a skipped record remains.
bool SliceSimplex::readWithBlocks(std::istream& in, int coordinateCount,
                                  const std::vector<int>& blockTables,
                                  const std::vector<int>& blockValues, int shift) {
  while (true) {
    *this = SliceSimplex();
    if (!read(in, coordinateCount, true)) return false;
    // A record without geometry has no blocks: the next record follows.
    if (geometry.isNotSet() && dimension < 0) continue;
    checkTables(*this, blockTables, blockValues);
    return fields.read(in, dimension, blockTables[dimension], blockValues[dimension], shift);
  }
}

// Unlike readWithBlocks, this hands a record without geometry back with true and no blocks, and
// does not reset the simplex, so the caller passes a fresh one.
bool SliceSimplex::readOptionalBlocks(std::istream& in, int coordinateCount,
                                      const std::vector<int>& blockTables,
                                      const std::vector<int>& blockValues, int shift,
                                      bool computeNormals) {
  if (!read(in, coordinateCount, computeNormals)) return false;
  if (dimension < 0) return true;
  checkTables(*this, blockTables, blockValues);
  return fields.read(in, dimension, blockTables[dimension], blockValues[dimension], shift);
}

// Writes the record in the order that read and the block reader expect. Seventeen significant
// digits let a double read back to the same value, and the stream's former precision is restored
// on every way out.
void SliceSimplex::print(std::ostream& out) const {
  const std::streamsize precision = out.precision(17);
  if (dimension < 0) {
    out << "noSimp\n" << ownFacetFlag << "\t";
    for (double x : lowerCorner) out << x << "\t";
    for (double x : upperCorner) out << x << "\t";
    out.precision(precision);
    return;
  }
  out << id << "\t" << dimension << "\t" << ownFacetFlag << "\n";
  for (int i = 0; i <= dimension; ++i) {
    for (int k = 0; k < crdCount; ++k) out << vertices[i][k] << "\t";
    // Cut pieces have no flags of their own, so -1 keeps the column that read expects after the
    // coordinates.
    out << (i < static_cast<int>(facetFlags.size()) ? facetFlags[i] : -1) << "\n";
  }
  out << fields.blocks.size() << "\n";
  for (const VisFieldTensor& b : fields.blocks) {
    if (b.order >= 3) {
      out.precision(precision);
      QB_FATAL("the field block " + std::to_string(b.fieldId) + " of simplex " + std::to_string(id) +
               " has order " + std::to_string(b.order) + ", which cannot be read back\n");
    }
    out << b.order << "\t" << b.fieldId << "\t";
    if (b.order == 0) {
      out << b.leadingSize;
    } else if (b.order == 1) {
      out << b.entryCount << "\t";
    } else {
      // A full block that is not square keeps its second size.
      const int second = b.tensorType != 0 || b.leadingSize == 0 ? b.leadingSize
                                                                 : b.entryCount / b.leadingSize;
      out << b.tensorType << "\t" << b.leadingSize << "\t" << second;
    }
    out << "\n";
    const std::size_t rowCount = b.order == 0 ? std::min<std::size_t>(1, b.rows.size()) : b.rows.size();
    for (std::size_t e = 0; e < rowCount; ++e) {
      const std::vector<double>& row = b.rows[e];
      if (b.dimension == 3 && row.size() == 20) {
        // The array is a view of the row's storage, not a copy, and neverDeleteData leaves
        // ownership with the row. The cast is needed because the constructor takes a pointer to
        // non-const data.
        blitz::Array<double, 1> values(const_cast<double*>(row.data()), blitz::shape(20),
                                       blitz::neverDeleteData);
        writeVisRow(values, out, 20);
        out << "\n";
      } else {
        for (double v : row) out << v << "\t";
        out << "\n";
      }
    }
  }
  out.precision(precision);
}

}  // namespace qb

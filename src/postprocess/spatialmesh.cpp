/*
 * Writes the spatial meshes of the post-processing grids as keyword text and reads them back, and
 * holds the element's point ownership and the shared vertex coordinate count. Output nests: the
 * mesh writes its own settings, then hands its elements to gMap's print; an element writes its
 * simplex record and its points, and a point its coordinates, weight and data. Each reader mirrors
 * its writer, so a change to the layout must be made on both sides. Mesh and element fields are
 * found by key, while the fields of a point are found purely by position. The coordinate count is
 * not part of the text and must be set before elements are read.
 */
#include "postprocess/spatialmesh.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"
#include "postprocess/genptdata_ppwtens.h"

namespace qb {

namespace {

int g_globalCrdSz = 0;

const StateResetRegistrar kGlobalCrdSzReset("grid vertex coordinate count", StateScope::PerRun,
                                            [] { g_globalCrdSz = 0; });

// Indexed by the enum value, so the order must follow SpatialMeshT. A family added to the enum but
// not here would leave a null entry at the end, which the name lookup would turn into a string.
const char* const kSpatialMeshTNames[SpatialMeshT_SIZE] = {
    "simplicial_elements", "simplicial_points", "structured_elements", "structured_points"};

// Grid texts are read back as data: never fewer than 17 significant digits.
class AtLeast17Digits {
public:
  // A stream already at 17 digits or more is left alone, so nested guards do no harm: with a
  // stream at 6, the element's guard raises it to 17, the guards of its points change nothing, and
  // 6 comes back when the element's guard ends. Seventeen significant digits are enough to restore
  // a double exactly.
  explicit AtLeast17Digits(std::ostream& out) : m_out(out), m_old(out.precision()) {
    if (m_old < 17) out.precision(17);
  }
  ~AtLeast17Digits() { m_out.precision(m_old); }
  AtLeast17Digits(const AtLeast17Digits&) = delete;
  AtLeast17Digits& operator=(const AtLeast17Digits&) = delete;

private:
  std::ostream& m_out;
  std::streamsize m_old;
};

// A value read straight from the stream (no comments skipped); a failure stops with the
// typed-read message.
template <class T>
T readDirect(std::istream& in) {
  T value{};
  if (in >> value) return value;
  console() << "buf\n";
  QB_FATAL(std::is_integral_v<T> ? "invalid file format for reading integer\n"
                                : "invalid file format for reading double\n");
}

int readCount(std::istream& in, const std::string& what, bool direct) {
  const int n = direct ? readDirect<int>(in) : readValueOrFatal<int>(in);
  // The sign is tested before any caller casts the count to std::size_t, where -1 would become a
  // huge size.
  if (n < 0) QB_FATAL(what + " has the count " + std::to_string(n) + "\n");
  checkInputCount(n, what, "entries");
  return n;
}

// "sz", a count, then that many values read straight from the stream.
template <class T>
void readSizedVector(std::istream& in, std::vector<T>& values, const std::string& what) {
  readCommentedToken(in);  // "sz"
  values.resize(static_cast<std::size_t>(readCount(in, what, false)));
  for (T& v : values) v = readDirect<T>(in);
}

// The counterpart of readSizedVector: key, "sz", count and values on one line, so delXs = {0.5,
// 0.25} gives "delXs sz 2 0.5 0.25" with tabs between. An empty vector still writes its count 0,
// which the reader needs.
template <class T>
void writeSizedVector(std::ostream& out, const char* key, const std::vector<T>& values) {
  out << key << "\tsz\t" << values.size();
  for (const T& v : values) out << "\t" << v;
  out << "\n";
}

// A name is one token of the text: an empty one is written as "" (else the reader would take the
// next key for it), and one with a blank could not be read back at all.
const char* const kEmptyName = "\"\"";

void writeName(std::ostream& out, const char* key, const std::string& name) {
  if (name.find_first_of(" \t\r\n") != std::string::npos)
    QB_FATAL(std::string("the mesh ") + key + " \"" + name +
             "\" holds a blank and could not be read back\n");
  out << key << "\t" << (name.empty() ? kEmptyName : name) << "\n";
}

// The handler keeps a reference to name, so the string must outlive the KeywordBlock that runs it.
// The two-quote token is turned back into an empty name here, undoing writeName.
KeywordBlock::Handler nameReader(std::string& name) {
  return [&name](std::istream& in) {
    name = readValueOrFatal<std::string>(in);
    if (name == kEmptyName) name.clear();
  };
}

}  // namespace

// Hands out a reference to the one file-level value, so an assignment by one caller is seen by all
// later readers, among them the element reader below.
int& globalCrdSz() { return g_globalCrdSz; }

// Takes an int, not the enum, so a code from outside the range can arrive here; it is printed
// before the stop.
std::string spatialMeshTName(int value) {
  if (value < 0 || value >= SpatialMeshT_SIZE) {
    console() << value << "\n";
    QB_FATAL("invalid dat\n");
  }
  return kSpatialMeshTNames[value];
}

// Without this overload the unscoped enum would print as a number, which the reader, matching
// names only, would refuse.
std::ostream& operator<<(std::ostream& out, SpatialMeshT value) {
  return out << spatialMeshTName(value);
}

std::istream& operator>>(std::istream& in, SpatialMeshT& value) {
  const std::string word = readCommentedToken(in);
  for (int i = 0; i < SpatialMeshT_SIZE; ++i)
    if (word == kSpatialMeshTNames[i]) {
      value = static_cast<SpatialMeshT>(i);
      return in;
    }
  console() << "name\t" << word << "\n";
  QB_FATAL("invalid input parameter\n");
}

// ---- points ----

TimeLinePointData& SpatialPt::timeLineData() {
  // The cast yields null both for a point with no data at all and for data of another type, so one
  // test covers the two cases.
  auto* data = dynamic_cast<GenPtData_PPWTens*>(gpd.get());
  if (data == nullptr)
    QB_FATAL("a grid point without result point data (pp_time) cannot take time-line values\n");
  return *data;
}

std::ostream& operator<<(std::ostream& out, const SpatialPt& point) {
  AtLeast17Digits digits(out);
  out << "spatialX\tsz\t" << point.spatialX.size();
  for (double x : point.spatialX) out << "\t" << x;
  out << "\nspatialAlpha\tsz\t" << point.spatialAlpha.size();
  for (double a : point.spatialAlpha) out << "\t" << a;
  out << "\nspatial_quad_weight\t" << point.spatial_quad_weight << "\n" << "gpd\n";
  writeGenPtData(out, point.gpd.get());
  return out;
}

// The keys are skipped without being compared, so the fields must come exactly in the written
// order: spatialX, spatialAlpha, spatial_quad_weight, gpd. A key moved in the writer alone would
// put values into the wrong field.
std::istream& operator>>(std::istream& in, SpatialPt& point) {
  for (std::vector<double>* values : {&point.spatialX, &point.spatialAlpha}) {
    readCommentedToken(in);  // the key
    readCommentedToken(in);  // "sz"
    const int n = readCount(in, "a grid point", false);
    if (static_cast<int>(values->size()) != n) values->resize(static_cast<std::size_t>(n));
    for (double& v : *values) v = readValueOrFatal<double>(in);
  }
  readCommentedToken(in);
  point.spatial_quad_weight = readValueOrFatal<double>(in);
  readCommentedToken(in);
  point.gpd = readGenPtData(in);
  return in;
}

// ---- elements ----

SpatialElement::~SpatialElement() { releasePoints(); }

// The points change hands together with the deletePts flag. The source's array is then cleared,
// whatever the base move left in it, so that its destructor cannot delete points that now belong
// to this element.
SpatialElement::SpatialElement(SpatialElement&& other) noexcept
    : gMap<SpatialPt*>(std::move(other)),
      deletePts(other.deletePts),
      spatialSimplexFlds(std::move(other.spatialSimplexFlds)),
      order(other.order),
      dof(other.dof),
      cellID(other.cellID),
      facetIndex(other.facetIndex),
      possOfActualElements(std::move(other.possOfActualElements)) {
  other.dat.clear();
  other.datSize = 0;
}

SpatialElement& SpatialElement::operator=(SpatialElement&& other) noexcept {
  // Without this test a self-move would delete the element's own points in the next step.
  if (this == &other) return *this;
  // Must come before the base assignment and before deletePts is overwritten: the old pointers are
  // needed to delete the points, and the old flag decides whether they may be deleted.
  releasePoints();
  gMap<SpatialPt*>::operator=(std::move(other));
  deletePts = other.deletePts;
  spatialSimplexFlds = std::move(other.spatialSimplexFlds);
  order = other.order;
  dof = other.dof;
  cellID = other.cellID;
  facetIndex = other.facetIndex;
  possOfActualElements = std::move(other.possOfActualElements);
  other.dat.clear();
  other.datSize = 0;
  return *this;
}

// Borrowed points are only forgotten, owned ones are deleted. The array keeps its length with null
// entries, so a second call does nothing more, and code that walks the points must allow for null.
void SpatialElement::releasePoints() {
  if (deletePts)
    for (SpatialPt* point : dat) delete point;
  std::fill(dat.begin(), dat.end(), nullptr);
}

std::ostream& operator<<(std::ostream& out, const SpatialElement& e) {
  AtLeast17Digits digits(out);
  out << "\n{\n"
      << "deletePts\t" << (e.deletePts ? 1 : 0) << "\n"
      << "cellID\t" << e.cellID << "\n"
      << "facetIndex\t" << e.facetIndex << "\n"
      << "order\t" << e.order << "\n"
      << "dof\t" << e.dof << "\n"
      << "spatialSimplexFlds\n";
  // The record is null in an element that has been moved from; a default one is printed then, so
  // that the key is still followed by a record the reader can take.
  if (e.spatialSimplexFlds)
    e.spatialSimplexFlds->print(out);
  else
    SliceSimplex().print(out);
  out << "possOfActualElements\tsz\t" << e.possOfActualElements.size();
  for (int p : e.possOfActualElements) out << "\t" << p;
  out << "\n" << "\npoints\n" << "{\n" << "indexDepth\t" << e.indexDepth << "\n" << "directionalSizes";
  for (int size : e.directionalSizes) out << "\t" << size;
  out << "\n" << "dat\tsz\t" << e.datSize << "\n";
  // A null entry is written as a default point, not left out, because the reader expects one
  // labelled point for each position of the array.
  for (int i = 0; i < e.datSize; ++i) {
    out << "\npt" << i << "\n";
    if (e.dat[i] != nullptr)
      out << *e.dat[i];
    else
      out << SpatialPt();
  }
  return out << "}\n" << "}\n";
}

// Reads with two keyword blocks: the outer one handles the element's own fields, and its "points"
// key runs the inner one. The locals depth and sizesRead record what the inner block has seen, so
// that "dat" cannot build the array before its shape is known.
std::istream& operator>>(std::istream& in, SpatialElement& e) {
  bool pointsRead = false;
  int depth = -1;
  bool sizesRead = false;
  std::vector<int> sizes;

  KeywordBlock points("grid element points");
  points.opening(BlockOpen::Read, "input should start with {\n")
      .unknownWords(BlockFailure("Invalid buf\n"))
      .key("indexDepth", depth)
      .key("directionalSizes",
           [&](std::istream& s) {
             // The depth starts at -1, meaning not read yet; it tells how many sizes follow, since
             // directionalSizes carries no count of its own.
             if (depth < 0) QB_FATAL("indexDepth must have been read before directionalSizes\n");
             checkInputCount(depth, "an element's points", "directions");
             sizes.resize(static_cast<std::size_t>(depth));
             for (int& size : sizes) size = readDirect<int>(s);
             sizesRead = true;
           })
      .key("dat", [&](std::istream& s) {
        if (depth < 0 || !sizesRead) {
          console() << "indexDepth\t" << depth << "\n" << "directionalSizes\n";
          writeVectorInt(console(), sizes);
          QB_FATAL("indexDepth and directionalSizes must have been read before directionalSizes\n");
        }
        // The old points are let go while the array still holds their pointers; only then does it
        // take its new shape.
        e.releasePoints();
        e.setDirectionalSizes(sizes);
        readCommentedToken(s);  // "sz"
        // The written count is passed over. The number of points read is the datSize that follows
        // from directionalSizes, so the text must hold exactly that many.
        readCommentedToken(s);  // the count
        // The points are allocated in the loop below, so the element must own them, even if the
        // text was written by an element that borrowed its points.
        e.deletePts = true;
        pointsRead = true;
        for (int i = 0; i < e.datSize; ++i) {
          e.dat[i] = new SpatialPt();
          readCommentedToken(s);  // the point label
          s >> *e.dat[i];
        }
      });

  KeywordBlock block("grid element");
  block.opening(BlockOpen::Read, "input should start with {\n")
      .unknownWords(BlockFailure("Invalid buf\n"))
      .key("deletePts", [&e](std::istream& s) { readYesNoWord(s, e.deletePts); })
      .key("order", e.order)
      .key("dof", e.dof)
      .key("facetIndex", e.facetIndex)
      .key("cellID", [&e](std::istream& s) { e.cellID = readDirect<std::int64_t>(s); })
      .key("spatialSimplexFlds",
           [&e](std::istream& s) {
             e.spatialSimplexFlds = std::make_unique<SliceSimplex>();
             // Order and dof are taken from the element as they stand now, so their keys must come
             // before this one, as the writer puts them. Otherwise a new element would pass its
             // defaults, -1 and 0.
             const std::vector<int> orders(5, e.order), dofs(5, e.dof);
             if (!e.spatialSimplexFlds->readOptionalBlocks(s, globalCrdSz(), orders, dofs, 0,
                                                            false))
               QB_FATAL("the simplex record of a grid element ends early\n");
           })
      .key("possOfActualElements",
           [&e](std::istream& s) {
             readCommentedToken(s);  // "sz"
             e.possOfActualElements.resize(
                 static_cast<std::size_t>(readCount(s, "an element's overlap list", false)));
             for (int& p : e.possOfActualElements) p = readDirect<int>(s);
           })
      .key("points", [&points](std::istream& s) { points.read(s); });
  block.read(in);
  // Set once more, because a deletePts key placed after the points would have overwritten the flag
  // and the allocated points would never be deleted.
  if (pointsRead) e.deletePts = true;
  return in;
}

// ---- meshes ----

SpatialMesh::~SpatialMesh() = default;

// Counts array positions, so null points are included. The number goes into the text as
// information only: the mesh reader reads numPoints and drops it.
int SpatialMesh::getNumPoints() const {
  int n = 0;
  for (const SpatialElement& e : dat) n += e.datSize;
  return n;
}

// The physics mesh and basisPolyOrder are not written. The reader derives the latter from
// integrationPolyOrder and leaves phyMesh as it was.
std::ostream& operator<<(std::ostream& out, const SpatialMesh& mesh) {
  AtLeast17Digits digits(out);
  out << "{\n"
      << "spaceDim\t" << mesh.spaceDim << "\n"
      << "numPoints\t" << mesh.getNumPoints() << "\n"
      << "meshT\t" << mesh.meshT << "\n";
  writeName(out, "meshName", mesh.meshName);
  writeName(out, "meshNameWithIncrementedNo", mesh.meshNameWithIncrementedNo);
  writeName(out, "meshNameWOExt", mesh.meshNameWOExt);
  writeSizedVector(out, "minCrdDomain", mesh.minCrdDomain);
  writeSizedVector(out, "maxCrdDomain", mesh.maxCrdDomain);
  writeSizedVector(out, "spanCrdDomain", mesh.spanCrdDomain);
  writeSizedVector(out, "minCrdPts", mesh.minCrdPts);
  writeSizedVector(out, "maxCrdPts", mesh.maxCrdPts);
  writeSizedVector(out, "spanCrdPts", mesh.spanCrdPts);
  writeSizedVector(out, "delXs", mesh.delXs);
  writeSizedVector(out, "numberDivs", mesh.numberDivs);
  writeSizedVector(out, "integrationPolyOrder", mesh.integrationPolyOrder);
  out << "elementID2PosMap\tsz\t" << mesh.elementID2PosMap.size();
  // The blanks around the brackets and the comma are needed, because the reader takes each as a
  // token of its own. Id 17 at position 3 is written as "( 17 , 3 )"; "(17,3)" would be swallowed
  // as a single word.
  for (const auto& [id, position] : mesh.elementID2PosMap)
    out << "\t( " << id << " , " << position << " )";
  out << "\n" << "simpBasis\t";
  // The word NOTNULL or NULL tells the reader whether a basis follows.
  if (mesh.simpBasis) {
    out << "NOTNULL\n";
    mesh.simpBasis->print(out);
  } else {
    out << "NULL\n";
  }
  out << "elements\n";
  mesh.print(out, '\t');
  return out << "}\n";
}

std::istream& operator>>(std::istream& in, SpatialMesh& mesh) {
  KeywordBlock block("spatial mesh");
  block.opening(BlockOpen::Read, "input should start with {\n")
      .unknownWords(BlockFailure("Invalid buf\n"))
      .key("spaceDim", mesh.spaceDim)
      .streamKey("meshT", mesh.meshT)
      .key("meshName", nameReader(mesh.meshName))
      .key("meshNameWithIncrementedNo", nameReader(mesh.meshNameWithIncrementedNo))
      .key("meshNameWOExt", nameReader(mesh.meshNameWOExt))
      .key("numPoints", [](std::istream& s) { readDirect<int>(s); })
      .key("minCrdDomain", [&mesh](std::istream& s) { readSizedVector(s, mesh.minCrdDomain, "minCrdDomain"); })
      .key("maxCrdDomain", [&mesh](std::istream& s) { readSizedVector(s, mesh.maxCrdDomain, "maxCrdDomain"); })
      .key("spanCrdDomain", [&mesh](std::istream& s) { readSizedVector(s, mesh.spanCrdDomain, "spanCrdDomain"); })
      .key("minCrdPts", [&mesh](std::istream& s) { readSizedVector(s, mesh.minCrdPts, "minCrdPts"); })
      .key("maxCrdPts", [&mesh](std::istream& s) { readSizedVector(s, mesh.maxCrdPts, "maxCrdPts"); })
      .key("spanCrdPts", [&mesh](std::istream& s) { readSizedVector(s, mesh.spanCrdPts, "spanCrdPts"); })
      .key("delXs", [&mesh](std::istream& s) { readSizedVector(s, mesh.delXs, "delXs"); })
      .key("numberDivs", [&mesh](std::istream& s) { readSizedVector(s, mesh.numberDivs, "numberDivs"); })
      .key("integrationPolyOrder",
           [&mesh](std::istream& s) {
             readSizedVector(s, mesh.integrationPolyOrder, "integrationPolyOrder");
           })
      .key("elementID2PosMap",
           [&mesh](std::istream& s) {
             readCommentedToken(s);  // "sz"
             const int n = readCount(s, "an element id map", false);
             // Each entry is five tokens: the bracket, the id, the comma, the position and the
             // closing bracket, of which only the second and fourth are kept. If an id occurs
             // twice, the last position wins.
             for (int i = 0; i < n; ++i) {
               readDirect<std::string>(s);
               const std::int64_t id = readDirect<std::int64_t>(s);
               readDirect<std::string>(s);
               const int position = readDirect<int>(s);
               readDirect<std::string>(s);
               mesh.elementID2PosMap[id] = position;
             }
           })
      .key("simpBasis",
           [&mesh](std::istream& s) {
             if (readCommentedToken(s) == "NULL") return;
             mesh.simpBasis = std::make_unique<SimplexBasis>();
             mesh.simpBasis->read(s);
           })
      .key("elements", [&mesh](std::istream& s) { mesh.gMap<SpatialElement>::read(s); });
  block.read(in);
  // Derived after the whole block is read, so the place of the integrationPolyOrder key does not
  // matter. The halving is integer division: integration orders 4 and 5 both give basis order 2.
  mesh.basisPolyOrder = mesh.integrationPolyOrder;
  for (int& order : mesh.basisPolyOrder) order /= 2;
  return in;
}

}  // namespace qb

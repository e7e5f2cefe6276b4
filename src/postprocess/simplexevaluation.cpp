// Evaluation of the stored polynomial fields of a simplex at one point: natural coordinates in the
// source, basis data along the coordinates, and the derived quantities of scalar, vector and
// second-order fields.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>

#include "common/blitzarrayio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "postprocess/simplextensorfield.h"

namespace qb {

// ---------------------------------------------------------------------------------------------------
// Point data

PP_PtData::PP_PtData(const PP_PtData& other)
    : locationIndices(other.locationIndices), t(other.t), spatialNormal(other.spatialNormal),
      fullNormal(other.fullNormal), rawTensorsAll(other.rawTensorsAll),
      referenceValues(other.referenceValues), integrandTables(other.integrandTables) {
  // The vectors above are copied with the members, while the blitz arrays start empty and are then
  // pointed at the storage of the source, so copying a point allocates no new basis tables.
  shareArrays(other);
}

// Being noexcept lets a growing std::vector of points move them instead of copying. The tensor
// lists change owner, but the blitz arrays are shared, so the emptied source still refers to the
// same array storage as the new point.
PP_PtData::PP_PtData(PP_PtData&& other) noexcept
    : locationIndices(other.locationIndices), t(other.t),
      spatialNormal(std::move(other.spatialNormal)), fullNormal(std::move(other.fullNormal)),
      rawTensorsAll(std::move(other.rawTensorsAll)),
      referenceValues(std::move(other.referenceValues)),
      integrandTables(std::move(other.integrandTables)) {
  shareArrays(other);
  other.spatialNormal.clear();
  other.fullNormal.clear();
  other.rawTensorsAll.clear();
  other.referenceValues.clear();
  other.integrandTables.clear();
}

PP_PtData& PP_PtData::operator=(const PP_PtData& other) {
  if (this == &other) return *this;
  locationIndices = other.locationIndices;
  t = other.t;
  spatialNormal = other.spatialNormal;
  fullNormal = other.fullNormal;
  rawTensorsAll = other.rawTensorsAll;
  referenceValues = other.referenceValues;
  integrandTables = other.integrandTables;
  shareArrays(other);
  return *this;
}

PP_PtData& PP_PtData::operator=(PP_PtData&& other) noexcept {
  // Without this test a self-move would run into the clear calls below and empty the object's own
  // lists.
  if (this == &other) return *this;
  locationIndices = other.locationIndices;
  t = other.t;
  spatialNormal = std::move(other.spatialNormal);
  fullNormal = std::move(other.fullNormal);
  rawTensorsAll = std::move(other.rawTensorsAll);
  referenceValues = std::move(other.referenceValues);
  integrandTables = std::move(other.integrandTables);
  // A moved-from vector of an assignment is valid but unspecified, so the lists are cleared to
  // leave the source in a definite, empty state.
  other.spatialNormal.clear();
  other.fullNormal.clear();
  other.rawTensorsAll.clear();
  other.referenceValues.clear();
  other.integrandTables.clear();
  shareArrays(other);
  return *this;
}

// blitz assignment copies values between equal shapes only; reference() shares the storage.
void PP_PtData::shareArrays(const PP_PtData& other) {
  // After this call an element written through one point shows in the other, until one of them
  // resizes its array to another shape and so gets storage of its own. For the nested arrays the
  // outer storage is shared, and with it the inner arrays themselves.
  X.reference(other.X);
  alphaTen.reference(other.alphaTen);
  alpha.reference(other.alpha);
  basisVals.reference(other.basisVals);
  basisDT.reference(other.basisDT);
  basisD2T.reference(other.basisD2T);
  basisDX.reference(other.basisDX);
  basisDTDX.reference(other.basisDTDX);
  basisD2X.reference(other.basisD2X);
  naturalFirst.reference(other.naturalFirst);
  naturalSecond.reference(other.naturalSecond);
  basisPoint.reference(other.basisPoint);
}

// ---------------------------------------------------------------------------------------------------
// Tensor maps

std::vector<SymTensorMap> ppSymTensorMaps;
// Both tables are indexed directly by the tensor dimension, so serving dimension 3 takes four
// entries. They are filled on the first request to ppTensorMap.
std::vector<SymTensorMap> ppFullTensorMaps;

namespace {

// Emptying the tables is enough for a reset, because ppTensorMap rebuilds them when it finds fewer
// than four entries. References it returned earlier are invalid afterwards.
void clearPPTensorMaps() {
  ppSymTensorMaps.clear();
  ppFullTensorMaps.clear();
}

// The maps depend on nothing but the dimension: built once per process.
const StateResetRegistrar kPPTensorMapsReset("post-processing tensor index maps",
                                             StateScope::PerProcess, &clearPPTensorMaps);

}  // namespace

// Rebuilds both tables up to dimension 3, the largest that ppTensorMap accepts. The last argument
// separates the symmetric from the full maps.
void resetPPTensorMaps() {
  buildTensorMaps(ppSymTensorMaps, 3, 1);
  buildTensorMaps(ppFullTensorMaps, 3, 0);
}

// Returns the table linking the stored components of an order-2 tensor to their index pairs. Just
// tenSYM selects the symmetric map; every other storage type gets the full one. The reference
// points into the process-wide tables and lasts until they are cleared or rebuilt.
const SymTensorMap& ppTensorMap(int n, int tensorType) {
  if (n < 1 || n > 3)
    QB_FATAL("no index maps for order-2 tensors of dimension " + std::to_string(n) + "\n");
  if (ppSymTensorMaps.size() < 4 || ppFullTensorMaps.size() < 4) resetPPTensorMaps();
  return tensorType == tenSYM ? ppSymTensorMaps[static_cast<std::size_t>(n)]
                              : ppFullTensorMaps[static_cast<std::size_t>(n)];
}

// ---------------------------------------------------------------------------------------------------
// Coordinates

void SliceSimplex::alphaToX(const blitz::Array<double, 1>& alphaIn, blitz::Array<double, 1>& Xout) const {
  // The map is affine: X = v0 + J alpha. With v0 = (1, 2), J = diag(2, 3) and alpha = (0.5, 1) the
  // result is X = (1 + 1, 2 + 3) = (2, 5). An empty J means the geometry was not set, and the
  // known sizes and coordinates are printed before the fatal error.
  const blitz::Array<double, 2>& J = geometry.grad_dX_dAlpha;
  if (J.rows() == 0) {
    std::ostream& out = console();
    out << "geomProps.grad_dX_dAlpha\n";
    writeArray2Text(out, J);
    out << "\n";
    out << "cellDim\t" << dimension << "\n";
    out << "crdDim\t" << crdCount << "\n";
    out << "alpha\t";
    for (int j = 0; j < alphaIn.extent(0); ++j) out << alphaIn(j) << "\t";
    out << "\n";
    QB_FATAL("natural coordinates cannot be mapped on a simplex whose geometry is not set\n");
  }
  const int n = J.rows(), cellDim = J.columns();
  // Surplus natural coordinates are accepted and ignored, since the loop below reads just the
  // first cellDim of them.
  QB_CHECK(alphaIn.extent(0) >= cellDim,
           "the point has fewer natural coordinates than the simplex dimension\n");
  if (Xout.extent(0) != n) Xout.resize(n);
  for (int i = 0; i < n; ++i) {
    double x = geometry.v0[static_cast<std::size_t>(i)];
    for (int j = 0; j < cellDim; ++j) x += J(i, j) * alphaIn(j);
    Xout(i) = x;
  }
}

// Goes the other way from alphaToX by applying grad_dAlpha_dX to X - v0. For v0 = (1, 2), G =
// diag(1/2, 1/3) and X = (2, 5), the offset (1, 3) gives alpha = (0.5, 1). Coordinates of X beyond
// the size of v0 are ignored.
void SliceSimplex::xToAlpha(const blitz::Array<double, 1>& Xin, blitz::Array<double, 1>& alphaOut) const {
  const blitz::Array<double, 2>& G = geometry.grad_dAlpha_dX;
  const int n = static_cast<int>(geometry.v0.size());
  QB_CHECK(G.columns() == n && n > 0, "p == n");
  QB_CHECK(Xin.extent(0) >= n, "the point has fewer coordinates than the simplex\n");
  const int rows = G.rows();
  if (alphaOut.extent(0) != rows) alphaOut.resize(rows);
  for (int i = 0; i < rows; ++i) {
    double a = 0.0;
    for (int j = 0; j < n; ++j) a += G(i, j) * (Xin(j) - geometry.v0[static_cast<std::size_t>(j)]);
    alphaOut(i) = a;
  }
}

// ---------------------------------------------------------------------------------------------------
// Derived quantities

namespace {

// Used in error messages, so a value outside the known range is written as its number instead of
// being looked up by name.
std::string typeText(int type) {
  std::string name;
  if (type >= 0 && type < ctp_SIZE) ctpTName(type, name);
  else name = std::to_string(type);
  return name;
}

std::string fieldText(const VisFieldTensor& block, int position) {
  return "field " + std::to_string(block.fieldId) + " at position " + std::to_string(position);
}

// These types need a time coordinate; checkSelection uses the list to refuse them when timeIndex
// is negative.
bool isTimeType(int type) {
  return type == ctp_DT || type == ctp_D2T || type == ctp_DTDX || type == ctp_DTSDX;
}

// The number of space directions of a curl: the derivative directions without the time, which
// must then be the last of them.
int curlSpaceCount(int crdCount, int timeIndex, const VisFieldTensor& block, int position) {
  // A time index that is negative or not below crdCount means the time is not among the derivative
  // directions, so all of them count as space. With crdCount 3, timeIndex 2 gives 2 directions and
  // timeIndex -1 gives 3, while timeIndex 0 is fatal because space would no longer be the leading
  // block.
  if (timeIndex < 0 || timeIndex >= crdCount) return crdCount;
  if (timeIndex != crdCount - 1)
    QB_FATAL("the curl of " + fieldText(block, position) + " needs the time as the last of its " +
             std::to_string(crdCount) + " coordinates, not coordinate " + std::to_string(timeIndex) +
             "\n");
  return crdCount - 1;
}

// sum over k of c_k a_k, over the length of a.
inline double dot(const std::vector<double>& c, const blitz::Array<double, 1>& a) {
  // The length comes from the basis array, so c may be longer but must not be shorter;
  // checkSelection makes sure of that by comparing each row with the number of basis functions.
  // Stepping raw pointers by one also requires a to be stored contiguously.
  const int n = a.extent(0);
  const double* cp = c.data();
  const double* ap = a.data();
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += cp[k] * ap[k];
  return s;
}

// slot := a zero tensor of this order, storage type and index sizes; a slot of that shape already
// keeps its storage.
void shapeSlot(vTensor<double>& slot, int order, tTensorType type, int d0 = -1, int d1 = -1,
               int d2 = -1) {
  int d[3] = {d0, d1, d2};
  // The storage can be kept when order, storage type and all used index sizes agree. For order 0
  // there are no sizes to compare, so an existing scalar slot of the same type matches at once.
  // This spares an allocation per quantity when one point object is evaluated repeatedly.
  if (slot.data && slot.getOrder() == order && slot.tensorType == type) {
    const int* have = slot.data->dimensionEntries();
    bool same = true;
    for (int k = 0; k < order; ++k) same = same && have[k] == d[k];
    if (same) {
      slot.setValue(0.0);
      return;
    }
  }
  slot.setOrderType(order, type);
  if (order > 0) {
    // The wrapper borrows the local array d and does not free it, so dims must not outlive this
    // function.
    const vTensorDims dims(d, blitz::shape(3), blitz::neverDeleteData);
    slot.setDimensions(dims);
  }
  // The zero fill matters because several quantities write just some of their entries, for example
  // the curl of a two-component field in the plane, which sets r(2) and relies on r(0) and r(1)
  // being zero.
  slot.setValue(0.0);
}

// A matching length keeps both the storage and the old contents, so callers must overwrite every
// element they later read.
template <class A1>
void resizeIfDifferent(A1& a, int n) {
  if (a.extent(0) != n) a.resize(n);
}

// out(i)(j) = (in(i)(j) + in(j)(i)) / 2 for j < i < m, the diagonal as it is.
void symmetricPart(const vTensor<double>& in, vTensor<double>& out, int m) {
  // Just the lower half and diagonal are written, which suits symmetric storage. For in(1,0) = 4
  // and in(0,1) = 2, out(1,0) becomes 3. Rows and columns from m on keep the zeros given by
  // shapeSlot.
  for (int i = 0; i < m; ++i) {
    out(i, i) = in(i, i);
    for (int j = 0; j < i; ++j) out(i, j) = (in(i, j) + in(j, i)) * 0.5;
  }
}

}  // namespace

// Validates one block against what is asked of it, so that the compute methods can index rows,
// coordinates and tensor maps without testing again. It reports the first mismatch as fatal and
// changes nothing.
void VisFieldTensor::checkSelection(const PP_CompTypes& entry, int position, int crdCount,
                                    int timeIndex, int dof) const {
  // A position from which nothing is asked imposes no conditions, so its block may be incomplete.
  if (entry.compTypes.empty()) return;
  for (int e = 0; e < static_cast<int>(rows.size()); ++e)
    if (static_cast<int>(rows[static_cast<std::size_t>(e)].size()) < dof)
      QB_FATAL("the coefficient rows of " + fieldText(*this, position) + " hold " +
               std::to_string(rows[static_cast<std::size_t>(e)].size()) + " values, the basis has " +
               std::to_string(dof) + " functions\n");
  // A scalar needs one coefficient row, a vector one per component, and a second-order tensor one
  // per stored component. The test below also demands at least entryCount rows whatever the order.
  const int needed = order == 0 ? 1 : order == 1 ? leadingSize : entryCount;
  if (static_cast<int>(rows.size()) < needed || static_cast<int>(rows.size()) < entryCount)
    QB_FATAL("the block of " + fieldText(*this, position) + " has " + std::to_string(rows.size()) +
             " coefficient rows for " + std::to_string(std::max(needed, entryCount)) +
             " components\n");
  // computeTensor2 uses a component number both as row index and as position in the tensor map, so
  // the two counts have to be equal, not merely sufficient.
  if (order == 2 && ppTensorMap(leadingSize, tensorType).numComponents != entryCount)
    QB_FATAL("the block of " + fieldText(*this, position) + " stores " +
             std::to_string(entryCount) + " components, not those of an order-2 tensor of size " +
             std::to_string(leadingSize) + "\n");
  for (int type : entry.compTypes) {
    if (timeIndex < 0 && isTimeType(type))
      QB_FATAL("the time derivative " + typeText(type) + " of " + fieldText(*this, position) +
               " is asked for data without a time coordinate\n");
    // For a scalar, leadingSize is the number of derivative directions rather than of components.
    // computeScalar indexes the basis derivatives up to it, so it must not exceed crdCount.
    if (order == 0 && leadingSize > crdCount &&
        (type == ctp_DX || type == ctp_DTDX || type == ctp_D2X || type == ctp_Lap))
      QB_FATAL("the scalar " + fieldText(*this, position) + " has " + std::to_string(leadingSize) +
               " directions, more than the " + std::to_string(crdCount) +
               " coordinates of its derivative " + typeText(type) + "\n");
    if (order == 1 && type == ctp_Curl) {
      // This call also refuses a time coordinate that is not the last one. The tests after it
      // exclude combinations of space directions and components for which computeVector has no
      // formula.
      const int s = curlSpaceCount(crdCount, timeIndex, *this, position);
      const int n = leadingSize;
      auto counts = [&]() {
        return " (" + std::to_string(s) + " space directions, " + std::to_string(n) +
               " components)\n";
      };
      if (s > 3) QB_FATAL("the curl of " + fieldText(*this, position) + " is not defined" + counts());
      if (s == 3 && n < 3)
        QB_FATAL("In 3D problem tensor dimension should be equal to 3: " +
                 fieldText(*this, position) + counts());
      if (s == 2 && n == 1)
        QB_FATAL("the curl of the one-component " + fieldText(*this, position) +
                 " is not defined" + counts());
    }
  }
}

// Each requested quantity is the product of the single coefficient row with a matching array of
// basis data, written to the slot numbered by its type. The arrays in point must have been filled
// by evaluatePoint first.
void VisFieldTensor::computeScalar(const PP_PtData& point, std::vector<vTensor<double>>& slots,
                                   const PP_CompTypes& entry) const {
  const std::vector<double>& c = rows[0];
  const int n = leadingSize;
  const tTensorType type = static_cast<tTensorType>(tensorType);
  for (int ct : entry.compTypes) {
    vTensor<double>& r = slots[static_cast<std::size_t>(ct)];
    switch (ct) {
    case ctp_val:
      shapeSlot(r, 0, type);
      r() = dot(c, point.basisVals);
      break;
    case ctp_DT:
      shapeSlot(r, 0, tenFULL);
      r() = dot(c, point.basisDT);
      break;
    case ctp_D2T:
      shapeSlot(r, 0, tenFULL);
      r() = dot(c, point.basisD2T);
      break;
    case ctp_DX:
      shapeSlot(r, 1, type, n);
      for (int h = 0; h < n; ++h) r(h) = dot(c, point.basisDX(h));
      break;
    case ctp_DTDX:
      shapeSlot(r, 1, type, n);
      for (int h = 0; h < n; ++h) r(h) = dot(c, point.basisDTDX(h));
      break;
    case ctp_D2X:
      // The result has symmetric storage, so just j <= i is computed and written.
      shapeSlot(r, 2, tenSYM, n, n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) r(i, j) = dot(c, point.basisD2X(i)(j));
      break;
    // The trace of the second derivatives is summed straight from the basis data, so ctp_D2X need
    // not be requested as well.
    case ctp_Lap: {
      shapeSlot(r, 0, tenFULL);
      double s = 0.0;
      for (int h = 0; h < n; ++h) s += dot(c, point.basisD2X(h)(h));
      r() = s;
      break;
    }
    default:
      console() << "ct\t" << typeText(ct);
      QB_FATAL("The given computation type is invalid for a scalar, or is not implemented\n");
    }
  }
}

// Works like computeScalar with one coefficient row per component. The types are handled in the
// order listed in the entry, which matters where one quantity is built from the slot of another.
void VisFieldTensor::computeVector(const PP_PtData& point, std::vector<vTensor<double>>& slots,
                                   const PP_CompTypes& entry, int crdCount, int timeIndex) const {
  const int n = leadingSize;
  const int m = std::min(crdCount, n);
  const tTensorType type = static_cast<tTensorType>(tensorType);
  auto row = [this](int comp) -> const std::vector<double>& {
    return rows[static_cast<std::size_t>(comp)];
  };
  for (int ct : entry.compTypes) {
    vTensor<double>& r = slots[static_cast<std::size_t>(ct)];
    switch (ct) {
    case ctp_val:
      shapeSlot(r, 1, type, n);
      for (int c = 0; c < n; ++c) r(c) = dot(row(c), point.basisVals);
      break;
    case ctp_DT:
      shapeSlot(r, 1, type, n);
      for (int c = 0; c < n; ++c) r(c) = dot(row(c), point.basisDT);
      break;
    case ctp_D2T:
      shapeSlot(r, 1, type, n);
      for (int c = 0; c < n; ++c) r(c) = dot(row(c), point.basisD2T);
      break;
    case ctp_DX:
      // The gradient is rectangular when components and coordinates differ in number: three
      // components over two coordinates give a 3 x 2 tensor, with the component as first index.
      shapeSlot(r, 2, tenFULL, n, crdCount);
      for (int c = 0; c < n; ++c)
        for (int h = 0; h < crdCount; ++h) r(c, h) = dot(row(c), point.basisDX(h));
      break;
    case ctp_DTDX:
      shapeSlot(r, 2, tenFULL, n, crdCount);
      for (int c = 0; c < n; ++c)
        for (int h = 0; h < m; ++h) r(c, h) = dot(row(c), point.basisDTDX(h));
      break;
    case ctp_D2X:
      shapeSlot(r, 3, tenSYM12, n, crdCount, crdCount);
      for (int c = 0; c < n; ++c)
        for (int i = 0; i < m; ++i)
          for (int j = 0; j <= i; ++j) r(c, i, j) = dot(row(c), point.basisD2X(i)(j));
      break;
    case ctp_Lap:
      shapeSlot(r, 1, type, n);
      for (int c = 0; c < n; ++c) {
        double s = 0.0;
        for (int h = 0; h < m; ++h) s += dot(row(c), point.basisD2X(h)(h));
        r(c) = s;
      }
      break;
    // Component h is paired with direction h, so the sum stops at the smaller of the two counts.
    // Three components over two coordinates contribute d(0,0) + d(1,1), and the third component
    // has no direction to pair with.
    case ctp_Div: {
      shapeSlot(r, 0, tenFULL);
      double s = 0.0;
      for (int h = 0; h < m; ++h) s += dot(row(h), point.basisDX(h));
      r() = s;
      break;
    }
    case ctp_Curl: {
      // The curl has three entries whatever the number of space directions. Derivatives along
      // absent directions count as zero, and the cases below are the three-dimensional formula
      // with those terms dropped.
      shapeSlot(r, 1, tenFULL, 3);
      // The position -1 would appear just in an error message, and checkSelection has already
      // passed the same test for this entry.
      const int s = curlSpaceCount(crdCount, timeIndex, *this, -1);
      // d(c, h) = the derivative of component c along space direction h.
      auto d = [&](int c, int h) { return dot(row(c), point.basisDX(h)); };
      if (s == 3) {
        r(0) = d(2, 1) - d(1, 2);
        r(1) = d(0, 2) - d(2, 0);
        r(2) = d(1, 0) - d(0, 1);
      } else if (s == 2) {
        r(2) = d(1, 0) - d(0, 1);
        // A third component points out of the plane and varies within it, which adds the first two
        // curl entries. With two components these stay zero.
        if (n == 3) {
          r(0) = d(2, 1);
          r(1) = -d(2, 0);
        }
      } else if (s == 1) {
        if (n == 3) {
          r(1) = -d(2, 0);
          r(2) = d(1, 0);
        } else if (n == 2) {
          // With a single direction, the two components take the roles of the second and third of
          // the three-component case above, so row 0 stands where row 1 stood and row 1 where row
          // 2 stood. A single component likewise takes the role of the second.
          r(1) = -d(1, 0);
          r(2) = d(0, 0);
        } else if (n == 1) {
          r(2) = d(0, 0);
        }
      }
      break;
    }
    case ctp_SDX: {
      vTensor<double>& g = slots[ctp_DX];
      // The gradient is computed here when its slot is empty and stays there; a filled slot is
      // read as it stands. Either the n x n shape made here or the n x crdCount shape of ctp_DX
      // will do, because symmetricPart reads just the first m rows and columns.
      if (g.isEmpty()) {
        shapeSlot(g, 2, type, n, n);
        for (int c = 0; c < n; ++c)
          for (int h = 0; h < m; ++h) g(c, h) = dot(row(c), point.basisDX(h));
      }
      shapeSlot(r, 2, tenSYM, n, n);
      symmetricPart(g, r, m);
      break;
    }
    case ctp_DTSDX: {
      const vTensor<double>& g = slots[ctp_DTDX];
      // Unlike ctp_SDX, this case does not compute the gradient it needs, so ctp_DTDX has to come
      // earlier in the same list.
      if (g.isEmpty()) QB_FATAL("tenDTDX must have been calculated beforehand.\n");
      shapeSlot(r, 2, tenSYM, n, n);
      symmetricPart(g, r, m);
      break;
    }
    default:
      console() << "ct\t" << typeText(ct);
      QB_FATAL("The given computation type is invalid for a vector, or is not implemented\n");
    }
  }
}

// The coefficient rows follow the stored components of the tensor, so quantities of the same shape
// are filled by flat component number, and those with a further index go through the tensor map to
// find the index pair.
void VisFieldTensor::computeTensor2(const PP_PtData& point, std::vector<vTensor<double>>& slots,
                                    const PP_CompTypes& entry, int crdCount) const {
  const int n = leadingSize;
  const int m = std::min(crdCount, n);
  const tTensorType type = static_cast<tTensorType>(tensorType);
  auto row = [this](int e) -> const std::vector<double>& { return rows[static_cast<std::size_t>(e)]; };
  for (int ct : entry.compTypes) {
    vTensor<double>& r = slots[static_cast<std::size_t>(ct)];
    switch (ct) {
    case ctp_val:
    case ctp_DT:
    case ctp_D2T: {
      const blitz::Array<double, 1>& a =
          ct == ctp_val ? point.basisVals : ct == ctp_DT ? point.basisDT : point.basisD2T;
      shapeSlot(r, 2, type, n, n);
      const int count = r.numComponents();
      // r[e] addresses the e-th stored component, which pairs it with row e without computing i
      // and j. For symmetric storage each independent component is thus evaluated once.
      for (int e = 0; e < count; ++e) r[e] = dot(row(e), a);
      break;
    }
    case ctp_Lap: {
      shapeSlot(r, 2, type, n, n);
      const int count = r.numComponents();
      for (int e = 0; e < count; ++e) {
        double s = 0.0;
        for (int h = 0; h < m; ++h) s += dot(row(e), point.basisD2X(h)(h));
        r[e] = s;
      }
      break;
    }
    case ctp_DX:
    case ctp_DTDX: {
      const blitz::Array<blitz::Array<double, 1>, 1>& a =
          ct == ctp_DX ? point.basisDX : point.basisDTDX;
      const SymTensorMap& map = ppTensorMap(n, type);
      shapeSlot(r, 3, type == tenSYM ? tenSYM01 : tenFULL, n, n, n);
      // The dot product is taken once per stored component and direction. For a symmetric tensor
      // it is then written under both index orders, so a component with pair (1, 0) supplies r(1,
      // 0, h) and r(0, 1, h).
      for (int e = 0; e < map.numComponents; ++e) {
        const int i = map.pairOfComponent(e, 0), j = map.pairOfComponent(e, 1);
        for (int h = 0; h < m; ++h) {
          const double v = dot(row(e), a(h));
          r(i, j, h) = v;
          if (type != tenSYM) continue;
          r(j, i, h) = v;
        }
      }
      break;
    }
    case ctp_Div: {
      const SymTensorMap& map = ppTensorMap(n, type);
      shapeSlot(r, 1, tenFULL, n);
      for (int i = 0; i < n; ++i) {
        double s = 0.0;
        // The contraction runs over the second index: entry i sums the derivative along h of
        // component (i, h). componentOfPair finds the row for the pair, which lets the same loop
        // serve full and symmetric storage.
        for (int h = 0; h < m; ++h) s += dot(row(map.componentOfPair(i, h)), point.basisDX(h));
        r(i) = s;
      }
      break;
    }
    case ctp_Curl: QB_FATAL("Curl not implemented for 2nd order tensors\n");
    case ctp_SDX: QB_FATAL("ctp_SDX not implemented for 2nd order tensors\n");
    case ctp_DTSDX: QB_FATAL("ctp_DTSDX not implemented for 2nd order tensors\n");
    case ctp_D2X:
      QB_FATAL("This is a fourth order derivative, cannot be supported for 2nd order tensors\n");
    default:
      console() << "ct\t" << typeText(ct);
      QB_FATAL("The given computation type is invalid for a 2nd order tensor\n");
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// One point

void SliceSimplex::evaluatePoint(PP_PtData& point, const PP_CompTypes4FldPos& selection,
                                 const PhyBasis& basis, int crdCount, int timeIndex) const {
  // Fields and the geometry used for derivatives belong to the source simplex, which can differ
  // from this one. The steps below depend on their order: check the selection, complete the
  // coordinates, evaluate the basis, turn natural derivatives into coordinate derivatives, then
  // combine them with the coefficients.
  const SliceSimplex& R = sourceSimplex();
  const int numBlocks = static_cast<int>(R.fields.blocks.size());
  const int numEntries = static_cast<int>(selection.compTypes4Pos.size());
  const int dof = basis.dof;

  // Everything the selection asks is checked before anything is computed.
  for (int p = 0; p < numEntries; ++p) {
    const PP_CompTypes& entry = selection.compTypes4Pos[static_cast<std::size_t>(p)];
    // Because empty entries are skipped before the range test, a selection may list more positions
    // than there are blocks, provided nothing is asked of the surplus ones.
    if (entry.compTypes.empty()) continue;
    if (p >= numBlocks)
      QB_FATAL("the selection asks for field position " + std::to_string(p) +
               ", the simplex has " + std::to_string(numBlocks) + " field blocks\n");
    R.fields.blocks[static_cast<std::size_t>(p)].checkSelection(entry, p, crdCount, timeIndex, dof);
  }

  if (static_cast<int>(point.rawTensorsAll.size()) != numBlocks)
    point.rawTensorsAll.resize(static_cast<std::size_t>(numBlocks));
  // One slot exists for every computation type, so a type number indexes the list directly. Slots
  // of types not asked for are left untouched.
  for (std::vector<vTensor<double>>& slots : point.rawTensorsAll)
    if (slots.size() != static_cast<std::size_t>(ctp_SIZE)) slots.resize(ctp_SIZE);

  // Natural coordinates already present in alphaTen are used as they are. A point object moved to
  // another location therefore needs alphaTen and X emptied or set anew, as changing alpha alone
  // has no effect here.
  if (point.alphaTen.extent(0) == 0) {
    // Without a separate source, alpha already refers to the right simplex and is copied.
    // Otherwise the way leads through X: this simplex maps its alpha to X, and the source maps X
    // to its own natural coordinates.
    if (point.alpha.extent(0) != 0 && source == nullptr) {
      point.alphaTen.resize(point.alpha.extent(0));
      point.alphaTen = point.alpha;
    } else {
      if (point.X.extent(0) == 0) {
        if (point.alpha.extent(0) == 0)
          QB_FATAL("No way to compute alphaTen, all coordinates are of size zero\n");
        alphaToX(point.alpha, point.X);
      }
      R.xToAlpha(point.X, point.alphaTen);
    }
  }
  // X can still be empty when alphaTen was given or copied from alpha. The time value below is
  // read from X, so it has to be filled first.
  if (point.X.extent(0) == 0) R.alphaToX(point.alphaTen, point.X);
  if (timeIndex >= 0) {
    QB_CHECK(timeIndex < point.X.extent(0), "the time coordinate lies beyond the point's coordinates\n");
    point.t = point.X(timeIndex);
  }

  if (selection.D || selection.D2) {
    // Derivatives come from the single-pass evaluation below, which is skipped for product bases;
    // those can supply values alone.
    QB_CHECK(basis.num_productBasis <= 1, "the evaluation needs a basis that is no product\n");
    QB_CHECK(basis.dim == point.alphaTen.extent(0),
             "the basis and the point differ in their natural coordinates\n");
    const blitz::Array<double, 2>& A = R.geometry.grad_dAlpha_dX;
    QB_CHECK(A.rows() == basis.dim && A.columns() >= crdCount && A.columns() > timeIndex,
             "the derivative directions lie beyond the coordinates of the simplex\n");
  }
  const blitz::Array<double, 2>& A = R.geometry.grad_dAlpha_dX;
  const int dim = basis.dim;
  // Values and natural derivatives in one pass of the basis, into flat arrays:
  // first[k dim + a], second[(k dim + a) dim + b].
  if (selection.v || selection.D || selection.D2)
    QB_CHECK(basis.dim == point.alphaTen.extent(0),
             "the basis and the point differ in their natural coordinates\n");
  if (basis.num_productBasis <= 1 && (selection.v || selection.D || selection.D2)) {
    resizeIfDifferent(point.basisPoint, 1);
    // The one-element list refers to the storage of alphaTen instead of copying it, giving the
    // basis the array of points it expects.
    point.basisPoint(0).reference(point.alphaTen);
    // Each pointer stays null unless its group is selected. With dim = 2, the derivative of
    // function 3 in direction 1 is first[7], and the second derivative of function 1 in directions
    // 0 and 1 is second[5].
    double* values = nullptr;
    if (selection.v) {
      resizeIfDifferent(point.basisVals, dof);
      values = point.basisVals.data();
    }
    double* first = nullptr;
    if (selection.D) {
      resizeIfDifferent(point.naturalFirst, dof * dim);
      first = point.naturalFirst.data();
    }
    double* second = nullptr;
    if (selection.D2) {
      resizeIfDifferent(point.naturalSecond, dof * dim * dim);
      second = point.naturalSecond.data();
    }
    basis.evaluateAtPoints(point.basisPoint, values, first, second);
  } else if (selection.v) {
    basis.computeValues(point.alphaTen, point.basisVals);
  }
  // A(a, h) = d alpha_a / d X_h, column by column for the directions used.
  const int columns = std::max(crdCount, timeIndex + 1);
  // Small cases stay on the stack to avoid an allocation per point. Four natural by five real
  // coordinates just fit in the 20 entries, while five by five need 25 and use the vector, which
  // must live as long as At is read.
  double localA[4 * 5];
  std::vector<double> largeA;
  double* At = localA;
  if ((selection.D || selection.D2) && dim * columns > 4 * 5) {
    largeA.resize(static_cast<std::size_t>(dim * columns));
    At = largeA.data();
  }
  if (selection.D || selection.D2)
    for (int h = 0; h < columns; ++h)
      for (int a = 0; a < dim; ++a) At[h * dim + a] = A(a, h);
  if (selection.D) {
    const double* G = point.naturalFirst.data();
    // Chain rule for one coordinate: the natural gradient of each function times column h of A. A
    // gradient (3, 4) with column (0.5, 2) gives 1.5 + 8 = 9.5.
    auto firstAlong = [&](int h, blitz::Array<double, 1>& out) {
      resizeIfDifferent(out, dof);
      const double* col = At + h * dim;
      double* o = out.data();
      for (int k = 0; k < dof; ++k) {
        const double* g = G + k * dim;
        double s = 0.0;
        for (int a = 0; a < dim; ++a) s += g[a] * col[a];
        o[k] = s;
      }
    };
    resizeIfDifferent(point.basisDX, crdCount);
    for (int h = 0; h < crdCount; ++h) firstAlong(h, point.basisDX(h));
    if (timeIndex >= 0) firstAlong(timeIndex, point.basisDT);
  }
  if (selection.D2) {
    const double* H = point.naturalSecond.data();
    // The second derivatives along coordinates x and y of every function.
    auto secondAlong = [&](int x, int y, blitz::Array<double, 1>& out) {
      resizeIfDifferent(out, dof);
      const double* cx = At + x * dim;
      const double* cy = At + y * dim;
      double* o = out.data();
      for (int k = 0; k < dof; ++k) {
        double s = 0.0;
        for (int a = 0; a < dim; ++a) {
          const double* h = H + (k * dim + a) * dim;
          double t = 0.0;
          for (int b = 0; b < dim; ++b) t += cy[b] * h[b];
          s += cx[a] * t;
        }
        o[k] = s;
      }
    };
    if (timeIndex >= 0) {
      resizeIfDifferent(point.basisDTDX, crdCount);
      for (int h = 0; h < crdCount; ++h) secondAlong(h, timeIndex, point.basisDTDX(h));
      secondAlong(timeIndex, timeIndex, point.basisD2T);
    }
    // The full matrix of coordinate pairs is the costly part, so it has its own flag and is left
    // out when just second derivatives involving the time are wanted.
    if (selection.spatialD2) {
      resizeIfDifferent(point.basisD2X, crdCount);
      for (int i = 0; i < crdCount; ++i) {
        resizeIfDifferent(point.basisD2X(i), crdCount);
        // All inner arrays get their length before the loop below, since that loop writes the
        // mirrored entry (j, i) while it works on (i, j).
        for (int j = 0; j < crdCount; ++j) resizeIfDifferent(point.basisD2X(i)(j), dof);
      }
      for (int i = 0; i < crdCount; ++i)
        for (int j = 0; j <= i; ++j) {
          blitz::Array<double, 1>& out = point.basisD2X(i)(j);
          secondAlong(i, j, out);
          // Second derivatives are symmetric, so the pair with j < i is computed once and copied.
          // Three coordinates take 6 evaluations instead of 9.
          if (j == i) continue;
          blitz::Array<double, 1>& mirror = point.basisD2X(j)(i);
          for (int k = 0; k < dof; ++k) mirror(k) = out(k);
        }
    }
  }

  // The basis data are complete at this point and shared by all blocks, so what remains per field
  // is dot products with its coefficient rows. The order of the block decides which method knows
  // its layout.
  for (int p = 0; p < numEntries; ++p) {
    const PP_CompTypes& entry = selection.compTypes4Pos[static_cast<std::size_t>(p)];
    if (entry.compTypes.empty()) continue;
    const VisFieldTensor& block = R.fields.blocks[static_cast<std::size_t>(p)];
    std::vector<vTensor<double>>& slots = point.rawTensorsAll[static_cast<std::size_t>(p)];
    switch (block.order) {
    case 0: block.computeScalar(point, slots, entry); break;
    case 1: block.computeVector(point, slots, entry, crdCount, timeIndex); break;
    case 2: block.computeTensor2(point, slots, entry, crdCount); break;
    default:
      console() << "order\t" << block.order;
      QB_FATAL("Invalid order\n");
    }
  }
}

}  // namespace qb

#include "numerics/physecondaryclasses.h"

#include <algorithm>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>

#include "common/console.h"
#include "common/differentialforms.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/smallrecords.h"
#include "numerics/phyelementaccess.h"

namespace qb {

namespace {

// Fatal unless position is one of the element's interior (or facet) cells.
void checkPosition(const PhyElementAccess& element, bool interior, int position,
                   const char* operation) {
  const int count = interior ? element.numInteriorCells() : element.numFacetCells();
  if (position < 0 || position >= count)
    QB_FATAL(std::string(operation) + ": position " + std::to_string(position) + " is not one of the " +
             std::to_string(count) + (interior ? " interior" : " facet") + " cells of the element\n");
}

}  // namespace

void IntCell2ElementInfo::set(int locInPatchIn, int locInElementIn, bool interior,
                              PhyElementAccess* element) {
  geomCell = newMesh::CellH();
  interiorGeomCell = newMesh::CellH();
  update(locInPatchIn, locInElementIn, interior, element);
}

void IntCell2ElementInfo::update(int locInPatchIn, int locInElementIn, bool interior,
                                 PhyElementAccess* element) {
  locInPatch = locInPatchIn;
  locInElement = locInElementIn;
  elementInterior = interior;
  peb = element;
  if (element == nullptr) return;
  checkPosition(*element, interior, locInElement, "IntCell2ElementInfo::update");
  if (interior) {
    geomCell = element->interiorCellGeom(locInElement);
    interiorGeomCell = geomCell;
  } else {
    geomCell = element->facetCellGeom(locInElement);
    interiorGeomCell = element->facetInteriorCellGeom(locInElement);
  }
}

void IntCell2ElementInfo::clear() {
  locInPatch = -1;
  locInElement = -1;
  elementInterior = true;
  peb = nullptr;
}

PhyElementBaseInterior* IntCell2ElementInfo::getInteriorCell() const {
  if (!elementInterior || locInElement < 0 || peb == nullptr) return nullptr;
  checkPosition(*peb, true, locInElement, "IntCell2ElementInfo::getInteriorCell");
  return peb->interiorCell(locInElement);
}

PhyElementBaseFacet* IntCell2ElementInfo::getFacetCell() const {
  if (elementInterior || locInElement < 0 || peb == nullptr) return nullptr;
  checkPosition(*peb, false, locInElement, "IntCell2ElementInfo::getFacetCell");
  return peb->facetCell(locInElement);
}

void IntCell2ElementInfo::checkLinkedCell(const char* operation) const {
  if (peb == nullptr)
    QB_FATAL(std::string(operation) + ": the link names no element\n");
  if (locInElement < 0)
    QB_FATAL(std::string(operation) + ": the link names no position in its element\n");
  checkPosition(*peb, elementInterior, locInElement, operation);
}

PhyElementBaseInterior* IntCell2ElementInfo::getCellBase() const {
  checkLinkedCell("IntCell2ElementInfo::getCellBase");
  if (elementInterior) return peb->interiorCell(locInElement);
  return peb->facetInteriorCell(locInElement);
}

int IntCell2ElementInfo::getFacetIndexBase() const {
  checkLinkedCell("IntCell2ElementInfo::getFacetIndexBase");
  if (elementInterior) return -1;
  return peb->facetIndexBase(locInElement);
}

std::ostream& operator<<(std::ostream& out, const IntCell2ElementInfo& link) {
  out << "locInPatch\t" << link.locInPatch << "\tlocInElement\t" << link.locInElement
      << "\telementInterior\t" << (link.elementInterior ? 1 : 0) << '\n';
  out << "peb\t" << static_cast<const void*>(link.peb) << "\tids\t";
  if (link.peb != nullptr) link.peb->printInteriorCellIDs(out);
  out << '\n';
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Polynomial-based fields


namespace {

// Plain whitespace-separated reads (no comments); a token that is not a value is echoed and fatal.
std::string plainWord(std::istream& in, const char* failure) {
  std::string word;
  if (!(in >> word)) QB_FATAL(failure);
  return word;
}

template <class T>
T plainValue(std::istream& in) {
  const char* failure = std::is_same_v<T, int> ? "invalid file format for reading integer\n"
                                               : "invalid file format for reading double\n";
  std::string word;
  T v{};
  if (!(in >> word) || !fromString(word, v)) {
    console() << "buf\n" << word << "\n";
    QB_FATAL(failure);
  }
  return v;
}

void requireSpacetimeRun() {
  const CoordinateFacts facts = currentCoordinateFacts();
  if (!facts.hasTime || facts.spaceIndex != 0 || facts.numParts != 2)
    QB_FATAL("Update the function as it only works for spacetime methods\n");
}

// The point of the basis: dim - 1 spatial coordinates, then time.
VECTOR basisPoint(const PhyBasis& basis, const VECTOR& x, double t) {
  const int spatial = basis.dim - 1;
  if (x.extent(0) < spatial)
    QB_FATAL("polynomial field of " + std::to_string(spatial) + " spatial coordinates evaluated at " +
             std::to_string(x.extent(0)) + " coordinates\n");
  VECTOR y(basis.dim);
  for (int k = 0; k < spatial; ++k) y(k) = x(x.lbound(0) + k);
  y(spatial) = t;
  return y;
}

void requireAllCoefficients(const polyBasedField& f) {
  if (f.coefficients.extent(0) < f.basis.dof) QB_FATAL("(numCoef < dof)!\n");
}

} // namespace

polyBasedField::polyBasedField() : basis(1, NATURALPOLY, 0, 1, 0) {}

polyBasedField::polyBasedField(double) : polyBasedField() {}

// blitz copy construction shares the coefficients.
polyBasedField::polyBasedField(const polyBasedField& src)
    : coefficients(src.coefficients), basis(src.basis) {}

polyBasedField& polyBasedField::operator=(const polyBasedField& src) {
  if (this == &src) return *this;
  basis = src.basis;
  if (coefficients.extent(0) != src.coefficients.extent(0))
    coefficients.resize(src.coefficients.extent(0));
  if (src.coefficients.extent(0) > 0) coefficients = src.coefficients;
  return *this;
}

int polyBasedField::read(std::istream& in, int crdSpaceDim) {
  plainWord(in, "invalid file format for reading integer\n");
  const int order = plainValue<int>(in);
  if (order < 0) QB_FATAL("polynomial field of negative order " + std::to_string(order) + "\n");
  plainWord(in, "invalid file format for reading integer\n");
  plainWord(in, "invalid file format for reading integer\n");
  const int numCoef = plainValue<int>(in);
  checkInputCount(numCoef, "a polynomial field", "coefficients");
  basis.set(crdSpaceDim + 1, CARTPOLY, order, 1, 0);
  if (numCoef < basis.dof) QB_FATAL("(numCoef < dof)!\n");
  VECTOR fresh(basis.dof);
  for (int i = 0; i < basis.dof; ++i) fresh(i) = plainValue<double>(in);
  for (int i = basis.dof; i < numCoef; ++i) plainValue<double>(in);
  coefficients.reference(fresh);
  return order;
}

double polyBasedField::value(const VECTOR& x, double t) const {
  requireSpacetimeRun();
  if (basis.m_basetype != CARTPOLY) QB_FATAL("basis type is not CARTPOLY!\n");
  const VECTOR y = basisPoint(basis, x, t);
  VECTOR phi;
  basis.computeValues(y, phi);
  const int n = coefficients.extent(0);
  QB_CHECK(n <= phi.extent(0), "polynomial field has more coefficients than basis functions\n");
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += coefficients(i) * phi(i);
  return sum;
}

void polyBasedField::gradient(const VECTOR& x, double t, VECTOR& out) const {
  requireSpacetimeRun();
  if (basis.m_basetype != CARTPOLY) QB_FATAL("basis type is not CARTPOLY!\n");
  requireAllCoefficients(*this);
  const VECTOR y = basisPoint(basis, x, t);
  VectorArray D;
  basis.computeFirstDerivatives(y, D);
  const int d = basis.dim;
  if (out.extent(0) != d) out.resize(d);
  out = 0.0;
  for (int k = 0; k < d; ++k)
    for (int g = 0; g < basis.dof; ++g) out(k) += D(g)(k) * coefficients(g);
}

void polyBasedField::hessian(const VECTOR& x, double t, VectorArray& out) const {
  requireSpacetimeRun();
  requireAllCoefficients(*this);
  const VECTOR y = basisPoint(basis, x, t);
  VectorArray2 S;
  basis.computeSecondDerivatives(y, S);
  const int d = basis.dim;
  if (out.extent(0) != d) out.resize(d);
  for (int j = 0; j < d; ++j) {
    if (out(j).extent(0) != d) out(j).resize(d);
    out(j) = 0.0;
  }
  for (int g = 0; g < basis.dof; ++g)
    for (int j = 0; j < d; ++j)
      for (int k = 0; k < d; ++k) out(j)(k) += S(g)(j)(k) * coefficients(g);
}

polyBasedField polyBasedField::operator+(const polyBasedField&) const {
  QB_FATAL("invalid function call ");
}
polyBasedField polyBasedField::operator-(const polyBasedField&) const {
  QB_FATAL("invalid function call ");
}

void polyBasedFieldNotImplemented() {
  QB_FATAL("Not yet implemented. Dummy Function to make class compatible with tensor class\n");
}

std::ostream& operator<<(std::ostream& out, const polyBasedField& field) {
  const PhyBasis& basis = field.basis;
  const bool hasTime = currentCoordinateFacts().hasTime;
  const int n = hasTime ? basis.dim - 1 : basis.dim;
  // Only the functions that have a coefficient are written (none for a default field).
  const int terms = std::min(basis.dof, field.coefficients.extent(0));
  if (terms <= 0) return out;
  blitz::Array<blitz::Array<int, 1>, 1> powers;
  basis.getMonomialPowers(powers);
  for (int i = 0; i < terms; ++i) {
    const blitz::Array<int, 1>& e = powers(i);
    out << field.coefficients(i) << ' ';
    for (int j = 0; j < n && j < e.extent(0); ++j)
      if (e(j) > 0) out << "X" << j << "^" << e(j) << ' ';
    if (hasTime && n < e.extent(0) && e(n) > 0) out << "T" << "^" << e(n) << ' ';
    if (i + 1 < terms && field.coefficients(i + 1) >= 0) out << " + ";
  }
  return out;
}

// ---- basis-order descriptions ----

namespace {

// Skips a word that is no key: silently for the opening "{", with a note otherwise.
KeywordBlock::WordHandler skipNoting(const std::string& block) {
  return [block](std::istream&, const std::string& word) {
    if (word != "{") std::cerr << block << ": skipping unknown word " << word << std::endl;
  };
}

}  // namespace

void PhyBasisOrderDesc::clear() { dim = type = maxP = startP = order = 0; }

int PhyBasisOrderDesc::getStartOrder() const {
  return (startP != -1 && currentCoordinateFacts().useStartOrder) ? startP : order;
}

bool operator==(const PhyBasisOrderDesc& a, const PhyBasisOrderDesc& b) {
  return a.dim == b.dim && a.type == b.type && a.maxP == b.maxP && a.startP == b.startP &&
         a.order == b.order;
}

std::istream& operator>>(std::istream& in, PhyBasisOrderDesc& desc) {
  KeywordBlock block("basis-order description");
  block.words(BlockTokens::Plain)
      .values(BlockValues::Plain)
      .opening(BlockOpen::Consumed)
      .otherWords(skipNoting(block.name()))
      .key("dim", desc.dim)
      .key("type", desc.type)
      .key("order", desc.order)
      .key("maxP", desc.maxP)
      .key("startP", desc.startP);
  block.read(in);
  return in;
}

std::ostream& operator<<(std::ostream& out, const PhyBasisOrderDesc& desc) {
  return out << "{\t" << "dim\t" << desc.dim << "\t" << "type\t" << desc.type << "\t"
             << "order\t" << desc.order << "\t" << "maxP\t" << desc.maxP << "\t" << "startP\t"
             << desc.startP << "\t" << "}\t";
}

std::istream& operator>>(std::istream& in, PhyBasisOrderDescPair& pair) {
  KeywordBlock block("basis-order description pair");
  block.words(BlockTokens::Plain)
      .opening(BlockOpen::Consumed)
      .otherWords(skipNoting(block.name()))
      .key("Extr",
           [&pair](std::istream& s) {
             if (pair.descriptions.size() < 2) pair.descriptions.resize(2);
             pair.extruded = 1;
             s >> pair.descriptions[1];
           })
      .key("Base", [&pair](std::istream& s) { s >> pair.descriptions[0]; });
  block.read(in);
  return in;
}

std::ostream& operator<<(std::ostream& out, const PhyBasisOrderDescPair& pair) {
  out << "{\t" << "Base\t" << pair.descriptions[0];
  if (pair.extruded == 1) out << "\tExtr\t" << pair.descriptions[1];
  return out << "\t}\t";
}

// ---- field requests ----

FieldRequest::FieldRequest(int phyFIn, int compTIn, int eIndex, int rTIn, int subconfigIndexIn)
    : rT(rTIn), e_Index(eIndex), pfc(phyFIn, compTIn), subconfigIndex(subconfigIndexIn) {}

bool operator==(const FieldRequest& a, const FieldRequest& b) {
  return a.rT == b.rT && a.e_Index == b.e_Index && a.pfc == b.pfc &&
         a.subconfigIndex == b.subconfigIndex && a.printVal == b.printVal;
}

std::istream& operator>>(std::istream& in, FieldRequest& request) {
  request = FieldRequest();
  std::string first;
  if (!(in >> first)) QB_FATAL("end of input while reading the opening { of the field request");
  if (first[0] != '{') QB_FATAL("subConfig2CmpFld does not start with '{'!\n");

  int printVal = 1;
  KeywordBlock block("field request");
  block.words([](std::istream& s) {
         std::string word;
         if (!(s >> word)) return std::string();
         return word[0] == '}' ? std::string("}") : word;
       })
      .values(BlockValues::Plain)
      .opening(BlockOpen::Consumed)
      .unknownWords(BlockFailure("unknown key!\n"))
      .key("rT", request.rT)
      .key("e_Index", request.e_Index)
      .key("printVal", printVal)
      .streamKey("pfc", request.pfc)
      .key("subconfigIndex", request.subconfigIndex);
  block.read(in);
  request.printVal = printVal != 0;
  return in;
}

void FieldRequestSet::add(const FieldRequest& request) {
  const onOffT kind = static_cast<onOffT>(request.rT);
  if (numRequests == 0) {
    rT = kind;
  } else {
    combineOnOff(rT, kind);
  }
  ++numRequests;
  requests.push_back(request);
  numValues += request.width();
}

void FieldRequestSet::read(std::istream& in, int defaultPhyF) {
  requests.clear();
  numRequests = 0;
  numValues = 0;
  readValueOrFatal<std::string>(in);
  const int count = readValueOrFatal<int>(in);
  if (count < 0)
    QB_FATAL("field request set: negative number of requests " + std::to_string(count) + "\n");
  checkInputCount(count, "field request set", "requests");
  std::vector<FieldRequest> given(static_cast<std::size_t>(count));
  for (FieldRequest& request : given) {
    std::string label;
    in >> label;
    in >> request;
    if (request.pfc.phyF == 0) request.pfc.phyF = static_cast<phyF>(defaultPhyF);
  }
  requests.reserve(given.size());
  for (const FieldRequest& request : given) add(request);
}

// ---- polynomial load file ----

namespace {

const char* const kIntFailure = "invalid file format for reading integer\n";

// A label word, then an int.
int labelledInt(std::istream& in) {
  plainWord(in, kIntFailure);
  return plainValue<int>(in);
}

int labelledCount(std::istream& in, const char* what) {
  const int count = labelledInt(in);
  if (count < 0)
    QB_FATAL(std::string("polynomial load file: negative number of ") + what + " " +
             std::to_string(count) + "\n");
  checkInputCount(count, "polynomial load file", what);
  return count;
}

// n indices; true when each lies in [0, dim).
bool readIndices(std::istream& in, int n, int dim, indexTriple& index) {
  bool inside = true;
  for (int a = 0; a < n; ++a) {
    index[static_cast<std::size_t>(a)] = plainValue<int>(in);
    if (index[static_cast<std::size_t>(a)] < 0 || index[static_cast<std::size_t>(a)] >= dim)
      inside = false;
  }
  return inside;
}

void checkOrderAndType(int order, int type) {
  if (order < 0 || order > 3 || type < 0 || type > 3)
    QB_FATAL("polynomial load file: tensor order " + std::to_string(order) + " or type " +
             std::to_string(type) + " out of range\n");
}

}  // namespace

std::istream& operator>>(std::istream& in, PolyFields& record) {
  const int dim = record.crdSpaceDim;
  record.squareTensorDim = dim;
  const int given = labelledInt(in);
  if (given >= 0) record.squareTensorDim = given;
  const int square = record.squareTensorDim;

  record.numFields = labelledCount(in, "fields");
  record.fields.clear();
  record.fields.resize(static_cast<std::size_t>(record.numFields));
  for (vTensor<polyBasedField>& field : record.fields) {
    plainWord(in, kIntFailure);
    plainWord(in, kIntFailure);
    const int order = labelledInt(in);
    const int type = labelledInt(in);
    const int entries = labelledCount(in, "entries");
    checkOrderAndType(order, type);
    field.setOrderType(order, static_cast<tTensorType>(type));
    if (order > 0) field.setAllDimensions(square);
    for (int e = 0; e < entries; ++e) {
      plainWord(in, kIntFailure);
      indexTriple index{0, 0, 0};
      if (readIndices(in, order, square, index)) {
        record.maxOrder = std::max(record.maxOrder, field(index).read(in, dim));
      } else {
        polyBasedField discarded;
        discarded.read(in, dim);
      }
    }
  }

  const CoordinateFacts facts = currentCoordinateFacts();
  const bool antiPlane = facts.firstSubConfigDim == 2 && facts.firstSubConfigAntiPlane;
  const int descriptors = labelledCount(in, "boundary descriptors");
  for (int k = 0; k < descriptors; ++k) {
    GPDescriptor desc;
    plainWord(in, kIntFailure);
    in >> desc;
    plainWord(in, kIntFailure);
    record.bc_localCrd[desc] = plainValue<int>(in) != 0;
    const int values = labelledCount(in, "field values");
    for (int j = 0; j < values; ++j) {
      const int jTmp = plainValue<int>(in);
      if (j != jTmp) {
        console() << "BC#\t" << k << "\tdesc\t" << desc << "\tnumPfcs\t" << values << "\tj\t" << j
                  << "\tjTmp\t" << jTmp << "\n";
        QB_FATAL("(j != jTmp)!\n");
      }
      PhyFldC pfc(0, 0);
      in >> pfc;
      int order = getPhyFTensorOrder(pfc.phyF);
      int type = getPhyFTensorType(pfc.phyF);
      if (antiPlane && (pfc.phyF == 2 || pfc.phyF == 5)) {
        order = pfc.phyF == 2 ? 0 : 1;
        type = tenFULL;
      }
      vTensor<int>& flags = record.bc_flags[desc][pfc];
      flags.setOrderType(order, static_cast<tTensorType>(type));
      if (order > 0) flags.setAllDimensions(square);
      flags = 0.0;
      const int components = labelledCount(in, "set components");
      for (int c = 0; c < components; ++c) {
        plainWord(in, kIntFailure);
        indexTriple index{0, 0, 0};
        const bool inside = readIndices(in, order, square, index);
        const int value = labelledInt(in);
        if (inside) flags(index) = value;
      }
    }
  }
  return in;
}

}  // namespace qb

/*
 * Ties integration cells to the element cells behind them, and reads, prints and evaluates tensor
 * fields whose components are polynomials in space and time. A load file fills a PolyFields record
 * through plain-word readers; evaluation then goes from the record through its stored components
 * to the basis, which tabulates its functions at one point whose last coordinate is time. Each
 * stage leaves its scratch in a workspace kept by the caller or the record, so repeated
 * evaluations reuse storage. The basis-order descriptions and field requests are separate small
 * records read as keyword blocks. Input that breaks a format or range rule stops the run, except
 * for the few cases that are skipped or dropped on purpose.
 */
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
#include "common/inputfile.h"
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
  // Both handles are nulled first because update returns early when there is no element; without
  // this a link set to no element would still show the cells of its former one.
  geomCell = newMesh::CellH();
  interiorGeomCell = newMesh::CellH();
  update(locInPatchIn, locInElementIn, interior, element);
}

void IntCell2ElementInfo::update(int locInPatchIn, int locInElementIn, bool interior,
                                 PhyElementAccess* element) {
  // The four values are stored before the null test, so a link without an element still records
  // its positions. Only locInElement is range-checked; locInPatch is taken as given.
  locInPatch = locInPatchIn;
  locInElement = locInElementIn;
  elementInterior = interior;
  peb = element;
  if (element == nullptr) return;
  checkPosition(*element, interior, locInElement, "IntCell2ElementInfo::update");
  if (interior) {
    geomCell = element->interiorCellGeom(locInElement);
    // An interior link has one cell in both handles. A facet link keeps the facet in geomCell and
    // the interior cell it belongs to in interiorGeomCell, so callers can use interiorGeomCell for
    // either kind.
    interiorGeomCell = geomCell;
  } else {
    geomCell = element->facetCellGeom(locInElement);
    interiorGeomCell = element->facetInteriorCellGeom(locInElement);
  }
}

// The two facet-match flags stay as they are, like the mesh cells, so isPerfectMatch gives the
// same answer before and after.
void IntCell2ElementInfo::clear() {
  locInPatch = -1;
  locInElement = -1;
  elementInterior = true;
  peb = nullptr;
}

PhyElementBaseInterior* IntCell2ElementInfo::getInteriorCell() const {
  if (!elementInterior || locInElement < 0 || peb == nullptr) return nullptr;
  // The members are public and can be assigned without update, so the position is checked again
  // against the element's present cell count before it is used as an index.
  checkPosition(*peb, true, locInElement, "IntCell2ElementInfo::getInteriorCell");
  return peb->interiorCell(locInElement);
}

PhyElementBaseFacet* IntCell2ElementInfo::getFacetCell() const {
  if (elementInterior || locInElement < 0 || peb == nullptr) return nullptr;
  checkPosition(*peb, false, locInElement, "IntCell2ElementInfo::getFacetCell");
  return peb->facetCell(locInElement);
}

void IntCell2ElementInfo::checkLinkedCell(const char* operation) const {
  // The order of the tests matters: the last one dereferences peb. QB_FATAL does not return, so
  // the callers can use peb and locInElement right after this check.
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


std::string plainWord(std::istream& in, const char* failure) {
  std::string word;
  if (!(in >> word)) QB_FATAL(failure);
  return word;
}

// The token is taken as a whole word before it is converted, so that a failing one can be echoed
// to the console. At the end of the input the word is empty and the echo shows a blank line.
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

// The template body is in this source file, so other files can link only to these two
// instantiations; another value type needs its own line here.
template int plainValue<int>(std::istream& in);
template double plainValue<double>(std::istream& in);

namespace {

void requireSpacetimeRun() {
  const CoordinateFacts facts = currentCoordinateFacts();
  if (!facts.hasTime || facts.spaceIndex != 0 || facts.numParts != 2)
    QB_FATAL("Update the function as it only works for spacetime methods\n");
}

// Loads the point of the basis, dim - 1 spatial coordinates then time, into the workspace.
const blitz::Array<VECTOR, 1>& basisPoint(const PhyBasis& basis, const VECTOR& x, double t,
                                          PolyFieldWorkspace& work) {
  // basis.dim counts time as well. With basis.dim 3, x = (x0, x1) and time t give the point (x0,
  // x1, t). A longer x is accepted and its further coordinates are ignored; a shorter one is
  // fatal.
  const int spatial = basis.dim - 1;
  if (x.extent(0) < spatial)
    QB_FATAL("polynomial field of " + std::to_string(spatial) + " spatial coordinates evaluated at " +
             std::to_string(x.extent(0)) + " coordinates\n");
  if (work.point.extent(0) != 1) work.point.resize(1);
  VECTOR& y = work.point(0);
  if (y.extent(0) != basis.dim) y.resize(basis.dim);
  // Reading from x.lbound(0) lets x be an array whose first index is not 0; the workspace point
  // itself is indexed from 0.
  for (int k = 0; k < spatial; ++k) y(k) = x(x.lbound(0) + k);
  y(spatial) = t;
  return work.point;
}

// Grows a scratch table to n entries; its capacity only grows.
double* scratch(std::vector<double>& table, std::size_t n) {
  // Old entries are not cleared, and growing the table invalidates pointers handed out before. The
  // length may exceed n after a larger basis has used the same workspace.
  if (table.size() < n) table.resize(n);
  return table.data();
}

void requireAllCoefficients(const polyBasedField& f) {
  // The gradient and Hessian sums run over all basis functions and index the coefficients with
  // them, so a short array would be read past its end. value needs no such test because it sums
  // over the coefficients it has.
  if (f.coefficients.extent(0) < f.basis.dof) QB_FATAL("(numCoef < dof)!\n");
}

} // namespace

// A default field has no coefficients and a basis that is not CARTPOLY, so value and gradient stop
// on it until read or an assignment gives it a Cartesian basis.
polyBasedField::polyBasedField() : basis(1, NATURALPOLY, 0, 1, 0) {}

polyBasedField::polyBasedField(double) : polyBasedField() {}

// blitz copy construction shares the coefficients.
polyBasedField::polyBasedField(const polyBasedField& src)
    : coefficients(src.coefficients), basis(src.basis) {}

polyBasedField& polyBasedField::operator=(const polyBasedField& src) {
  if (this == &src) return *this;
  basis = src.basis;
  // Blitz assignment copies element by element into existing storage and needs equal lengths,
  // hence the resize. When the lengths already agree the values are written in place, so a field
  // sharing this storage through copy construction sees them too.
  if (coefficients.extent(0) != src.coefficients.extent(0))
    coefficients.resize(src.coefficients.extent(0));
  if (src.coefficients.extent(0) > 0) coefficients = src.coefficients;
  return *this;
}

// Reads the words in strict sequence, since the label words are consumed without being compared
// with anything. The basis is set up before the coefficients because its size decides how many are
// kept.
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
  // Surplus coefficients are still parsed so that the stream ends up at the next entry. With a
  // basis of 4 functions and numCoef 6, four numbers are stored and two are read and dropped.
  for (int i = basis.dof; i < numCoef; ++i) plainValue<double>(in);
  // reference makes the field point to the new array instead of writing into the old one, so
  // copies that share the old coefficients keep their values.
  coefficients.reference(fresh);
  return order;
}

double polyBasedField::value(const VECTOR& x, double t) const {
  PolyFieldWorkspace work;
  return value(x, t, work);
}

void polyBasedField::gradient(const VECTOR& x, double t, VECTOR& out) const {
  PolyFieldWorkspace work;
  gradient(x, t, out, work);
}

void polyBasedField::hessian(const VECTOR& x, double t, VectorArray& out) const {
  PolyFieldWorkspace work;
  hessian(x, t, out, work);
}

double polyBasedField::value(const VECTOR& x, double t, PolyFieldWorkspace& work) const {
  requireSpacetimeRun();
  if (basis.m_basetype != CARTPOLY) QB_FATAL("basis type is not CARTPOLY!\n");
  const blitz::Array<VECTOR, 1>& point = basisPoint(basis, x, t, work);
  double* phi = scratch(work.values, static_cast<std::size_t>(basis.dof));
  basis.evaluateAtPoints(point, phi);
  const int n = coefficients.extent(0);
  QB_CHECK(n <= basis.dof, "polynomial field has more coefficients than basis functions\n");
  // Functions without a coefficient count as zero: coefficients (2, 3) over a basis of 4 functions
  // give 2*phi[0] + 3*phi[1], and a field with no coefficients gives 0.
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += coefficients(i) * phi[i];
  return sum;
}

void polyBasedField::gradient(const VECTOR& x, double t, VECTOR& out,
                              PolyFieldWorkspace& work) const {
  requireSpacetimeRun();
  if (basis.m_basetype != CARTPOLY) QB_FATAL("basis type is not CARTPOLY!\n");
  requireAllCoefficients(*this);
  const blitz::Array<VECTOR, 1>& point = basisPoint(basis, x, t, work);
  const int d = basis.dim;
  // The table holds d derivatives per basis function, one function after the other. With d = 3,
  // the derivative of function 2 along coordinate 1 is entry 2*3 + 1 = 7.
  double* D = scratch(work.first, static_cast<std::size_t>(basis.dof) * d);
  basis.evaluateAtPoints(point, nullptr, D);
  if (out.extent(0) != d) out.resize(d);
  // The loops below accumulate, so an out kept from an earlier call must be zeroed first. Its last
  // entry, d - 1, receives the time derivative.
  out = 0.0;
  for (int k = 0; k < d; ++k)
    for (int g = 0; g < basis.dof; ++g) out(k) += D[g * d + k] * coefficients(g);
}

void polyBasedField::hessian(const VECTOR& x, double t, VectorArray& out,
                             PolyFieldWorkspace& work) const {
  requireSpacetimeRun();
  requireAllCoefficients(*this);
  const blitz::Array<VECTOR, 1>& point = basisPoint(basis, x, t, work);
  const int d = basis.dim;
  // One d by d block per basis function, row by row. With d = 3, function 1, row 2 and column 0
  // are at (1*3 + 2)*3 + 0 = 15. Row and column d - 1 belong to time.
  double* S = scratch(work.second, static_cast<std::size_t>(basis.dof) * d * d);
  basis.evaluateAtPoints(point, nullptr, nullptr, S);
  if (out.extent(0) != d) out.resize(d);
  for (int j = 0; j < d; ++j) {
    if (out(j).extent(0) != d) out(j).resize(d);
    out(j) = 0.0;
  }
  for (int g = 0; g < basis.dof; ++g)
    for (int j = 0; j < d; ++j)
      for (int k = 0; k < d; ++k) out(j)(k) += S[(g * d + j) * d + k] * coefficients(g);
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
  // With time in the run the last basis coordinate prints as T and those before it as X0, X1 and
  // so on; without time every coordinate is an X.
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
    // A negative coefficient brings its own sign, so only others get a plus. Coefficients 1, -2, 3
    // on the functions 1, X0 and T print as "1 -2 X0^1  + 3 T^1 ".
    if (i + 1 < terms && field.coefficients(i + 1) >= 0) out << " + ";
  }
  return out;
}

// ---- basis-order descriptions ----

namespace {

// Skips a word that is no key: silently for the opening "{", with a note otherwise.
KeywordBlock::WordHandler skipNoting(const std::string& block) {
  // The block name is captured by value because the handler is called later, when the argument of
  // this function no longer exists.
  return [block](std::istream& in, const std::string& word) {
    if (word != "{")
      std::cerr << block << ": skipping unknown word " << word << inputPlace(in) << std::endl;
  };
}

}  // namespace

// This is not the default state: startP becomes 0, which getStartOrder takes as a set starting
// order, whereas a default description has -1 there.
void PhyBasisOrderDesc::clear() { dim = type = maxP = startP = order = 0; }

int PhyBasisOrderDesc::getStartOrder() const {
  // With order 3 and startP 1 the result is 1 when the run uses starting orders and 3 otherwise;
  // with startP -1 it is 3 in both cases.
  return (startP != -1 && currentCoordinateFacts().useStartOrder) ? startP : order;
}

bool operator==(const PhyBasisOrderDesc& a, const PhyBasisOrderDesc& b) {
  return a.dim == b.dim && a.type == b.type && a.maxP == b.maxP && a.startP == b.startP &&
         a.order == b.order;
}

std::istream& operator>>(std::istream& in, PhyBasisOrderDesc& desc) {
  // Nothing is reset here first, unlike the field request reader, so a caller that reuses a
  // description should clear or reassign it if old values must not carry over.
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
             // Entry 1 has to exist before the nested read writes to it. "Extr" and "Base" may
             // come in either order, since entry 0 is present from construction and each key
             // writes only its own entry.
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
  // Code that sets extruded to 1 by hand must also supply entry 1, because it is read here without
  // a size test.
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
  // The word is not empty after a successful read, so first[0] exists. Whatever follows the brace
  // in the same word is discarded, so the first key must be separated from it by whitespace.
  if (first[0] != '{') QB_FATAL("subConfig2CmpFld does not start with '{'!\n");

  int printVal = 1;
  KeywordBlock block("field request");
  // Any word that starts with "}" is cut down to the bare brace, so a closing brace with text
  // attached still ends the block. The end of the input is passed on as an empty word.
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
  // The flag goes through an int that starts at 1: a request without the key is printed, and any
  // number other than 0 turns printing on.
  request.printVal = printVal != 0;
  return in;
}

void FieldRequestSet::add(const FieldRequest& request) {
  const onOffT kind = static_cast<onOffT>(request.rT);
  // The first request replaces rT instead of being combined with it, so neither the initial oo_off
  // nor the kind left by an earlier read affects the result. This relies on numRequests staying in
  // step with the list.
  if (numRequests == 0) {
    rT = kind;
  } else {
    combineOnOff(rT, kind);
  }
  ++numRequests;
  requests.push_back(request);
  // numValues counts values, not requests: one partial request and one of another kind give 2 + 1
  // = 3.
  numValues += request.width();
}

void FieldRequestSet::read(std::istream& in, int defaultPhyF) {
  // rT is left alone here because the first add overwrites it once numRequests is 0.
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
    // The default field is filled in before add copies the request into the set, so the stored
    // requests carry it.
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
  // Callers convert the count to an unsigned size, where a negative number would turn into a huge
  // one, so it is refused here.
  if (count < 0)
    QB_FATAL(std::string("polynomial load file: negative number of ") + what + " " +
             std::to_string(count) + "\n");
  checkInputCount(count, "polynomial load file", what);
  return count;
}

// n indices; true when each lies in [0, dim).
bool readIndices(std::istream& in, int n, int dim, indexTriple& index) {
  bool inside = true;
  // Reading goes on after an index outside the range, so that the stream stays in step with the
  // file. With n = 0, a scalar, nothing is read and the result is true.
  for (int a = 0; a < n; ++a) {
    index[static_cast<std::size_t>(a)] = plainValue<int>(in);
    if (index[static_cast<std::size_t>(a)] < 0 || index[static_cast<std::size_t>(a)] >= dim)
      inside = false;
  }
  return inside;
}

void checkOrderAndType(int order, int type) {
  // Index triples have three slots, so a tensor order above 3 could not be addressed. Both numbers
  // are tested before type is cast to the enumeration.
  if (order < 0 || order > 3 || type < 0 || type > 3)
    QB_FATAL("polynomial load file: tensor order " + std::to_string(order) + " or type " +
             std::to_string(type) + " out of range\n");
}

}  // namespace

// Fills the record in file order: tensor dimension, fields, then boundary descriptors. The field
// list is replaced, while maxOrder and the two boundary maps build on what the record already
// holds. The caller must have set crdSpaceDim, since it fixes the basis of every polynomial.
std::istream& operator>>(std::istream& in, PolyFields& record) {
  const int dim = record.crdSpaceDim;
  record.squareTensorDim = dim;
  const int given = labelledInt(in);
  // A negative number in the file keeps the spatial dimension: with crdSpaceDim 2, a given -1
  // leaves 2 and a given 3 makes every index run over 0 to 2.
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
    // A scalar has no indices and so gets no dimensions.
    if (order > 0) field.setAllDimensions(square);
    for (int e = 0; e < entries; ++e) {
      plainWord(in, kIntFailure);
      indexTriple index{0, 0, 0};
      if (readIndices(in, order, square, index)) {
        record.maxOrder = std::max(record.maxOrder, field(index).read(in, dim));
      } else {
        // A dropped entry is parsed in full into a temporary so that the next entry starts at the
        // right word. Its polynomial order does not count towards maxOrder.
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
      // The file numbers the field values of a descriptor from 0. A mismatch means that reading
      // and file are out of step, so the state is printed before stopping.
      if (j != jTmp) {
        console() << "BC#\t" << k << "\tdesc\t" << desc << "\tnumPfcs\t" << values << "\tj\t" << j
                  << "\tjTmp\t" << jTmp << "\n";
        QB_FATAL("(j != jTmp)!\n");
      }
      PhyFldC pfc(0, 0);
      in >> pfc;
      int order = getPhyFTensorOrder(pfc.phyF);
      int type = getPhyFTensorType(pfc.phyF);
      // In a two-dimensional anti-plane run these two field numbers take order 0 and order 1
      // instead of their usual ones. The order also decides how many indices are read for each
      // component below, so the file must be written to match.
      if (antiPlane && (pfc.phyF == 2 || pfc.phyF == 5)) {
        order = pfc.phyF == 2 ? 0 : 1;
        type = tenFULL;
      }
      vTensor<int>& flags = record.bc_flags[desc][pfc];
      flags.setOrderType(order, static_cast<tTensorType>(type));
      if (order > 0) flags.setAllDimensions(square);
      // Each component starts at zero, so those the file does not list stay unset. If a field
      // comes twice under one descriptor, the later block wipes the earlier flags.
      flags = 0.0;
      const int components = labelledCount(in, "set components");
      for (int c = 0; c < components; ++c) {
        plainWord(in, kIntFailure);
        indexTriple index{0, 0, 0};
        const bool inside = readIndices(in, order, square, index);
        // The value is read before the range test takes effect, since an entry that is dropped
        // still has its value in the file.
        const int value = labelledInt(in);
        if (inside) flags(index) = value;
      }
    }
  }
  return in;
}

// ---- evaluation of polynomial fields ----

namespace {

bool hasShape(const vTensor<double>& t, int order, tTensorType type, const int* dims) {
  // The emptiness test comes first because the dimensions are reached through t.data. Only the
  // first order dimensions are compared, so two scalars of one type match at once.
  if (t.isEmpty() || t.tensorType != type || t.getOrder() != order) return false;
  const int* d = t.data->dimensionEntries();
  for (int k = 0; k < order; ++k)
    if (d[k] != dims[k]) return false;
  return true;
}

vTensorDims dimsArray(const int* dims, int order) {
  vTensorDims d(3);
  // Unused places hold -1, and dims is read only below order: a vector of length 3 gives (3, -1,
  // -1).
  for (int k = 0; k < 3; ++k) d(k) = k < order ? dims[k] : -1;
  return d;
}

// Gives out the order, storage type and dimensions asked; storage that has them is kept.
void shapeResult(vTensor<double>& out, int order, tTensorType type, const int* dims) {
  if (hasShape(out, order, type, dims)) return;
  out.clear();
  out.setOrderType(order, type);
  if (order > 0) out.setDimensions(dimsArray(dims, order));
}

// The shape of the spatial derivative of a tensor of the given order, type and dimensions along n
// directions; storage that has it is kept.
void shapeDerivative(vTensor<double>& out, int order, tTensorType type, const int* dims, int n) {
  // Works out the derivative's shape so that storage which already has it can be kept. A symmetric
  // 2 by 2 tensor along 2 directions becomes order 3 with dimensions (2, 2, 2), symmetric in its
  // first two indices. This must agree with what setDXShape builds, or the storage would be remade
  // on each call. Other storage types skip the test and are always reshaped.
  if ((type == tenFULL || type == tenSYM) && order >= 0 && order <= 2) {
    int d[3] = {-1, -1, -1};
    for (int k = 0; k < order; ++k) d[k] = dims[k];
    d[order] = n;
    if (hasShape(out, order + 1, type == tenFULL ? tenFULL : tenSYM01, d)) return;
  }
  out.setDXShape(order, type, dimsArray(dims, std::max(0, std::min(order, 3))), n);
}

// The result index: the component's own indices, then the derivative indices.
inline indexTriple withDerivatives(const indexTriple& own, int order, int i, int j = 0) {
  indexTriple r = own;
  // order must be at most 2 here. For a vector component 1 with i = 2 and j = 0 the result is (1,
  // 2, 0); for an order 2 tensor only i fits and j is dropped.
  r[static_cast<std::size_t>(order)] = i;
  if (order + 1 < 3) r[static_cast<std::size_t>(order + 1)] = j;
  return r;
}

// Calls visit(component, its indices, whether it is in zeroSet) for every stored component of
// the field in increasing flat number.
template <class Visit>
void visitComponents(const vTensor<polyBasedField>& field, const std::set<int>& zeroSet,
                     Visit&& visit) {
  const int count = field.numComponents();
  // One index triple is reused for the whole loop, so a visitor must not keep a reference to it.
  // The numbers in zeroSet are compared with the flat storage number c, not with tensor indices.
  indexTriple own{0, 0, 0};
  for (int c = 0; c < count; ++c) {
    const polyBasedField& f = field.data->refAtWithIndices(c, own);
    visit(f, own, zeroSet.count(c) != 0);
  }
}

}  // namespace

const vTensor<polyBasedField>& PolyFields::checkedField(int index, const VECTOR& x) const {
  if (index < 0 || index >= static_cast<int>(fields.size()))
    QB_FATAL("polynomial field index " + std::to_string(index) + " is outside the " +
             std::to_string(fields.size()) + " fields of the record\n");
  // An exact length is required because the derivative methods use x.extent(0) as the position of
  // time in the gradient and Hessian; a longer x would make them read the wrong entry.
  if (x.extent(0) != crdSpaceDim)
    QB_FATAL("polynomial fields of " + std::to_string(crdSpaceDim) +
             " spatial coordinates evaluated at a point of " + std::to_string(x.extent(0)) +
             " coordinates\n");
  return fields[static_cast<std::size_t>(index)];
}

void PolyFields::value(vTensor<double>& out, const VECTOR& x, double t, int index,
                       const std::set<int>& zeroSet) const {
  const vTensor<polyBasedField>& field = checkedField(index, x);
  const int order = field.getOrder();
  shapeResult(out, order, field.tensorType, field.data->dimensionEntries());
  visitComponents(field, zeroSet, [&](const polyBasedField& f, const indexTriple& own, bool zero) {
    // A component in zeroSet is written as zero, not skipped, since out may still hold values from
    // an earlier call.
    out(own) = zero ? 0.0 : f.value(x, t, scratch_.poly);
  });
}

void PolyFields::firstDerivatives(vTensor<double>& gradient, vTensor<double>& timeDerivative,
                                  const VECTOR& x, double t, int index,
                                  const std::set<int>& zeroSet) const {
  const vTensor<polyBasedField>& field = checkedField(index, x);
  const int order = field.getOrder();
  const int n = x.extent(0);
  const int* dims = field.data->dimensionEntries();
  shapeDerivative(gradient, order, field.tensorType, dims, n);
  shapeResult(timeDerivative, order, field.tensorType, dims);
  // G is part of the workspace that is also passed to the evaluation. This works because
  // polyBasedField::gradient uses only the point and first tables of the workspace and never its
  // gradient member.
  VECTOR& G = scratch_.poly.gradient;
  visitComponents(field, zeroSet, [&](const polyBasedField& f, const indexTriple& own, bool zero) {
    if (!zero) f.gradient(x, t, G, scratch_.poly);
    // G holds the n spatial derivatives and then the time derivative: with n = 2, G(0) and G(1) go
    // to the gradient and G(2) goes here.
    timeDerivative(own) = zero ? 0.0 : G(n);
    for (int i = 0; i < n; ++i) gradient(withDerivatives(own, order, i)) = zero ? 0.0 : G(i);
  });
}

void PolyFields::firstDerivativesAndCurl(vTensor<double>& gradient, vTensor<double>& curl,
                                         vTensor<double>& timeDerivative, const VECTOR& x,
                                         double t, int index, const std::set<int>& zeroSet) const {
  firstDerivatives(gradient, timeDerivative, x, t, index, zeroSet);
  // The curl is formed from the gradient just computed, so components in zeroSet enter it as
  // zeros.
  curl.setCurl(gradient);
}

void PolyFields::secondDerivatives(vTensor<double>& spaceSpace, vTensor<double>& spaceTime,
                                   vTensor<double>& timeTime, const VECTOR& x, double t, int index,
                                   const std::set<int>& zeroSet) const {
  const vTensor<polyBasedField>& field = checkedField(index, x);
  const int order = field.getOrder();
  // The space-space result has two more indices than the field, and an index triple holds three,
  // so a vector is the highest order that fits.
  if (order != 0 && order != 1)
    QB_FATAL("cannot compute second spatial derivative for a tensor order >= 2!\n");
  const int n = x.extent(0);
  const int* dims = field.data->dimensionEntries();
  vTensorDims& base = scratch_.baseDims;
  vTensorDims& ddx = scratch_.ddxDims;
  if (base.extent(0) != 3) base.resize(3);
  if (ddx.extent(0) != 3) ddx.resize(3);
  for (int k = 0; k < 3; ++k) {
    // All three entries are read whatever the order, unlike in dimsArray, so dimensionEntries has
    // to provide three even for a scalar.
    base(k) = dims[k];
    ddx(k) = -1;
  }
  makeDDXDimensions(ddx, base, order, n);
  // The two derivative indices come last: they are the only indices for a scalar, and indices 1
  // and 2 for a vector, whose component index is 0. The storage type names the symmetric pair
  // accordingly.
  shapeResult(spaceSpace, order + 2, order == 0 ? tenSYM : tenSYM12, ddx.data());
  shapeDerivative(spaceTime, order, field.tensorType, dims, n);
  shapeResult(timeTime, order, field.tensorType, dims);
  VectorArray& H = scratch_.poly.hessian;
  visitComponents(field, zeroSet, [&](const polyBasedField& f, const indexTriple& own, bool zero) {
    if (!zero) f.hessian(x, t, H, scratch_.poly);
    timeTime(own) = zero ? 0.0 : H(n)(n);
    for (int i = 0; i < n; ++i) {
      spaceTime(withDerivatives(own, order, i)) = zero ? 0.0 : H(i)(n);
      // Only j <= i is written because the symmetric storage serves both orders of the pair. With
      // n = 2 these are (0,0), (1,0) and (1,1).
      for (int j = 0; j <= i; ++j)
        spaceSpace(withDerivatives(own, order, i, j)) = zero ? 0.0 : H(i)(j);
    }
  });
}

}  // namespace qb

// Tensor-field components in a patch's restart stream, and the numbering of their degrees of
// freedom.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ios>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/binaryio.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "numerics/phybasis.h"
#include "physics/core/phytensorfield.h"

namespace qb {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "restart streams hold the little-endian image of each number");
static_assert(sizeof(double) == 8, "restart doubles are 8 bytes");

int getFirstBetaValue(const PhyAlphaBeta& ab) { return ab.getFirstBeta(); }

namespace {

// No count in a restart stream is larger; counts are checked before anything is sized by them.
constexpr std::int32_t kMaxRestartCount = 100000000;
// Basis nodes are products of a few one-dimensional factors; deeper nesting is corruption.
constexpr int kMaxBasisDepth = 16;

// The largest basis a restart stream may describe. A node's type, dimension and order size its
// evaluation tables, so they are checked before those are built: beyond any run's bases, a
// corrupt order or dimension would overflow the function count or ask for gigabytes.
constexpr int kMaxRestartOrder = 30;
constexpr int kMaxRestartDimension = 4;
constexpr int kMaxRestartLayers = 1000;
constexpr std::int64_t kMaxRestartBasisDof = 1000000;

[[noreturn]] void streamEnded(const std::string& item) {
  QB_FATAL("the restart stream ended while reading " + item + "\n");
}

template <typename T>
T readRaw(std::istream& in, const std::string& item) {
  char bytes[sizeof(T)];
  in.read(bytes, sizeof(T));
  if (!in || in.gcount() != static_cast<std::streamsize>(sizeof(T))) streamEnded(item);
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

int readInt(std::istream& in, const std::string& item) {
  return readRaw<std::int32_t>(in, item);
}

int readCount(std::istream& in, const std::string& item) {
  const std::int32_t n = readRaw<std::int32_t>(in, item);
  if (n < 0 || n > kMaxRestartCount)
    QB_FATAL("the restart stream holds " + std::to_string(n) + " as " + item + "\n");
  return n;
}

int readCode(std::istream& in, const std::string& item, int last) {
  const int code = readInt(in, item);
  if (code < 0 || code > last)
    QB_FATAL("the restart stream holds " + std::to_string(code) + " as " + item +
             ", which is not one of 0 to " + std::to_string(last) + "\n");
  return code;
}

void writeInt(std::ostream& out, int value) { writeBinary(out, static_cast<std::int32_t>(value)); }

void writeIntList(std::ostream& out, const blitz::Array<int, 1>& values) {
  writeBinary(out, values);
}

// Entries arrive one by one: a corrupt count ends at the first entry that is not there.
void readIntList(std::istream& in, blitz::Array<int, 1>& values, const std::string& item) {
  const int n = readCount(in, "the count of " + item);
  std::vector<int> entries;
  for (int i = 0; i < n; ++i) entries.push_back(readInt(in, item + " entry " + std::to_string(i)));
  if (values.extent(0) != n) values.resize(n);
  for (int i = 0; i < n; ++i) values(values.lbound(0) + i) = entries[static_cast<std::size_t>(i)];
}

void readAlphaBeta(std::istream& in, PhyAlphaBeta& ab, const std::string& item) {
  const int na = readCount(in, "the alphaB count of " + item);
  std::vector<int> alpha;
  for (int i = 0; i < na; ++i) alpha.push_back(readInt(in, "alphaB entry of " + item));
  const int nb = readCount(in, "the beta count of " + item);
  std::map<int, int> beta;
  for (int i = 0; i < nb; ++i) {
    const int key = readInt(in, "a beta key of " + item);
    beta[key] = readInt(in, "a beta value of " + item);
  }
  ab.alphaB = std::move(alpha);
  ab.beta = std::move(beta);
  ab.isSet = true;
}

void checkRange(int value, int low, int high, const std::string& item) {
  if (value < low || value > high)
    QB_FATAL("the restart stream holds " + std::to_string(value) + " as " + item +
             ", which is not one of " + std::to_string(low) + " to " + std::to_string(high) +
             "\n");
}

// The function count that setOrder gives a node of this shape at order p (a product node sets
// its factors to p as well), saturating above the bound instead of overflowing.
std::int64_t predictedDof(BasisType type, int dim, int p, int layers,
                          const std::vector<PhyBasis>& children) {
  if (children.size() >= 2) {
    std::int64_t dof = 1;
    for (const PhyBasis& child : children) {
      dof *= predictedDof(child.m_basetype, child.dim, p, child.nlayerPt, child.children);
      if (dof > kMaxRestartBasisDof) return kMaxRestartBasisDof + 1;
    }
    return dof;
  }
  if (type == MULTILAYEREXT) return p == 0 ? layers - 1 : static_cast<std::int64_t>(p) * layers;
  if (p < 0) return -1;
  std::int64_t dof = 1;  // binomial(p + dim, dim), built up one factor at a time
  for (int k = 1; k <= dim; ++k) {
    dof = dof * (p + k) / k;
    if (dof > kMaxRestartBasisDof) return kMaxRestartBasisDof + 1;
  }
  return dof;
}

// A node whose dimension, order, layer count or function count lie beyond any run's stops before
// its tables are built from them.
void checkBasisShape(BasisType type, int dim, int p, int layers,
                     const std::vector<PhyBasis>& children, const std::string& item) {
  checkRange(dim, 0, kMaxRestartDimension, "the dimension of " + item);
  checkRange(p, -1, kMaxRestartOrder, "the order of " + item);
  checkRange(layers, 0, kMaxRestartLayers, "the layer count of " + item);
  if (predictedDof(type, dim, p, layers, children) > kMaxRestartBasisDof)
    QB_FATAL("the restart stream holds a basis node " + item + " of more than " +
             std::to_string(kMaxRestartBasisDof) + " functions\n");
}

void readBasisNode(std::istream& in, PhyBasis& node, const std::string& item, int depth) {
  if (depth > kMaxBasisDepth)
    QB_FATAL("the restart stream nests basis nodes of " + item + " deeper than " +
             std::to_string(kMaxBasisDepth) + " levels\n");
  const BasisType type =
      static_cast<BasisType>(readCode(in, "the basis type of " + item, CUBEORTHONORMAL));
  const int dim = readInt(in, "the dimension of " + item);
  const int p = readInt(in, "the order of " + item);
  const int dof = readInt(in, "the dof count of " + item);
  const int layers = readInt(in, "the layer count of " + item);
  const int numChildren = readCount(in, "the child count of " + item);
  std::vector<PhyBasis> children;
  for (int k = 0; k < numChildren; ++k) {
    children.emplace_back();
    readBasisNode(in, children.back(), "factor " + std::to_string(k) + " of " + item, depth + 1);
  }
  checkBasisShape(type, dim, p, layers, children, item);
  node.m_basetype = type;
  node.dim = dim;
  node.nlayerPt = layers;
  node.children = std::move(children);
  node.num_productBasis = numChildren;
  // Rebuilds the evaluation tables; the count it derives must be the one written.
  node.setOrder(p);
  if (node.dof != dof)
    QB_FATAL("the restart stream holds " + std::to_string(dof) + " as the dof count of " + item +
             ", whose type, dimension and order give " + std::to_string(node.dof) + "\n");
}

// A node read as text: its children first, then the count its type, dimension and order give
// must be the one written, as for the binary form.
void checkTextBasisNode(const PhyBasis& node, const std::string& item) {
  for (std::size_t k = 0; k < node.children.size(); ++k)
    checkTextBasisNode(node.children[k], "factor " + std::to_string(k) + " of " + item);
  checkBasisShape(node.m_basetype, node.dim, node.p, node.nlayerPt, node.children, item);
  PhyBasis derived = node;
  derived.setOrder(node.p);
  if (derived.dof != node.dof)
    QB_FATAL("the restart stream holds " + std::to_string(node.dof) + " as the dof count of " +
             item + ", whose type, dimension and order give " + std::to_string(derived.dof) +
             "\n");
}

// The element's own counts must be those of its bases, since evaluation and transfers loop over
// them: a stream that disagrees would have them read past the bases' values.
void checkBasisCounts(const PhyBasisElement& basis) {
  const bool ext = basis.EXT.p >= 0;
  const int dofExt = ext ? basis.EXT.dof : 1;
  if (basis.bExt != ext || basis.dofBase != basis.BASE.dof || basis.dofExt != dofExt ||
      basis.dof != basis.dofBase * basis.dofExt)
    QB_FATAL("the restart stream holds a basis whose counts (extruded " +
             std::to_string(basis.bExt ? 1 : 0) + ", dofBase " + std::to_string(basis.dofBase) +
             ", dofExt " + std::to_string(basis.dofExt) + ", dof " + std::to_string(basis.dof) +
             ") are not those of its bases (extruded " + std::to_string(ext ? 1 : 0) +
             ", dofBase " + std::to_string(basis.BASE.dof) + ", dofExt " +
             std::to_string(dofExt) + ", dof " + std::to_string(basis.BASE.dof * dofExt) + ")\n");
}

} // namespace

void writeAlphaBetaBinary(std::ostream& out, const PhyAlphaBeta& ab) {
  writeInt(out, static_cast<int>(ab.alphaB.size()));
  for (int a : ab.alphaB) writeInt(out, a);
  writeInt(out, static_cast<int>(ab.beta.size()));
  for (const auto& entry : ab.beta) {
    writeInt(out, entry.first);
    writeInt(out, entry.second);
  }
}

void readAlphaBetaBinary(std::istream& in, PhyAlphaBeta& ab) {
  readAlphaBeta(in, ab, "an order record");
}

void writeBasisNodeBinary(std::ostream& out, const PhyBasis& node) {
  writeInt(out, node.m_basetype);
  writeInt(out, node.dim);
  writeInt(out, node.p);
  writeInt(out, node.dof);
  writeInt(out, node.nlayerPt);
  writeInt(out, static_cast<int>(node.children.size()));
  for (const PhyBasis& child : node.children) writeBasisNodeBinary(out, child);
}

void readBasisNodeBinary(std::istream& in, PhyBasis& node) {
  readBasisNode(in, node, "a basis node", 1);
}

void writeTensorComponentBinary(std::ostream& out, const phyField& component, bool shortForm) {
  const PhyBasisElement& basis = component.pBasis;
  writeBasisNodeBinary(out, basis.BASE);
  writeBasisNodeBinary(out, basis.EXT);
  writeAlphaBetaBinary(out, basis.basisOrder);
  writeBinary(out, static_cast<std::uint8_t>(basis.bExt ? 1 : 0));
  for (int v : {basis.numExtrusions, basis.dofBase, basis.dofExt, basis.dim, basis.dof})
    writeInt(out, v);
  for (int v : {static_cast<int>(basis.basisModeExtrusion), static_cast<int>(basis.basisModeBase),
                basis.m_numzt_base})
    writeInt(out, v);
  const blitz::Array<double, 1>& coef = component.pCoef;
  writeInt(out, coef.extent(0));
  for (int i = 0; i < coef.extent(0); ++i) writeBinary(out, coef(coef.lbound(0) + i));
  if (shortForm) return;
  writeAlphaBetaBinary(out, component.pTarget);
  writeAlphaBetaBinary(out, component.pMax);
  writeInt(out, component.pBasisIndex);
  writeInt(out, component.pDof.dof);
  writeInt(out, component.pDof.numSG);
  writeIntList(out, component.pDof.pos);
  writeIntList(out, component.pDof.pIndices);
}

void readTensorComponentBinary(std::istream& in, phyField& component, bool shortForm) {
  PhyBasisElement basis;
  readBasisNode(in, basis.BASE, "the base basis", 1);
  readBasisNode(in, basis.EXT, "the extrusion basis", 1);
  readAlphaBeta(in, basis.basisOrder, "the basis order record");
  basis.bExt = readRaw<std::uint8_t>(in, "the extrusion flag") != 0;
  basis.numExtrusions = readInt(in, "the extrusion count");
  basis.dofBase = readInt(in, "the base dof count");
  basis.dofExt = readInt(in, "the extrusion dof count");
  basis.dim = readInt(in, "the basis dimension");
  basis.dof = readInt(in, "the basis dof count");
  basis.basisModeExtrusion =
      static_cast<BasisMode>(readCode(in, "the extrusion basis mode", layerM));
  basis.basisModeBase = static_cast<BasisMode>(readCode(in, "the base basis mode", layerM));
  basis.m_numzt_base = readInt(in, "the count of base dimensions left out");
  checkBasisCounts(basis);
  const int numCoef = readCount(in, "the coefficient count");
  if (numCoef != basis.dof)
    QB_FATAL("the restart stream holds " + std::to_string(numCoef) +
             " coefficients for a basis of " + std::to_string(basis.dof) +
             " degrees of freedom\n");
  std::vector<double> coef;
  for (int i = 0; i < numCoef; ++i)
    coef.push_back(readRaw<double>(in, "coefficient " + std::to_string(i)));
  PhyAlphaBeta target, largest;
  DofLayout layout;
  int basisIndex = component.pBasisIndex;
  if (!shortForm) {
    readAlphaBeta(in, target, "the target order record");
    readAlphaBeta(in, largest, "the largest order record");
    basisIndex = readInt(in, "the basis index");
    layout.dof = readInt(in, "the layout's dof count");
    layout.numSG = readInt(in, "the layout's group count");
    readIntList(in, layout.pos, "the layout's positions");
    readIntList(in, layout.pIndices, "the layout's indices");
  }
  // Nothing of the component changes before the whole form was read.
  component.pBasis = basis;
  if (component.pCoef.extent(0) != numCoef) component.pCoef.resize(numCoef);
  for (int i = 0; i < numCoef; ++i)
    component.pCoef(component.pCoef.lbound(0) + i) = coef[static_cast<std::size_t>(i)];
  if (shortForm) return;
  component.pTarget = target;
  component.pMax = largest;
  component.pBasisIndex = basisIndex;
  component.pDof = layout;
}

void writeTensorComponentText(std::ostream& out, const phyField& component) {
  const std::streamsize precision = out.precision(17);
  out << component;
  out.precision(precision);
}

void readTensorComponentText(std::istream& in, phyField& component) {
  readValueOrFatal<std::string>(in);
  in >> component.pBasis;
  checkTextBasisNode(component.pBasis.BASE, "the base basis");
  checkTextBasisNode(component.pBasis.EXT, "the extrusion basis");
  checkBasisCounts(component.pBasis);
  const int n = component.pBasis.dof;
  if (n < 0)
    QB_FATAL("the restart stream holds a basis of " + std::to_string(n) +
             " degrees of freedom for an active component\n");
  std::string token;
  while (true) {
    if (!(in >> token)) QB_FATAL("the restart stream ended before \"pCoef\" of a component\n");
    if (token == "pCoef") break;
  }
  const int count = readValueOrFatal<int>(in);
  if (count != n)
    QB_FATAL("the restart stream holds " + std::to_string(count) +
             " coefficients for a basis of " + std::to_string(n) + " degrees of freedom\n");
  token = readValueOrFatal<std::string>(in);
  if (token != "[")
    QB_FATAL("expected \"[\" before the coefficients of a component, found \"" + token + "\"\n");
  if (component.pCoef.extent(0) != n) component.pCoef.resize(n);
  for (int i = 0; i < n; ++i)
    component.pCoef(component.pCoef.lbound(0) + i) = readValueOrFatal<double>(in);
  token = readValueOrFatal<std::string>(in);
  if (token != "]")
    QB_FATAL("expected \"]\" after the coefficients of a component, found \"" + token + "\"\n");
}

bool readTensorComponentFlag(std::istream& in, bool binary) {
  if (binary) return readRaw<std::uint8_t>(in, "the flag of a component") != 0;
  return readValueOrFatal<int>(in) != 0;
}

namespace {

// Places count layouts under parent, the first a child level and each later one after its
// predecessor, completing each item once its layout is placed (complete sets its dof count).
// Returns the end of the last one within parent.
template <class LayoutAt, class Complete>
int chainLayouts(const DofLayout& parent, int count, LayoutAt layoutAt, Complete complete,
                 const char* unplaced) {
  const int level = parent.pos.extent(0) - 1;
  QB_CHECK(level >= 0, unplaced);
  const DofLayout* previous = nullptr;
  for (int i = 0; i < count; ++i) {
    DofLayout& layout = layoutAt(i);
    if (previous == nullptr)
      layout.initChildLevel(parent, level);
    else
      layout.initNextAtLevel(*previous, level + 1);
    complete(i);
    previous = &layout;
  }
  return previous == nullptr ? 0 : previous->getPos(level + 1);
}

} // namespace

int PhyTensorField::numberDofs() {
  const int count = fieldTensor.isEmpty() ? 0 : fieldTensor.numComponents();
  const int total = chainLayouts(
      tenFDof, count, [this](int i) -> DofLayout& { return fieldTensor[i].pDof; },
      [this](int i) { fieldTensor[i].resetCoefficients(); },
      "a tensor field numbers its components before its own layout is placed\n");
  tenFDof.setDofAndNumSG(total, count);
  return total;
}

// The physics' layout also takes the total and the number of fields (as its group count), so that
// the next physics of the element can follow it.
int PhyTensorFieldList::numberDofs(std::vector<PhyTensorField>& fields, DofLayout& physicsLayout) {
  const int count = static_cast<int>(fields.size());
  const int total = chainLayouts(
      physicsLayout, count,
      [&fields](int i) -> DofLayout& { return fields[static_cast<std::size_t>(i)].tenFDof; },
      [&fields](int i) { fields[static_cast<std::size_t>(i)].numberDofs(); },
      "tensor fields are numbered before their physics' layout is placed\n");
  physicsLayout.setDofAndNumSG(total, count);
  return total;
}

void PhyTensorField::gatherCoefficients(const PhyTensorField& field, std::vector<double>& out) {
  const std::size_t total = static_cast<std::size_t>(std::max(field.tenFDof.dof, 0));
  if (out.size() != total) out.resize(total);
  const int count = field.fieldTensor.isEmpty() ? 0 : field.fieldTensor.numComponents();
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const phyField& component = field.fieldTensor[i];
    const int n = component.pDof.dof;
    QB_CHECK(n <= 0 || (component.pCoef.extent(0) >= n && at + static_cast<std::size_t>(n) <= total),
             "the coefficients of a tensor field do not match its dof count\n");
    for (int j = 0; j < n; ++j) out[at++] = component.pCoef(component.pCoef.lbound(0) + j);
  }
}

} // namespace qb

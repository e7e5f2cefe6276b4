/*
 * Turns text instructions into a map from tensor components to entries of a number list, and
 * applies that map to tensors. Reading a maker block collects its values and their source indices.
 * The setup step then expands each value into components, recording which value owns a component
 * and which number feeds it. Applying walks the source indices and combines the numbers with the
 * target through the chosen modifier, so setup has to come first, and the block reader runs it at
 * its end. A separate function evaluates ramps in time.
 */
#include "numerics/phytensorfieldmakerint.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/inputfile.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "functions/smoothsteps.h"

namespace qb {

// ---- component-set names ----

namespace {

// Indexed by code minus the first code, so the order must follow the componentSetT codes, and a
// new code needs its name at the same position.
constexpr const char* kComponentSetNames[] = {
    "none",     "all",        "lastZero",
    "normal",   "tangential", "diagonal",
    "componentSetOneStepLoop", "componentZeroIndexTangential", "mirror"};
constexpr int kFirstComponentSet = cs_none;
constexpr int kLastComponentSet = cs_mirror;

bool isOneOf(const std::string& word, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (word == n) return true;
  return false;
}

} // namespace

std::string componentSetName(componentSetT code) {
  // Besides guarding the table, this stop is what ends the search in componentSetFromName.
  if (code < kFirstComponentSet || code > kLastComponentSet) QB_FATAL("invalid type\n");
  return kComponentSetNames[code - kFirstComponentSet];
}

// The result is never false: an unknown name ends in the fatal stop of componentSetName, not in a
// return to the caller.
bool componentSetFromName(const std::string& name, componentSetT& code) {
  // The codes are tried in order; running past the last one asks for a name that does not exist.
  for (int c = kFirstComponentSet;; ++c) {
    const componentSetT candidate = static_cast<componentSetT>(c);
    if (componentSetName(candidate) == name) {
      code = candidate;
      return true;
    }
  }
}

std::ostream& operator<<(std::ostream& out, componentSetT code) {
  return out << componentSetName(code);
}

std::istream& operator>>(std::istream& in, componentSetT& code) {
  std::string word;
  in >> word;
  // If no word could be read, the empty string matches no name and stops like an unknown one.
  componentSetFromName(word, code);
  return in;
}

// ---- values ----

namespace {

// The integer a token begins with; false when it does not begin with one.
bool leadingInteger(const std::string& token, int& value) {
  const char* begin = token.c_str();
  char* end = nullptr;
  // strtol sets errno only on failure, so an old ERANGE would otherwise reject a good number.
  // "12ab" gives 12, "ab" leaves end at begin and fails, and the limits below catch values that
  // fit a long but not an int.
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// A count that sizes a list: not negative and within the input bound.
int readCount(std::istream& in, const std::string& what, const std::string& noun) {
  const int n = readValueOrFatal<int>(in);
  if (n < 0)
    QB_FATAL(what + " has a negative number of " + noun + ": " + std::to_string(n) + "\n");
  checkInputCount(n, what, noun);
  return n;
}

// "{", up to three integers, "}".
indexTriple readIndexGroup(std::istream& in) {
  if (readValueOrFatal<std::string>(in) != "{") QB_FATAL("index reading should start with \"{\"");
  // Entries that are not given stay 0, so "{ 2 }" means (2, 0, 0).
  indexTriple triple = {0, 0, 0};
  int count = 0;
  for (;;) {
    const std::string token = readValueOrFatal<std::string>(in);
    if (token == "}") break;
    int v = 0;
    if (!leadingInteger(token, v)) QB_FATAL("expecting an integer for index\n");
    // Tested before storing, because a fourth integer would be written past the end of the triple.
    if (count == 3)
      QB_FATAL("an index group of a tensor-field maker value has more than three integers (" +
               token + ")\n");
    triple[count++] = v;
  }
  return triple;
}

} // namespace

void readTensorFieldValue(std::istream& in, TensorFieldValue& value) {
  const std::string first = readValueOrFatal<std::string>(in);
  if (isOneOf(first, {"s", "sym", "symbol", "S", "Sym", "Symbol", "Sumbol"})) {
    in >> value.type;
    value.indices.clear();
  } else if (isOneOf(first, {"m", "mir", "mirror", "M", "Mir", "Mirror"})) {
    value.type = cs_mirror;
    value.indices.clear();
  } else if (isOneOf(first, {"d", "dir", "direct", "D", "Dir", "Direct"})) {
    // cs_none marks a value whose components are listed one by one: "d 2 { 0 1 } { 1 0 }" names
    // two off-diagonal components.
    value.type = cs_none;
    const int k = readCount(in, "a tensor-field maker value", "index groups");
    value.indices.resize(static_cast<std::size_t>(k));
    for (indexTriple& t : value.indices) t = readIndexGroup(in);
  } else {
    // Only this word is consumed and value keeps what it held; reading goes on with the next
    // token.
    std::cerr << "tensor-field maker value: skipping unknown word " << first << inputPlace(in)
              << std::endl;
  }
}

void writeTensorFieldValue(std::ostream& out, const TensorFieldValue& value) {
  if (value.type == cs_none)
    out << "none\t";
  else
    out << "Sumbol\t" << value.type << "\t";
}

// ---- the instruction ----

void applyValueModifier(double& component, double x, assignOpT valModifier) {
  // With component 6 and x 2, codes 0 to 4 give 2, 12, 3, 8 and 4. Code 2 multiplies by the
  // reciprocal, so x must not be zero.
  switch (static_cast<int>(valModifier)) {
  case 0: component = x; return;
  case 1: component = component * x; return;
  case 2: component = (1.0 / x) * component; return;
  case 3: component = component + x; return;
  case 4: component = component - x; return;
  default: {
    console() << static_cast<int>(valModifier);
    // The name of a code outside the table stops in the writer; the maker's own text follows in
    // case it does not.
    std::ostringstream name;
    name << valModifier;
    QB_FATAL("Invalid vm\n");
  }
  }
}

void phyTensorFieldMakerInt::setupIndexTensors(int dimensionIn) {
  // Tensors that are already set up make a further call do nothing. This matters because the
  // selection stores indices in the values, and a named set that already has indices is refused.
  if (!sourceIndexTensor.isEmpty()) return;
  // The maker's own dimension has priority; the argument only fills in one that is still negative.
  if (dimension < 0) dimension = dimensionIn;
  if (order < 0) QB_FATAL("shape of tensor is not set yet\n");
  if (order > 0 && dimension < 0)
    QB_FATAL("the tensor of a tensor-field maker of order " + std::to_string(order) +
             " has no dimension\n");
  sourceIndexTensor.setOrderDimType(order, dimension, type);
  valueNumberTensor.setOrderDimType(order, dimension, type);
  // -1 marks a component no value selects, and apply leaves such components alone. A mirror-only
  // maker keeps -1 throughout and is applied without this map.
  sourceIndexTensor.setValue(-1);
  valueNumberTensor.setValue(-1);
  if (isMirrorOnly()) return;

  const int numValues = static_cast<int>(values.size());
  // Values are taken in order, so where two select the same component the later one owns it.
  for (int i = 0; i < numValues; ++i) {
    TensorFieldValue& v = values[static_cast<std::size_t>(i)];
    selectTensorFieldValueComponents(v, i, valueNumberTensor, order, dimension,
                                     "a tensor-field maker value", "\n");
    console() << "tensor\n" << sourceIndexTensor << "\n";
  }
  // Needs the finished owner tensor, and also order and dimension before the next line may reset
  // them.
  classifyStructure();
  // A maker without values becomes a scalar shape, so apply turns an empty target into a zero
  // scalar. The index tensors keep their earlier shape, filled with -1.
  if (size == 0) order = dimension = 0;
  // Runs in the same order as the selection, so the last value wins here too and both tensors
  // agree on the owner.
  for (int i = 0; i < numValues; ++i)
    for (int c : values[static_cast<std::size_t>(i)].components)
      sourceIndexTensor[c] = sourceIndices[static_cast<std::size_t>(i)];
}

// Judges the structure by value numbers, not by the numbers applied later: (0, 1) and (1, 0) set
// by two different values count as not symmetric, even if both draw on the same source. Other
// orders leave the flags untouched.
void phyTensorFieldMakerInt::classifyStructure() {
  if (order != 2) return;
  const vTensor<int>& V = valueNumberTensor;
  std::vector<int> diagonal, offDiagonal;
  auto addTo = [](std::vector<int>& set, int v) {
    for (int x : set)
      if (x == v) return;
    set.push_back(v);
  };
  bool symmetric = true;
  for (int i = 0; i < dimension; ++i) {
    if (V(i, i) != -1) addTo(diagonal, V(i, i));
    for (int j = i + 1; j < dimension; ++j) {
      // Collecting the upper triangle is enough: in the symmetric case the lower one holds the
      // same owners, and otherwise the sets are not used.
      if (V(i, j) != -1) addTo(offDiagonal, V(i, j));
      if (V(i, j) != V(j, i)) symmetric = false;
    }
  }
  if (symmetric) {
    // For dimension 2 with value 0 on both diagonal components, the sets are {0} and empty, so all
    // three flags are set. Unselected pairs compare equal as -1 and do not break the symmetry.
    flags.isSymmetric = 1;
    flags.isDiagonalOnly = offDiagonal.empty();
    flags.isSingleDiagonalValue = offDiagonal.empty() && diagonal.size() == 1;
  } else {
    flags = IntFlagsRecord();
  }
}

void phyTensorFieldMakerInt::apply(vTensor<double>& target,
                                   const std::vector<double>& numbers) const {
  // An empty target takes the maker's shape and starts from zero, so adding gives the number
  // itself, while multiplying keeps 0.
  if (target.isEmpty()) {
    target.setOrderType(order, type);
    if (order > 0) target.setAllDimensions(dimension);
    target.setValue(0.0);
  }
  const int numNumbers = static_cast<int>(numbers.size());
  if (isMirrorOnly()) {
    const int n = target.numComponents();
    // Mirroring pairs number k with flat component k, so the counts must agree exactly.
    if (numNumbers != n) QB_FATAL("dimension mismatch.");
    for (int k = 0; k < n; ++k)
      applyValueModifier(target[k], numbers[static_cast<std::size_t>(k)], valModifier);
    return;
  }
  const int n = sourceIndexTensor.numComponents();
  const int targetCount = target.numComponents();
  for (int k = 0; k < n; ++k) {
    // One number may feed many components: a diagonal value with source index 1 combines
    // numbers[1] with each diagonal component. Source and target are matched by flat index, so
    // both need the same layout.
    const int s = sourceIndexTensor[k];
    if (s < 0) continue;
    // Only selected components are written: an instruction without values fits any target.
    if (k >= targetCount)
      QB_FATAL("a tensor-field maker of " + std::to_string(n) +
               " components is applied to a tensor of " + std::to_string(targetCount) + "\n");
    if (s >= numNumbers)
      QB_FATAL("source index " + std::to_string(s) + " of a tensor-field maker is beyond the " +
               std::to_string(numNumbers) + " numbers it is applied with\n");
    applyValueModifier(target[k], numbers[static_cast<std::size_t>(s)], valModifier);
  }
}

std::istream& operator>>(std::istream& in, phyTensorFieldMakerInt& maker) {
  // A block read into a used instruction describes a new one.
  maker = phyTensorFieldMakerInt();

  // Declared ahead of the outer block, whose tensor handler refers to it and runs during the outer
  // read.
  KeywordBlock tensor("tensor block of a tensor-field maker");
  tensor.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("Invalid flag option\t"))
      .key("order", maker.order)
      .alias("Order")
      .key("dimension", maker.dimension)
      .alias("Dimension")
      .alias("dim")
      .alias("Dim")
      .alias("sz")
      .alias("Sz")
      .alias("size")
      .alias("Size")
      .streamKey("type", maker.type)
      .alias("Type");

  // A value is followed by its source index, except for mirror, which takes the numbers by
  // position. "size 1 s diagonal 0" feeds the diagonal from number 0.
  auto readValues = [&maker](std::istream& s) {
    const int n = readCount(s, "a tensor-field maker", "values");
    maker.size = n;
    maker.values.assign(static_cast<std::size_t>(n), TensorFieldValue());
    maker.sourceIndices.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
      readTensorFieldValue(s, maker.values[static_cast<std::size_t>(i)]);
      if (maker.values[static_cast<std::size_t>(i)].type != cs_mirror)
        maker.sourceIndices[static_cast<std::size_t>(i)] = readValueOrFatal<int>(s);
    }
  };

  KeywordBlock block("tensor-field maker");
  block.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("Invalid flag option\t", BlockStop::Fatal, "flag\t"))
      .key("size", readValues)
      .alias("Size")
      .alias("InstrucionSize")
      .alias("InstSize")
      .alias("instrucionSize")
      .alias("instSize")
      .streamKey("vm", maker.valModifier)
      .alias("valModifier")
      .key("tensor", [&tensor](std::istream& s) { tensor.read(s); })
      .alias("Tensor");
  block.read(in);
  // Setup waits for the closing brace because the tensor block may come after the values. It is
  // given the maker's own dimension, so a block of order above 0 must state one.
  maker.setupIndexTensors(maker.dimension);
  return in;
}

std::istream& operator>>(std::istream& in, DescriptorTensorMaker& maker) {
  KeywordBlock block("descriptor-bound tensor-field maker");
  block.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("descs",
           [&maker](std::istream& s) {
             const int n = readCount(s, "a descriptor-bound tensor-field maker", "descriptors");
             maker.descs.assign(static_cast<std::size_t>(n), GPDescriptor());
             for (GPDescriptor& d : maker.descs) s >> d;
           })
      .alias("Descs")
      .key("pos", maker.pos)
      .streamKey("tenMaker", maker.tenMaker);
  block.read(in);
  return in;
}

void readDescriptorTensorMakers(std::istream& in, std::vector<DescriptorTensorMaker>& makers) {
  // The word is consumed whatever it says; the count is expected right after it.
  readValueOrFatal<std::string>(in); // "size"
  const int n = readCount(in, "a tensor-field maker file", "makers");
  makers.assign(static_cast<std::size_t>(n), DescriptorTensorMaker());
  for (DescriptorTensorMaker& m : makers) in >> m;
}

// ---- the ramp ----

double rampFunction(double t, double T, int kind, double* derivative, bool wantDerivative) {
  // Written as a negation so that a duration that is no number stops too.
  if (!(T > 0.0))
    QB_FATAL("the ramp of kind " + std::to_string(kind) + " has a duration " + std::to_string(T) +
             " that is not positive\n");
  const bool writeDerivative = wantDerivative && derivative != nullptr;
  // The linear and cubic kinds do not limit s, so t has to stay within 0 to T: at t = 2T they
  // return 2 and -4. Their derivatives are taken by s, not by t. For t 1 and T 2 the cubic returns
  // 0.5 with derivative 1.5.
  const double s = t / T;
  switch (kind) {
  case rmp_Linear:
    if (writeDerivative) *derivative = 1.0;
    return s;
  case rmp_3rdOrder:
    if (writeDerivative) *derivative = 6.0 * s * (1.0 - s);
    return s * s * (3.0 - 2.0 * s);
  case rmp_InfinitelySmooth: return smoothStep01(s, derivative, writeDerivative);
  case 11:
  case 12:
    // Tests the wish alone, so these kinds stop even when the derivative pointer is null.
    if (wantDerivative)
      QB_FATAL("the ramp of kind " + std::to_string(kind) + " has no derivative\n");
    return cubicBSplineBump(t, T, kind == 11);
  default: QB_FATAL("invalid rampT\t");
  }
}

// Resolves one value into index triples, flat components and their count, and enters valueIndex
// for those components in owner, which must already have its shape. A mirror value without indices
// matches no branch and selects nothing.
void selectTensorFieldValueComponents(TensorFieldValue& v, int valueIndex, vTensor<int>& owner,
                                      int order, int dimension, const std::string& what,
                                      const char* end) {
  auto select = [&](const std::vector<indexTriple>& triples) {
    v.indices = triples;
    v.components.resize(triples.size());
    for (std::size_t u = 0; u < triples.size(); ++u) {
      const int c = owner.data->flatIndexOf(triples[u]);
      v.components[u] = c;
      // Overwrites an earlier owner, which is how later values take precedence.
      owner[c] = valueIndex;
    }
    v.count = static_cast<int>(triples.size());
  };
  if (v.type == cs_none) {
    // A listed index outside the tensor would write past its components.
    for (const indexTriple& t : v.indices)
      for (int k = 0; k < order; ++k)
        if (t[static_cast<std::size_t>(k)] < 0 || t[static_cast<std::size_t>(k)] >= dimension)
          QB_FATAL("index " + std::to_string(t[static_cast<std::size_t>(k)]) + " of " + what +
                   " is outside the dimension " + std::to_string(dimension) + end);
    // A copy, because select assigns v.indices from the list it is given.
    const std::vector<indexTriple> triples = v.indices;
    select(triples);
  } else if (!v.indices.empty()) {
    QB_FATAL(std::string("cannot include indices as well as general construction type at the "
                         "same time") +
             end);
  } else if (v.type == cs_all) {
    const int n = owner.numComponents();
    v.count = n;
    v.components.resize(static_cast<std::size_t>(n));
    v.indices.resize(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
      v.components[static_cast<std::size_t>(c)] = c;
      // One call does two things: it fills in the index triple of flat component c and returns the
      // owner entry to set.
      owner.data->refAtWithIndices(c, v.indices[static_cast<std::size_t>(c)]) = valueIndex;
    }
  } else if (v.type == cs_lastZero || v.type == cs_normal || v.type == cs_tangential) {
    if (order == 0) QB_FATAL(std::string("Last component == 0 is not valid for scalars") + end);
    if (order == 3) QB_FATAL(std::string("This option is not implemented yet") + end);
    std::vector<indexTriple> triples;
    // A vector has only component 0 to offer: lastZero and normal select it, tangential selects
    // nothing.
    if (order == 1) {
      if (v.type != cs_tangential) triples.push_back({0, 0, 0});
    } else {
      // The row range splits the column whose last index is 0. For dimension 3, normal takes (0,
      // 0), tangential takes (1, 0) and (2, 0), and lastZero takes all three.
      const int from = v.type == cs_tangential ? 1 : 0;
      const int to = v.type == cs_normal ? 1 : dimension;
      for (int r = from; r < to; ++r) triples.push_back({r, 0, 0});
    }
    select(triples);
  } else if (v.type == cs_diagonal) {
    if (order != 2) QB_FATAL("diagonal only valid for tensor order == 2");
    std::vector<indexTriple> triples;
    for (int r = 0; r < dimension; ++r) triples.push_back({r, r, 0});
    select(triples);
  }
}

}  // namespace qb

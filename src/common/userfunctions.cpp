/*
 * Reads, writes, evaluates and inverts a function of one or two inputs. Reading stores either a
 * name with coefficients or a grid with values, following "file" records into further streams, and
 * the analytical flag then decides which branch evaluation, inversion and output take. On the
 * pointwise branch findBracket turns an input into grid positions, and weights between them give
 * the result; inversion runs the same search over the values instead of the grid. The searched
 * list must increase in both cases. Entries can be stored only after allocate, which replaces grid
 * and values.
 */
#include "common/userfunctions.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

// The tolerance is absolute. For magnitudes of 1 and above, neighbouring doubles lie at least this
// far apart, so only exact equality counts as a hit there.
constexpr double kBracketEps = 2.220446049250313e-16;
// A finite number keeps the interpolation weights usable when a grid end is given as inf; a true
// infinity would turn them into NaN.
constexpr double kInfValue = 1000000.0;
constexpr double kInfTextBand = 100000.0;
// A data file that names itself (directly or through others) would recurse without end.
constexpr int kMaxFileNesting = 64;

[[noreturn]] void indexOutOfRange() { QB_INPUT_ERROR("Index out of range."); }

// Tests j and the presence of component 0. The index i must already be in range, which holds for
// grid positions as long as grid[0] and values have the same length.
bool hasComponent(const std::vector<std::vector<std::vector<double>>>& v, int i, int j) {
  return static_cast<int>(v[i].size()) > j && !v[i][j].empty();
}

// Reads the sizes, allocates, then fills the entries from the braced block. Entries carry their
// own indices, so they may come in any order; one that is left out keeps the zeros from allocate,
// and a repeated one overwrites the earlier.
void readPointwise(std::istream& in, SimpleDataInterpolation& data) {
  const int dims = readRequired<int>(in, "the number of function inputs");
  if (dims != 1 && dims != 2) QB_INPUT_ERROR("function dimension not valid.");
  // With one input the second size stays 1, so the values still have a j = 0 to address.
  int sizes[2] = {0, 1};
  for (int d = 0; d < dims; ++d) sizes[d] = readRequired<int>(in, "a function input size");
  const int nc = readRequired<int>(in, "the number of function components");
  if (sizes[0] < 0 || sizes[1] < 0 || nc < 0)
    QB_FATAL("function sizes and component count must be nonnegative");
  // Raising zero sizes to 1 keeps one empty input from hiding a huge other one: sizes 0 and
  // 5000000 still count as 5000000. The check has to come before allocate reserves the memory.
  checkInputCount(static_cast<long long>(std::max(sizes[0], 1)) * std::max(sizes[1], 1) *
                      std::max(nc, 1),
                  "function data", "values");
  data.analytical = false;
  data.allocate(sizes[0], sizes[1], nc);
  // A second input with a single point still needs its coordinate list.
  if (dims == 2 && sizes[0] > 0 && data.grid.size() < 2)
    data.grid.emplace_back(static_cast<std::size_t>(sizes[1]), 0.0);

  static const BlockFailure notAnIndex(
      [](const std::string& word) {
        return "Invalid flag:[" + word + "]. Improper format for int reading.";
      },
      BlockStop::InputError);
  KeywordBlock block("function data");
  // Entries end at a "}" that begins a word; "#" comments run to the end of their line.
  block
      .words([](std::istream& s) {
        // The next character is only looked at here; the word it begins is still read below.
        const int c = skipWhitespaceAndComments(s);
        if (c == std::char_traits<char>::eof()) return std::string();
        // The whole word is consumed, so "}x" is also passed on as "}".
        if (c == '}') {
          readRequired<std::string>(s, "'}'");
          return std::string("}");
        }
        return readRequired<std::string>(s, "a function grid index");
      })
      .openingWords(BlockTokens::Commented)
      .opening(BlockOpen::Read,
               BlockFailure("function input data must begin with '{' character.",
                            BlockStop::InputError),
               "end of input while reading '{'")
      .endOfInput("end of input before '}' of the function data")
      .unknownWords(notAnIndex)
      .numbers([&](std::istream& s, const std::string& word) {
        int i = 0;
        if (!fromString(word, i)) notAnIndex.raise(word);
        // The range checks must precede the vector accesses, which do no checking of their own.
        if (i < 0 || i >= sizes[0]) indexOutOfRange();
        // With two inputs the coordinate of i comes again with each j, and the last one read
        // stays.
        data.grid[0][i] =
            parseInterpolationValue(readRequired<std::string>(s, "a function grid coordinate"));
        int j = 0;
        if (dims == 2) {
          j = readRequired<int>(s, "a function grid index");
          if (j < 0 || j >= sizes[1]) indexOutOfRange();
          data.grid[1][j] =
              parseInterpolationValue(readRequired<std::string>(s, "a function grid coordinate"));
        }
        const double value =
            parseInterpolationValue(readRequired<std::string>(s, "a function value"));
        for (double& component : data.values[i][j]) component = value;
      });
  block.read(in);
}

// fileNesting counts the data files open around this read. It is passed down rather than kept
// process-wide, so a read that ends in an exception leaves nothing behind for the next one.
std::istream& readInterpolation(std::istream& in, SimpleDataInterpolation& data, int fileNesting) {
  // Fills data from the record at the stream's position. A "file" record opens the named file and
  // recurses into it; other records are read in place.
  const int c = skipWhitespaceAndComments(in);
  if (c == 'f' || c == 'F') {
    const std::string word = toLower(readRequired<std::string>(in, "a function data keyword"));
    if (word != "file") QB_INPUT_ERROR("Invalid ");
    const std::string fileName = readRequired<std::string>(in, "a function data file name");
    std::ifstream file(fileName);
    if (!file.is_open())
      QB_INPUT_ERROR("data input file:(" + fileName + ") not accessible for reading.");
    if (fileNesting >= kMaxFileNesting)
      QB_FATAL("function data files nest too deeply at " + fileName);
    // The nested record fills the same data, while the outer stream is returned so that reading
    // can go on after the file name. With 64 files already open around the read, the check above
    // stops before a further level.
    readInterpolation(file, data, fileNesting + 1);
    return in;
  }
  const std::string mode = toLower(readRequired<std::string>(in, "the function mode"));
  if (mode == "analytical") {
    data.analytical = true;
    data.functionName = toLower(readRequired<std::string>(in, "the function name"));
    data.coefficientCount = readRequired<int>(in, "the coefficient count");
    checkInputCount(data.coefficientCount, "function data", "coefficients");
    // A reused object would otherwise keep its old coefficients in front of the new ones.
    data.coefficients.clear();
    for (int k = 0; k < data.coefficientCount; ++k)
      data.coefficients.push_back(readRequired<double>(in, "a function coefficient"));
    return in;
  }
  if (mode != "pointwise") return in;
  readPointwise(in, data);
  return in;
}

} // namespace

std::istream& operator>>(std::istream& in, SimpleDataInterpolation& data) {
  return readInterpolation(in, data, 0);
}

// Coefficients use the stream's own precision, while grid coordinates and point values go through
// interpolationValueText, whatever precision the stream has.
std::ostream& operator<<(std::ostream& out, const SimpleDataInterpolation& data) {
  if (data.analytical) {
    out << "analytical\n" << data.functionName << "  " << data.coefficientCount << "  ";
    for (double c : data.coefficients) out << c << "  ";
    out << "\n";
    return out;
  }
  const std::size_t dims = data.grid.size();
  const std::size_t size0 = data.values.size();
  // Each extent is taken from the first element of the level above, so the guards are needed for
  // an object without values, which reports zeros.
  const std::size_t size1 = size0 > 0 ? data.values[0].size() : 0;
  const std::size_t nc = size1 > 0 ? data.values[0][0].size() : 0;
  out << "pointwise\n" << dims << "  " << size0;
  if (dims == 2) out << "  " << size1;
  out << "  " << nc << "  " << "\n";
  out << "{\n";
  for (std::size_t i = 0; i < size0; ++i) {
    for (std::size_t j = 0; j < data.values[i].size(); ++j) {
      out << "\t" << i << "  " << interpolationValueText(data.grid[0][i]);
      if (dims == 2) out << "  " << j << "  " << interpolationValueText(data.grid[1][j]);
      for (double v : data.values[i][j]) out << "  " << interpolationValueText(v);
      out << std::endl;
    }
  }
  out << "}\n";
  return out;
}

// Binary search that also looks at the neighbour of mid, so it can stop as soon as x lies between
// the two. An empty list, an x outside the list and a NaN all leave out empty, and callers must
// test for that.
void findBracket(std::vector<int>& out, const std::vector<double>& g, double x) {
  out.clear();
  int lo = 0;
  int hi = static_cast<int>(g.size()) - 1;
  const int last = hi;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (std::fabs(g[mid] - x) < kBracketEps) {
      out = {mid};
      return;
    }
    if (x > g[mid]) {
      // The upper end is included: for g = {0, 1, 2, 3} and x = 2, mid is 1 and the result is {1,
      // 2}. Callers must therefore accept a pair in which one end is the exact hit.
      if (mid < last && x <= g[mid + 1] + kBracketEps) {
        out = {mid, mid + 1};
        return;
      }
      lo = mid + 1;
    } else {
      if (mid > 0 && x >= g[mid - 1] - kBracketEps) {
        out = {mid - 1, mid};
        return;
      }
      hi = mid - 1;
    }
  }
}

// Returns component 0 only. The analytical branch takes exactly one input; the pointwise branch
// takes as many as grid has lists.
double SimpleDataInterpolation::evaluate(const std::vector<double>& x) const {
  if (analytical) {
    if (x.size() >= 2)
      QB_INPUT_ERROR("simple Data interpolation class only allows at most 2 input variables for "
                     "known function form");
    if (x.empty()) QB_INPUT_ERROR("Input dimension must agree with dimension of input space.");
    const double x0 = x[0];
    if (functionName == "exp1") {
      if (coefficients.size() < 2) QB_INPUT_ERROR("exp1 needs two coefficients.");
      const double r = x0 / coefficients[1];
      return coefficients[0] * std::exp(-r * r);
    }
    if (functionName == "exp2") QB_INPUT_ERROR("NOT IMPLEMENTED YET.");
    if (functionName == "poly1" || functionName == "poly2" || functionName == "poly3") {
      const int n = coefficientCount;
      if (n > static_cast<int>(coefficients.size()))
        QB_INPUT_ERROR("fewer coefficients than the coefficient count.");
      double sum = 0.0;
      // The highest power comes first, and the count rather than the name sets the degree: {2, 3,
      // 5} at x0 = 2 gives 8 + 6 + 5 = 19.
      for (int k = 0; k < n; ++k) sum += coefficients[k] * std::pow(x0, n - 1 - k);
      return sum;
    }
    QB_INPUT_ERROR("Invalid Function Name.");
  }

  if (x.size() >= 3)
    QB_INPUT_ERROR("simple Data interpolation class only allows at most 2 input variables");
  if (x.size() != grid.size())
    QB_INPUT_ERROR("Input dimension must agree with dimension of input space.");
  int pairs[2][2] = {{0, 0}, {0, 0}};
  std::vector<int> bracket;
  for (std::size_t d = 0; d < x.size(); ++d) {
    findBracket(bracket, grid[d], x[d]);
    if (bracket.empty()) QB_INPUT_ERROR("NO solution exist for input.");
    // A single hit makes both ends equal, so the code below needs no separate case for it.
    pairs[d][0] = bracket.front();
    pairs[d][1] = bracket.back();
  }
  const std::vector<double>& g0 = grid[0];
  const int a = pairs[0][0], b = pairs[0][1];
  // For grid points 10 and 20 and x = 12, wa is 0.8 and wb is 0.2. On a single hit the quotient
  // would be 0/0, so each weight is 0.5 and the two equal terms add up to the value itself.
  const double wa = a == b ? 0.5 : (x[0] - g0[b]) / (g0[a] - g0[b]);
  const double wb = a == b ? 0.5 : (x[0] - g0[a]) / (g0[b] - g0[a]);
  if (x.size() == 1) {
    if (!hasComponent(values, a, 0) || !hasComponent(values, b, 0))
      QB_INPUT_ERROR("components not properly defined at all function input values.");
    return wa * values[a][0][0] + wb * values[b][0][0];
  }
  const std::vector<double>& g1 = grid[1];
  const int c = pairs[1][0], e = pairs[1][1];
  for (int i : {a, b})
    for (int j : {c, e})
      if (!hasComponent(values, i, j))
        QB_INPUT_ERROR("components not properly defined at all function input values.");
  const double wc = c == e ? 0.5 : (x[1] - g1[e]) / (g1[c] - g1[e]);
  const double we = c == e ? 0.5 : (x[1] - g1[c]) / (g1[e] - g1[c]);
  // Bilinear form: each corner is weighted by the product of its two one-dimensional weights,
  // which sum to 1 over the four corners.
  return wa * wc * values[a][c][0] + wb * wc * values[b][c][0] + wa * we * values[a][e][0] +
         wb * we * values[b][e][0];
}

double SimpleDataInterpolation::inverse(double F) const {
  if (std::isnan(F)) QB_INPUT_ERROR("Fin is undefined.");
  if (analytical) {
    if (functionName == "exp1") QB_INPUT_ERROR("NOT IMPLEMENTED YET.");
    if (functionName == "poly1") {
      if (coefficients.size() < 2) QB_INPUT_ERROR("poly1 needs two coefficients.");
      // Solves F = c0 * x + c1: with {2, 3} and F = 7 the result is 2.
      return (F - coefficients[1]) / coefficients[0];
    }
    QB_INPUT_ERROR("NOT IMPLEMENTED.");
  }
  if (grid.size() != 1)
    QB_INPUT_ERROR("Can only perform inverse of single variable data set interpolation.");
  // Component 0 of each point forms the list to search, so these values must increase with the
  // grid for the bracket to be found.
  std::vector<double> v;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!hasComponent(values, static_cast<int>(i), 0))
      QB_INPUT_ERROR("components not properly defined at all function input values.");
    v.push_back(values[i][0][0]);
  }
  std::vector<int> bracket;
  findBracket(bracket, v, F);
  const std::vector<double>& g = grid[0];
  if (bracket.size() == 1) return g[bracket[0]];
  if (bracket.empty()) {
    console() << "component position:= " << -1 << "\t x = inv(F) where F:= " << F << std::endl;
    QB_INPUT_ERROR("NO solution exist for input.");
  }
  const int h = bracket[0], l = bracket[1];
  // On a flat piece the division below would fail, so its lower end is returned.
  if (std::fabs(v[h] - v[l]) < kBracketEps) return g[h];
  // Steps back from the upper end: values 2 and 4 at grid points 10 and 20 with F = 3 give 20 -
  // 0.5 * 10 = 15.
  return g[l] - (v[l] - F) / (v[l] - v[h]) * (g[l] - g[h]);
}

void SimpleDataInterpolation::allocate(int size0, int size1, int nc) {
  grid.clear();
  if (size0 > 0) grid.emplace_back(static_cast<std::size_t>(size0), 0.0);
  // evaluate takes the number of inputs from the number of lists, so a second input of one point
  // gets no list here; readPointwise adds it.
  if (size1 > 1) grid.emplace_back(static_cast<std::size_t>(size1), 0.0);
  values.assign(std::max(size0, 0),
                std::vector<std::vector<double>>(std::max(size1, 0),
                                                 std::vector<double>(std::max(nc, 0), 0.0)));
}

void SimpleDataInterpolation::getSizes(std::vector<int>& sizes) const {
  sizes.resize(2);
  sizes[0] = getSize(0);
  sizes[1] = getSize(1);
}

int SimpleDataInterpolation::getSize(int index) const {
  if (index == 0) return static_cast<int>(values.size());
  if (index == 1) return values.empty() ? 0 : static_cast<int>(values[0].size());
  indexOutOfRange();
}

// The reference points into values and is invalid once allocate has run again. A negative k
// selects component 0, whereas a bad i or j or a k past the end stops.
double& SimpleDataInterpolation::valueRef(int i, int j, int k) {
  const int size0 = getSize(0), size1 = getSize(1);
  if (size0 <= 0 || size1 <= 0 || i < 0 || i >= size0 || j < 0 ||
      j >= static_cast<int>(values[i].size()))
    indexOutOfRange();
  if (k < 0) k = 0;
  if (k >= static_cast<int>(values[i][j].size())) indexOutOfRange();
  return values[i][j][k];
}

int SimpleDataInterpolation::numComponents() const {
  if (getSize(0) <= 0 || getSize(1) <= 0) QB_INPUT_ERROR("Index out of range.");
  return static_cast<int>(values[0][0].size());
}

double parseInterpolationValue(const std::string& text) {
  const std::string lower = toLower(text);
  if (lower == "inf") return kInfValue;
  if (lower == "-inf") return -kInfValue;
  double value = 0.0;
  if (!fromString(text, value)) QB_FATAL("invalid file format for reading double\n");
  return value;
}

// The band makes the text lossy near the limits: 950000 is written as "Inf" and reads back as
// 1000000.
std::string interpolationValueText(double value) {
  if (std::fabs(value - kInfValue) <= kInfTextBand) return "Inf";
  if (std::fabs(value + kInfValue) <= kInfTextBand) return "-Inf";
  std::ostringstream ss;
  ss.precision(6);
  ss << value;
  return ss.str();
}

// A negative n must be raised to 0 before the cast, which would turn it into a huge size.
STLVector::STLVector(double value, int n) : values(static_cast<std::size_t>(std::max(n, 0)), value) {}

STLVector::STLVector(const STLVector& other) : values(other.values) {}

STLVector& STLVector::operator=(const STLVector& other) {
  if (this != &other) {
    values.resize(other.values.size());
    std::copy(other.values.begin(), other.values.end(), values.begin());
  }
  return *this;
}

}  // namespace qb

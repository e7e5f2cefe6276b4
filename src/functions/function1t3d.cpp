/*
 * Reads sums of harmonic products from a keyword text format, works out their mean and bounds, and
 * evaluates them at a point, optionally rescaled and adjusted per half-axis or quadrant. Reading a
 * body collects coefficients and factors and then fills the raw statistics, where given values
 * replace computed ones. setUpStatistics must follow: it turns the modifier's targets into a and b
 * using those raw statistics and derives the final ones. Only then does value give the rescaled
 * result, by passing the output of evaluate through a + b f and then through the square factor or
 * addition. Malformed input and impossible targets stop through QB_FATAL.
 */
#include "functions/function1t3d.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "common/console.h"
#include "common/enumnames.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

constexpr double kPi = 3.141592653589793;
// Bounds of a product of four or more factors: half the largest double, lower above upper.
constexpr double kHalfMaxDouble = 8.988465674311579e307;

// These tables serve both directions, name to value and value to name, so one entry keeps reading
// and printing in step. The harmonic names also become the keys accepted inside a factor's
// parentheses.
const EnumNameEntry kFunTNames[] = {{funT_harmonic_sum, "harmonic_sum"}};
const EnumNameEntry kHarmonicTNames[] = {{ht_const, "const"}, {ht_cos, "cos"}, {ht_sin, "sin"}};
const EnumNameEntry kModifierTNames[] = {{mod_ab, "ab"},           {mod_mean, "mean"},
                                         {mod_meanSpan, "meanSpan"}, {mod_meanMin, "meanMin"},
                                         {mod_meanMax, "meanMax"},   {mod_meanRatio, "meanRatio"},
                                         {mod_minMax, "minMax"}};
const EnumNameEntry kPieceTNames[] = {{piece_none, "none"}, {piece_square, "square"}};

// An unknown key: echoed after "buf:" and a tab, then the report.
BlockFailure invalidOption() { return BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"); }

// An unknown word stops before value is assigned, so value only receives a number listed in the
// table.
template <typename E, std::size_t N>
std::istream& readEnumByName(std::istream& in, E& value, const EnumNameEntry (&table)[N]) {
  const std::string word = readCommentedToken(in);
  int v = 0;
  if (!enumValueOf(table, word, v)) QB_FATAL("invalid input parameter\n");
  value = static_cast<E>(v);
  return in;
}

// The name is looked up into a local string first, and only then is anything written to out.
template <std::size_t N>
std::ostream& writeEnumName(std::ostream& out, int value, const EnumNameEntry (&table)[N]) {
  std::string name;
  QB_ENUM_NAME_OR_INVALID_DAT(table, value, name);
  return out << name;
}

// The number of vals entries that a mode reads.
std::size_t valsNeeded(modifierT type) { return type == mod_mean ? 1 : 2; }

// Mean of one factor over its nominal domain.
double meanFactor(const DimTerm& t, bool domainSym) {
  // For an odd m the sine mean over [0, 1] is 2/(m pi): with m = 1 and domainSym false this gives
  // 2/pi, about 0.637. Over a symmetric domain the two halves of a sine cancel, hence the zero.
  if (t.ht == ht_const) return 1.0;
  if (t.isEven) return 0.0;
  if (t.ht == ht_cos && !domainSym) return 0.0;
  if (t.ht == ht_sin && domainSym) return 0.0;
  return 2.0 / t.mPi;
}

// The entry of a half-axis (n = 1) or quadrant (n = 2) list selected by the point; a NaN
// coordinate counts as non-negative.
std::size_t quadrantEntry(const std::vector<double>& x, std::size_t n) {
  // Two coordinates number the quadrants counterclockwise from the one where both are negative:
  // (-,-) is 0, (+,-) is 1, (+,+) is 2 and (-,+) is 3. The lists in the input must follow this
  // order. The point (-0.2, 0.3) selects entry 3.
  const bool neg0 = x[0] < 0.0;
  if (n == 1) return neg0 ? 0 : 1;
  const bool neg1 = x[1] < 0.0;
  if (!neg1) return neg0 ? 3 : 2;
  return neg0 ? 0 : 1;
}

} // namespace

std::istream& operator>>(std::istream& in, funT& value) {
  return readEnumByName(in, value, kFunTNames);
}
std::ostream& operator<<(std::ostream& out, funT value) {
  return writeEnumName(out, value, kFunTNames);
}
std::istream& operator>>(std::istream& in, modifierT& value) {
  return readEnumByName(in, value, kModifierTNames);
}
std::ostream& operator<<(std::ostream& out, modifierT value) {
  return writeEnumName(out, value, kModifierTNames);
}

// Unlike the stream operators, an unknown name is not fatal here: the result is false and value
// stays as it was, so the caller picks the error message.
bool harmonicTFromName(const std::string& name, harmonicT& value) {
  int v = 0;
  if (!enumValueOf(kHarmonicTNames, name, v)) return false;
  value = static_cast<harmonicT>(v);
  return true;
}

bool pieceTFromName(const std::string& name, pieceT& value) {
  int v = 0;
  if (!enumValueOf(kPieceTNames, name, v)) return false;
  value = static_cast<pieceT>(v);
  return true;
}

void readFirstCharBool(std::istream& in, bool& value) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) {
    console() << "buf\n" << word << "\n";
    QB_FATAL("invalid file format for reading boolean\n");
  }
  // Only the first character is compared, and case matters. Words such as "true" or "Yes" match
  // neither branch and keep the earlier value.
  if (word[0] == 'y' || word[0] == '1') value = true;
  else if (word[0] == 'n' || word[0] == '0') value = false;
}

// Existing entries are kept, so a caller that wants to replace a list must clear it first.
void appendValueList(std::istream& in, std::vector<double>& values,
                     const std::string& openingMessage) {
  KeywordBlock list("value list");
  list.opening(BlockOpen::Read, BlockFailure(openingMessage))
      .otherWords([&values](std::istream&, const std::string& word) {
        double v = 0.0;
        if (fromString(word, v)) values.push_back(v);
      });
  list.read(in);
}

// The second flag marks modes whose targets refer to the function's extremes. For those a mere
// bound is not enough, because the rescaled function would miss the target.
void modifierNeeds(modifierT type, bool& needsMean, bool& needsActualMinMax) {
  switch (type) {
  case mod_ab: needsMean = false; needsActualMinMax = false; return;
  case mod_mean: needsMean = true; needsActualMinMax = false; return;
  case mod_meanSpan:
  case mod_meanMin:
  case mod_meanMax:
  case mod_meanRatio: needsMean = true; needsActualMinMax = true; return;
  case mod_minMax: needsMean = false; needsActualMinMax = true; return;
  }
  console() << static_cast<int>(type) << "\n";
  QB_FATAL("invalid dat\n");
}

bool solve2x2(double a11, double a12, double a21, double a22, double r1, double r2, double& x,
              double& y) {
  // Only an exactly zero determinant is rejected; a nearly singular system is still solved and can
  // give very large coefficients.
  const double det = a11 * a22 - a12 * a21;
  if (det == 0.0) return false;
  x = (r1 * a22 - a12 * r2) / det;
  y = (a11 * r2 - r1 * a21) / det;
  return true;
}

// ---- DimTerm ----

void DimTerm::setDerived() {
  isEven = (m & 1) == 0;
  mPi = m * kPi;
}

std::ostream& operator<<(std::ostream& out, const DimTerm& term) {
  out << "( ";
  writeEnumName(out, term.ht, kHarmonicTNames);
  return out << " " << term.m << " )";
}

// ---- ABModifier ----

bool ABModifier::computeCoefficients(double fmin, double fmax, double fmean) {
  // The mode is checked first because valsNeeded counts any unknown mode as one that needs two
  // values.
  if (!enumNameOf(kModifierTNames, m_type)) {
    console() << static_cast<int>(m_type) << "\n";
    QB_FATAL("invalid dat\n");
  }
  const std::size_t needed = valsNeeded(m_type);
  if (vals.size() < needed) {
    std::string name;
    QB_ENUM_NAME_OR_INVALID_DAT(kModifierTNames, m_type, name);
    QB_FATAL("the vals list of a modifier of mode " + name + " needs " + std::to_string(needed) +
             " values, it has " + std::to_string(vals.size()) + "\n");
  }
  const double g0 = vals[0];
  const double g1 = needed > 1 ? vals[1] : 0.0;
  // Flipping exchanges the roles of the function's minimum and maximum, so the rescaled function
  // runs the other way and b changes sign. With range -1 to 1 and mod_minMax targets 0 and 10, the
  // unflipped result is a = 5, b = 5 and the flipped one is a = 5, b = -5.
  const bool s = flip_mM;
  const double lo = s ? fmax : fmin;
  const double hi = s ? fmin : fmax;
  switch (m_type) {
  case mod_ab: a = g0; b = g1; return true;
  // Shifts without scaling. In both branches the mean maps to g0; the flipped one mirrors the
  // function, since (g0 + fmean) - fmean = g0.
  case mod_mean:
    if (s) {
      a = g0 + fmean;
      b = -1.0;
    } else {
      a = g0 - fmean;
      b = 1.0;
    }
    return true;
  case mod_meanSpan: {
    // A function with no spread cannot be stretched to a span, so this reports failure instead of
    // dividing by zero. For range 0 to 4, mean 1 and targets mean 10, span 2: b = 0.5 and a = 9.5.
    const double d = hi - lo;
    if (d == 0.0) return false;
    b = g1 / d;
    a = g0 - b * fmean;
    return true;
  }
  // The two equations are a + b fmean = g0 and a + b lo = g1. The system is singular when the mean
  // equals that extreme, as for a constant function.
  case mod_meanMin: return solve2x2(1.0, fmean, 1.0, lo, g0, g1, a, b);
  case mod_meanMax: return solve2x2(1.0, fmean, 1.0, hi, g0, g1, a, b);
  // The second equation is a + b lo = g1 (a + b hi) with the unknowns gathered on the left, so g1
  // is the ratio of new minimum to new maximum. For range 0 to 4, mean 2, g0 = 3 and g1 = 0.5: a =
  // 2 and b = 0.5, giving a range of 2 to 4.
  case mod_meanRatio: return solve2x2(1.0, fmean, 1.0 - g1, lo - g1 * hi, g0, 0.0, a, b);
  case mod_minMax: return solve2x2(1.0, lo, 1.0, hi, g0, g1, a, b);
  }
  return false;
}

void ABModifier::setUpFromStatistics(double fmin, double fmax, double fmean, bool minMaxExact) {
  if (!computeCoefficients(fmin, fmax, fmean)) QB_FATAL("Cannot compute coefficients a, b");
  bool needsMean = false;
  bool needsMinMax = false;
  modifierNeeds(m_type, needsMean, needsMinMax);
  if (needsMinMax && !minMaxExact)
    QB_FATAL("Need actual min and max of function but they cannot be computed\n");
}

std::istream& operator>>(std::istream& in, ABModifier& modifier) {
  bool aGiven = false;
  bool bGiven = false;
  KeywordBlock block("modifier block");
  block.opening(BlockOpen::Read, "istream should start with {")
      .unknownWords(invalidOption())
      .streamKey("m_type", modifier.m_type)
      .key("a", modifier.a)
      .marks(aGiven)
      .key("b", modifier.b)
      .marks(bGiven)
      .key("vals",
           [&modifier](std::istream& s) {
             // Clearing first makes a repeated vals key replace the earlier list.
             modifier.vals.clear();
             appendValueList(s, modifier.vals, "values should start with {");
           })
      .key("flip_mM", [&modifier](std::istream& s) { readFirstCharBool(s, modifier.flip_mM); });
  block.read(in);
  if (aGiven && bGiven) modifier.m_type = mod_ab;
  // Without targets the modifier is a + b f with the a and b given (0 and 1 by default).
  if (modifier.vals.empty()) {
    // computeCoefficients takes the mod_ab coefficients from vals, so a and b are copied there.
    // This also overrides a mode named without targets: a block with only "a 2" ends with vals {2,
    // 1} and maps f to 2 + f.
    modifier.vals = {modifier.a, modifier.b};
    modifier.m_type = mod_ab;
  }
  return in;
}

// ---- Function1t3D ----

namespace {
// A key added here also needs a branch in readCommonValue; without one the key is accepted but its
// value stays unread in the stream.
const char* const kCommonKeys[] = {"meanFun", "minFun",    "maxFun",          "factor",
                                   "addition", "domainSym", "constPlusFuncMod"};

bool isCommonKey(const std::string& word) {
  for (const char* k : kCommonKeys)
    if (word == k) return true;
  return false;
}
} // namespace

void Function1t3D::readCommonValue(const std::string& key, std::istream& in) {
  if (key == "meanFun") {
    meanFun = readValueOrFatal<double>(in);
    meanGiven = true;
  } else if (key == "minFun") {
    minFun = readValueOrFatal<double>(in);
    minGiven = true;
  } else if (key == "maxFun") {
    maxFun = readValueOrFatal<double>(in);
    maxGiven = true;
  } else if (key == "factor" || key == "addition") {
    // Both keys take a kind, and only the square kind is followed by a value list.
    const bool isFactor = key == "factor";
    pieceT kind = piece_none;
    if (!pieceTFromName(readCommentedToken(in), kind))
      QB_FATAL("After factor need to read the correct type of multiplication");
    (isFactor ? factorType : additionType) = kind;
    if (kind == piece_square)
      appendValueList(in, isFactor ? factorValues : additionValues, "invalid format\n");
  } else if (key == "domainSym") {
    readFirstCharBool(in, domainSym);
  } else if (key == "constPlusFuncMod") {
    in >> constPlusFuncMod;
    hasConstPlusFuncMod = true;
  }
}

void Function1t3D::addCommonKeys(KeywordBlock& block) {
  for (const char* k : kCommonKeys) {
    // The handler captures its own copy of the key because it runs later, when the block is read.
    const std::string key = k;
    block.key(key, [this, key](std::istream& in) { readCommonValue(key, in); });
  }
}

// A word that is not shared has already been taken from the stream; it is left in buf for the
// caller to handle.
bool Function1t3D::readCommonKeyword(std::istream& in, std::string& buf) {
  buf = readCommentedToken(in);
  if (!isCommonKey(buf)) return false;
  readCommonValue(buf, in);
  return true;
}

// Each given value replaces its computed one separately, but the bounds count as exact only when
// both are given. It has to run after the computed values are stored, or they would overwrite the
// given ones.
void Function1t3D::applyGivenStatistics() {
  if (meanGiven) meanRaw = meanFun;
  if (minGiven) minRaw = minFun;
  if (maxGiven) maxRaw = maxFun;
  if (minGiven && maxGiven) minMaxExact = true;
}

double Function1t3D::value(const std::vector<double>& x) const {
  double v = evaluate(x);
  if (hasConstPlusFuncMod) v = constPlusFuncMod.a + constPlusFuncMod.b * v;
  // dim -1 compares as the largest unsigned value: as many coordinates as the point has.
  const std::size_t n =
      std::min<std::size_t>(static_cast<unsigned int>(getDim()), x.size());
  // Half-axis and quadrant rules exist only for one or two coordinates, so other points return the
  // modified value unchanged.
  if (n != 1 && n != 2) return v;
  // The factor takes precedence: when both kinds are square, only the factor is applied.
  if (factorType == piece_square) {
    const std::size_t k = quadrantEntry(x, n);
    QB_DEBUG_CHECK(k < factorValues.size(), "square factor list too short");
    return v * factorValues[k];
  }
  if (additionType == piece_square) {
    const std::size_t k = quadrantEntry(x, n);
    QB_DEBUG_CHECK(k < additionValues.size(), "square addition list too short");
    v += additionValues[k];
  }
  return v;
}

// Needs the raw statistics, and must run before value when a modifier has targets, since a and b
// are found here. Results go to separate fields and the raw ones stay unchanged, which is why it
// can be repeated. Square factors and additions do not enter the final statistics.
void Function1t3D::setUpStatistics() {
  if (minGiven && maxGiven) minMaxExact = true;
  // A square list must hold every entry its half-axis or quadrant rule can select.
  const int dim = getDim();
  // A dim of -1 needs four entries as well, because the point may then have two coordinates.
  const std::size_t squareNeeds = dim == 0 ? 0 : (dim == 1 ? 2 : 4);
  const auto checkSquare = [squareNeeds](pieceT kind, const std::vector<double>& values,
                                         const char* name) {
    if (kind == piece_square && values.size() < squareNeeds)
      QB_FATAL(std::string("the ") + name + " list of a square function needs " +
               std::to_string(squareNeeds) + " values, it has " + std::to_string(values.size()) +
               "\n");
  };
  checkSquare(factorType, factorValues, "factor");
  checkSquare(additionType, additionValues, "addition");

  if (!hasConstPlusFuncMod) {
    mean = meanRaw;
    min = minRaw;
    max = maxRaw;
    constPlusFuncMod.a = 0.0;
    constPlusFuncMod.b = 1.0;
    return;
  }
  constPlusFuncMod.setUpFromStatistics(minRaw, maxRaw, meanRaw, minMaxExact);
  const double a = constPlusFuncMod.a;
  const double b = constPlusFuncMod.b;
  mean = a + b * meanRaw;
  min = a + b * minRaw;
  max = a + b * maxRaw;
  // A negative b reverses the order: raw bounds -1 and 1 with a = 5, b = -5 first give min 10 and
  // max 0.
  if (b < 0.0) std::swap(min, max);
}

// ---- HarmonicSum1Dt3D ----

std::istream& HarmonicSum1Dt3D::read(std::istream& in) {
  KeywordBlock body("harmonic sum");
  body.opening(BlockOpen::ReadOrEmpty, "istream should start with {")
      .unknownWords(invalidOption());
  addCommonKeys(body);
  body.key("dim", dim).key("funs", [this](std::istream& s) { readTerms(s); });
  // Statistics wait for the whole body because domainSym, dim or the given statistics may come
  // after funs.
  if (!body.read(in)) return in;
  computeRawStatistics();
  return in;
}

// Each entry is a coefficient followed by its factors in braces; the position of a factor is the
// index of its coordinate. For example, 2 { ( cos 1 ) ( sin 3 ) } is 2 cos(pi x0) sin(3 pi x1).
// Entries are appended, so a second funs list adds terms.
void HarmonicSum1Dt3D::readTerms(std::istream& in) {
  KeywordBlock list("funs list");
  list.opening(BlockOpen::Read, "funs starts with {\n")
      .unknownWords(invalidOption())
      .numbers([this](std::istream& s, const std::string& word) {
        double c = 0.0;
        fromString(word, c);
        std::vector<DimTerm> factors;
        KeywordBlock term("harmonic term");
        term.opening(BlockOpen::Read,
                     "entry for one function set (for all dimensions) must start with {\n")
            .unknownWords(BlockFailure("a harmonic term holds factors ( ... ) up to its }\n",
                                       BlockStop::Fatal, "buf:\t"))
            .key("(",
                 [&factors](std::istream& fs) {
                   DimTerm t;
                   KeywordBlock factor("harmonic factor");
                   factor.delimiters("(", ")")
                       .opening(BlockOpen::Consumed)
                       .unknownWords(BlockFailure(
                           "buf must be an integer for m or (cos, sin, const) for ht\n",
                           BlockStop::Fatal, "buf\t"))
                       .numbers([&t](std::istream&, const std::string& w) {
                         int m = 0;
                         if (!fromString(w, m)) {
                           console() << "buf\t" << w << std::endl;
                           QB_FATAL("buf must be an integer for m or (cos, sin, const) for ht\n");
                         }
                         t.m = m;
                       });
                   for (const EnumNameEntry& e : kHarmonicTNames) {
                     const harmonicT ht = static_cast<harmonicT>(e.value);
                     factor.key(e.name, [&t, ht](std::istream&) { t.ht = ht; });
                   }
                   factor.read(fs);
                   // The number and the harmonic name may come in either order, so derived values
                   // are set once the closing parenthesis is reached.
                   t.setDerived();
                   factors.push_back(t);
                 })
            // A factor without its "(": const with m 0.
            .key(")", [&factors](std::istream&) { factors.push_back(DimTerm()); });
        term.read(s);
        // coefs and terms grow together; the other methods pair them by index.
        coefs.push_back(c);
        terms.push_back(std::move(factors));
      });
  list.read(in);
}

void HarmonicSum1Dt3D::computeRawStatistics() {
  // evaluate loops up to numTerms, so terms added later do not count until this runs again.
  numTerms = static_cast<int>(terms.size());
  // Any dim below -1 becomes -1, which value treats as no limit on the coordinates.
  dim = std::max(dim, -1);
  double m = 0.0;
  double lo = 0.0;
  double hi = 0.0;
  int nonConstTerms = 0;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const std::vector<DimTerm>& factors = terms[t];
    const double c = coefs[t];
    // Each factor depends on its own coordinate, so the mean of the product is the product of the
    // means. An empty term keeps 1 and contributes its coefficient as a constant.
    double meanProduct = 1.0;
    bool nonConst = false;
    for (const DimTerm& f : factors) {
      meanProduct *= meanFactor(f, domainSym);
      if (f.ht != ht_const) nonConst = true;
    }
    if (nonConst) ++nonConstTerms;
    m += c * meanProduct;

    const std::size_t k = factors.size();
    double L = 1.0;
    double U = 1.0;
    if (k >= 4) {
      L = kHalfMaxDouble;
      U = -kHalfMaxDouble;
    } else if (k >= 1) {
      // Extremes of the product over the corners of the factor ranges.
      L = kHalfMaxDouble * 2.0;
      U = -kHalfMaxDouble * 2.0;
      // The product is linear in each factor, so its extremes lie at corners of the factor ranges.
      // Bit j of corner selects the upper end 1 or the lower end of factor j; a constant factor
      // has 1 at both ends.
      const std::size_t corners = std::size_t(1) << k;
      for (std::size_t corner = 0; corner < corners; ++corner) {
        double p = 1.0;
        for (std::size_t j = 0; j < k; ++j) {
          const double low = factors[j].ht == ht_const ? 1.0 : -1.0;
          p *= ((corner >> j) & 1) ? 1.0 : low;
        }
        L = std::min(L, p);
        U = std::max(U, p);
      }
    }
    // Multiplying by a negative coefficient swaps the bounds, so the lower sum then takes U.
    if (c > 0.0) {
      lo += c * L;
      hi += c * U;
    } else {
      lo += c * U;
      hi += c * L;
    }
  }
  meanRaw = m;
  minRaw = lo;
  maxRaw = hi;
  // Summed bounds may not be reached when several terms vary, since they can peak at different
  // points: cos(pi x) + sin(pi x) gets bounds of -2 and 2 but reaches only about 1.414 in size.
  minMaxExact = numTerms <= 1 || nonConstTerms <= 1;
  applyGivenStatistics();
}

double HarmonicSum1Dt3D::evaluate(const std::vector<double>& x) const {
  double sum = 0.0;
  for (int t = 0; t < numTerms; ++t) {
    const std::vector<DimTerm>& factors = terms[static_cast<std::size_t>(t)];
    // Factors beyond the point's coordinates are left out, and coordinates without a factor have
    // no effect. The result is the raw sum, before the modifier.
    const std::size_t n = std::min(factors.size(), x.size());
    double p = coefs[static_cast<std::size_t>(t)];
    for (std::size_t j = 0; j < n; ++j) {
      const DimTerm& f = factors[j];
      if (f.ht == ht_cos) p *= std::cos(f.mPi * x[j]);
      else if (f.ht == ht_sin) p *= std::sin(f.mPi * x[j]);
    }
    sum += p;
  }
  return sum;
}

void HarmonicSum1Dt3D::print(std::ostream& out) const {
  out << "dim\t" << dim << "\n";
  out << "numTerms\t" << numTerms << "\n";
  out << "coefs\n" << coefs.size() << "\n";
  for (double c : coefs) out << c << "\t";
  out << "\n";
  out << "coefs\n" << terms.size() << "\n";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    out << "term" << i << "\tdimTerms\t" << terms[i].size() << "\n";
    for (std::size_t j = 0; j < terms[i].size(); ++j)
      out << "dim" << j << "\n\t\t" << terms[i][j] << "\n";
  }
  out << "\n";
}

// The caller owns the new object, which has no terms and evaluates to zero until a body is read
// into it.
std::unique_ptr<Function1t3D> createFunction1t3D(funT type) {
  if (type == funT_harmonic_sum) return std::make_unique<HarmonicSum1Dt3D>();
  console() << static_cast<int>(type) << "\n";
  QB_FATAL("invalid dat\n");
}

}  // namespace qb

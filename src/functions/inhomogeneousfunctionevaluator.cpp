/*
 * Gives stiffness, density and fracture strength that vary with position, from a database of base
 * functions of space and of numbers derived from them. Reading fills the database and the keys;
 * the first query then runs setUp, which checks the index keys, derives the nominal stiffness and
 * the coordinate transform, and lists the numbers in use. A query maps its point to reference
 * coordinates, evaluates the listed functions and then the numbers into shared work arrays, and
 * combines these with the nominal constants. A negative index key leaves the constant to stand
 * alone.
 */
#include "functions/inhomogeneousfunctionevaluator.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::size_t kMaxCoordinates = 3;

// An unknown key: echoed after "buf:" and a tab, then the report.
BlockFailure invalidOption() { return BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"); }

// An entry index of a database section: non-negative and within the input bound.
int readEntryIndex(std::istream& in, const char* section) {
  const int i = readValueOrFatal<int>(in);
  if (i < 0)
    QB_FATAL(std::string("an entry of ") + section + " has the negative index " +
             std::to_string(i) + "\n");
  // Counts i + 1 positions in a wider type, so the largest int does not overflow; the bound keeps
  // one large index from resizing the list without limit.
  checkInputCount(static_cast<long long>(i) + 1, section, "positions");
  return i;
}

// Replaces the list and fills it up to three entries: {2} read for crdTFactor becomes {2, 1, 1}.
// Longer lists are kept here and stop the run in setUp.
void readCoordinateList(std::istream& in, std::vector<double>& values, const std::string& name,
                        double pad) {
  values.clear();
  appendValueList(in, values, name + " should start with {");
  while (values.size() < kMaxCoordinates) values.push_back(pad);
}

} // namespace

// ---- FunctionDBNumber ----

void FunctionDBNumber::setUp(double fmean, double fmin, double fmax, bool minMaxExact) {
  if (!hasModifier) {
    abModifier.a = 0.0;
    abModifier.b = 1.0;
    return;
  }
  abModifier.setUpFromStatistics(fmin, fmax, fmean, minMaxExact);
}

std::istream& operator>>(std::istream& in, FunctionDBNumber& number) {
  KeywordBlock block("number block");
  block.opening(BlockOpen::Read, "istream should start with {")
      .unknownWords(invalidOption())
      .key("abModifier",
           [&number](std::istream& s) {
             s >> number.abModifier;
             number.hasModifier = true;
           })
      .key("functionIndex", number.functionIndex);
  block.read(in);
  return in;
}

// ---- FunctionDB ----

void FunctionDB::readEntries(std::istream& in) {
  // Makes the handler of one section, a block in which an index key is followed by its entry. The
  // handler keeps its own copy of entry, as the parameter is gone by the time the block is read.
  const auto section = [](const char* name, const std::function<void(std::istream&, int)>& entry) {
    return [name, entry](std::istream& s) {
      KeywordBlock block(name);
      block.opening(BlockOpen::Read, "entry should start with {")
          .unknownWords("entry must start with index\n")
          .key("index", [name, &entry](std::istream& es) { entry(es, readEntryIndex(es, name)); });
      block.read(s);
    };
  };
  KeywordBlock block("function database");
  block.opening(BlockOpen::Read, "istream should start with {")
      .unknownWords(invalidOption())
      .key("baseFunctions", section("baseFunctions",
                                    [this](std::istream& s, int i) {
                                      funT type = funT_harmonic_sum;
                                      s >> type;
                                      std::unique_ptr<Function1t3D> f = createFunction1t3D(type);
                                      f->read(s);
                                      f->setUpStatistics();
                                      const std::size_t k = static_cast<std::size_t>(i);
                                      // The index sets the place, so entries may come in any
                                      // order; skipped places stay null until read() rejects them,
                                      // and a repeated index replaces the earlier function.
                                      if (baseFunctions.size() <= k) baseFunctions.resize(k + 1);
                                      baseFunctions[k] = std::move(f);
                                    }))
      .key("numbers", section("numbers", [this](std::istream& s, int i) {
             FunctionDBNumber number;
             s >> number;
             const std::size_t k = static_cast<std::size_t>(i);
             if (numbers.size() <= k) numbers.resize(k + 1);
             numbers[k] = number;
           }));
  block.read(in);
}

// The checks wait until the whole block is read, so numbers may come before the base functions
// they name. The order matters: empty places are rejected before anything is dereferenced, and
// statistics exist before the numbers use them.
void FunctionDB::read(std::istream& in) {
  readEntries(in);
  for (std::size_t j = 0; j < baseFunctions.size(); ++j)
    if (!baseFunctions[j])
      QB_FATAL("the base functions leave position " + std::to_string(j) + " of 0 to " +
               std::to_string(baseFunctions.size() - 1) + " empty\n");
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const int j = numbers[k].functionIndex;
    if (j < 0 || static_cast<std::size_t>(j) >= baseFunctions.size())
      QB_FATAL("the functionIndex " + std::to_string(j) + " of number " + std::to_string(k) +
               " names no base function (there are " + std::to_string(baseFunctions.size()) +
               ")\n");
  }
  for (std::unique_ptr<Function1t3D>& f : baseFunctions) f->setUpStatistics();
  for (FunctionDBNumber& number : numbers) {
    const Function1t3D& f = *baseFunctions[static_cast<std::size_t>(number.functionIndex)];
    number.setUp(f.mean, f.min, f.max, f.minMaxExact);
  }
}

// Numbers that share a base function cost one evaluation. X is passed on as it is, without the
// coordinate transform.
void FunctionDB::evaluate(const std::vector<double>& X, std::vector<double>& N,
                          std::vector<double>& f) const {
  f.resize(baseFunctions.size());
  for (std::size_t j = 0; j < baseFunctions.size(); ++j) f[j] = baseFunctions[j]->value(X);
  N.resize(numbers.size());
  for (std::size_t k = 0; k < numbers.size(); ++k)
    N[k] = numbers[k].valueFrom(f[static_cast<std::size_t>(numbers[k].functionIndex)]);
}

// ---- InhomogeneousFunctionEvaluator ----

InhomogeneousFunctionEvaluator::InhomogeneousFunctionEvaluator() = default;

void InhomogeneousFunctionEvaluator::read(std::istream& in) {
  m_isSetUp = false;
  KeywordBlock block("inhomogeneous function evaluator");
  block.opening(BlockOpen::Read, "istream should start with {")
      .unknownWords(invalidOption())
      .key("functionDB", [this](std::istream& s) { functionDB.read(s); })
      .key("E", E)
      .key("nu", nu)
      .key("rho", rho)
      .key("snScale", snScale)
      .key("C00divC11_constFactor", C00divC11_constFactor)
      .key("A2absConst", A2absConst)
      .key("thetaMinDegreeConst", thetaMinDegreeConst)
      .key("isPlaneStrain", [this](std::istream& s) { readFirstCharBool(s, isPlaneStrain); })
      .key("index_C00divC11_exp", index_C00divC11_exp)
      .key("index_C00divC11_factor", index_C00divC11_factor)
      .key("index_Cfactor", index_Cfactor)
      .key("index_Efactor", index_Efactor)
      .key("index_rhoFactor", index_rhoFactor)
      .key("index_sigma_n", index_sigma_n)
      .key("fractureAngleDependent", fractureAngleDependent)
      .key("index_A2Abs", index_A2Abs)
      .key("index_thetaMinDegree", index_thetaMinDegree)
      .key("crdTConst", [this](std::istream& s) { readCoordinateList(s, crdTConst, "crdTConst", 0.0); })
      .key("crdTFactor",
           [this](std::istream& s) { readCoordinateList(s, crdTFactor, "crdTFactor", 1.0); })
      .key("crdXMin", [this](std::istream& s) { readCoordinateList(s, crdXMin, "crdXMin", 0.0); })
      .key("crdXMax", [this](std::istream& s) { readCoordinateList(s, crdXMax, "crdXMax", 1.0); });
  block.read(in);
}

// Runs once per read and rewrites some of the keys it was given: the transform or the bounds, and
// the angle settings. computeNumbers and getDomainBounds call it themselves, so a caller need not.
void InhomogeneousFunctionEvaluator::setUp() {
  if (m_isSetUp) return;

  // Every index key must name a number of the database.
  const std::pair<const char*, int> indexKeys[] = {
      {"index_C00divC11_exp", index_C00divC11_exp},
      {"index_C00divC11_factor", index_C00divC11_factor},
      {"index_Cfactor", index_Cfactor},
      {"index_Efactor", index_Efactor},
      {"index_rhoFactor", index_rhoFactor},
      {"index_sigma_n", index_sigma_n},
      {"index_A2Abs", index_A2Abs},
      {"index_thetaMinDegree", index_thetaMinDegree}};
  for (const auto& key : indexKeys)
    if (key.second >= 0 && static_cast<std::size_t>(key.second) >= functionDB.numbers.size())
      QB_FATAL(std::string(key.first) + " names number " + std::to_string(key.second) +
               ", but the function database holds " +
               std::to_string(functionDB.numbers.size()) + " numbers\n");
  const std::pair<const char*, const std::vector<double>*> lists[] = {
      {"crdTConst", &crdTConst}, {"crdTFactor", &crdTFactor}, {"crdXMin", &crdXMin},
      {"crdXMax", &crdXMax}};
  for (const auto& list : lists)
    if (list.second->size() > kMaxCoordinates)
      QB_FATAL(std::string(list.first) + " holds " + std::to_string(list.second->size()) +
               " values, more than 3\n");

  // 1. Nominal stiffness.
  if (isPlaneStrain) {
    // With E = 1 and nu = 0.25, lambdaTilde is 1 / (1.25 * 0.5) = 1.6, so C00 is 1.2 and C01 is
    // 0.4; C22 below is also 0.4.
    const double lambdaTilde = E / ((1.0 + nu) * (1.0 - 2.0 * nu));
    C00 = C11 = (1.0 - nu) * lambdaTilde;
    C01 = nu * lambdaTilde;
  } else {
    C00 = C11 = E / (1.0 - nu * nu);
    C01 = nu * C00;
  }
  C02 = C12 = 0.0;
  C22 = 0.5 * E / (1.0 + nu);
  C00plusC11 = 2.0 * C00;

  // 2. Reference cube.
  refMin.assign(3, -0.5);
  refMax.assign(3, 0.5);

  // 3. Transform from the bounds, or bounds from the transform.
  std::size_t n = crdXMin.size();
  // Given bounds take precedence and overwrite any transform that was read.
  if (n > 0) {
    if (crdXMax.size() != n) QB_FATAL("Provide max coordinate\n");
    crdTFactor.resize(n);
    crdTConst.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double width = crdXMax[i] - crdXMin[i];
      if (width == 0.0)
        QB_FATAL("crdXMax equals crdXMin in coordinate " + std::to_string(i) + "\n");
      // Sends crdXMin to -0.5 and crdXMax to 0.5: bounds 2 and 6 give factor 1 / 4 = 0.25 and
      // constant (6 * -0.5 - 2 * 0.5) / 4 = -1.
      crdTFactor[i] = (refMax[i] - refMin[i]) / width;
      crdTConst[i] = (crdXMax[i] * refMin[i] - crdXMin[i] * refMax[i]) / width;
    }
  } else {
    n = std::min(crdTConst.size(), crdTFactor.size());
    crdXMin.resize(n);
    crdXMax.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      crdXMin[i] = (refMin[i] - crdTConst[i]) / crdTFactor[i];
      crdXMax[i] = (refMax[i] - crdTConst[i]) / crdTFactor[i];
    }
  }

  // 4. Angle dependence.
  const bool angleSource = index_A2Abs >= 0 || A2absConst != 0.0;
  // -1 decides by whether an amplitude is given, 0 discards the amplitude, and 1 without one falls
  // back to 0. This must precede the list of used numbers, so that a discarded index_A2Abs is not
  // evaluated.
  if (fractureAngleDependent == -1) {
    fractureAngleDependent = angleSource ? 1 : 0;
  } else if (fractureAngleDependent == 0) {
    index_A2Abs = -1;
    A2absConst = 0.0;
  } else if (fractureAngleDependent == 1 && !angleSource) {
    fractureAngleDependent = 0;
  }

  // The numbers an index key reads, and the base functions they read: values are pure, so the
  // others are never evaluated.
  m_usedNumbers.clear();
  m_usedFunctions.clear();
  const int usedKeys[] = {index_C00divC11_exp, index_C00divC11_factor, index_Cfactor,
                          index_Efactor,       index_rhoFactor,        index_sigma_n,
                          index_A2Abs,         index_thetaMinDegree};
  for (const int k : usedKeys) {
    if (k < 0 || std::find(m_usedNumbers.begin(), m_usedNumbers.end(), k) != m_usedNumbers.end())
      continue;
    m_usedNumbers.push_back(k);
    const int j = functionDB.numbers[static_cast<std::size_t>(k)].functionIndex;
    if (std::find(m_usedFunctions.begin(), m_usedFunctions.end(), j) == m_usedFunctions.end())
      m_usedFunctions.push_back(j);
  }
  // Full-size arrays keep database indices valid; entries of unused numbers stay 0 and no key
  // reads them.
  m_N.assign(functionDB.numbers.size(), 0.0);
  m_f.assign(functionDB.baseFunctions.size(), 0.0);
  m_X.reserve(kMaxCoordinates);
  m_isSetUp = true;
}

// Fills m_N for one point, overwriting the previous point's results. The work arrays belong to the
// object, so two threads must not query one evaluator at once.
void InhomogeneousFunctionEvaluator::computeNumbers(const std::vector<double>& x) {
  setUp();
  QB_CHECK(x.size() <= crdTConst.size() && x.size() <= crdTFactor.size(),
           "a point of " + std::to_string(x.size()) +
               " coordinates is more than the evaluator's transform maps\n");
  m_X.resize(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) m_X[i] = crdTFactor[i] * x[i] + crdTConst[i];
  for (int j : m_usedFunctions)
    m_f[static_cast<std::size_t>(j)] =
        functionDB.baseFunctions[static_cast<std::size_t>(j)]->value(m_X);
  for (int k : m_usedNumbers) {
    const FunctionDBNumber& number = functionDB.numbers[static_cast<std::size_t>(k)];
    m_N[static_cast<std::size_t>(k)] =
        number.valueFrom(m_f[static_cast<std::size_t>(number.functionIndex)]);
  }
}

void InhomogeneousFunctionEvaluator::computeMaterialConstants(
    const std::vector<double>& N, double& E_, double& nu_, double& rho_, double& C00_,
    double& C01_, double& C02_, double& C11_, double& C12_, double& C22_) const {
  const auto number = [&N](int k) { return N[static_cast<std::size_t>(k)]; };
  double r = C00divC11_constFactor;
  // The exponent acts as a power of ten, so 0 leaves the ratio as it is and -1 divides it by 10;
  // the plain factor multiplies on top.
  if (index_C00divC11_exp >= 0) r *= std::pow(10.0, number(index_C00divC11_exp));
  if (index_C00divC11_factor >= 0) r *= number(index_C00divC11_factor);
  if (r < 0.0) QB_FATAL("C00divC11 cannot be less than zero");
  const double e = index_Cfactor >= 0 ? number(index_Cfactor) : 1.0;
  // Splits the nominal sum of C00 and C11 in the ratio r while keeping the sum: 2.4 with r = 2 and
  // e = 1 gives C11 = 0.8 and C00 = 1.6. Rejecting a negative r keeps the divisor at 1 or more.
  C11_ = C00plusC11 * e / (r + 1.0);
  C00_ = r * C11_;
  C01_ = C01 * e;
  C02_ = C02 * e;
  C12_ = C12 * e;
  C22_ = C22 * e;
  if (index_Efactor >= 0) {
    const double g = number(index_Efactor);
    if (g < 0.0) QB_FATAL("Efactor cannot be less than 0\n");
    // Efactor scales only the reported modulus; the stiffness entries above stay as they are.
    E_ = E * g;
    nu_ = nu;
  } else {
    // The isotropic part of the stiffness.
    const double lambda = 0.75 * C01_ + 0.125 * (C00_ + C11_) - 0.5 * C22_;
    const double P = 0.25 * C01_ + 0.375 * (C00_ + C11_) + 0.5 * C22_;
    if (isPlaneStrain) {
      // Continuing the example, 0.4 / 1.6 = 0.25 and 1.6 * 1.25 * 0.5 = 1, which are the nu and E
      // started from. E_ is worked out from the clamped ratio.
      nu_ = std::clamp(lambda / (lambda + P), 0.0, 0.5);
      E_ = (lambda + P) * (1.0 + nu_) * (1.0 - 2.0 * nu_);
    } else {
      nu_ = std::clamp(lambda / P, 0.0, 0.5);
      E_ = (lambda + P) * (1.0 - nu_);
    }
  }
  rho_ = rho;
  if (index_rhoFactor >= 0) rho_ *= number(index_rhoFactor);
}

double InhomogeneousFunctionEvaluator::computeSn(const std::vector<double>& N) const {
  if (index_sigma_n < 0) return snScale;
  const double g = N[static_cast<std::size_t>(index_sigma_n)];
  if (g < 0.0) QB_FATAL("snFactor is negative\n");
  return snScale * g;
}

void InhomogeneousFunctionEvaluator::evaluateMaterialValues(const std::vector<double>& x,
                                                            std::vector<double>& values) {
  computeNumbers(x);
  double e = 0.0, v = 0.0, r = 0.0, c00 = 0.0, c01 = 0.0, c02 = 0.0, c11 = 0.0, c12 = 0.0,
         c22 = 0.0;
  computeMaterialConstants(m_N, e, v, r, c00, c01, c02, c11, c12, c22);
  const double sn = computeSn(m_N);
  // Appends 13 values without clearing, so results of several points can be gathered in one
  // vector. The order is fixed, with c11 before c02.
  values.insert(values.end(), {sn, sn, c00, c01, c11, c02, c12, c22, e, v, r,
                               (c00 + c11 + 2.0 * c01) / 4.0, 1.0});
}

// sn comes back without the angle factor applied, so the caller has to combine them. Without
// wantAngleFactor, angleFactor is left untouched.
void InhomogeneousFunctionEvaluator::evaluateFractureStrength(const std::vector<double>& x,
                                                              double thetaDegree, double& sn,
                                                              double& angleFactor,
                                                              bool wantAngleFactor) {
  computeNumbers(x);
  sn = computeSn(m_N);
  if (!wantAngleFactor) return;
  angleFactor = 1.0;
  if (fractureAngleDependent == 0) return;
  double A2 = A2absConst;
  if (index_A2Abs >= 0) A2 += m_N[static_cast<std::size_t>(index_A2Abs)];
  double thetaMin = thetaMinDegreeConst;
  if (index_thetaMinDegree >= 0) thetaMin += m_N[static_cast<std::size_t>(index_thetaMinDegree)];
  // Lowest at thetaMin for a positive A2 and repeating every 180 degrees: A2 = 0.3 and thetaMin =
  // 30 give 0.7 at 30 degrees, 1 at 75 and 1.3 at 120.
  angleFactor = 1.0 - A2 * std::cos(2.0 * (thetaDegree - thetaMin) * kPi / 180.0);
}

void InhomogeneousFunctionEvaluator::getDomainBounds(std::vector<double>& xMin,
                                                     std::vector<double>& xMax) {
  // When only the transform was given, the bounds exist only after setUp has derived them.
  setUp();
  xMin = crdXMin;
  xMax = crdXMax;
}

}  // namespace qb

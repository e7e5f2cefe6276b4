/*
 * Reads material functions of position from a stream and evaluates them at a point. The factory
 * reads a class word and a form word, creates the matching object and lets its read take the rest
 * of the block. An analytic function keeps parallel lists with one entry per component, and its
 * read also derives the integer orders and term counts that evaluate and derivative depend on. The
 * grid-backed and evaluator-backed functions forward to the object they hold, and go through a
 * checked accessor that stops the run when there is none.
 */
#include "functions/phytensorfieldrandom.h"

#include <iostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/polycoefficients.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "functions/statisticaldomain.h"

namespace qb {

namespace {

// The position of a name is its enum value, so these tables must follow the order of the enums.
const char* const kCrdFuncClassTNames[] = {"explicit", "implicit", "implicitNew"};
const char* const kExplicitFuncTNames[] = {"analytical"};
const char* const kImplicitFuncTNames[] = {"pointwise"};
const char* const kAnalyticFormTNames[] = {"polynomial", "harmonic", "log", "exponential"};

template <std::size_t N>
std::string nameOf(const char* const (&names)[N], int value) {
  // This range check is also what ends the open loop in fromName: the first value past the table
  // stops the run.
  if (value < 0 || static_cast<std::size_t>(value) >= N) QB_FATAL("invalid type\n");
  return names[value];
}

// Tries the values in turn; asking the name of the value past the last one stops the run, so a
// text without a match never returns false.
template <typename E>
bool fromName(const std::string& text, E& value, std::string (*name)(E), bool lowerCase) {
  for (int v = 0;; ++v) {
    std::string n = name(static_cast<E>(v));
    // Only the table's name is lowered, not the text. The input must therefore say "implicitnew";
    // "implicitNew" matches nothing and stops the run.
    if (lowerCase) toLowerInPlace(n);
    if (n == text) {
      value = static_cast<E>(v);
      return true;
    }
  }
}

template <typename E>
std::istream& readByName(std::istream& in, E& value, bool (*fromNameFn)(const std::string&, E&)) {
  // The result can be dropped, because a text without a match stops the run instead of returning
  // false.
  fromNameFn(readValueOrFatal<std::string>(in), value);
  return in;
}

void checkReadable(std::istream& in) {
  if (in.fail() || in.eof()) QB_FATAL("istream object not accessible for file read.");
}

// Reads function from an open C file at its current position; the file stays open.
template <typename Function>
void readThroughFile(std::FILE* file, Function& function) {
  if (file == nullptr) QB_FATAL("Null pointer to input file. cannot access file.");
  icfilestream in(file);
  function.read(in);
}

} // namespace

std::string crdFuncClassTName(crdFuncClassT value) { return nameOf(kCrdFuncClassTNames, value); }
std::string explicitFuncTName(explicitFuncT value) { return nameOf(kExplicitFuncTNames, value); }
std::string implicitFuncTName(implicitFuncT value) { return nameOf(kImplicitFuncTNames, value); }
std::string analyticFormTName(analyticFormT value) { return nameOf(kAnalyticFormTNames, value); }

bool crdFuncClassTFromName(const std::string& text, crdFuncClassT& value) {
  return fromName(text, value, crdFuncClassTName, true);
}
bool explicitFuncTFromName(const std::string& text, explicitFuncT& value) {
  return fromName(text, value, explicitFuncTName, false);
}
bool implicitFuncTFromName(const std::string& text, implicitFuncT& value) {
  return fromName(text, value, implicitFuncTName, true);
}
bool analyticFormTFromName(const std::string& text, analyticFormT& value) {
  return fromName(text, value, analyticFormTName, true);
}

std::istream& operator>>(std::istream& in, crdFuncClassT& value) {
  return readByName(in, value, crdFuncClassTFromName);
}
std::istream& operator>>(std::istream& in, explicitFuncT& value) {
  return readByName(in, value, explicitFuncTFromName);
}
std::istream& operator>>(std::istream& in, implicitFuncT& value) {
  return readByName(in, value, implicitFuncTFromName);
}
std::istream& operator>>(std::istream& in, analyticFormT& value) {
  return readByName(in, value, analyticFormTFromName);
}

// ---- CrdDependentFunc ----

void CrdDependentFunc::getDomainBounds(std::vector<double>&, std::vector<double>&) {}
std::string CrdDependentFunc::getName() const { return "none"; }

void ExplicitCrdDependentFunc::readFromFile(std::FILE*) {}
std::istream& ExplicitCrdDependentFunc::read(std::istream& in) { return in; }

// ---- AnalyticCrdDependentFunc ----

void AnalyticCrdDependentFunc::readFromFile(std::FILE* file) { readThroughFile(file, *this); }

// Reads the component count, then for each component its index, form name, parameters and
// coefficients. The indices may come in any order, such as 1 then 0 for two components. Since n
// entries are read and each index must be in range and new, no component is left unset.
std::istream& AnalyticCrdDependentFunc::read(std::istream& in) {
  checkReadable(in);
  const int n = readValueOrFatal<int>(in);
  if (n < 0)
    QB_FATAL("the number of material components must not be negative: " + std::to_string(n) +
             "\n");
  checkInputCount(n, "a component list", "components");
  // The cast is made only after the sign check, as a negative n would turn into a huge count.
  const std::size_t count = static_cast<std::size_t>(n);
  // assign rather than resize, so that a second read on the same object keeps nothing of the
  // first.
  formTypes.assign(count, aft_polynomial);
  formParams.assign(count, {});
  formCoefs.assign(count, {});
  m_orders.assign(count, {});
  m_termCounts.assign(count, 0);
  std::vector<bool> given(count, false);
  for (int read = 0; read < n; ++read) {
    const int i = readValueOrFatal<int>(in);
    if (i < 0 || i >= n) QB_FATAL("input material property vector index out of bounds.");
    const std::size_t k = static_cast<std::size_t>(i);
    // Another entry would stay unset otherwise.
    if (given[k])
      QB_FATAL("the component index " + std::to_string(i) + " is given twice\n");
    given[k] = true;
    // formTypes holds plain ints, and reading straight into it would expect a number; the enum
    // variable selects the reader that takes a name.
    analyticFormT form = aft_polynomial;
    in >> form;
    formTypes[k] = form;
    readVector(in, formParams[k]);
    readVector(in, formCoefs[k]);
    // Has to follow both vector reads, since it compares their sizes and derives the integers used
    // in evaluation.
    checkComponent(i);
  }
  return in;
}

// Checks the coefficient count of component i and stores its orders or term count as integers. A
// polynomial needs the product of (order + 1) over the coordinates: orders {2, 1} give 3 * 2 = 6.
// The other forms take the number of terms from the first parameter and need three coefficients
// per term, so 2 terms also need 6.
void AnalyticCrdDependentFunc::checkComponent(int i) {
  const std::size_t k = static_cast<std::size_t>(i);
  const std::vector<double>& params = formParams[k];
  long long required = 0;
  if (formTypes[k] == aft_polynomial) {
    if (params.empty())
      QB_FATAL("Polynomal orders must be specified for each independent variable.");
    required = 1;
    // The orders are appended below, so a repeated check of the same component must start from an
    // empty list.
    m_orders[k].clear();
    for (double o : params) {
      required = static_cast<long long>(static_cast<double>(required) * (o + 1.0));
      m_orders[k].push_back(static_cast<int>(o));
    }
  } else {
    if (params.empty()) QB_FATAL("Number of function terms must be specified.");
    m_termCounts[k] = static_cast<int>(params[0]);
    required = 3LL * m_termCounts[k];
  }
  // Too many coefficients stop the run as well as too few.
  if (static_cast<long long>(formCoefs[k].size()) != required)
    QB_FATAL("Insufficient function coefficients at function position [" + std::to_string(i) +
             "].");
}

// Overwrites values with one entry per component. It relies on read having filled m_orders and
// m_termCounts, which are sized nowhere else.
void AnalyticCrdDependentFunc::evaluate(const std::vector<double>& x,
                                        std::vector<double>& values) {
  const std::size_t n = formTypes.size();
  values.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<double>& c = formCoefs[i];
    switch (formTypes[i]) {
    case aft_polynomial: values[i] = evaluatePolynomial(x, m_orders[i], c, false, 0, 0); break;
    case aft_harmonic: values[i] = evaluateSineSum(x, m_termCounts[i], c); break;
    case aft_log: values[i] = evaluateLogSum(x, m_termCounts[i], c); break;
    case aft_exponential: values[i] = evaluateExponentialSum(x, m_termCounts[i], c); break;
    default: QB_FATAL("Invalid option.");
    }
  }
}

// Differentiates each component with respect to coordinate index, passing order on to the helper
// of its form. A polynomial accepts any coordinate of x, while the sums depend on x[0] alone.
void AnalyticCrdDependentFunc::derivative(const std::vector<double>& x,
                                          std::vector<double>& values, int index, int order) {
  const std::size_t n = formTypes.size();
  // The zeros are the answer when the return below is taken: nothing varies with a coordinate that
  // x does not have. With two coordinates, index 2 gives 0 for every component.
  values.assign(n, 0.0);
  if (index < 0) QB_FATAL("index out of bounds: must be positive integer.");
  if (static_cast<std::size_t>(index) >= x.size()) return;
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<double>& c = formCoefs[i];
    const int form = formTypes[i];
    if (form == aft_polynomial) {
      values[i] = evaluatePolynomialDerivative(x, m_orders[i], c, index, order);
      continue;
    }
    if (form != aft_harmonic && form != aft_log && form != aft_exponential)
      QB_FATAL("Invalid option.");
    // Tested per component, so index 1 works while all components are polynomials, and a single
    // harmonic, log or exponential one stops the run.
    if (index > 0) QB_FATAL("only derivative w.r.t x0 can be done for univariate functions.");
    const int m = m_termCounts[i];
    if (form == aft_harmonic) values[i] = evaluateSineSumDerivative(x, m, c, index, order);
    else if (form == aft_log) values[i] = evaluateLogSumDerivative(x, m, c, index, order);
    else values[i] = evaluateExponentialSumDerivative(x, m, c, index, order);
  }
}

// ---- PointwiseCrdDependentFunc ----

PointwiseCrdDependentFunc::PointwiseCrdDependentFunc() = default;
// Defined here because the header only forward-declares StatGrid, and unique_ptr needs the
// complete type to delete it.
PointwiseCrdDependentFunc::~PointwiseCrdDependentFunc() = default;

// Guards each use of the grid, which is null before read and after a block that has none.
StatGrid& PointwiseCrdDependentFunc::checkedGrid() const {
  if (!grid) QB_FATAL("the pointwise function was read from a random-field block without a grid\n");
  return *grid;
}

void PointwiseCrdDependentFunc::evaluate(const std::vector<double>& x,
                                         std::vector<double>& values) {
  checkedGrid().evaluate(x, 0.0, values, true);
}

void PointwiseCrdDependentFunc::derivative(const std::vector<double>&, std::vector<double>&, int,
                                           int) {
  QB_FATAL("No derivative implementation for implicit functions.");
}

void PointwiseCrdDependentFunc::getDomainBounds(std::vector<double>& lower,
                                                std::vector<double>& upper) {
  checkedGrid().getDomainBounds(lower, upper);
}

// Tests grid directly instead of calling checkedGrid, so a function without a grid can still be
// asked its name.
std::string PointwiseCrdDependentFunc::getName() const {
  return grid ? grid->fileName : std::string("none");
}

int PointwiseCrdDependentFunc::getFieldType() const { return checkedGrid().getFieldType(); }

void PointwiseCrdDependentFunc::readFromFile(std::FILE* file) { readThroughFile(file, *this); }

std::istream& PointwiseCrdDependentFunc::read(std::istream& in) {
  checkReadable(in);
  // Replaces and deletes any earlier grid. A null result is accepted here and stops the run only
  // when the grid is first needed.
  grid = readRandomField(in);
  return in;
}

// ---- ImplicitCrdDependentFuncNewFake ----

ImplicitCrdDependentFuncNewFake::ImplicitCrdDependentFuncNewFake() = default;
ImplicitCrdDependentFuncNewFake::~ImplicitCrdDependentFuncNewFake() = default;

// m_owned controls the lifetime, while evaluator is the pointer that the other methods use; both
// must change together. An evaluator owned before is deleted by the assignment.
void ImplicitCrdDependentFuncNewFake::ownEvaluator(
    std::unique_ptr<InhomogeneousFunctionEvaluator> owned) {
  m_owned = std::move(owned);
  // Must be taken from m_owned, since the move has left owned empty.
  evaluator = m_owned.get();
  ownsEvaluator = true;
}

// Deletes an evaluator owned so far before storing the new pointer, so borrowed must not be that
// same object.
void ImplicitCrdDependentFuncNewFake::borrowEvaluator(InhomogeneousFunctionEvaluator* borrowed) {
  m_owned.reset();
  evaluator = borrowed;
  ownsEvaluator = false;
}

// evaluator is public and starts as null, so it is checked at each use instead of once when it is
// set.
InhomogeneousFunctionEvaluator& ImplicitCrdDependentFuncNewFake::checkedEvaluator() {
  QB_CHECK(evaluator != nullptr, "the evaluator-backed function " + name + " holds no evaluator\n");
  return *evaluator;
}

// The evaluator appends, unlike the analytic function, which replaces the contents; a caller that
// reuses one list for several points has to clear it in between.
void ImplicitCrdDependentFuncNewFake::evaluate(const std::vector<double>& x,
                                               std::vector<double>& values) {
  checkedEvaluator().evaluateMaterialValues(x, values);
}

void ImplicitCrdDependentFuncNewFake::derivative(const std::vector<double>&,
                                                 std::vector<double>&, int, int) {
  QB_FATAL("Function not implemented\n");
}

void ImplicitCrdDependentFuncNewFake::getDomainBounds(std::vector<double>& lower,
                                                      std::vector<double>& upper) {
  checkedEvaluator().getDomainBounds(lower, upper);
}

// ---- factory ----

std::unique_ptr<CrdDependentFunc> readCrdDependentFunc(std::istream& in) {
  checkReadable(in);
  crdFuncClassT type = cfc_explicit;
  in >> type;
  if (type == cfc_explicit) {
    // The form word is read to consume and check it. With a single name in the table there is
    // nothing to choose afterwards.
    explicitFuncT form = eft_analytical;
    in >> form;
    auto f = std::make_unique<AnalyticCrdDependentFunc>();
    f->kind = 0;
    f->read(in);
    return f;
  }
  if (type == cfc_implicit) {
    implicitFuncT form = ift_pointwise;
    in >> form;
    auto f = std::make_unique<PointwiseCrdDependentFunc>();
    f->kind = 1;
    f->read(in);
    return f;
  }
  // Only cfc_implicitNew gets here, as an unknown word has already stopped the run in the reader.
  // Nothing after the class word is consumed, and the caller must test for null.
  return nullptr;
}

}  // namespace qb

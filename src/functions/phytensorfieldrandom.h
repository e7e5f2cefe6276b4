// Coordinate-dependent material functions: at a point they give one value per material
// component. Formulae per component (analytic), values of a random field on a statistical grid
// (pointwise), and values of an inhomogeneous function evaluator; the factory reads the first two
// from a function file.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qb {

class InhomogeneousFunctionEvaluator;
class StatGrid;

enum crdFuncClassT : int { cfc_explicit = 0, cfc_implicit = 1, cfc_implicitNew = 2 };
enum explicitFuncT : int { eft_analytical = 0 };
enum implicitFuncT : int { ift_pointwise = 0 };
enum analyticFormT : int {
  aft_polynomial = 0,
  aft_harmonic = 1,
  aft_log = 2,
  aft_exponential = 3
};

// Names by value; a value without a name stops with "invalid type\n".
std::string crdFuncClassTName(crdFuncClassT value);
std::string explicitFuncTName(explicitFuncT value);
std::string implicitFuncTName(implicitFuncT value);
std::string analyticFormTName(analyticFormT value);
// Values by name (crdFuncClassT, implicitFuncT and analyticFormT compare with the lower-case
// name, explicitFuncT exactly); a text that matches no name stops with "invalid type\n".
bool crdFuncClassTFromName(const std::string& text, crdFuncClassT& value);
bool explicitFuncTFromName(const std::string& text, explicitFuncT& value);
bool implicitFuncTFromName(const std::string& text, implicitFuncT& value);
bool analyticFormTFromName(const std::string& text, analyticFormT& value);
std::istream& operator>>(std::istream& in, crdFuncClassT& value);
std::istream& operator>>(std::istream& in, explicitFuncT& value);
std::istream& operator>>(std::istream& in, implicitFuncT& value);
std::istream& operator>>(std::istream& in, analyticFormT& value);

class CrdDependentFunc {
public:
  virtual ~CrdDependentFunc() = default;
  virtual void evaluate(const std::vector<double>& x, std::vector<double>& values) = 0;
  virtual void derivative(const std::vector<double>& x, std::vector<double>& values, int index,
                          int order) = 0;
  // The base leaves both lists as they are.
  virtual void getDomainBounds(std::vector<double>& lower, std::vector<double>& upper);
  virtual std::string getName() const;

  // 0 for the explicit family, 1 for the implicit one.
  int kind = 0;
};

class ExplicitCrdDependentFunc : public CrdDependentFunc {
public:
  // The base reads nothing.
  virtual void readFromFile(std::FILE* file);
  virtual std::istream& read(std::istream& in);

  std::vector<int> formTypes;
  std::vector<std::vector<double>> formParams;
  std::vector<std::vector<double>> formCoefs;
};

class ImplicitCrdDependentFunc : public CrdDependentFunc {
public:
  ImplicitCrdDependentFunc() { kind = 1; }
  virtual int getFieldType() const = 0;
  virtual void readFromFile(std::FILE* file) = 0;
  virtual std::istream& read(std::istream& in) = 0;
};

// One formula per component: a tensor-product polynomial of the coordinates, or a sum of sines,
// logarithms or exponentials of the first coordinate.
class AnalyticCrdDependentFunc : public ExplicitCrdDependentFunc {
public:
  void evaluate(const std::vector<double>& x, std::vector<double>& values) override;
  void derivative(const std::vector<double>& x, std::vector<double>& values, int index,
                  int order) override;
  void readFromFile(std::FILE* file) override;
  std::istream& read(std::istream& in) override;
  void checkComponent(int i);

private:
  // Per component: the polynomial orders, or the term count, as integers.
  std::vector<std::vector<int>> m_orders;
  std::vector<int> m_termCounts;
};

// Values of a random field on a statistical grid, read from a random-field block. A block without
// a grid leaves none: the function then stops when it is evaluated.
class PointwiseCrdDependentFunc : public ImplicitCrdDependentFunc {
public:
  PointwiseCrdDependentFunc();
  ~PointwiseCrdDependentFunc() override;
  void evaluate(const std::vector<double>& x, std::vector<double>& values) override;
  void derivative(const std::vector<double>& x, std::vector<double>& values, int index,
                  int order) override;
  void getDomainBounds(std::vector<double>& lower, std::vector<double>& upper) override;
  // The grid's file name ("none" without a grid).
  std::string getName() const override;
  int getFieldType() const override;
  void readFromFile(std::FILE* file) override;
  std::istream& read(std::istream& in) override;

  std::unique_ptr<StatGrid> grid;

private:
  StatGrid& checkedGrid() const;
};

// Values of an inhomogeneous function evaluator, which it owns or borrows.
class ImplicitCrdDependentFuncNewFake : public CrdDependentFunc {
public:
  ImplicitCrdDependentFuncNewFake();
  ~ImplicitCrdDependentFuncNewFake() override;
  void ownEvaluator(std::unique_ptr<InhomogeneousFunctionEvaluator> owned);
  // The caller keeps the evaluator alive and deletes it.
  void borrowEvaluator(InhomogeneousFunctionEvaluator* borrowed);
  // Appends the evaluator's values at x to values.
  void evaluate(const std::vector<double>& x, std::vector<double>& values) override;
  void derivative(const std::vector<double>& x, std::vector<double>& values, int index,
                  int order) override;
  void getDomainBounds(std::vector<double>& lower, std::vector<double>& upper) override;
  std::string getName() const override { return name; }

  bool ownsEvaluator = true;
  InhomogeneousFunctionEvaluator* evaluator = nullptr;
  std::string name;

private:
  InhomogeneousFunctionEvaluator& checkedEvaluator();
  std::unique_ptr<InhomogeneousFunctionEvaluator> m_owned;
};

// Reads "explicit analytical ...", "implicit pointwise ..." or "implicitnew" (which makes no
// function: null).
std::unique_ptr<CrdDependentFunc> readCrdDependentFunc(std::istream& in);

}  // namespace qb

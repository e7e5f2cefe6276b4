// Point values of the elastic constants, density and normal strength of a two-dimensional solid
// whose properties vary in space: a database of harmonic-sum functions, rescaled into numbers,
// modulates nominal constants. Points are first mapped into the reference cube [-0.5, 0.5]^3.
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "functions/function1t3d.h"

namespace qb {

// One number of the database: a base function's value, optionally through a modifier.
struct FunctionDBNumber {
  ABModifier abModifier;
  bool hasModifier = false;
  int functionIndex = 0;

  // Finds the modifier's a and b from the base function's final statistics.
  void setUp(double fmean, double fmin, double fmax, bool minMaxExact);
  double valueFrom(double f) const {
    return hasModifier ? abModifier.a + abModifier.b * f : f;
  }
};
std::istream& operator>>(std::istream& in, FunctionDBNumber& number);

class FunctionDB {
public:
  std::vector<std::unique_ptr<Function1t3D>> baseFunctions;
  std::vector<FunctionDBNumber> numbers;

  // Reads the block, then checks the indices and sets up every function and number.
  void read(std::istream& in);
  void readEntries(std::istream& in);
  // Every number (N) and every base function value (f) at the reference point X.
  void evaluate(const std::vector<double>& X, std::vector<double>& N,
                std::vector<double>& f) const;
};

class InhomogeneousFunctionEvaluator {
public:
  InhomogeneousFunctionEvaluator();

  void read(std::istream& in);
  // Derives the stiffness, the transform and the bounds; runs once (later calls do nothing), and
  // on the first evaluation when nobody called it.
  void setUp();

  // Appends sn, sn, C00, C01, C11, C02, C12, C22, E, nu, rho, (C00 + C11 + 2 C01)/4, 1.
  void evaluateMaterialValues(const std::vector<double>& x, std::vector<double>& values);
  void evaluateFractureStrength(const std::vector<double>& x, double thetaDegree, double& sn,
                                double& angleFactor, bool wantAngleFactor);
  void getDomainBounds(std::vector<double>& xMin, std::vector<double>& xMax);

  void computeMaterialConstants(const std::vector<double>& N, double& E_, double& nu_,
                                double& rho_, double& C00_, double& C01_, double& C02_,
                                double& C11_, double& C12_, double& C22_) const;
  double computeSn(const std::vector<double>& N) const;

  double E = 1.0;
  double nu = 0.3;
  double rho = 1.0;
  bool isPlaneStrain = true;
  double snScale = 1.0;
  std::vector<double> crdXMin, crdXMax;
  std::vector<double> crdTConst{0.0, 0.0, 0.0};
  std::vector<double> crdTFactor{1.0, 1.0, 1.0};
  FunctionDB functionDB;
  double C00divC11_constFactor = 1.0;
  int index_C00divC11_exp = -1;
  int index_C00divC11_factor = -1;
  int index_Cfactor = -1;
  int index_Efactor = -1;
  int index_rhoFactor = -1;
  int index_sigma_n = -1;
  int fractureAngleDependent = -1;
  double A2absConst = 0.0;
  int index_A2Abs = -1;
  double thetaMinDegreeConst = 0.0;
  int index_thetaMinDegree = -1;

  // Derived by setUp.
  double C00 = 0.0, C01 = 0.0, C02 = 0.0, C11 = 0.0, C12 = 0.0, C22 = 0.0;
  double C00plusC11 = 0.0;
  std::vector<double> refMin, refMax;

private:
  // The numbers at x into m_N (only those an index key reads, and only the base functions they
  // read).
  void computeNumbers(const std::vector<double>& x);

  bool m_isSetUp = false;
  std::vector<int> m_usedNumbers;
  std::vector<int> m_usedFunctions;
  std::vector<double> m_X, m_N, m_f;
};

}  // namespace qb

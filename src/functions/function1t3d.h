// Scalar functions of one to three coordinates: harmonic sums with their statistics (mean, min,
// max), the linear a/b modifier that rescales a function onto target statistics, and the factors
// or additions chosen per half-axis or quadrant.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qb {

enum funT : int { funT_harmonic_sum = 0 };
enum harmonicT : int { ht_const = 0, ht_cos = 1, ht_sin = 2 };
enum modifierT : int {
  mod_ab = 0,
  mod_mean = 1,
  mod_meanSpan = 2,
  mod_meanMin = 3,
  mod_meanMax = 4,
  mod_meanRatio = 5,
  mod_minMax = 6
};
enum pieceT : int { piece_none = 0, piece_square = 1 };

std::istream& operator>>(std::istream& in, funT& value);
std::ostream& operator<<(std::ostream& out, funT value);
std::istream& operator>>(std::istream& in, modifierT& value);
std::ostream& operator<<(std::ostream& out, modifierT value);
bool harmonicTFromName(const std::string& name, harmonicT& value);
bool pieceTFromName(const std::string& name, pieceT& value);

// A switch whose first character decides: y or 1 true, n or 0 false, anything else leaves value.
// The end of the input stops with "invalid file format for reading boolean\n".
void readFirstCharBool(std::istream& in, bool& value);
// "{ numbers }" appended to values; words that are not numbers are skipped. A first word other
// than "{" stops with openingMessage, the end of the input before "}" stops naming the list.
void appendValueList(std::istream& in, std::vector<double>& values,
                     const std::string& openingMessage);

// Which statistics of a function a modifier mode needs.
void modifierNeeds(modifierT type, bool& needsMean, bool& needsActualMinMax);

// Solves a11 x + a12 y = r1, a21 x + a22 y = r2 by Cramer's rule; false (x, y untouched) when the
// determinant is exactly zero.
bool solve2x2(double a11, double a12, double a21, double a22, double r1, double r2, double& x,
              double& y);

// One factor of a harmonic term: 1, cos(m pi x) or sin(m pi x).
struct DimTerm {
  harmonicT ht = ht_const;
  int m = 0;
  bool isEven = true;
  double mPi = 0.0;
  void setDerived();
};
std::ostream& operator<<(std::ostream& out, const DimTerm& term);

// f -> a + b f, with a and b found from the function's statistics and the targets vals.
class ABModifier {
public:
  modifierT m_type = mod_ab;
  double a = 0.0;
  double b = 1.0;
  std::vector<double> vals;
  bool flip_mM = false;

  // Sets a and b; false when they cannot be found. A vals list shorter than the mode reads stops.
  bool computeCoefficients(double fmin, double fmax, double mean);
  // computeCoefficients, stopping when they cannot be found or when the mode needs a min and max
  // that the function does not reach (minMaxExact false).
  void setUpFromStatistics(double fmin, double fmax, double mean, bool minMaxExact);
};
std::istream& operator>>(std::istream& in, ABModifier& modifier);

class KeywordBlock;

class Function1t3D {
public:
  virtual ~Function1t3D() = default;
  virtual int getDim() const = 0;
  virtual std::istream& read(std::istream& in) = 0;
  virtual double evaluate(const std::vector<double>& x) const = 0;
  virtual void print(std::ostream& out) const = 0;

  // The value with the modifier, the factor and the addition applied.
  double value(const std::vector<double>& x) const;
  // Modifier coefficients and final statistics; repeatable.
  void setUpStatistics();
  // Reads a token into buf; true when it was a shared keyword, whose value is then read too.
  bool readCommonKeyword(std::istream& in, std::string& buf);

  bool domainSym = true;
  bool minMaxExact = false;
  pieceT factorType = piece_none;
  std::vector<double> factorValues;
  pieceT additionType = piece_none;
  std::vector<double> additionValues;
  ABModifier constPlusFuncMod;
  bool hasConstPlusFuncMod = false;

  // Raw statistics (computed when a body is read, or given by meanFun, minFun, maxFun).
  double meanRaw = 0.0, minRaw = 0.0, maxRaw = 0.0;
  double meanFun = 0.0, minFun = 0.0, maxFun = 0.0;
  bool meanGiven = false, minGiven = false, maxGiven = false;
  // Final statistics, after the modifier.
  double mean = 0.0, min = 0.0, max = 0.0;

protected:
  // Binds the shared keywords into a body reader.
  void addCommonKeys(KeywordBlock& block);
  // Replaces computed raw statistics by the given ones.
  void applyGivenStatistics();

private:
  void readCommonValue(const std::string& key, std::istream& in);
};

class HarmonicSum1Dt3D : public Function1t3D {
public:
  int getDim() const override { return dim; }
  std::istream& read(std::istream& in) override;
  double evaluate(const std::vector<double>& x) const override;
  void print(std::ostream& out) const override;

  int dim = 1;
  int numTerms = 0;
  std::vector<double> coefs;
  std::vector<std::vector<DimTerm>> terms;

private:
  void readTerms(std::istream& in);
  void computeRawStatistics();
};

std::unique_ptr<Function1t3D> createFunction1t3D(funT type);

}  // namespace qb

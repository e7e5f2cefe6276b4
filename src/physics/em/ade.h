// Dispersion data of the electromagnetic materials: the record that a level-2 generic number of a
// dispersive (auxiliary-differential-equation) term carries, its factory, and the two questions
// the instruction builder asks of a term.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "common/phyauxfunctions.h"
#include "tensor/gtensorfld.h"

namespace qb {

// The type code of the only dispersion record.
constexpr int kADEDataType = 1;

class gADE : public datGL2 {
public:
  gADE() : datGL2(kADEDataType) {}
  ~gADE() override;

  // Coefficients of the equation by key (numerator and denominator powers).
  std::map<int, double> coefficients;
  valDepT valueDependence = vd_neval;
  // Not negative: the term's sub-terms enter the current J.
  int currentIndex = 0;
  // Per sub-term: how many terms it adds (positive: active).
  std::vector<int> counts;
  int numVariables = 0;
  // Per variable: whether a field coefficient and a source coefficient are present (not negative
  // when present), and their values.
  std::vector<int> fieldCoefficientPresent;
  std::vector<double> fieldCoefficient;
  std::vector<int> sourceCoefficientPresent;
  std::vector<double> sourceCoefficient;
  // Negative for a plain conductivity without dynamics.
  int kind = 0;
  double conductivity = 0.0;

  // Sets the record up from the numerator (first level-1 entry) and denominator (second) of a
  // level-2 number. The general rational equation is not available: after writing both entries
  // to the console it stops.
  [[noreturn]] void setUpFromNumber(const gNumberL2& number, int maxPower);
};

// A new default record of the type; only type 1 (gADE) exists, any other stops.
std::unique_ptr<datGL2> createDatGL2(int type);

// One dispersive term: a level-2 entry and the dispersion record it holds.
class ADETerm {
public:
  explicit ADETerm(const gNumberL2& entry) : entry_(&entry) {}
  // The record has a current index, so its sub-terms enter J.
  bool contributesToJ() const;
  // Entry i of the record's counts is positive.
  bool isEntryActive(int i) const;

private:
  const gADE& data() const;
  const gNumberL2* entry_ = nullptr;
};

// Start-up of the lower electromagnetics library: installs the dispersion-record factory that
// copies of generic numbers use.
void registerEMBase();

}  // namespace qb

// The adaptive error record of an element (and of a cell of the spacetime front): per physics, the
// history of error computations of each adaptive error term with its a-priori error model
// e = C * h^(a * min(p, s) + b), the error bounds and the polynomial orders.
#pragma once

#include <deque>
#include <iosfwd>
#include <memory>
#include <vector>

#include "common/phyauxfunctions.h"
#include "tensor/phytensor.h"

namespace qb {

// An owned tensor, or none; copies copy the tensor.
class femError_ownedTensor : public std::unique_ptr<vTensor<double>> {
public:
  femError_ownedTensor() = default;
  femError_ownedTensor(std::unique_ptr<vTensor<double>> tensor)
      : std::unique_ptr<vTensor<double>>(std::move(tensor)) {}
  femError_ownedTensor(const femError_ownedTensor& other)
      : std::unique_ptr<vTensor<double>>(other ? std::make_unique<vTensor<double>>(*other)
                                               : nullptr) {}
  femError_ownedTensor& operator=(const femError_ownedTensor& other) {
    if (this != &other) reset(other ? new vTensor<double>(*other) : nullptr);
    return *this;
  }
  femError_ownedTensor(femError_ownedTensor&&) noexcept = default;
  femError_ownedTensor& operator=(femError_ownedTensor&&) noexcept = default;
  femError_ownedTensor& operator=(std::unique_ptr<vTensor<double>> tensor) noexcept {
    std::unique_ptr<vTensor<double>>::operator=(std::move(tensor));
    return *this;
  }
};

// One computation of one adaptive error term.
struct femError_computation {
  int a = 2;                                    // rate factor of the error model
  int b = 2;                                    // rate offset of the error model
  double bKCorrection = 1.0;                    // exponent correction of the regularity indicator
  double C = -1.0;                              // error-model constant; negative: not computed
  double effective_inflow_C = -2.0;             // largest C over the inflow facets
  double K_indicator = -3.0;                    // last regularity indicator value
  double effective_inflow_k_indicator = -4.0;   // largest indicator over the inflow facets
  double E = -1.0;                              // target error (the term's tolerance)
  double e = 0.0;                               // computed error
  femError_ownedTensor e_tNorm;                 // error tensor for the regularity indicator
  double e_Norm = -1.0;                         // its norm; negative: not computed
  double hSize = -1.0;                          // element size
  double pUncut = 0.0;                          // order the model demands before clipping
  int pTarget = 0;                              // order chosen
  int p = -1;                                   // order of the solution that produced e
  int s = 2147483647;                           // regularity
  double E_lowerMaker = 0.8;                    // lower bound factor
  double E_upperMaker = 1.0;                    // upper bound factor
  bool bTemporary = false;                      // made only for a trial decision

  // The order that reaches E with this computation's C at element size x. Writes the order the
  // model demands (pUncutOut) and that order rounded up and clipped to s (orderOut, 0 when the
  // demand is not positive); returns the remainder pUncutOut - orderOut (pUncutOut itself when it
  // is not positive). A size of 1 or a non-numeric demand gives +infinity: no order reaches E.
  double requiredOrder(double x, double& pUncutOut, int& orderOut) const;
  // The order for the next solve by method; sets pTarget (and pUncut for the estimating methods)
  // and returns the remainder the order leaves. flag: 1 when the order falls short, 2 when it
  // was clipped at pMax, 0 otherwise (the estimating methods only).
  double decideOrder(int pMax, int pMin, int pRef, int pPrev, int decisionClass,
                     polyAdaptOptionT method, int& flag);
  // Sets a new computation up from the front of queue (the previous one) and decides its order;
  // returns the remainder.
  double initFromPrevious(std::deque<femError_computation>& queue, int pMax, int pMin, int pCur,
                          int decisionClass, polyAdaptOptionT method, int& flag,
                          errorMergingOptionT mergingOption, bool redecide, int sIn);
  // The regularity that the error history supports: -1 when not checked, 2147483647 when
  // unbounded. x is the previous constant of the error model.
  int regularityEstimate(regularityCheckT option, double x, int pMin);
  // Merges the front computations of the inflow facets (fronts[0] first) into this one.
  void mergeFromFronts(const std::vector<const femError_computation*>& fronts,
                       f2eErrorMergingOptionT option);
  // The exponent a * min(pIn, s) + b of the error model.
  double modelExponent(int pIn) const;
};

// base^exponent; an exponent of 2 is a square.
double errorModelPower(double base, double exponent);

// The adaptive error terms of one physics of an element.
struct femError_physicsTerm {
  // Per adaptive term, its computations, the newest at the front.
  std::vector<std::deque<femError_computation>> error_errorTerms;
  std::vector<double> E_lower;  // lower error bound per adaptive term
  std::vector<double> E_upper;  // upper error bound per adaptive term
  int pMin = -1;                // smallest allowed order
  int pMax = -1;                // largest allowed order
  int p = -1;                   // current order
  int pTarget = -1;             // order for the next solve
  int s = -1;                   // regularity
  double hSize = -1.0;          // element size

  // Takes the element's term of the same physics: a copy of each front computation goes to the
  // front of the matching queue, and the bounds and orders are copied. A term with other queues
  // must have none.
  void copyFrom(const femError_physicsTerm& source);
};

class femError_elementBaseTerm {
public:
  std::vector<femError_physicsTerm> physics_errorTerms;  // in the element's physics order
  double elementSize = 0.0;  // element size h of the error model, set with the element's orders
  // The adaptivity verdict: 1 refine, 0 keep, 2 (or the configured verdict) before the check.
  int adaptivtyFlag = 0;

  // Starts with the current run's initial adaptivity flag (0 when hp-adaptivity is off or no run
  // configuration is current).
  femError_elementBaseTerm();
  femError_elementBaseTerm(const femError_elementBaseTerm&) = default;
  femError_elementBaseTerm& operator=(const femError_elementBaseTerm&) = default;
  virtual ~femError_elementBaseTerm() = default;

  // Copy assignment; then the flag is 0 when clearFlag is set.
  void assign(const femError_elementBaseTerm& other, bool clearFlag);
  bool isEmpty() const { return physics_errorTerms.empty(); }

  // The text dump.
  virtual void print(std::ostream& out) const;
};

std::ostream& operator<<(std::ostream& out, const femError_computation& computation);
std::ostream& operator<<(std::ostream& out, const femError_physicsTerm& term);
std::ostream& operator<<(std::ostream& out, const femError_elementBaseTerm& record);

}  // namespace qb

/*
 * Applies the error model in both directions: from a computed error to the constant C or a
 * regularity, and from a target error to a polynomial order. initFromPrevious takes over the model
 * of the queue's front computation and either lets decideOrder choose an order, through
 * requiredOrder for the local estimate, or keeps the former one. mergeFromFronts combines the
 * inflow facets' computations, copyFrom hands front computations from one record to another, and
 * the stream operators write the nested records as text.
 */
#include "physics/error/phyerror.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "common/binaryio.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "common/phymath.h"

namespace qb {

namespace {

constexpr double kSmallest = 2.2250738585072014e-308;
constexpr int kUnbounded = 2147483647;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An order in floating point made an int after it has been clipped to the int range.
int toOrder(double order) {
  // Written as a negation so that NaN also lands here; casting NaN or a value outside the int
  // range would be undefined.
  if (!(order > -2147483648.0)) return std::numeric_limits<int>::min();
  if (order >= 2147483647.0) return kUnbounded;
  return static_cast<int>(order);
}

// The logarithm of an element size, or 0 where it cannot divide (a size of 1).
bool usableLogSize(double h, double& logH) {
  logH = std::log(h);
  return std::isfinite(logH) && std::abs(logH) >= 1e-12;
}

}  // namespace

double errorModelPower(double base, double exponent) {
  return exponent == 2.0 ? base * base : std::pow(base, exponent);
}

double femError_computation::modelExponent(int pIn) const {
  // Orders above s add nothing to the rate: with a = 2, b = 2 and s = 3, pIn = 5 gives 2 * 3 + 2 =
  // 8, the same as pIn = 3.
  return static_cast<double>(a) * static_cast<double>(std::min(pIn, s)) + static_cast<double>(b);
}

double femError_computation::requiredOrder(double x, double& pUncutOut, int& orderOut) const {
  if (std::abs(C) > kSmallest) {
    double logX = 0.0;
    // Solves E = C * x^(a * p + b) for p. With E = 1e-7, C = 1, x = 0.1 and a = b = 2 the demand
    // is about (7 - 2) / 2 = 2.5, the order 3 and the remainder -0.5; with s = 2 the order stops
    // at 2 and the remainder is +0.5, a shortfall.
    const double demand =
        usableLogSize(x, logX) ? (std::log(E / C) / logX - b) / static_cast<double>(a) : kInfinity;
    // NaN arises when E and C differ in sign, since the logarithm then has a negative argument.
    pUncutOut = std::isnan(demand) ? kInfinity : demand;
  } else {
    // A vanishing constant predicts no error at any order, so a tiny negative demand leads to
    // order 0 below.
    pUncutOut = -kSmallest;
  }
  if (pUncutOut <= 0.0) {
    orderOut = 0;
    return pUncutOut;
  }
  const double order = std::min(std::ceil(pUncutOut), static_cast<double>(s));
  orderOut = toOrder(order);
  return pUncutOut - order;
}

double femError_computation::decideOrder(int pMax, int pMin, int pRef, int pPrev,
                                         int decisionClass, polyAdaptOptionT method, int& flag) {
  double r = 0.0;
  switch (method) {
  // This choice and fe2e_pMax return before the common part, so flag and pUncut keep their old
  // values and pMin is not enforced.
  case f2ep_pMinConfig:
    pTarget = std::min(s, pRef);
    return 0.0;
  case fe2ep_pLocalEstimate:
    r = requiredOrder(hSize, pUncut, pTarget);
    break;
  case fe2e_eqPrevP_inc1_4Refine: {
    // A negative pPrev falls back to pMin. With pPrev = 2, decisionClass = 1, pMin = 1 and s = 2,
    // q is 3, pTarget 2 and the remainder 1.
    int q = (pPrev < 0 ? pMin : pPrev) + (decisionClass == 1 ? 1 : 0);
    q = std::max(q, pMin);
    pUncut = q;
    pTarget = std::min(q, s);
    r = pUncut - pTarget;
    break;
  }
  case fe2e_pMax:
    pTarget = std::min(s, pMax);
    return 0.0;
  default:
    QB_FATAL("invalid polyDecisionMethod\n");
  }
  flag = r > 0.0 ? 1 : 0;
  // The remainder is measured again from the cut order: a demand of 4.3 rounds up to 5, and pMax =
  // 4 leaves about 0.3 with flag 2.
  if (pTarget > pMax) {
    pTarget = pMax;
    flag = 2;
    r = pUncut - pMax;
  }
  // Comes after the pMax cut, so pMin wins if the two bounds conflict.
  if (pTarget < pMin) {
    pTarget = pMin;
    r = pUncut - pMin;
  }
  return r;
}

double femError_computation::initFromPrevious(std::deque<femError_computation>& queue, int pMax,
                                              int pMin, int pCur, int decisionClass,
                                              polyAdaptOptionT method, int& flag,
                                              errorMergingOptionT mergingOption, bool redecide,
                                              int sIn) {
  if (queue.empty()) QB_FATAL("no previous solution!\n");
  femError_computation& previous = queue.front();
  E = previous.E;
  E_lowerMaker = previous.E_lowerMaker;
  E_upperMaker = previous.E_upperMaker;
  hSize = previous.hSize;
  if (queue.size() > 1 && mergingOption != pa_prevSln)
    QB_FATAL("more advanced options for the transfer of error term from previous p-adaptive "
             "solutions to current value are not implemented. 3 values (a, b, s) should be set, "
             "if sIn > 0, should set s = sIn)");
  s = sIn > 0 ? sIn : previous.s;
  a = previous.a;
  b = previous.b;
  bKCorrection = previous.bKCorrection;
  // A negative C is computed on first use and stored back in the queue, so later calls reuse it.
  // modelExponent reads this object's a, b and s, which therefore have to be set above. With e =
  // 2e-4, hSize = 0.1, a = b = 2 and pCur = 1 the exponent is 4 and C about 2.
  if (previous.C < 0.0) previous.C = previous.e / errorModelPower(hSize, modelExponent(pCur));
  C = previous.C;
  effective_inflow_C = previous.effective_inflow_C;
  effective_inflow_k_indicator = previous.effective_inflow_k_indicator;
  // A lower s can invalidate the earlier order, so it forces a new decision; otherwise the old
  // target is kept, raised to pMin if below it, and flag is not written.
  if (redecide || s < previous.s)
    return decideOrder(pMax, pMin, 0, previous.pTarget, decisionClass, method, flag);
  pTarget = std::max(previous.pTarget, pMin);
  pUncut = previous.pUncut;
  const int pAllowed = std::min(pMax, s);
  if (pAllowed < pTarget)
    QB_FATAL("since within this if statement s is not changed from last time and pMax shouldn't "
             "have been changed, it shouldn't be possible that last solution's pTarget being "
             "larger than acceptable value. Check the code!\n");
  return static_cast<double>(pTarget) - static_cast<double>(pAllowed);
}

int femError_computation::regularityEstimate(regularityCheckT option, double x, int pMin) {
  switch (option) {
  case reg_no:
    return -1;
  case reg_convergence_rate_check: {
    if (x <= kSmallest) return kUnbounded;
    double logH = 0.0;
    if (!usableLogSize(hSize, logH)) return kUnbounded;
    // Solves e = x * hSize^(a * sigma + b) for sigma. With e = 2.5e-6, x = 1, hSize = 0.1 and a =
    // b = 2, sigma is about 1.8 and rounds to 2: p = 2 counts as reached and gives unbounded,
    // while p = 3 yields 1 by truncation.
    const double sigma = (std::log(e / x) / logH - b) / static_cast<double>(a);
    if (std::isnan(sigma)) return kUnbounded;
    if (std::floor(sigma + 0.5) >= static_cast<double>(p)) return kUnbounded;
    if (sigma <= 0.0) return 0;
    return toOrder(sigma);
  }
  case reg_Krivodonova_indicator: {
    // Negated so that NaN fails as well as the -1 that marks a norm not computed.
    if (!(e_Norm >= 0.0)) QB_FATAL("e_Norm is not computed\n");
    bool bothSmall = false;
    const double exponent = static_cast<double>(a) * 0.5 * static_cast<double>(p) + bKCorrection;
    const double K =
        divideWithTolerance(e, e_Norm * errorModelPower(hSize, exponent), 1e-45, bothSmall);
    K_indicator = K;
    return K >= 1.0 ? pMin : kUnbounded;
  }
  default:
    QB_FATAL("invalid choice for regularity check\n");
  }
}

void femError_computation::mergeFromFronts(const std::vector<const femError_computation*>& fronts,
                                           f2eErrorMergingOptionT option) {
  if (fronts.empty()) QB_FATAL("numInflowFacets should have more than inflow facets\n");
  // The first front supplies starting values, and the loop moves the model toward the cautious
  // side: lowest rate and regularity, largest constant and orders. E and the bound factors come
  // from the first alone.
  const femError_computation& first = *fronts[0];
  a = first.a;
  b = first.b;
  C = first.C;
  K_indicator = first.K_indicator;
  E = first.E;
  s = first.s;
  E_lowerMaker = first.E_lowerMaker;
  E_upperMaker = first.E_upperMaker;
  bKCorrection = first.bKCorrection;
  if (option != f2e_eConservative) QB_FATAL("invalid f2e_errorTT\n");
  p = first.p;
  pTarget = first.pTarget;
  pUncut = first.pUncut;
  for (std::size_t i = 1; i < fronts.size(); ++i) {
    const femError_computation& other = *fronts[i];
    a = std::min(a, other.a);
    b = std::min(b, other.b);
    C = std::max(C, other.C);
    K_indicator = std::max(K_indicator, other.K_indicator);
    s = std::min(s, other.s);
    pTarget = std::max(pTarget, other.pTarget);
    p = std::max(p, other.p);
    pUncut = std::max(pUncut, other.pUncut);
    if (other.bKCorrection != first.bKCorrection)
      QB_FATAL("bKCorrection should be constanct for a given physics and spatial dimension\n");
  }
  effective_inflow_C = C;
  effective_inflow_k_indicator = K_indicator;
}

void femError_physicsTerm::copyFrom(const femError_physicsTerm& source) {
  if (error_errorTerms.size() != source.error_errorTerms.size()) {
    if (!error_errorTerms.empty()) QB_FATAL("invalid size (frontTerm.size() != 0)\n");
    error_errorTerms.resize(source.error_errorTerms.size());
  }
  // Entries already in a queue stay behind the new front, and an empty source queue adds nothing.
  for (std::size_t k = 0; k < error_errorTerms.size(); ++k)
    if (!source.error_errorTerms[k].empty())
      error_errorTerms[k].push_front(source.error_errorTerms[k].front());
  E_lower = source.E_lower;
  E_upper = source.E_upper;
  pMin = source.pMin;
  pMax = source.pMax;
  p = source.p;
  pTarget = source.pTarget;
  s = source.s;
  hSize = source.hSize;
}

femError_elementBaseTerm::femError_elementBaseTerm()
    : adaptivtyFlag(currentCoordinateFacts().initialAdaptivityFlag) {}

void femError_elementBaseTerm::assign(const femError_elementBaseTerm& other, bool clearFlag) {
  *this = other;
  // Must follow the assignment, which copies the other record's flag.
  if (clearFlag) adaptivtyFlag = 0;
}

void femError_elementBaseTerm::print(std::ostream& out) const {
  out << "adaptivtyFlag\t" << adaptivtyFlag << '\n'
      << "elementSize\n" << elementSize << '\n'
      << "physics_errorTerms\t" << physics_errorTerms.size() << '\n';
  for (std::size_t i = 0; i < physics_errorTerms.size(); ++i)
    out << "physics#_" << i << '\n' << physics_errorTerms[i] << '\n';
}

std::ostream& operator<<(std::ostream& out, const femError_computation& c) {
  out << "a\t" << c.a << "\tb\t" << c.b << "\tC\t" << c.C << "\teffective_inflow_C\t"
      << c.effective_inflow_C << "\tK-indicator\t" << c.K_indicator
      << "\teffective_inflow_k_indicator\t" << c.effective_inflow_k_indicator << "\tE\t" << c.E
      << "\te\t" << c.e << "\thSize\t" << c.hSize << "\tpUncut\t" << c.pUncut << "\tpTarget\t"
      << c.pTarget << "\tp\t" << c.p << "\ts\t" << c.s << "\tE_lowerMaker\t" << c.E_lowerMaker
      << "\tE_upperMaker\t" << c.E_upperMaker << "\tbTemporary\t" << c.bTemporary << '\n'
      << "\tbKCorrection\t" << c.bKCorrection << "\te_Norm\t" << c.e_Norm << "\ne_tNorm\n";
  if (c.e_tNorm)
    out << *c.e_tNorm;
  else
    out << "NULLTENSOR";
  return out << '\n';
}

std::ostream& operator<<(std::ostream& out, const femError_physicsTerm& t) {
  out << "pMin\t" << t.pMin << "\tpMax\t" << t.pMax << "\tp\t" << t.p << "\tpTarget\t"
      << t.pTarget << "\ts\t" << t.s << "\thSize\t" << t.hSize;
  out << "\nE_lower\t" << t.E_lower;
  out << "\nE_upper\t" << t.E_upper;
  out << "\nerror_errorTerms\t" << t.error_errorTerms.size() << '\n';
  for (std::size_t k = 0; k < t.error_errorTerms.size(); ++k) {
    const auto& computations = t.error_errorTerms[k];
    out << "error_" << k << "\tnumErrorComputations_" << computations.size() << '\n';
    for (std::size_t j = 0; j < computations.size(); ++j)
      out << "comp#_" << j << '\n' << computations[j] << '\n';
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const femError_elementBaseTerm& record) {
  // print is virtual, so a derived record passed by base reference can write its own dump.
  record.print(out);
  return out;
}

}  // namespace qb

#include "postprocess/solveline.h"

#include <cmath>
#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/vectortype.h"

namespace qb {

namespace {

const char* const kSim2SimNames[] = {"sim2SimNone", "simpSol", "simpFacet", "simpDiv"};
const char* const kLinSolNames[] = {"lin_solTNotDecided", "linLineSln", "bisectionLineSln",
                                    "newtonLineSln"};

template <std::size_t N>
void nameOf(const char* const (&names)[N], int value, std::string& text) {
  if (value < 0 || value >= static_cast<int>(N)) {
    console() << value << '\n';
    QB_PAUSED_ERROR("invalid dat\n");
  }
  text = names[value];
}

template <std::size_t N>
int codeOf(const char* const (&names)[N], std::istream& in) {
  std::string word;
  in >> word;
  for (std::size_t k = 0; k < N; ++k)
    if (word == names[k]) return static_cast<int>(k);
  console() << word << '\n';
  QB_PAUSED_ERROR("invalid input parameter\n");
}

}  // namespace

void sim2SimTName(sim2SimT value, std::string& text) { nameOf(kSim2SimNames, value, text); }

std::istream& operator>>(std::istream& in, sim2SimT& value) {
  value = static_cast<sim2SimT>(codeOf(kSim2SimNames, in));
  return in;
}

void lin_solTName(lin_solT value, std::string& text) { nameOf(kLinSolNames, value, text); }

std::istream& operator>>(std::istream& in, lin_solT& value) {
  value = static_cast<lin_solT>(codeOf(kLinSolNames, in));
  return in;
}

std::ostream& operator<<(std::ostream& out, lin_solT value) {
  std::string text;
  lin_solTName(value, text);
  return out << text;
}

void combineVertices(const gCrdRef& P, double a, const gCrdRef& Q, double b, gCrdRef& R) {
  QB_CHECK(!P.isNull() && !Q.isNull(), "vertices to combine must hold records\n");
  if (R.isNull()) R.allocate();
  P->crd.update();
  Q->crd.update();
  const std::vector<double>& p = P->crd.XC.X;
  const std::vector<double>& q = Q->crd.XC.X;
  QB_CHECK(q.size() >= p.size(), "vertices to combine have " + std::to_string(p.size()) +
                                     " and " + std::to_string(q.size()) + " coordinates\n");
  thread_local std::vector<double> X;
  X.resize(p.size());
  for (std::size_t k = 0; k < p.size(); ++k) X[k] = a * p[k] + b * q[k];
  if (R.get() != P.get()) {
    R->crd = P->crd;
    R->cell = P->cell;
  }
  R->crd.setCartesianCrd(X);
}

namespace {

// |Q - P| over P's coordinates, as plain numbers: the combination -P + Q term by term, as
// combineVertices forms it, without a vertex record to hold it.
double bracketLength(const gCrdRef& P, const gCrdRef& Q) {
  P->crd.update();
  Q->crd.update();
  const std::vector<double>& p = P->crd.XC.X;
  const std::vector<double>& q = Q->crd.XC.X;
  double sum = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double x = -1.0 * p[k] + 1.0 * q[k];
    sum += x * x;
  }
  return std::sqrt(sum);
}

}  // namespace

int solveLineStep(double target, const gCrdRef& P, const gCrdRef& Q, int flag,
                  const SignD<double>& signF, ConvergenceDouble& conv, gCrdRef& R, lin_solT solT,
                  int& signP, int& signQ) {
  const double dP = P.getValue(flag) - target;
  signP = signF.sign(dP);
  if (signP == 0) {
    R = P;
    return convSolved;
  }
  const double dQ = Q.getValue(flag) - target;
  signQ = signF.sign(dQ);
  if (signQ == 0) {
    R = Q;
    return convSolved;
  }
  if (signP == signQ) return convNoSignChange;
  double wP = 0.5;
  if (solT == linLineSln) wP = dQ / (dQ - dP);
  const double wQ = solT == linLineSln ? 1.0 - wP : 0.5;
  combineVertices(P, wP, Q, wQ, R);
  ++conv.numIter;
  if (conv.returnTrue) return convSolved;
  if (conv.sign4Val.sign(R.getValue(flag) - target) == 0) return convSolved;
  if (conv.maxNumIter < conv.numIter) return convTooManySteps;
  if (bracketLength(P, Q) < conv.tolX) return convBracketTooShort;
  return convNotConverged;
}

namespace {

// A coordinate of a split coordinate as gCrdRef::getValue reads it from a record.
double coordinateValue(const SplitCrd& c, int flag) {
  if (flag == -1) return c.getTime();
  if (flag >= 0 && flag < c.getSpaceSize()) {
    thread_local VECTOR space;
    c.getSpacePart(space);
    return space(space.lbound(0) + flag);
  }
  QB_FATAL("invalid flag\n");
}

// |q - p| over p's coordinates, as bracketLength forms it.
double bracketLength(const SplitCrd& P, const SplitCrd& Q) {
  const std::vector<double>& p = P.X;
  const std::vector<double>& q = Q.X;
  double sum = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double x = -1.0 * p[k] + 1.0 * q[k];
    sum += x * x;
  }
  return std::sqrt(sum);
}

// The record of a point of the segment at coordinates X: P's coordinates and cell with X, as
// combineVertices makes it.
gCrdRef pointRecord(const gCrdRef& P, const SplitCrd& X) {
  gCrdRef R = gCrdRef::withCoordinatesOf(*P.get());
  R->crd.setCartesianCrd(X.X);
  return R;
}

}  // namespace

// The steps of solveLineStep on plain coordinates: a step's point gets a record only when it is
// handed out, so that the refinement makes one record, not one per step.
gCrdRef solveLine(double target, const gCrdRef& P, const gCrdRef& Q, int flag,
                  const SignD<double>& signF, ConvergenceDouble& conv, lin_solT solT,
                  int& status) {
  // The inner points of the bracket: three, so that a new point never overwrites an end. Owned
  // by the thread; only their storage lasts from one solve to the next.
  thread_local SplitCrd inner[3];
  thread_local std::vector<double> X;
  // The ends: the segment's own ends (Q read when first needed, as the step reads it), else
  // inner points.
  P.getValue(flag);
  const SplitCrd* a = &P->crd.XC;
  const SplitCrd* b = nullptr;
  bool aInner = false;
  bool bInner = false;
  // A bracket end that meets the target comes back as a record of its own.
  auto endRecord = [&P](const gCrdRef& end, const SplitCrd* c, bool isInner) {
    return isInner ? pointRecord(P, *c) : gCrdRef(end);
  };
  for (;;) {
    const double dP = coordinateValue(*a, flag) - target;
    const int signP = signF.sign(dP);
    if (signP == 0) {
      status = convSolved;
      return endRecord(P, a, aInner);
    }
    if (b == nullptr) {
      Q.getValue(flag);
      b = &Q->crd.XC;
    }
    const double dQ = coordinateValue(*b, flag) - target;
    const int signQ = signF.sign(dQ);
    if (signQ == 0) {
      status = convSolved;
      return endRecord(Q, b, bInner);
    }
    if (signP == signQ) {
      status = convNoSignChange;
      return gCrdRef();
    }
    double wP = 0.5;
    if (solT == linLineSln) wP = dQ / (dQ - dP);
    const double wQ = solT == linLineSln ? 1.0 - wP : 0.5;
    const std::vector<double>& p = a->X;
    const std::vector<double>& q = b->X;
    QB_CHECK(q.size() >= p.size(), "vertices to combine have " + std::to_string(p.size()) +
                                       " and " + std::to_string(q.size()) + " coordinates\n");
    X.resize(p.size());
    for (std::size_t k = 0; k < p.size(); ++k) X[k] = wP * p[k] + wQ * q[k];
    SplitCrd* r = &inner[0];
    while (r == a || r == b) ++r;
    r->setFull(X);
    ++conv.numIter;
    int step = convNotConverged;
    if (conv.returnTrue || conv.sign4Val.sign(coordinateValue(*r, flag) - target) == 0)
      step = convSolved;
    else if (conv.maxNumIter < conv.numIter)
      step = convTooManySteps;
    else if (bracketLength(*a, *b) < conv.tolX)
      step = convBracketTooShort;
    if (step != convNotConverged) {
      status = step;
      return pointRecord(P, *r);
    }
    const int s = signF.sign(coordinateValue(*r, flag) - target);
    if (s == 0) {
      status = convSolved;
      return pointRecord(P, *r);
    }
    if (s == signP) {
      a = r;  // the root lies between R and the far end
      aInner = true;
    } else {
      b = r;  // between the near end and R
      bInner = true;
    }
  }
}

}  // namespace qb

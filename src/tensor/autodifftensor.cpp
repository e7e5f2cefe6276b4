/*
 * Moves tensors between plain numbers and autodiff numbers and computes the norm, direction and
 * effective value of an interface vector with derivatives. Results are written into tensors the
 * caller passes in, whose storage is reused when the shape already fits.
 * evaluateTensorFunctionADiff builds on computeNormAndDirectionADiff: the latter selects and
 * weights components and forms norm and direction, the former adds the normal component and
 * combines both into one effective value. Two static thread-local work lists keep their room
 * between calls, so they are cleared before each use.
 */
#include "tensor/autodifftensor.h"

#include <cmath>
#include <iostream>

#include <blitz/array.h>

#include "common/console.h"
#include "common/fatalerror.h"
#include "functions/regularizationfunctions.h"

namespace qb {

namespace {

constexpr double kPi = 3.141592653589793;
// Below this squared norm a vector has no direction.
constexpr double kDirectionThreshold = 1e-100;

// dst takes src's order, storage type and dimensions; the values are left for the caller to set.
// A dst of that shape whose components nobody else sees keeps its storage.
template <class S, class T>
void takeShape(const vTensor<S>& src, vTensor<T>& dst) {
  // src must hold data, because s is dereferenced without a test; dst may be empty, and then d is
  // null and the reuse branch is skipped.
  const vTensorGen<S>* s = src.data.get();
  const vTensorGen<T>* d = dst.data.get();
  const int* se = s->dimensionEntries();
  // Storage shared with another tensor is not reused, since writing new values into it would
  // change that other tensor too.
  if (d != nullptr && d->kind() == s->kind() && dst.tensorType == src.tensorType &&
      !d->sharesStorage()) {
    const int* de = d->dimensionEntries();
    if (de[0] == se[0] && de[1] == se[1] && de[2] == se[2]) return;
  }
  const int order = src.getOrder();
  dst.setOrderType(order, src.tensorType);
  // A tensor of order 0 has no dimensions to set, so only its type is passed on.
  if (order > 0) {
    // The blitz array merely borrows this local array; neverDeleteData keeps it from freeing stack
    // memory.
    int entries[3] = {se[0], se[1], se[2]};
    dst.setDimensions(vTensorDims(entries, blitz::shape(3), blitz::neverDeleteData));
  }
}

// A null result means no regularization, which is how the callers pass the choice on. With
// regularize set the result is never null, because the global functions stand in when none are
// given.
const RegularizationFunctions* chosenRegularization(bool regularize,
                                                    const RegularizationFunctions* given) {
  if (!regularize) return nullptr;
  return given ? given : &globalRegularizationFunctions();
}

} // namespace

int setADiffIndependentVariables(const vTensor<double>& a, vTensor<ADiff>& x, vTensor<int>& ids,
                                 int first) {
  const int n = a.numComponents();
  takeShape(a, x);
  takeShape(a, ids);
  for (int i = 0; i < n; ++i) {
    // With first = 5 and three components the ids become 5, 6 and 7 and the call returns 8, ready
    // to be passed as first for the next tensor.
    if (first >= 0) {
      x[i].setIndependent(a[i], first + i);
      ids[i] = first + i;
    } else {
      x[i] = a[i];
      ids[i] = -1;
    }
  }
  return first >= 0 ? first + n : first;
}

void getADiffTensorValues(const vTensor<ADiff>& x, vTensor<double>& a) {
  if (x.isEmpty()) return;
  const int n = x.numComponents();
  takeShape(x, a);
  for (int i = 0; i < n; ++i) a[i] = x[i].value;
}

void scaleTensorByADiff(vTensor<ADiff>& out, const ADiff& s, const vTensor<double>& a) {
  if (a.isEmpty()) return;
  const int n = a.numComponents();
  const ADiff factor(s); // out may not hold s, but a copy keeps the loop safe either way
  takeShape(a, out);
  for (int i = 0; i < n; ++i) out[i] = factor * a[i];
}

void linearCombinationADiffTensors(vTensor<ADiff>& out, const std::vector<const ADiff*>& c,
                                   const std::vector<const vTensor<ADiff>*>& t) {
  // Kept from call to call with its room.
  static thread_local std::vector<std::size_t> used;
  used.clear();
  // The length test comes before c[k] is read, so with two coefficients and three tensors the
  // third tensor is ignored.
  for (std::size_t k = 0; k < t.size(); ++k)
    if (k < c.size() && c[k] && t[k]) used.push_back(k);
  // Without a usable pair out keeps what it held; it is not set to zero.
  if (used.empty()) return;
  const vTensor<ADiff>& lead = *t[used[0]];
  if (lead.isEmpty()) return;
  const int n = lead.numComponents();
  // Each further tensor is read at every component of the first: it must be as long.
  for (std::size_t u = 1; u < used.size(); ++u)
    QB_CHECK(!t[used[u]]->isEmpty() && t[used[u]]->numComponents() == n,
             "tensors of a linear combination differ in length\n");
  // Computed aside first, since out may be one of the terms.
  vTensor<ADiff> sum;
  takeShape(lead, sum);
  const ADiff& c0 = *c[used[0]];
  // The first term is assigned rather than added, so sum needs no zeroing beforehand.
  for (int j = 0; j < n; ++j) sum.data->ref1(j) = c0 * lead.data->ref1(j);
  for (std::size_t u = 1; u < used.size(); ++u) {
    const ADiff& ck = *c[used[u]];
    vTensorGen<ADiff>* tk = t[used[u]]->data.get();
    for (int j = 0; j < n; ++j) sum.data->ref1(j) += ck * tk->ref1(j);
  }
  out = sum;
}

double computeNormAndDirectionADiff(const vTensor<ADiff>& v, const std::vector<int>& sel,
                                    vTensor<ADiff>& part, ADiff& normSquared, ADiff& norm,
                                    vTensor<ADiff>& direction, bool wantNorm, bool wantDirection,
                                    bool wantAngle, bool derivatives, bool regularize, double c,
                                    const RegularizationFunctions* regularization,
                                    const std::vector<double>& weights, bool positiveFirst) {
  const int n = v.numComponents();
  // An empty v gives zero norms and a direction of one component; part is not touched on this
  // path.
  if (n == 0) {
    normSquared = 0.0;
    norm = 0.0;
    direction.setOrderDimType(1, 1, tenFULL);
    return 0.0;
  }

  const int m = static_cast<int>(sel.size());
  // A selection as long as v counts as all components in v's own order, so the order inside sel
  // has no effect then and its entries are not range checked.
  const bool all = m == 0 || m == n;
  if (all) {
    part = v; // a deep copy that also leaves part alone when it is v itself
  } else {
    for (int i = 0; i < m; ++i)
      QB_CHECK(sel[i] >= 0 && sel[i] < n, "selected component out of range\n");
    // v may be part itself: take the components before reshaping.
    // Kept from call to call, with the room of its numbers.
    static thread_local std::vector<ADiff> picked;
    picked.clear();
    for (int i = 0; i < m; ++i) picked.push_back(v.data->ref1(sel[i]));
    part.setOrderDimType(1, m, tenFULL);
    for (int i = 0; i < m; ++i) part.data->ref1(i) = picked[i];
  }
  const int k = all ? n : m;

  // The gradients go before any product is formed, so the work below starts from values alone.
  if (!derivatives)
    for (int i = 0; i < k; ++i) part[i].grad.makeEmpty();

  // Weights are indexed by the components of v, not of part: with n = 3 and sel = {2, 0}, part[0]
  // is scaled by weights[2]. A list of any other length, such as an empty one, means no weighting.
  if (static_cast<int>(weights.size()) == n)
    for (int i = 0; i < k; ++i) part[i].scale(weights[all ? i : sel[i]], true, true);

  const RegularizationFunctions* reg = chosenRegularization(regularize, regularization);

  if (positiveFirst) {
    // A copy is needed because part[0] is both the input and the output of the call.
    const ADiff p0(part[0]);
    regularizedPositivePartADiff(p0, derivatives, c, part[0], reg);
  }

  direction.setOrderDimType(1, k, tenFULL);

  // A single component needs no square root or regularization: -3 gives norm 3, direction -1 and
  // the return value pi, while 0 counts as positive. These results are set whatever the want flags
  // say.
  if (k == 1) {
    const ADiff p(part[0]);
    normSquared = p * p;
    if (p.value >= 0.0) {
      norm = p;
      direction[0] = 1.0;
      return 0.0;
    }
    norm = -p;
    direction[0] = -1.0;
    return kPi;
  }

  normSquared = part[0] * part[0];
  for (int i = 1; i < k; ++i) normSquared += part[i] * part[i];

  // The direction divides by the norm, so the norm is computed for it as well. When neither is
  // wanted, norm keeps its old value.
  if (wantDirection || wantNorm) regularizedSqrtADiff(normSquared, derivatives, c, norm, reg);

  if (wantDirection) {
    // The threshold applies to the square, so it corresponds to a length of 1e-50. Below it the
    // first axis serves as direction, which avoids dividing by a vanishing norm.
    if (normSquared.value < kDirectionThreshold) {
      console() << "e_v\n" << direction << '\n';
      direction[0] = 1.0;
      for (int i = 1; i < k; ++i) direction[i] = 0.0;
    } else {
      ADiff r;
      r.setReciprocal(norm);
      double sumSquares = 0.0;
      for (int i = 0; i < k; ++i) {
        direction[i] = part[i] * r;
        sumSquares += direction[i].value * direction[i].value;
      }
      // A regularized square root leaves the direction off unit length: bring it back.
      const double s = std::sqrt(sumSquares);
      if (s == 0.0) QB_FATAL("(normV == 0)\n");
      // A NaN length passes both tests and leaves the components as they are. Otherwise inv is a
      // plain double, so s contributes no derivative of its own.
      if (s > 0.0) {
        const double inv = 1.0 / s;
        for (int i = 0; i < k; ++i) direction[i] *= inv;
      }
    }
  }

  // The angle uses the components after weighting and after the positive part, and lies between
  // -pi and pi.
  if (wantAngle && k == 2) return std::atan2(part[1].value, part[0].value);
  return 0.0;
}

void evaluateTensorFunctionADiff(bool derivatives, const vTensor<ADiff>& v, bool hasNormal,
                                 const std::vector<int>& sel, ADiff& normal, ADiff& normalPositive,
                                 vTensor<ADiff>& part, ADiff& normSquared, ADiff& norm,
                                 vTensor<ADiff>& direction, ADiff& effective, double& angle,
                                 int /*notRead*/, bool wantNorm, bool wantDirection,
                                 bool wantEffective, bool wantAngle, double w,
                                 bool usePositivePart, double c, bool regularize,
                                 const RegularizationFunctions* regularization) {
  const RegularizationFunctions* reg = chosenRegularization(regularize, regularization);
  // The norm is also requested for the effective value, which needs it below. No weights are
  // passed, and the positive part is left to this function, as it concerns the normal component
  // and not the first selected one.
  angle = computeNormAndDirectionADiff(v, sel, part, normSquared, norm, direction,
                                       wantNorm || wantEffective, wantDirection, wantAngle,
                                       derivatives, regularize, c, regularization, {}, false);
  if (!hasNormal) {
    normal = 0.0;
    normalPositive = 0.0;
    if (wantEffective) effective = w * norm;
    return;
  }
  normal = v.data->ref1(0);
  // The positive part is computed for every effective value, even if the plain normal is then
  // used. With neither flag set, normalPositive keeps its old value.
  if (usePositivePart || wantEffective)
    regularizedPositivePartADiff(normal, derivatives, c, normalPositive, reg);
  if (!wantEffective) return;
  // An empty sel means here that the normal acts alone, although the norm above was then taken
  // over all of v.
  if (sel.empty()) {
    if (usePositivePart)
      effective = normalPositive;
    else
      regularizedAbsADiff(normal, derivatives, c, effective, reg);
    return;
  }
  // The weight is squared because it multiplies a squared norm. With w = 2, normSquared = 4 and
  // normal = 3, t is 16 + 9 = 25, whose unregularized root is 5.
  ADiff t = (w * w) * normSquared;
  if (usePositivePart)
    t += normalPositive * normalPositive;
  else
    t += normal * normal;
  regularizedSqrtADiff(t, derivatives, c, effective, reg);
}

}  // namespace qb

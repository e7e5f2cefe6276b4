// Measures of a stage (L1, L2 and maximum norms, whole and per term, optionally normalised), the
// residual convergence test, the error against a known exact solution, and the convergence test
// of the eigen analysis from the change of the eigenvalue moduli.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/polycoefficients.h"
#include "linalg/laindirectsolver.h"
#include "linalg/linearaffineoperator.h"

namespace qb {

namespace {

// Smallest positive normal double. checkEigenvalueConvergence treats a tolerance below it, such as
// zero or a negative number, as "do not test this eigenvalue".
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// value normalised by the matching measure of the normalisation field.
double normalised(double value, const ResidualErrorRecord& rec, int field, bool perTerm,
                  std::size_t term) {
  // The per-term branch can meet a term that the normalisation field has no measure for; the
  // divisor is then 0.0 and safeDivide decides the result. The record must already hold the
  // measures of lao_x or lao_xExact, which residualTest fills.
  if (field == lao_none) return value;
  if (field != lao_x && field != lao_xExact) QB_FATAL("Invalid option\n");
  if (!perTerm) return safeDivide(value, rec.vecNorms[field]);
  const std::vector<double>& by = rec.tensorFieldNorms[field];
  return safeDivide(value, term < by.size() ? by[term] : 0.0);
}

// The measures of computeFieldNorms; knownSquares, when given, is the sum of the squares of the
// field's entries as measureSums adds them.
void fieldNorms(StageStorage& s, MatrixOperationType t, bool normalise, int fieldType,
                double& vectorNormOut, std::vector<double>& perTerm, const double* knownSquares) {
  const std::vector<double>& w = s.innerProductWeights;
  // The measures are built once per stage, while s.measure is empty. Weights {1, 2, 3} with term
  // indices {0, 1, 0} give {4, 2}; if the two lists differ in length, all weights form the single
  // term {6}.
  if (!w.empty() && s.measure.empty()) {
    if (s.termPoss.size() == w.size()) {
      int largest = -1;
      for (int term : s.termPoss) {
        QB_CHECK(term >= 0, "a term index is negative: " + std::to_string(term));
        largest = std::max(largest, term);
      }
      s.measure.assign(largest + 1, 0.0);
      for (std::size_t i = 0; i < w.size(); ++i) s.measure[s.termPoss[i]] += w[i];
    } else {
      double total = 0.0;
      for (double v : w) total += v;
      s.measure.assign(1, total);
    }
  }
  const std::vector<double>& v = s.vectors[fieldType];
  // With mo_None the vector norm is zeroed but perTerm keeps its old content, because the clear
  // comes later.
  if (t == mo_None) {
    vectorNormOut = 0.0;
    return;
  }
  if (t != mo_L1 && t != mo_L2 && t != mo_L8) QB_FATAL("Invalid option");
  // The known value is a sum of squares, so it can replace work for the L2 norm only.
  if (t != mo_L2) knownSquares = nullptr;
  perTerm.clear();
  // Entries are split by term only if every entry has a term index; otherwise the vector counts as
  // one term.
  const bool byTerm = s.termPoss.size() >= v.size();
  // The maximum norm takes no weights, so their length matters for L1 and L2 only.
  const bool weighted = !w.empty() && t != mo_L8;
  QB_CHECK(!weighted || w.size() >= v.size(),
           "the inner-product weights are shorter than the vector they weigh");
  if (!byTerm) {
    // One term: the whole-vector measure and the term's in one pass.
    double plain = 0.0, weightedSum = 0.0;
    // With weights, a pass over the entries is needed anyway for the weighted sum, so the known
    // sum is used only without them.
    if (knownSquares != nullptr && !weighted) plain = *knownSquares;
    else measureSums(v, weighted ? w : std::vector<double>(), t, plain, weightedSum);
    // The root is taken for the whole vector, while the term entry stays a sum of squares until
    // the normalisation below. Unweighted v = {3, 4} under L2 gives vectorNormOut 5 and perTerm
    // {25}. The whole-vector norm never includes the weights.
    vectorNormOut = (t == mo_L2) ? std::sqrt(plain) : plain;
    perTerm.assign(1, weighted ? weightedSum : plain);
  } else {
    vectorNormOut = knownSquares != nullptr ? std::sqrt(*knownSquares) : vectorNorm(v, t);
    for (std::size_t i = 0; i < v.size(); ++i) {
      const int term = s.termPoss[i];
      QB_CHECK(term >= 0, "a term index is negative: " + std::to_string(term));
      // The list grows to the highest term index met; a term without entries keeps 0.
      if (perTerm.size() <= static_cast<std::size_t>(term)) perTerm.resize(term + 1, 0.0);
      const double a = std::fabs(v[i]);
      if (t == mo_L1) perTerm[term] += weighted ? a * w[i] : a;
      else if (t == mo_L2) perTerm[term] += weighted ? v[i] * v[i] * w[i] : v[i] * v[i];
      else perTerm[term] = std::max(perTerm[term], a);
    }
  }
  // Normalisation needs a measure for every term and is left out otherwise. A weighted L2 sum of
  // 36 over a measure of 4 becomes sqrt(9) = 3. Maximum norms stay as they are, since they do not
  // grow with the measure.
  if (normalise && s.measure.size() >= perTerm.size()) {
    for (std::size_t j = 0; j < perTerm.size(); ++j) {
      if (t == mo_L1) perTerm[j] /= s.measure[j];
      else if (t == mo_L2) perTerm[j] = std::sqrt(perTerm[j] / s.measure[j]);
    }
  }
}

} // namespace

void LAIndirectMatrixSolve::computeFieldNorms(StageStorage& s, MatrixOperationType t,
                                              bool normalise, int fieldType,
                                              double& vectorNormOut, std::vector<double>& perTerm) {
  fieldNorms(s, t, normalise, fieldType, vectorNormOut, perTerm, nullptr);
}

// Runs the test in its cheap form first. If it passes and no log shows the measures, the stage is
// completed and tested again with all measures, and the second outcome is the one returned.
bool LAIndirectMatrixSolve::checkResidualConvergence() {
  bool converged = residualTest(false);
  if (converged && !stageMeasuresWritten()) {
    // The record of a converged stage is complete, as with files.
    completeStageSolution();
    converged = residualTest(true);
  }
  // The known sum belongs to the residual just tested. It is matched by address alone, so leaving
  // it set could apply an old sum to a vector that has since changed.
  knownSquaresOf = nullptr;
  return converged;
}

// Fills the stage's residual records, compares the configured vector and per-term norms with their
// tolerances, and stores the outcome in residual_converged. computeErrorWrtExact relies on the
// active flags and the normalisation measures left here, so it must follow this call for the same
// stage.
bool LAIndirectMatrixSolve::residualTest(bool full) {
  StageStorage& s = stage2Storage[current_k];
  LAIndirectMatrixSolveConfig& c = *config;
  const bool normalise = c.normalizeL1L2normsByMeasure;
  auto isField = [&c](int f) {
    return c.residualVectorNorm_normalizationField == f ||
           c.residualTensorFieldNorm_normalizationField == f ||
           c.error_wrt_exact_VectorNorm_normalizationField == f ||
           c.error_wrt_exact_TensorFieldNorm_normalizationField == f;
  };
  // Without files that show them, only the measures the test reads (all of them once converged).
  const bool written = stageMeasuresWritten() || full;
  const bool vectorsWritten = stageVectorsWritten() || full;
  const bool needX = isField(lao_x) || (c.compute_error_wrt_exact != 0 && vectorsWritten);
  const bool needExact = isField(lao_xExact) || (c.compute_error_wrt_exact != 0 && vectorsWritten);
  const double* known = (knownSquaresOf == &s.vectors[lao_Resx]) ? &knownSquares : nullptr;
  // The flags are copied into the stage because the error computation, the logs and the restore
  // file read them from there.
  for (int i = 0; i < 3; ++i) s.active_resErrors[i] = c.active_resErrorsConf[i];
  for (int i = 0; i < 3; ++i) {
    if (!s.active_resErrors[i]) continue;
    // The loop index doubles as the MatrixOperationType value, so it can be compared directly with
    // the configured norm.
    if (!written && i != c.residualVectorNorm && i != c.residualTensorFieldNorm) continue;
    ResidualErrorRecord& r = s.resErrors[i];
    const auto t = static_cast<MatrixOperationType>(i);
    fieldNorms(s, t, normalise, lao_Resx, r.vecNorms[lao_Resx], r.tensorFieldNorms[lao_Resx], known);
    if (needX)
      computeFieldNorms(s, t, normalise, lao_x, r.vecNorms[lao_x], r.tensorFieldNorms[lao_x]);
    if (needExact) {
      // The exact solution is requested only while the stage's vector is empty, so the norms of
      // one stage share a single evaluation.
      if (s.vectors[lao_xExact].empty())
        affineOperator->getExactSolution(current_k, s.vectors[lao_xExact]);
      computeFieldNorms(s, t, normalise, lao_xExact, r.vecNorms[lao_xExact],
                        r.tensorFieldNorms[lao_xExact]);
    }
  }
  bool overall = true;
  if (c.residualVectorNorm != mo_None) {
    for (int i = 0; i < 3; ++i) {
      if (!s.active_resErrors[i]) continue;
      ResidualErrorRecord& r = s.resErrors[i];
      // Every active norm gets its normalised value for the record, but only the configured one
      // gets a tolerance and a say in the outcome.
      r.vecResidualNorm =
          normalised(r.vecNorms[lao_Resx], r, c.residualVectorNorm_normalizationField, false, 0);
      if (i == c.residualVectorNorm) {
        r.vecResidualNormTol = c.residualVectorConvTol;
        // Written as tolerance >= value, so a NaN residual compares false and is never accepted.
        r.vecResidualNormAcceptable = r.vecResidualNormTol >= r.vecResidualNorm;
        overall = overall && r.vecResidualNormAcceptable;
      }
    }
  }
  if (c.residualTensorFieldNorm != mo_None) {
    // The first tolerance also fills in for missing ones below, so the list must have at least one
    // entry.
    QB_CHECK(!c.residualTensorFieldConvTol.empty(), "the per-term residual test has no tolerance");
    for (int i = 0; i < 3; ++i) {
      if (!s.active_resErrors[i]) continue;
      ResidualErrorRecord& r = s.resErrors[i];
      const std::vector<double>& values = r.tensorFieldNorms[lao_Resx];
      const std::size_t T = values.size();
      r.tensorFieldResidualNorms.assign(T, 0.0);
      // A tolerance of -1 with acceptable 1 marks a term that was not tested under this norm.
      r.tensorFieldResidualNormTols.assign(T, -1.0);
      r.tensorFieldResidualNormAcceptables.assign(T, 1);
      for (std::size_t j = 0; j < T; ++j) {
        const double value =
            normalised(values[j], r, c.residualTensorFieldNorm_normalizationField, true, j);
        r.tensorFieldResidualNorms[j] = value;
        // Terms beyond the list take the first tolerance: {1e-6} with three terms becomes {1e-6,
        // 1e-6, 1e-6}. The longer list stays in the configuration for later stages.
        if (c.residualTensorFieldConvTol.size() < j + 1)
          c.residualTensorFieldConvTol.resize(j + 1, c.residualTensorFieldConvTol[0]);
        if (i == c.residualTensorFieldNorm) {
          const double tol = c.residualTensorFieldConvTol[j];
          r.tensorFieldResidualNormTols[j] = tol;
          const bool ok = tol >= value;
          r.tensorFieldResidualNormAcceptables[j] = ok ? 1 : 0;
          overall = overall && ok;
        }
      }
    }
  }
  // A negative minimum switches this rule off. With a minimum of 3, a stage at cumulative_k 2 is
  // not converged even if its norms pass.
  if (c.minNumberOfIterations >= 0 && cumulative_k < c.minNumberOfIterations) overall = false;
  // Forced acceptance and, if configured, reaching the number of unknowns override both the norms
  // and the minimum iteration count.
  if (s.forceAcceptResidualConvergence || (c.stopAtkEqDof && current_k == s.ndof))
    s.residual_converged = true;
  else
    s.residual_converged = overall;
  return s.residual_converged;
}

// Returns true if error norms were computed for the current stage. Mode 0 switches the computation
// off, and mode 2 limits it to stages whose residual test has passed.
bool LAIndirectMatrixSolve::computeErrorWrtExact() {
  StageStorage& s = stage2Storage[current_k];
  LAIndirectMatrixSolveConfig& c = *config;
  if (c.compute_error_wrt_exact == 0) return false;
  if (c.compute_error_wrt_exact == 2 && !s.residual_converged) return false;
  std::vector<double>& exact = s.vectors[lao_xExact];
  if (exact.empty() && !affineOperator->getExactSolution(current_k, exact)) {
    // An operator without an exact solution turns the feature off in the configuration, so later
    // stages do not ask again.
    c.compute_error_wrt_exact = 0;
    return false;
  }
  const std::vector<double>& x = s.vectors[lao_x];
  if (exact.size() != x.size()) {
    console() << "extSln->size()\t" << exact.size() << "\ndof\t" << x.size() << std::endl;
    QB_FATAL("(extSln->size() != dof)\n");
  }
  addScaledVector(x, exact, -1.0, s.vectors[lao_xError]);
  const bool normalise = c.normalizeL1L2normsByMeasure;
  for (int i = 0; i < 3; ++i) {
    if (!s.active_resErrors[i]) continue;
    ResidualErrorRecord& r = s.resErrors[i];
    computeFieldNorms(s, static_cast<MatrixOperationType>(i), normalise, lao_xError,
                      r.vecNorms[lao_xError], r.tensorFieldNorms[lao_xError]);
  }
  // Without a configured vector norm the plain error norms are kept and both normalised forms,
  // whole and per term, are left untouched.
  if (c.error_wrt_exact_VectorNorm == mo_None) return true;
  for (int i = 0; i < 3; ++i) {
    if (!s.active_resErrors[i]) continue;
    ResidualErrorRecord& r = s.resErrors[i];
    r.vec_error_wrt_exactSln_Norm = normalised(
        r.vecNorms[lao_xError], r, c.error_wrt_exact_VectorNorm_normalizationField, false, 0);
  }
  for (int i = 0; i < 3; ++i) {
    if (!s.active_resErrors[i]) continue;
    ResidualErrorRecord& r = s.resErrors[i];
    const std::vector<double>& values = r.tensorFieldNorms[lao_xError];
    r.tensorField_error_wrt_exactSln_Norms.assign(values.size(), 0.0);
    for (std::size_t j = 0; j < values.size(); ++j)
      r.tensorField_error_wrt_exactSln_Norms[j] = normalised(
          values[j], r, c.error_wrt_exact_TensorFieldNorm_normalizationField, true, j);
  }
  return true;
}

// Compares the moduli of the leading eigenvalues with those of the previous call. Each unforced
// call replaces prevEigenValues, so it should run once per stage; a second call would compare the
// stage with itself.
bool LAIndirectMatrixSolve::checkEigenvalueConvergence() {
  StageStorage& s = stage2Storage[current_k];
  LAIndirectMatrixSolveConfig& c = *config;
  if (s.forceAcceptResidualConvergence) return true;
  // The old values are taken out before the member is resized and overwritten below.
  ComplexArray1 prev(prevEigenValues.copy());
  const int n = s.eigenValues.extent(0);
  prevEigenValues.resize(n);
  if (n > 0) prevEigenValues = s.eigenValues;
  const std::vector<double>& tols = c.eigenValuePos2ErrorRelTol.vals;
  // A position is compared only if it exists in both sets and has a tolerance: 4 old values, 5 new
  // ones and 2 tolerances give 2 comparisons.
  const int count = std::min({static_cast<int>(prev.extent(0)), n, static_cast<int>(tols.size())});
  bool result = false;
  if (count > 0) {
    s.spectralRadii.assign(count, 0.0);
    s.spectralRadiiRelErrors.assign(count, 0.0);
    bool all = true, stop = false;
    for (int i = 0; i < count; ++i) {
      const double tol = tols[i];
      // A skipped position keeps 0 in both output lists and does not hold back convergence.
      if (tol < kSmallestNormal) continue;
      const double a = std::abs(prev(prev.lbound(0) + i));
      const double b = std::abs(s.eigenValues(s.eigenValues.lbound(0) + i));
      double rel = 0.0;
      const bool ok = checkRelativeError(a, b, tol, rel);
      s.spectralRadii[i] = b;
      s.spectralRadiiRelErrors[i] = rel;
      all = all && ok;
      // Only the first eigenvalue can stop the solve early. Its smaller modulus, less the change,
      // must exceed the limit: moduli 1.20 and 1.25 give 1.20 - 0.05 = 1.15, which stops for a
      // limit of 1.1 even if the relative test fails.
      if (i == 0 && c.stopEigenSolveBySpectralRadius && n >= std::min(c.minNumberOfIterations, 1) &&
          std::min(a, b) - std::fabs(a - b) > c.spectralRadiusLimit2StopEigenSolve)
        stop = true;
    }
    result = stop ? true : all;
  } else {
    // With nothing to compare, as on a first call, only a full set of ndof eigenvalues counts as
    // converged.
    return (n >= c.minNumberOfIterations && n == s.ndof);
  }
  // The minimum count outranks an early stop, and a full set of eigenvalues outranks a failed
  // comparison.
  if (n < c.minNumberOfIterations) return false;
  if (n == s.ndof) return true;
  return result;
}

}  // namespace qb

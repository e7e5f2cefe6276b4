// Conjugate gradients and restarted GMRES(m) as the solver-specific steps of the stage driver,
// and the Arnoldi step and Hessenberg eigen analysis that give Ritz values and vectors.
#include <cmath>
#include <iostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/polycoefficients.h"
#include "linalg/lacomplexeigen.h"
#include "linalg/laindirectsolver.h"

namespace qb {

namespace {

// CG and GMRES: stage k applies the operator once, to the direction p of stage k - 1, and
// receives A p.
void requestProductOfPreviousDirection(int compNo, int current_k, int& inputStage, int& inputType,
                                       int& out1Type, int& out2Type, bool& timeContinued) {
  // Components past the first have no request here: a compNo above 0 is fatal, so a solver that
  // applies the operator more than once per stage needs its own version.
  if (compNo > 0)
    QB_FATAL("Derived class must provide compNo because this function is only for first compNo "
             "and is only going to work for CG and GMRES\n");
  // Stage k reads the direction its predecessor left, so stage 3 applies the operator to p of
  // stage 2. Stage 0 has no predecessor, and the request makes sense only from stage 1 on.
  inputStage = current_k - 1;
  inputType = lao_p;
  out1Type = lao_none;
  out2Type = lao_Ap;
  timeContinued = false;
}

} // namespace

// ---- conjugate gradients ----

void LAIndirectMatrixSolve_CG::initFirstVector() {
  // Only stage 0 gets its direction here; advanceStage writes p for the later stages.
  if (current_k != 0) return;
  StageStorage& s = stage2Storage[0];
  // The room is reserved first so that the assignment fills a reused buffer. p has to be a copy of
  // the residual, because stage 1 takes over and updates both vectors separately.
  reserveVector(s.vectors[lao_p], s.vectors[lao_Resx].size());
  s.vectors[lao_p] = s.vectors[lao_Resx];
}

void LAIndirectMatrixSolve_CG::getApplyRequest(int compNoIn, int& inputStage, int& inputType,
                                               int& out1Type, int& out2Type,
                                               bool& timeContinued) {
  requestProductOfPreviousDirection(compNoIn, current_k, inputStage, inputType, out1Type, out2Type,
                                    timeContinued);
}

void LAIndirectMatrixSolve_CG::setOutputFieldRequests(std::map<int, int>& requests, bool,
                                                      bool leanTransfer,
                                                      qb::la_adaptiveT adaptive) {
  if (current_k == 0) {
    requests[lao_p] = 0;
    return;
  }
  const bool full = !leanTransfer || adaptive == lad_AdaptiveAllStages;
  // Stage m closes the cycle, so its x is requested and its direction is not.
  if (current_k == config->m) {
    requests[lao_x] = 0;
    if (full) requests[lao_Resx] = 4;
    return;
  }
  requests[lao_p] = 0;
  if (full) {
    requests[lao_x] = 4;
    requests[lao_Resx] = 4;
  }
}

void LAIndirectMatrixSolve_CG::setKeptFieldsOfPreviousStage(std::map<int, std::vector<int>>& kept) {
  if (current_k == 0) QB_FATAL("Should be for current_k > 0");
  // advanceStage swaps these three vectors out of stage k - 1 and checks their lengths, so
  // dropping one of them earlier would stop the run there.
  kept[current_k - 1] = {lao_Resx, lao_x, lao_p};
}

void LAIndirectMatrixSolve_CG::advanceStage(int, bool, bool) {
  const int k = current_k;
  StageStorage& s = stage2Storage[k];
  auto prevIt = stage2Storage.find(k - 1);
  QB_CHECK(prevIt != stage2Storage.end(), "the previous CG stage is not stored");
  StageStorage& r = prevIt->second;
  const std::vector<double>& w = s.innerProductWeights;
  if (s.ndof == 0) s.ndof = static_cast<int>(s.vectors[lao_Ap].size());
  const int n = s.ndof;
  QB_CHECK(static_cast<int>(r.vectors[lao_p].size()) == n &&
               static_cast<int>(r.vectors[lao_x].size()) == n &&
               static_cast<int>(r.vectors[lao_Resx].size()) == n &&
               static_cast<int>(s.vectors[lao_Ap].size()) == n &&
               (w.empty() || static_cast<int>(w.size()) >= n),
           "the CG vectors of stages " + std::to_string(k - 1) + " and " + std::to_string(k) +
               " differ in length");
  // A record without parameters has no stored r.r, as happens when no CG step has filled it. The
  // flag forces the product to be computed instead of taking the zero just assigned.
  bool fresh = false;
  if (r.doubleModelParameters.empty()) {
    r.doubleModelParameters.assign(4, 0.0);
    fresh = true;
  }
  // Slot 0 holds r.r of the record's own residual; slots 1 to 3 hold p.Ap, alpha and beta of the
  // step that leaves that stage. This stage therefore fills slots 1 to 3 of stage k - 1 and only
  // slot 0 of its own record.
  s.doubleModelParameters.assign(4, 0.0);
  double rr = r.doubleModelParameters[0];
  if (config->la_adaptiveT == lad_AdaptiveAllStages || fresh) {
    rr = vecVecProduct(r.vectors[lao_Resx], r.vectors[lao_Resx], w);
    r.doubleModelParameters[0] = rr;
  }
  const double pAp = vecAvecProduct(r.vectors[lao_p], s.vectors[lao_Ap], w);
  r.doubleModelParameters[1] = pAp;
  // With r.r = 4 and p.Ap = 2, alpha is 2. If the new r.r then comes out as 1, beta below is 1 / 4
  // = 0.25.
  const double alpha = safeDivide(rr, pAp);
  r.doubleModelParameters[2] = alpha;
  // Stage k - 1 is dropped at the end of this stage and nothing reads its x, residual and
  // direction after this step: they become those of stage k, updated where they are.
  std::vector<double>& x = s.vectors[lao_x];
  std::vector<double>& res = s.vectors[lao_Resx];
  std::vector<double>& p = s.vectors[lao_p];
  // The swaps move the contents without copying and leave stage k - 1 with whatever buffers this
  // stage had. From here on its x, residual and direction must not be read through r.
  x.swap(r.vectors[lao_x]);
  res.swap(r.vectors[lao_Resx]);
  p.swap(r.vectors[lao_p]);
  // x needs the old direction, so this update must come before p is overwritten at the end of the
  // step.
  addScaledVector(x, p, alpha, x);
  addScaledVector(res, s.vectors[lao_Ap], -alpha, res);
  const double rrNew = vecVecProduct(res, res, w);
  // Unweighted, r.r is the sum the L2 measures of the residual take.
  if (w.empty() || !config->useWeights_vec_vecInnerProduct) {
    // The pointer stays valid after this method returns, since records in a std::map do not move
    // when others are added or removed. It must not outlive the record of stage k, nor be used
    // once this residual changes.
    knownSquaresOf = &res;
    knownSquares = rrNew;
  }
  // The next stage reads this value as its r.r, which saves one inner product per stage unless the
  // adaptive setting asks for recomputation.
  s.doubleModelParameters[0] = rrNew;
  const double beta = safeDivide(rrNew, r.doubleModelParameters[0]);
  r.doubleModelParameters[3] = beta;
  // The new direction is the updated residual plus beta times the old direction, written over the
  // old one.
  addScaledVector(res, p, beta, p);
}

// ---- GMRES ----

void LAIndirectMatrixSolve_GMRES::initFirstVector() {
  if (current_k != 0) return;
  StageStorage& s = stage2Storage[0];
  const std::vector<double>& r0 = s.vectors[lao_Resx];
  // beta is also the right-hand side of the small least-squares problem, so it must be set before
  // stage 1 of the cycle calls solveLeastSquares.
  beta = std::sqrt(vecVecProduct(r0, r0, s.innerProductWeights));
  // A zero residual gives a zero basis vector rather than NaN; the stage then converges.
  prepareVector(s.vectors[lao_p], r0.size());
  scaledVector(s.vectors[lao_p], safeDivide(1.0, beta), r0);
  // Columns left from an earlier cycle belong to another basis and must not enter this one.
  resetHessenberg();
  s.ndof = static_cast<int>(r0.size());
}

void LAIndirectMatrixSolve_GMRES::getApplyRequest(int compNoIn, int& inputStage, int& inputType,
                                                  int& out1Type, int& out2Type,
                                                  bool& timeContinued) {
  requestProductOfPreviousDirection(compNoIn, current_k, inputStage, inputType, out1Type, out2Type,
                                    timeContinued);
}

void LAIndirectMatrixSolve_GMRES::setOutputFieldRequests(std::map<int, int>& requests, bool,
                                                         bool leanTransfer,
                                                         qb::la_adaptiveT adaptive) {
  if (current_k == 0) {
    requests[lao_p] = 0;
    return;
  }
  const bool full = !leanTransfer || adaptive == lad_AdaptiveAllStages;
  // The last stage of a cycle requests no p, in line with advanceStage, which forms no new basis
  // vector at k == m.
  if (current_k == config->m) {
    requests[lao_x] = 0;
    if (full && compute_res) requests[lao_Resx] = 4;
    return;
  }
  requests[lao_p] = 0;
  if (full) {
    if (compute_x) requests[lao_x] = 4;
    if (compute_res) requests[lao_Resx] = 4;
  }
}

void LAIndirectMatrixSolve_GMRES::setKeptFieldsOfPreviousStage(
    std::map<int, std::vector<int>>& kept) {
  if (current_k == 0) QB_FATAL("Should be for current_k > 0");
  std::vector<int> fields{lao_p};
  // The residual is rebuilt from the products A p of stages 1 to k. Stage 0 holds none, so at k =
  // 1 there is no product to keep.
  if (compute_res && current_k > 1) fields.push_back(lao_Ap);
  kept[current_k - 1] = fields;
}

void LAIndirectMatrixSolve_GMRES::advanceStage(int, bool compute_xIn, bool compute_resIn) {
  const int k = current_k;
  const int m = config->m;
  // Stage k fills column k - 1, rows 0 to k. With m = 3, stage 3 writes H(0..3, 2), which is why k
  // == m still fits and why H needs m + 1 rows.
  QB_CHECK(k >= 1 && k <= m && H.rows() == m + 1 && H.columns() == m,
           "GMRES stage " + std::to_string(k) + " lies outside the Hessenberg matrix");
  StageStorage& s = stage2Storage[k];
  const std::vector<double>& w = s.vectors[lao_Ap];
  const std::vector<double>& weights = s.innerProductWeights;
  s.ndof = static_cast<int>(w.size());
  const int n = s.ndof;
  for (int j = 0; j < k; ++j) {
    // Indexing a stage that was dropped would create an empty record; the length check then stops
    // the run instead of reading past its end.
    const std::vector<double>& v = stage2Storage[j].vectors[lao_p];
    QB_CHECK(static_cast<int>(v.size()) == n, "GMRES basis vectors differ in length");
    H(j, k - 1) = vecAvecProduct(v, w, weights);
  }
  // The orthogonalisation works on a copy, because A p itself must stay intact for the residual in
  // updateSolution.
  std::vector<double>& q = direction_;
  q.assign(w.begin(), w.end());
  // All coefficients were taken from the unmodified product before this loop subtracts anything,
  // which is classical Gram-Schmidt.
  for (int j = 0; j < k; ++j)
    addScaledVector(q, stage2Storage[j].vectors[lao_p], -H(j, k - 1), q);
  const double hNorm = std::sqrt(vecVecProduct(q, q, weights));
  H(k, k - 1) = hNorm;
  // A negligible remainder means A p already lies in the span of the basis, so no further
  // direction can be built. With an active absolute tolerance of 1e-12, a norm of 1e-14 forces the
  // stage to be accepted.
  if ((config->absZeroTestActive && config->absTol_residualZero > hNorm) ||
      (config->relZeroTestActive && config->relZeroThreshold > beta * hNorm))
    s.forceAcceptResidualConvergence = true;
  const bool forced = s.forceAcceptResidualConvergence;
  const bool endCycle = (k == m) || forced;
  // A stage that ends the cycle leaves p unset, since no later stage of the cycle would use it.
  if (!forced && k != m) {
    prepareVector(s.vectors[lao_p], q.size());
    scaledVector(s.vectors[lao_p], 1.0 / hNorm, q);
  }
  if (compute_xIn || compute_resIn) updateSolution(forced);
  if (config->laaType == laa_AxbEigenA) {
    // The k x k block needs only the basis vectors of stages 0 to k - 1, so the analysis works
    // even where this stage formed no p. Ritz vectors are built at the cycle end, or at every
    // stage if the configuration asks.
    analyseHessenbergEigenvalues(lao_p, endCycle, k);
    checkEigenvalueConvergence();
  }
}

void LAIndirectMatrixSolve_GMRES::solveLeastSquares(int k, bool forced, std::vector<double>& y,
                                                    double& est) {
  blitz::Array<double, 2> R, Q;
  blitz::Array<double, 1> cosines, sines;
  if (!givensQRHessenberg(H, R, cosines, sines, Q, k, forced, false))
    QB_FATAL("singular upper triangle matrix will be generated\n");
  // Minimises the norm of beta e1 - H y. For k = 1, beta = 2 and a column (3, 4), the rotation
  // gives R = 5 and g = 1.2, with 1.6 in magnitude below it, so y = 0.24 and the estimate is 1.6.
  blitz::Array<double, 1> g(k + 1);
  g = 0.0;
  g(0) = beta;
  for (int i = 0; i < cosines.extent(0); ++i) {
    // g(i + 1) is still zero when rotation i reaches it, so both new entries are multiples of the
    // old g(i). The rotations must be applied in this order.
    const double t = g(i);
    g(i) = cosines(i) * t;
    g(i + 1) = sines(i) * t;
  }
  blitz::Array<double, 1> yk;
  solveUpperTriangular(R, g, yk);
  y.assign(yk.begin(), yk.end());
  // The last entry of g is the part no y can remove. A forced stage treats the remainder of its
  // column as zero and reports 0.
  est = forced ? 0.0 : std::fabs(g(k));
}

void LAIndirectMatrixSolve_GMRES::updateSolution(bool forced) {
  const int k = current_k;
  StageStorage& s = stage2Storage[k];
  double est = 0.0;
  solveLeastSquares(k, forced, y_, est);
  s.doubleModelParameters = {est};
  if (static_cast<int>(y_.size()) != k) QB_FATAL("(yk.size() != k)\n");
  StageStorage& first = stage2Storage[0];
  const int n = s.ndof;
  QB_CHECK(static_cast<int>(first.vectors[lao_x].size()) == n &&
               (!compute_res || static_cast<int>(first.vectors[lao_Resx].size()) == n),
           "the GMRES start vectors differ in length from the stage");
  if (compute_res) {
    // The residual follows from r0 without another operator call. Stage e + 1 holds the product of
    // the direction of stage e, hence the shifted index against y_[e].
    std::vector<double>& res = s.vectors[lao_Resx];
    reserveVector(res, static_cast<std::size_t>(n));
    res = first.vectors[lao_Resx];
    for (int e = 0; e < k; ++e)
      addScaledVector(res, stage2Storage[e + 1].vectors[lao_Ap], -y_[e], res);
  }
  // Cleared before the early return, so that completeStageSolution does not act on a mark left by
  // an earlier stage.
  solutionPending_ = false;
  if (!compute_x) return;
  // Within a cycle x is read only at its end, unless the files or the operator read it.
  if (k == config->m || forced || cumulative_k == config->k_cumulative_4TerminateTest ||
      solutionReadAtEveryStage())
    formSolution(s, k);
  else
    solutionPending_ = true;
}

void LAIndirectMatrixSolve_GMRES::formSolution(StageStorage& s, int k) {
  std::vector<double>& x = s.vectors[lao_x];
  const std::vector<double>& x0 = stage2Storage[0].vectors[lao_x];
  reserveVector(x, x0.size());
  x = x0;
  // Here the index is not shifted: y_[e] weights the direction stored in stage e itself.
  for (int e = 0; e < k; ++e) addScaledVector(x, stage2Storage[e].vectors[lao_p], y_[e], x);
  solutionPending_ = false;
}

void LAIndirectMatrixSolve_GMRES::completeStageSolution() {
  // y_ still belongs to the current stage at this point; the call has to come before current_k
  // moves on or another least-squares solve replaces y_.
  if (solutionPending_) formSolution(stage2Storage[current_k], current_k);
}

bool LAIndirectMatrixSolve_GMRES::arnoldiStep(int vectorType, int productType) {
  const int k = current_k;
  const int m = config->m;
  // Indices run one lower than in advanceStage, because stage k holds both its vector and the
  // product of that vector. It fills column k, so with m = 3 the last stage is k = 2 and writes
  // H(0..3, 2).
  QB_CHECK(k >= 0 && k < m && H.rows() == m + 1 && H.columns() == m,
           "Arnoldi stage " + std::to_string(k) + " lies outside the Hessenberg matrix");
  StageStorage& s = stage2Storage[k];
  const std::vector<double>& w = s.vectors[productType];
  s.ndof = static_cast<int>(w.size());
  std::vector<double>& q = direction_;
  q.assign(w.begin(), w.end());
  for (int i = 0; i <= k; ++i) {
    const std::vector<double>& v = stage2Storage[i].vectors[vectorType];
    QB_CHECK(v.size() == w.size(), "Arnoldi basis vectors differ in length");
    H(i, k) = krylovInnerProduct(v, w);
  }
  for (int i = 0; i <= k; ++i)
    addScaledVector(q, stage2Storage[i].vectors[vectorType], -H(i, k), q);
  const double h = std::sqrt(squaredNorm(q));
  H(k + 1, k) = h;
  // A remainder below the tolerance ends the cycle early, and the division by h further down is
  // skipped.
  if (h < config->absTol_residualZero) s.forceAcceptResidualConvergence = true;
  const bool forced = s.forceAcceptResidualConvergence;
  const bool endCycle = (m == k + 1) || forced;
  if (!forced && !endCycle) {
    // This creates the record of the next stage if it is not there yet. Insertion into a std::map
    // leaves the references to the current stage valid.
    std::vector<double>& next = stage2Storage[k + 1].vectors[vectorType];
    prepareVector(next, q.size());
    scaledVector(next, 1.0 / h, q);
  }
  return endCycle;
}

// ---- Hessenberg eigen analysis ----

void LAIndirectMatrixSolve::analyseHessenbergEigenvalues(int vectorType, bool withVectors, int n) {
  StageStorage& s = stage2Storage[current_k];
  QB_CHECK(n >= 1 && n <= H.rows() && n <= H.columns(),
           "the eigen analysis asks for a block of H that does not exist");
  // Only the leading square block is copied; the entry H(n, n - 1) below it, the norm of the last
  // remainder, takes no part in the Ritz values.
  Eigen::MatrixXd Hred(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) Hred(i, j) = H(i, j);
  const bool vectorsWanted = config->computeEigenVectors || withVectors;
  Eigen::VectorXcd values;
  Eigen::MatrixXcd vectors;
  if (!computeComplexEigenvalues(Hred, values, vectors, vectorsWanted)) {
    console() << "Hred\n" << Hred << std::endl;
    QB_FATAL("Cannot compute eigenvalues, almost certainly this is because the system is not "
             "stable (eigenvalues -> infinity). \n\nIf doing stability analysis or actual "
             "solution of Ax = b need to increase the \"wave speed\" and redo the analysis.\n");
  }
  s.eigenValues.resize(n);
  double radius = 0.0;
  for (int j = 0; j < n; ++j) {
    // The order of the solver's output is reversed. The radius is taken as a maximum over all
    // values, so it does not depend on that order.
    s.eigenValues(j) = values(n - 1 - j);
    radius = std::max(radius, std::abs(s.eigenValues(j)));
  }
  s.spectralRadius = radius;
  // Cleared before the early return, so that vectors of an earlier analysis do not stay beside the
  // new values.
  s.eigenVectors.clear();
  if (!vectorsWanted) return;
  const int ndof = s.ndof;
  for (int I = 0; I < n; ++I)
    QB_CHECK(static_cast<int>(stage2Storage[I].vectors[vectorType].size()) == ndof,
             "Krylov vectors differ in length from the stage");
  s.eigenVectors.assign(n, ComplexArray1());
  for (int j = 0; j < n; ++j) {
    // The same reversal as for the values keeps vector j paired with value j: with n = 3, vector 0
    // comes from column 2.
    const int col = n - 1 - j;
    ComplexArray1 ritz(ndof);
    ritz = std::complex<double>(0.0, 0.0);
    double sumSq = 0.0;
    for (int I = 0; I < n; ++I) {
      // The basis is real but the coefficients may be complex, so the Ritz vector is the sum over
      // the stages of yI times the basis vector of stage I.
      const std::complex<double> yI = vectors(I, col);
      const std::vector<double>& V = stage2Storage[I].vectors[vectorType];
      for (int i = 0; i < ndof; ++i) {
        const std::complex<double> term = yI * V[i];
        ritz(i) += term;
        sumSq += std::norm(term);
      }
    }
    if (sumSq > 0.0) ritz *= 1.0 / std::sqrt(sumSq);
    // The stored array shares the memory of ritz instead of copying it, which works because each
    // pass allocates a new array.
    s.eigenVectors[j].reference(ritz);
  }
}

}  // namespace qb

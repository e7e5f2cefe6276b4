/*
 * Runs the conjugate gradient, CONTINUE, GMRES and Arnoldi solvers on small systems with known
 * answers and checks the solution, the stored stages, the logs and the restore files. A test
 * builds settings in code, finalizes them, reads an operator from text and either solves in one
 * call or drives the stages by hand with setUp and runStage. Settings and operator must outlive
 * the solver, because the solver releases its stages through them. Files go into the current
 * folder under the run name, and restoring is switched on, so two runs share state exactly when
 * they share a run name. Results of resumed, file-less and buffer-reusing runs are compared bit by
 * bit with their counterparts.
 */
#include "linalg/laindirectsolver.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "linalg/linearaffineoperator.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Settings in the current folder (no output folder), with the adaptivity of a slab solver off.
std::unique_ptr<LAIndirectMatrixSolveConfig> makeConfig(const std::string& runName,
                                                       MatrixSolverType type, int m,
                                                       laaT laa = laa_Axb, double tol = 1e-10) {
  // With both folder parts "none", the run name alone keeps the files of different runs apart. A
  // test that wants a new start needs a name of its own; one that wants to resume reuses an
  // earlier name.
  auto conf = std::make_unique<LAIndirectMatrixSolveConfig>();
  conf->outputPrefolderName = "none";
  conf->outputBaseName = "none";
  conf->runName = runName;
  conf->matrixSolveType = type;
  conf->m = m;
  conf->laaType = laa;
  conf->la_adaptiveT = lad_noAdaptive;
  conf->residualVectorConvTol = tol;
  // A tolerance of -1 turns the per-term test off, so convergence depends on the vector residual
  // alone unless a test sets this again.
  conf->residualTensorFieldConvTol = {-1.0};
  // A restore file left under the same run name is picked up, and without one the run starts at
  // stage 0. The restart tests rely on this for their second run.
  conf->doRestore = true;
  return conf;
}

// Settings filled in code do not pass through the text reader, so the step at the end of a block
// has to be called by hand. Changes to tolerances, name parts and the like belong before this
// call.
void finalize(LAIndirectMatrixSolveConfig& conf) { conf.finalizeSettings(); }

LinearAffineOperator makeOperator(const std::string& text) {
  LinearAffineOperator op;
  std::istringstream in(text);
  op.read(in);
  return op;
}

// SPD: x* = (1, -2, 3).
const char* const kSpd = "{ A 3 x 3 [ 4 1 0 1 3 1 0 1 2 ] b 3 [ 2 -2 4 ] }";
// Non-symmetric with a positive definite symmetric part: x* = (1, 2, 3, 4).
const char* const kNonSym =
    "{ A 4 x 4 [ 4 1 0 0 -1 4 1 0 0 -1 4 1 0 0 -1 4 ] b 4 [ 6 10 14 13 ] }";

// Takes the lowest stage still stored. After convergence that is the final stage, since the
// earlier ones have been released; a GMRES run cut short still holds its whole cycle and would
// give stage 0. The reference points into the solver and lasts only as long as it does.
const std::vector<double>& finalX(const LAIndirectMatrixSolve& solver) {
  return solver.stage2Storage.begin()->second.vectors[lao_x];
}

// Settings that record the stage-release hook.
class ReleaseRecordingConfig : public LAIndirectMatrixSolveConfig {
public:
  // Notes the number of the released stage and leaves the other arguments alone, so the vector
  // shows the order of the releases.
  void releaseStage(int, int, int, int releasedK, int, int) override {
    released.push_back(releasedK);
  }
  std::vector<int> released;
};

// A matrix-free diagonal operator that keeps its own state and records the hooks.
class DiagonalOperator : public LinearAffineOperator {
public:
  // The solution is rhs / d entry by entry: 2/2 = 1, 8/4 = 2 and -5/5 = -1.
  std::vector<double> d{2.0, 4.0, 5.0}, rhs{2.0, 8.0, -5.0};
  double ownState = 0.0;
  int setUpCalls = 0;
  int handedOver = 0;
  std::vector<double> handedX;
  std::map<int, int> lastRequests;
  bool readBack = false;

  // Counts the call and then lets the base do its work; the count must equal the number of stages
  // that really ran.
  void setUp(int k, int cumulative_k, int cycle_No, LAIndirectMatrixSolveConfig* c) override {
    ++setUpCalls;
    LinearAffineOperator::setUp(k, cumulative_k, cycle_No, c);
  }
  // Serves both kinds of request with one product: the residual rhs - A x goes to out1 and A times
  // the given vector to out2, each only when its type asks for it.
  void SolveLinearAffineOperator(LAIndirectMatrixSolveConfig*, int, int, int, int, int, int, int,
                                 std::vector<double>& x, int, int out1Type, int out2Type, double,
                                 std::vector<double>& out1, std::vector<double>& out2,
                                 std::vector<double>& weights, std::vector<int>& terms, bool,
                                 std::vector<double>& xNew) override {
    const std::size_t n = d.size();
    std::vector<double> ax(n, 0.0);
    // An empty x stands for the zero vector: the loop is skipped, ax stays zero and the residual
    // comes out as the right-hand side.
    for (std::size_t i = 0; i < n && !x.empty(); ++i) ax[i] = d[i] * x[i];
    if (out2Type == lao_Ap) out2 = ax;
    if (out1Type == lao_Resx) {
      out1.resize(n);
      for (std::size_t i = 0; i < n; ++i) out1[i] = rhs[i] - ax[i];
    }
    // Unit weights and a single term for all entries, so that weighted inner products reduce to
    // plain ones.
    weights.assign(n, 1.0);
    terms.assign(n, 0);
    xNew.clear();
    // Counts the solves. The number goes into the restore file and lets a later run show that it
    // got this operator's state back.
    ownState += 1.0;
  }
  // Keeps a copy of the requests of the latest call; the earlier ones are overwritten.
  void checkSolutionAvailability(const std::map<int, int>& requests, StageStorage&, bool) override {
    lastRequests = requests;
  }
  void setUpInstantSolutions(LAIndirectMatrixSolveConfig*, const std::vector<double>& x, int, int,
                             int) override {
    ++handedOver;
    handedX = x;
  }
  void writeRHS(std::ostream& out, bool) override { out << "ownState\t" << ownState << '\n'; }
  // Must consume exactly what writeRHS put out, one label and one number, because the solver goes
  // on reading its own data from the same stream.
  void readRHS(std::istream& in, bool) override {
    std::string label;
    in >> label >> ownState;
    readBack = true;
  }
};

} // namespace

TEST(IterativeSolverObject, FactoryAndFreshStage) {
  // The factory answers with null for types that have no solver. The stop with a message comes
  // from the create-and-solve call, which the next test covers.
  EXPECT_EQ(createLAIndirectMatrixSolve(mst_DCG), nullptr);
  EXPECT_EQ(createLAIndirectMatrixSolve(mst_Bi_CGSTAB), nullptr);
  auto solver = createLAIndirectMatrixSolve(mst_GMRES);
  ASSERT_NE(solver, nullptr);
  EXPECT_EQ(solver->matrixSolveType, mst_GMRES);
  // A cast to a reference throws if the object has another type, so this line checks the class as
  // well as the initial value.
  EXPECT_EQ(dynamic_cast<LAIndirectMatrixSolve_GMRES&>(*solver).beta, 0.0);
  EXPECT_EQ(solver->providedSlabMaxTime, -1.0);
  EXPECT_FALSE(solver->usesShortRecurrence());
  EXPECT_TRUE(createLAIndirectMatrixSolve(mst_CG)->usesShortRecurrence());

  // Indexing the map creates the stage, which shows the state a new stage starts in: no vectors,
  // and norm records that have no tolerance and count as acceptable until something is measured.
  const StageStorage& s = solver->stage2Storage[7];
  EXPECT_EQ(s.ndof, 0);
  EXPECT_TRUE(s.outPtrLongDeletable && s.outPtrShortDeletable);
  for (const auto& v : s.vectors) EXPECT_TRUE(v.empty());
  for (const auto& r : s.resErrors) {
    EXPECT_EQ(r.vecResidualNormTol, -1.0);
    EXPECT_TRUE(r.vecResidualNormAcceptable);
  }
}

TEST(IterativeSolverObject, TypesWithoutSolverAndShortRestartsAreFatal) {
  // Everything is built inside the lambda, so the failing call fits into the macro as one
  // expression. Finalizing accepts DCG; the stop comes when the solver is to be created.
  auto dcg = []() {
    auto conf = makeConfig("dcg", mst_DCG, 4);
    finalize(*conf);
    LinearAffineOperator op = makeOperator(kSpd);
    createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  };
  QB_EXPECT_FATAL(dcg(), "the iterative solver DCG is not available");
  // One step below the limit and the zero case: a cycle of fewer than two steps is refused before
  // any stage runs.
  for (int m : {1, 0}) {
    auto gmres = [m]() {
      auto conf = makeConfig("g", mst_GMRES, m);
      finalize(*conf);
      LinearAffineOperator op = makeOperator(kNonSym);
      createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
    };
    QB_EXPECT_FATAL(gmres(), "GMRES and the Arnoldi eigen analysis need a restart length m of at "
                             "least 2; m = " + std::to_string(m));
  }
}

TEST(IterativeSolverObject, CgReleasesOnlyThePreviousStage) {
  auto conf = makeConfig("rel", mst_CG, 0);
  finalize(*conf);
  LAIndirectMatrixSolve_CG cg;
  cg.config = conf.get();
  // At stage 5 the short recurrence needs stage 4 and nothing older, so 4 may be released. A
  // request for stage 3 means that the stages have got out of step, and it stops the run.
  cg.current_k = 5;
  cg.stage2Storage[4];
  cg.stage2Storage[5];
  EXPECT_TRUE(cg.checkPreviousStage(4, cg.stage2Storage[4]));
  QB_EXPECT_FATAL(cg.checkPreviousStage(3, cg.stage2Storage[3]), "(prev_k != (current_k - 1))\n");
}

TEST(IterativeSolverObject, DestructionReleasesEveryStageInOrder) {
  ReleaseRecordingConfig conf;
  conf.outputPrefolderName = conf.outputBaseName = "none";
  conf.runName = "destroy";
  conf.matrixSolveType = mst_GMRES;
  // A cycle longer than the run, so no restart releases a stage: the cut after stage 3 leaves
  // stages 0 to 3, four in all. The tight tolerance keeps the run from converging before that.
  conf.m = 6;
  conf.la_adaptiveT = lad_noAdaptive;
  conf.residualVectorConvTol = 1e-14;
  conf.residualTensorFieldConvTol = {-1.0};
  conf.k_cumulative_4TerminateTest = 3;
  conf.finalizeSettings();
  LinearAffineOperator op = makeOperator(kNonSym);
  auto solver = createAndSolveLAIndirectMatrixSolve(&conf, &op);
  EXPECT_FALSE(solver->converged);
  EXPECT_EQ(solver->stage2Storage.size(), 4u);
  // Drops whatever was recorded during the run, so the list holds only what the destructor
  // releases.
  conf.released.clear();
  // Destroys the solver while the settings and the operator still exist, which the release hook
  // needs.
  solver.reset();
  EXPECT_EQ(conf.released, (std::vector<int>{0, 1, 2, 3}));
}

TEST(StageMeasures, WeightedPerTermNorms) {
  auto conf = makeConfig("norms", mst_CG, 0);
  finalize(*conf);
  LAIndirectMatrixSolve_CG cg;
  cg.config = conf.get();
  StageStorage s;
  // Entries 0 and 1 form term 0 and entries 2 and 3 form term 1. The measure of a term is the sum
  // of its weights: 1 + 2 = 3 and 3 + 4 = 7.
  s.innerProductWeights = {1, 2, 3, 4};
  s.termPoss = {0, 0, 1, 1};
  s.vectors[lao_Resx] = {1, -1, 2, 2};
  struct Case {
    MatrixOperationType t;
    bool normalise;
    double whole;
    std::vector<double> perTerm;
  };
  // The whole norm ignores the weights: 1+1+2+2 = 6 for L1. Per term they count: L1 gives 1*1 +
  // 2*1 = 3 and 3*2 + 4*2 = 14, and dividing by the measures 3 and 7 gives 1 and 2. L2 per term is
  // the plain weighted sum of squares, 3 and 28, when not normalised; normalised it is the root of
  // the mean, sqrt(28/7) = 2. L8 takes the largest magnitude in each term.
  const Case cases[] = {{mo_L1, false, 6, {3, 14}},
                        {mo_L1, true, 6, {1, 2}},
                        {mo_L2, false, std::sqrt(10.0), {3, 28}},
                        {mo_L2, true, std::sqrt(10.0), {1, 2}},
                        {mo_L8, true, 2, {1, 2}}};
  for (const Case& c : cases) {
    double whole = -1;
    // Starts with one wrong entry, so the call has to resize the list and replace its content
    // instead of adding to it.
    std::vector<double> perTerm{99};
    cg.computeFieldNorms(s, c.t, c.normalise, lao_Resx, whole, perTerm);
    EXPECT_DOUBLE_EQ(whole, c.whole);
    ASSERT_EQ(perTerm.size(), c.perTerm.size());
    for (std::size_t j = 0; j < perTerm.size(); ++j) EXPECT_DOUBLE_EQ(perTerm[j], c.perTerm[j]);
  }
  EXPECT_EQ(s.measure, (std::vector<double>{3, 7}));

  StageStorage t;
  t.innerProductWeights = {1, 2, 3, 4};
  // Two positions for four entries do not describe the vector, so it is treated as one single
  // term: the measure is 1+2+3+4 = 10 and the L1 sum is 1 + 2 + 6 + 8 = 17.
  t.termPoss = {0, 1};
  t.vectors[lao_Resx] = {1, -1, 2, 2};
  double whole = 0;
  std::vector<double> perTerm;
  cg.computeFieldNorms(t, mo_L1, false, lao_Resx, whole, perTerm);
  EXPECT_EQ(t.measure, (std::vector<double>{10}));
  EXPECT_EQ(perTerm, (std::vector<double>{1 + 2 + 6 + 8}));
}

TEST(ResidualConvergence, NormalisationAndMinimumIterations) {
  auto conf = makeConfig("conv", mst_CG, 0, laa_Axb, 1e-3);
  // The residual norm is divided by the norm of x before it is compared with 1e-3, which makes a
  // zero x the interesting case.
  conf->residualVectorNorm_normalizationField = lao_x;
  conf->residualTensorFieldConvTol = {1e-6};
  conf->residualTensorFieldNorm = mo_L1;
  conf->compute_error_wrt_exact = 0;
  finalize(*conf);
  // A closing brace in first place gives an operator without a system. That is enough here,
  // because the stage is filled by hand and nothing is solved.
  LinearAffineOperator op = makeOperator("}");
  LAIndirectMatrixSolve_CG cg;
  cg.config = conf.get();
  cg.affineOperator = &op;
  StageStorage& s = cg.stage2Storage[0];
  // Five entries in five terms, while the settings hold one tolerance; the check has to stretch
  // the list to one value per term.
  s.termPoss = {0, 1, 2, 3, 4};
  s.vectors[lao_Resx] = {0, 0, 0, 0, 1e-9};
  s.vectors[lao_x] = {0, 0, 0, 0, 0};
  // Residual over a zero x: capped at 1e40, never converged.
  EXPECT_FALSE(cg.checkResidualConvergence());
  EXPECT_DOUBLE_EQ(s.resErrors[mo_L2].vecResidualNorm, 1e40);
  // The per-term tolerance list grew to one entry per term.
  EXPECT_EQ(conf->residualTensorFieldConvTol, std::vector<double>(5, 1e-6));

  // Now the norm of x is sqrt(5), so the ratio is about 4.5e-10. Each per-term value is at most
  // 1e-9, below 1e-6, so both tests pass.
  s.vectors[lao_x] = {1, 1, 1, 1, 1};
  EXPECT_TRUE(cg.checkResidualConvergence());
  // Set after finalizing, because the check reads it directly. With cumulative_k at 4 and a
  // minimum of 5, the same small residual is no longer accepted.
  conf->minNumberOfIterations = 5;
  cg.cumulative_k = 4;
  EXPECT_FALSE(cg.checkResidualConvergence());
  // The force flag outranks the minimum iteration count. A GMRES breakdown sets it, since the
  // cycle cannot go on from there.
  s.forceAcceptResidualConvergence = true;
  EXPECT_TRUE(cg.checkResidualConvergence());
}

TEST(ConjugateGradients, IdentityConvergesAtTheFirstStage) {
  auto conf = makeConfig("cgid", mst_CG, 0);
  finalize(*conf);
  LinearAffineOperator op = makeOperator("{ A 2 x 2 [ 1 0 0 1 ] b 2 [ 3 -4 ] }");
  auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  EXPECT_TRUE(solver->converged);
  // The first direction is b = (3, -4) and A leaves it unchanged, so the step length is 25/25 = 1
  // and x equals b after one step. These numbers are exact in floating point, hence the plain
  // comparisons below.
  EXPECT_EQ(solver->cumulative_k, 1);
  const StageStorage& s1 = solver->stage2Storage.at(1);
  EXPECT_EQ(s1.vectors[lao_x], (std::vector<double>{3, -4}));
  EXPECT_EQ(s1.vectors[lao_Resx], (std::vector<double>{0, 0}));
  EXPECT_EQ(s1.doubleModelParameters[0], 0.0);
}

TEST(ConjugateGradients, SolvesAnSpdSystem) {
  auto conf = makeConfig("cg", mst_CG, 0);
  finalize(*conf);
  LinearAffineOperator op = makeOperator(kSpd);
  auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  ASSERT_TRUE(solver->converged);
  // In exact arithmetic three unknowns need at most three steps; the fourth leaves room for
  // rounding.
  EXPECT_LE(solver->cumulative_k, 4);
  const std::vector<double> exact{1, -2, 3};
  const std::vector<double>& x = finalX(*solver);
  ASSERT_EQ(x.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], exact[i], 1e-9);
  EXPECT_TRUE(solver->postprocessedFinished);
}

TEST(ConjugateGradients, ZeroCurvatureIsCappedNotDivided) {
  auto conf = makeConfig("cgzero", mst_CG, 0);
  // Stops right after the capped step. The point is that the division by zero curvature gives a
  // large finite number, not that the run gets anywhere.
  conf->k_cumulative_4TerminateTest = 1;
  finalize(*conf);
  // p.Ap = 0 for p = b = (1, 1).
  LinearAffineOperator op = makeOperator("{ A 2 x 2 [ 1 0 0 -1 ] b 2 [ 1 1 ] }");
  auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  // Stage 1 holds x = alpha p with alpha capped at 1e40.
  EXPECT_DOUBLE_EQ(solver->stage2Storage.at(1).vectors[lao_x][0], 1e40);
}

TEST(ConjugateGradients, ErrorAgainstTheExactSolutionAtTheConvergedStage) {
  auto conf = makeConfig("cgexact", mst_CG, 0);
  conf->compute_error_wrt_exact = 2;
  finalize(*conf);
  LinearAffineOperator op = makeOperator("{ A 3 x 3 [ 4 1 0 1 3 1 0 1 2 ] b 3 [ 2 -2 4 ] "
                                         "exactSln 3 [ 1 -2 3.5 ] }");
  auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  ASSERT_TRUE(solver->converged);
  const StageStorage& s = solver->stage2Storage.begin()->second;
  // The stored "exact" solution is off by 0.5 in its last entry.
  ASSERT_EQ(s.vectors[lao_xError].size(), 3u);
  // The error is the computed x minus the stored solution: 3 - 3.5 = -0.5. The other two entries
  // agree, so the L2 norm is 0.5 as well.
  EXPECT_NEAR(s.vectors[lao_xError][2], -0.5, 1e-9);
  EXPECT_NEAR(s.resErrors[mo_L2].vec_error_wrt_exactSln_Norm, 0.5, 1e-9);

  // Without an exact solution the measurement switches itself off.
  auto none = makeConfig("cgnoexact", mst_CG, 0);
  none->compute_error_wrt_exact = 1;
  finalize(*none);
  LinearAffineOperator plain = makeOperator(kSpd);
  createAndSolveLAIndirectMatrixSolve(none.get(), &plain);
  // The solver writes the 0 back into the settings it was given, so settings used again later
  // carry the change.
  EXPECT_EQ(none->compute_error_wrt_exact, 0);
}

TEST(SolverFiles, RestoreFileOfAnotherSolverIsFatal) {
  auto conf = makeConfig("swap", mst_CG, 0);
  // Cuts the run after stage 1, which leaves an unfinished CG restore file for the second run to
  // find.
  conf->k_cumulative_4TerminateTest = 1;
  finalize(*conf);
  LinearAffineOperator op = makeOperator(kSpd);
  createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  auto asGmres = [&op]() {
    // The same run name leads to the same restore file. Stored CG stages mean nothing to GMRES, so
    // the solver name in the file is compared before the run goes on.
    auto other = makeConfig("swap", mst_GMRES, 3);
    finalize(*other);
    createAndSolveLAIndirectMatrixSolve(other.get(), &op);
  };
  QB_EXPECT_FATAL(asGmres(), "the restore file swaplinSolverLog.txt names the solver \"CG\", not "
                             "this run's GMRES");
}

TEST(Gmres, RestartedSolvesANonSymmetricSystem) {
  // Both ways of running must reach the same answer: x and residual at all stages, or only where
  // the cycle needs them. Each way has its own run name, since the second run would otherwise
  // restore the finished first one.
  for (bool allStages : {true, false}) {
    auto conf = makeConfig(allStages ? "gm" : "gmlean", mst_GMRES, 2);
    conf->compute_xr_AllStages = allStages;
    finalize(*conf);
    LinearAffineOperator op = makeOperator(kNonSym);
    auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
    ASSERT_TRUE(solver->converged) << allStages;
    // A restart length of 2 spans too small a space for four unknowns, so convergence has to come
    // in a later cycle.
    EXPECT_GT(solver->cycle_No, 0) << "a GMRES(2) run on four unknowns restarts";
    const std::vector<double> exact{1, 2, 3, 4};
    const std::vector<double>& x = finalX(*solver);
    ASSERT_EQ(x.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], exact[i], 1e-9) << allStages;
  }
}

TEST(Gmres, IdentityBreaksDownAndIsAccepted) {
  // An exactly zero new direction trips the absolute test; a rounding-level one the relative test
  // (threshold relTol * tolerance = 1e-13 above beta h).
  struct Case {
    const char* b;
    double relTol;
    double beta, x0, x1;
  };
  // For b = (4, 0) the unit vector is exactly (1, 0) and nothing is left after the projection. For
  // b = (3, 4) it is (0.6, 0.8), whose rounding can leave a remainder near 1e-16, far below the
  // threshold 1e-3 * 1e-10 = 1e-13. A relTol of -1 leaves only the absolute test in the first
  // case.
  const Case cases[] = {{"2 [ 4 0 ]", -1.0, 4.0, 4.0, 0.0}, {"2 [ 3 4 ]", 1e-3, 5.0, 3.0, 4.0}};
  for (const Case& c : cases) {
    auto conf = makeConfig(c.relTol > 0 ? "gmidrel" : "gmidabs", mst_GMRES, 3);
    conf->relTol_residualZero = c.relTol;
    finalize(*conf);
    LinearAffineOperator op = makeOperator(std::string("{ A 2 x 2 [ 1 0 0 1 ] b ") + c.b + " }");
    auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
    ASSERT_TRUE(solver->converged);
    // The cycle could go on to stage 3, but a direction that vanishes at stage 1 ends it there.
    // The stage is accepted through the force flag checked below.
    EXPECT_EQ(solver->current_k, 1);
    EXPECT_EQ(dynamic_cast<LAIndirectMatrixSolve_GMRES&>(*solver).beta, c.beta);
    const StageStorage& s1 = solver->stage2Storage.at(1);
    EXPECT_TRUE(s1.forceAcceptResidualConvergence) << c.b;
    // Holds exactly zero in both cases, also where only a remainder at rounding level was found.
    EXPECT_EQ(s1.doubleModelParameters, (std::vector<double>{0.0}));
    EXPECT_NEAR(s1.vectors[lao_x][0], c.x0, 1e-15);
    EXPECT_NEAR(s1.vectors[lao_x][1], c.x1, 1e-15);
  }
}

TEST(Gmres, LeanStageFlagsFormXOnlyAtTheCycleEnd) {
  auto conf = makeConfig("gmflags", mst_GMRES, 4);
  conf->compute_xr_AllStages = false;
  // With both limits at 1e-300 neither convergence nor a breakdown ends the cycle early, so the
  // flags follow the position within the cycle alone.
  conf->residualVectorConvTol = 1e-300;
  conf->absTol_residualZero = 1e-300;
  // Would stop a normal run after stage 0. The loop below does not look at stop and so carries on
  // through the whole cycle.
  conf->k_cumulative_4TerminateTest = 0;
  finalize(*conf);
  LinearAffineOperator op = makeOperator(
      "{ A 6 x 6 [ 4 1 0 0 0 0 -1 4 1 0 0 0 0 -1 4 1 0 0 0 0 -1 4 1 0 0 0 0 -1 4 1 0 0 0 0 -1 4 ]"
      " b 6 [ 1 2 3 4 5 6 ] }");
  LAIndirectMatrixSolve_GMRES solver;
  solver.setUp(conf.get(), &op);
  std::vector<std::pair<bool, bool>> flags;
  bool stop = false;
  for (int stage = 0; stage < 5; ++stage) {
    solver.runStage(-1.0, stop);
    flags.emplace_back(solver.compute_x, solver.compute_res);
  }
  // Stage 0 needs the residual to start the basis, stages 1 to 3 only extend it, and stage 4 forms
  // x, from which the next cycle starts.
  const std::vector<std::pair<bool, bool>> expected{
      {false, true}, {false, false}, {false, false}, {false, false}, {true, false}};
  EXPECT_EQ(flags, expected);
  // The fifth call has already moved the counters on to the start of the next cycle, and the
  // length of the finished cycle is noted in the settings.
  EXPECT_EQ(solver.current_k, 0);
  EXPECT_EQ(solver.cycle_No, 1);
  EXPECT_EQ(conf->previousCycleLastK, 4);
  // Stage 4 formed x but no residual.
  EXPECT_EQ(solver.stage2Storage.size(), 1u);
  EXPECT_EQ(solver.stage2Storage.at(4).vectors[lao_x].size(), 6u);
}

TEST(Arnoldi, EigenvaluesOfATriangularMatrix) {
  auto conf = makeConfig("eig", mst_GMRES, 3, laa_eigenA);
  conf->computeEigenVectors = true;
  finalize(*conf);
  // The eigenvalues of a triangular matrix are its diagonal entries: 5, 3 and -2. With b zero, the
  // start vector cannot come from the right-hand side. A cycle of 3 covers the whole space, so all
  // three values come out in one cycle.
  LinearAffineOperator op = makeOperator("{ A 3 x 3 [ 5 1 2 0 3 1 0 0 -2 ] b 3 [ 0 0 0 ] }");
  auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  ASSERT_TRUE(solver->converged);
  const StageStorage& s = solver->stage2Storage.begin()->second;
  ASSERT_EQ(s.eigenValues.extent(0), 3);
  // The order matters: the values are expected with the largest magnitude first.
  const double expected[3] = {5.0, 3.0, -2.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(s.eigenValues(i).real(), expected[i], 1e-10);
    EXPECT_NEAR(s.eigenValues(i).imag(), 0.0, 1e-10);
  }
  EXPECT_NEAR(s.spectralRadius, 5.0, 1e-10);
  // The Ritz vector of 5 is the first unit vector, up to a phase.
  ASSERT_EQ(s.eigenVectors.size(), 3u);
  // Only magnitudes are compared, since a complex eigenvector of unit length is fixed only up to a
  // phase factor.
  EXPECT_NEAR(std::abs(s.eigenVectors[0](0)), 1.0, 1e-10);
  EXPECT_NEAR(std::abs(s.eigenVectors[0](1)), 0.0, 1e-10);
  EXPECT_NEAR(std::abs(s.eigenVectors[0](2)), 0.0, 1e-10);
}

TEST(Arnoldi, RestartedRunConvergesToTheDominantEigenvalue) {
  // Ritz values are compared at the cycle ends only; a stage cap keeps a stall from hanging.
  auto conf = makeConfig("eigrestart", mst_GMRES, 2, laa_eigenA, 1e-9);
  conf->compute_xr_AllStages = false;
  conf->k_cumulative_4TerminateTest = 400;
  finalize(*conf);
  LinearAffineOperator op =
      makeOperator("{ A 4 x 4 [ 6 1 0 0 0 2 1 0 0 0 1 1 0 0 0 0.5 ] b 4 [ 0 0 0 0 ] }");
  auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  ASSERT_TRUE(solver->converged);
  EXPECT_GT(solver->cycle_No, 0);
  const StageStorage& s = solver->stage2Storage.begin()->second;
  // Wider than the tolerance of 1e-9, which limits the change of the Ritz values between cycles
  // and not their distance from the true eigenvalue.
  EXPECT_NEAR(std::abs(s.eigenValues(0)), 6.0, 1e-6);
}

TEST(Hooks, SubclassedOperatorDrivesTheRunAndKeepsItsState) {
  auto conf = makeConfig("hooks", mst_CG, 0);
  finalize(*conf);
  // The base holds no matrix here. Product, residual, weights and saved state all come from the
  // overrides, so a right answer proves that the solver calls them.
  DiagonalOperator op;
  auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  ASSERT_TRUE(solver->converged);
  // Stages count from 0, so a run that ends at cumulative_k has set up one more stage than that
  // number.
  EXPECT_EQ(op.setUpCalls, solver->cumulative_k + 1);
  // The solution is handed over once for the whole run, not once per stage, and it is the
  // converged x: (1, 2, -1).
  EXPECT_EQ(op.handedOver, 1);
  ASSERT_EQ(op.handedX.size(), 3u);
  EXPECT_NEAR(op.handedX[0], 1.0, 1e-12);
  EXPECT_NEAR(op.handedX[1], 2.0, 1e-12);
  EXPECT_NEAR(op.handedX[2], -1.0, 1e-12);
  // The requests name the fields by their enumeration value: x with 0 and p with 1.
  EXPECT_EQ(op.lastRequests.at(lao_x), 0);
  EXPECT_EQ(op.lastRequests.at(lao_p), 1);
  // The operator's own state follows "AffineOperator" in the restore file ...
  const std::string restore = qbtest::readFileOrEmpty("hookslinSolverLog.txt");
  // ownState is a double, but a whole number prints without a decimal point and so matches the
  // text of the integer.
  EXPECT_NE(restore.find("AffineOperator\nownState\t" + std::to_string(solver->cumulative_k + 1)),
            std::string::npos);
  // The two flags tell a later run that nothing is left to do, neither a stage nor the hand-over.
  EXPECT_EQ(restore.find("converged\t1\npostprocessedFinished\t1\n") != std::string::npos, true);
  // ... and is read back by a restoring solver, which then hands over without a new stage.
  DiagonalOperator again;
  // Carries the run name of the first run, so solving finds its restore file. The new operator
  // starts with ownState 0 and can get the old count only from there.
  auto conf2 = makeConfig("hooks", mst_CG, 0);
  finalize(*conf2);
  auto resumed = createLAIndirectMatrixSolve(mst_CG);
  resumed->solve(conf2.get(), &again);
  EXPECT_TRUE(again.readBack);
  EXPECT_EQ(again.ownState, op.ownState);
  // A finished run is only loaded: no stage is set up and the solution is not handed over a second
  // time.
  EXPECT_EQ(again.setUpCalls, 0);
  EXPECT_EQ(again.handedOver, 0);
  EXPECT_TRUE(resumed->converged);
}

TEST(SolverFiles, LogsAndRestoreFileOfACgRun) {
  auto conf = makeConfig("logs", mst_CG, 0);
  // The cut after stage 3 leaves stages 0 to 3, so there are four long logs and four entries in
  // the short one. The tolerance of 1e-300 rules out earlier convergence.
  conf->k_cumulative_4TerminateTest = 3;
  conf->residualVectorConvTol = 1e-300;
  finalize(*conf);
  LinearAffineOperator op = makeOperator(
      "{ A 5 x 5 [ 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 ] b 5 [ 1 2 3 4 5 ] }");
  auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  EXPECT_FALSE(solver->converged);
  for (int c = 0; c < 4; ++c) {
    const std::string longLog = qbtest::readFileOrEmpty("logsstageLong" + std::to_string(c) + ".txt");
    // Looking backwards from position 0 can match only at the very start, so a result of 0 means
    // that the log begins with this text.
    EXPECT_EQ(longLog.rfind("{\nk\t" + std::to_string(c) + "\ncumulative_k\t" + std::to_string(c) +
                                "\ncycle_No\t0\nndof\t5\nresidualErrorsLong\tsz\t1\n",
                            0),
              0u)
        << longLog.substr(0, 200);
  }
  const std::string shortLog = qbtest::readFileOrEmpty("logsstageShort.txt");
  std::size_t entries = 0;
  // Counts the stage entries by their opening lines; moving on by one character after each hit
  // keeps the search from finding the same entry again.
  for (std::size_t at = shortLog.find("{\nk\t"); at != std::string::npos;
       at = shortLog.find("{\nk\t", at + 1))
    ++entries;
  EXPECT_EQ(entries, 4u);
  EXPECT_NE(shortLog.find("{\nk\t2\ncumulative_k\t2\ncycle_No\t0\nndof\t5\nresidual_converged\t0\n"
                          "forceAcceptResidualConvergence\t0\nmeasure\n{\t}\nresidualErrorsShort\t"
                          "sz\t1\n\nresidualErrors1\tL2\nvecResidualNorm\t"),
            std::string::npos);
  const std::string restore = qbtest::readFileOrEmpty("logslinSolverLog.txt");
  // The counters name the next stage to run, 4, and not the last one done.
  EXPECT_EQ(restore.rfind("current_cumulative_k\t4\ncompNo_finished\t0\nconverged\t0\n"
                          "postprocessedFinished\t0\nmatrixSolveType\tCG\ncurrent_k\t4\n",
                          0),
            0u);
  // The short recurrence of CG needs just the latest stage, so only stage 3 is stored, in contrast
  // to the whole cycle of GMRES.
  EXPECT_NE(restore.find("stage2Storage\tsz\t1\nstage\t3\nstorage\nk\t3\n"), std::string::npos);
  // The temporary name used while writing the restore file must not hold any content once the run
  // is over.
  EXPECT_FALSE(qbtest::readFileOrEmpty("logslinSolverLog.txt.tmp").size() > 0);
}

TEST(SolverFiles, GmresRestoreHoldsBetaAndTheWholeCycle) {
  auto conf = makeConfig("gmfile", mst_GMRES, 5);
  // Cuts within the first cycle of 5: stages 0, 1 and 2 are the basis built so far, and all three
  // must be in the file to continue the cycle.
  conf->k_cumulative_4TerminateTest = 2;
  conf->residualVectorConvTol = 1e-300;
  finalize(*conf);
  LinearAffineOperator op = makeOperator(kNonSym);
  createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  const std::string restore = qbtest::readFileOrEmpty("gmfilelinSolverLog.txt");
  EXPECT_NE(restore.find("\nbeta\t" ), std::string::npos);
  // beta belongs to the solver itself and is written before the stages, which the reader has to
  // expect in the same order.
  EXPECT_LT(restore.find("\nbeta\t"), restore.find("stage2Storage\tsz\t3\n"));
}

// A run cut after stage K resumes from its restore file in a new process and ends exactly where an
// uninterrupted run ends.
namespace {

// One solver setup for the restart test. m is the restart length, where 0 lets CG run without
// restarts, and allStages selects whether x and residual are formed at all stages.
struct RestartCase {
  const char* name;
  MatrixSolverType type;
  int m;
  laaT laa;
  bool allStages;
  const char* op;
};

// Runs one case under the given name and returns its result as plain numbers: x, or the
// eigenvalues as pairs of real and imaginary part. A cutAfter of -1 means no cut. restoredFrom may
// be null; otherwise it receives the stage at which the run resumed.
std::vector<double> runToEnd(const RestartCase& c, const std::string& runName, int cutAfter,
                             int* restoredFrom) {
  auto conf = makeConfig(runName, c.type, c.m, c.laa, 1e-12);
  conf->compute_xr_AllStages = c.allStages;
  conf->k_cumulative_4TerminateTest = cutAfter;
  // Collects the long output in one file. This test makes many runs, and a file per stage for each
  // of them would fill the folder.
  conf->longOutputInseparateFiles = false;
  finalize(*conf);
  LinearAffineOperator op = makeOperator(c.op);
  auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  if (restoredFrom) *restoredFrom = conf->restoredCumulative_k;
  if (c.laa == laa_eigenA) {
    const StageStorage& s = solver->stage2Storage.begin()->second;
    std::vector<double> out;
    for (int i = 0; i < s.eigenValues.extent(0); ++i) {
      out.push_back(s.eigenValues(i).real());
      out.push_back(s.eigenValues(i).imag());
    }
    return out;
  }
  return finalX(*solver);
}

// Stricter than comparing with ==: 0.0 and -0.0 differ, and equal NaN patterns match. The sizes
// are compared first, since memcmp would otherwise read past the shorter vector.
bool bitwiseEqual(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

TEST(SolverRestore, StoppedRunResumesInANewProcessBitwise) {
  const char* const nonSym6 =
      "{ A 6 x 6 [ 4 1 0 0 0 .3 -1 4 1 0 0 0 0 -1 4 1 0 0 0 0 -1 4 1 0 0 0 0 -1 4 1 .2 0 0 0 -1 4 ]"
      " b 6 [ 1 -2 3 0.5 5 6 ] }";
  const char* const spd5 =
      "{ A 5 x 5 [ 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 ] b 5 [ 1 2 3 4 5 ] }";
  // Covers the different kinds of state that must survive a restart: the short recurrence with and
  // without restarts, plain continuation, the GMRES basis with and without x at all stages, and
  // the Arnoldi basis.
  const RestartCase cases[] = {
      {"cg", mst_CG, 0, laa_Axb, true, spd5},
      {"cgrestarted", mst_CG, 2, laa_Axb, true, spd5},
      {"continue", mst_CONTINUE, 0, laa_Axb, true,
       "{ A 2 x 2 [ 0.9 0.1 0.2 0.8 ] b 2 [ 1 2 ] }"},
      {"gmres", mst_GMRES, 3, laa_Axb, true, nonSym6},
      {"gmreslean", mst_GMRES, 3, laa_Axb, false, nonSym6},
      {"arnoldi", mst_GMRES, 2, laa_eigenA, false,
       "{ A 4 x 4 [ 6 1 0 0 0 2 1 0 0 0 1 1 0 0 0 0.5 ] b 4 [ 0 0 0 0 ] }"},
  };
  for (const RestartCase& c : cases) {
    int totalStages = 0;
    // The uninterrupted run has its own name, so its finished restore file cannot be picked up by
    // one of the cut runs.
    const std::vector<double> reference = runToEnd(c, std::string(c.name) + "ref", -1, nullptr);
    {
      // Repeats the run to learn its length, because runToEnd returns only the numbers. The count
      // includes stage 0, hence the + 1 below.
      auto conf = makeConfig(std::string(c.name) + "count", c.type, c.m, c.laa, 1e-12);
      conf->compute_xr_AllStages = c.allStages;
      conf->longOutputInseparateFiles = false;
      finalize(*conf);
      LinearAffineOperator op = makeOperator(c.op);
      auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
      ASSERT_TRUE(solver->converged) << c.name;
      totalStages = solver->cumulative_k + 1;
    }
    ASSERT_FALSE(reference.empty()) << c.name;
    ASSERT_GT(totalStages, 2) << c.name;
    // Every stage of the first cycles (so each kind of stage and each cycle boundary) and the
    // last stages before convergence.
    std::vector<int> cuts;
    // With 20 stages, for example, this picks cuts 0 to 8 and then 17 and 18. The last stage
    // itself is left out, because a cut there would leave nothing to resume.
    for (int cut = 0; cut + 1 < totalStages; ++cut)
      if (cut <= 8 || cut + 3 >= totalStages) cuts.push_back(cut);
    for (int cut : cuts) {
      // One name per cut, shared by the run that is cut and the one that resumes. It is their only
      // link, as the first run happens in a child process whose memory is gone when it ends.
      const std::string runName = std::string(c.name) + "cut" + std::to_string(cut);
      // The first process runs up to the cut and leaves its restore file behind.
      EXPECT_EXIT(
          {
            runToEnd(c, runName, cut, nullptr);
            std::exit(0);
          },
          ::testing::ExitedWithCode(0), "");
      int restoredFrom = -1;
      // Same name without a cut: the run loads the file left by the child process and goes on to
      // convergence.
      const std::vector<double> resumed = runToEnd(c, runName, -1, &restoredFrom);
      // After a cut at stage 4, for example, work must resume at stage 5. A value of 0 would mean
      // that the run had silently started over, which would also give the right answer.
      EXPECT_EQ(restoredFrom, cut + 1) << c.name << " cut " << cut;
      // Bit equality shows that the text of the restore file loses no digit and that no hidden
      // state is missing; a small tolerance would cover up either.
      EXPECT_TRUE(bitwiseEqual(resumed, reference)) << c.name << " cut after stage " << cut;
    }
  }
}

// ---- what a run without files computes ----

namespace {

// Switches off the short log, the long log and the restore file. It has to come before finalizing,
// where the file stems are built from these name parts.
void withoutFiles(LAIndirectMatrixSolveConfig& conf) {
  conf.stageShortNamePart = conf.stageLongNamePart = conf.linSystemRestorNamePart = "none";
}

// Five unknowns in two terms: entries 0 and 1 with weights 1 and 2, and entries 2 to 4 with
// weights 1, 2 and 0.5. Unequal weights let a wrong pairing of weights, terms and entries show in
// the results.
const char* const kSpd5Weighted =
    "{ A 5 x 5 [ 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 ] b 5 [ 1 2 3 4 5 ]"
    " innerProductWeightsV { 1 2 1 2 0.5 } termPossV { 0 0 1 1 1 } }";
const char* const kNonSym6 =
    "{ A 6 x 6 [ 4 1 0 0 0 .3 -1 4 1 0 0 0 0 -1 4 1 0 0 0 0 -1 4 1 0 0 0 0 -1 4 1 .2 0 0 0 -1 4 ]"
    " b 6 [ 1 -2 3 0.5 5 6 ] }";

// The base operator, recording how its product output arrives.
class ArrivalRecordingOperator : public LinearAffineOperator {
public:
  void SolveLinearAffineOperator(LAIndirectMatrixSolveConfig* c, int k, int ck, int cy, int ik,
                                 int ick, int is, int cn, std::vector<double>& x, int xt, int o1,
                                 int o2, double t, std::vector<double>& out1,
                                 std::vector<double>& out2, std::vector<double>& w,
                                 std::vector<int>& terms, bool tc,
                                 std::vector<double>& xNew) override {
    // Noted before the base call, because the base fills and resizes the buffers and would hide
    // how they arrived.
    if (o2 == lao_Ap) arrivals.emplace_back(out2.size(), out2.capacity());
    if (o1 == lao_Resx) residualArrivals.push_back(out1.size());
    LinearAffineOperator::SolveLinearAffineOperator(c, k, ck, cy, ik, ick, is, cn, x, xt, o1, o2, t,
                                                    out1, out2, w, terms, tc, xNew);
  }
  // The base writes its outputs whole.
  bool writesWholeOutputs() const override { return whole; }
  // Chosen per run: when true, the solver may hand over reused buffers at their old length, since
  // every entry gets overwritten; when false, they must arrive empty.
  bool whole = false;
  std::vector<std::pair<std::size_t, std::size_t>> arrivals; // size, capacity
  std::vector<std::size_t> residualArrivals;
};

} // namespace

TEST(SolverFiles, ResultsDoNotDependOnTheFiles) {
  struct Case {
    const char* name;
    MatrixSolverType type;
    int m;
    bool allStages;
    const char* op;
  };
  const Case cases[] = {
      {"ffcg", mst_CG, 0, true, kSpd5Weighted},
      {"ffcgrestarted", mst_CG, 2, true, kSpd5Weighted},
      {"ffgmres", mst_GMRES, 3, true, kNonSym6},
      {"ffgmreslean", mst_GMRES, 3, false, kNonSym6},
      {"ffgmresweighted", mst_GMRES, 4, true,
       "{ A 4 x 4 [ 4 1 0 0 -1 4 1 0 0 -1 4 1 0 0 -1 4 ] b 4 [ 6 10 14 13 ]"
       " innerProductWeightsV { 1 3 1 3 } termPossV { 0 1 0 1 } }"},
  };
  for (const Case& c : cases) {
    // The settings and operators outlive the solvers, which release their stages through them.
    std::unique_ptr<LAIndirectMatrixSolveConfig> confs[2];
    LinearAffineOperator ops[2] = {makeOperator(c.op), makeOperator(c.op)};
    std::unique_ptr<LAIndirectMatrixSolve> runs[2];
    // Index 0 runs without files and index 1 with them; both have the same settings and system but
    // different names, so neither restores the other.
    for (int files = 0; files < 2; ++files) {
      auto& conf = confs[files];
      conf = makeConfig(std::string(c.name) + (files ? "on" : "off"), c.type, c.m, laa_Axb, 1e-11);
      conf->compute_xr_AllStages = c.allStages;
      conf->residualTensorFieldConvTol = {1e-11};
      if (!files) withoutFiles(*conf);
      finalize(*conf);
      runs[files] = createAndSolveLAIndirectMatrixSolve(conf.get(), &ops[files]);
      ASSERT_TRUE(runs[files]->converged) << c.name << files;
    }
    // Files may add measurements for the logs, but they must not change the path of the iteration:
    // same number of stages, same cycles, same bits in x.
    EXPECT_EQ(runs[0]->cumulative_k, runs[1]->cumulative_k) << c.name;
    EXPECT_EQ(runs[0]->cycle_No, runs[1]->cycle_No) << c.name;
    EXPECT_TRUE(bitwiseEqual(finalX(*runs[0]), finalX(*runs[1]))) << c.name;
    // The converged stage is measured in full either way.
    const StageStorage& off = runs[0]->stage2Storage.begin()->second;
    const StageStorage& on = runs[1]->stage2Storage.begin()->second;
    // Compared without a tolerance, since both runs take these norms from identical vectors with
    // the same arithmetic.
    EXPECT_EQ(off.resErrors[mo_L2].vecResidualNorm, on.resErrors[mo_L2].vecResidualNorm) << c.name;
    EXPECT_EQ(off.resErrors[mo_L2].tensorFieldResidualNorms,
              on.resErrors[mo_L2].tensorFieldResidualNorms)
        << c.name;
    EXPECT_EQ(off.resErrors[mo_L2].vecNorms[lao_x], on.resErrors[mo_L2].vecNorms[lao_x]) << c.name;
  }
}

TEST(SolverFiles, WithoutFilesAStageTakesOnlyTheMeasuresItsTestReads) {
  // L1 is active for the error norm only; the test reads L2 of the residual.
  const char* const spd5 =
      "{ A 5 x 5 [ 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 ] b 5 [ 1 2 3 4 5 ] }";
  // The same run with and without files. The tolerances of 1e-300 are out of reach, so stage 2 is
  // an ordinary unconverged stage that was cut, not one measured in full because it converged.
  for (bool files : {false, true}) {
    auto conf = makeConfig(files ? "measureson" : "measuresoff", mst_CG, 0, laa_Axb, 1e-300);
    conf->residualTensorFieldConvTol = {1e-300};
    conf->error_wrt_exact_VectorNorm = mo_L1;
    conf->k_cumulative_4TerminateTest = 2;
    if (!files) withoutFiles(*conf);
    finalize(*conf);
    LinearAffineOperator op = makeOperator(spd5);
    auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
    const StageStorage& s = solver->stage2Storage.at(2);
    const std::vector<double>& r = s.vectors[lao_Resx];
    const std::vector<double>& x = s.vectors[lao_x];
    ASSERT_EQ(r.size(), 5u);
    double sumAbs = 0, sumSq = 0, xSq = 0;
    for (int i = 0; i < 5; ++i) {
      sumAbs += std::fabs(r[i]);
      sumSq += r[i] * r[i];
      xSq += x[i] * x[i];
    }
    // L1 is active in both runs. The zeros expected further down therefore mean that the
    // measurement was skipped, not that the norm was switched off.
    ASSERT_TRUE(s.active_resErrors[mo_L1] && s.active_resErrors[mo_L2]);
    const ResidualErrorRecord& l1 = s.resErrors[mo_L1];
    const ResidualErrorRecord& l2 = s.resErrors[mo_L2];
    EXPECT_NEAR(l2.vecNorms[lao_Resx], std::sqrt(sumSq), 1e-14 * std::sqrt(sumSq)) << files;
    EXPECT_NEAR(l2.vecResidualNorm, std::sqrt(sumSq), 1e-14 * std::sqrt(sumSq)) << files;
    ASSERT_EQ(l2.tensorFieldResidualNorms.size(), 1u) << files;
    // The tensor field value is the sum of squares without the root, while the vector norm above
    // is its root. With one term and unit weights both come from the same sum.
    EXPECT_NEAR(l2.tensorFieldResidualNorms[0], sumSq, 1e-14 * sumSq) << files;
    if (files) {
      // With files the logs print every active norm of the fields, so the L1 norm of the residual
      // and the L2 norm of x are measured as well.
      EXPECT_NEAR(l1.vecNorms[lao_Resx], sumAbs, 1e-14 * sumAbs);
      EXPECT_NEAR(l2.vecNorms[lao_x], std::sqrt(xSq), 1e-14 * std::sqrt(xSq));
    } else {
      // Nothing reads these without files, so they keep their initial state: zero for the numbers
      // and empty for the per-term list.
      EXPECT_EQ(l1.vecNorms[lao_Resx], 0.0);
      EXPECT_TRUE(l1.tensorFieldNorms[lao_Resx].empty());
      EXPECT_EQ(l2.vecNorms[lao_x], 0.0);
    }
  }
  // A converged stage without files has every measure.
  auto conf = makeConfig("measuresconverged", mst_CG, 0, laa_Axb, 1e-6);
  conf->error_wrt_exact_VectorNorm = mo_L1;
  withoutFiles(*conf);
  finalize(*conf);
  LinearAffineOperator op = makeOperator(spd5);
  auto solver = createAndSolveLAIndirectMatrixSolve(conf.get(), &op);
  ASSERT_TRUE(solver->converged);
  const StageStorage& s = solver->stage2Storage.begin()->second;
  double sumAbs = 0, xSq = 0;
  for (int i = 0; i < 5; ++i) {
    sumAbs += std::fabs(s.vectors[lao_Resx][i]);
    xSq += s.vectors[lao_x][i] * s.vectors[lao_x][i];
  }
  // The small constant keeps the allowed difference above zero even if the residual sum is exactly
  // zero.
  EXPECT_NEAR(s.resErrors[mo_L1].vecNorms[lao_Resx], sumAbs, 1e-14 * sumAbs + 1e-300);
  EXPECT_NEAR(s.resErrors[mo_L2].vecNorms[lao_x], std::sqrt(xSq), 1e-14 * std::sqrt(xSq));
}

TEST(Gmres, WithoutFilesXIsFormedWhereSomethingReadsIt) {
  struct Case {
    const char* name;
    bool files;
    bool leanTransfer;
    std::vector<bool> formed; // stages 1..4 of the first cycle
  };
  // Without files and with lean transfer only the end of the cycle forms x. The logs in the second
  // case and the hand-over at every stage in the third need it each time.
  const Case cases[] = {
      {"gmxbare", false, true, {false, false, false, true}},
      {"gmxfiles", true, true, {true, true, true, true}},
      // The operator is handed x of every stage.
      {"gmxasked", false, false, {true, true, true, true}},
  };
  std::vector<std::vector<double>> cycleEnd;
  for (const Case& c : cases) {
    auto conf = makeConfig(c.name, mst_GMRES, 4, laa_Axb, 1e-300);
    conf->leanTransfer = c.leanTransfer;
    // Keeps a small new direction from ending the cycle before stage 4, so all four stages can be
    // looked at.
    conf->absTol_residualZero = 1e-300;
    if (!c.files) withoutFiles(*conf);
    finalize(*conf);
    LinearAffineOperator op = makeOperator(kNonSym6);
    LAIndirectMatrixSolve_GMRES solver;
    solver.setUp(conf.get(), &op);
    bool stop = false;
    // Stage 0 only starts the cycle and is not part of the table, so it runs ahead of the loop.
    solver.runStage(-1.0, stop);
    std::vector<bool> formed;
    for (int k = 1; k <= 4; ++k) {
      solver.runStage(-1.0, stop);
      formed.push_back(!solver.stage2Storage.at(k).vectors[lao_x].empty());
    }
    EXPECT_EQ(formed, c.formed) << c.name;
    cycleEnd.push_back(solver.stage2Storage.at(4).vectors[lao_x]);
    ASSERT_EQ(cycleEnd.back().size(), 6u) << c.name;
  }
  // Forming x in between must not influence the iteration, so x at the end of the cycle has the
  // same bits in all three cases.
  for (const auto& x : cycleEnd) EXPECT_TRUE(bitwiseEqual(x, cycleEnd.front()));

  // The last stage of a run cut by the test stop and a converged stage within a cycle have x.
  auto cut = makeConfig("gmxcut", mst_GMRES, 4, laa_Axb, 1e-300);
  cut->absTol_residualZero = 1e-300;
  // Stage 2 lies in the middle of a cycle of 4. It has x only because the cut makes it the last
  // stage.
  cut->k_cumulative_4TerminateTest = 2;
  withoutFiles(*cut);
  finalize(*cut);
  LinearAffineOperator op = makeOperator(kNonSym6);
  auto stopped = createAndSolveLAIndirectMatrixSolve(cut.get(), &op);
  EXPECT_EQ(stopped->stage2Storage.at(2).vectors[lao_x].size(), 6u);

  auto early = makeConfig("gmxconverged", mst_GMRES, 30, laa_Axb, 1e-10);
  withoutFiles(*early);
  finalize(*early);
  LinearAffineOperator four = makeOperator(kNonSym);
  auto converged = createAndSolveLAIndirectMatrixSolve(early.get(), &four);
  ASSERT_TRUE(converged->converged);
  // Proves that the run ended inside the cycle, so the x checked below was formed because of
  // convergence and not at the cycle end.
  EXPECT_LT(converged->current_k, 30);
  const std::vector<double>& x = finalX(*converged);
  ASSERT_EQ(x.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], i + 1.0, 1e-9);
}

TEST(SolverBuffers, StagesTakeOverTheBuffersOfReleasedStages) {
  // The products arrive empty with the room of a released stage's product, or at their length
  // when the operator writes its outputs whole; the results do not depend on it.
  std::vector<double> cgX[2], gmresX[2];
  for (bool whole : {false, true}) {
    // CG: x, residual and direction of a stage are those of the stage before, updated in place.
    {
      auto conf = makeConfig(whole ? "bufcgwhole" : "bufcg", mst_CG, 0, laa_Axb, 1e-300);
      withoutFiles(*conf);
      finalize(*conf);
      ArrivalRecordingOperator op;
      op.whole = whole;
      std::istringstream in(kSpd5Weighted);
      op.read(in);
      LAIndirectMatrixSolve_CG solver;
      solver.setUp(conf.get(), &op);
      bool stop = false;
      solver.runStage(-1.0, stop);
      for (int k = 1; k <= 6; ++k) {
        const StageStorage& before = solver.stage2Storage.at(k - 1);
        // Only the addresses are kept. The stage behind the reference is released during the next
        // runStage call, so the reference must not be used after it.
        const double* x = before.vectors[lao_x].data();
        const double* r = before.vectors[lao_Resx].data();
        const double* p = before.vectors[lao_p].data();
        solver.runStage(-1.0, stop);
        const StageStorage& now = solver.stage2Storage.at(k);
        // An equal address means that the vector was moved on to the new stage and updated in
        // place, with neither a copy nor a new allocation.
        EXPECT_EQ(now.vectors[lao_x].data(), x) << k;
        EXPECT_EQ(now.vectors[lao_Resx].data(), r) << k;
        EXPECT_EQ(now.vectors[lao_p].data(), p) << k;
      }
      // One product for each of the stages 1 to 6; stage 0 asks only for the residual.
      ASSERT_EQ(op.arrivals.size(), 6u);
      // The check starts at the third product, leaving out the first two, which come before a
      // released product buffer is expected. From then on there is room for 5 entries, with a
      // length of 5 or 0 depending on whether the operator writes its outputs whole.
      for (std::size_t i = 2; i < op.arrivals.size(); ++i) {
        EXPECT_EQ(op.arrivals[i].first, whole ? 5u : 0u) << i;
        EXPECT_GE(op.arrivals[i].second, 5u) << i;
      }
      cgX[whole] = solver.stage2Storage.at(6).vectors[lao_x];
    }
    // GMRES: from the second cycle on, the products arrive in the first cycle's buffers, and the
    // residual of a new cycle in a buffer of the last.
    {
      auto conf = makeConfig(whole ? "bufgmreswhole" : "bufgmres", mst_GMRES, 3, laa_Axb, 1e-300);
      conf->absTol_residualZero = 1e-300;
      withoutFiles(*conf);
      finalize(*conf);
      ArrivalRecordingOperator op;
      op.whole = whole;
      std::istringstream in(kNonSym6);
      op.read(in);
      LAIndirectMatrixSolve_GMRES solver;
      solver.setUp(conf.get(), &op);
      bool stop = false;
      // Twelve stages with m = 3 make three cycles of four: stage 0 with a residual, then three
      // with a product. That gives 3 * 3 = 9 products and 3 residuals.
      for (int stage = 0; stage < 12; ++stage) solver.runStage(-1.0, stop);
      ASSERT_EQ(op.arrivals.size(), 9u);
      // The first three products fill the first cycle; from the fourth on, the buffers released at
      // the restart are there to be reused.
      for (std::size_t i = 3; i < op.arrivals.size(); ++i) {
        EXPECT_EQ(op.arrivals[i].first, whole ? 6u : 0u) << i;
        EXPECT_GE(op.arrivals[i].second, 6u) << i;
      }
      ASSERT_EQ(op.residualArrivals.size(), 3u);
      // The first residual of the run has no released buffer to take over, so it arrives empty in
      // both modes.
      EXPECT_EQ(op.residualArrivals[0], 0u);
      EXPECT_EQ(op.residualArrivals[2], whole ? 6u : 0u);
      // Stage 3 ends the third cycle and therefore has x, although this run writes no files.
      gmresX[whole] = solver.stage2Storage.at(3).vectors[lao_x];
    }
  }
  // Index 0 holds the run with empty buffers and index 1 the one with buffers at full length.
  // Equal bits show that no old content of a reused buffer leaks into a result.
  EXPECT_TRUE(bitwiseEqual(cgX[0], cgX[1]));
  EXPECT_TRUE(bitwiseEqual(gmresX[0], gmresX[1]));
  EXPECT_EQ(gmresX[0].size(), 6u);
}

// The seeds of the restore-file fuzzing corpus are restore files that these runs write, and a new
// process resumes from each.
TEST(SolverRestore, FuzzingSeedsAreRestoreFilesOfRuns) {
  const struct {
    const char* seed;
    MatrixSolverType type;
    int m;
    int cutAfter;
    const char* op;
  } cases[] = {
      {"seed-cg", mst_CG, 0, 3,
       "{ A 5 x 5 [ 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 ] b 5 [ 1 2 3 4 5 ] }"},
      {"seed-gmres", mst_GMRES, 5, 2, kNonSym},
  };
  for (const auto& c : cases) {
    // The run that writes the seed's restore file ...
    auto writer = makeConfig(c.seed, c.type, c.m);
    writer->k_cumulative_4TerminateTest = c.cutAfter;
    // Keeps the run from converging before the cut, so the file holds exactly the state after
    // stage cutAfter.
    writer->residualVectorConvTol = 1e-300;
    finalize(*writer);
    LinearAffineOperator op = makeOperator(c.op);
    createAndSolveLAIndirectMatrixSolve(writer.get(), &op);
    // The comparison is exact. A change to the layout of the restore file, or to the numbers a run
    // produces, also needs new seed files.
    EXPECT_EQ(qbtest::readFileOrEmpty(std::string(c.seed) + "linSolverLog.txt"),
              qbtest::fuzzSeed("restore", c.seed))
        << c.seed;
    // ... and a fresh solver that restores from the seed.
    qbtest::writeFile("fzlinSolverLog.txt", qbtest::fuzzSeed("restore", c.seed));
    // The run name "fz" leads to the file just written. That file is replaced for each seed, so
    // the name can be used again.
    auto reader = makeConfig("fz", c.type, c.m);
    finalize(*reader);
    LinearAffineOperator readerOp = makeOperator(c.op);
    std::unique_ptr<LAIndirectMatrixSolve> solver = createLAIndirectMatrixSolve(c.type);
    // Setting up is enough to restore: no stage is run here, so the counters below come from the
    // file alone. A cut after stage 3 must give 4, the next stage to run.
    solver->setUp(reader.get(), &readerOp);
    EXPECT_EQ(solver->cumulative_k, c.cutAfter + 1) << c.seed;
    EXPECT_EQ(reader->restoredCumulative_k, c.cutAfter + 1) << c.seed;
    EXPECT_FALSE(solver->stage2Storage.empty()) << c.seed;
  }
}

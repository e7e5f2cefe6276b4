// The matrix-free CG and GMRES(30) solvers on a tridiagonal stencil operator, per stage (one
// operator application each): ours against a plain Eigen loop doing the same products and updates
// for the same number of stages, first with every solver file off, then with the default solver
// files against the same numbers formatted with std::to_chars and written through a buffer into
// the same number of files.
//
// The plain loops follow the solvers step for step: CG with one residual at the start; GMRES with
// classical Gram-Schmidt, the residual r0 - W y formed at every stage for the stop test and x
// formed at the cycle end (at every stage when the files hold it). The operator application is
// the same function on both sides; ours declares that it writes its outputs whole. With files,
// each stage writes a short log entry, a long log of its own and the restore file (through a
// temporary and a rename) on both sides, the plain side the same vectors at 17 digits; those
// pairs run fewer stages and at most 5 rounds, as a stage costs milliseconds to seconds there.
//
// Options: --smoke (small sizes, results checked only), --rounds N, --case TEXT (only the pairs
// whose name contains TEXT).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <Eigen/Dense>

#include "linalg/laindirectsolver.h"
#include "linalg/linearaffineoperator.h"
#include "support/benchpair.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// y = A x for the stencil (lower, diag, upper) with zero ends.
struct Stencil {
  double lower, diag, upper;
};

__attribute__((noinline)) void applyStencil(const Stencil& a, const double* x, double* y,
                                            std::size_t n) {
  if (n == 0) return;
  if (n == 1) {
    y[0] = a.diag * x[0];
    return;
  }
  y[0] = a.diag * x[0] + a.upper * x[1];
  for (std::size_t i = 1; i + 1 < n; ++i) y[i] = a.lower * x[i - 1] + a.diag * x[i] + a.upper * x[i + 1];
  y[n - 1] = a.lower * x[n - 2] + a.diag * x[n - 1];
}

// out = b - A x.
void residualOf(const Stencil& a, const std::vector<double>& b, const double* x, double* out) {
  applyStencil(a, x, out, b.size());
  for (std::size_t i = 0; i < b.size(); ++i) out[i] = b[i] - out[i];
}

bool requested(int type) { return type != lao_none && type != lao_unspecified; }

// A matrix-free operator: no weights, no terms, no exact solution.
class StencilOperator : public LinearAffineOperator {
public:
  StencilOperator(Stencil a, std::vector<double> rhs) : a_(a), rhs_(std::move(rhs)) {}

  bool writesWholeOutputs() const override { return true; }

  void SolveLinearAffineOperator(LAIndirectMatrixSolveConfig*, int, int, int, int, int, int, int,
                                 std::vector<double>& x, int, int out1Type, int out2Type, double,
                                 std::vector<double>& out1, std::vector<double>& out2,
                                 std::vector<double>& weights, std::vector<int>& terms, bool,
                                 std::vector<double>&) override {
    const std::size_t n = rhs_.size();
    weights.clear();
    terms.clear();
    if (requested(out2Type)) {
      out2.resize(n);
      if (x.empty()) std::fill(out2.begin(), out2.end(), 0.0);
      else applyStencil(a_, x.data(), out2.data(), n);
    }
    if (requested(out1Type)) {
      out1.resize(n);
      if (x.empty()) out1 = rhs_;
      else residualOf(a_, rhs_, x.data(), out1.data());
    }
  }

private:
  Stencil a_;
  std::vector<double> rhs_;
};

// ---- the buffered writer of the plain loops ----

class PlainFile {
public:
  explicit PlainFile(const std::string& name, bool append = false)
      : f_(std::fopen(name.c_str(), append ? "ab" : "wb")) {
    if (f_ == nullptr) std::perror(name.c_str());
  }
  ~PlainFile() {
    flush();
    if (f_) std::fclose(f_);
  }
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;

  void text(const char* s) {
    const std::size_t len = std::strlen(s);
    room(len);
    std::memcpy(buf_ + used_, s, len);
    used_ += len;
  }
  void number(double v) {
    room(40);
    char* end = std::to_chars(buf_ + used_, buf_ + used_ + 39, v, std::chars_format::general, 17).ptr;
    *end = '\n';
    used_ = static_cast<std::size_t>(end + 1 - buf_);
  }
  void integer(long v) {
    room(24);
    char* end = std::to_chars(buf_ + used_, buf_ + used_ + 23, v).ptr;
    *end = '\n';
    used_ = static_cast<std::size_t>(end + 1 - buf_);
  }
  void vector(const char* label, const double* v, std::size_t n) {
    text(label);
    integer(static_cast<long>(n));
    for (std::size_t i = 0; i < n; ++i) number(v[i]);
  }
  void vector(const char* label, const Eigen::VectorXd& v) {
    vector(label, v.data(), static_cast<std::size_t>(v.size()));
  }

private:
  void room(std::size_t len) {
    if (used_ + len > sizeof buf_) flush();
  }
  void flush() {
    if (used_ > 0 && f_) std::fwrite(buf_, 1, used_, f_);
    used_ = 0;
  }
  std::FILE* f_;
  char buf_[1 << 16];
  std::size_t used_ = 0;
};

// The files of one plain stage: a short log entry, a long log of its own, and the restore file
// rewritten through a temporary and a rename. `stored` lists the vectors the restore file holds.
struct PlainStageFiles {
  const char* stem;
  void write(int stage, double residualNorm, const std::vector<const Eigen::VectorXd*>& current,
             const std::vector<const Eigen::VectorXd*>& stored) const {
    const std::string s(stem);
    {
      PlainFile shortLog(s + "stageShort.txt", stage != 0);
      shortLog.integer(stage);
      shortLog.number(residualNorm);
      shortLog.number(residualNorm);
      shortLog.number(residualNorm);
    }
    {
      PlainFile longLog(s + "stageLong" + std::to_string(stage) + ".txt");
      longLog.integer(stage);
      longLog.number(residualNorm);
      for (const Eigen::VectorXd* v : current) longLog.vector("vec\n", *v);
    }
    const std::string name = s + "linSolverLog.txt";
    {
      PlainFile restore(name + ".tmp");
      restore.integer(stage);
      restore.number(residualNorm);
      for (const Eigen::VectorXd* v : stored) restore.vector("vec\n", *v);
    }
    std::error_code ec;
    fs::rename(name + ".tmp", name, ec);
  }
};

// ---- the plain loops ----

Eigen::VectorXd plainCg(const Stencil& a, const std::vector<double>& b, int stages, bool files) {
  const Eigen::Index n = static_cast<Eigen::Index>(b.size());
  const PlainStageFiles out{"base"};
  Eigen::VectorXd x = Eigen::VectorXd::Zero(n), r(n), p(n), Ap(n);
  residualOf(a, b, x.data(), r.data());
  p = r;
  double rr = r.squaredNorm();
  if (files) out.write(0, std::sqrt(rr), {&x, &r, &p}, {&x, &r, &p});
  for (int k = 1; k < stages; ++k) {
    applyStencil(a, p.data(), Ap.data(), b.size());
    const double alpha = rr / p.dot(Ap);
    x += alpha * p;
    r -= alpha * Ap;
    const double rrNew = r.squaredNorm();
    p = r + (rrNew / rr) * p;
    rr = rrNew;
    if (files) out.write(k, std::sqrt(rr), {&x, &r, &p, &Ap}, {&x, &r, &p, &Ap});
  }
  return x;
}

Eigen::VectorXd plainGmres(const Stencil& a, const std::vector<double>& b, int m, int stages,
                           bool files) {
  const Eigen::Index n = static_cast<Eigen::Index>(b.size());
  const PlainStageFiles out{"base"};
  // Vectors come to their length when first written, as ours.
  std::vector<Eigen::VectorXd> V(m + 1), W(m + 1), X(m + 1), R(m + 1);
  Eigen::VectorXd x0 = Eigen::VectorXd::Zero(n), q(n);
  Eigen::MatrixXd H = Eigen::MatrixXd::Zero(m + 1, m);
  Eigen::VectorXd cs(m), sn(m), g(m + 1);
  int stage = 0;
  while (stage < stages) {
    // Stage 0 of a cycle: the residual of x0 and the first basis vector.
    X[0] = x0;
    H.setZero();
    R[0].resize(n);
    residualOf(a, b, x0.data(), R[0].data());
    const double beta = R[0].norm();
    V[0] = R[0] / beta;
    g.setZero();
    g(0) = beta;
    if (files) {
      std::vector<const Eigen::VectorXd*> first{&X[0], &R[0], &V[0]};
      out.write(stage, beta, first, first);
    }
    ++stage;
    for (int k = 1; k <= m && stage < stages; ++k, ++stage) {
      W[k].resize(n);
      applyStencil(a, V[k - 1].data(), W[k].data(), b.size());
      for (int j = 0; j < k; ++j) H(j, k - 1) = V[j].dot(W[k]);
      q = W[k];
      for (int j = 0; j < k; ++j) q -= H(j, k - 1) * V[j];
      const double h = q.norm();
      H(k, k - 1) = h;
      if (k < m) V[k] = q / h;
      // Givens rotations of the new column and the right-hand side.
      for (int j = 0; j + 1 < k; ++j) {
        const double t = cs(j) * H(j, k - 1) + sn(j) * H(j + 1, k - 1);
        H(j + 1, k - 1) = -sn(j) * H(j, k - 1) + cs(j) * H(j + 1, k - 1);
        H(j, k - 1) = t;
      }
      const double d = std::hypot(H(k - 1, k - 1), h);
      cs(k - 1) = H(k - 1, k - 1) / d;
      sn(k - 1) = h / d;
      H(k - 1, k - 1) = d;
      H(k, k - 1) = 0.0;
      g(k) = -sn(k - 1) * g(k - 1);
      g(k - 1) = cs(k - 1) * g(k - 1);
      const Eigen::VectorXd y = H.topLeftCorner(k, k).triangularView<Eigen::Upper>().solve(g.head(k));
      R[k] = R[0];
      for (int e = 0; e < k; ++e) R[k] -= y(e) * W[e + 1];
      const double rNorm = R[k].norm();
      if (k == m || files) {
        X[k] = x0;
        for (int e = 0; e < k; ++e) X[k] += y(e) * V[e];
      }
      if (files) {
        std::vector<const Eigen::VectorXd*> current{&X[k], &R[k], &W[k]};
        if (k < m) current.push_back(&V[k]);
        std::vector<const Eigen::VectorXd*> stored{&X[0], &R[0], &V[0]};
        for (int j = 1; j <= k; ++j) {
          stored.insert(stored.end(), {&X[j], &R[j], &W[j]});
          if (j < m) stored.push_back(&V[j]);
        }
        out.write(stage, rNorm, current, stored);
      }
      if (k == m || stage + 1 == stages) x0 = X[k];
    }
  }
  return x0;
}

// ---- ours ----

LAIndirectMatrixSolveConfig makeConfig(MatrixSolverType type, int m, int stages, bool files) {
  LAIndirectMatrixSolveConfig c;
  c.outputPrefolderName = "none";
  c.outputBaseName = "none";
  c.runName = "ours";
  c.matrixSolveType = type;
  c.m = m;
  c.la_adaptiveT = lad_noAdaptive;
  // The run goes exactly `stages` stages.
  c.residualVectorConvTol = 1e-300;
  c.k_cumulative_4TerminateTest = stages - 1;
  c.doRestore = false;
  if (!files) c.stageShortNamePart = c.stageLongNamePart = c.linSystemRestorNamePart = "none";
  c.finalizeSettings();
  return c;
}

std::vector<double> oursSolve(const LAIndirectMatrixSolveConfig& prepared, StencilOperator& op) {
  LAIndirectMatrixSolveConfig c = prepared;
  std::unique_ptr<LAIndirectMatrixSolve> solver = createLAIndirectMatrixSolve(c.matrixSolveType);
  solver->solve(&c, &op);
  // The last stage is the last stored record.
  return solver->stage2Storage.rbegin()->second.vectors[lao_x];
}

double relativeDifference(const std::vector<double>& ours, const Eigen::VectorXd& base) {
  if (static_cast<Eigen::Index>(ours.size()) != base.size()) return 1e300;
  double diff = 0.0, scale = 0.0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    diff = std::max(diff, std::fabs(ours[i] - base(static_cast<Eigen::Index>(i))));
    scale = std::max(scale, std::fabs(base(static_cast<Eigen::Index>(i))));
  }
  return scale > 0 ? diff / scale : diff;
}

struct Case {
  const char* method;
  MatrixSolverType type;
  Stencil a;
  int m;
  std::size_t n;
  int stages;
  bool files;
};

std::string caseName(const Case& c) {
  const double e = std::log10(static_cast<double>(c.n));
  char name[96];
  if (std::fabs(e - std::round(e)) < 1e-12)
    std::snprintf(name, sizeof name, "%s n=1e%d %d stages%s", c.method, static_cast<int>(std::round(e)),
                  c.stages, c.files ? " files" : "");
  else
    std::snprintf(name, sizeof name, "%s n=%zu %d stages%s", c.method, c.n, c.stages,
                  c.files ? " files" : "");
  return name;
}

} // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  std::string only;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--case") == 0) only = argv[i + 1];
  qbbench::Options filesOpt = opt;
  filesOpt.rounds = std::min(opt.rounds, 5);

  // The solver files go to a folder of their own.
  const fs::path home = fs::current_path();
  const fs::path work = fs::temp_directory_path() / ("qb_krylov_bench_" + std::to_string(::getpid()));
  fs::create_directories(work);
  fs::current_path(work);

  const Stencil spd{-1.0, 2.05, -1.0};
  const Stencil nonSym{-1.3, 2.4, -0.7};
  std::vector<Case> cases;
  const std::vector<std::size_t> sizes =
      opt.smoke ? std::vector<std::size_t>{200} : std::vector<std::size_t>{10000, 100000};
  for (std::size_t n : sizes) {
    cases.push_back({"cg", mst_CG, spd, 0, n, 61, false});
    cases.push_back({"gmres(30)", mst_GMRES, nonSym, 30, n, 62, false});
  }
  for (std::size_t n : sizes) {
    cases.push_back({"cg", mst_CG, spd, 0, n, 9, true});
    cases.push_back({"gmres(30)", mst_GMRES, nonSym, 30, n, opt.smoke ? 40 : 11, true});
  }

  qbbench::Report rep("Krylov solvers, ns per stage (one operator application)", opt);
  for (const Case& c : cases) {
    const std::string name = caseName(c);
    if (!only.empty() && name.find(only) == std::string::npos) continue;
    std::vector<double> b(c.n);
    for (std::size_t i = 0; i < c.n; ++i) b[i] = 1.0 + 0.5 * std::sin(0.01 * static_cast<double>(i));
    StencilOperator op(c.a, b);
    const LAIndirectMatrixSolveConfig conf = makeConfig(c.type, c.m, c.stages, c.files);
    std::vector<double> ours;
    Eigen::VectorXd base;
    auto oursBody = [&]() {
      ours = oursSolve(conf, op);
      qbbench::keep(ours.data());
    };
    auto baseBody = [&]() {
      base = c.type == mst_CG ? plainCg(c.a, b, c.stages, c.files)
                              : plainGmres(c.a, b, c.m, c.stages, c.files);
      qbbench::keep(base.data());
    };
    qbbench::PairResult pair = qbbench::comparePair(name, c.files ? filesOpt : opt, oursBody, baseBody);
    for (qbbench::Figures* f : {&pair.ours, &pair.base}) {
      f->min /= c.stages;
      f->median /= c.stages;
      f->max /= c.stages;
    }
    rep.add(pair);
    rep.check(relativeDifference(ours, base) < 1e-9, name + ": ours and the plain loop reach the same x");
    // The iteration moved away from the zero start.
    rep.check(!ours.empty() && std::fabs(ours[ours.size() / 2]) > 1e-3, name + ": x is not zero");
    if (c.files) {
      rep.check(fs::file_size("ourslinSolverLog.txt") > c.n * 17, name + ": the restore file holds the vectors");
      rep.check(fs::exists("oursstageLong" + std::to_string(c.stages - 1) + ".txt"),
                name + ": a long log per stage");
    }
  }
  fs::current_path(home);
  std::error_code ec;
  fs::remove_all(work, ec);
  return rep.finish();
}

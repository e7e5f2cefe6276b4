// Repeated patch solves: our full call (triplets in, solution out: assembly, analysis,
// factorisation, solve) against bare Eigen SparseLU with a COLAMD ordering doing the same work.
// Both sides copy the same triplets and right-hand side for every patch; the baseline builds and
// destroys its matrix and solver each time, ours keeps one record across the patches as a caller
// solving patch after patch does. Systems: chains of dense blocks and small 3-D grids of blocks,
// assembled face by face (shared diagonal blocks come as duplicate triplets). The page faults of
// each side, during warm-up and after it, show whether the heap still churns. The allocator
// settings the program makes (configureAllocatorForPatchSolves) hold for both sides;
// --glibc-defaults leaves malloc's own instead.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <Eigen/SparseLU>

#include "linalg/lasparsesolve.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

using Matrix = SparsePatchSystem::Matrix;
using Triplet = SparsePatchSystem::Triplet;
using BareLU = Eigen::SparseLU<Matrix, Eigen::COLAMDOrdering<int>>;

struct Patch {
  int n = 0;
  std::vector<Triplet> triplets;
  Eigen::VectorXd b;     // K x for the manufactured x
  Eigen::VectorXd exact; // x
};

// Patches solved one after the other, round and round: one patch again and again, or a few of
// similar size in turn.
struct Series {
  std::string name;
  std::vector<Patch> patches;
};

// Off-diagonal values in [-scale, scale), scattered by a cheap hash of the position.
void addBlock(std::vector<Triplet>& t, int r0, int c0, int bs, double diag, double scale) {
  for (int i = 0; i < bs; ++i)
    for (int j = 0; j < bs; ++j) {
      const unsigned h =
          (static_cast<unsigned>(r0 + i) * 2654435761u) ^ (static_cast<unsigned>(c0 + j) * 40503u);
      t.emplace_back(r0 + i, c0 + j,
                     (r0 == c0 && i == j ? diag : 0.0) + scale * ((h % 2048u) / 1024.0 - 1.0));
    }
}

// A face between blocks p and q: both couplings and a share of both diagonal blocks.
void addFace(std::vector<Triplet>& t, int p, int q, int bs) {
  addBlock(t, p * bs, p * bs, bs, 0.5 * bs, 0.1);
  addBlock(t, q * bs, q * bs, bs, 0.5 * bs, 0.1);
  addBlock(t, p * bs, q * bs, bs, 0.0, 0.3);
  addBlock(t, q * bs, p * bs, bs, 0.0, 0.3);
}

void manufacture(Patch& p) {
  Matrix K(p.n, p.n);
  K.setFromTriplets(p.triplets.begin(), p.triplets.end());
  p.exact.resize(p.n);
  for (int i = 0; i < p.n; ++i) p.exact(i) = std::cos(0.05 * i) + 0.001 * i;
  p.b = K * p.exact;
}

Patch chain(int blocks, int bs) {
  Patch p;
  p.n = blocks * bs;
  for (int q = 0; q < blocks; ++q) addBlock(p.triplets, q * bs, q * bs, bs, 4.0 * bs, 1.0);
  for (int q = 0; q + 1 < blocks; ++q) addFace(p.triplets, q, q + 1, bs);
  manufacture(p);
  return p;
}

// gx x gy x gz blocks, each coupled to its neighbours across the faces.
Patch grid(int gx, int gy, int gz, int bs) {
  Patch p;
  p.n = gx * gy * gz * bs;
  auto id = [gy, gz](int i, int j, int k) { return (i * gy + j) * gz + k; };
  for (int q = 0; q < gx * gy * gz; ++q) addBlock(p.triplets, q * bs, q * bs, bs, 8.0 * bs, 1.0);
  for (int i = 0; i < gx; ++i)
    for (int j = 0; j < gy; ++j)
      for (int k = 0; k < gz; ++k) {
        if (i + 1 < gx) addFace(p.triplets, id(i, j, k), id(i + 1, j, k), bs);
        if (j + 1 < gy) addFace(p.triplets, id(i, j, k), id(i, j + 1, k), bs);
        if (k + 1 < gz) addFace(p.triplets, id(i, j, k), id(i, j, k + 1), bs);
      }
  manufacture(p);
  return p;
}

Series single(const std::string& name, Patch p) {
  Series s;
  s.name = name;
  s.patches.push_back(std::move(p));
  return s;
}

// Our side: one record solves patch after patch.
struct OursSide {
  SparsePatchSystem record;
  Eigen::VectorXd rhs;
  bool ok = true;
  std::size_t calls = 0;
  void solve(const Patch& p) {
    startSparsePatch(record, p.n);
    record.triplets.assign(p.triplets.begin(), p.triplets.end());
    rhs = p.b;
    ok = solveSparsePatchSystem(record, rhs) == 0 && ok;
    qbbench::keep(rhs.data());
  }
  void next(const Series& s) { solve(s.patches[calls++ % s.patches.size()]); }
};

// The baseline: everything made and destroyed per patch.
struct BareSide {
  Eigen::VectorXd x;
  bool ok = true;
  std::size_t calls = 0;
  void solve(const Patch& p) {
    std::vector<Triplet> triplets(p.triplets);
    Matrix K(p.n, p.n);
    K.setFromTriplets(triplets.begin(), triplets.end());
    K.makeCompressed();
    BareLU lu;
    lu.analyzePattern(K);
    lu.factorize(K);
    ok = lu.info() == Eigen::Success && ok;
    const Eigen::VectorXd rhs = p.b;
    Eigen::VectorXd solution = lu.solve(rhs);
    qbbench::keep(solution.data());
    x.swap(solution);
  }
  void next(const Series& s) { solve(s.patches[calls++ % s.patches.size()]); }
};

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

struct Faults {
  double oursWarm = 0, bareWarm = 0, oursSteady = 0, bareSteady = 0; // per call
};

// Both sides alternate as in the timing; the first calls of each side are the warm-up.
Faults countFaults(const Series& s, OursSide& ours, BareSide& bare, int warm, int steady) {
  long o = 0, b = 0;
  Faults f;
  for (int r = 0; r < warm + steady; ++r) {
    if (r == warm) {
      f.oursWarm = static_cast<double>(o) / warm;
      f.bareWarm = static_cast<double>(b) / warm;
      o = b = 0;
    }
    const long t0 = minorFaults();
    ours.next(s);
    const long t1 = minorFaults();
    bare.next(s);
    const long t2 = minorFaults();
    o += t1 - t0;
    b += t2 - t1;
  }
  f.oursSteady = static_cast<double>(o) / steady;
  f.bareSteady = static_cast<double>(b) / steady;
  return f;
}

double maxAbsDiff(const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
  return a.size() == b.size() ? (a - b).cwiseAbs().maxCoeff() : 1e300;
}

} // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  bool glibcDefaults = false;
  for (int i = 1; i < argc; ++i)
    glibcDefaults = glibcDefaults || std::string(argv[i]) == "--glibc-defaults";
  if (!glibcDefaults && !configureAllocatorForPatchSolves())
    std::printf("note: the allocator did not take the patch-solve settings\n");

  std::vector<Series> series;
  if (opt.smoke) {
    // Small systems of every kind: the smoke run also serves sanitizer and debug builds, where a
    // factorisation costs a hundred times more.
    series.push_back(single("chain 20 x 4", chain(20, 4)));
    series.push_back(single("grid 3^3 x 4", grid(3, 3, 3, 4)));
    Series chains{"chains 18..22 x 4 in turn", {}};
    for (int blocks : {18, 22, 20}) chains.patches.push_back(chain(blocks, 4));
    series.push_back(std::move(chains));
  } else {
    series.push_back(single("chain 100 x 4", chain(100, 4)));
    series.push_back(single("chain 100 x 20", chain(100, 20)));
    series.push_back(single("chain 40 x 50", chain(40, 50)));
    series.push_back(single("grid 6^3 x 4", grid(6, 6, 6, 4)));
    series.push_back(single("grid 5^3 x 8", grid(5, 5, 5, 8)));
    series.push_back(single("grid 10^3 x 2", grid(10, 10, 10, 2)));
    series.push_back(single("grid 12^3 x 2", grid(12, 12, 12, 2)));
    Series chains{"chains 90..110 x 20 in turn", {}};
    for (int blocks : {90, 110, 100, 95, 105}) chains.patches.push_back(chain(blocks, 20));
    series.push_back(std::move(chains));
    Series grids{"grids 5x5x4..6 x 8 in turn", {}};
    for (int gz : {4, 6, 5}) grids.patches.push_back(grid(5, 5, gz, 8));
    series.push_back(std::move(grids));
  }

  qbbench::Report rep("Repeated patch solves: triplets in, solution out", opt);
  std::vector<Faults> faults;
  OursSide ours;
  BareSide bare;
  const int warm = 3, steady = 20;
  for (const Series& s : series) {
    if (!opt.smoke) faults.push_back(countFaults(s, ours, bare, warm, steady));
    int n = 0;
    std::size_t triplets = 0;
    for (const Patch& p : s.patches) {
      n = std::max(n, p.n);
      triplets = std::max(triplets, p.triplets.size());
    }
    rep.add(qbbench::comparePair(s.name + " (n " + std::to_string(n) + ", " +
                                     std::to_string(triplets) + " triplets)",
                                 opt, [&] { ours.next(s); }, [&] { bare.next(s); }));
    for (const Patch& p : s.patches) {
      ours.solve(p);
      bare.solve(p);
      const double scale = p.exact.cwiseAbs().maxCoeff();
      const std::string what = s.name + ", n " + std::to_string(p.n);
      rep.check(ours.ok && bare.ok, what + ": both sides factorise");
      rep.check(maxAbsDiff(ours.rhs, bare.x) <= 1e-10 * scale, what + ": solutions agree");
      rep.check(maxAbsDiff(ours.rhs, p.exact) <= 1e-9 * scale, what + ": manufactured solution");
    }
  }

  if (!opt.smoke) {
    std::printf("Minor page faults per call (getrusage): first %d calls / next %d calls\n", warm,
                steady);
    std::printf("%-30s %20s %20s\n", "case", "ours", "baseline");
    for (std::size_t i = 0; i < series.size(); ++i) {
      char a[64], b[64];
      std::snprintf(a, sizeof a, "%.1f / %.1f", faults[i].oursWarm, faults[i].oursSteady);
      std::snprintf(b, sizeof b, "%.1f / %.1f", faults[i].bareWarm, faults[i].bareSteady);
      std::printf("%-30s %20s %20s\n", series[i].name.c_str(), a, b);
    }
  }
  return rep.finish();
}

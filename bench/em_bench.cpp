// Electromagnetic material evaluations at points, against plain code doing the same work, run
// interleaved.
//
// Layer coefficients: PMLData::evaluate of a region that absorbs in all three directions (x and y
// measured from corner0, z from corner1) with a profile of order 2, at random points, against a
// plain loop that forms the depth, the profile and the three scaled templates in fixed arrays.
// Repeated calls must allocate nothing.
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "physics/em/empml.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

constexpr int kPoints = 256;

// The plain side's own copy of the region's data: direction codes, corners, profile and template.
struct PlainLayer {
  int corner[3];   // which corner each direction measures from (-1 none)
  double corners[2][3];
  double w[3];     // w_0, w_1, w_2
  double S1[3];
  double S2[3][3];
  double S3[3];
};

PlainLayer plainLayer(int i, int j, int k, const double corners[2][3], const double w[3]) {
  PlainLayer p{};
  const int code[3] = {i, j, k};
  double s[3];
  for (int d = 0; d < 3; ++d) {
    p.corner[d] = code[d] - 1;
    s[d] = code[d] != 0 ? 1.0 : 0.0;
    for (int c = 0; c < 2; ++c) p.corners[c][d] = corners[c][d];
    p.w[d] = w[d];
  }
  for (int d = 0; d < 3; ++d) {
    const int a = (d + 1) % 3, b = (d + 2) % 3;
    p.S1[d] = s[d];
    p.S3[d] = (s[d] - s[a]) * (s[d] - s[b]);
    for (int e = 0; e < 3; ++e) p.S2[d][e] = e == d ? s[a] + s[b] - s[d] : s[3 - d - e];
  }
  return p;
}

// sigma(depth) times the template.
void plainEvaluate(const PlainLayer& p, const double* x, double S1[3], double S2[3][3],
                   double S3[3]) {
  double depth2 = 0.0;
  for (int d = 0; d < 3; ++d) {
    if (p.corner[d] < 0) continue;
    const double delta = x[d] - p.corners[p.corner[d]][d];
    depth2 += delta * delta;
  }
  const double depth = std::sqrt(depth2);
  const double sigma = p.w[0] + depth * (p.w[1] + depth * p.w[2]);
  for (int d = 0; d < 3; ++d) {
    S1[d] = sigma * p.S1[d];
    S3[d] = sigma * p.S3[d];
    for (int e = 0; e < 3; ++e) S2[d][e] = sigma * p.S2[d][e];
  }
}

double sumOf(const double S1[3], const double S2[3][3], const double S3[3]) {
  double sum = 0.0;
  for (int d = 0; d < 3; ++d) {
    sum += S1[d] + S3[d];
    for (int e = 0; e < 3; ++e) sum += S2[d][e];
  }
  return sum;
}

double sumOf(const PMLConstant& c) {
  double sum = 0.0;
  for (int d = 0; d < 3; ++d) {
    sum += c.S1[d] + c.S3[d];
    for (int e = 0; e < 3; ++e) sum += c.S2[d][e];
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("electromagnetic material evaluations", opt);

  {
    const int i = 1, j = 1, k = 2;
    const int flag = pmlRegionFlag(i, j, k);
    const double corners[2][3] = {{-1.0, -2.0, 0.5}, {2.0, 1.5, 3.0}};
    const double w[3] = {0.5, 3.0, 7.0};
    PMLData data;
    std::istringstream block("{ order 2 factors 0.5 3 7 corner0 -1 -2 0.5 corner1 2 1.5 3 }");
    block >> data;
    data.setUp();
    const PlainLayer plain = plainLayer(i, j, k, corners, w);

    std::mt19937 random(17);
    std::uniform_real_distribution<double> coordinate(-3.0, 4.0);
    std::vector<double> points(3 * kPoints);
    for (double& x : points) x = coordinate(random);

    bool same = true;
    for (int p = 0; p < kPoints; ++p) {
      PMLConstant out;
      const valDepT dependence = data.evaluate(flag, out, &points[3 * p], 3);
      double S1[3], S2[3][3], S3[3];
      plainEvaluate(plain, &points[3 * p], S1, S2, S3);
      const double scale = 1.0 + std::abs(S1[0]);
      bool row = dependence == vd_s && out.refCrd[0] == 0 && out.refCrd[2] == 1;
      for (int d = 0; d < 3; ++d) {
        row = row && std::abs(out.S1[d] - S1[d]) <= 1e-12 * scale &&
              std::abs(out.S3[d] - S3[d]) <= 1e-12 * scale;
        for (int e = 0; e < 3; ++e) row = row && std::abs(out.S2[d][e] - S2[d][e]) <= 1e-12 * scale;
      }
      same = same && row;
    }
    rep.check(same, "layer coefficients equal the plain profile times the template");

    // Both sides leave each point's values in memory (clobber) before they are summed, as a
    // material record keeps them.
    auto ours = [&] {
      double sum = 0.0;
      PMLConstant out;
      for (int p = 0; p < kPoints; ++p) {
        data.evaluate(flag, out, &points[3 * p], 3);
        qbbench::clobber();
        sum += sumOf(out);
      }
      qbbench::keep(sum);
    };
    auto base = [&] {
      double sum = 0.0;
      double S1[3], S2[3][3], S3[3];
      for (int p = 0; p < kPoints; ++p) {
        plainEvaluate(plain, &points[3 * p], S1, S2, S3);
        qbbench::clobber();
        sum += sumOf(S1, S2, S3);
      }
      qbbench::keep(sum);
    };
    ours();
    {
      const std::string what = "layer coefficients at repeated points allocate nothing";
      const qbtest::AllocationWatch watch;
      for (int r = 0; r < 10; ++r) ours();
      const std::uint64_t allocations = watch.count();
      rep.check(allocations == 0, what);
    }
    rep.add(qbbench::comparePair("PML coefficients, order 2, 256 points", opt, ours, base));
  }
  return rep.finish();
}

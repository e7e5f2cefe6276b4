// The incident wave at boundary quadrature points of a 2-D and a 3-D sample (gauss and cos
// profiles, Gaussian-sine signal) against a plain function evaluating the same closed form, run
// interleaved. The points are columns of a coordinate table (strided slices), as the physics hands
// them over. Repeated calls must allocate nothing.
#include <cmath>
#include <vector>

#include <blitz/array.h>

#include "incident/physcatteringincident.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPoints = 64;

struct Sample {
  const char* name;
  int dim;
};

// The parameters of the closed form, read at run time as the record's are.
struct Params {
  double B1 = 2.0, k = 1.0, x01 = 0.0, a1 = 1.0;
  double B2 = 1.0, x02 = 0.5, p02 = 0.5, a2 = 2.0;
  double delay = 3.0, w = 4.0, width = 0.5, z = -2.0;
};

// The closed form the record evaluates: cos profile in y, gauss in z, Gaussian sine in t, split
// by the impedance.
double plainValue(const Params& q, const double* x, int stride, int dim, double t, double& first,
                  double& second) {
  double s = q.a1 * std::cos(2.0 * kPi * q.k * (x[stride] - q.x01) / q.B1);
  if (dim == 3) {
    const double r = (x[2 * stride] - q.x02) / (q.p02 * q.B2);
    s *= q.a2 * std::exp(-r * r);
  }
  const double tau = t - q.delay;
  const double f = s * std::exp(-0.5 * (tau / q.width) * (tau / q.width)) * std::sin(q.w * tau);
  first = f / q.z;
  second = f;
  return f;
}

void makeWave(IncidentWaveC& w, int dim) {
  w.ft = pt_SL;
  w.wmode = 0;
  w.sigmaLoad = true;
  w.impedanceSign = -1;
  w.incidentSide = 0;
  w.Z[0] = {{2.0, 2.0, 2.0}};
  SpaceTimeIndicentFunction& st = w.spacetime_incidentFunction;
  st.timeVariation.signalType = Fouriersimple1d::sine_TD_Gaussian;
  st.timeVariation.modelParas = {3.0, 3.0, 4.0, 0.5, 0, 0, 0, 0, 0, 0};
  SpatialAllDirsVariationFunction& s = st.spatialFunction;
  s.inPlaneDimension = dim - 1;
  s.allDimensionsTheSame = false;
  s.directionalFunctions.resize(2);
  s.directionalFunctions[0].funType = fun_cos;
  s.directionalFunctions[0].B = 2.0;
  s.directionalFunctions[0].flags[0] = 1;
  s.directionalFunctions[1].funType = fun_gauss;
  s.directionalFunctions[1].B = 1.0;
  s.directionalFunctions[1].x0 = 0.5;
  s.directionalFunctions[1].paras[0] = 0.5;
  s.directionalFunctions[1].spatialFunctionFactor = 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Incident wave at boundary points against its closed form", opt);
  for (const Sample sample : {Sample{"2-D sample, cos profile", 2}, Sample{"3-D sample, cos x gauss", 3}}) {
    IncidentWaveC wave;
    makeWave(wave, sample.dim);
    // Row-major table: coordinate i of point p at (i, p); a point is a column of stride kPoints.
    blitz::Array<double, 2> table(sample.dim, kPoints);
    for (int p = 0; p < kPoints; ++p) {
      table(0, p) = 0.0;
      for (int i = 1; i < sample.dim; ++i) table(i, p) = 0.013 * p + 0.3 * i;
    }
    std::vector<VECTOR> points;
    for (int p = 0; p < kPoints; ++p) points.push_back(table(blitz::Range::all(), p));
    double t = 2.5;
    Params params;
    qbbench::keep(params);

    bool same = true;
    for (int p = 0; p < kPoints; ++p) {
      double a1, a2, b1, b2;
      int c1, c2;
      const double a = wave.getIncidentValue(points[p], t, a1, a2, c1, c2);
      const double b = plainValue(params, &table(0, p), kPoints, sample.dim, t, b1, b2);
      same = same && std::abs(a - b) <= 1e-13 && std::abs(a1 - b1) <= 1e-13 && c1 == 0 && c2 == 0;
    }
    rep.check(same, std::string(sample.name) + ": values equal the closed form");

    auto ours = [&] {
      double sum = 0.0;
      for (int p = 0; p < kPoints; ++p) {
        double first, second;
        int c1, c2;
        sum += wave.getIncidentValue(points[p], t, first, second, c1, c2) + first;
      }
      qbbench::keep(sum);
    };
    auto base = [&] {
      double sum = 0.0;
      const int stride = qbbench::opaque(kPoints);
      for (int p = 0; p < kPoints; ++p) {
        double first, second;
        sum += plainValue(params, &table(0, p), stride, sample.dim, t, first, second) + first;
      }
      qbbench::keep(sum);
    };
    ours();
    {
      const std::string what = std::string(sample.name) + ": repeated points allocate nothing";
      const qbtest::AllocationWatch watch;
      for (int r = 0; r < 10; ++r) ours();
      const std::uint64_t allocations = watch.count();
      rep.check(allocations == 0, what);
    }
    rep.add(qbbench::comparePair(std::string(sample.name) + ", 64 points", opt, ours, base));
  }
  return rep.finish();
}

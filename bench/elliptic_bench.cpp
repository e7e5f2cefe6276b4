// The time lines of the elliptic slab solvers: one data file of 10^4 triangles in (x, t) (1000 x 5
// rectangles of [0, 1] x [0, 1], u projected onto degree-2 polynomials) read onto a grid of 10^4
// points of [0, 1]; each computer integrates K(t) u along every time line, K the WaveHoltz time
// filter, and samples u at four instants. Ours: PP_TimeLines_Manager::integrate (reading the file,
// locating the grid points, cutting the lines, evaluating the fields). Baseline: the same
// polynomials (each triangle's projection in monomials of its natural coordinates, formed in the
// set-up) evaluated at the same time-quadrature nodes of the same crossings (found in the set-up),
// with the filter-weighted sums and the samples accumulated in plain arrays. Also printed: the
// time of one timeFilter call, the allocations of one integrate per quadrature node and the share
// of reading the data file.
//
// The manager pair: getEssentialBCValues and getSourceValues of the solid manager, a
// two-dimensional vector solid in plane strain with three frequencies and the complex parabolas
// (traction prescribed, one body force), at 256 boundary points. Ours forms the shapes per call
// (shape, traction and elastic residual per frequency) and sums them; the baseline forms the same
// Re cos - Im sin sums in plain loops from the same shapes, tabulated from the manager once.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/phymatptdatabase.h"
#include "elliptic/ellipticbvpmanager.h"
#include "elliptic/slellipticbvpmanager.h"
#include "elliptic/timelines.h"
#include "elliptic/waveholtzotherpdeconfig.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/ppgrid.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

constexpr int kNx = 1000, kNt = 5, kOrder = 2;
const char* const kData = "elliptic_bench_slab.dat";

double u(double x, double t) { return std::sin(3.0 * x + 0.2) * std::cos(2.0 * t) + x * t; }

// The six monomials a1^i a2^j, i + j <= 2, in natural coordinates.
void monomials(double a1, double a2, double* m) {
  m[0] = 1.0;
  m[1] = a1;
  m[2] = a2;
  m[3] = a1 * a1;
  m[4] = a1 * a2;
  m[5] = a2 * a2;
}

struct Triangle {
  double v[3][2];
  double plain[6];  // the baseline's coefficients of the monomials
};

// Solves the 6 x 6 system in place (partial pivoting).
void solve6(double A[6][6], double b[6]) {
  for (int c = 0; c < 6; ++c) {
    int p = c;
    for (int r = c + 1; r < 6; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
    std::swap(A[p], A[c]);
    std::swap(b[p], b[c]);
    for (int r = c + 1; r < 6; ++r) {
      const double f = A[r][c] / A[c][c];
      for (int k = c; k < 6; ++k) A[r][k] -= f * A[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int r = 5; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < 6; ++k) s -= A[r][k] * b[k];
    b[r] = s / A[r][r];
  }
}

// Writes the data file (our basis's projection) and fills the baseline's monomial projection with
// the same quadrature, which is exact for the mass matrix: the same polynomial up to rounding.
std::vector<Triangle> writeData() {
  SimplexBasis basis;
  basis.setup(2, kOrder, CARTPOLY, false);
  std::vector<Triangle> triangles;
  std::ofstream out(kData);
  out << "noSimp\n2\t0\t0\t1\t1\t\n";
  const double hx = 1.0 / kNx, ht = 1.0 / kNt;
  std::int64_t id = 0;
  for (int i = 0; i < kNx; ++i)
    for (int k = 0; k < kNt; ++k) {
      const std::vector<double> a = {i * hx, k * ht}, b = {(i + 1) * hx, k * ht},
                                c = {(i + 1) * hx, (k + 1) * ht}, d = {i * hx, (k + 1) * ht};
      for (const auto& v : {std::vector<std::vector<double>>{a, b, c},
                            std::vector<std::vector<double>>{a, c, d}}) {
        Triangle tri;
        for (int r = 0; r < 3; ++r)
          for (int q = 0; q < 2; ++q) tri.v[r][q] = v[static_cast<std::size_t>(r)][static_cast<std::size_t>(q)];
        SliceSimplex s;
        s.setVertices(v, false);
        s.id = id++;
        s.ownFacetFlag = 0;
        s.facetFlags = {-1, -1, -1};
        VisFieldTensor block;
        block.order = 0;
        block.fieldId = kOrder;
        block.dimension = 2;
        block.leadingSize = 1;
        block.entryCount = 1;
        block.valuesPerEntry = basis.basis.dof;
        std::vector<double> row(static_cast<std::size_t>(basis.basis.dof), 0.0);
        double M[6][6] = {}, rhs[6] = {};
        for (int q = 0; q < basis.numQuadPts; ++q) {
          const VECTOR& al = basis.quadPts(q).crd;
          const double x = v[0][0] + al(0) * (v[1][0] - v[0][0]) + al(1) * (v[2][0] - v[0][0]);
          const double t = v[0][1] + al(0) * (v[1][1] - v[0][1]) + al(1) * (v[2][1] - v[0][1]);
          const double value = u(x, t);
          for (int m = 0; m < basis.basis.dof; ++m)
            row[static_cast<std::size_t>(m)] += basis.getProjectionMatrix()(m, q) * value;
          double mono[6];
          monomials(al(0), al(1), mono);
          const double w = basis.quadWeights(q);
          for (int r = 0; r < 6; ++r) {
            rhs[r] += w * mono[r] * value;
            for (int c2 = 0; c2 < 6; ++c2) M[r][c2] += w * mono[r] * mono[c2];
          }
        }
        solve6(M, rhs);
        std::copy(rhs, rhs + 6, tri.plain);
        triangles.push_back(tri);
        block.rows.push_back(row);
        s.fields.blocks.push_back(block);
        s.print(out);
      }
    }
  return triangles;
}

// The integrand K(t) u and the value u.
class FilterComputer : public PP_Time_Computer {
public:
  explicit FilterComputer(const WaveHoltzOtherPDEConfig& c) : config(c) {}
  void computeTimeIntegrand(PP_PtData& point, std::vector<vTensor<double>>& result,
                            PPTimeLineData* data) override {
    const int pos = requirePosition(fieldMapsOf(data), PhyFldC(pf_Disp, 0));
    if (result.size() != 1) result.resize(1);
    if (result[0].isEmpty()) result[0].setOrderDimType(0, 1, tenFULL);
    result[0]() = config.timeFilter(point.t) * point.rawTensorsAll[pos][ctp_val]();
  }
  void computeSpatialValues(PP_PtData& point, std::vector<vTensor<double>>& result,
                            PPTimeLineData* data) override {
    const int pos = requirePosition(fieldMapsOf(data), PhyFldC(pf_Disp, 0));
    if (result.size() != 1) result.resize(1);
    if (result[0].isEmpty()) result[0].setOrderDimType(0, 1, tenFULL);
    result[0]() = point.rawTensorsAll[pos][ctp_val]();
  }
  const WaveHoltzOtherPDEConfig& config;
};

// A crossing of a grid point's line with a triangle: the time range and the natural coordinates
// where the line enters and leaves.
struct Crossing {
  int triangle;
  double t0, t1, a0[2], a1[2];
};

// The natural coordinates of (x, t) in the triangle.
void natural(const Triangle& tri, double x, double t, double* a) {
  const double e1x = tri.v[1][0] - tri.v[0][0], e1t = tri.v[1][1] - tri.v[0][1];
  const double e2x = tri.v[2][0] - tri.v[0][0], e2t = tri.v[2][1] - tri.v[0][1];
  const double det = e1x * e2t - e2x * e1t;
  const double dx = x - tri.v[0][0], dt = t - tri.v[0][1];
  a[0] = (dx * e2t - e2x * dt) / det;
  a[1] = (e1x * dt - dx * e1t) / det;
}

void timeLinesCase(qbbench::Report& rep, const qbbench::Options& opt) {
  WaveHoltzOtherPDEConfig config;
  {
    std::istringstream in("{ pdeSlnMode WaveHoltz wbase 1.3 addwFactors { 2 3 } "
                          "samplingTimeFactors { 0.2 0.45 0.9 } }");
    readWaveHoltzConfig(in, config);
  }
  const std::vector<Triangle> triangles = writeData();
  PPGrid grid;
  {
    std::istringstream in("{ meshT structured_elements spaceDim 1 order { 1 } minCrdDomain { 0 } "
                          "maxCrdDomain { 1 } numberDivs { 5000 } }");
    grid.setupFromStream(in, -1);
  }
  const std::vector<double> instants = {0.13, 0.41, 0.77, 0.95};
  PP_TimeLines_Manager m;
  m.baseName = "elliptic_bench_slab";
  m.dataExt = "dat";
  m.gridExt = m.spatialIntExt = m.pointwiseExt = "none";
  m.crdSize = 2;
  m.timeIndex = 1;
  m.basisOrders = {kOrder, kOrder, kOrder};
  m.orderTimeIntegration = 8;
  m.ptSearchHint.fldPosMap = &m.fieldMaps;
  m.ptSearchHint.addRequest(PhyFldC(pf_Disp, 0), ctp_val);
  m.vov4Vals.vals = instants;
  m.vov4Vals.updateMinSpacing();
  m.finalTime = 1.0;
  FilterComputer computer(config);
  resetPPTensorMaps();
  m.setUp({&computer}, grid, "none", -1, -1, -1, -1);
  m.initialTime = 0.0;
  m.timeLine.lowerBound = 0.0;

  std::vector<SpatialPt*> points;
  for (SpatialElement& e : grid.actualMesh.dat)
    for (SpatialPt* p : e.dat) points.push_back(p);
  const int numPoints = static_cast<int>(points.size());
  rep.check(numPoints == 10000 && triangles.size() == 10000u,
            "10^4 grid points and 10^4 triangles");

  // The baseline's crossings: each point lies in one column of rectangles (never on its edges).
  std::vector<std::vector<Crossing>> crossings(static_cast<std::size_t>(numPoints));
  for (int k = 0; k < numPoints; ++k) {
    const double x = points[static_cast<std::size_t>(k)]->spatialX[0];
    const int i = std::min(kNx - 1, static_cast<int>(x * kNx));
    for (int c = 0; c < kNt; ++c)
      for (int h = 0; h < 2; ++h) {
        const int index = (i * kNt + c) * 2 + h;
        const Triangle& tri = triangles[static_cast<std::size_t>(index)];
        // The line x = const meets the triangle between the edges it crosses.
        double ts[3];
        int n = 0;
        for (int e = 0; e < 3; ++e) {
          const double* p = tri.v[e];
          const double* q = tri.v[(e + 1) % 3];
          if (p[0] == q[0]) continue;
          const double s = (x - p[0]) / (q[0] - p[0]);
          if (s < 0.0 || s > 1.0) continue;
          ts[n++] = p[1] + s * (q[1] - p[1]);
        }
        if (n < 2) continue;
        Crossing cr;
        cr.triangle = index;
        cr.t0 = std::min(ts[0], ts[1]);
        cr.t1 = std::max(ts[0], ts[1]);
        if (cr.t1 - cr.t0 <= 0.0) continue;
        natural(tri, x, cr.t0, cr.a0);
        natural(tri, x, cr.t1, cr.a1);
        crossings[static_cast<std::size_t>(k)].push_back(cr);
      }
  }
  const std::vector<double>& qp = m.timeQuadPoints;
  const std::vector<double>& qw = m.timeQuadWeights;
  std::vector<double> plainIntegral(static_cast<std::size_t>(numPoints));
  std::vector<double> plainSamples(static_cast<std::size_t>(numPoints) * instants.size());
  long nodes = 0;
  auto base = [&] {
    const int nq = qbbench::opaque(static_cast<int>(qp.size()));
    nodes = 0;
    for (int k = 0; k < numPoints; ++k) {
      double sum = 0.0;
      for (const Crossing& cr : crossings[static_cast<std::size_t>(k)]) {
        const double* c = triangles[static_cast<std::size_t>(cr.triangle)].plain;
        const double len = cr.t1 - cr.t0;
        for (int q = 0; q < nq; ++q) {
          const double s = qp[static_cast<std::size_t>(q)];
          const double a1 = cr.a0[0] + s * (cr.a1[0] - cr.a0[0]);
          const double a2 = cr.a0[1] + s * (cr.a1[1] - cr.a0[1]);
          const double value = c[0] + c[1] * a1 + c[2] * a2 + c[3] * a1 * a1 + c[4] * a1 * a2 +
                               c[5] * a2 * a2;
          sum += qw[static_cast<std::size_t>(q)] * len *
                 config.timeFilter(cr.t0 + s * len) * value;
        }
        nodes += nq;
        for (std::size_t i = 0; i < instants.size(); ++i) {
          const double t = instants[i];
          if (t < cr.t0 || t > cr.t1) continue;
          const double s = (t - cr.t0) / len;
          const double a1 = cr.a0[0] + s * (cr.a1[0] - cr.a0[0]);
          const double a2 = cr.a0[1] + s * (cr.a1[1] - cr.a0[1]);
          plainSamples[static_cast<std::size_t>(k) * instants.size() + i] =
              c[0] + c[1] * a1 + c[2] * a2 + c[3] * a1 * a1 + c[4] * a1 * a2 + c[5] * a2 * a2;
        }
      }
      plainIntegral[static_cast<std::size_t>(k)] = sum;
    }
    qbbench::keep(plainIntegral.back());
  };
  auto resetPoints = [&] {
    for (SpatialPt* p : points) {
      auto& data = dynamic_cast<GenPtData_PPWTens&>(*p->gpd);
      data = GenPtData_PPWTens();
    }
  };
  auto ours = [&] {
    resetPoints();
    m.integrate();
    qbbench::keep(points.back()->gpd.get());
  };

  ours();
  base();
  double worst = 0.0, worstSample = 0.0;
  for (int k = 0; k < numPoints; ++k) {
    auto& data = dynamic_cast<GenPtData_PPWTens&>(*points[static_cast<std::size_t>(k)]->gpd);
    const double ourIntegral = data.physicsTensors[0].at(2, 0).rows[0][0]();
    worst = std::max(worst, std::fabs(ourIntegral - plainIntegral[static_cast<std::size_t>(k)]));
    for (std::size_t i = 0; i < instants.size(); ++i) {
      const double ourSample = data.physicsTensors[0].at(0, static_cast<int>(i)).rows[0][0]();
      worstSample = std::max(worstSample, std::fabs(ourSample - plainSamples[static_cast<std::size_t>(k) * instants.size() + i]));
    }
  }
  rep.check(worst < 1e-10, "filtered integrals equal the plain sums at every point");
  rep.check(worstSample < 1e-10, "samples equal the plain polynomials at every point");

  std::uint64_t allocations = 0;
  {
    resetPoints();
    const qbtest::AllocationWatch watch;
    m.integrate();
    allocations = watch.count();
  }
  if (!opt.smoke)
    std::printf("time lines: %ld quadrature nodes per integration, %.2f allocations per node "
                "(all of an integration over its nodes)\n",
                nodes, static_cast<double>(allocations) / static_cast<double>(nodes));
  // The same integration with more nodes per segment: what the extra nodes allocate.
  std::uint64_t moreAllocations = 0;
  const int nodesBefore = static_cast<int>(m.timeQuadPoints.size());
  {
    PP_TimeLines_Manager more;
    more.baseName = m.baseName;
    more.dataExt = m.dataExt;
    more.crdSize = m.crdSize;
    more.timeIndex = m.timeIndex;
    more.basisOrders = m.basisOrders;
    more.orderTimeIntegration = 16;
    more.ptSearchHint.fldPosMap = &more.fieldMaps;
    more.ptSearchHint.addRequest(PhyFldC(pf_Disp, 0), ctp_val);
    more.vov4Vals = m.vov4Vals;
    more.finalTime = 1.0;
    computer.vov = ValsBlock();  // handed out again by this set-up
    more.setUp({&computer}, grid, "none", -1, -1, -1, -1);
    more.timeLine.lowerBound = 0.0;
    // A first pass sizes the manager's reused working storage, as the first pass of m did.
    resetPoints();
    more.integrate();
    resetPoints();
    const qbtest::AllocationWatch watch;
    more.integrate();
    moreAllocations = watch.count();
    const long extraNodes =
        static_cast<long>(more.timeQuadPoints.size() - static_cast<std::size_t>(nodesBefore)) *
        (nodes / nodesBefore);
    const double perExtraNode =
        (static_cast<double>(moreAllocations) - static_cast<double>(allocations)) /
        static_cast<double>(extraNodes);
    if (!opt.smoke)
      std::printf("time lines: %.3f allocations per extra quadrature node (%zu instead of %d "
                  "nodes per segment)\n",
                  perExtraNode, more.timeQuadPoints.size(), nodesBefore);
    rep.check(moreAllocations <= allocations, "more quadrature nodes allocate nothing more");
  }
  rep.add(qbbench::comparePair("time lines, 10^4 triangles onto 10^4 points", opt, ours, base));
  // What of ours is the reading of the data file alone (the records and their blocks).
  int records = 0;
  auto readOnly = [&] {
    std::ifstream in(kData);
    SliceSimplex simplex;
    records = 0;
    while (simplex.readWithBlocks(in, m.crdSize, m.basisOrders, m.basisSizes, 1)) ++records;
    qbbench::keep(records);
  };
  readOnly();
  rep.check(records == 10000, "the data file holds every triangle");
  rep.add(qbbench::comparePair("reading the data file alone vs the plain sums", opt, readOnly,
                               base));

  // One filter evaluation alone, against the plain cosine sum it replaces at one frequency.
  double t = 0.0;
  auto filter = [&] {
    t += 1e-4;
    qbbench::keep(config.timeFilter(t));
  };
  double t2 = 0.0;
  auto cosine = [&] {
    t2 += 1e-4;
    qbbench::keep(std::cos(1.3 * t2));
  };
  rep.add(qbbench::comparePair("timeFilter (3 frequencies) vs one cosine", opt, filter, cosine));
}


// ------------------------------------------------------------------ the manager pair

constexpr int kPoints = 256, kFreqs = 3, kDim = 2;
// Per point and frequency: traction (column 0 of the 2 x 2 stress) and source (2), real and
// imaginary parts, as the manager gives them.
struct PointShapes {
  double tracRe[kFreqs][kDim], tracIm[kFreqs][kDim];
  double srcRe[kFreqs][kDim], srcIm[kFreqs][kDim];
};

const PhyFldC kStress(pf_StrsL, Val);

void managerCase(qbbench::Report& rep, const qbbench::Options& opt) {
  WaveHoltzOtherPDEConfig config;
  {
    std::istringstream in("{ wbase 1.3 addwFactors { 2 3 } samplingTimeFactors { 0.11 0.37 0.71 } "
                          "factor4Residual_DT 1 useOnlyU n }");
    readWaveHoltzConfig(in, config);
  }
  rep.check(config.ws.size() == static_cast<std::size_t>(kFreqs), "three frequencies");
  // A vector solid in plane strain with the complex parabolas: traction prescribed on every
  // boundary, the body force from the elastic operator of the shape.
  Elliptic_BVP_Manager_EssentialSetupData setupData;
  setupData.complexST = cm_complex;
  setupData.loadNumber = 20003;
  setupData.spaceDim_BVP = kDim;
  setupData.physics_options.resize(2);
  setupData.physics_options(0) = 0;
  setupData.physics_options(1) = 0;
  setupData.matPtDatabase = std::make_unique<PhyMatPtDatabase>();
  {
    GPDescriptor material;
    material.setFlag(4);
    PhyMatPtData& entry = setupData.matPtDatabase->matDatabase[material];
    entry.cellLevel = true;
    const double props[4] = {1.5, 0.0, 3.0, 0.25};  // density, damping, Young's modulus, Poisson
    for (int k = 0; k < 4; ++k) {
      vTensor<double> t;
      t.setOrderDimType(1, 1, tenFULL);
      t[0] = props[k];
      entry.properties[k] = t;
    }
    vTensor<int> planeMode;
    planeMode.setOrderDimType(1, 1, tenFULL);
    planeMode[0] = 1;
    entry.flags[0] = planeMode;
  }
  PP_FldPosMap maps;
  PP_CompTypes4FldPos setting;
  std::vector<PhyFldC> keys;
  SLWaveElliptic_BVP_Manager manager;
  manager.initializeBVP(&setupData, kDim, &config, false, maps, setting, keys, 0);

  GPDescriptor desc;
  desc.setFlag(3);
  const std::vector<double> normal = {1.0, 0.0};
  const std::vector<double>& ws = config.ws;
  std::vector<std::vector<double>> xs(kPoints);
  // The baseline's shapes: what the manager gives per frequency, tabulated once.
  std::vector<PointShapes> shapes(kPoints);
  {
    EllipticFlagMap f;
    EllipticValueMap re, im;
    std::vector<vTensor<double>> sre, sim;
    for (int p = 0; p < kPoints; ++p) {
      xs[static_cast<std::size_t>(p)] = {0.5 + 0.4 * std::sin(0.37 * p), 0.5 * std::cos(0.11 * p)};
      const std::vector<double>& x = xs[static_cast<std::size_t>(p)];
      PointShapes& s = shapes[static_cast<std::size_t>(p)];
      for (int k = 0; k < kFreqs; ++k) {
        manager.getEssentialBCShape(desc, desc, x, f, re, im, 0, 0, normal, k, ws[k], true);
        manager.getSourceShape(desc, x, sre, sim, k, ws[k]);
        for (int i = 0; i < kDim; ++i) {
          s.tracRe[k][i] = re[kStress](i, 0);
          s.tracIm[k][i] = im[kStress](i, 0);
          s.srcRe[k][i] = sre[0](i);
          s.srcIm[k][i] = sim[0](i);
        }
      }
    }
  }

  EllipticFlagMap flags;
  EllipticValueMap values;
  std::vector<vTensor<double>> sources;
  double time = 0.0;
  double ourSum = 0.0;
  auto ours = [&] {
    time += 1e-3;
    double sum = 0.0;
    for (int p = 0; p < kPoints; ++p) {
      const std::vector<double>& x = xs[static_cast<std::size_t>(p)];
      manager.getEssentialBCValues(desc, desc, x, time, flags, values, 0, 0, normal, ws, false,
                                   false);
      manager.getSourceValues(desc, x, time, sources, ws);
      const vTensor<double>& st = values[kStress];
      sum += st(0, 0) + st(1, 0) + sources[0](0) + sources[0](1);
    }
    ourSum = sum;
    qbbench::keep(sum);
  };
  double plainSum = 0.0;
  double plainTime = 0.0;
  auto base = [&] {
    plainTime += 1e-3;
    const int nf = qbbench::opaque(kFreqs);
    double c[kFreqs], s[kFreqs];
    double sum = 0.0;
    for (int p = 0; p < kPoints; ++p) {
      const PointShapes& sh = shapes[static_cast<std::size_t>(p)];
      for (int k = 0; k < nf; ++k) {
        c[k] = std::cos(ws[static_cast<std::size_t>(k)] * plainTime);
        s[k] = std::sin(ws[static_cast<std::size_t>(k)] * plainTime);
      }
      double trac[kDim] = {0.0, 0.0}, src[kDim] = {0.0, 0.0};
      for (int k = 0; k < nf; ++k)
        for (int i = 0; i < kDim; ++i) {
          trac[i] += c[k] * sh.tracRe[k][i] - s[k] * sh.tracIm[k][i];
          src[i] += c[k] * sh.srcRe[k][i] - s[k] * sh.srcIm[k][i];
        }
      sum += trac[0] + trac[1] - src[0] - src[1];
    }
    plainSum = sum;
    qbbench::keep(sum);
  };
  ours();
  base();
  rep.check(std::fabs(ourSum - plainSum) < 1e-10 * (1.0 + std::fabs(plainSum)),
            "boundary values and sources equal the plain sums");
  std::uint64_t managerAllocations = 0;
  {
    const qbtest::AllocationWatch watch;
    ours();
    managerAllocations = watch.count();
  }
  rep.check(managerAllocations == 0, "boundary values and sources allocate nothing after warm-up");
  rep.add(qbbench::comparePair(
      "solid manager: traction and body force, 2-D vector, 3 frequencies, 256 points", opt, ours,
      base));
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Elliptic slab solvers: time lines and the boundary-value manager", opt);
  timeLinesCase(rep, opt);
  managerCase(rep, opt);
  std::filesystem::remove(kData);
  return rep.finish();
}

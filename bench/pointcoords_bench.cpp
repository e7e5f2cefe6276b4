// Quadrature of an integration cell: getQuadPointsWeightFunctions called again with the same
// order (a triangle base of order 6 with one extrusion of order 4, and a tetrahedron of order 5)
// against a plain loop that forms the same tensor-product coordinates and weights from the same
// tables into preallocated arrays. Then the allocations of a rebuild and of the coordinate access
// of a current point.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "functions/startupfiles.h"
#include "mesh/sdgcell.h"
#include "numerics/phyprecompute.h"
#include "physics/core/phycell.h"
#include "physics/core/phyquadrature.h"
#include "physics/core/ptcoords.h"
#include "physics/core/quadraturetables.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

// The least a cell does per point: it keeps the point's index and quadrature coordinates. With
// keepsRecord it keeps the record of its last build (nothing it reads ever changes), so a rebuild
// sets no point up again; without, every rebuild sets every point up.
class BenchCell : public QuadratureCell {
public:
  BenchCell(int d, bool extruded, bool keepsRecord) : D(d), keeps(keepsRecord) {
    if (extruded) sample.beta[1] = 0.0;
  }
  int dimCellBase() const override { return D; }
  const QuadPointCrd& sampleQuadCrd() const override { return sample; }
  void storeIntegrationOrder(const PhyAlphaBeta& order) override { stored = order; }
  void setUpPoint(ptCoords& point, const PhyAlphaBeta& index,
                  const QuadPointCrd& coordinates) override {
    point.quadC.int_number = index;
    point.quadC.Alpha = coordinates;
  }
  double quadWeightFunction(const ptCoords&, int) override { return 1.0; }
  QuadratureBuild* lastBuild() override { return keeps ? &build : nullptr; }

  int D;
  bool keeps;
  QuadratureBuild build;
  QuadPointCrd sample;
  PhyAlphaBeta stored;
};

struct Case {
  const char* name;
  int D, baseOrder, extOrder; // extOrder < 0: no extrusion
};

// The plain loop: base innermost, weights with 1/D!.
struct Plain {
  std::vector<double> coords; // N x (D + 1)
  std::vector<double> weights;
  int width = 0;
  void run(const PhyPreCompute& pre, const Case& c) {
    const PointRowTable& base = pre.m_Integration_points[c.D][c.baseOrder];
    const VECTOR& bw = pre.m_Integration_weights[c.D][c.baseOrder];
    const int nB = base.numRows;
    const bool ext = c.extOrder >= 0;
    const int nE = ext ? pre.m_Integration_points[1][c.extOrder].numRows : 1;
    const double s = c.D == 2 ? 0.5 : 1.0 / 6.0;
    width = c.D + (ext ? 1 : 0);
    double* out = coords.data();
    double* w = weights.data();
    for (int e = 0; e < nE; ++e) {
      const double x1 = ext ? pre.m_Integration_points[1][c.extOrder].rowData(e)[0] : 0.0;
      const double w1 = ext ? pre.m_Integration_weights[1][c.extOrder](e) : 1.0;
      for (int j = 0; j < nB; ++j) {
        const double* row = base.rowData(j);
        for (int k = 0; k < c.D; ++k) *out++ = row[k];
        if (ext) *out++ = x1;
        *w++ = bw(j) * s * w1;
      }
    }
  }
};

struct Ours {
  std::vector<std::unique_ptr<ptCoords>> points;
  VECTOR weights, extWeights, baseWeights;
  PhyAlphaBeta counts, order;
  explicit Ours(const Case& c) {
    order.alphaB = {c.baseOrder};
    if (c.extOrder >= 0) order.beta[1] = c.extOrder;
  }
  // The order record is normalised in place; with the same cell it stays as it is.
  bool run(BenchCell& cell) {
    return getQuadPointsWeightFunctions(cell, order, points, weights, extWeights, baseWeights, 0,
                                        5, counts, nullptr, true, false);
  }
};

bool sameResults(const Ours& ours, const Plain& plain, int D) {
  const std::size_t n = ours.points.size();
  if (n != plain.weights.size() || ours.weights.size() != n) return false;
  for (std::size_t q = 0; q < n; ++q) {
    if (ours.weights(static_cast<int>(q)) != plain.weights[q]) return false;
    const QuadPointCrd& a = ours.points[q]->quadC.Alpha;
    for (int k = 0; k < D; ++k)
      if (a.alphaB[static_cast<std::size_t>(k)] != plain.coords[q * plain.width + k]) return false;
    if (plain.width > D && a.beta.at(1) != plain.coords[q * plain.width + D]) return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Quadrature of an integration cell, rebuilt with the same order", opt);

  qbtest::RunQuadratureTables tables(6, 6, 5);
  const PhyPreCompute& pre = tables.pre;

  const Case cases[] = {{"triangle 6 x segment 4", 2, 6, 4}, {"tetrahedron 5", 3, 5, -1}};
  double allocationsPerPoint[2][2] = {};
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    for (int keeps = 1; keeps >= 0; --keeps) {
      const std::string name =
          std::string(c.name) + (keeps ? ", cell keeps its build" : ", every point set up");
      BenchCell cell(c.D, c.extOrder >= 0, keeps != 0);
      Ours ours(c);
      Plain plain;
      rep.check(ours.run(cell), name + ": points built");
      plain.coords.resize(ours.points.size() * static_cast<std::size_t>(c.D + 1));
      plain.weights.resize(ours.points.size());
      plain.run(pre, c);
      rep.check(sameResults(ours, plain, c.D), name + ": same points and weights");

      ours.run(cell);
      qbtest::AllocationWatch watch;
      for (int r = 0; r < 10; ++r) ours.run(cell);
      const std::uint64_t allocations = watch.count();
      allocationsPerPoint[i][keeps] =
          static_cast<double>(allocations) / (10.0 * static_cast<double>(ours.points.size()));
      rep.check(allocations == 0, name + ": a rebuild allocates nothing");
      rep.check(sameResults(ours, plain, c.D), name + ": a rebuild gives the same results");

      rep.add(qbbench::comparePair(
          name, opt,
          [&] {
            ours.run(cell);
            qbbench::keep(ours.weights(0));
          },
          [&] {
            plain.run(pre, c);
            qbbench::keep(plain.weights[0]);
          }));
    }
  }

  // Coordinate access of a current point.
  CoordManager manager;
  manager.setUp(true, 3, 2);
  setCoordManager(&manager);
  installPointCoordinateOperations();
  ptCoords point;
  point.setCartesianCrd(std::vector<double>{0.1, 0.2, 0.3});
  VECTOR crd(3);
  point.getCoords(crd);
  std::uint64_t accessAllocations = 0;
  {
    qbtest::AllocationWatch watch;
    for (int r = 0; r < 1000; ++r) {
      point.update();
      point.getCoords(crd);
    }
    accessAllocations = watch.count();
  }
  rep.check(accessAllocations == 0 && crd(2) == 0.3,
            "update and getCoords on a current point allocate nothing");
  setCoordManager(nullptr);
  setRunPreCompute(nullptr);

  // The mesh's wave-speed question on a cell whose speed is cached: against writing the same
  // "ws.txt" line alone.
  {
    PhyConfig conf;
    conf.waveSpeed = 0.0;
    registerPhysicsCore();
    std::unique_ptr<newMesh::SDGVertex> vertex(
        new newMesh::SDGVertex({0.0, 0.0, 0.0, 0.0}, 1, true));
    const newMesh::CellH cell(vertex.get());
    auto* pc = new PhyCell;
    pc->desc.setFlag(1);
    pc->maxWaveSpeed = 2.0;
    cell.SetAuxiliaryData(pc);
    std::ostream& ws = startupFileStream(StartupFile::WaveSpeed);
    rep.check(pc->getCellScalar(cell) == 2.0, "cell scalar: the cached speed");
    rep.add(qbbench::comparePair(
        "getCellScalar, cached speed", opt,
        [&] { qbbench::keep(pc->getCellScalar(cell)); },
        [&] {
          const double speed = pc->maxWaveSpeed;
          ws << "desc\t" << pc->desc.getFlag() << '\t' << speed << '\n';
          qbbench::keep(speed);
        }));
    closeStartupFile(StartupFile::WaveSpeed);
  }

  const int status = rep.finish();
  if (!opt.smoke) {
    for (int i = 0; i < 2; ++i)
      std::printf("allocations per point of a rebuild, %s: %.3f (cell keeps its build), %.3f "
                  "(every point set up)\n",
                  cases[i].name, allocationsPerPoint[i][1], allocationsPerPoint[i][0]);
    std::printf("allocations of 1000 update + getCoords on a current point: %llu\n",
                static_cast<unsigned long long>(accessAllocations));
  }
  return status;
}

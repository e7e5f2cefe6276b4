// Post-processing grids on a simplicial mesh of about 10^4 triangles (basis order 2, six points per
// element). One function per case:
// - extraction: one scalar field projected onto every element's basis (the element records made
//   anew each time, with the field map's position reset), against a plain product of the same
//   projection matrix with the same point values held in a flat array; allocations per element;
// - set-up: the grid set up from its initializer (mesh file read, points, weights, point data,
//   bucket mesh and registrations), reported per element.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/commongeom.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

const char* const kMeshBase = "ppgrid_bench_mesh";

// 70 x 70 squares of the unit-cell writer (with its side strips), two triangles each.
void writeMesh() { writeStructuredTriMesh(kMeshBase, 70, 70, 1.0, 1.0, 1, 1, 0, 0.0, 0.0, 0, 1); }

std::string initializerText() {
  return std::string("{ meshName ") + kMeshBase + ".meshn spaceDim 2 order { 2 } meshNo -1 }";
}

void setUpGrid(PPGrid& grid) {
  std::istringstream in(initializerText());
  grid.setupFromStream(in, -1);
}

double field(const std::vector<double>& x) { return std::sin(x[0]) * (1.0 + x[1] * x[1]); }

void extractionCase(qbbench::Report& rep, const qbbench::Options& opt) {
  PPGrid grid;
  setUpGrid(grid);
  SpatialMesh& mesh = grid.actualMesh;
  const int numElements = mesh.datSize;
  const ProjectionMatrix& P = mesh.simpBasis->getProjectionMatrix();
  const int nb = P.extent(0), nq = P.extent(1);
  rep.check(numElements > 9000 && mesh.dat[0].datSize == nq, "a grid of about 10^4 elements");

  // The same values at the points and in the plain arrays.
  std::vector<double> plainP(static_cast<std::size_t>(nb * nq));
  for (int i = 0; i < nb; ++i)
    for (int j = 0; j < nq; ++j) plainP[static_cast<std::size_t>(i * nq + j)] = P(i, j);
  std::vector<double> plainValues;
  plainValues.reserve(static_cast<std::size_t>(numElements * nq));
  for (SpatialElement& e : mesh.dat)
    for (SpatialPt* p : e.dat) {
      auto& data = dynamic_cast<GenPtData_PPWTens&>(*p->gpd);
      data.initialize(1);
      vTensor<double>& t = data.physicsTensors[0].at(1, 0).at(0, 0);
      t.setOrderType(0, tenFULL);
      t() = field(p->spatialX);
      plainValues.push_back(t());
    }
  std::vector<double> plainCoefficients(static_cast<std::size_t>(numElements * nb));

  GenPtData_TensorExractionInst request;
  request.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
  int extracted = 0;
  auto ours = [&] {
    // A fresh start: no records, the tensor not placed.
    for (SpatialElement& e : mesh.dat) {
      e.spatialSimplexFlds->fields.blocks.clear();
      e.spatialSimplexFlds->fields.blockTotal = 0;
    }
    if (!grid.mapTensorFields->physicsTensorsPos.empty())
      grid.mapTensorFields->physicsTensorsPos[0].at(1, 0).positionAt(0, 0) = -1;
    extracted = grid.extractSimplexFields(request);
    qbbench::keep(mesh.dat[numElements - 1].spatialSimplexFlds->fields.blocks[0].rows[0][0]);
  };
  auto base = [&] {
    const int n = qbbench::opaque(nq), m = qbbench::opaque(nb);
    for (int e = 0; e < numElements; ++e) {
      const double* v = &plainValues[static_cast<std::size_t>(e) * n];
      double* c = &plainCoefficients[static_cast<std::size_t>(e) * m];
      for (int i = 0; i < m; ++i) {
        const double* row = &plainP[static_cast<std::size_t>(i) * n];
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += row[j] * v[j];
        c[i] = sum;
      }
    }
    qbbench::keep(plainCoefficients.back());
  };

  ours();
  base();
  bool same = extracted == 1;
  for (int e = 0; e < numElements && same; ++e) {
    const std::vector<double>& row = mesh.dat[e].spatialSimplexFlds->fields.blocks[0].rows[0];
    for (int i = 0; i < nb; ++i)
      same = same && std::abs(row[i] - plainCoefficients[static_cast<std::size_t>(e * nb + i)]) <
                         1e-12 * (1.0 + std::abs(row[i]));
  }
  rep.check(same, "extracted coefficients equal the plain product");

  std::uint64_t allocations = 0;
  {
    const qbtest::AllocationWatch watch;
    ours();
    allocations = watch.count();
  }
  if (!opt.smoke)
    std::printf("extraction: %.2f allocations per element (the element's new record)\n",
                static_cast<double>(allocations) / numElements);
  rep.add(qbbench::comparePair("extract one field, all elements", opt, ours, base));

  // The same product into per-element rows made anew, as the element records are: what of the
  // gap the records' allocations take.
  std::vector<std::vector<std::vector<double>>> rows(static_cast<std::size_t>(numElements));
  auto baseWithRows = [&] {
    const int n = qbbench::opaque(nq), m = qbbench::opaque(nb);
    for (int e = 0; e < numElements; ++e) {
      std::vector<std::vector<double>>& record = rows[static_cast<std::size_t>(e)];
      record.clear();
      record.resize(1);
      record[0].resize(static_cast<std::size_t>(m));
      const double* v = &plainValues[static_cast<std::size_t>(e) * n];
      for (int i = 0; i < m; ++i) {
        const double* row = &plainP[static_cast<std::size_t>(i) * n];
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += row[j] * v[j];
        record[0][i] = sum;
      }
    }
    qbbench::keep(rows.back()[0][0]);
  };
  rep.add(qbbench::comparePair("extract one field vs product into new rows", opt, ours,
                               baseWithRows));
}

void setupCase(qbbench::Report& rep, const qbbench::Options& opt) {
  const int runs = opt.smoke ? 1 : 5;
  std::vector<double> perElement;
  int elements = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    PPGrid grid;
    setUpGrid(grid);
    const auto t1 = std::chrono::steady_clock::now();
    elements = grid.actualMesh.datSize;
    perElement.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / elements);
  }
  rep.check(elements > 9000, "the set-up builds every element");
  std::sort(perElement.begin(), perElement.end());
  if (!opt.smoke)
    std::printf("set-up of %d elements: %.0f ns per element (median of %d, min %.0f, max %.0f)\n",
                elements, perElement[perElement.size() / 2], runs, perElement.front(),
                perElement.back());
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Post-processing grids", opt);
  writeMesh();
  extractionCase(rep, opt);
  setupCase(rep, opt);
  for (const char* ext : {".meshn", ".mesho", ".phy"})
    std::filesystem::remove(std::string(kMeshBase) + ext);
  return rep.finish();
}

// Locating and evaluating points in a simplicial post-processing grid: 10^5 points along lines
// through a grid of about 10^4 triangles with a field of order 2 in every element, the hint kept
// from point to point (PPGrid::locateAndEvaluate), against a plain loop that for each point
// computes barycentric coordinates in the candidates of the same bucket cell from flat arrays
// and evaluates the same quadratic in the first candidate that holds the point.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/configmaker.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

// Kept fine enough that neighbouring sample points, about 0.001 apart in x, mostly fall in the
// same or an adjoining triangle: a square is 1/71, about 0.014, wide.
constexpr int kSquares = 71;  // 2 x 71 x 71 = 10082 triangles
constexpr int kLines = 100;
constexpr int kPointsPerLine = 1000;

// A full quadratic, so an order-2 basis holds it without projection error and both sides can be
// checked against its direct sum to rounding.
double field(double x, double y) { return 1.0 + 2.0 * x - y + 0.5 * x * y - x * x + 3.0 * y * y; }

// The unit square cut into kSquares^2 squares, each into two triangles, as a node file and its
// descriptor file.
void writeMesh(const std::string& base) {
  const int n = kSquares, m = n + 1;
  // Vertex ids start at 1 and run row by row, so with m = 72 vertex(0, 1) is 73.
  const auto vertex = [m](int i, int j) { return 1 + i + m * j; };
  std::ostringstream nodes, edges, faces;
  int numEdges = 0, numFaces = 0;
  // One counter numbers edges and then faces after the last vertex id, 5184, so no id is used
  // twice across the three kinds.
  long nextId = m * m + 1;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i)
      nodes << vertex(i, j) << ' ' << double(i) / n << ' ' << double(j) / n << " 0 0\n";
  // Edge ids: horizontal, vertical, diagonal of every square.
  std::vector<long> horizontal(static_cast<std::size_t>(n * m)), vertical(horizontal.size()),
      diagonal(static_cast<std::size_t>(n * n));
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) {
      // Rows of horizontal edges hold n entries, rows of vertical edges hold m; the face loop
      // below must use the same strides.
      horizontal[i + n * j] = nextId;
      edges << nextId++ << ' ' << vertex(i, j) << ' ' << vertex(i + 1, j) << '\n';
      ++numEdges;
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      vertical[i + m * j] = nextId;
      edges << nextId++ << ' ' << vertex(i, j) << ' ' << vertex(i, j + 1) << '\n';
      ++numEdges;
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      diagonal[i + n * j] = nextId;
      edges << nextId++ << ' ' << vertex(i, j) << ' ' << vertex(i + 1, j + 1) << '\n';
      ++numEdges;
    }
  std::ostringstream phy;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // The lower triangle is closed by bottom, right and diagonal, the upper one by diagonal, top
      // and left; the diagonal is the edge they share.
      const long bottom = horizontal[i + n * j], top = horizontal[i + n * (j + 1)];
      const long left = vertical[i + m * j], right = vertical[i + 1 + m * j];
      const long diag = diagonal[i + n * j];
      // The descriptor line takes the id before the face line increments it, so both files name
      // the same face.
      phy << nextId << " 1 1\n";
      faces << nextId++ << ' ' << bottom << ' ' << right << ' ' << diag << '\n';
      phy << nextId << " 1 1\n";
      faces << nextId++ << ' ' << diag << ' ' << top << ' ' << left << '\n';
      numFaces += 2;
    }
  // The counts must precede the nodes, edges and faces, here 5184, 15265 and 10082. Each temporary
  // stream closes at the end of its statement, so the files are complete when writeMesh returns.
  std::ofstream(base + ".meshn") << m * m << ' ' << numEdges << ' ' << numFaces << " 0\n"
                                 << nodes.str() << edges.str() << faces.str();
  std::ofstream(base + ".phy") << "title\n" << numFaces << "\nheading\n" << phy.str();
}

// The plain side: per element the inverse Jacobian, the first vertex and the quadratic in local
// coordinates; per bucket cell its candidate list.
struct PlainGrid {
  // Strides per element are 4 (the inverse Jacobian row by row), 2 and 6 (the factors of 1, a, b,
  // a*a, a*b, b*b).
  std::vector<double> inverse, origin, coefficients;
  // Cell c owns candidates[cellStart[c]] up to, but not including, candidates[cellStart[c + 1]],
  // so cellStart has one entry more than there are cells.
  std::vector<int> cellStart, candidates;
  double minX = 0, minY = 0, delX = 1, delY = 1;
  int divX = 1, divY = 1;

  double locateAndEvaluate(double x, double y) const {
    int cx = static_cast<int>(std::floor((x - minX) / delX));
    int cy = static_cast<int>(std::floor((y - minY) / delY));
    // Clamping keeps the index valid for a point on the upper border: with minX 0, delX 0.5 and
    // divX 2, x = 1 gives 2, which becomes 1.
    cx = cx < 0 ? 0 : (cx >= divX ? divX - 1 : cx);
    cy = cy < 0 ? 0 : (cy >= divY ? divY - 1 : cy);
    const int cell = cx + divX * cy;
    const double tol = 1e-6;
    for (int k = cellStart[cell]; k < cellStart[cell + 1]; ++k) {
      const int e = candidates[k];
      const double* J = &inverse[4 * e];
      const double dx = x - origin[2 * e], dy = y - origin[2 * e + 1];
      const double a = J[0] * dx + J[1] * dy, b = J[2] * dx + J[3] * dy;
      // The third barycentric coordinate is 1 - a - b. The tolerance keeps rounding from losing a
      // point on a shared edge: a = 0.4, b = 0.6000005 gives about -5e-7 and is accepted. The
      // first match in list order wins.
      if (a >= -tol && b >= -tol && a <= 1 + tol && b <= 1 + tol && 1 - a - b >= -tol) {
        const double* c = &coefficients[6 * e];
        return c[0] + c[1] * a + c[2] * b + c[3] * a * a + c[4] * a * b + c[5] * b * b;
      }
    }
    // A missed point turns the whole sum into NaN, and the comparison with the exact sum in main
    // then fails.
    return std::nan("");
  }
};

// Needs a grid that is already set up, since geometry and bucket lists are copied from it; both
// sides thus search the same candidates.
void buildPlain(const PPGrid& grid, PlainGrid& plain) {
  const SpatialMesh& mesh = grid.actualMesh;
  const int count = mesh.datSize;
  plain.inverse.resize(4 * count);
  plain.origin.resize(2 * count);
  plain.coefficients.resize(6 * count);
  for (int e = 0; e < count; ++e) {
    const gCellGeomProp& g = mesh.dat[e].spatialSimplexFlds->geometry;
    for (int a = 0; a < 2; ++a)
      for (int h = 0; h < 2; ++h) plain.inverse[4 * e + 2 * a + h] = g.grad_dAlpha_dX(a, h);
    plain.origin[2 * e] = g.v0[0];
    plain.origin[2 * e + 1] = g.v0[1];
    // Maps local coordinates to the plane through the element's first vertex and Jacobian, then
    // takes the field there.
    const auto at = [&](double a, double b) {
      return field(g.v0[0] + g.grad_dX_dAlpha(0, 0) * a + g.grad_dX_dAlpha(0, 1) * b,
                   g.v0[1] + g.grad_dX_dAlpha(1, 0) * a + g.grad_dX_dAlpha(1, 1) * b);
    };
    // Six samples fix the six coefficients. Those at 2 lie outside the triangle, which is fine
    // because the field is a polynomial defined everywhere.
    const double g00 = at(0, 0), g10 = at(1, 0), g01 = at(0, 1), g20 = at(2, 0), g02 = at(0, 2),
                 g11 = at(1, 1);
    double* c = &plain.coefficients[6 * e];
    // Second differences give the square terms, which c[1] and c[2] then subtract, so they come
    // first. Values 1, 3, 7 at a = 0, 1, 2 give c[3] = 1 and c[1] = 1.
    c[3] = (g20 - 2 * g10 + g00) / 2;
    c[5] = (g02 - 2 * g01 + g00) / 2;
    c[0] = g00;
    c[1] = g10 - g00 - c[3];
    c[2] = g01 - g00 - c[5];
    c[4] = g11 - g10 - g01 + g00;
  }
  const SpatialMesh& buckets = *grid.structuredMesh;
  plain.minX = buckets.minCrdDomain[0];
  plain.minY = buckets.minCrdDomain[1];
  plain.delX = buckets.delXs[0];
  plain.delY = buckets.delXs[1];
  plain.divX = buckets.numberDivs[0];
  plain.divY = buckets.numberDivs[1];
  // Starts at 0 and gains the running total after each cell, so an empty cell repeats it: lists of
  // 2, 0 and 3 candidates give 0, 2, 2, 5.
  plain.cellStart.assign(1, 0);
  for (const SpatialElement& cell : buckets.dat) {
    plain.candidates.insert(plain.candidates.end(), cell.possOfActualElements.begin(),
                            cell.possOfActualElements.end());
    plain.cellStart.push_back(static_cast<int>(plain.candidates.size()));
  }
}

// Field record 0 of every element: the projection of the field's values at its points.
void setFieldRecords(PPGrid& grid) {
  const ProjectionMatrix& P = grid.actualMesh.simpBasis->getProjectionMatrix();
  // The projection matrix is basis function by point; the transpose is a view of the same memory
  // with point as the first index.
  const blitz::Array<double, 2> Pt = P.transpose(blitz::secondDim, blitz::firstDim);
  std::vector<vTensor<double>> values;
  for (SpatialElement& e : grid.actualMesh.dat) {
    values.resize(static_cast<std::size_t>(e.datSize));
    for (int k = 0; k < e.datSize; ++k) values[k].setScalar(field(e.dat[k]->spatialX[0], e.dat[k]->spatialX[1]));
    VisFieldTensor block;
    block.setFromCoefficients(values, Pt, 0, 1, 0);
    // Replaces whatever records the element had by this single one, so a second call does not
    // append.
    e.spatialSimplexFlds->fields.blocks.assign(1, block);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Point location and evaluation in a simplicial grid", opt);
  resetConfigMakerInstance();

  writeMesh("ppgrid_locate_bench");
  PPGrid grid;
  {
    std::istringstream init("{ meshName ppgrid_locate_bench.meshn spaceDim 2 order { 2 } }");
    grid.setupFromStream(init, -1);
  }
  // Must follow the set-up, which makes the elements and points it reads, and precede any
  // evaluation.
  setFieldRecords(grid);
  PlainGrid plain;
  buildPlain(grid, plain);

  PP_CompTypes4FldPos search;
  search.compTypes4Pos.resize(1);
  // One entry asking for the value alone; the timed loop reads it back as entry 0, ctp_val, of the
  // result.
  search.compTypes4Pos[0].compTypes = {ctp_val};
  search.numEntries = 1;
  search.updateFlags();

  // Slanted lines across the square, points in order along each.
  std::vector<double> xs, ys;
  for (int l = 0; l < kLines; ++l) {
    // Start and end heights differ per line: the first runs from 0.005 to 0.9965, the last from
    // 0.995 to 0.3035. Half-step offsets keep points off the square's border.
    const double y0 = (l + 0.5) / kLines, y1 = 1.0 - 0.7 * y0;
    for (int k = 0; k < kPointsPerLine; ++k) {
      const double s = (k + 0.5) / kPointsPerLine;
      xs.push_back(s);
      ys.push_back(y0 + (y1 - y0) * s);
    }
  }
  const int numPoints = static_cast<int>(xs.size());

  // Point, result and hint live outside the lambda, so their storage is reused and a repeated run
  // starts with the hint left by the last one.
  std::vector<double> x(2);
  PP_PtData data;
  SpatialElement* hint = nullptr;
  int missed = 0;
  double oursSum = 0.0, baseSum = 0.0;
  auto ours = [&] {
    double sum = 0.0;
    for (int p = 0; p < numPoints; ++p) {
      x[0] = xs[p];
      x[1] = ys[p];
      if (grid.locateAndEvaluate(x, hint, data, search, true, 1e-6))
        sum += data.rawTensorsAll[0][ctp_val][0];
      else
        ++missed;
    }
    oursSum = sum;
    qbbench::keep(sum);
  };
  auto base = [&] {
    double sum = 0.0;
    for (int p = 0; p < numPoints; ++p) sum += plain.locateAndEvaluate(xs[p], ys[p]);
    baseSum = sum;
    qbbench::keep(sum);
  };

  // The first run of each side fills the sums checked below and also serves as the warm-up for the
  // allocation count.
  ours();
  base();
  double exact = 0.0;
  for (int p = 0; p < numPoints; ++p) exact += field(xs[p], ys[p]);
  rep.check(missed == 0, "every point is located");
  // The bound is relative, to allow for rounding over 10^5 additions. Which triangle takes a point
  // on a shared edge does not matter, as both carry the same quadratic.
  rep.check(std::abs(oursSum - exact) <= 1e-9 * std::abs(exact),
            "the located values sum to the field's sum");
  rep.check(std::abs(baseSum - exact) <= 1e-9 * std::abs(exact),
            "the plain values sum to the field's sum");
  {
    const qbtest::AllocationWatch watch;
    ours();
    const std::uint64_t allocations = watch.count();
    rep.check(allocations == 0, "locating and evaluating allocates nothing after warm-up");
  }
  rep.add(qbbench::comparePair("10^5 points, " + std::to_string(grid.actualMesh.datSize) +
                                   " triangles, order 2",
                               opt, ours, base));
  return rep.finish();
}

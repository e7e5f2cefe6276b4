// Sampling of the overall shape: the composite rule on an entry face, the regions of a face (one
// per in-plane grid cell) and the region of a point.
#include <cmath>

#include "common/fatalerror.h"
#include "incident/physcatteringincident.h"
#include "numerics/phygauss.h"

namespace qb {

// Builds a composite Gauss rule on the face normal to normalAxis, replacing the contents of points
// and weights and returning the number of points. Each in-plane axis is divided into refinement *
// numSegs[r] equal pieces, so refinement must be positive.
int OverallShape::faceQuadrature(int normalAxis, bool minSide, int refinement, int order,
                                 std::vector<std::array<double, 3>>& points,
                                 std::vector<double>& weights) const {
  const int nAxis = dimension == 1 ? 0 : normalAxis;
  QB_CHECK(nAxis >= 0 && nAxis < 3, "the normal axis " + std::to_string(nAxis) + " is not 0, 1 or 2\n");
  std::array<double, 3> base{{0.0, 0.0, 0.0}};
  base[static_cast<std::size_t>(nAxis)] = minSide ? minVs[static_cast<std::size_t>(nAxis)]
                                                  : maxVs[static_cast<std::size_t>(nAxis)];
  points.clear();
  weights.clear();
  // A one-dimensional shape has a single point as its face, so weight 1 makes the integral equal
  // to the value there.
  if (dimension == 1) {
    points.push_back(base);
    weights.push_back(1.0);
    return 1;
  }
  if (dimension != 2 && dimension != 3) QB_FATAL("Invalid dimension\n");
  blitz::Array<VECTOR, 1> xi;
  VECTOR q;
  const int h = getQuadPts(1, order, xi, q);
  // Coordinates and weights along each in-plane axis.
  std::vector<int> axes;
  for (int r = 0; r < dimension; ++r)
    if (r != nAxis) axes.push_back(r);
  std::vector<std::vector<double>> xs(axes.size()), ws(axes.size());
  for (std::size_t a = 0; a < axes.size(); ++a) {
    const std::size_t r = static_cast<std::size_t>(axes[a]);
    const int m = refinement * numSegs[r];
    const double delta = delVs[r] / m;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < h; ++j) {
        // With minVs 1, delVs 2, numSegs 2 and refinement 2, m is 4 and delta 0.5; piece i = 3
        // with xi = 0.5 gives 1.5 + 1 + 0.25 = 2.75.
        xs[a].push_back(i * delta + minVs[r] + xi(j)(0) * delta);
        ws[a].push_back(q(j) * delta);
      }
  }
  if (dimension == 2) {
    for (std::size_t i = 0; i < xs[0].size(); ++i) {
      std::array<double, 3> p = base;
      p[static_cast<std::size_t>(axes[0])] = xs[0][i];
      points.push_back(p);
      weights.push_back(ws[0][i]);
    }
  } else {
    // The tensor rule runs through the higher in-plane axis fastest, and points and weights are
    // pushed in pairs so that they share an index.
    for (std::size_t i = 0; i < xs[0].size(); ++i)
      for (std::size_t k = 0; k < xs[1].size(); ++k) {
        std::array<double, 3> p = base;
        p[static_cast<std::size_t>(axes[0])] = xs[0][i];
        p[static_cast<std::size_t>(axes[1])] = xs[1][k];
        points.push_back(p);
        weights.push_back(ws[0][i] * ws[1][k]);
      }
  }
  return static_cast<int>(points.size());
}

int OverallShape::regionCount(int normalAxis) const {
  if (dimension == 1) return 0;
  if (dimension == 2) return normalAxis == 0 ? numSegs[1] : numSegs[0];
  if (normalAxis == 0) return numSegs[1] * numSegs[2];
  if (normalAxis == 1) return numSegs[0] * numSegs[2];
  return numSegs[0] * numSegs[1];
}

// Numbers the grid cell of x with the lower in-plane axis running fastest. For normalAxis 1 and
// numSegs {4, 5, 3}, cells 2 and 1 give 2 + 4 * 1 = 6.
int OverallShape::regionIndex(int normalAxis, const std::array<double, 3>& x) const {
  if (dimension == 1) return 0;
  auto cell = [&](int r) {
    const std::size_t k = static_cast<std::size_t>(r);
    int i = static_cast<int>(std::floor((x[k] - minVs[k]) / delSegs[k]));
    // A point on the upper edge yields numSegs[k], one past the last cell, and is moved into that
    // cell; rounding just below the lower edge yields -1, which becomes 0.
    if (i == numSegs[k]) i = numSegs[k] - 1;
    if (i < 0) i = 0;
    return i;
  };
  if (dimension == 2) return cell(normalAxis == 0 ? 1 : 0);
  int r0 = -1, r1 = -1;
  for (int r = 0; r < 3; ++r) {
    if (r == normalAxis) continue;
    if (r0 < 0) r0 = r;
    else r1 = r;
  }
  return cell(r0) + numSegs[static_cast<std::size_t>(r0)] * cell(r1);
}

// An empty list of directional functions counts as constant.
bool SpaceTimeIndicentFunction::isSpatiallyConstant() const {
  for (const Spatial1DirVariationFunction& f : spatialFunction.directionalFunctions)
    if (f.funType != fun_const) return false;
  return true;
}

}  // namespace qb

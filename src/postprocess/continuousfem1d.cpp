/*
 * Maps a continuous piecewise polynomial on a uniform 1D mesh between its nodal values and its
 * values at Gauss points. setup stores the arguments and calls build, which computes sizes,
 * coordinates and the local matrices V and Vinv that the two conversions then apply one element at
 * a time. The conversions need a finished setup and stop with an error without one. Changing the
 * order or the element count needs a new setup, because the sizes and matrices depend on both.
 */
#include "postprocess/continuousfem1d.h"

#include <string>

#include "common/fatalerror.h"
#include "linalg/lafuncs.h"
#include "numerics/phygauss.h"

namespace qb {

void ContinuousFEM1D::setup(int order_, int numElements_, bool leftDirichlet_,
                            bool rightDirichlet_, double leftValue_, double rightValue_,
                            double xmin_, double xmax_, bool buildGlobalMatrices_,
                            bool reverseQuadOrder_) {
  QB_CHECK(order_ >= 1 && numElements_ >= 1,
           "a continuous finite-element line needs an order and an element count of at least 1 "
           "(order " + std::to_string(order_) + ", elements " + std::to_string(numElements_) +
               ")\n");
  order = order_;
  numElements = numElements_;
  leftDirichlet = leftDirichlet_;
  rightDirichlet = rightDirichlet_;
  if (leftDirichlet) leftValue = leftValue_;
  if (rightDirichlet) rightValue = rightValue_;
  xmin = xmin_;
  xmax = xmax_;
  buildGlobalMatrices = buildGlobalMatrices_;
  reverseQuadOrder = reverseQuadOrder_;
  build();
}

void ContinuousFEM1D::build() {
  numNodes = order * numElements + 1;
  nodeCoords.resize(static_cast<std::size_t>(numNodes));
  // With order 2 and two elements on [0, 1] the five nodes lie at 0, 0.25, 0.5, 0.75 and 1.
  for (int i = 0; i < numNodes; ++i)
    nodeCoords[i] = xmin + i * (xmax - xmin) / numElements / order;

  blitz::Array<VECTOR, 1> points;
  VECTOR weights;
  const int perElement = getQuadPts(1, 2 * order, points, weights);
  // The point count must equal the local node count: V is square only then, and the loops below
  // use numLocalNodes as the number of points per element too.
  QB_CHECK(perElement == order + 1, "the Gauss rule of order " + std::to_string(2 * order) +
                                        " has " + std::to_string(perElement) + " points\n");
  numLocalNodes = order + 1;
  numQuadPts = perElement * numElements;
  gaussPts.resize(static_cast<std::size_t>(perElement));
  for (int q = 0; q < perElement; ++q) gaussPts[q] = points(q)(0);
  const double w = (xmax - xmin) / numElements;
  quadPtCoords.resize(static_cast<std::size_t>(numQuadPts));
  for (int e = 0; e < numElements; ++e)
    for (int q = 0; q < perElement; ++q)
      quadPtCoords[e * perElement + q] = xmin + e * w + w * gaussPts[q];

  localNodeCoords.resize(static_cast<std::size_t>(numLocalNodes));
  for (int j = 0; j < numLocalNodes; ++j) localNodeCoords[j] = static_cast<double>(j) / order;

  V.resize(numLocalNodes, numLocalNodes);
  // Each entry is the Lagrange product over the other local nodes. For order 1 this gives V(q, 0)
  // = 1 - x and V(q, 1) = x at Gauss point x. The local nodes are distinct, so no denominator is
  // zero.
  for (int q = 0; q < numLocalNodes; ++q) {
    for (int j = 0; j < numLocalNodes; ++j) {
      double value = 1.0;
      for (int k = 0; k < numLocalNodes; ++k)
        if (k != j)
          value *= (gaussPts[q] - localNodeCoords[k]) / (localNodeCoords[j] - localNodeCoords[k]);
      V(q, j) = value;
    }
  }
  Vinv.resize(numLocalNodes, numLocalNodes);
  // Distinct points and distinct nodes make V invertible, so the pseudo-inverse is its inverse,
  // and Vinv returns the nodal values of the one polynomial of this order through the Gauss
  // values.
  pseudoInverse(V, Vinv);

  if (!buildGlobalMatrices) {
    // Frees what an earlier setup may have built, so that no matrices of another mesh stay behind.
    G.free();
    N.free();
    Gpinv.free();
    return;
  }
  G.resize(numQuadPts, numNodes);
  G = 0.0;
  N.resize(numNodes, numQuadPts);
  N = 0.0;
  // Plain assignment is enough although neighbours share a node: in G they write to different rows
  // of its column, in N to different columns of its row.
  for (int e = 0; e < numElements; ++e) {
    for (int q = 0; q < numLocalNodes; ++q) {
      for (int j = 0; j < numLocalNodes; ++j) {
        G(e * numLocalNodes + q, e * order + j) = V(q, j);
        N(e * order + j, e * numLocalNodes + q) = Vinv(j, q);
      }
    }
  }
  // Nodes between two elements get half of each contribution. With order 2 and three elements
  // these are nodes 2 and 4; the two end nodes belong to one element and keep full weight.
  for (int e = 1; e < numElements; ++e) N(e * order, blitz::Range::all()) *= 0.5;
  Gpinv.resize(numNodes, numQuadPts);
  pseudoInverse(G, Gpinv);
}

// Five nodes give 5 values in full form, 4 with one Dirichlet end left out and 3 with both left
// out.
int ContinuousFEM1D::nodalSize(bool fullNodal) const {
  if (!isReduced(fullNodal)) return numNodes;
  return numNodes - (leftDirichlet ? 1 : 0) - (rightDirichlet ? 1 : 0);
}

void ContinuousFEM1D::nodalToQuadrature(const std::vector<double>& nodal,
                                        std::vector<double>& quad, bool fullNodal) const {
  QB_CHECK(numNodes > 0, "the continuous finite-element line is not set up\n");
  const int expected = nodalSize(fullNodal);
  QB_CHECK(static_cast<int>(nodal.size()) == expected,
           "a nodal vector of " + std::to_string(nodal.size()) + " values where " +
               std::to_string(expected) + " are expected\n");
  const bool reduced = isReduced(fullNodal);
  // Leaving out the left end moves the rest down by one, so node 1 is nodal[0]. Leaving out the
  // right end shifts nothing.
  const int shift = reduced && leftDirichlet ? 1 : 0;
  // In full form the end values come from the vector, and leftValue and rightValue are not used.
  const auto nodeValue = [&](int i) {
    if (reduced) {
      if (leftDirichlet && i == 0) return leftValue;
      if (rightDirichlet && i == numNodes - 1) return rightValue;
    }
    return nodal[static_cast<std::size_t>(i - shift)];
  };
  quad.resize(static_cast<std::size_t>(numQuadPts));
  for (int e = 0; e < numElements; ++e) {
    for (int q = 0; q < numLocalNodes; ++q) {
      double sum = 0.0;
      for (int j = 0; j < numLocalNodes; ++j) sum += V(q, j) * nodeValue(e * order + j);
      // Reversal acts inside an element and leaves the order of elements alone: for order 2,
      // points 0, 1, 2 go to slots 2, 1, 0.
      const int slot = reverseQuadOrder ? numLocalNodes - 1 - q : q;
      quad[static_cast<std::size_t>(e * numLocalNodes + slot)] = sum;
    }
  }
}

// The output must not be the input vector, which the assign below would overwrite before it is
// read.
void ContinuousFEM1D::quadratureToNodal(const std::vector<double>& quad,
                                        std::vector<double>& nodal, bool fullNodal) const {
  QB_CHECK(numNodes > 0, "the continuous finite-element line is not set up\n");
  QB_CHECK(static_cast<int>(quad.size()) == numQuadPts,
           "a Gauss-point vector of " + std::to_string(quad.size()) + " values where " +
               std::to_string(numQuadPts) + " are expected\n");
  nodal.assign(static_cast<std::size_t>(numNodes), 0.0);
  for (int e = 0; e < numElements; ++e) {
    for (int j = 0; j < numLocalNodes; ++j) {
      double sum = 0.0;
      for (int q = 0; q < numLocalNodes; ++q) {
        const int slot = reverseQuadOrder ? numLocalNodes - 1 - q : q;
        sum += Vinv(j, q) * quad[static_cast<std::size_t>(e * numLocalNodes + slot)];
      }
      nodal[static_cast<std::size_t>(e * order + j)] += sum;
    }
  }
  // Shared nodes have summed two values by now: 3 from the left and 5 from the right give 8, then
  // 4. This has to come before the ends are removed, because e * order counts in the full
  // numbering.
  for (int e = 1; e < numElements; ++e) nodal[static_cast<std::size_t>(e * order)] *= 0.5;
  if (!isReduced(fullNodal)) return;
  if (rightDirichlet) nodal.pop_back();
  if (leftDirichlet) nodal.erase(nodal.begin());
}

}  // namespace qb

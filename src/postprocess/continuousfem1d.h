// Continuous Lagrange elements of one order on a uniform mesh of an interval: nodal values of a
// continuous field to values at the Gauss points of every element and back, element by element,
// averaging at the nodes that two elements share. Dirichlet values at either end can be kept out of
// the nodal vectors.
//
// Node n of element e is global node e * order + n; Gauss point q of element e is entry
// e * (order + 1) + q of a Gauss-point vector. The rule is the Gauss rule of order 2 * order on
// [0, 1], which has order + 1 points, so the local value matrix V is square.
#pragma once

#include <vector>

#include <blitz/array.h>

namespace qb {

class ContinuousFEM1D {
public:
  ContinuousFEM1D() = default;

  // Stores the arguments (an end value only when its Dirichlet flag is set) and builds the nodes,
  // the Gauss points, V, its inverse and, on request, the global matrices. order and numElements
  // must be at least 1.
  void setup(int order, int numElements, bool leftDirichlet, bool rightDirichlet, double leftValue,
             double rightValue, double xmin, double xmax, bool buildGlobalMatrices,
             bool reverseQuadOrder);

  // Gauss-point values (numQuadPts) of a continuous nodal field. The nodal vector is full
  // (numNodes values) when fullNodal is set or neither end is Dirichlet; otherwise it leaves the
  // Dirichlet ends out, which then take their end values.
  void nodalToQuadrature(const std::vector<double>& nodal, std::vector<double>& quad,
                         bool fullNodal) const;
  // Nodal values from Gauss-point values, element by element; a node shared by two elements takes
  // the mean of their values. The output is full or reduced as for nodalToQuadrature.
  void quadratureToNodal(const std::vector<double>& quad, std::vector<double>& nodal,
                         bool fullNodal) const;

  // The number of values of a nodal vector of that form.
  int nodalSize(bool fullNodal) const;

  double xmin = 0.0;
  double xmax = 1.0;
  double leftValue = 0.0;
  double rightValue = 1.0;
  bool leftDirichlet = false;
  bool rightDirichlet = false;
  int order = 2;
  int numElements = 2;
  bool reverseQuadOrder = false;
  int numNodes = 0;
  std::vector<double> nodeCoords;
  int numQuadPts = 0;
  std::vector<double> quadPtCoords;
  int numLocalNodes = 0;
  std::vector<double> localNodeCoords;
  std::vector<double> gaussPts;
  blitz::Array<double, 2> V;     // Gauss points x local nodes: V(q, j) = basis j at point q
  blitz::Array<double, 2> Vinv;  // local nodes x Gauss points
  bool buildGlobalMatrices = false;
  // With buildGlobalMatrices: G (numQuadPts x numNodes) holds V element by element; N (numNodes x
  // numQuadPts) holds Vinv at the transposed places with the rows of shared nodes halved, so that
  // N q is quadratureToNodal; Gpinv is the least-squares inverse of G.
  blitz::Array<double, 2> G;
  blitz::Array<double, 2> N;
  blitz::Array<double, 2> Gpinv;

private:
  void build();
  bool isReduced(bool fullNodal) const { return !fullNodal && (leftDirichlet || rightDirichlet); }
};

}  // namespace qb

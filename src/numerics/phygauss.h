// Quadrature rules on the unit simplex of dimension 0 to 4. A rule approximates the mean value of a
// function over the simplex: its weights sum to 1. Points are stored by their d Cartesian
// coordinates, which are the barycentric coordinates lambda_1 .. lambda_d.
#pragma once

#include <string>
#include <vector>

#include "common/vectortype.h"

namespace qb {

// Points and weights of order `order` in dimension `dim`; returns the number of points.
int getQuadPts(int dim, int order, blitz::Array<VECTOR, 1>& points, VECTOR& weights);
// Number of points getQuadPts gives; 0 for a negative order.
int getNumQuadPts(int dim, int order);

// Per dimension (1 to 4): point count and rule of one order. getQuadPts<d> sizes the arrays
// itself; arrays already of the right size keep their storage.
template <int d> int getNumQuadPts(int order);
template <int d> void getQuadPts(int order, blitz::Array<VECTOR, 1>& points, VECTOR& weights);

// Largest order the precomputation may ask for in a dimension.
int getMaxIntOrder(int dim);
// Five entries (dimensions 0 to 4), each unlimited.
void getMaxGeomBaseEPolyOrder(std::vector<int>& maxOrders);
// Five entries (dimensions 0 to 4): the largest polynomial order of dimension d whose
// precomputed rules exist when an interior of dimension d integrates to order
// interiorOffset + interiorFactor p and its facets to facetOffset + facetFactor p (capped by
// getMaxGeomBaseEPolyOrder). Factors below 1 count as 1.
void getMaxQuadOrders(std::vector<int>& maxOrders, int interiorFactor, int interiorOffset,
                      int facetFactor, int facetOffset);
// Orders callers step over: 5 and 7 in three dimensions.
bool skipQuadOrder(int dim, int order);

// Grundmann-Moeller rule of odd degree `degree` on the n-simplex.
void getGMQuadPts(blitz::Array<VECTOR, 1>& points, VECTOR& weights, int degree, int n);
// Sum over i = 0 .. order/2 of C(n + i, n).
int getNumGMQuadPts(int n, int order);
// Every n-tuple of non-negative integers with sum <= bound, first entry slowest; count = C(n + b, n).
void getMultiIndices(int n, int bound, std::vector<std::vector<int>>& indices, int& count);

// Report form of the quadrature rules: the message, "\n Exiting in File <path>\t line <n>\n" on
// the standard output, exit status 1. It goes through the fatal sink (FatalForm::Quadrature), so an
// installed fatal handler sees it too.
[[noreturn]] void quadratureError(const std::string& sourcePath, int line,
                                  const std::string& message);
#define QB_QUAD_ERROR(message) ::qb::quadratureError(__FILE__, __LINE__, (message))

}  // namespace qb

// Smooth steps and bumps of one variable, each with its first derivative on request. They are
// built on exp(-1/t), which is infinitely differentiable and has every derivative zero at t = 0.
//
// A derivative pointer d may be null; it is written only when `want` is set.
#pragma once

namespace qb {

// exp(-1/t) for t > 0; 0 where that underflows (t < DBL_MIN or 1/t > DBL_MAX).
double expMinusInverse(double t, double* d, bool want);

// Rises from 0 (t <= 0) to 1 (t >= 1); 1/2 at t = 1/2; every derivative vanishes at 0 and 1.
double smoothStep01(double t, double* d, bool want);

// 4 S(t) S(1 - t) on (0, 1), 0 elsewhere; peak 1 at t = 1/2.
double smoothBump01(double t, double* d, bool want);

// A bump on (-h, h) with unit integral.
double unitIntegralBump(double x, double* d, double h, bool want);

// y0 for x <= x0, y1 for x >= x1 and the smooth step between. The end point and its level come
// before the start point and its level.
double infinitelySmoothTransition(double x, double* d, double x1, double y1, double x0, double y0,
                                  bool want);

// Uniform cubic B-spline on knots 0, w/4, w/2, 3w/4, w: peak 1 at x = w/2, or unit integral over x
// when unitIntegral is set. No derivative.
double cubicBSplineBump(double x, double width, bool unitIntegral);

}  // namespace qb

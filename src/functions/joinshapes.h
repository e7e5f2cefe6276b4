// Join ramps from 0 to 1 on [0, 1] chosen by name, and the symmetric bumps made from them, each
// with its first derivative on request. A derivative pointer d may be null; it is written only
// when `want` is set.
#pragma once

#include <iosfwd>
#include <string>

namespace qb {

enum br01Type {
  br01_none = 0,
  br01_infinitySmooth = 1,
  br01_sin = 2,
  br01_3rdOrder = 3,
  br01_2ndOrder = 4,
  br01_1stOrder = 5,
  br01_Filter = 6
};

// 0 for t < 0, 1 for t > 1 and the ramp of the type between (type none: 1 everywhere).
double regularizationJoin(int type, double t, double* d, bool want);
// A bump on [0, 1], 0 outside.
double symmetricBump01(int type, double t, double* d, bool want);
// symmetricBump01, scaled to unit integral over [0, 1] when normalize is set.
double symmetricBump(int type, double t, double* d, bool normalize, bool want);

// The name of a type; its reader takes the name back (case-sensitive).
std::string br01Name(int type);
std::istream& operator>>(std::istream& in, br01Type& type);

}  // namespace qb

// Distribution kinds of the random variables and the parameter record of a parametric variable,
// with their text forms.
#pragma once

#include <iosfwd>
#include <limits>
#include <vector>

#include "common/keywordblock.h"

namespace qb {

// The numbers are shared with the run statistics, which store and compare them directly.
enum distributionT {
  dst_empirical = 0,
  dst_constant = 1,
  dst_suniform = 2,
  dst_uniform = 3,
  dst_snormal = 4,
  dst_normal = 5,
  dst_lognormal = 6,
  dst_weibull = 7,
  dst_triangle = 9,
  dst_none = 11
};

// Reads one word, any case: empirical, constant, snormal, normal, lognormal, suniform, uniform,
// weibull, triangle, none. Any other word stops with "Invalid flag.".
std::istream& operator>>(std::istream& in, distributionT& kind);
// Writes the name; a value without a name stops the process.
std::ostream& operator<<(std::ostream& out, distributionT kind);

struct StatisticsParams {
  double mean = 0.0;
  double median = 0.0;
  double mode = 0.0;
  double variance = 0.0;
  double scale = 1.0; // Weibull lambda
  double shape = 1.0; // Weibull k
  // Uniform interval [lim[0], lim[1]]; the default (+inf, -inf) is an empty interval.
  double lim[2] = {std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()};
  bool log = false;
  std::vector<double> span; // triangle: xmin, xmax and optionally the mode
};

// Reads "{ key value ... }" with the keys variance, mean, median, mode, shape, scale (one number),
// lim (two numbers), log (a switch) and span (a list in braces). Keys are case-sensitive; keys
// not given keep the record's values.
std::istream& operator>>(std::istream& in, StatisticsParams& params);

// A "StochStats" block with its texts (wrong opening, unknown key, end of input) and numbers read
// by readFlag; the caller adds the keys.
KeywordBlock stochStatsBlock();

}  // namespace qb

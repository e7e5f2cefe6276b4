// One number per position (for example one tolerance per eigenvalue position), written in a
// settings file as a small block: a generator mode, a default value, a size and explicit
// position-value pairs.
#pragma once

#include <iosfwd>
#include <map>
#include <vector>

namespace qb {

class Pos2ValueBlock {
public:
  // 1: sz, sz-1, ..., 1; 2: their squares; -1: 1, 2, ..., sz; -2: their squares; any other value:
  // defaultVal with the explicit entries of pos2Values.
  int mode = 0;
  std::map<int, double> pos2Values;
  double defaultVal = 0.0;
  // Number of positions; 0 derives it from the largest explicit position.
  int sz = 0;
  std::vector<double> vals;

  // Computes sz (when 0) and vals. An explicit position outside 0..sz-1 is fatal.
  void buildValues();
  // vals[position] = value; vals grows with defaultVal entries when needed.
  void setValue(int position, double value);
};

// "{ key value ... }"; a first token "}" leaves the block unchanged.
std::istream& operator>>(std::istream& in, Pos2ValueBlock& block);

}  // namespace qb

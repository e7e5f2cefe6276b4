// Binning of index tuples: for every dimension an upper index bound per bin; a tuple falls into the
// first bin whose bounds it exceeds in no dimension.
#pragma once

#include <iosfwd>
#include <vector>

namespace qb {

// Makes the bin bounds of one dimension.
class BinSepMaker {
public:
  explicit BinSepMaker(int kind = 0);

  // Replaces binBound by maxBin bounds for a dimension of `size` index values (maxBin when size
  // is negative).
  void makeBounds(int size, int maxBin);

  std::vector<int> binBound;
  int binSepMakerT = 0; // 0 one bin for the whole dimension, 1 explicit bounds, 2 linear bounds
  int a0 = 0;           // offset of the linear bounds
  int a1 = 1;           // step of the linear bounds
};

// Block: "{" then keys until "}": binBound sz <count> <ints>, binSepMakerT <int>, a0 <int>,
// a1 <int>; other tokens are skipped.
std::istream& operator>>(std::istream& in, BinSepMaker& maker);

struct BinResult {
  int bin = 0;
  std::vector<int> indices; // the input tuple rearranged by the binning order
};

class IndexBinning {
public:
  // makers[d] builds the bounds of dimension d; a negative maxBin means the largest size; an
  // empty order means the identity, otherwise it must be a permutation of 0 ... sizes.size()-1.
  void setup(std::vector<BinSepMaker>& makers, const std::vector<int>& sizes,
             const std::vector<int>& order, int maxBin);
  // The first bin that holds indices; stops the process when none does.
  int findBin(const std::vector<int>& indices, BinResult& result) const;

  int numDims = 0;
  int maxBin = 0;
  std::vector<int> order;
  std::vector<std::vector<int>> bounds;
  std::vector<int> sizes;
};

int findBin(const std::vector<int>& indices, const IndexBinning& binning, BinResult& result);

}  // namespace qb

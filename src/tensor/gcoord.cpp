#include "tensor/gcoord.h"

namespace qb {

int getSingleAlphaBase(const PhyAlphaBeta& ab) { return singleAlphaEntry(ab.alphaB); }

}  // namespace qb

#include "tensor/gcoord.h"

int getSingleAlphaBase(const PhyAlphaBeta& ab) { return singleAlphaEntry(ab.alphaB); }

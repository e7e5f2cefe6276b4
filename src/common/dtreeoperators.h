// Text forms of the index-value generator and the building of a tree of output files.
#pragma once

#include <iosfwd>
#include <vector>

#include "common/dtree.h"

namespace qb {

// Reads a settings block "{ key value ... }" (comments with "#" allowed between keys). Keys:
// inclusiveIntervals, opSetFixedStartVal (or opSetFixedVal), opSetFixedEndVal,
// flexIndexValueStart, flexIndexValueEnd, and "indMaxVals <label> <n> <label> v1 ... vn".
// Unknown keys are skipped with a note on the error stream.
std::istream& operator>>(std::istream& in, dTreeIndValGenIO& io);

// "inclusiveIntervals", the index lists in the "sz" layout and the value-interval sources.
std::ostream& operator<<(std::ostream& out, const dTreeIndValGen& gen);

// Opens the files of node's subtree on the levels minLevel ... maxLevel (-1: 0 and no limit),
// making counts[L] children under every node of level L; returns the effective maxLevel.
int openOutputs(const std::vector<int>& counts, dTreeNode& node, const dTreeOutput& root,
                int minLevel, int maxLevel);

}  // namespace qb

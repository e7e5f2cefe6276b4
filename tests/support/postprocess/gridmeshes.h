// Small node files with their descriptor files for the grid tests. Vertices carry four
// coordinates.
#pragma once

#include <string>

#include "support/testsupport.h"

namespace qbtest {

// The interval [0, 2] cut at 0.5: vertices 1 (0), 2 (0.5), 3 (2); edges 4 (1 2), 5 (2 3).
inline void writeIntervalMesh(const std::string& base) {
  writeFile(base + ".meshn", "3 2 0 0\n1 0 0 0 0\n2 0.5 0 0 0\n3 2 0 0 0\n4 1 2\n5 2 3\n");
  writeFile(base + ".phy", "title\n2\nheading\n4 1 1\n5 1 1\n");
}

// The rectangle [0, 2] x [0, 1] cut along its rising diagonal: faces 10 (the lower triangle,
// flag 7) and 11 (the upper one, flag 8).
inline void writeRectangleMesh(const std::string& base) {
  writeFile(base + ".meshn",
            "4 5 2 0\n1 0 0 0 0\n2 2 0 0 0\n3 2 1 0 0\n4 0 1 0 0\n"
            "5 1 2\n6 2 3\n7 3 4\n8 4 1\n9 1 3\n10 5 6 9\n11 9 7 8\n");
  writeFile(base + ".phy", "title\n2\nheading\n10 1 7\n11 1 8\n");
}

}  // namespace qbtest

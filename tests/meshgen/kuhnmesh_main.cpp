// Writes a Kuhn box mesh and its cell physics file:
//   qb_kuhnmesh <dimension> <nx> <ny> <nz> <sx> <sy> <sz> <jitter> <seed> <output base name>
// giving <base>.mesh and <base>.phy.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "meshgen/kuhnmesh.h"

int main(int argc, char** argv) {
  if (argc != 11) {
    std::cerr << "usage: qb_kuhnmesh dimension nx ny nz sx sy sz jitter seed base\n";
    return 1;
  }
  try {
    const int d = std::stoi(argv[1]);
    const std::array<int, 3> n{{std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4])}};
    const std::array<double, 3> size{{std::stod(argv[5]), std::stod(argv[6]), std::stod(argv[7])}};
    const double jitter = std::stod(argv[8]);
    if (jitter < 0.0 || jitter > 0.1) throw std::invalid_argument("jitter must lie in [0, 0.1]");
    const meshgen::KuhnMesh m =
        meshgen::makeKuhnMesh(d, n, size, jitter, std::stoull(argv[9]));
    const std::string base = argv[10];
    m.writeMeshFile(base + ".mesh");
    m.writePhyFile(base + ".phy");
  } catch (const std::exception& e) {
    std::cerr << "qb_kuhnmesh: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

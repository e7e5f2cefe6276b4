// Writes a Kuhn box mesh and its cell physics file:
//   qb_kuhnmesh <dimension> <nx> <ny> <nz> <sx> <sy> <sz> <jitter> <seed> <output base name>
//               [--mesh-extension <ext>] [--flags <material> <other> <side flag> ...]
// giving <base>.mesh (or <base>.<ext>) and <base>.phy. Without --flags the physics file holds the
// top cells with flag 1; with it every cell gets its flag: top cells <material>, facets on the box
// sides their side's flag (2 * dimension of them, in the order x-min x-max y-min y-max z-min z-max),
// every other cell <other> (a flag 0 leaves a cell out).
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "meshgen/kuhnmesh.h"

namespace {

int flagArgument(const char* text) {
  std::size_t used = 0;
  const int value = std::stoi(text, &used);
  if (text[used] != '\0') throw std::invalid_argument(std::string("not a flag: ") + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 11) {
    std::cerr << "usage: qb_kuhnmesh dimension nx ny nz sx sy sz jitter seed base"
                 " [--mesh-extension ext] [--flags material other side-flags...]\n";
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
    std::string extension = "mesh";
    bool withFlags = false;
    meshgen::KuhnMesh::CellFlags flags;
    for (int i = 11; i < argc;) {
      const std::string option = argv[i];
      if (option == "--mesh-extension" && i + 1 < argc) {
        extension = argv[i + 1];
        if (extension.empty() || extension.find_first_of("/\\") != std::string::npos)
          throw std::invalid_argument("the mesh extension must be a plain word");
        i += 2;
      } else if (option == "--flags" && i + 2 + 2 * d < argc) {
        withFlags = true;
        flags.material = flagArgument(argv[i + 1]);
        flags.other = flagArgument(argv[i + 2]);
        for (int s = 0; s < 2 * d; ++s)
          flags.sides[static_cast<std::size_t>(s)] = flagArgument(argv[i + 3 + s]);
        i += 3 + 2 * d;
      } else {
        throw std::invalid_argument("unknown or incomplete option " + option);
      }
    }
    m.writeMeshFile(base + "." + extension);
    if (withFlags)
      m.writePhyFile(base + ".phy", flags);
    else
      m.writePhyFile(base + ".phy");
  } catch (const std::exception& e) {
    std::cerr << "qb_kuhnmesh: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

// The input mesh file and the mesh text archive. The input's first line names the form:
// "mesh" (the mesh file, then optionally a line "--phy--" and the physics mesh file) or
// "archive" (the archive text).
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "fuzzdriver.h"
#include "mesh/meshtestsupport.h"
#include "mesh/mesharchive.h"
#include "mesh/sdgmesh.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t firstLineEnd = std::min(bytes.find('\n'), bytes.size());
  const std::string form = bytes.substr(0, firstLineEnd);
  const std::string rest = bytes.substr(std::min(bytes.size(), firstLineEnd + 1));
  if (form == "mesh") {
    const std::string separator = "--phy--\n";
    std::size_t at = rest.find("\n" + separator);
    const std::string meshText = at == std::string::npos ? rest : rest.substr(0, at + 1);
    const std::string phyText =
        at == std::string::npos ? std::string() : rest.substr(at + 1 + separator.size());
    const std::string meshFile = qbfuzz::writeInputFile("input.mesh", meshText);
    const std::string phyFile = qbfuzz::writeInputFile("input.phy", phyText);
    meshtest::FakeLink link;
    std::vector<double> scale;
    qb::newMesh::SDGMesh mesh(meshFile, phyFile, "", "", &link, scale);
  } else if (form == "archive") {
    const std::string file = qbfuzz::writeInputFile("input.archive", rest);
    qb::newMesh::SDGMesh mesh;
    qb::newMesh::readMeshArchive(mesh, file);
  }
}

}  // namespace

QB_FUZZ_HARNESS(readOne)

// The physics meshes of the post-processing grids. The input's first line names the form:
// "meshn" (the node file, then optionally a line "--phy--" and the descriptor file) or "mesho"
// (the node file). The mesh is read with its group geometry, then converted with an affine map.
#include <algorithm>
#include <string>

#include "fuzzdriver.h"
#include "postprocess/phymesh.h"

namespace {

void readAndConvert(qb::PhyMesh& mesh, int meshType, int dim) {
  mesh.m_meshType = meshType;
  mesh.m_dim = dim;
  mesh.setMeshFileNames("input");
  mesh.readMesh();
  mesh.m_scale = {2.0, -0.5, 1.0, 1.0};
  mesh.m_origin = {0.25, 0.0, 1.0, 0.0};
  mesh.m_offset = {0.0, 3.0, 0.0, -1.0};
  std::string outName;
  mesh.convertMeshFile(outName);
}

void readOne(const std::string& bytes) {
  const std::size_t firstLineEnd = std::min(bytes.find('\n'), bytes.size());
  const std::string form = bytes.substr(0, firstLineEnd);
  const std::string rest = bytes.substr(std::min(bytes.size(), firstLineEnd + 1));
  if (form == "meshn") {
    const std::string separator = "--phy--\n";
    const std::size_t at = rest.find("\n" + separator);
    qbfuzz::writeInputFile("input.meshn", at == std::string::npos ? rest : rest.substr(0, at + 1));
    qbfuzz::writeInputFile("input.phy", at == std::string::npos
                                            ? std::string()
                                            : rest.substr(at + 1 + separator.size()));
    qb::PhyMeshNew mesh;
    readAndConvert(mesh, 2, 3);
  } else if (form == "mesho") {
    qbfuzz::writeInputFile("input.mesho", rest);
    qb::PhyMeshOld mesh;
    readAndConvert(mesh, 1, 2);
  }
}

}  // namespace

QB_FUZZ_HARNESS(readOne)

// The render and meta files of a grid, its output name, and the numbered names of grid meshes.
#include <fstream>

#include "common/fatalerror.h"
#include "common/filenames.h"
#include "postprocess/ppgrid.h"

namespace qb {

// An empty metaName or "none" puts the meta file beside the render file, with Meta added to the
// base name. Both files are truncated, so earlier output is replaced.
void PPGrid::writeRenderAndMeta(const std::string& renderName, const std::string& metaName) const {
  std::ofstream render(renderName, std::ios::trunc);
  if (!render) QB_FATAL("the grid render file " + renderName + " cannot be opened for writing\n");
  std::string meta = metaName;
  if (meta.empty() || meta == "none") {
    std::string folder, base, extension, separator;
    splitFileName(renderName, folder, base, extension, separator);
    joinFileName(meta, folder, base + "Meta", extension, separator);
  }
  std::ofstream metaFile(meta, std::ios::trunc);
  if (!metaFile) QB_FATAL("the grid meta file " + meta + " cannot be opened for writing\n");
  for (const SpatialElement& element : actualMesh.dat)
    if (element.spatialSimplexFlds) element.spatialSimplexFlds->print(render);
  // Seventeen significant digits bring a double back unchanged when the text is read. The render
  // stream keeps its own precision.
  metaFile.precision(17);
  for (double x : actualMesh.minCrdDomain) metaFile << x << "\t";
  metaFile << "\n";
  for (double x : actualMesh.maxCrdDomain) metaFile << x << "\t";
  metaFile << "\n";
  if (mapTensorFields) mapTensorFields->writeMeta(metaFile);
  // Closing flushes what is still buffered, so the two tests below also catch a write that fails
  // at the very end, such as on a full disk.
  render.close();
  metaFile.close();
  if (!render) QB_FATAL("the grid render file " + renderName + " could not be written\n");
  if (!metaFile) QB_FATAL("the grid meta file " + meta + " could not be written\n");
}

void PPGrid::setName(const std::string& name, bool reset) {
  gridFileName = name;
  // Without reset the flag keeps its value under the new file name.
  if (reset) fieldsExtracted = false;
}

void makeMeshNoFileNames(const std::string& name, int meshNo, std::string& numberedName,
                         std::string& nextName) {
  // For meshNo 3 the first name is numbered 3 and the second 4.
  addNumberToFileName(name, numberedName, meshNo, "_meshNo_", true);
  addNumberToFileName(name, nextName, meshNo + 1, "_meshNo_", false);
}

}  // namespace qb

// The text forms of the grids. The input's first line names the form ("pointdata", "fieldmap",
// "element", "mesh", "initializer" or "grid"); the rest is one text of that form, read and written
// back. Elements, meshes and grids read their simplex records with two coordinates per vertex.
#include <sstream>
#include <string>

#include "fuzzdriver.h"
#include "postprocess/genptdata.h"
#include "postprocess/ppgrid.h"
#include "postprocess/spatialmesh.h"
#include "postprocess/tensorextraction.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  const std::string form = bytes.substr(0, lineEnd);
  std::istringstream in(bytes.substr(std::min(bytes.size(), lineEnd + 1)));
  std::ostringstream out;
  qb::globalCrdSz() = 2;
  if (form == "pointdata") {
    const std::unique_ptr<qb::GenPtData> data = qb::readGenPtData(in);
    qb::writeGenPtData(out, data.get());
  } else if (form == "fieldmap") {
    qb::TensorFieldMap map;
    in >> map;
    out << map;
    map.writeMeta(out);
  } else if (form == "element") {
    qb::SpatialElement element;
    in >> element;
    out << element;
  } else if (form == "mesh") {
    qb::SpatialMesh mesh;
    in >> mesh;
    out << mesh;
  } else if (form == "initializer") {
    qb::PPGridInitializer init;
    in >> init;
    out << init;
  } else if (form == "grid") {
    qb::PPGrid grid;
    in >> grid;
    out << grid;
  }
}

}  // namespace

QB_FUZZ_HARNESS(readOne)

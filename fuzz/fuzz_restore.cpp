// The solver restore file and the tensor-field components of a patch's restart data. The input's
// first line names the reader: "cg" or "gmres" (the solver's text file), "binary" (the binary file
// of a conjugate-gradient run), "fields-binary" or "fields-text" (restart data: components, each
// after its flag, as a patch reads them); the rest is the file or stream. The solver's folders are
// pinned to the working folder (output folder "none").
#include <memory>
#include <sstream>
#include <string>

#include "fuzzdriver.h"
#include "linalg/laindirectmatrixsolve.h"
#include "linalg/laindirectsolver.h"
#include "linalg/linearaffineoperator.h"
#include "numerics/phyfield.h"
#include "physics/core/phytensorfield.h"

namespace {

// Components one after another, each after its flag, until the stream ends: a patch reads as many
// as its fields have, so the count is bounded here as a patch's would be.
void readRestartComponents(const std::string& stream, bool binary) {
  std::istringstream in(binary ? std::ios::in | std::ios::binary : std::ios::in);
  in.str(stream);
  for (int k = 0; k < 64; ++k) {
    if (!binary) in >> std::ws;
    if (in.peek() == std::char_traits<char>::eof()) return;
    if (!qb::readTensorComponentFlag(in, binary)) continue;
    qb::phyField component;
    if (binary)
      qb::readTensorComponentBinary(in, component, true);
    else
      qb::readTensorComponentText(in, component);
  }
}

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  const std::string form = bytes.substr(0, lineEnd);
  const std::string rest = bytes.substr(std::min(bytes.size(), lineEnd + 1));
  if (form == "fields-binary" || form == "fields-text") {
    readRestartComponents(rest, form == "fields-binary");
    return;
  }
  const bool binary = form == "binary";
  qb::MatrixSolverType type = qb::mst_CG;
  if (form == "gmres")
    type = qb::mst_GMRES;
  else if (form != "cg" && !binary)
    return;

  qb::LAIndirectMatrixSolveConfig config;
  config.outputPrefolderName = "none";
  config.outputBaseName = "none";
  config.runName = "fz";
  config.matrixSolveType = type;
  config.m = type == qb::mst_GMRES ? 5 : 0;
  config.la_adaptiveT = qb::lad_noAdaptive;
  config.residualVectorConvTol = 1e-10;
  config.residualTensorFieldConvTol = {-1.0};
  config.doRestore = true;
  config.b_isBinary_linSystemRestorNamePart = binary;
  config.finalizeSettings();

  // The operators of the runs that wrote the seeds.
  qb::LinearAffineOperator op;
  std::istringstream opText(
      type == qb::mst_GMRES
          ? "{ A 4 x 4 [ 4 1 0 0 -1 4 1 0 0 -1 4 1 0 0 -1 4 ] b 4 [ 6 10 14 13 ] }"
          : "{ A 5 x 5 [ 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 1 0 0 0 1 5 ] b 5 [ 1 2 3 4 5 ] }");
  op.read(opText);

  qbfuzz::writeInputFile(config.linSystemRestoreFileStem + (binary ? ".bin" : ".txt"), rest);
  std::unique_ptr<qb::LAIndirectMatrixSolve> solver = qb::createLAIndirectMatrixSolve(type);
  solver->setUp(&config, &op);
}

}  // namespace

QB_FUZZ_HARNESS(readOne)

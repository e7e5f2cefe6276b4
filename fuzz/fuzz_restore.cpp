// The solver restore file. The input's first line names the solver and form: "cg" or "gmres"
// (the text file), or "binary" (the binary file of a conjugate-gradient run); the rest is the
// file. The run's folders are pinned to the working folder (output folder "none").
#include <memory>
#include <sstream>
#include <string>

#include "fuzzdriver.h"
#include "linalg/laindirectmatrixsolve.h"
#include "linalg/laindirectsolver.h"
#include "linalg/linearaffineoperator.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  const std::string form = bytes.substr(0, lineEnd);
  const std::string rest = bytes.substr(std::min(bytes.size(), lineEnd + 1));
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

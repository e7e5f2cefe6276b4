#include "physics/em/emicbcmat.h"

#include <iostream>
#include <string>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

// An integer of a nonlinear option; a word that is none stops with the material readers' typed-read
// message.
int readOptionInteger(std::istream& in) {
  const std::string token = readCommentedToken(in);
  int value = 0;
  if (!fromString(token, value)) {
    console() << "buf\n" << token << "\n";
    QB_FATAL("invalid file format for reading double\n");
  }
  return value;
}

// Block indices index 2 x 2 arrays.
int readBlockIndex(std::istream& in) {
  const int index = readValueOrFatal<int>(in);
  if (index != 0 && index != 1) QB_FATAL("block index must be 0 or 1");
  return index;
}

template <class T>
void clearSet(TensorInstructionSet<T>& set) {
  set.instructionSize = 0;
  set.instructions.clear();
  set.instructionValues.clear();
  set.values.clear();
  set.valueDependence = vd_z;
}

void printTensorOrNull(std::ostream& out, const vTensor<double>& t) {
  if (t.isEmpty())
    out << "NULLTENSOR";
  else
    out << t;
}

}  // namespace

void EMMatIJ::read(std::istream& in) {
  auto setKey = [](TensorInstructionSet<gScalar>& set) {
    return [&set](std::istream& s) { readTensorInstructionSet(s, set); };
  };
  KeywordBlock block("material record");
  block.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("eps", setKey(eps8Inst))
      .alias("Eps").alias("eps8").alias("Eps8").alias("epsilon").alias("Epsilon")
      .key("sig", setKey(sigInst))
      .alias("Sig").alias("sigma").alias("Sigma")
      .key("epswl", [this](std::istream& s) { readTensorInstructionSet(s, epswlInst); })
      .alias("Epswl")
      .key("epsInc", setKey(eps8IncInst))
      .alias("EpsInc").alias("eps8Inc").alias("Eps8Inc").alias("epsilonInc").alias("EpsilonInc");
  block.read(in);
}

void EMMatIJ::clearAsEmpty() {
  eps8vt = sigvt = epswlvt = SIGMAvt = eps8Incvt = vd_z;
  clearSet(eps8Inst);
  clearSet(sigInst);
  clearSet(epswlInst);
}

std::ostream& printEMMatIJ(std::ostream& out, const EMMatIJ& r) {
  out << "---------------eps8\n" << "eps8Inst\n";
  printTensorInstructionSet(out, r.eps8Inst);
  out << "\n" << "eps8vt\n" << r.eps8vt << "\teps8d\n";
  printTensorOrNull(out, r.eps8d);
  out << "\n" << "---------------sig\n" << "sigInst\n";
  printTensorInstructionSet(out, r.sigInst);
  out << "\n" << "sigvt\n" << r.sigvt << "\tsigd\n";
  printTensorOrNull(out, r.sigd);
  out << "\n" << "SIGMAvt\n" << r.SIGMAvt << "\tsigd\n";
  printTensorOrNull(out, r.SIGMAd);
  out << "\n" << "---------------eps8Inc\n" << "eps8IncInst\n";
  printTensorInstructionSet(out, r.eps8IncInst);
  out << "\n" << "eps8Incvt\n" << r.eps8Incvt << "\teps8Incd\n";
  printTensorOrNull(out, r.eps8Incd);
  out << "\n" << "---------------epswl\n" << "epswlInst\n";
  printTensorInstructionSet(out, r.epswlInst);
  out << "\n" << "epswlvt\n" << r.epswlvt << "\n";
  return out;
}

void EMNonlinearOption::read(std::istream& in) {
  KeywordBlock block("nonlinear option");
  block.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("optionNumber", [this](std::istream& s) { optionNumber = readOptionInteger(s); })
      .key("I", [this](std::istream& s) { I = readOptionInteger(s); })
      .key("m", [this](std::istream& s) { m = readOptionInteger(s); })
      .key("parameters", [this](std::istream& s) { readVectorDouble(s, parameters); });
  block.read(in);
  isSingleDependency = I >= 0 && m >= 0;
  hasOption = optionNumber >= 0;
}

void EMNonlinearBlock::read(std::istream& in) {
  KeywordBlock block("nonlinear block");
  block.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("comp", [this](std::istream& s) {
        const int i = readBlockIndex(s);
        const int j = readBlockIndex(s);
        options[i][j].read(s);
        isSet = true;
      });
  block.read(in);
}

}  // namespace qb

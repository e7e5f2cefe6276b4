/*
 * Reads electromagnetic material data from brace-delimited keyword blocks and writes it out for
 * inspection. Material records must already be in the map when a material block is read: the block
 * names a key for an (I, J) pair and takes a copy of the record, next to its formulation,
 * nonlinear options, sigmaE scale and kind. Conditions that span several keywords are tested once
 * the whole block is in, so they do not depend on keyword order. Unknown options stop the run,
 * while a key without a record is only reported.
 */
#include "physics/em/emicbcmat.h"

#include <iostream>
#include <string>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/inputfile.h"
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

// Empties the instructions together with their values and size, so that no count is left
// describing entries that are gone, and sets the dependence to vd_z.
template <class T>
void clearSet(TensorInstructionSet<T>& set) {
  set.instructionSize = 0;
  set.instructions.clear();
  set.instructionValues.clear();
  set.values.clear();
  set.valueDependence = vd_z;
}

// An empty tensor is written as a fixed word, so a dump shows that the tensor was not set rather
// than leaving a blank.
void printTensorOrNull(std::ostream& out, const vTensor<double>& t) {
  if (t.isEmpty())
    out << "NULLTENSOR";
  else
    out << t;
}

}  // namespace

void EMMatIJ::read(std::istream& in) {
  // The returned reader refers to the member set passed in, not to a copy, so it stays valid after
  // setKey returns and fills this record directly. Only instruction sets are filled here; the
  // dependence flags and tensors are left as they were.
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

// For each property the instructions come first, then the dependence flag, then the tensor; epswl
// has instructions and a flag but no tensor here.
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
        // The indices are read in separate statements, which fixes their order: first i, then j,
        // then the nested braces of that option. Repeating a pair reads into the same option
        // again, and keywords left out the second time keep their earlier values.
        const int i = readBlockIndex(s);
        const int j = readBlockIndex(s);
        options[i][j].read(s);
        // Set by the first component, so a nonlinear block with empty braces does not count as
        // given.
        isSet = true;
      });
  block.read(in);
}

// Each entry is a key of field kind 0, the number emAuxFieldPhyF returns for no field. The first
// index is the group and the second the layer level.
EMICMat::PhyFldCGrid EMICMat::emptyGrid() {
  const PhyFldC none(0, 0);
  return {{{none, none, none}, {none, none, none}, {none, none, none}}};
}

void EMICMat::read(std::istream& in, PhySubConfig* owner, std::map<int, EMMatIJ>& materials,
                   int key) {
  subConfig = owner;
  flag = key;
  materialKind = 0;
  // The value -1 means that no material key was given for the pair. Resetting it here keeps a
  // repeated read from inheriting the keys of the previous one.
  for (auto& row : matIndex)
    for (int& k : row) k = -1;
  // Records that the keyword occurred, because the scale's value alone could not tell a given
  // number from one that was already there.
  bool sigmaEGiven = false;

  auto readForm = [this](std::istream& s, const std::string&) {
    const std::string word = readCommentedToken(s);
    // Tested before the comparison so that a truncated input is reported as such and not as an
    // invalid formulation.
    if (word.empty()) QB_FATAL("end of input while reading the formulation of the material block");
    // Only the first two letters decide, and only their first letter may be a capital: "total" and
    // "Total" give 0, "scattered" gives 1, but "TOTAL" stops the run. The digits must match the
    // whole word, so "10" is refused.
    const std::string head = word.substr(0, 2);
    if (head == "to" || head == "To" || word == "0")
      emFT = 0;
    else if (head == "sc" || head == "Sc" || word == "1")
      emFT = 1;
    else
      QB_FATAL("Invalid formulation type");
  };

  auto readProperties = [this, &materials](std::istream& s, const std::string&) {
    KeywordBlock entries("material property indices");
    entries.opening(BlockOpen::Read, BlockFailure("Material property indices must start with {"))
        .unknownWords(
            BlockFailure("entry for MATIJ entry for material properties must start with IJ\n"))
        .key("IJ", [this, &materials](std::istream& t) {
          // An entry has the form IJ, two indices, a label, a key: "IJ 0 1 name 7" puts the record
          // under key 7 into block (0, 1).
          const int i = readBlockIndex(t);
          const int j = readBlockIndex(t);
          // A label between the indices and the key; its text is not used.
          if (readCommentedToken(t).empty())
            QB_FATAL("end of input while reading the material property indices");
          const int materialKey = readValueOrFatal<int>(t);
          matIndex[i][j] = materialKey;
          const auto it = materials.find(materialKey);
          if (it != materials.end()) {
            // The block gets its own copy, so later changes to the map do not reach it.
            MatData[i][j] = it->second;
          } else {
            // A missing record does not stop the run. The key stays in matIndex, so the loop after
            // the entries does not treat this pair as one without a key.
            std::cerr << "material block " << flag << ": no material record under key "
                      << materialKey << "; block " << i << j << " has an empty record"
                      << inputPlace(t) << std::endl;
            MatData[i][j] = EMMatIJ();
          }
        });
    entries.read(s);
    // Runs after all entries, since only then is it known which pairs were left out. Those get a
    // fresh record whose dependence flags are then set to vd_z. The key -1 is therefore reserved:
    // a pair that names it is emptied here even if the map holds such a record.
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        if (matIndex[i][j] == -1) {
          MatData[i][j] = EMMatIJ();
          MatData[i][j].clearAsEmpty();
        }
  };

  KeywordBlock block("material block");
  block.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .prefixKey("form", readForm)
      .alias("Form")
      .prefixKey("prop", readProperties)
      .alias("Prop")
      .prefixKey("nonlinearF", [this](std::istream& s, const std::string&) { nonlinearF.read(s); })
      .alias("NonlinearF")
      .prefixKey("nonlinearJ", [this](std::istream& s, const std::string&) { nonlinearJ.read(s); })
      .alias("NonlinearJ")
      .prefixKey("sigmaE",
                 [this, &sigmaEGiven](std::istream& s, const std::string&) {
                   sigmaEScale = readValueOrFatal<double>(s);
                   sigmaEGiven = true;
                 })
      .alias("SigmaE")
      .prefixKey("kind",
                 [this](std::istream& s, const std::string&) {
                   materialKind = readValueOrFatal<int>(s);
                   // Checked while reading, so an unsupported number stops at its own keyword and
                   // is quoted in the message.
                   if (materialKind != 0 && materialKind != kEMLogarithmicKind)
                     QB_FATAL("invalid material kind " + std::to_string(materialKind) +
                              " (0 or 10)\n");
                 })
      .alias("Kind");
  block.read(in);

  // Depends on at least one component having been read, not on the keyword alone.
  hasNonlinear = nonlinearF.isSet || nonlinearJ.isSet;
  // Tested after the closing brace so that sigmaE may stand before or after nonlinearJ. A
  // nonlinearF block alone needs no scale, because only the nonlinear J case divides by it.
  if (nonlinearJ.isSet && !sigmaEGiven) {
    console() << "Provide scale for sigmaE through option (sigmaE) above\n";
    QB_FATAL("Problem has nonlinear J (sigmaE or sigma H). For ADR, Ampere's law is divided by "
             "sigmaE, need to provide a linear scale of sigmaE (for conditioning) so that this "
             "equation is divided by this approximate value rather than the actual nonlinear "
             "sigmaE\n");
  }
}

void EMICMat::reset() {
  PhySubConfigSpecific::reset();
  QB_FATAL("This function must be implemented.");
}

namespace {

// The auxiliary field kinds have no names: their number is written instead.
void printFieldKey(std::ostream& out, const PhyFldC& key) {
  // The codes emAuxFieldPhyF gives for existing fields, 100 to 105, take this branch; kind 0,
  // which stands for no field, goes through the key's own output.
  if (static_cast<int>(key.phyF) >= 100)
    out << "phyF\t" << static_cast<int>(key.phyF) << "\tcT\t" << key.cT;
  else
    out << key;
}

}  // namespace

// Writes the current state without computing anything. Many of the values, such as the wave speed,
// the layer tensors and the instruction lists, are not filled by read and show whatever they hold
// at the time of the call.
void EMICMat::print(std::ostream& out) const {
  out << "flag\t" << flag << "\temFT\t" << emFT << "\n";
  out << "depthPML\t" << depthPML << "\n";
  out << "depthMatGroupTypes\t" << depthMatGroupTypes << "\n";
  out << "##################PML\npmlvt\t" << pmlvt << "\npmlS1\n";
  printTensorOrNull(out, pmlS1);
  out << "\npmlS2\n";
  printTensorOrNull(out, pmlS2);
  out << "\npmlS3\n";
  printTensorOrNull(out, pmlS3);
  out << "\n";
  out << "##################materialComputeTypeFlags\n";
  out << "eps8IsotropyLevel\t" << eps8IsotropyLevel << "\n";
  out << "eps8IncIJAll\t" << eps8IncIJAll << "\n";
  out << "allMatPropvt\t" << allMatPropvt << "\t";
  out << "JPropvt\t" << JPropvt << "\t";
  out << "JsPropvt\t" << JsPropvt[0] << "\t" << JsPropvt[1] << "\t" << "\n";
  out << "maxWaveSpeed\t" << maxWaveSpeed << "\t" << "Z\t" << Z << "\t" << "Y\t" << Y << "\n";
  out << "##################MaterialProperties\n";
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      // The index tells two kinds of empty record apart: -1 means no key was given, any other
      // number that a key was named but may have had no record.
      out << "I" << i << "J" << j << "\tmatIndex\t" << matIndex[i][j] << "\nMatData\n";
      printEMMatIJ(out, MatData[i][j]);
      out << "\n";
    }
  out << "##################ADEs\n";
  out << "specificGroupMatPropvt\n";
  for (valDepT v : specificGroupMatPropvt) out << v << "\t";
  out << "\n";
  for (int g = 0; g < 3; ++g)
    for (int l = 0; l < 3; ++l) {
      // Group and level are written on each line, so an unused combination still appears, and the
      // field can be compared with its source side by side.
      out << "group" << g << "\tPMLLevel" << l << "\tADE_FEMFieldMap\t" << ADE_FEMFieldMap[g][l]
          << "\tfld\t";
      printFieldKey(out, fld[static_cast<std::size_t>(g)][static_cast<std::size_t>(l)]);
      out << "\tsrc\t";
      printFieldKey(out, src[static_cast<std::size_t>(g)][static_cast<std::size_t>(l)]);
      out << "\n";
    }
  out << "##################Instructions\n";
  out << "inst_eps8\n" << inst_eps8 << "\n";
  out << "inst_sig\n" << inst_sig << "\n";
  out << "inst_epswl\n" << inst_epswl << "\n";
  out << "inst_ujn2fin\n" << inst_ujn2fin << "\n";
  out << "ujn2fin\tsz\t" << ujn2fin.size() << "\n";
  // Each entry is written under its position, so it can be found from an index that refers to it.
  for (std::size_t i = 0; i < ujn2fin.size(); ++i)
    out << "#ujn2fin[" << i << "]\n" << ujn2fin[i] << "\n";
}

}  // namespace qb

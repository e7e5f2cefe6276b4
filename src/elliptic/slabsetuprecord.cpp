/*
 * Fills the set-up record of a slab and carries it through a text file, so that a solve can
 * resume. fillSlabSetupRecord begins a slab with its stages pending; writeStateFile and
 * readStateFile find the file through the manager, which must be set before either, and leave the
 * text to writeState and readState. Those two share one positional format: a field added, dropped
 * or moved in one must change in the other too. The manager pointer is not in the text and
 * survives a read unchanged.
 */
#include "elliptic/slabsetuprecord.h"

#include <fstream>
#include <ostream>
#include <string>

#include "common/commonfunctions.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "elliptic/slaboutputnames.h"
#include "elliptic/waveslabsolvermanager.h"

namespace qb {

void fillSlabSetupRecord(SlabSetupRecord& record, const std::vector<double>& x, slabICT icT,
                         bool convergedSlnStage, int current_meshNo, int current_k,
                         int current_cumulative_k, int cycle_No, int prevK,
                         int prev_cummulative_k, int k4Sln, int compNo, LAOutputFieldType slnT,
                         LAOutputFieldType resSlnT, LAOutputFieldType AslnT,
                         WaveSlabSolverManager* wssManager, double providedSlabMaxTime) {
  record.icT = icT;
  record.convergedSlnStage = convergedSlnStage;
  record.current_meshNo = current_meshNo;
  record.current_k = current_k;
  record.current_cumulative_k = current_cumulative_k;
  record.cycle_No = cycle_No;
  record.prevK = prevK;
  record.prev_cummulative_k = prev_cummulative_k;
  record.k4Sln = k4Sln;
  record.compNo = compNo;
  record.slnT = slnT;
  record.resSlnT = resSlnT;
  record.AslnT = AslnT;
  record.wssManager = wssManager;
  record.providedSlabMaxTime = providedSlabMaxTime;
  // The class starts these flags as true, so without this reset a newly filled slab would already
  // count as done.
  for (bool& done : record.b_slabAnalysisStage) done = false;
  record.ICTransferDone = false;
  // The vector belongs to this slab only when the current grid supplies its initial data.
  if (current_k == k4Sln) record.x_vec = x;
}

void SlabSetupRecord::writeState(std::ostream& out) const {
  // The caller's stream gets its own precision back at the end, so later output to it is not
  // affected.
  const std::streamsize oldPrecision = out.precision(17);
  out << "current_cumulative_k\t" << current_cumulative_k << "\n";
  out << "icT\t";
  printSlabICT(out, icT) << "\n";
  out << "compNo\t" << compNo << "\n";
  out << "current_k\t" << current_k << "\n";
  out << "cycle_No\t" << cycle_No << "\n";
  out << "prevK\t" << prevK << "\n";
  out << "prev_cummulative_k\t" << prev_cummulative_k << "\n";
  out << "k4Sln\t" << k4Sln << "\n";
  out << "current_meshNo\t" << current_meshNo << "\n";
  out << "convergedSlnStage\t" << (convergedSlnStage ? 1 : 0) << "\n";
  out << "slnT\t" << slnT << "\n";
  out << "resSlnT\t" << resSlnT << "\n";
  out << "AslnT\t" << AslnT << "\n";
  out << "providedSlabMaxTime\t" << providedSlabMaxTime << "\n";
  out << "ICTransferDone\t" << (ICTransferDone ? 1 : 0) << "\n";
  out << "activeStage\t";
  printSlabAnalysisStage(out, activeStage) << "\n";
  // The literal 3 has to follow the size of the array: the reader ignores it and loops over its
  // own array.
  out << "b_slabAnalysisStage\t3\n";
  for (bool done : b_slabAnalysisStage) out << (done ? 1 : 0) << "\t";
  out << "\nx_vec\n";
  writeVectorDouble(out, x_vec);
  out << "\n";
  out.precision(oldPrecision);
}

namespace {

// The key in front of a value: read, not compared.
void skipKey(std::istream& in) { readRequired<std::string>(in, "a key of the slab state"); }

// Relies on keys without blanks: a line such as "compNo", tab, "0" is taken as two tokens and
// gives 0.
int readIntAfterKey(std::istream& in) {
  skipKey(in);
  return readValueOrFatal<int>(in);
}

// Any non-zero integer counts as true, although writeState prints only 0 and 1.
bool readBoolAfterKey(std::istream& in) { return readIntAfterKey(in) != 0; }

LAOutputFieldType readFieldTypeAfterKey(std::istream& in) {
  skipKey(in);
  // The extraction must accept whatever text the insertion in writeState prints for this type.
  LAOutputFieldType type = lao_unspecified;
  in >> type;
  return type;
}

}  // namespace

// Replaces the step, component and type as well, the three values that also chose the file.
void SlabSetupRecord::readState(std::istream& in) {
  current_cumulative_k = readIntAfterKey(in);
  skipKey(in);
  readSlabICT(in, icT);
  compNo = readIntAfterKey(in);
  current_k = readIntAfterKey(in);
  cycle_No = readIntAfterKey(in);
  prevK = readIntAfterKey(in);
  prev_cummulative_k = readIntAfterKey(in);
  k4Sln = readIntAfterKey(in);
  current_meshNo = readIntAfterKey(in);
  convergedSlnStage = readBoolAfterKey(in);
  slnT = readFieldTypeAfterKey(in);
  resSlnT = readFieldTypeAfterKey(in);
  AslnT = readFieldTypeAfterKey(in);
  skipKey(in);
  providedSlabMaxTime = readValueOrFatal<double>(in);
  ICTransferDone = readBoolAfterKey(in);
  skipKey(in);
  readSlabAnalysisStage(in, activeStage);
  // The key and the count of the stage flags; there are always three.
  skipKey(in);
  skipKey(in);
  for (bool& done : b_slabAnalysisStage) done = readValueOrFatal<int>(in) != 0;
  skipKey(in);
  readVectorDouble(in, x_vec);
}

// The name comes from the record's own step, component and type, so these must be set before the
// first write.
void SlabSetupRecord::writeStateFile() const {
  if (wssManager == nullptr) QB_FATAL("(wssManager == NULL)");
  const std::string name = stateFileName(*wssManager, current_cumulative_k, compNo, icT);
  std::ofstream out(name);
  if (!out.is_open()) QB_FATAL("the slab state file " + name + " cannot be opened for writing");
  writeState(out);
  // Flushing before the test brings out a failure such as a full disk, which would otherwise
  // surface only when the destructor closes the file and go unnoticed.
  out.flush();
  if (!out) QB_FATAL("the slab state file " + name + " could not be written");
}

// A missing file is an ordinary answer, not an error. A false result leaves the record untouched,
// because nothing is read before the last test, so the caller can go on with the values it has.
bool SlabSetupRecord::readStateFile(int cumulative_k, int compNoIn, slabICT icTIn) {
  if (wssManager == nullptr) QB_FATAL("(wssManager == NULL)");
  if (!wssManager->doRestore || wssManager->simpleOperation) return false;
  std::ifstream in(stateFileName(*wssManager, cumulative_k, compNoIn, icTIn));
  if (!in.is_open()) return false;
  readState(in);
  return true;
}

}  // namespace qb

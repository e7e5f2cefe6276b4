// Stage logs (short: norms, tolerances and outcomes; long: every vector and solver scalar) and the
// restore file that holds the whole solver state after every stage. Numbers carry 17 significant
// digits so that a restored run continues bit for bit; they go through a StreamTextBuffer, which
// formats them with std::to_chars into the characters the stream itself would write.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/commonfunctions.h"
#include "common/fatalerror.h"
#include "linalg/laindirectsolver.h"
#include "linalg/linearaffineoperator.h"

namespace qb {

namespace fs = std::filesystem;

namespace {

constexpr int kDigits = 17;

// The table is built on the first call and kept, so writing long logs does not rebuild the names.
// The index is not checked and must lie in 0 to kNumLAOutputFields - 1.
const std::string& fieldName(int j) {
  static const std::array<std::string, kNumLAOutputFields> names = [] {
    std::array<std::string, kNumLAOutputFields> all;
    for (int i = 0; i < kNumLAOutputFields; ++i) getName(static_cast<LAOutputFieldType>(i), all[i]);
    return all;
  }();
  return names[j];
}

std::string normName(int i) {
  std::string name;
  getName(static_cast<MatrixOperationType>(i), name);
  return name;
}

// Appending keeps what an earlier run wrote, while truncation starts the file afresh. A log that
// cannot be opened ends the run, unlike a restore file that cannot be written.
std::unique_ptr<std::ofstream> openLog(const std::string& name, bool append) {
  auto out = std::make_unique<std::ofstream>(name, append ? std::ios::app : std::ios::trunc);
  if (!out->is_open()) QB_FATAL("cannot open the solver log " + name + " for writing");
  out->precision(kDigits);
  return out;
}

// Reads a label word and then a value; the label is not compared.
template <typename T>
void readLabelled(std::istream& in, T& value) {
  // Since labels are skipped unread, each reader must take the values in exactly the order the
  // writer puts them, and a label must be one word without blanks.
  std::string label;
  in >> label >> value;
}

// Flags are stored as 0 or 1. A failed read leaves v at 0 and so gives false; the stream's fail
// state is what tells the caller.
void readLabelledBool(std::istream& in, bool& value) {
  int v = 0;
  readLabelled(in, v);
  value = (v != 0);
}

void readFieldVectors(std::istream& in, std::array<std::vector<double>, kNumLAOutputFields>& vectors,
                      char mode) {
  std::string word;
  int count = 0;
  in >> word >> word >> count; // "vectors" "sz" 16
  // A file with another number of fields would shift every later value, so the stream is marked as
  // failed and the vectors stay untouched. Later reads then fail too, until restoreState reports
  // the error.
  if (!in || count != kNumLAOutputFields) {
    in.setstate(std::ios::failbit);
    return;
  }
  for (int j = 0; j < kNumLAOutputFields; ++j) readDoubleVectorRecord(in, vectors[j], mode);
}

// Counterpart of readFieldVectors, which expects the label, "sz" and the count as three separate
// words. The label must therefore contain no blanks.
void writeFieldVectors(StreamTextBuffer& out, const char* label,
                       const std::array<std::vector<double>, kNumLAOutputFields>& vectors) {
  out << label << "\tsz\t" << kNumLAOutputFields << '\n';
  for (int j = 0; j < kNumLAOutputFields; ++j) writeDoubleVectorRecord(out, fieldName(j), vectors[j]);
}

// "{", a tab before each value, "\t}".
template <class T>
void writeBraceList(StreamTextBuffer& out, const std::vector<T>& values) {
  out << '{';
  for (const T& v : values) out << '\t' << v;
  out << "\t}";
}

// Log form of a record, meant for reading by people; restoreState never parses it, so its layout
// is independent of writeStateText.
void writeShortLogText(const ResidualErrorRecord& r, StreamTextBuffer& out) {
  out << "vecResidualNorm\t" << r.vecResidualNorm << '\t' << "vecResidualNormTol\t"
      << r.vecResidualNormTol << '\t' << "vecResidualNormAcceptable\t"
      << (r.vecResidualNormAcceptable ? 1 : 0) << '\n';
  out << "tensorFieldResidualNorms,tols,acceptables\tsz\t" << r.tensorFieldResidualNorms.size()
      << '\n';
  for (std::size_t i = 0; i < r.tensorFieldResidualNorms.size(); ++i) {
    // The three lists may differ in length if the record was filled only in part. Missing entries
    // are shown as -1 and 1, the same marks residualTest uses for an untested term.
    out << "fld" << i << '\t' << r.tensorFieldResidualNorms[i] << '\t'
        << (i < r.tensorFieldResidualNormTols.size() ? r.tensorFieldResidualNormTols[i] : -1.0)
        << '\t'
        << (i < r.tensorFieldResidualNormAcceptables.size() ? r.tensorFieldResidualNormAcceptables[i]
                                                            : 1)
        << '\n';
  }
  out << "vec_error_wrt_exactSln_Norm\t" << r.vec_error_wrt_exactSln_Norm << '\n';
  out << "tensorField_error_wrt_exactSln_Norms\n";
  writeBraceList(out, r.tensorField_error_wrt_exactSln_Norms);
}

// Restore form of a record. ResidualErrorRecord::readState reads the same values in the same
// order, so a change here needs the matching change there.
void writeStateText(const ResidualErrorRecord& r, StreamTextBuffer& out) {
  out << "vecResidualNorm\t" << r.vecResidualNorm << '\t' << "vecResidualNormTol\t"
      << r.vecResidualNormTol << '\t' << "vecResidualNormAcceptable\t"
      << (r.vecResidualNormAcceptable ? 1 : 0) << '\n';
  out << "vec_error_wrt_exactSln_Norm\t" << r.vec_error_wrt_exactSln_Norm << '\n';
  writeDoubleVectorRecord(out, "tensorFieldResidualNorms", r.tensorFieldResidualNorms);
  writeDoubleVectorRecord(out, "tensorFieldResidualNormTols", r.tensorFieldResidualNormTols);
  writeIntVectorRecord(out, "tensorFieldResidualNormAcceptables",
                       r.tensorFieldResidualNormAcceptables);
  writeDoubleVectorRecord(out, "tensorField_error_wrt_exactSln_Norms",
                          r.tensorField_error_wrt_exactSln_Norms);
  out << "vecNorms\tsz\t" << kNumLAOutputFields << '\n';
  // The fixed-size array has no labels of its own; the reader takes exactly kNumLAOutputFields
  // numbers after the header.
  for (double v : r.vecNorms) out << v << '\t';
  out << '\n';
  writeFieldVectors(out, "tensorFieldNorms", r.tensorFieldNorms);
}

// Restore form of a stage, mirrored step by step by StageStorage::readState. The log streams
// cannot be stored, so only their ownership flags are written.
void writeStateText(const StageStorage& s, StreamTextBuffer& out) {
  out << "k\t" << s.k << '\n'
      << "cumulative_k\t" << s.cumulative_k << '\n'
      << "cycle_No\t" << s.cycle_No << '\n'
      << "ndof\t" << s.ndof << '\n'
      << "residual_converged\t" << (s.residual_converged ? 1 : 0) << '\n'
      << "forceAcceptResidualConvergence\t" << (s.forceAcceptResidualConvergence ? 1 : 0) << '\n';
  writeDoubleVectorRecord(out, "measure", s.measure);
  out << "active_resErrors\tsz\t" << 3 << '\n';
  // The flags come before the records because the reader uses them to know which records follow.
  // With flags 0 1 0 only "resErrors1" is written and read.
  for (bool flag : s.active_resErrors) out << '\t' << (flag ? 1 : 0);
  out << '\n';
  for (int i = 0; i < 3; ++i) {
    if (!s.active_resErrors[i]) continue;
    out << "resErrors" << i << '\t' << normName(i) << '\n';
    writeStateText(s.resErrors[i], out);
  }
  // After a restore these flags may be true although no stream is owned, which is why flushLogs
  // also checks the owning pointer.
  out << "outPtrLongDeletable\t" << (s.outPtrLongDeletable ? 1 : 0) << '\n'
      << "outPtrShortDeletable\t" << (s.outPtrShortDeletable ? 1 : 0) << '\n';
  writeDoubleVectorRecord(out, "innerProductWeights", s.innerProductWeights);
  writeIntVectorRecord(out, "termPoss", s.termPoss);
  writeDoubleVectorRecord(out, "doubleModelParameters", s.doubleModelParameters);
  writeFieldVectors(out, "vectors", s.vectors);
  writeComplexVectorRecord(out, "eigenValues", s.eigenValues);
  out << "num_eigenVectors\t" << s.eigenVectors.size() << '\n';
  for (std::size_t j = 0; j < s.eigenVectors.size(); ++j) {
    const ComplexArray1& v = s.eigenVectors[j];
    // The vector is laid out by hand as label, "m", count and values, because
    // readComplexVectorRecord reads it back. An empty vector is written with count 0 and keeps its
    // place in the list.
    out << "iEq" << j << '\n' << "eigenVectors" << '\n' << "m\t" << v.extent(0) << '\t';
    for (int i = 0; i < v.extent(0); ++i) {
      out << '\t';
      // Indices are taken relative to lbound, so the array's own index base does not matter.
      out.complex(v(v.lbound(0) + i));
    }
    out << '\n';
  }
  writeDoubleVectorRecord(out, "spectralRadii", s.spectralRadii);
  writeDoubleVectorRecord(out, "spectralRadiiRelErrors", s.spectralRadiiRelErrors);
}

} // namespace

// ---- records ----

void ResidualErrorRecord::writeShortLog(std::ostream& out) const {
  StreamTextBuffer text(out);
  writeShortLogText(*this, text);
}

void ResidualErrorRecord::writeState(std::ostream& out) const {
  StreamTextBuffer text(out);
  writeStateText(*this, text);
}

// Restores what writeStateText wrote for one norm. Errors are not reported here; they stay in the
// stream's fail state for the caller.
void ResidualErrorRecord::readState(std::istream& in, char mode) {
  readLabelled(in, vecResidualNorm);
  readLabelled(in, vecResidualNormTol);
  readLabelledBool(in, vecResidualNormAcceptable);
  readLabelled(in, vec_error_wrt_exactSln_Norm);
  readDoubleVectorRecord(in, tensorFieldResidualNorms, mode);
  readDoubleVectorRecord(in, tensorFieldResidualNormTols, mode);
  readIntVectorRecord(in, tensorFieldResidualNormAcceptables, mode);
  readDoubleVectorRecord(in, tensorField_error_wrt_exactSln_Norms, mode);
  std::string word;
  int count = 0;
  in >> word >> word >> count;
  // The count is checked before the loop because vecNorms has a fixed size and must be filled by
  // exactly that many numbers.
  if (!in || count != kNumLAOutputFields) {
    in.setstate(std::ios::failbit);
    return;
  }
  for (double& v : vecNorms) in >> v;
  readFieldVectors(in, tensorFieldNorms, mode);
}

void StageStorage::writeState(std::ostream& out) const {
  StreamTextBuffer text(out);
  writeStateText(*this, text);
}

// Restores one stage in the order of its writeStateText. It returns early on a bad count and
// leaves the stream failed, with the stage only partly filled, so the caller must test the stream
// before using the stage.
void StageStorage::readState(std::istream& in, char mode) {
  readLabelled(in, k);
  readLabelled(in, cumulative_k);
  readLabelled(in, cycle_No);
  readLabelled(in, ndof);
  readLabelledBool(in, residual_converged);
  readLabelledBool(in, forceAcceptResidualConvergence);
  readDoubleVectorRecord(in, measure, mode);
  std::string word;
  int count = 0;
  in >> word >> word >> count;
  // The three flags match the three norms L1, L2 and maximum; another count means a different
  // layout.
  if (!in || count != 3) {
    in.setstate(std::ios::failbit);
    return;
  }
  for (bool& flag : active_resErrors) {
    int v = 0;
    in >> v;
    flag = (v != 0);
  }
  for (int i = 0; i < 3; ++i) {
    // An inactive norm has no text in the file, so reading it would consume the values that
    // follow.
    if (!active_resErrors[i]) continue;
    in >> word >> word; // "resErrors<i>" and the norm name
    resErrors[i].readState(in, mode);
  }
  readLabelledBool(in, outPtrLongDeletable);
  readLabelledBool(in, outPtrShortDeletable);
  readDoubleVectorRecord(in, innerProductWeights, mode);
  readIntVectorRecord(in, termPoss, mode);
  readDoubleVectorRecord(in, doubleModelParameters, mode);
  readFieldVectors(in, vectors, mode);
  readComplexVectorRecord(in, eigenValues, mode);
  int numVectors = 0;
  readLabelled(in, numVectors);
  // The bound stops a damaged count from causing a huge allocation before any vector has been
  // read.
  if (!in || numVectors < 0 || numVectors > 100000) {
    in.setstate(std::ios::failbit);
    return;
  }
  // Assigning fresh entries drops eigenvectors the stage held before, so the list has exactly the
  // stored length.
  eigenVectors.assign(numVectors, ComplexArray1());
  for (int j = 0; j < numVectors; ++j) {
    in >> word; // "iEq<j>"
    // This call also consumes the "eigenVectors" label, as the word read just above is only the
    // "iEq" one.
    readComplexVectorRecord(in, eigenVectors[j], mode);
  }
  readDoubleVectorRecord(in, spectralRadii, mode);
  readDoubleVectorRecord(in, spectralRadiiRelErrors, mode);
}

// ---- logs ----

void LAIndirectMatrixSolve::openStageLogs() {
  StageStorage& s = stage2Storage[current_k];
  const std::string num = std::to_string(cumulative_k);
  if (config->stageShortFileStem != "none") {
    // All stages share one short log, opened on first use. A nonzero cumulative_k means that
    // earlier stages were already logged, for instance before a restore, so the file is then
    // extended instead of emptied.
    if (!stageShortLog) stageShortLog = openLog(config->stageShortFileStem + ".txt", cumulative_k != 0);
    setLogStream(s, "none", stageShortLog.get(), false);
  }
  if (config->stageLongFileStem != "none") {
    if (config->longOutputInseparateFiles) {
      // One file per stage: the stem "log" at cumulative_k 7 gives "log7.txt". The stage owns this
      // stream, and flushLogs closes it.
      setLogStream(s, config->stageLongFileStem + num + ".txt", nullptr, true);
    } else {
      if (!stageLongLog) stageLongLog = openLog(config->stageLongFileStem + ".txt", cumulative_k != 0);
      setLogStream(s, "none", stageLongLog.get(), true);
    }
  }
}

// Points the short or long slot of a stage at a stream. A given stream is borrowed and must
// outlive its use by the stage; a null stream makes the stage open and own the file called name.
void LAIndirectMatrixSolve::setLogStream(StageStorage& s, const std::string& name,
                                         std::ostream* stream, bool longSlot) {
  std::ostream*& slot = longSlot ? s.outPtrLong : s.outPtrShort;
  std::unique_ptr<std::ostream>& owned = longSlot ? s.ownedLong : s.ownedShort;
  bool& deletable = longSlot ? s.outPtrLongDeletable : s.outPtrShortDeletable;
  // Releases any file the slot owned before. It has to happen before openLog, since the new file
  // may bear the same name.
  owned.reset();
  if (stream != nullptr) {
    slot = stream;
    deletable = false;
    return;
  }
  owned = openLog(name, false);
  // The raw pointer is what the writers use; the unique_ptr beside it only keeps the stream alive.
  slot = owned.get();
  deletable = true;
}

// Writes the stage's data to the attached logs, then closes the files the stage owns. Shared logs
// stay open for the stages that follow.
void LAIndirectMatrixSolve::flushLogs(StageStorage& s) {
  if (s.outPtrShort != nullptr) writeLog(s, *s.outPtrShort, false, true);
  if (s.outPtrLong != nullptr) writeLog(s, *s.outPtrLong, true, false);
  if (s.outPtrShortDeletable && s.ownedShort) {
    s.ownedShort.reset();
    // The pointer is cleared together with the stream it refers to, so a second flush skips this
    // log instead of writing through a dangling pointer.
    s.outPtrShort = nullptr;
  }
  if (s.outPtrLongDeletable && s.ownedLong) {
    s.ownedLong.reset();
    s.outPtrLong = nullptr;
  }
}

// Writes one stage as a block in braces. Both parts begin with the same four counters, so a short
// and a long entry can be matched by cumulative_k.
void LAIndirectMatrixSolve::writeLog(StageStorage& s, std::ostream& stream, bool longPart,
                                     bool shortPart) {
  // The caller's precision is put back at the end, since the stream may be shared with other
  // output.
  const std::streamsize oldPrecision = stream.precision(kDigits);
  {
    StreamTextBuffer out(stream);
    // Collecting the active norms first lets the count be written ahead of the entries.
    std::vector<int> active;
    for (int i = 0; i < 3; ++i)
      if (s.active_resErrors[i]) active.push_back(i);
    out << "{\n"
        << "k\t" << s.k << '\n'
        << "cumulative_k\t" << s.cumulative_k << '\n'
        << "cycle_No\t" << s.cycle_No << '\n'
        << "ndof\t" << s.ndof << '\n';
    if (shortPart) {
      out << "residual_converged\t" << (s.residual_converged ? 1 : 0) << '\n'
          << "forceAcceptResidualConvergence\t" << (s.forceAcceptResidualConvergence ? 1 : 0)
          << '\n';
      out << "measure\n";
      writeBraceList(out, s.measure);
      out << '\n';
      out << "residualErrorsShort\tsz\t" << active.size() << '\n';
      for (int i : active) {
        out << "\nresidualErrors" << i << '\t' << normName(i) << '\n';
        writeShortLogText(s.resErrors[i], out);
        out << '\n';
      }
      out << "spectralRadius\t" << s.spectralRadius << '\n';
      out << "spectralRadii\n";
      writeBraceList(out, s.spectralRadii);
      out << '\n' << "spectralRadiiRelErrors\n";
      writeBraceList(out, s.spectralRadiiRelErrors);
      out << '\n' << "eigenValues\t";
      writeComplexArrayText(out, s.eigenValues);
      out << '\n';
    }
    if (longPart) {
      out << "residualErrorsLong\tsz\t" << active.size() << '\n';
      for (int i : active) {
        const ResidualErrorRecord& r = s.resErrors[i];
        out << "residualErrors" << i << '\t' << normName(i) << '\n';
        // The long part gives the plain measure of every field, whereas the short part shows the
        // normalised residuals with their tolerances.
        out << "vecNorms\tsz\t" << kNumLAOutputFields << '\n';
        for (int j = 0; j < kNumLAOutputFields; ++j)
          out << "( " << j << fieldName(j) << '\t' << r.vecNorms[j] << " )\t";
        out << '\n';
        out << "tensorFieldNorms\tsz\t" << kNumLAOutputFields << '\n';
        for (int j = 0; j < kNumLAOutputFields; ++j) {
          out << "( " << j << fieldName(j) << '\t';
          writeBraceList(out, r.tensorFieldNorms[j]);
          out << "\t)\n";
        }
        out << '\n';
      }
      out << "doubleModelParameters\n";
      writeBraceList(out, s.doubleModelParameters);
      out << '\n' << "innerProductWeights\n";
      writeBraceList(out, s.innerProductWeights);
      out << '\n' << "termPoss\n";
      writeBraceList(out, s.termPoss);
      out << '\n' << "vectors\tsz\t" << kNumLAOutputFields << '\n';
      for (int j = 0; j < kNumLAOutputFields; ++j) {
        out << "Fld\t" << fieldName(j) << '\t';
        writeBraceList(out, s.vectors[j]);
        out << '\n';
      }
      out << "eigenVectors\t" << "\nsz\t" << s.eigenVectors.size() << '\n';
      for (const ComplexArray1& v : s.eigenVectors) {
        writeComplexArrayText(out, v);
        out << '\n';
      }
      out << '\n';
    }
    out << "}\n\n";
  }
  // Flushing after each block hands it to the system at once, so a run that ends abruptly keeps
  // the stages logged so far. It comes after the buffer's scope has ended.
  stream.flush();
  stream.precision(oldPrecision);
}

// ---- restore file ----

void LAIndirectMatrixSolve::writeState() {
  const std::string& stem = config->linSystemRestoreFileStem;
  if (stem == "none") return;
  if (config->b_isBinary_linSystemRestorNamePart) {
    std::ofstream out(stem + ".bin", std::ios::binary | std::ios::trunc);
    writeRawInt(out, cumulative_k);
    out.close();
    QB_FATAL("The rest of this is not implemented\n");
  }
  const std::string finalName = stem + ".txt";
  // The state goes to a temporary file that replaces the real one only when complete, so a failure
  // while writing leaves the previous restore file intact.
  const std::string tempName = finalName + ".tmp";
  {
    std::ofstream out(tempName, std::ios::trunc);
    if (!out.is_open()) {
      // A failed save is reported but does not stop the solve; the run only loses the newer
      // restart point.
      std::cerr << "the restore file " << tempName << " cannot be written; " << finalName
                << " keeps the previous state" << std::endl;
      return;
    }
    out.precision(kDigits);
    std::string typeName;
    getName(matrixSolveType, typeName);
    {
      StreamTextBuffer text(out);
      // The two counters come first because restoreState reads them alone to decide whether the
      // rest is needed. The order of all later entries is fixed by that method as well.
      text << "current_cumulative_k\t" << cumulative_k << '\n'
           << "compNo_finished\t" << compNo << '\n'
           << "converged\t" << (converged ? 1 : 0) << '\n'
           << "postprocessedFinished\t" << (postprocessedFinished ? 1 : 0) << '\n'
           << "matrixSolveType\t" << typeName << '\n'
           << "current_k\t" << current_k << '\n'
           << "cycle_No\t" << cycle_No << '\n'
           << "compute_x\t" << (compute_x ? 1 : 0) << '\n'
           << "compute_res\t" << (compute_res ? 1 : 0) << '\n'
           << "providedSlabMaxTime\t" << providedSlabMaxTime << '\n';
      writeMatrixRecord(text, "H", H);
      writeComplexVectorRecord(text, "prevEigenValues", prevEigenValues);
    }
    // The solver's own values go straight to the file stream. The text buffer before them is
    // closed by its block, which keeps the two kinds of output in order; the same holds before
    // writeRHS.
    writeSolverState(out, false);
    {
      StreamTextBuffer text(out);
      text << "stage2Storage\tsz\t" << stage2Storage.size() << '\n';
      for (const auto& entry : stage2Storage) {
        text << "stage\t" << entry.first << '\n' << "storage\n";
        // Each stage is preceded by its map key, which restoreState needs to put it back under the
        // same index.
        writeStateText(entry.second, text);
      }
      text << "AffineOperator\n";
    }
    if (affineOperator != nullptr) affineOperator->writeRHS(out, false);
    out.flush();
    // Tested after the flush, so that errors such as a full disk show up here and not after the
    // old file has been replaced.
    if (!out) {
      std::cerr << "the restore file " << tempName << " could not be written completely; "
                << finalName << " keeps the previous state" << std::endl;
      return;
    }
  }
  // The file stream is closed by the end of its block before the rename, which some platforms
  // refuse for open files. The error_code form reports a failure without throwing, and the solve
  // goes on.
  std::error_code ec;
  fs::rename(tempName, finalName, ec);
  if (ec)
    std::cerr << "the restore file " << finalName << " cannot be replaced: " << ec.message()
              << std::endl;
}

// Brings the solver back to the state of the restore file, in the order writeState used. A missing
// file is normal for a fresh start and changes nothing, but an unreadable or unsuitable one ends
// the run.
void LAIndirectMatrixSolve::restoreState() {
  const std::string& stem = config->linSystemRestoreFileStem;
  if (stem == "none") return;
  if (config->b_isBinary_linSystemRestorNamePart) {
    // Binary restore files stop the run as soon as they are written, so none holds a state.
    std::ifstream probe(stem + ".bin", std::ios::binary);
    if (!probe.is_open()) return;
    QB_FATAL("the binary restore file " + stem + ".bin cannot be read back: binary restore files "
             "are not written");
  }
  const std::string name = stem + ".txt";
  std::ifstream in(name);
  if (!in.is_open()) return;
  // The present counters are remembered because the next two reads overwrite the members.
  const int oldCumulative = cumulative_k, oldCompNo = compNo;
  std::string label;
  readLabelled(in, cumulative_k);
  readLabelled(in, compNo);
  if (!in) QB_FATAL("the restore file " + name + " cannot be read");
  // Recorded even if the return below skips the rest, so the configuration knows the stored
  // position either way.
  config->restoredCumulative_k = cumulative_k;
  // Equal counters mean that the solver already stands where the file does, for example both at
  // iteration 5 of component 0, so the state in memory is kept.
  if (cumulative_k == oldCumulative && compNo == oldCompNo) return;

  readLabelledBool(in, converged);
  readLabelledBool(in, postprocessedFinished);
  std::string typeName;
  in >> label >> typeName;
  MatrixSolverType storedType = matrixSolveType;
  // The stored values fit only the solver type that wrote them, since each type adds its own
  // entries through writeSolverState. An unknown name is refused in the same way.
  if (!getMatrixSolverTypeByName(typeName, storedType) || storedType != matrixSolveType) {
    std::string ownName;
    getName(matrixSolveType, ownName);
    QB_FATAL("the restore file " + name + " names the solver \"" + typeName +
             "\", not this run's " + ownName);
  }
  readLabelled(in, current_k);
  readLabelled(in, cycle_No);
  readLabelledBool(in, compute_x);
  readLabelledBool(in, compute_res);
  readLabelled(in, providedSlabMaxTime);
  readMatrixRecord(in, H, 'a');
  readComplexVectorRecord(in, prevEigenValues, 'a');
  // The derived solver must read exactly what its writeSolverState wrote; one value more or less
  // would shift the stage list that follows.
  readSolverState(in, false);
  // Stage indices stay within a cycle when the run restarts, else only two stages are kept.
  const int m = config->m;
  // With m = 30 the file may hold 31 stages, indexed 0 to 30; with m of 1 or less, at most 2
  // stages of any nonnegative index.
  const int maxStages = (m > 1) ? m + 1 : 2;
  int numStages = 0;
  in >> label >> label >> numStages;
  // The bounds are checked before current_k or the count is used, so a damaged file cannot select
  // a stage outside the cycle.
  if (!in || numStages < 0 || numStages > maxStages || current_k < 0 || (m > 1 && current_k > m))
    QB_FATAL("the restore file " + name + " cannot be read");
  // Stages from before the restore are dropped, so none of them can mix with the stored ones.
  stage2Storage.clear();
  for (int i = 0; i < numStages; ++i) {
    // Starting from -1 and testing the stream keeps a failed read from creating an entry in the
    // map.
    int k = -1;
    readLabelled(in, k);
    if (!in || k < 0 || (m > 1 && k > m))
      QB_FATAL("the restore file " + name + " holds an invalid stage index");
    in >> label; // "storage"
    stage2Storage[k].readState(in, 'a');
  }
  in >> label; // "AffineOperator"
  // A failed stream stays failed, so this one test covers every read since the last check,
  // including those inside the stages. It comes before the operator reads its right-hand side from
  // the same stream.
  if (!in) QB_FATAL("the restore file " + name + " cannot be read");
  affineOperator->readRHS(in, false);
}

// Adds the one scalar this solver keeps outside the stages. The unnamed flag is ignored, so the
// text form is written whatever is passed.
void LAIndirectMatrixSolve_GMRES::writeSolverState(std::ostream& out, bool) {
  out << "beta\t" << beta << '\n';
}

// Reads back beta at the place where writeSolverState put it, between prevEigenValues and the
// stage list.
void LAIndirectMatrixSolve_GMRES::readSolverState(std::istream& in, bool) {
  readLabelled(in, beta);
}

}  // namespace qb

/*
 * Adds up element energy records, text or binary, into balance totals, sums with their maxima, and
 * front values per level. setTerms has to run first, because its counts decide how many numbers a
 * line of a record takes. processPhysicsFile then walks the records in file order: it hands the
 * computed and exact blocks to an EnergyBalanceAccumulator each and the front values to the
 * FrontAccumulators, and sums jump lines and error scalars itself. Nothing is cleared between
 * files, so the totals and the record count run on. The low-level readers return false on a failed
 * read, which processPhysicsFile turns into a stop.
 */
#include "physics/postprocess/energyaccumulation.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

// The binary records hold the little-endian image of each number.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary records assume little-endian");
static_assert(sizeof(double) == 8, "binary records hold 8-byte doubles");

namespace {

// The value is written only once all its bytes have arrived, so a short read leaves it unchanged.
// T must be trivially copyable, since its bytes are copied straight in.
template <class T> bool readRaw(std::istream& in, T& value) {
  char bytes[sizeof(T)];
  if (!in.read(bytes, sizeof(T))) return false;
  std::memcpy(&value, bytes, sizeof(T));
  return true;
}

// A text value: the next whitespace-delimited token, converted whole. The stream's own extraction
// allocates for every double it reads and does not read back the "inf" and "nan" that it writes;
// from_chars does neither. A token that is not a number fails the stream.
bool readTextDouble(std::istream& in, double& value) {
  // Working on the stream buffer bypasses the stream's own state check, so it is made by hand: a
  // stream that has already ended or failed must fail this read too.
  if (!in.good()) {
    in.setstate(std::ios::failbit);
    return false;
  }
  std::streambuf* buffer = in.rdbuf();
  constexpr int eof = std::char_traits<char>::eof();
  int c = buffer->sgetc();
  while (c != eof && std::isspace(static_cast<unsigned char>(c))) c = buffer->snextc();
  char token[64];
  std::size_t n = 0;
  // The whitespace that ends the token stays in the stream, as it does with the stream's own
  // extraction, so both kinds of read can be mixed.
  while (c != eof && !std::isspace(static_cast<unsigned char>(c))) {
    // A token of 64 characters still fits; the 65th fails the stream instead of running past the
    // buffer.
    if (n == sizeof token) {
      in.setstate(std::ios::failbit);
      return false;
    }
    token[n++] = static_cast<char>(c);
    c = buffer->snextc();
  }
  // A number that ends exactly at the end of the stream is still valid: only eofbit is set, and
  // the next read fails.
  if (c == eof) in.setstate(std::ios::eofbit);
  const char* first = token;
  // from_chars takes a leading minus but no plus, so "+1.5" is converted from its second
  // character. A lone "+" is kept and fails the conversion.
  if (n > 1 && token[0] == '+') ++first;
  const std::from_chars_result r = std::from_chars(first, token + n, value);
  // The pointer test rejects a partly converted token: "1.5x" stops at the x. An empty token and a
  // number out of range, such as 1e999, fail as well.
  if (n == 0 || r.ec != std::errc() || r.ptr != token + n) {
    in.setstate(std::ios::failbit);
    return false;
  }
  return true;
}

bool readDouble(std::istream& in, bool text, double& value) {
  return text ? readTextDouble(in, value) : readRaw(in, value);
}

bool readInt(std::istream& in, bool text, int& value) {
  if (text) return static_cast<bool>(in >> value);
  // The fixed 32-bit type ties the width to the file format rather than to the platform's int.
  std::int32_t raw = 0;
  if (!readRaw(in, raw)) return false;
  value = raw;
  return true;
}

bool readFlag(std::istream& in, bool text, bool& value) {
  // Text extraction accepts only 0 and 1 and fails the stream on other numbers, whereas the binary
  // form below takes any nonzero byte as true.
  if (text) return static_cast<bool>(in >> value);
  std::uint8_t raw = 0;
  if (!readRaw(in, raw)) return false;
  value = raw != 0;
  return true;
}

[[noreturn]] void incompleteRecord(const std::string& fileName, int element) {
  QB_FATAL("incomplete record in private physics file " +
           (fileName.empty() ? std::string("(unnamed)") : fileName) + " at element " +
           std::to_string(element) + "\n");
}

}  // namespace

// ---- ElementLocation ----

ElementLocation::ReadResult ElementLocation::read(std::istream& in, bool text) {
  if (text) {
    in >> std::ws;
    // Trailing whitespace has been skipped by now, so a final line end counts as the end of the
    // file and not as a cut record.
    if (in.peek() == std::char_traits<char>::eof()) return ReadResult::End;
    if (!(in >> patchID >> elementLocInPatch >> elementLevel)) return ReadResult::Cut;
    if (!readDouble(in, true, patchTimeMin) || !readDouble(in, true, patchTimeMax))
      return ReadResult::Cut;
    return ReadResult::Read;
  }
  // No whitespace is skipped in binary, because a byte with the value of a blank or line end can
  // belong to the patch id.
  if (in.peek() == std::char_traits<char>::eof()) return ReadResult::End;
  // The binary form keeps the low 32 bits of the patch id.
  std::uint32_t id = 0;
  std::int32_t loc = 0, level = 0;
  if (!readRaw(in, id) || !readRaw(in, loc) || !readRaw(in, level) || !readRaw(in, patchTimeMin) ||
      !readRaw(in, patchTimeMax))
    return ReadResult::Cut;
  // Widening from the unsigned type keeps 3000000000 positive. An id of 4294967301 does not fit
  // and comes back as 5.
  patchID = id;
  elementLocInPatch = loc;
  elementLevel = level;
  return ReadResult::Read;
}

// ---- EnergyStatistic ----

void EnergyStatistic::add(const ElementLocation& at, double x) {
  if (!std::isfinite(x)) {
    std::ostream& out = consoleAlways();
    out << "b_isNan\t" << (std::isnan(x) ? 1 : 0) << "\n"
        << "b_isInf\t" << (std::isinf(x) ? 1 : 0) << "\n"
        << "val\t" << x << "*this\n";
    // This runs before x is added, so the report shows the sum and maximum reached without it.
    write(out, true);
    out << "\n";
  }
  sum += x;
  // Comparing with NaN is false, so a NaN spoils the sum but leaves the maximum and its location
  // alone. As max starts at the lowest double, a first value of -3 does become the maximum.
  if (x > max) {
    max = x;
    location = at;
  }
}

void EnergyStatistic::write(std::ostream& out, bool full) const {
  out << "sum\t" << sum;
  if (!full) return;
  out << "\tmax\t" << max << "\tloc\t" << "patchID" << "\t" << location.patchID << "\telementLoc"
      << "\t" << location.elementLocInPatch << "\tlevel" << "\t" << location.elementLevel
      << "\tminPatchTime" << "\t" << location.patchTimeMin << "\tmaxPatchTime" << "\t"
      << location.patchTimeMax;
}

// ---- EnergyTX ----

EnergyTX::EnergyTX(int nEt, int nEx) { resize(nEt, nEx); }

// Old values are discarded. A negative count gives an empty array but is itself kept, so that read
// can recognise a line whose n_et is still -1.
void EnergyTX::resize(int nEt, int nEx) {
  n_et = nEt;
  n_ex = nEx;
  et.assign(static_cast<std::size_t>(std::max(0, nEt)), 0.0);
  ex.assign(static_cast<std::size_t>(std::max(0, nEx)), 0.0);
}

bool EnergyTX::read(std::istream& in, bool text) {
  // Without this stop an unsized line would take nothing from the stream and report success, and
  // the values after it would land in the wrong fields.
  if (n_et == -1) QB_FATAL("Sizes must have been set before reading energy_tx\n");
  for (double& v : et)
    if (!readDouble(in, text, v)) return false;
  for (double& v : ex)
    if (!readDouble(in, text, v)) return false;
  return true;
}

double EnergyTX::total() const {
  double s = 0.0;
  for (double v : et) s += v;
  for (double v : ex) s += v;
  return s;
}

double EnergyTX::fluxTotal() const {
  double s = 0.0;
  for (double v : ex) s += v;
  return s;
}

// ---- EnergyBalanceAccumulator ----

void EnergyBalanceAccumulator::reset() {
  inTotal = lossTotal = exTotal = gainTotal = 0.0;
  Nin = Nloss = Nout = 0.0;
  // The counts are -1 until setTerms stores them, so until then there is nothing to size.
  if (n_et < 0) return;
  in.assign(static_cast<std::size_t>(n_et), 0.0);
  loss.assign(static_cast<std::size_t>(n_et), 0.0);
  exIn.assign(static_cast<std::size_t>(std::max(0, n_ex)), 0.0);
  es.assign(static_cast<std::size_t>(std::max(0, n_es)), 0.0);
  // These sizes are the record layout: with n_et 2 and n_ex 1, each line that is present takes
  // three numbers.
  for (EnergyTX* line : {&m_outflow, &m_inflow, &m_initial, &m_interior, &m_boundary})
    line->resize(n_et, std::max(0, n_ex));
  m_sources.assign(static_cast<std::size_t>(std::max(0, n_es)), 0.0);
}

// The whole block is read before any sum changes, so a cut block adds nothing. The order of the
// reads is the order of the values in the record and cannot be changed on its own.
bool EnergyBalanceAccumulator::addElement(std::istream& stream, bool text,
                                          const ElementLocation& at,
                                          const EnergyRecordFlags& flags) {
  if (!m_outflow.read(stream, text) || !m_inflow.read(stream, text)) return false;
  if (flags.hasInitial && !m_initial.read(stream, text)) return false;
  if (flags.hasInterior && !m_interior.read(stream, text)) return false;
  if (flags.hasBoundary && !m_boundary.read(stream, text)) return false;
  for (double& s : m_sources)
    if (!readDouble(stream, text, s)) return false;
  double d = 0.0;
  if (!readDouble(stream, text, d)) return false;

  // The line buffers are reused, so a line whose flag is off still holds values of an earlier
  // record. Each use therefore needs the same flag as its read.
  if (flags.hasInitial) {
    for (std::size_t i = 0; i < in.size(); ++i) in[i] += m_initial.et[i];
    double initial = 0.0;
    for (double v : m_initial.et) initial += v;
    inTotal += initial;
  }
  const double I = flags.hasInterior ? -m_interior.total() : 0.0;
  double Bx = 0.0;
  if (flags.hasBoundary) {
    Bx = m_boundary.fluxTotal();
    for (std::size_t j = 0; j < exIn.size(); ++j) exIn[j] += m_boundary.ex[j];
  }
  double SG = 0.0, SnG = 0.0;
  const std::vector<PPEnergyTerm>* esTerms = terms != nullptr ? &terms->esTerms : nullptr;
  for (std::size_t k = 0; k < m_sources.size(); ++k) {
    // A source counts as a gain unless its term says otherwise, also when there is no term list or
    // the list is too short.
    const bool gain = esTerms == nullptr || k >= esTerms->size() || (*esTerms)[k].gain;
    if (gain) SG += m_sources[k];
    else SnG -= m_sources[k];
  }
  // Sources that are not gains and the interior line enter with reversed sign: a source of -1 and
  // an interior total of -3 give SnG = 1, I = 3 and D = 4.
  const double D = SnG + I;
  gainTotal += SG;
  exTotal += Bx;
  // Example: inflow 10, SG 2 and Bx 1 add 13 to Nin. With D = 4 and an outflow total of -9, Nout
  // also grows by 4 + 9 = 13, and Nloss stays as it was.
  Nin += m_inflow.total() + SG + Bx;
  Nout += D - m_outflow.total();
  // Formed anew from the running totals, hence an assignment and not a sum.
  Nloss = Nin - Nout;
  PDsBdy.add(at, SnG);
  PDsIfc.add(at, I);
  PDsTtl.add(at, D);
  NumDiss.add(at, d);
  TotDiss.add(at, D + d);
  // The loop adds up the running losses of all elements so far, so the total must restart from
  // zero or earlier elements would be counted again.
  lossTotal = 0.0;
  for (std::size_t i = 0; i < loss.size(); ++i) {
    loss[i] += m_outflow.et[i] + m_inflow.et[i];
    lossTotal += loss[i];
  }
  return true;
}

// ---- FrontAccumulator ----

void FrontAccumulator::setLevels(int count, bool fixed) {
  fronts.assign(static_cast<std::size_t>(std::max(0, count)), 0.0);
  fixedSize = fixed;
}

// The levels of a front add up to outFront, apart from rounding, as long as both start at zero.
// For q[0] = 2, q[1] = 7, q[2] = 1 at level 3, outFront gains 4, level 0 gains 7 and level 3 loses
// 3.
void FrontAccumulator::add(const double (&q)[5], int level) {
  vol += q[4];
  inflowsStar += q[0];
  inflows += q[3];
  errD += q[3] + q[4];
  outFront -= q[0] + q[2] - q[1];
  // A growing front takes any level of a run; a level no run reaches is a damaged record, and
  // growing to it would allocate without bound.
  constexpr int kMaxGrowingLevels = 1 << 22;
  // With a fixed count of 4, levels 0 to 3 pass and level 4 stops.
  const int limit = fixedSize ? numLevels() : kMaxGrowingLevels;
  if (level < 0 || level >= limit)
    QB_FATAL("front level " + std::to_string(level) + " lies beyond the " + std::to_string(limit) +
             " levels of the front\n");
  // Level 5 on a front of two levels grows it to six; the new ones start at zero.
  if (!fixedSize && numLevels() <= level) fronts.resize(static_cast<std::size_t>(level) + 1, 0.0);
  // Level 0 exists at this point: the range check ensures it for a fixed front, the resize for a
  // growing one.
  fronts[0] += q[1];
  fronts[static_cast<std::size_t>(level)] -= q[0] + q[2];
}

// ---- PostProcessBaseEnergies ----

void PostProcessBaseEnergies::setTerms(const PPEnergyTerms* t) {
  QB_CHECK(t != nullptr, "the energy post-processing is set up without energy terms\n");
  const PPEnergyBalanceTerms& b = t->energyBalance;
  // The counts drive the reads and the loops that index the lists, so a mismatch has to stop here,
  // before either is used.
  QB_CHECK(b.n_et >= 0 && b.n_ex >= 0 && b.n_es >= 0 &&
               static_cast<int>(b.etTerms.size()) == b.n_et &&
               static_cast<int>(b.exTerms.size()) == b.n_ex &&
               static_cast<int>(b.esTerms.size()) == b.n_es,
           "the energy terms' counts differ from their lists\n");
  QB_CHECK(t->numScalarTerms >= 0 && static_cast<int>(t->scalarTerms.size()) == t->numScalarTerms &&
               t->numFrontTerms >= 0 &&
               static_cast<int>(t->frontTerms.size()) == t->numFrontTerms &&
               t->numAddedFrontTerms >= 0 &&
               static_cast<int>(t->addedFrontNames.size()) == t->numAddedFrontTerms &&
               static_cast<int>(t->addedFrontNamesLatex.size()) == t->numAddedFrontTerms &&
               static_cast<int>(t->addedFrontIndices.size()) == t->numAddedFrontTerms,
           "the energy terms' front or scalar counts differ from their lists\n");
  // Only the pointers are kept, so the terms must outlive this object; the names further down are
  // copied.
  energyTerms = t;
  balanceTerms = &b;
  // 1.
  n_et = b.n_et;
  n_ex = b.n_ex;
  n_es = b.n_es;
  // The counts have to be stored before reset, which sizes the arrays from them.
  for (EnergyBalanceAccumulator* acc : {&fem, &exact}) {
    acc->n_et = n_et;
    acc->n_ex = n_ex;
    acc->n_es = n_es;
    acc->terms = balanceTerms;
    acc->reset();
  }
  for (EnergyTX& line : m_jjLines) line.resize(n_et, n_ex);
  m_eSum.assign(static_cast<std::size_t>(n_et), 0.0);
  // 2.
  errEt.assign(static_cast<std::size_t>(n_et), EnergyStatistic());
  // 3.
  numFrontTerms = t->numFrontTerms;
  numAddedFrontTerms = t->numAddedFrontTerms;
  numTotalFronts = numFrontTerms + numAddedFrontTerms;
  // This replaces the fronts together with any levels given by setLevels, so levels must be set
  // after this call.
  fronts.assign(static_cast<std::size_t>(numTotalFronts), FrontAccumulator());
  frontNames.clear();
  frontNamesLatex.clear();
  // Names are added in the order of the fronts, base before added, so name j belongs to front j.
  for (const PPFrontTerm& f : t->frontTerms) {
    frontNames.push_back(f.name);
    frontNamesLatex.push_back(f.nameLatex);
  }
  for (int i = 0; i < numAddedFrontTerms; ++i) {
    frontNames.push_back(t->addedFrontNames[static_cast<std::size_t>(i)]);
    frontNamesLatex.push_back(t->addedFrontNamesLatex[static_cast<std::size_t>(i)]);
  }
  // 4.
  numErrScalars = t->numScalarTerms;
  errScalars.assign(static_cast<std::size_t>(numErrScalars), EnergyStatistic());
  errScalarNames.clear();
  errScalarNamesLatex.clear();
  for (const PPScalarTerm& s : t->scalarTerms) {
    errScalarNames.push_back(s.nameBase);
    errScalarNamesLatex.push_back(s.nameLatex);
  }
}

void PostProcessBaseEnergies::processPhysicsFile(std::istream& in, bool text,
                                                 const std::string& fileName) {
  QB_CHECK(n_et >= 0, "a private physics file is read before the energy terms are set\n");
  ElementLocation at;
  ElementLocation::ReadResult state = at.read(in, text);
  if (state == ElementLocation::ReadResult::End) {
    std::cerr << "private physics file " << (fileName.empty() ? "(unnamed)" : fileName)
              << " holds no element records\n";
    return;
  }
  EnergyTX& E0 = m_jjLines[0];
  EnergyTX& E1 = m_jjLines[1];
  EnergyTX& E2 = m_jjLines[2];
  EnergyTX& E3 = m_jjLines[3];
  while (true) {
    // Records are numbered from 1 over all files, so a message can show a number larger than the
    // file's own record count.
    const int element = elementCount + 1;
    if (state == ElementLocation::ReadResult::Cut) incompleteRecord(fileName, element);
    // 1.
    EnergyRecordFlags flags;
    // The flags are stored once per record and decide the lines of the computed, jump and exact
    // blocks alike.
    if (!readFlag(in, text, flags.hasInitial) || !readFlag(in, text, flags.hasInterior) ||
        !readFlag(in, text, flags.hasBoundary))
      incompleteRecord(fileName, element);
    // 2.
    if (!fem.addElement(in, text, at, flags)) incompleteRecord(fileName, element);
    // 3.
    double X = 0.0;
    // Each flag is tested before its read, because the line of an absent facet kind takes no room
    // in the record; reading it would swallow the values that follow.
    if (!E0.read(in, text) || (flags.hasInitial && !E1.read(in, text)) ||
        (flags.hasInterior && !E2.read(in, text)) || (flags.hasBoundary && !E3.read(in, text)) ||
        !readDouble(in, text, X))
      incompleteRecord(fileName, element);
    double xSum = E0.fluxTotal();
    // An assignment, since m_eSum is reused and must drop the previous record. With E0.et[0] = 1,
    // E2.et[0] = 2 and no boundary line, errEt[0] receives 3.
    for (std::size_t i = 0; i < m_eSum.size(); ++i) m_eSum[i] = E0.et[i];
    errInf.add(at, E0.total());
    if (flags.hasInterior) {
      for (std::size_t i = 0; i < m_eSum.size(); ++i) m_eSum[i] += E2.et[i];
      xSum += E2.fluxTotal();
      // Records without interior facets add nothing here, so the location of the maximum belongs
      // to an element that has them.
      errInt.add(at, E2.total());
    }
    if (flags.hasBoundary) {
      for (std::size_t i = 0; i < m_eSum.size(); ++i) m_eSum[i] += E3.et[i];
      xSum += E3.fluxTotal();
      errB.add(at, E3.total());
    }
    for (std::size_t i = 0; i < m_eSum.size(); ++i) errEt[i].add(at, m_eSum[i]);
    errEx.add(at, xSum);
    err.add(at, X);
    // 4.
    int numScalarErr = 0;
    if (!readInt(in, text, numScalarErr)) incompleteRecord(fileName, element);
    // The count in the record must match the set-up, or the scalars and whatever follows them
    // would be read at the wrong places.
    if (numScalarErr != numErrScalars) QB_FATAL("(numScalarErr != numErrScalars)\n");
    for (EnergyStatistic& s : errScalars) {
      double v = 0.0;
      if (!readDouble(in, text, v)) incompleteRecord(fileName, element);
      s.add(at, v);
    }
    // 5.
    int exactFlag = 0;
    if (!readInt(in, text, exactFlag)) incompleteRecord(fileName, element);
    hasExactBlock = exactFlag != 0;
    if (hasExactBlock && !exact.addElement(in, text, at, flags))
      incompleteRecord(fileName, element);
    // 6.
    ++elementCount;
    // The first test also prevents a division by zero. With a step of 100, files are written at
    // records 100, 200 and so on, counted over all files; the front values of the current record
    // are not yet added.
    if (outputStep > 0 && elementCount % outputStep == 0) writeEnergies(elementCount);
    // 7.
    int frontFlag = 0;
    if (!readInt(in, text, frontFlag)) incompleteRecord(fileName, element);
    // Front values follow only when the flag is exactly 1. They exist for the base fronts alone,
    // so the added fronts receive nothing here.
    if (frontFlag == 1) {
      for (int f = 0; f < numFrontTerms; ++f) {
        double q[5];
        for (double& v : q)
          if (!readDouble(in, text, v)) incompleteRecord(fileName, element);
        fronts[static_cast<std::size_t>(f)].add(q, at.elementLevel);
      }
    }
    // 8.
    state = at.read(in, text);
    // Only a clean end leaves the loop. A cut location goes round once more and stops at the top
    // under the number of the record it began.
    if (state == ElementLocation::ReadResult::End) break;
  }
}

}  // namespace qb

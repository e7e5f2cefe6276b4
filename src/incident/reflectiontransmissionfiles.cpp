// The result files of the interface pairs: ".irt" (amplitudes, read back by an evaluation from
// stored files, so written with 17 significant digits), ".irtr" (with the retrieved parameters
// and the power balance), the per-direction ".poynting" files and the per-mode ".coef" files.
#include <cmath>
#include <fstream>
#include <iostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/keywordblock.h"
#include "incident/phyfreqdomainconfig.h"
#include "linalg/lafuncs.h"

namespace qb {

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
// Marks a power-balance value that was not computed, so a line keeps its columns even when there
// is nothing to report.
const cplx kSentinel(-0.000123123456, -0.000123123456);

// Selects writeComplexText instead of the standard complex output, which prints "(re,im)". It
// holds only a reference, so use it as a temporary inside the output expression.
struct C {
  const cplx& z;
};
std::ostream& operator<<(std::ostream& out, C c) {
  writeComplexText(out, c.z);
  return out;
}

void openOutput(std::ofstream& out, const std::string& name) {
  out.open(name);
  if (!out.is_open()) QB_FATAL("cannot open the file " + name + " for writing");
}

}  // namespace

// Starts at 1, so entry 0 gets no file; the index doubles as the pair number in the file tag.
void PhyFreqDomainConfig::writeIrtFiles(bool retrievalDone) {
  for (std::size_t i = 1; i < irt_int0_to_inti.size(); ++i)
    writeIrtFile(static_cast<int>(i), irt_int0_to_inti[i], retrievalDone);
}

// Amplitudes come from records[1]. Without retrieval two files are made, a "v" file with just a
// header and a full "s" file, which is the pair readIrtFile opens. With retrieval a single ".irtr"
// file is written, restricted to the retrieval band.
void PhyFreqDomainConfig::writeIrtFile(int pair, InterfacePairEntry& entry, bool retrievalDone) {
  const std::vector<IrtFrequencyRecord>& lines = entry.records[1];
  const int n = std::min(numW, static_cast<int>(lines.size()));
  int first = 0, end = n;
  if (retrievalDone) {
    // The factor just below 1 lets a frequency that equals the limit up to rounding count as
    // inside. With frequencies 1, 2, 3, 4 and a limit of 2, first becomes 1; if no frequency
    // reaches the limit, it stays 0.
    if (hasFirst_wRetrieval) {
      first = 0;
      for (int k = 0; k < n; ++k)
        if (frequencyList[static_cast<std::size_t>(k)].value >= 0.9999999 * first_wRetrieval) {
          first = k;
          break;
        }
    }
    // Walks down from the top and sets end one past the last kept index. With frequencies 1, 2, 3,
    // 4 and a limit of 3, k stops at 2 and end is 3. If the walk gets down to first, end is n.
    if (hasLast_wRetrieval) {
      int k = n - 1;
      while (k > first && frequencyList[static_cast<std::size_t>(k)].value >= 1.0000001 * last_wRetrieval)
        --k;
      end = k == first ? n : std::min(k + 1, n);
    }
  }
  const int count = std::max(end - first, 0);
  const std::string base = "../" + outputRootFolder + "_IncRefTrans_";
  const std::string tag = interfaceTag(pair);
  entry.fileNames = {base + "v" + tag + ".irt", base + "s" + tag + ".irt"};
  auto open = [](std::ofstream& out, const std::string& name) {
    out.open(name);
    if (!out.is_open()) {
      console() << "fileName\t" << name << "\n";
      QB_FATAL("Cannot open fileName to write FD retrieval irtr output");
    }
  };
  std::ofstream s;
  if (!retrievalDone) {
    std::ofstream v;
    open(v, entry.fileNames[0]);
    v << "numW\t" << count << "\tretrievalDone\t" << 0 << "\n";
    open(s, entry.fileNames[1]);
    s.precision(17);
  } else {
    open(s, base + "s" + tag + ".irtr");
  }
  s << "numW\t" << count << "\tretrievalDone\t" << (retrievalDone ? 1 : 0) << "\n";
  // The power balance may come from the other record list than the amplitudes, yet both are
  // addressed by the same frequency index k.
  const std::vector<IrtFrequencyRecord>& balance =
      entry.records[static_cast<std::size_t>(valueIndices[1] == 0 ? 0 : 1)];
  for (int k = first; k < end; ++k) {
    const IrtFrequencyRecord& r = lines[static_cast<std::size_t>(k)];
    // Drops to 0 only when a retrieval was done and its denominator was small; a record without
    // retrieval reports 1.
    const int acc = !r.retrieval.retrievalDone ? 1 : (r.retrieval.denomSmall ? 0 : 1);
    s << "acc\t" << acc << "\tw\t" << r.w << "\tf\t" << r.w / (2.0 * kPi);
    // In an ".irt" file the reader expects the incident amplitude directly after the frequency, so
    // records written there must not carry a finished retrieval.
    if (r.retrieval.retrievalDone) {
      s << "\t";
      r.retrieval.print(s);
    }
    // readIrtFile skips the labels without comparing them, so the order of these pairs must stay
    // the same in both methods.
    s << "\tinc\t" << C{r.inc} << "\tref\t" << C{r.ref} << "\trefCoef\t" << C{r.refCoef}
      << "\ttrans\t" << C{r.trans} << "\ttransCoef\t" << C{r.transCoef};
    if (retrievalDone) {
      s << "\t";
      writePowerBalance(s, balance, k);
    }
    s << "\n";
  }
}

// Sizes both record lists from the file headers, then reads the files in step. The "s" file sets
// the number of rounds and must be complete.
void PhyFreqDomainConfig::readIrtFile(int pair, InterfacePairEntry& entry) {
  const std::string base = "../" + outputRootFolder + "_IncRefTrans_";
  const std::string tag = interfaceTag(pair);
  std::ifstream files[2];
  int counts[2] = {0, 0};
  const char* const suffixes[2] = {"v", "s"};
  for (int m = 0; m < 2; ++m) {
    const std::string name = base + suffixes[m] + tag + ".irt";
    files[m].open(name);
    if (!files[m].is_open()) {
      const std::string backup = base + suffixes[m] + ".irt";
      // Pair 1 alone may fall back to a name without the interface tag.
      if (pair == 1) files[m].open(backup);
      if (!files[m].is_open()) {
        console() << "fileName\t" << name << "\nfileNameBK\t" << backup << "\n";
        QB_FATAL("Cannot open file");
      }
    }
    std::string word;
    int done = 0;
    if (!(files[m] >> word >> counts[m] >> word >> done) || counts[m] < 0)
      QB_FATAL("the reflection/transmission file " + name + " has no header");
    // The count comes from the file, so it is checked before it sizes a vector.
    checkInputCount(counts[m], "the reflection/transmission file " + name, "frequencies");
    entry.records[static_cast<std::size_t>(m)].assign(static_cast<std::size_t>(counts[m]),
                                                      IrtFrequencyRecord());
  }
  bool vReadable = true;
  for (int r = 0; r < counts[1]; ++r) {
    for (int m = 0; m < 2; ++m) {
      if (r >= counts[m] || (m == 0 && !vReadable)) continue;
      std::istream& in = files[m];
      IrtFrequencyRecord& rec = entry.records[static_cast<std::size_t>(m)][static_cast<std::size_t>(r)];
      std::string word;
      int acc = 0;
      double w = 0.0, f = 0.0;
      cplx inc, ref, refCoef, trans, transCoef;
      // The chain stops at the first token that fails. Values go into locals first, so a record
      // that breaks off midway leaves the stored one untouched; acc and f are parsed only to move
      // past them.
      const bool ok = (in >> word >> acc >> word) && readNumberToken(in, w) && (in >> word) &&
                      readNumberToken(in, f) && (in >> word) && readComplexValue(in, inc) &&
                      (in >> word) && readComplexValue(in, ref) && (in >> word) &&
                      readComplexValue(in, refCoef) && (in >> word) &&
                      readComplexValue(in, trans) && (in >> word) &&
                      readComplexValue(in, transCoef);
      if (!ok) {
        // The "v" file holds its header alone: its records keep their defaults.
        if (m == 0) {
          vReadable = false;
          continue;
        }
        QB_FATAL("the reflection/transmission file " + base + "s" + tag + ".irt ends inside record " +
                 std::to_string(r));
      }
      rec.w = w;
      rec.inc = inc;
      rec.ref = ref;
      rec.refCoef = refCoef;
      rec.trans = trans;
      rec.transCoef = transCoef;
    }
  }
}

// Writes the balance of record a as label and value pairs. Outside the Poynting window the same
// columns appear with pComp 0 and sentinels, so lines stay aligned.
void PhyFreqDomainConfig::writePowerBalance(std::ostream& out,
                                            const std::vector<IrtFrequencyRecord>& records,
                                            int a) const {
  cplx incp = kSentinel, rcp = kSentinel, tcp = kSentinel, acp = kSentinel, dmc = kSentinel;
  // Slots 0 to 2 belong to the directions, slot 3 to the total.
  std::array<cplx, 4> prc, ptc, pac, dsc;
  prc.fill(kSentinel);
  ptc.fill(kSentinel);
  pac.fill(kSentinel);
  dsc.fill(kSentinel);
  std::array<int, 4> act{{0, 0, 0, 0}};
  const bool inWindow = poyntingFirst <= a && a < poyntingEnd &&
                        a < static_cast<int>(records.size());
  if (inWindow) {
    const IrtFrequencyRecord& P = records[static_cast<std::size_t>(a)];
    // Slot 3 accumulates over the directions, so it must start from zero instead of the sentinel.
    dsc[3] = 0.0;
    bool incidentMet = false;
    // firstActiveDirection can be negative when no direction is active, hence the lower bound; h <
    // 3 keeps the loop out of the total's slot.
    for (int h = std::max(firstActiveDirection, 0); h < numDirections && h < 3; ++h) {
      if (!activeDirections[static_cast<std::size_t>(h)] ||
          h >= static_cast<int>(P.directions.size()))
        continue;
      const std::size_t hh = static_cast<std::size_t>(h);
      act[hh] = 1;
      const DirectionPowerRecord& D = P.directions[hh];
      // These have no direction index: each active direction overwrites them, and the last one's
      // values are written.
      incp = D.incp;
      rcp = D.refSSlabp;
      tcp = D.transSSlabp;
      acp = 1.0 - rcp - tcp;
      prc[hh] = D.sumTR.prc;
      ptc[hh] = D.sumTR.ptc;
      const bool incident = waveConf.incidentDirections[hh];
      // Power is counted relative to an incident power of 1, credited to the incident direction
      // alone. Sums of 0.3 and 0.6 there leave 0.1, while another direction with 0.02 and 0.03
      // gets -0.05.
      pac[hh] = (incident ? 1.0 : 0.0) - prc[hh] - ptc[hh];
      const cplx mode0 = D.compTR.empty() ? cplx(0.0, 0.0) : D.compTR[0].prc + D.compTR[0].ptc;
      // The incident share cancels, leaving the first mode minus the sum over modes. With a first
      // mode of 0.8 and sums of 0.9, this is 0.8 + 0.1 - 1 = -0.1.
      dsc[hh] = mode0 + pac[hh] - (incident ? 1.0 : 0.0);
      if (incident) {
        dmc = mode0 - 1.0;
        incidentMet = true;
      }
      dsc[3] += dsc[hh];
    }
    // The totals are taken from the record's own total entry, not added up from the directions
    // above.
    prc[3] = P.total.sumTR.prc;
    ptc[3] = P.total.sumTR.ptc;
    act[3] = 1;
    pac[3] = 1.0 - prc[3] - ptc[3];
    // Combines the incident direction's first mode with the absorption of all directions: 0.8 - 1
    // + 0.05 gives -0.15.
    dmc = dmc + pac[3];
    (void)incidentMet;
  }
  out << "pComp\t" << (inWindow ? 1 : 0) << "\tincp\t" << C{incp} << "\trcp\t" << C{rcp}
      << "\ttcp\t" << C{tcp} << "\tacp\t" << C{acp};
  for (std::size_t k = 0; k < 4; ++k)
    out << "\tact" << k << "\t" << act[k] << "\tprcSum" << k << "\t" << C{prc[k]} << "\tptcSum" << k
        << "\t" << C{ptc[k]} << "\tpacSum" << k << "\t" << C{pac[k]};
  out << "\tdeltaSumaDirMainConst\t" << C{dmc};
  for (std::size_t k = 0; k < 4; ++k) out << "\tdeltaSumaConst" << k << "\t" << C{dsc[k]};
}

// A negative direction selects the total. Otherwise the caller must have checked that the record
// holds that direction, since the index is not tested here.
void PhyFreqDomainConfig::writePoyntingLine(const IrtFrequencyRecord& r, int direction,
                                            std::ostream& out) const {
  out << "w\t" << r.w << "\tinc\t" << C{r.inc} << "\trc\t" << C{r.refCoef} << "\ttc\t"
      << C{r.transCoef} << "\taccRet\t" << (r.retrieval.valid ? 1 : 0) << "\t";
  r.retrieval.printShort(out);
  out << "\t";
  if (direction < 0) out << r.total;
  else out << r.directions[static_cast<std::size_t>(direction)];
  out << "\n";
}

// Writes one Poynting file per active direction, a summary, and the mode coefficient files, all
// over the same half-open frequency window.
void PhyFreqDomainConfig::writeDirectionFiles(const std::vector<IrtFrequencyRecord>& records,
                                              int pair) {
  const int first = poyntingFirst;
  const int end = std::min(poyntingEnd, static_cast<int>(records.size()));
  // Returns before any file is created; the code below relies on a record existing at first.
  if (end <= first || firstActiveDirection < 0) return;
  InterfaceDataHolder& holder = dataHolder[static_cast<std::size_t>(pair)];
  std::vector<std::ofstream> files(static_cast<std::size_t>(numDirections));
  std::string name;
  for (int d = 0; d < numDirections; ++d) {
    if (!activeDirections[static_cast<std::size_t>(d)]) continue;
    holder.fileName(name, 2, d, d);
    openOutput(files[static_cast<std::size_t>(d)], name);
    files[static_cast<std::size_t>(d)] << "numW\t" << (end - first) << "\n";
  }
  // The last argument is kept above firstActiveDirection, whereas a direction's own file passes
  // two equal values.
  holder.fileName(name, 2, firstActiveDirection,
                  std::max(firstActiveDirection + 1, numDirections));
  std::ofstream summary;
  openOutput(summary, name);
  summary << "numW\t" << (end - first) << "\n";
  for (int k = first; k < end; ++k) {
    const IrtFrequencyRecord& r = records[static_cast<std::size_t>(k)];
    for (int d = 0; d < numDirections; ++d)
      if (activeDirections[static_cast<std::size_t>(d)] && d < static_cast<int>(r.directions.size()))
        writePoyntingLine(r, d, files[static_cast<std::size_t>(d)]);
    writePoyntingLine(r, -1, summary);
  }
  // Per-mode reflectance, transmittance and absorbance per direction and summed.
  const int n = static_cast<int>(records[static_cast<std::size_t>(first)].directions.size());
  // The extra slot at n holds the sum over directions, whose file name ends in "s" where the
  // others have a number.
  std::vector<std::ofstream> outputs(static_cast<std::size_t>(n + 1));
  std::vector<bool> kept(static_cast<std::size_t>(n + 1), false);
  for (int o = 0; o <= n; ++o) {
    // The first record of the window decides which directions get a file. Testing o < n first
    // keeps the sum's slot from indexing past the directions.
    if (o < n && records[static_cast<std::size_t>(first)].directions[static_cast<std::size_t>(o)].compTR.empty())
      continue;
    kept[static_cast<std::size_t>(o)] = true;
    const std::string fileName = "../" + outputRootFolder +
                                 "higherOrderReflectanceTransmittanceAbsorbance_dir" +
                                 (o < n ? std::to_string(o) : std::string("s")) +
                                 interfaceTag(pair) + ".coef";
    openOutput(outputs[static_cast<std::size_t>(o)], fileName);
    outputs[static_cast<std::size_t>(o)] << "spatialFldCoef\t" << (end - first) << "\n";
  }
  // One block per frequency: a heading, then the R, T and A lists, each preceded by its own length
  // because lengths may differ. The heading's i is the index in the full record list, so a window
  // starting at 4 begins with i 4.
  auto writeLists = [](std::ostream& out, int f, double w, const CoefficientLists& lists) {
    out << "i\t" << f << "\tw\t" << w << "\tsz\t" << 3 << "\n";
    for (const std::vector<cplx>* list : {&lists.R, &lists.T, &lists.A}) {
      out << "\tncoef\t" << list->size();
      for (const cplx& z : *list) out << "\t" << C{z};
      out << "\n";
    }
    out << "\n";
  };
  std::vector<CoefficientLists> lists(static_cast<std::size_t>(n));
  for (int k = first; k < end; ++k) {
    const IrtFrequencyRecord& r = records[static_cast<std::size_t>(k)];
    for (int o = 0; o < n; ++o) {
      CoefficientLists& l = lists[static_cast<std::size_t>(o)];
      // The lists are reused between frequencies. Without this reset, a direction skipped below
      // would carry the previous frequency's coefficients into its file and the sum.
      l = CoefficientLists();
      if (o < firstActiveDirection || o >= static_cast<int>(r.directions.size()) ||
          r.directions[static_cast<std::size_t>(o)].compTR.empty())
        continue;
      r.directions[static_cast<std::size_t>(o)].coefficientLists(
          l.R, l.T, l.A, waveConf.incidentDirections[static_cast<std::size_t>(o)]);
    }
    CoefficientLists sum;
    sumCoefficientLists(lists, n, sum);
    // A direction with a file but no modes at this frequency still gets a block, which keeps the
    // number of blocks equal to the header count.
    for (int o = 0; o < n; ++o)
      if (kept[static_cast<std::size_t>(o)])
        writeLists(outputs[static_cast<std::size_t>(o)], k, r.w, lists[static_cast<std::size_t>(o)]);
    writeLists(outputs[static_cast<std::size_t>(n)], k, r.w, sum);
  }
}

}  // namespace qb

// The reflection/transmission evaluation and the record's life: reading the configuration and
// preparing holders and frequency entries, the pass over the interface data files, the reference
// amplitudes of every interface pair, the parameter retrieval, the powers per field direction and
// the incident reference at the slice times.
#include "incident/phyfreqdomainconfig.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"

namespace qb {

using cplx = std::complex<double>;

PhyFreqDomainConfig::PhyFreqDomainConfig() : waveConf(nullptr) {}

PhyFreqDomainConfig::~PhyFreqDomainConfig() {
  // The own run configuration goes first; it clears phyConf when it is still the current run.
  physicsConfig.reset();
}

// The number of spatial modes is the product of the function counts in the directions in use.
// Counts of 3 and 2 in two dimensions give 6 modes; with no direction the product stays 1, so one
// mode remains.
void PhyFreqDomainConfig::setFunctionCounts(FrequencyEntry& entry, double w) const {
  const int d = extractor.dimension;
  int K = 1;
  for (int j = 0; j < 3; ++j) {
    if (j < d) {
      const PhixBasis1D& set = extractor.directionSets[static_cast<std::size_t>(j)];
      entry.counts[static_cast<std::size_t>(j)] =
          set.functionCount(w, entry.indexOptions[static_cast<std::size_t>(j)]);
      K *= entry.counts[static_cast<std::size_t>(j)];
    } else {
      // Zero marks a direction not in use. It is kept out of the product, which it would otherwise
      // turn to zero.
      entry.counts[static_cast<std::size_t>(j)] = 0;
    }
  }
  entry.numModes = K;
}

// Finds where the two field values of direction v stand in the value list, and the factor of their
// product. For electromagnetic waves direction v is the further group v; for other kinds direction
// 0 is the primary group and direction v is the further group v - 1. On false the three outputs
// are left untouched, which computeDirectionPowers relies on.
bool PhyFreqDomainConfig::directionPositions(int v, int& first, int& second, int& code) const {
  const ValueGroup* group = nullptr;
  const std::vector<bool>& tangent = extractor.interfaceComputeTangent;
  // A further group counts only when its index lies in both lists and its tangent part is switched
  // on; a negative index gives none.
  auto further = [&](int j) -> const ValueGroup* {
    if (j < 0 || j >= static_cast<int>(extractor.further.size()) ||
        j >= static_cast<int>(tangent.size()) || !tangent[static_cast<std::size_t>(j)])
      return nullptr;
    return &extractor.further[static_cast<std::size_t>(j)];
  };
  if (waveConf.ft == pt_EM) {
    group = further(v);
  } else if (v == 0) {
    group = extractor.interFaceComputeNormal ? &extractor.primary : nullptr;
  } else {
    group = further(v - 1);
  }
  if (group == nullptr || !group->active() || group->positions.size() < 2 ||
      group->positions[0] < 0 || group->positions[1] < 0)
    return false;
  first = group->positions[0];
  second = group->positions[1];
  code = group->factor;
  return true;
}

// ---- reading and preparing ----

void PhyFreqDomainConfig::readConfig(const std::string& configName) {
  // Reads the configuration and sizes the storage from it. Both setUp and evaluateAndWrite start
  // here, so anything added must suit a run that processes data files and one that reads earlier
  // results.
  std::ifstream in(configName);
  if (!in.is_open()) {
    console() << "configName\t" << configName << "\n";
    QB_FATAL("Cannot open file");
  }
  in >> *this;
  if (intfBulkPP != 0) {
    console() << "Add a function that initializes fields for bulk post-process\n";
    QB_FATAL("Bulk post processing is not implemented");
  }
  // The value map comes first because the number of values is read from the extractor below, and
  // the function counts come before the arrays because they set the number of modes.
  extractor.setUpValueMap(waveConf);
  for (FrequencyEntry& e : frequencyList) setFunctionCounts(e, e.value);
  const std::size_t nv = static_cast<std::size_t>(extractor.numValues);
  for (InterfaceDataHolder& h : dataHolder) {
    // The index order is frequency, value, mode, with zeros at the start. The number of modes may
    // differ between frequencies, so the innermost lists have different lengths.
    h.spatialCoefficients.assign(static_cast<std::size_t>(numW), {});
    for (std::size_t f = 0; f < frequencyList.size(); ++f)
      h.spatialCoefficients[f].assign(
          nv, std::vector<cplx>(static_cast<std::size_t>(frequencyList[f].numModes)));
  }
  if (b_doTimeSlice) {
    const ValsBlock& times = sliceTimes();
    // locate needs ascending times.
    times.requireAscending("the slice times of the frequency-domain analysis");
    numSlices = static_cast<int>(times.vals.size());
    sliceEntries.assign(static_cast<std::size_t>(numSlices), FrequencyEntry());
    // Without slice times the first and final time keep their earlier values, since there is no
    // front element to read.
    if (numSlices > 0) {
      firstSliceTime = times.vals.front();
      finalSliceTime = times.getFinalValue();
      for (int h = 0; h < numSlices; ++h) {
        FrequencyEntry& e = sliceEntries[static_cast<std::size_t>(h)];
        e.value = times.vals[static_cast<std::size_t>(h)];
        // The entry's value is a time here, so the function counts are taken at wEnd, the same for
        // each slice, and not at that value.
        if (b_doTimePhix) setFunctionCounts(e, wEnd);
      }
    }
    for (InterfaceDataHolder& h : dataHolder) {
      h.timeCoefficients.assign(static_cast<std::size_t>(numSlices), {});
      // Same order as the spatial coefficients, with the slice in place of the frequency. Without
      // b_doTimePhix the mode lists are empty.
      for (int s = 0; s < numSlices; ++s)
        h.timeCoefficients[static_cast<std::size_t>(s)].assign(
            nv, std::vector<cplx>(static_cast<std::size_t>(
                    b_doTimePhix ? sliceEntries[static_cast<std::size_t>(s)].numModes : 0)));
      h.sliceStatistics.assign(static_cast<std::size_t>(numSlices), ExtrmmStat(true));
      h.sliceValueTables.assign(static_cast<std::size_t>(numSlices), vTensor<double>());
      h.sliceIntegrals.assign(static_cast<std::size_t>(numSlices), vTensor<double>());
    }
  }
  for (InterfaceDataHolder& h : dataHolder) h.openDataFile();
  extractor.setUp();
  // Last, because it uses the slice times, the value positions and the root folder of the first
  // holder. The arguments are the refinement and order of the quadrature over the entry face.
  writeIncidentReference(3, 4);
}

// ---- the two operations ----

void PhyFreqDomainConfig::setUp(const std::string& configName) {
  // Full run from the interface data: the files are processed before the amplitudes, which are
  // taken from the holders' coefficients, and the amplitudes before the evaluation, which works on
  // the pair records.
  readConfig(configName);
  for (InterfaceDataHolder& h : dataHolder) h.processDataFile(*this, extractor);
  if (irt_int0_to_inti.empty()) QB_FATAL("irt_int0_to_inti does not have the right size");
  // Pair i compares holder 0 with holder i, so entry 0 is no pair and the loops over pairs start
  // at 1.
  for (std::size_t i = 1; i < irt_int0_to_inti.size(); ++i)
    setReferenceAmplitudes(static_cast<int>(i), irt_int0_to_inti[i]);
  // The amplitudes are written before the evaluation, so they are on disk even when it returns
  // false for want of a frequency window.
  evaluated = false;
  writeIrtFiles(false);
  if (evaluateAndWrite(configName, true)) writeIrtFiles(true);
}

// Works in two ways. After setUp the configuration and amplitudes are in memory; otherwise the
// configuration is read again and the pair records, and for the powers the mode coefficients, come
// from files of an earlier run. It returns false when the parameter retrieval finds no frequency
// in its window; the powers are then not computed.
bool PhyFreqDomainConfig::evaluateAndWrite(const std::string& configName, bool configurationRead) {
  const bool write = doParameterRetrieval || doEnergyRetrieval;
  if (!configurationRead) {
    readConfig(configName);
    if (write) {
      if (irt_int0_to_inti.empty()) QB_FATAL("irt_int0_to_inti does not have the right size");
      for (std::size_t i = 1; i < irt_int0_to_inti.size(); ++i)
        readIrtFile(static_cast<int>(i), irt_int0_to_inti[i]);
      if (doEnergyRetrieval) {
        if (static_cast<int>(dataHolder.size()) != szDataHolderTotal)
          QB_FATAL("(dataHolder.size() != szDataHolderTotal)");
        // The powers need the mode coefficients of the holders, whereas the parameter retrieval
        // gets by with the coefficients in the pair records; hence this reading for the energy
        // case alone.
        for (int k = 0; k < szDataHolderRead && k < static_cast<int>(dataHolder.size()); ++k) {
          dataHolder[static_cast<std::size_t>(k)].rootFolder = outputRootFolder;
          dataHolder[static_cast<std::size_t>(k)].readCoefficients(*this);
        }
      }
    }
  }
  // Material values are retrieved for pair 1 only, while the powers below are computed for each
  // pair.
  if (write && !noAmbient && irt_int0_to_inti.size() > 1) {
    if (!retrieveParameters(irt_int0_to_inti[1])) return false;
  }
  if (doEnergyRetrieval) {
    // Selects one of the two record vectors that setReferenceAmplitudes fills. retrieveParameters
    // uses the same index, so powers and material values belong to the same field value.
    const int s = valueIndices[1];
    QB_CHECK(s == 0 || s == 1, "the value index " + std::to_string(s) + " names no record vector");
    for (std::size_t i = 1; i < irt_int0_to_inti.size(); ++i) {
      std::vector<IrtFrequencyRecord>& records = irt_int0_to_inti[i].records[static_cast<std::size_t>(s)];
      // A pair without a window or an active direction gets no direction files, and the loop goes
      // on with the next pair.
      if (computeDirectionPowers(records, static_cast<int>(i)))
        writeDirectionFiles(records, static_cast<int>(i));
    }
  }
  evaluated = true;
  if (write) writeIrtFiles(true);
  return true;
}

// ---- amplitudes ----

void PhyFreqDomainConfig::setReferenceAmplitudes(int pair, InterfacePairEntry& entry) {
  // Turns the first spatial mode of holder 0 into the reflected amplitude and that of holder pair
  // into the transmitted one, then divides both by the incident amplitude. It does this for both
  // value indices at each frequency.
  QB_CHECK(!dataHolder.empty() && pair >= 0 && pair < static_cast<int>(dataHolder.size()),
           "interface pair " + std::to_string(pair) + " has no holder");
  const InterfaceDataHolder& h0 = dataHolder[0];
  const InterfaceDataHolder& hi = dataHolder[static_cast<std::size_t>(pair)];
  const std::size_t F = h0.spatialCoefficients.size();
  if (F == 0) return;
  double a = 1.0;
  // The product runs over the directions within the interface: two in three dimensions, none in
  // one dimension, where it stays 1. Lengths 2 and 8 give 16 and so a factor of 0.25 for the mode
  // coefficients.
  for (int j = 0; j <= bulkSpaceDim - 2; ++j) a *= waveConf.projectionLength(0, j);
  const double norm = 1.0 / std::sqrt(a);
  entry.records[0].assign(F, IrtFrequencyRecord());
  entry.records[1].assign(F, IrtFrequencyRecord());
  for (std::size_t e = 0; e < F && e < frequencyList.size(); ++e) {
    const double w = frequencyList[e].value;
    cplx A0, A1;
    waveConf.incidentAmplitudes(static_cast<int>(e), w, A0, A1);
    for (std::size_t s = 0; s < 2; ++s) {
      const int v = valueIndices[s];
      IrtFrequencyRecord& r = entry.records[s][e];
      r.w = w;
      r.inc = s == 0 ? A0 : A1;
      // Both holders must have this value with at least one mode. The tests go from the outer list
      // to the inner one, because each makes the next index valid.
      const bool hasMode = v >= 0 && static_cast<std::size_t>(v) < h0.spatialCoefficients[e].size() &&
                           !h0.spatialCoefficients[e][static_cast<std::size_t>(v)].empty() &&
                           e < hi.spatialCoefficients.size() &&
                           static_cast<std::size_t>(v) < hi.spatialCoefficients[e].size() &&
                           !hi.spatialCoefficients[e][static_cast<std::size_t>(v)].empty();
      if (!hasMode) {
        // Reported for the first of the two values only, so that a frequency gives at most one
        // message.
        if (s == 0)
          std::cerr << "frequency " << w << " of interface pair " << pair
                    << " has no spatial mode: reflection and transmission are set to 0\n";
        // The frequency and the incident amplitude stay in the record, and the zeros keep it
        // usable for the evaluation.
        r.ref = r.trans = r.refCoef = r.transCoef = 0.0;
        continue;
      }
      r.ref = norm * h0.spatialCoefficients[e][static_cast<std::size_t>(v)][0];
      r.trans = norm * hi.spatialCoefficients[e][static_cast<std::size_t>(v)][0];
      // An incident amplitude of zero, or close to it, would make the quotients infinite or not a
      // number. The coefficients become 0 then, while ref and trans keep their values.
      if (std::abs(r.inc) < 2.2250738585072014e-298) {
        r.refCoef = r.transCoef = 0.0;
      } else {
        r.refCoef = r.ref / r.inc;
        r.transCoef = r.trans / r.inc;
      }
    }
  }
}

// ---- retrieval ----

namespace {

// The first index with w >= 0.9999999 first (or 0), and the end of the window from the downward
// scan against 1.0000001 last; false when there is no window.
bool frequencyWindow(const std::vector<FrequencyEntry>& list, int numW, bool hasFirst,
                     double first, bool hasLast, double last, int& begin, int& end) {
  begin = 0;
  if (hasFirst) {
    begin = -1;
    // The scan takes the first match, so it relies on ascending frequencies. The factor just below
    // 1 lets a value that rounding left slightly under the limit still count.
    for (int k = 0; k < numW; ++k)
      if (list[static_cast<std::size_t>(k)].value >= 0.9999999 * first) {
        begin = k;
        break;
      }
    if (begin < 0) return false;
  }
  end = numW;
  if (hasLast) {
    // Values 1, 2, 3 with last = 2 drop the 3 and give end = 2, one past the last index used. The
    // scan stops at begin, and that counts as no window, so a window with an upper limit holds at
    // least two frequencies.
    int k = numW - 1;
    while (k > begin && list[static_cast<std::size_t>(k)].value >= 1.0000001 * last) --k;
    if (k == begin) return false;
    end = std::min(k + 1, numW);
  }
  // Without limits the window is the whole list, and this test then rejects an empty one.
  return end > begin;
}

}  // namespace

bool PhyFreqDomainConfig::retrieveParameters(InterfacePairEntry& entry) {
  const int s = valueIndices[1];
  QB_CHECK(s == 0 || s == 1, "the value index " + std::to_string(s) + " names no record vector");
  std::vector<IrtFrequencyRecord>& records = entry.records[static_cast<std::size_t>(s)];
  // Records may be fewer than the frequencies, so the window is limited to the shorter of the two
  // and the index k is valid in both.
  const int n = std::min(numW, static_cast<int>(records.size()));
  if (!frequencyWindow(frequencyList, n, hasFirst_wRetrieval, first_wRetrieval, hasLast_wRetrieval,
                       last_wRetrieval, retrievalFirst, retrievalEnd))
    return false;
  // A negative speed means that none was given. The replacement is the speed of region 1 for the
  // wave mode, limited to 0 to 2, and it is stored in the member, so later calls use it too.
  if (waveSpeedFirst_w < 0)
    waveSpeedFirst_w = waveConf.c[1][static_cast<std::size_t>(std::max(0, std::min(2, waveConf.wmode)))];
  // Points to the last successful retrieval in the same vector. It starts empty, so the first
  // frequency has no reference and works from psFirst_w and the reference speed.
  const SParaRetrieval* previous = nullptr;
  for (int k = retrievalFirst; k < retrievalEnd; ++k) {
    IrtFrequencyRecord& P = records[static_cast<std::size_t>(k)];
    const double w = frequencyList[static_cast<std::size_t>(k)].value;
    cplx eps, mu, z, c;
    // The surrounding material is evaluated anew at each frequency, on the side the wave comes
    // from, since it may depend on w.
    waveConf.regionFrequencyMaterial(eps, mu, z, c, w, waveConf.incidentSide, waveConf.wmode);
    SParaRetrieval& r = P.retrieval;
    r.eps0 = eps;
    r.mu0 = mu;
    r.slabThickness = waveConf.W;
    r.w = w;
    r.S11 = P.refCoef;
    r.S21 = P.transCoef;
    const bool ok = r.retrieve(psType, psFirst_w, waveSpeedFirst_w, previous);
    // Placed before the output parameters are set and before previous moves on, so it still
    // compares with the preceding frequency and not with itself.
    r.makeRealWaveNumberPositive(previous);
    waveConf.setRetrievalOutputs(r.eps, r.mu, r.paraA, r.paraB);
    evaluated = true;
    // After a failure the next frequency is compared with the last one that succeeded.
    if (ok) previous = &r;
  }
  return true;
}

// ---- powers per direction ----

bool PhyFreqDomainConfig::computeDirectionPowers(std::vector<IrtFrequencyRecord>& records,
                                                 int pair) {
  // For each frequency in the window, fills one power record per active direction from the mode
  // coefficients and adds them up in total. False means that nothing was computed, either for lack
  // of a window or of an active direction.
  const int n = std::min(numW, static_cast<int>(records.size()));
  if (!frequencyWindow(frequencyList, n, hasFirst_wRetrievalPoynting, first_wRetrievalPoynting,
                       hasLast_wRetrievalPoynting, last_wRetrievalPoynting, poyntingFirst,
                       poyntingEnd)) {
    poyntingCount = 0;
    return false;
  }
  poyntingCount = poyntingEnd - poyntingFirst;
  directionKeyOffset = waveConf.ft == pt_EM ? 1 : 0;
  // Direction v is active when its value group is; the number of directions is one more than the
  // largest active one.
  std::array<int, 3> p0{{-1, -1, -1}}, p1{{-1, -1, -1}}, codes{{-1, -1, -1}};
  numDirections = 0;
  for (int v = 0; v < 3; ++v)
    if (directionPositions(v, p0[static_cast<std::size_t>(v)], p1[static_cast<std::size_t>(v)],
                           codes[static_cast<std::size_t>(v)]))
      numDirections = v + 1;
  // Inactive directions below the largest active one keep their place: active 0 and 2 give three
  // entries, true, false, true. The array index is thus the direction itself.
  activeDirections.assign(static_cast<std::size_t>(numDirections), false);
  firstActiveDirection = -1;
  for (int v = 0; v < numDirections; ++v) {
    // The position is still -1 from the initial value when directionPositions returned false.
    if (p0[static_cast<std::size_t>(v)] < 0) continue;
    activeDirections[static_cast<std::size_t>(v)] = true;
    if (firstActiveDirection < 0) firstActiveDirection = v;
  }
  if (firstActiveDirection < 0) return false;
  QB_CHECK(pair > 0 && pair < static_cast<int>(dataHolder.size()),
           "interface pair " + std::to_string(pair) + " has no holder");
  const int r0 = waveConf.incidentSide;
  // Region behind the interface: for pair 1 the transmitted side, for further pairs region 1.
  const int r1 = pair == 1 ? waveConf.transmittedSide : 1;
  const double s0 = dataHolder[0].normalDir4Energy;
  const double s1 = dataHolder[static_cast<std::size_t>(pair)].normalDir4Energy;
  const double g = waveConf.regionLoadFactor[static_cast<std::size_t>(r0)];
  const InterfaceDataHolder& h0 = dataHolder[0];
  const InterfaceDataHolder& hi = dataHolder[static_cast<std::size_t>(pair)];
  for (int k = poyntingFirst; k < poyntingEnd; ++k) {
    IrtFrequencyRecord& P = records[static_cast<std::size_t>(k)];
    const double w = frequencyList[static_cast<std::size_t>(k)].value;
    cplx eps, mu, q0, q1, c;
    waveConf.regionFrequencyMaterial(eps, mu, q0, c, w, r0, waveConf.wmode);
    waveConf.regionFrequencyMaterial(eps, mu, q1, c, w, r1, waveConf.wmode);
    // std::norm is the squared magnitude. An incident amplitude 3 + 4i has 25, so a load factor of
    // 2 gives an incident power of 25.
    const double pInc = 0.5 * g * std::norm(P.inc);
    const double R = hasAmbient ? std::norm(P.refCoef) : 0.0;
    cplx T;
    // A zero or non-finite value behind the interface leaves the ratio undefined. Not-a-number is
    // stored so that the gap shows in the results instead of a plausible figure.
    if (!std::isfinite(q1.real()) || !std::isfinite(q1.imag()) || q1 == cplx(0.0, 0.0)) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      T = cplx(nan, nan);
    } else {
      // The squared transmission coefficient is weighted by the ratio of the two regions' values,
      // as both sides may differ: magnitude 0.5 with q0 = 1 and q1 = 0.5 gives 0.25 / 0.5 = 0.5.
      T = std::norm(P.transCoef) * q0 / q1;
    }
    // Both are reset here because total is built by adding; a second evaluation would otherwise
    // count the earlier one again. Inactive directions keep the default record.
    P.directions.assign(static_cast<std::size_t>(numDirections), DirectionPowerRecord());
    P.total = DirectionPowerRecord();
    for (int d = 0; d < numDirections; ++d) {
      if (!activeDirections[static_cast<std::size_t>(d)]) continue;
      const std::size_t a = static_cast<std::size_t>(p0[static_cast<std::size_t>(d)]);
      const std::size_t b = static_cast<std::size_t>(p1[static_cast<std::size_t>(d)]);
      // Checked before the indexing below, since coefficients read from files may not match the
      // present configuration.
      QB_CHECK(static_cast<std::size_t>(k) < h0.spatialCoefficients.size() &&
                   static_cast<std::size_t>(k) < hi.spatialCoefficients.size() &&
                   std::max(a, b) < h0.spatialCoefficients[static_cast<std::size_t>(k)].size() &&
                   std::max(a, b) < hi.spatialCoefficients[static_cast<std::size_t>(k)].size(),
               "the coefficients of interface pair " + std::to_string(pair) +
                   " do not hold the values of direction " + std::to_string(d));
      DirectionPowerRecord& D = P.directions[static_cast<std::size_t>(d)];
      D.incp = cplx(pInc, 0.0);
      D.refSSlabp = cplx(R, 0.0);
      D.transSSlabp = T;
      // a and b are the positions of the two field values whose product gives the power; i0 takes
      // them from holder 0 and ii from the holder of this pair.
      InterfaceModeCoefficients i0{h0.spatialCoefficients[static_cast<std::size_t>(k)][a],
                                   h0.spatialCoefficients[static_cast<std::size_t>(k)][b]};
      InterfaceModeCoefficients ii{hi.spatialCoefficients[static_cast<std::size_t>(k)][a],
                                   hi.spatialCoefficients[static_cast<std::size_t>(k)][b]};
      D.accumulateModes(pInc, 0.5, waveConf.crossSectionArea, i0, ii,
                        codes[static_cast<std::size_t>(d)], s0, s1, hasAmbient);
      P.total += D;
    }
  }
  return true;
}

// ---- incident reference ----

void PhyFreqDomainConfig::writeIncidentReference(int refinement, int order) {
  // Samples the incident wave at the slice times on the entry face and gathers the same kind of
  // statistics as for an interface, so that the results can be compared with the undisturbed wave.
  // Nothing is written without slices.
  if (!b_doTimeSlice || numSlices < 1) return;
  if (numSlices < 2) {
    std::cerr << "one slice time only: the incident reference files are not written (their time "
                 "weights need two)\n";
    return;
  }
  const int incidentDirection = waveConf.ft == pt_EM ? 0 : waveConf.wmode;
  int pos0 = -1, pos1 = -1, code = -1;
  if (!directionPositions(incidentDirection, pos0, pos1, code)) {
    std::cerr << "the incident direction " << incidentDirection
              << " has no active value group: the incident reference files are not written\n";
    return;
  }
  std::vector<std::array<double, 3>> points;
  std::vector<double> weights;
  // A wave travelling to the right enters at the lower x face, one travelling to the left at the
  // upper face.
  const bool low = waveConf.waveDir == wd_right;
  // One point is enough when the wave does not vary over the face, and is the only choice without
  // a shape to integrate over. Its weight is the whole cross section, so integrals keep their
  // size.
  if (bulkSpaceDim == 1 || waveConf.spacetime_incidentFunction.isSpatiallyConstant() ||
      !waveConf.o_shape.isRead()) {
    std::array<double, 3> p{{low ? waveConf.o_shape.minVs[0] : waveConf.o_shape.maxVs[0], 0.0, 0.0}};
    points.push_back(p);
    weights.push_back(waveConf.crossSectionArea);
  } else {
    waveConf.o_shape.faceQuadrature(0, low, refinement, order, points, weights);
  }
  const std::vector<double>& t = sliceTimes().vals;
  const int H = numSlices;
  std::vector<double> tau(static_cast<std::size_t>(H), 0.0);
  // Trapezoidal weights: each time gets half the distance to its neighbours. Times 0, 1, 3 give
  // 0.5, 1.5, 1, which add up to the span of 3. Two times are the least that give end weights.
  tau[0] = (t[1] - t[0]) / 2;
  tau[static_cast<std::size_t>(H - 1)] = (t[static_cast<std::size_t>(H - 1)] - t[static_cast<std::size_t>(H - 2)]) / 2;
  for (int h = 1; h < H - 1; ++h)
    tau[static_cast<std::size_t>(h)] = (t[static_cast<std::size_t>(h + 1)] - t[static_cast<std::size_t>(h - 1)]) / 2;
  // A local holder that is not part of dataHolder. It needs neither a data file nor coefficients,
  // just the statistics and the fields set here.
  InterfaceDataHolder reference;
  reference.rootFolder = dataHolder.empty() ? outputRootFolder : dataHolder[0].rootFolder;
  reference.interfaceFlag = 2001;
  reference.cofacetFlags = {1001};
  reference.sliceStatistics.assign(static_cast<std::size_t>(H), ExtrmmStat(true));
  const int nv = extractor.numValues;
  vTensor<double> sample;
  sample.setOrderDimType(1, nv, tenFULL);
  std::vector<double> values(static_cast<std::size_t>(nv), 0.0);
  VECTOR space(3);
  gLoc loc;
  const std::vector<const ValueGroup*> groups = extractor.activeGroups();
  for (int h = 0; h < H; ++h) {
    for (std::size_t j = 0; j < points.size(); ++j) {
      for (int r = 0; r < 3; ++r) space(r) = points[j][static_cast<std::size_t>(r)];
      double first = 0.0, second = 0.0;
      int fc = 0, sc = 0;
      waveConf.getIncidentValue(space, t[static_cast<std::size_t>(h)], first, second, fc, sc);
      // Cleared for each sample, so that values outside the incident direction are zero and
      // nothing remains from the previous point.
      std::fill(values.begin(), values.end(), 0.0);
      values[static_cast<std::size_t>(pos0)] = first;
      values[static_cast<std::size_t>(pos1)] = second;
      if (extractor.interfaceIntegrateEnergy)
        for (const ValueGroup* g : groups) {
          // The energy value stands right after its two field values, which is why p - 2 and p - 1
          // are read; they must be set first. Values 3 and 0.5 with factor and direction sign 1
          // give 1.5, and groups of other directions give 0.
          const int p = g->positions[2];
          if (p > 0)
            values[static_cast<std::size_t>(p)] = waveConf.waveDirSign * g->factor *
                                                  values[static_cast<std::size_t>(p - 2)] *
                                                  values[static_cast<std::size_t>(p - 1)];
        }
      for (int v = 0; v < nv; ++v) sample[v] = values[static_cast<std::size_t>(v)];
      // The location is the three space coordinates followed by the time; the ids name the slice
      // and the point, so an extreme value can be traced to its sample.
      loc.crd.assign(points[j].begin(), points[j].end());
      loc.crd.push_back(t[static_cast<std::size_t>(h)]);
      loc.ids = {h, static_cast<std::int64_t>(j)};
      // The statistics over space and time use the product of both weights, those of a single
      // slice the space weight alone. A point weight of 2 and a time weight of 0.5 give 1 and 2.
      reference.spaceTimeStatistics.updateMaxMin(sample, loc, weights[j] * tau[static_cast<std::size_t>(h)]);
      reference.sliceStatistics[static_cast<std::size_t>(h)].updateMaxMin(sample, loc, weights[j]);
    }
  }
  // The statistics per slice are written first, then the summary over space and time goes to a
  // file of its own.
  reference.writeTimeStatistics(*this, H);
  std::string name;
  reference.fileName(name, 3);
  std::ofstream out(name);
  if (!out.is_open()) QB_FATAL("cannot open the file " + name + " for writing");
  out << reference.spaceTimeStatistics << "\n";
}

}  // namespace qb

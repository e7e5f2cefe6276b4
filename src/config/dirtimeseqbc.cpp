/*
 * Reads per-direction boundary loadings from a keyword block and turns interior traction and
 * velocity into boundary (star) values at a given time. The block reader fills one list of
 * loadings per direction and then hands the direction's outside impedance to loadings that have
 * none. DirTimeSeqBC::evaluate walks each list from its end and takes the first loading that
 * accepts the time. BCLoading::evaluate computes the values and their derivatives, and may store
 * an outside impedance in the loading, so neither evaluation is const.
 */
#include "config/dirtimeseqbc.h"

#include <algorithm>
#include <istream>
#include <string>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "linalg/lasettingsreading.h"
#include "functions/loadramp.h"

namespace qb {

namespace {

const char* const kBlockName = "time-sequence boundary block";


} // namespace

// Sets only the non-zero derivatives and their flags, so result must come in freshly constructed.
// The impedance must be non-zero wherever a branch divides by it.
bool BCLoading::evaluate(double tractionIn, double velocityIn, double time, double impedance,
                         DirBCStarValues& result) {
  const double tau = time - timeStartLoading;
  if (tau < 0.0) return false;
  const double f = rampValue(tau, rampType, rampRiseTime, loadBaseValue, rampFinalTime);
  const double Z = impedance;
  switch (bcType) {
  case bc_Dirichlet: {
    // A traction load becomes a velocity through f / Z; off and partial both take f as the
    // velocity. The traction passes through from the interior, hence its derivative of 1.
    const double g = loadTraction == oo_on ? f / Z : f;
    result.tractionStar = tractionIn;
    result.velocityStar = g;
    result.dTractionStar_dTraction = 1.0;
    result.zero_dTractionStar_dTraction = false;
    break;
  }
  case bc_Neumann: {
    // The mirror case: a velocity load becomes a traction through f * Z, while on and partial take
    // f as the traction.
    const double g = loadTraction == oo_off ? f * Z : f;
    result.tractionStar = g;
    result.velocityStar = velocityIn;
    result.dVelocityStar_dVelocity = 1.0;
    result.zero_dVelocityStar_dVelocity = false;
    break;
  }
  case bc_Transmitting: {
    // Stored in the loading, so later evaluations keep this first impedance even if the interior
    // one changes.
    if (Zout < 0.0) Zout = Z;
    const double Zo = Zout;
    const double g = loadTraction == oo_off ? Zo * f : f;
    const double r = 1.0 / (Zo + Z);
    // Solves s - Z*v = tractionIn - Z*velocityIn together with s + Zo*v = 2*g. With Z = Zo = 2,
    // traction 4, velocity 1 and no load, s is 1 and the velocity below is -0.5.
    const double s = r * (Zo * tractionIn - Zo * Z * velocityIn + 2.0 * Z * g);
    if (zeroOutTensileTraction && s > 0.0) {
      result.tractionStar = 0.0;
      // Keeps the interior relation s - Z*v with s = 0; the numbers above give 1 - 4/2 = -1. The
      // traction is now constant, so its derivative flags stay at zero.
      result.velocityStar = velocityIn - tractionIn / Z;
      result.dVelocityStar_dTraction = -1.0 / Z;
      result.dVelocityStar_dVelocity = 1.0;
      result.zero_dVelocityStar_dTraction = false;
      result.zero_dVelocityStar_dVelocity = false;
    } else {
      result.tractionStar = s;
      result.velocityStar = r * (-tractionIn + Z * velocityIn + 2.0 * g);
      result.dTractionStar_dTraction = Zo * r;
      result.dTractionStar_dVelocity = -Zo * Z * r;
      result.dVelocityStar_dTraction = -r;
      result.dVelocityStar_dVelocity = Z * r;
      result.zero_dTractionStar_dTraction = false;
      result.zero_dTractionStar_dVelocity = false;
      result.zero_dVelocityStar_dTraction = false;
      result.zero_dVelocityStar_dVelocity = false;
    }
    break;
  }
  default: QB_FATAL("Invalid BC");
  }
  return true;
}

std::istream& operator>>(std::istream& in, BCLoading& loading) {
  KeywordBlock block("boundary loading");
  block.opening(BlockOpen::Read, "istream should start with {")
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .streamKey("bcType", loading.bcType)
      .streamKey("rampType", loading.rampType)
      .key("timeStartLoading", loading.timeStartLoading)
      .key("Zout", loading.Zout)
      .key("rampRiseTime", loading.rampRiseTime)
      .key("rampFinalTime", loading.rampFinalTime)
      .key("loadBaseValue", loading.loadBaseValue)
      .key("zeroOutTensileTraction",
           [&loading](std::istream& from) { lareading::readSwitch(from, loading.zeroOutTensileTraction); })
      .streamKey("loadTraction", loading.loadTraction);
  block.read(in);
  return in;
}

namespace {

// Expects, per direction, a count followed by that many loading blocks; a count of 0 is accepted.
// Without num_dirs the number of directions comes from Zout_dirs, so one of the two must stand
// before this key in the block.
void readDirectionLoadings(std::istream& in, DirTimeSeqBC& bc) {
  if (bc.num_dirs < 0) {
    bc.num_dirs = static_cast<int>(bc.Zout_dirs.size());
    if (bc.num_dirs == 0) QB_FATAL("no way to compute number of directions!");
  }
  checkInputCount(bc.num_dirs, std::string("a ") + kBlockName, "directions");
  if (bc.Zout_dirs.empty()) {
    // -1 marks an impedance not given, which leaves the choice to the first transmitting
    // evaluation. A list longer than num_dirs is accepted.
    bc.Zout_dirs.assign(bc.num_dirs, -1.0);
  } else if (static_cast<int>(bc.Zout_dirs.size()) < bc.num_dirs) {
    // Every direction takes its outside impedance from this list.
    QB_FATAL(std::string("the ") + kBlockName + " gives Zout_dirs for " +
             std::to_string(bc.Zout_dirs.size()) + " of " + std::to_string(bc.num_dirs) +
             " directions\n");
  }
  bc.dirLoadings.assign(bc.num_dirs, std::vector<BCLoading>());
  bc.dirCounts.assign(bc.num_dirs, 0);
  for (int d = 0; d < bc.num_dirs; ++d) {
    const int n = readValueOrFatal<int>(in);
    if (n < 0) QB_FATAL(std::string("the ") + kBlockName + " gives a negative number of loadings\n");
    checkInputCount(n, std::string("a direction of the ") + kBlockName, "loadings");
    bc.dirLoadings[d].resize(n);
    for (BCLoading& loading : bc.dirLoadings[d]) in >> loading;
    bc.dirCounts[d] = n;
  }
}

} // namespace

std::istream& operator>>(std::istream& in, DirTimeSeqBC& bc) {
  // Keeps the count of an earlier read from standing in for one that this block does not give.
  bc.num_dirs = -1;
  KeywordBlock block(kBlockName);
  block.opening(BlockOpen::Read, "istream should start with {")
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .endOfInput(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .key("Zout_dirs", [&bc](std::istream& from) { readVectorDouble(from, bc.Zout_dirs); })
      .key("num_dirs", bc.num_dirs)
      .key("dir_time_seq_BC", [&bc](std::istream& from) { readDirectionLoadings(from, bc); });
  block.read(in);
  // Done after the whole block is read, so the final Zout_dirs counts. A loading's own
  // non-negative Zout wins over the direction's value.
  for (std::size_t d = 0; d < bc.dirLoadings.size(); ++d) {
    for (BCLoading& loading : bc.dirLoadings[d]) {
      if (loading.Zout < 0.0 && d < bc.Zout_dirs.size()) loading.Zout = bc.Zout_dirs[d];
    }
  }
  return in;
}

void DirTimeSeqBC::evaluate(double time, const std::vector<double>& tractions,
                            const std::vector<double>& velocities,
                            const std::vector<double>& impedances,
                            std::vector<DirBCStarValues>& results) {
  // Before a block is read num_dirs is -1, which ends in an empty result list.
  const int n = std::min(num_dirs, static_cast<int>(tractions.size()));
  if (n <= 0) {
    results.clear();
    return;
  }
  QB_CHECK(static_cast<int>(velocities.size()) >= n, "fewer interior velocities than directions");
  QB_CHECK(static_cast<int>(dirLoadings.size()) >= n, "fewer loading lists than directions");
  results.resize(n);
  for (int i = 0; i < n; ++i) {
    // A reused entry must not keep the values of an earlier call.
    results[i] = DirBCStarValues();
    // -1 stands for an impedance not supplied. Dirichlet loads given as velocity and Neumann loads
    // given as traction do not use it.
    const double Z = i < static_cast<int>(impedances.size()) ? impedances[i] : -1.0;
    std::vector<BCLoading>& loadings = dirLoadings[i];
    bool applied = false;
    // Relies on each list being in order of start time, as nothing sorts it. With starts 0, 1 and
    // 5 at time 3, the last is refused and the one starting at 1 applies; a refusal leaves
    // results[i] fresh for the next.
    for (auto it = loadings.rbegin(); it != loadings.rend() && !applied; ++it)
      applied = it->evaluate(tractions[i], velocities[i], time, Z, results[i]);
    // The direction keeps its default entry, with zero values and all zero flags set, and the run
    // goes on.
    if (!applied) console() << "i\t" << i << "\tLoading for this direction is not privided\n";
  }
}

}  // namespace qb

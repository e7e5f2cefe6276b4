/*
 * Answers small queries about a patch from its mesh link, run options and time range, and holds
 * the run counters, which a registered per-run reset returns to their defaults. It also writes and
 * reads binary integer lists, orders vertex keys and passes on tensor shapes. The list reader
 * takes the count and then each item through one checked 4-byte read, so a cut stream stops at
 * either.
 */
#include "physics/core/phypatch.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

#include "common/binaryio.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "mesh/sdgpatch.h"

namespace qb {

namespace {

PhyPatchRunCounters gPatchRunCounters;

void resetPatchRunCounters() { gPatchRunCounters = PhyPatchRunCounters{}; }

const StateResetRegistrar kPatchRunCountersReset("patch run counters", StateScope::PerRun,
                                                 &resetPatchRunCounters);

}  // namespace

PhyPatchRunCounters& patchRunCounters() { return gPatchRunCounters; }

std::int64_t PhyPatch::getPatchId() const {
  return meshPatch != nullptr ? meshPatch->GetID() : 0;
}

ValDValReq PhyPatch::getStageFlagPair(int intST) const {
  switch (intST) {
  case 0:
    return runOptions.stageFlagPairs[0];
  case 1:
    return ValDValReq{true, false};
  case 2:
    // The stage number is not the array index here: stage 2 reads entry 1, while stage 3 reads
    // entry 3.
    return runOptions.stageFlagPairs[1];
  case 3:
    return runOptions.stageFlagPairs[3];
  case 4:
    // Post-processing points ask for values only, as the physics' own stage pairs do.
    return ValDValReq{true, false};
  default:
    QB_FATAL("unknown intST!\n");
  }
}

gLoc PhyPatch::patchLoc() const {
  gLoc loc;
  patchLoc(loc);
  return loc;
}

void PhyPatch::patchLoc(gLoc& loc) const {
  loc.ids.assign(1, getPatchId());
  // Room for the time is reserved up front, so the final push_back does not reallocate. A position
  // {1, 2} with maxTime 0.5 gives {1, 2, 0.5}.
  loc.crd.reserve(timeRange.latestSpacePosition.size() + 1);
  loc.crd.assign(timeRange.latestSpacePosition.begin(), timeRange.latestSpacePosition.end());
  loc.crd.push_back(timeRange.maxTime);
}

void writeIntList(std::ostream& out, const std::vector<int>& values) { writeBinary(out, values); }

namespace {

// One 4-byte little-endian integer; a short read stops.
std::int32_t readInt32OrFatal(std::istream& in) {
  char bytes[sizeof(std::int32_t)];
  in.read(bytes, sizeof bytes);
  if (!in || in.gcount() != static_cast<std::streamsize>(sizeof bytes))
    QB_FATAL("invalid file format for reading integer\n");
  std::int32_t value = 0;
  // Copied bytewise because a char buffer need not be aligned for an integer.
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

void readIntList(std::istream& in, std::vector<int>& values) {
  const std::int32_t n = readInt32OrFatal(in);
  if (n < 0) QB_FATAL("invalid file format for reading integer\n");
  // Items are appended as they arrive, so a corrupt count ends at the first missing item instead
  // of sizing the list to it.
  values.clear();
  for (std::int32_t i = 0; i < n; ++i) values.push_back(readInt32OrFatal(in));
}

bool PatchVertexKey::operator<(const PatchVertexKey& other) const {
  // Mixed settings would break the ordering a map relies on, since two keys could be equal seen
  // from one side and ordered from the other.
  QB_CHECK(compareCoords == other.compareCoords,
           "vertex keys of one map must agree on comparing coordinates\n");
  if (id != other.id) return id < other.id;
  if (!compareCoords) return false;
  // Length decides before content: for equal ids, {9} sorts before {1, 2}.
  if (coords.size() != other.coords.size()) return coords.size() < other.coords.size();
  return std::lexicographical_compare(coords.begin(), coords.end(), other.coords.begin(),
                                      other.coords.end());
}

void initTensorShape(vTensor<double>& target, const vTensor<double>& source) {
  target.setShapeLike(source);
}

}  // namespace qb

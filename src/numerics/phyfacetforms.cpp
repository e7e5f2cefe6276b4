/*
 * Keeps a facet's normal, whole and by coordinate part, together with cached norms that the
 * getters, the flags and the text output read instead of recomputing. A form is therefore used in
 * order: resize, fill sdxAll and sdxi, computeMagnitudes, then the normalised getters and
 * computeCrdFlags. Entries written later leave the norms stale until computeMagnitudes runs again.
 * Which part is space or time is looked up in the run's coordinate facts at each call, not stored
 * in the form.
 */
#include "numerics/phyfacetforms.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>

#include "common/blitzarrayio.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"

namespace qb {

namespace {

const char* const kNoPartNorm = "Invalid option for (normType == ffn_ind)\n";

double norm2(const VECTOR& v) {
  double sum = 0.0;
  for (int i = 0; i < v.extent(0); ++i) sum += v(i) * v(i);
  return std::sqrt(sum);
}

// out := v / divisor as a fresh array of out's own (v / 1 for a divisor of exactly 0, so that a
// zero part stays the zero vector instead of turning into NaN).
void copyScaled(const VECTOR& v, double divisor, VECTOR& out) {
  // Storage is replaced only when the length differs. An out of the right length is written in
  // place, so arrays that reference the same storage see the new entries.
  if (out.extent(0) != v.extent(0)) out.resize(v.extent(0));
  const double f = divisor != 0.0 ? 1.0 / divisor : 1.0;
  for (int i = 0; i < v.extent(0); ++i) out(i) = v(v.lbound(0) + i) * f;
}

// Starts from an empty array so that copyScaled has to allocate; copying a blitz array by
// construction would only share the source's storage.
VECTOR deepCopy(const VECTOR& v) {
  VECTOR c;
  copyScaled(v, 1.0, c);
  return c;
}

int spaceIndexOfRun() { return currentCoordinateFacts().spaceIndex; }

}  // namespace

PhyFacetForm::PhyFacetForm(const PhyFacetForm& other) { *this = other; }

PhyFacetForm& PhyFacetForm::operator=(const PhyFacetForm& other) {
  if (this == &other) return *this;
  // reference() rebinds the handle to the fresh copy whatever the old shape was, where a plain
  // assignment would need equal shapes.
  sdxAll.reference(deepCopy(other.sdxAll));
  sdxAll_mag = other.sdxAll_mag;
  sdxi.resize(other.sdxi.size());
  for (std::size_t i = 0; i < sdxi.size(); ++i) sdxi[i].reference(deepCopy(other.sdxi[i]));
  sdxi_mag = other.sdxi_mag;
  localSide = other.localSide;
  return *this;
}

PhyFacetForm& PhyFacetForm::operator=(PhyFacetForm&& other) noexcept {
  if (this == &other) return *this;
  // A blitz array assigned copies entries into its own storage, which needs equal shapes: the
  // source's storage is taken by reference instead.
  sdxAll.reference(other.sdxAll);
  // Until this line both forms hold the same storage; freeing the source's handle leaves this form
  // as the holder, so later writes through the source cannot show up here.
  other.sdxAll.free();
  sdxAll_mag = other.sdxAll_mag;
  sdxi = std::move(other.sdxi);
  sdxi_mag = std::move(other.sdxi_mag);
  localSide = other.localSide;
  // A moved-from vector is valid but has unspecified contents, so both lists are emptied
  // explicitly.
  other.sdxi.clear();
  other.sdxi_mag.clear();
  return *this;
}

void PhyFacetForm::resize(int numParts) {
  QB_CHECK(numParts >= 0, "a facet form cannot have " + std::to_string(numParts) + " parts\n");
  sdxAll.free();
  // Every part gets an array of its own. The old parts go first: assigning an empty array over
  // one that has entries would copy entries between arrays of different shapes.
  sdxi.clear();
  sdxi.resize(static_cast<std::size_t>(numParts));
  // One norm per part, which is the size that computeMagnitudes, computeCrdFlags and the output
  // operator check for.
  sdxi_mag.assign(static_cast<std::size_t>(numParts), 0.0);
  localSide = 0;
}

// For sdxAll (3, 4) with parts (3) and (4) this stores 5, 3 and 4. An empty array has norm 0.
void PhyFacetForm::computeMagnitudes() {
  sdxAll_mag = norm2(sdxAll);
  QB_CHECK(sdxi_mag.size() >= sdxi.size(), "facet part norms are not sized for the parts\n");
  for (std::size_t i = 0; i < sdxi.size(); ++i) sdxi_mag[i] = norm2(sdxi[i]);
}

// For a whole normal (3, 0, 4) and a part (3, 0), ffn_none gives (3, 0), ffn_all divides by 5 and
// gives (0.6, 0), and ffn_ind divides by 3 and gives (1, 0). The divisors are the stored norms, so
// they must be current.
void PhyFacetForm::getSdx(VECTOR& out, int partIndex, int normType) const {
  if (normType < ffn_none || normType > ffn_ind)
    QB_FATAL("unknown normalisation " + std::to_string(normType) + " of a facet form\n");
  if (partIndex < 0) {
    if (normType == ffn_ind) QB_FATAL(kNoPartNorm);
    copyScaled(sdxAll, normType == ffn_all ? sdxAll_mag : 1.0, out);
    return;
  }
  QB_CHECK(static_cast<std::size_t>(partIndex) < sdxi.size() &&
               sdxi_mag.size() >= sdxi.size(),
           "the facet form has no part " + std::to_string(partIndex) + "\n");
  const std::size_t p = static_cast<std::size_t>(partIndex);
  const double divisor =
      normType == ffn_none ? 1.0 : (normType == ffn_all ? sdxAll_mag : sdxi_mag[p]);
  copyScaled(sdxi[p], divisor, out);
}

void PhyFacetForm::getSdxSpace(VECTOR& out) const {
  const int space = spaceIndexOfRun();
  // The test has to come before getSdx, which would take a negative index as a request for the
  // whole normal.
  if (space < 0) QB_FATAL("the run has no space part for the facet form\n");
  getSdx(out, space, ffn_none);
}

void PhyFacetForm::getSdxSpaceOrAll(VECTOR& out) const {
  getSdx(out, spaceIndexOfRun(), ffn_none);
}

void PhyFacetForm::getUnitSdxSpace(VECTOR& out) const {
  const int space = spaceIndexOfRun();
  if (space < 0) QB_FATAL(kNoPartNorm);
  getSdx(out, space, ffn_ind);
}

void PhyFacetForm::getUnitSdx(VECTOR& out) const { getSdx(out, -1, ffn_all); }

double PhyFacetForm::getSdxTime() const {
  const CoordinateFacts facts = currentCoordinateFacts();
  if (!facts.hasTime || facts.timeIndex < 0) return 0.0;
  const std::size_t t = static_cast<std::size_t>(facts.timeIndex);
  QB_CHECK(t < sdxi.size() && sdxi[t].extent(0) > 0, "the facet form has no time part\n");
  return sdxi[t](sdxi[t].lbound(0));
}

double PhyFacetForm::getSdxSpaceMag() const {
  const int space = spaceIndexOfRun();
  QB_CHECK(space >= 0 && space < static_cast<int>(sdxi_mag.size()),
           "the facet form has no space part\n");
  return sdxi_mag[static_cast<std::size_t>(space)];
}

double PhyFacetForm::getSdxn() const {
  if (localSide == 0) QB_FATAL("sdxn is only meaningful in the context of a local coordinate\t");
  return localSide * getSdxSpaceMag();
}

// The stored norms are multiplied by the factor itself, sign included, so withMagnitudes suits
// factors of 0 or more.
void PhyFacetForm::scale(double factor, bool withMagnitudes) {
  sdxAll *= factor;
  for (VECTOR& part : sdxi) part *= factor;
  if (!withMagnitudes) return;
  sdxAll_mag *= factor;
  for (double& m : sdxi_mag) m *= factor;
}

// With a whole norm of 2 and part norms 2 and 1e-7, the ratios are 1 and 5e-8: the flags become 1
// and 2 and index is 0. Part norms 3 and 4 of a whole norm 5 are both significant, which gives
// flags 0 and 0 and index -1.
void PhyFacetForm::computeCrdFlags(FacetCrdFlags& flags) const {
  const int n = static_cast<int>(sdxi.size());
  QB_CHECK(sdxi_mag.size() >= sdxi.size(), "facet part norms are not sized for the parts\n");
  flags.flags.assign(n, 0);
  int significant = 0, last = -1;
  for (int i = 0; i < n; ++i) {
    // If both norms are 0 the ratio is NaN, the comparison is false and the part counts as
    // significant.
    if (1.0e-6 > sdxi_mag[i] / sdxAll_mag) {
      flags.flags[i] = 2;
    } else {
      flags.flags[i] = 0;
      ++significant;
      last = i;
    }
  }
  if (significant == 1) {
    flags.flags[last] = 1;
    flags.index = last;
  } else {
    flags.index = -1;
  }
}

bool FacetCrdFlags::isTimeNegligible() const {
  const CoordinateFacts facts = currentCoordinateFacts();
  if (!facts.hasTime || facts.timeIndex < 0) return false;
  const std::size_t part = static_cast<std::size_t>(facts.timeIndex);
  return part < flags.size() && flags[part] == 2;
}

bool FacetCrdFlags::isSpaceNegligible() const {
  const CoordinateFacts facts = currentCoordinateFacts();
  if (facts.spaceIndex < 0) return false;
  const std::size_t part = static_cast<std::size_t>(facts.spaceIndex);
  return part < flags.size() && flags[part] == 2;
}

bool FacetCrdFlags::isNormalInSpacePart() const {
  const int spaceIndex = currentCoordinateFacts().spaceIndex;
  // index is -1 when no single part stands out, so the test on spaceIndex keeps a run without a
  // space part from matching it.
  return spaceIndex >= 0 && index == spaceIndex;
}

void FacetCrdFlags::resetToParts() {
  // The lower limit of 0 keeps a negative part count from turning into a huge unsigned size.
  flags.assign(static_cast<std::size_t>(std::max(currentCoordinateFacts().numParts, 0)), 0);
  index = -1;
}

std::ostream& operator<<(std::ostream& out, const PhyFacetForm& form) {
  QB_CHECK(form.sdxi_mag.size() >= form.sdxi.size(),
           "facet part norms are not sized for the parts\n");
  out << "sdxAll\t";
  writeArrayText(out, form.sdxAll);
  out << "\tsdxAll_mag\t" << form.sdxAll_mag << "\tnum\t" << form.sdxi.size()
      << "\tsdxi,sdxi_mag\n";
  for (std::size_t i = 0; i < form.sdxi.size(); ++i) {
    writeArrayText(out, form.sdxi[i]);
    out << "\tm\t" << form.sdxi_mag[i] << "\n";
  }
  return out;
}

}  // namespace qb

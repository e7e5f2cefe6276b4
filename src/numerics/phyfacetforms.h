// Facet forms: the spacetime normal of one facet of an integration cell at a point, kept whole and
// split into the coordinate parts of the run (space part, time part), with their magnitudes and the
// side of a local facet frame; and the flags that tell which parts of such a normal are
// negligible. The run's space and time part indices come from the coordinate facts.
//
// The records sit here, below the physics core, because the element bases, the sub-configurations
// and the field values hold them; the physics core fills them (physics/core/phyfacetforms.h).
#pragma once

#include <iosfwd>
#include <vector>

#include "common/vectortype.h"

namespace qb {

// Which coordinate parts a facet's spacetime normal lies in: flags[i] 2 (negligible part), 1 (the
// only significant part), 0 otherwise; index the only significant part, or -1.
struct FacetCrdFlags {
  std::vector<int> flags;
  int index = -1;

  // The facet is vertical: the run's time part of its normal is negligible. False when the run
  // has no time part or the flags do not reach it.
  bool isTimeNegligible() const;
  // The facet is horizontal: the space part of its normal is negligible.
  bool isSpaceNegligible() const;
  // The only significant part of the normal is the run's space part (false without a space part).
  bool isNormalInSpacePart() const;
  // One 0 flag per coordinate part of the run; no part is then the only significant one.
  void resetToParts();
};

// How getSdx normalises: the raw vector, divided by the whole normal's magnitude, or divided by
// the part's own magnitude.
enum FacetFormNorm : int { ffn_none = 0, ffn_all = 1, ffn_ind = 2 };

// A facet's spacetime normal, its norm, its split by coordinate part and the parts' norms.
class PhyFacetForm {
public:
  PhyFacetForm() = default;
  explicit PhyFacetForm(int numParts) { resize(numParts); }
  // Copies own their arrays: a copy never shares storage with its source.
  PhyFacetForm(const PhyFacetForm& other);
  PhyFacetForm& operator=(const PhyFacetForm& other);
  PhyFacetForm(PhyFacetForm&&) noexcept = default;
  // Takes the source's arrays, whatever the shapes on both sides; the source is left empty.
  PhyFacetForm& operator=(PhyFacetForm&& other) noexcept;

  // sdxAll empty, numParts empty parts with magnitude 0, no local side.
  void resize(int numParts);

  void computeMagnitudes();
  void computeCrdFlags(FacetCrdFlags& flags) const;

  // partIndex >= 0: that part; below 0: the whole normal (ffn_ind is then refused). A magnitude
  // that is exactly 0 leaves the zero vector as it is.
  void getSdx(VECTOR& out, int partIndex, int normType) const;
  void getSdxSpace(VECTOR& out) const;
  // The space part, or the whole normal when the run has no space part.
  void getSdxSpaceOrAll(VECTOR& out) const;
  void getUnitSdxSpace(VECTOR& out) const;
  void getUnitSdx(VECTOR& out) const;
  // The first entry of the time part; 0 when the run has no time part.
  double getSdxTime() const;
  double getSdxSpaceMag() const;
  // The signed normal component in the facet's local frame: localSide times the norm of the
  // run's space part. Stops without a local frame (localSide 0).
  double getSdxn() const;

  void setLocalSide(int side) { localSide = side; }
  int getLocalSide() const { return localSide; }
  // Multiplies the whole normal and every part by factor; with withMagnitudes the stored
  // magnitudes too (otherwise they wait for computeMagnitudes).
  void scale(double factor, bool withMagnitudes);

  VECTOR sdxAll;
  double sdxAll_mag = 0.0;
  std::vector<VECTOR> sdxi;
  std::vector<double> sdxi_mag;
  // 0 without a local frame; +1 for facet link 0 and -1 for facet link 1 of a cell with one.
  int localSide = 0;
};

// "sdxAll\t", the array, "\tsdxAll_mag\t", its norm, "\tnum\t", the part count,
// "\tsdxi,sdxi_mag\n", then per part the array, "\tm\t", its norm and a line end.
std::ostream& operator<<(std::ostream& out, const PhyFacetForm& form);

}  // namespace qb

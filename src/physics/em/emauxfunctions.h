// Which electric and magnetic components are unknowns in a polarisation mode, the layout record
// that the electromagnetic sub-configuration keeps per mode and dimension, and the keys of the
// current terms.
#pragma once

#include <array>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "numerics/phyauxiliaryclasses.h"

namespace qb {

// The mode of a polarisation name: "EHyz" or "0" -> 0, "Hz" or "1" -> 1, "Ez" or "2" -> 2. Any
// other name writes "str\t" and the name to console() and stops with "Invalid str\n".
int emPolarisationMode(const std::string& name);

// The code of a mode in a space dimension: mode + 10 * dimension.
int emPolarisationCode(int mode, int dimension);

// The active E (lists[0]) and H (lists[1]) components of a code, ascending (0 x, 1 y, 2 z), and
// their counts. Codes 10, 11, 12, 20, 21, 22 and 30 have active components; any other code leaves
// both lists empty and both counts 0 (callers that need unknowns decide what that means).
void emActiveComponents(int code, std::array<std::vector<int>, 2>& lists,
                        std::array<int, 2>& counts);

// One product E_EInd * H_HInd of a component of E x H, with its sign.
struct EMPoyntingPair {
  int EInd = 0;
  int HInd = 0;
  bool positive1Factor = true;
};

// The component layout of one polarisation code: field 0 is E, field 1 is H.
struct EMFieldLayout {
  int dimension = 0;
  std::array<int, 2> num{{0, 0}};
  std::array<std::vector<int>, 2> indices;
  // Position of component c in the active list of field I, -1 when inactive.
  std::array<std::array<int, 3>, 2> fc2Pos{{{{-1, -1, -1}}, {{-1, -1, -1}}}};
  // Per star mode (compF 0, 1), per field and component: 1 when the star value of the component is
  // computed in the rotated facet frame, 0 when not.
  std::vector<std::array<std::array<int, 3>, 2>> rotatedStarComputeFlag;
  std::array<std::set<int>, 2> inactivePos;
  // Per component of E x H, its products whose two components are both active.
  std::array<std::vector<EMPoyntingPair>, 3> PoyntingVector;

  // Completes a layout whose dimension, num and indices are set: positions, inactive sets, the
  // rotated star flags of both modes and the Poynting pairs. Can be called again after the active
  // lists change. Stops when num[I] is negative or larger than indices[I].
  void setRotatedStarFlags();
};

std::ostream& operator<<(std::ostream& out, const EMFieldLayout& layout);

// The key of the current of equation I (0 E, 1 H) caused by field J in contribution kind type:
// {phyF 60 + 2I + J, compT 50 + type}, type 0 EMTot, 1 EMInc, 2 EMEps, 3 EMSig, 4 EMwl, 5 EMPML.
// A type outside 0..5 stops with "invalid type\n"; I or J outside 0..1 stops naming them.
PhyFldC emCurrentTermKey(int type, int I, int J);

}  // namespace qb

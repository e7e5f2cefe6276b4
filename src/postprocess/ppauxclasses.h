// Field selections of the simplex post-processing: which quantity sits at which field position of
// a stored simplex, which derived quantities are computed from each, and the small enumerations
// with text names (computation types, integral kinds, facet types).
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "numerics/phyauxiliaryclasses.h"

namespace qb {

// Derived computation types: the value, first and second time and space derivatives.
enum ctpT : int {
  ctp_val = 0, ctp_DT = 1, ctp_DX = 2, ctp_Div = 3, ctp_Curl = 4, ctp_SDX = 5, ctp_D2T = 6,
  ctp_DTDX = 7, ctp_DTSDX = 8, ctp_D2X = 9, ctp_Lap = 10, ctp_SIZE = 11
};
// Integrated and post-processed values of the run (pr) and of its reference solution (ref).
enum ppIntKind : int { pr_int = 0, pr_pp = 1, ref_int = 2, ref_pp = 3 };
enum ppfT : int {
  ppft_BC = 0, ppft_Hole = 1, ppft_BetweenSubDomains = 2, ppft_FractureLike = 3, ppft_Zero = 4,
  ppft_SIZE = 5
};

// Names; a computation or facet type without one writes the value on standard output and stops
// with "invalid dat\n"; an integral kind without one writes "dat\t" and the value and leaves text.
void ctpTName(int value, std::string& text);
void ppIntKindName(int value, std::string& text);
void ppfTName(int value, std::string& text);
std::ostream& operator<<(std::ostream& out, ctpT value);
std::ostream& operator<<(std::ostream& out, ppfT value);
// The computation type of a name; false when it is none of the eleven.
bool readCtpT(const std::string& name, int& value);
// The facet type of a name; a name that is none of the five stops ("invalid dat\n").
bool readPpfT(const std::string& name, int& value);

struct PP_FldPosMap {
  // Field position -> the quantity stored there, and the reverse.
  std::map<int, PhyFldC> pos2phyName;
  std::map<PhyFldC, int> phyName2Pos;

  // The position of key, or -1 when the map lacks it.
  int position(const PhyFldC& key) const;
};

// "{ pos2phyName { <position> { pfc phyF <field> cT <type> } ... } }"; a negative position stops.
std::istream& operator>>(std::istream& in, PP_FldPosMap& map);
// "\nsz\t" and the count, then one "<key> -> \n\t<value>" entry per line.
std::ostream& operator<<(std::ostream& out, const std::map<int, PhyFldC>& map);
std::ostream& operator<<(std::ostream& out, const std::map<PhyFldC, int>& map);

// The computations asked of one selected field and the basis data they need.
struct PP_CompTypes {
  bool v = false;
  bool D = false;
  bool D2 = false;
  bool spatialD2 = false;
  // In computing order, prerequisites (DX before SDX, DTDX before DTSDX) put first.
  std::vector<int> compTypes;
  // As listed, repeats kept.
  std::vector<int> compTypesGiven;
  std::string phyFText;
  std::string cTText;
  std::vector<std::string> compTypeNames;
  // "(<field>,<component type>,<computation>)" per entry of compTypeNames.
  std::vector<std::string> labels;
};

// "{ v <flag> D <flag> D2 <flag> compTypes { <names> } }"; a first word "}" is an empty block.
std::istream& operator>>(std::istream& in, PP_CompTypes& block);

struct PP_CompTypes4FldPos {
  // The position map the selection refers to; not owned, set before the block is read.
  PP_FldPosMap* fldPosMap = nullptr;
  int numEntries = 0;
  // Indexed by field position; positions without an entry hold an empty record.
  std::vector<PP_CompTypes> compTypes4Pos;
  // (position, computation type) per listed type of every entry, in reading order.
  std::vector<std::pair<int, int>> posCtPairs;
  int numPosCtPairs = 0;
  bool v = false;
  bool D = false;
  bool D2 = false;
  bool spatialD2 = false;

  // Asks for computation type s of field K, giving K the next position when it has none.
  void addRequest(const PhyFldC& K, int s);
  // The record flags from their computation types, then the union flags.
  void updateFlags();
};

// "{ compTypes_4_fldPos { { pfc phy <field> cT <type> } <computation-type block> ... } }".
// An entry whose field is not in the position map stops.
std::istream& operator>>(std::istream& in, PP_CompTypes4FldPos& selection);

// What the manager writes when it prints slices instead of integrating them.
struct SlicePrintOptions {
  // Space coordinates of the grid and of the probe points (a negative value is replaced before
  // the slice files are set up).
  int spaceDim = 2;
  bool b_print_slice_coef_Pavro = true;
  bool b_print_slice_coef_Paraview = true;
  bool b_print_slice_coef_ParaviewDebugExtraInfo = true;
  // Grid samples written per slice (fixed time) and per grid point (fixed space).
  bool print_xyz_fixedTime = true;
  bool print_xyz_fixedSpace = true;
  // The grid box from the data's coordinate bounds instead of xyzMin and xyzMax.
  bool xyzMinAuto = true;
  std::array<double, 3> xyzMin = {{0.0, 0.0, 0.0}};
  std::array<double, 3> xyzMax = {{1.0, 1.0, 1.0}};
  // Grid points per axis (segments + 1).
  std::array<int, 3> xyz_numPts = {{11, 11, 11}};
  // Grid spacing per axis; used only when xyzDelGiven.
  std::array<double, 3> xyzDel = {{0.0, 0.0, 0.0}};
  std::vector<std::vector<double>> p_coords = {{0.6, 0.3}, {0.2, 0.2}, {0.1, 0.6}};
  bool is_briefOutput = true;
  int time_steps_4FileO = -1;
  bool xyzDelGiven = false;
  bool numSegmentsGiven = false;
  bool print_p_coords = true;
  // The count read with "p_coords"; the slice output set-up replaces it by the length of p_coords.
  int num_p_coords = 3;
};

// "{ key value ... }"; keys it does not name keep their values. Booleans are judged by their first
// character (y/1, n/0; another leaves the value). A grid list of more than three values, a
// negative probe count and a spacing of zero or less stop.
std::istream& operator>>(std::istream& in, SlicePrintOptions& options);

}  // namespace qb

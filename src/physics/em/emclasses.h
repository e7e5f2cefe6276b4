// Instruction matrices of an electromagnetic material: which (I, J, m, n) entries of the material
// tensors exist per kind (eps8, sig, epswl), grouped into blocks per (I, J) and rows per m so that
// the current assembly walks exactly the entries of one block row, and which of them also feed the
// first and second auxiliary levels of a perfectly matched layer. Positions between the lists are
// ints, never pointers, so the lists may grow while they are built.
//
// Indices: I the field whose equation receives the term, J the field it acts on (0 E, 1 H); m the
// row and n the column component; level 0 no layer, 1 the first and 2 the second auxiliary level;
// kind 0 eps8, 1 sig, 2 epswl.
#pragma once

#include <iosfwd>
#include <vector>

namespace qb {

// One instruction: I, J, m, n; instN the position of the material's tensor instruction that gives
// the coefficient (for epswl the dispersive level-3 number); for epswl only: k the level-2 entry in
// that number, start4k the sub-terms of all earlier epswl instructions and num4k this one's.
struct EMInstIJmnk {
  int I = 0;
  int J = 0;
  int m = 0;
  int n = 0;
  int instN = 0;
  int k = 0;
  int start4k = 0;
  int num4k = 0;

  void set(int I_, int J_, int m_, int n_, int instN_, int k_, int start4k_, int num4k_);
};

// Row m of a block: the positions of its entries in the level's list and their columns n, in the
// order they were added.
struct EMInstRow {
  std::vector<int> index;
  std::vector<int> n;
  int count = 0;
};

// A range {st, en, sz} of a list; -1 means not yet known.
struct StartEndSize {
  int st = 0;
  int en = -1;
  int sz = -1;

  // An unknown end becomes st + sz (sz set to 0 first when it is not positive); then an unknown
  // size becomes en - st.
  void complete();
  // The start, after completing the range when its size is not yet known.
  int getStart();
};

// The part of one level's list that belongs to one (I, J) pair, with its three rows.
struct EMInstBlock {
  int st = 0;
  int en = -1;
  int sz = -1;
  EMInstRow ijm[3];
};

// A first-level layer term: the level-0 instruction it belongs to and whether it enters J too.
struct EMInstPML_l0 {
  int indexIn_noPML = 0;
  bool add2J = false;

  void set(int indexIn_noPML_, bool add2J_);
};

// A second-level layer term: whether it carries the S1 term, its level-0 instruction and the
// first-level term it follows.
struct EMInstPML_l1 {
  bool addS1Term = false;
  int indexIn_noPML = 0;
  int indexIn_PML_l0 = 0;

  void set(int indexIn_noPML_, int indexIn_PML_l0_, bool addS1Term_);
};

using EMInstBlocks = EMInstBlock[2][2];

// In row m of block (I, J): appends position and n, and counts them.
void addInstBlockEntry(EMInstBlocks& blocks, int I, int J, int m, int n, int position);
// Closes the four blocks, taken in the order (0,0), (0,1), (1,0), (1,1), into consecutive ranges
// that cover a list of the given size: each ends where the next starts, the last at the size, and
// each size is end - start (negative only when the recorded starts are out of order).
void completeInstBlocks(EMInstBlocks& blocks, int size);

class EMInstMat {
public:
  std::vector<EMInstIJmnk> instIJmnk;
  EMInstBlocks startEndIJ;
  int szNoPML = 0;
  // Set by the builder of epswl matrices only: the total of num4k.
  int szTotalTermsNoPML_dispersive = 0;
  std::vector<EMInstPML_l0> instPML_l0;
  EMInstBlocks startEndIJ_PML_l0;
  int szPML_l0 = 0;
  std::vector<EMInstPML_l1> instPML_l1;
  EMInstBlocks startEndIJ_PML_l1;
  int szPML_l1 = 0;
  int sz = 0;

  // Sets the three sizes and their sum from the lists, completes the blocks of each level and
  // returns sz.
  int finalize();
};

// All contributions to the current of one (I, J, m, n): the eps8 entry (only inside a layer, -1
// otherwise), the sig entry (-1 none) and the epswl entries whose data enter J.
struct Ujn2finEntry {
  int iEpsIJmn = -1;
  int iSigIJmn = -1;
  std::vector<int> iaIJmnk;

  int numTerms() const;
};

// The field kind (phyF) of the auxiliary field set of a level (0..2) and kind (0..2); 0 for none.
// Anything else stops.
int emAuxFieldPhyF(int level, int kind);

std::ostream& operator<<(std::ostream& out, const EMInstMat& mat);
std::ostream& operator<<(std::ostream& out, const EMInstBlock& block);
std::ostream& operator<<(std::ostream& out, const std::vector<EMInstPML_l0>& terms);
std::ostream& operator<<(std::ostream& out, const std::vector<EMInstPML_l1>& terms);
std::ostream& operator<<(std::ostream& out, const Ujn2finEntry& entry);

}  // namespace qb

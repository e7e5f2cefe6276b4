/*
 * Collects material instructions into one consecutive range per (I, J) block and turns recorded
 * starts into closed ranges. Entries are appended to the lists and registered by position with
 * addInstBlockEntry, and each block's st is recorded; EMInstMat::finalize then measures the lists
 * and derives block ends and sizes. Layer terms refer to level-0 instructions by position, so
 * reordering a list breaks those references. The other functions count the contributions to a
 * current, map a level and kind to a field code, and write tab-separated dumps.
 */
#include "physics/em/emclasses.h"

#include <ostream>
#include <string>

#include "common/fatalerror.h"

namespace qb {

void EMInstIJmnk::set(int I_, int J_, int m_, int n_, int instN_, int k_, int start4k_,
                      int num4k_) {
  I = I_;
  J = J_;
  m = m_;
  n = n_;
  instN = instN_;
  k = k_;
  start4k = start4k_;
  num4k = num4k_;
}

// The end is settled first because the size is derived from it. With st 4 and sz 3 the end becomes
// 7; with st 4 and both others unknown the range becomes empty, with sz 0 and en 4.
void StartEndSize::complete() {
  if (en == -1) {
    if (sz <= 0) {
      sz = 0;
      en = st;
    } else {
      en = st + sz;
    }
  }
  if (sz == -1) sz = en - st;
}

int StartEndSize::getStart() {
  if (sz == -1) complete();
  return st;
}

void EMInstPML_l0::set(int indexIn_noPML_, bool add2J_) {
  indexIn_noPML = indexIn_noPML_;
  add2J = add2J_;
}

void EMInstPML_l1::set(int indexIn_noPML_, int indexIn_PML_l0_, bool addS1Term_) {
  indexIn_noPML = indexIn_noPML_;
  indexIn_PML_l0 = indexIn_PML_l0_;
  addS1Term = addS1Term_;
}

void addInstBlockEntry(EMInstBlocks& blocks, int I, int J, int m, int n, int position) {
  QB_CHECK(I >= 0 && I < 2 && J >= 0 && J < 2 && m >= 0 && m < 3,
           "instruction block (" + std::to_string(I) + ", " + std::to_string(J) + ") row " +
               std::to_string(m) + " does not exist\n");
  // I, J and m are subscripts and were checked above; n is stored as given. The two lists grow
  // together, so element i of index belongs to element i of n. The block's st is not set here.
  EMInstRow& row = blocks[I][J].ijm[m];
  row.index.push_back(position);
  row.n.push_back(n);
  ++row.count;
}

void completeInstBlocks(EMInstBlocks& blocks, int size) {
  // A block that is filled after empty ones must still get the size of its range, so every size
  // is taken from the closed ends rather than frozen at 0 while a later start is unknown.
  EMInstBlock* const order[4] = {&blocks[0][0], &blocks[0][1], &blocks[1][0], &blocks[1][1]};
  // Starts 0, 3, 3, 5 with size 9 give the sizes 3, 0, 2 and 4. An empty block needs its start
  // recorded too, equal to the next block's: left at 0, it would end the preceding block at 0.
  for (int i = 0; i < 4; ++i) {
    EMInstBlock& b = *order[i];
    b.en = i < 3 ? order[i + 1]->st : size;
    b.sz = b.en - b.st;
  }
}

// Call this after the last append: the sizes and block ends are snapshots that later changes to
// the lists do not update.
int EMInstMat::finalize() {
  szNoPML = static_cast<int>(instIJmnk.size());
  szPML_l0 = static_cast<int>(instPML_l0.size());
  szPML_l1 = static_cast<int>(instPML_l1.size());
  sz = szNoPML + szPML_l0 + szPML_l1;
  completeInstBlocks(startEndIJ, szNoPML);
  completeInstBlocks(startEndIJ_PML_l0, szPML_l0);
  completeInstBlocks(startEndIJ_PML_l1, szPML_l1);
  return sz;
}

int Ujn2finEntry::numTerms() const {
  return static_cast<int>(iaIJmnk.size()) + (iSigIJmn != -1 ? 1 : 0) + (iEpsIJmn != -1 ? 1 : 0);
}

int emAuxFieldPhyF(int level, int kind) {
  // Rows are levels and columns kinds. Level 0 has a field for epswl only (100), level 1 for sig
  // and epswl, level 2 for all three, so level 2 with kind 0 gives 101.
  static const int codes[3][3] = {{0, 0, 100}, {0, 102, 104}, {101, 103, 105}};
  if (level < 0 || level > 2 || kind < 0 || kind > 2) QB_FATAL("invlaid emTypeIn\n");
  return codes[level][kind];
}

namespace {

void printIntList(std::ostream& out, const std::vector<int>& values) {
  out << "\tsz\t" << values.size() << "\t";
  for (int v : values) out << v << "\t";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const EMInstBlock& block) {
  out << "[ijstszen\t"
      << "(st " << block.st << " en " << block.en << " sz " << block.sz << ")"
      << "\t]\t"
      << "ijm\t[";
  for (int m = 0; m < 3; ++m) {
    out << "\t" << m << "\t"
        << "(index\t";
    printIntList(out, block.ijm[m].index);
    out << "\t)"
        << " (n\t";
    printIntList(out, block.ijm[m].n);
    out << ")";
  }
  out << "\t]";
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::vector<EMInstPML_l0>& terms) {
  out << "\nsz\t" << terms.size() << "\n";
  for (const EMInstPML_l0& t : terms)
    out << "indexIn_noPML\t" << t.indexIn_noPML << "\tadd2J\t" << (t.add2J ? 1 : 0) << "\n";
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::vector<EMInstPML_l1>& terms) {
  out << "\nsz\t" << terms.size() << "\n";
  for (const EMInstPML_l1& t : terms)
    out << "addS1Term\t" << (t.addS1Term ? 1 : 0) << "\tindexIn_noPML\t" << t.indexIn_noPML
        << "\tindexIn_PML_l0\t" << t.indexIn_PML_l0 << "\n";
  return out;
}

std::ostream& operator<<(std::ostream& out, const EMInstMat& mat) {
  out << "EMInstMat-------------------------sz\t" << mat.sz << "\n";
  out << "instIJmnk\tsz\t" << mat.instIJmnk.size();
  // The number after ind is the position that indexIn_noPML and the level-0 block rows refer to.
  for (std::size_t i = 0; i < mat.instIJmnk.size(); ++i) {
    const EMInstIJmnk& e = mat.instIJmnk[i];
    out << "\n"
        << "ind\t" << i << "\t"
        << "I " << e.I << " J " << e.J << " m " << e.m << " n " << e.n << " instN " << e.instN
        << " k " << e.k << " start4k " << e.start4k << " num4k " << e.num4k;
  }
  out << "\n";
  out << "\nszNoPML\t" << mat.szNoPML << "\tszTotalTermsNoPML_dispersive\t"
      << mat.szTotalTermsNoPML_dispersive << "\n";
  out << "startEnds_IJmnk\n"
      << "startEndIJ";
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) out << "\nI" << I << "J" << J << "\n" << mat.startEndIJ[I][J];
  out << "\n";
  out << "---------L0\n"
      << "szPML_l0\t" << mat.szPML_l0 << "instPML_l0\n"
      << mat.instPML_l0 << "\n";
  out << "---------L1\n"
      << "szPML_l1\t" << mat.szPML_l1 << "instPML_l1\n"
      << mat.instPML_l1 << "\n";
  return out;
}

std::ostream& operator<<(std::ostream& out, const Ujn2finEntry& entry) {
  out << "iEpsIJmn\t" << entry.iEpsIJmn << "\tiSigIJmn\t" << entry.iSigIJmn << "\niaIJmnk\n"
      << "\nsz\t" << entry.iaIJmnk.size() << "\n";
  for (int v : entry.iaIJmnk) out << v << "\n";
  return out;
}

}  // namespace qb

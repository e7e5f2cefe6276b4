/*
 * Checks the bookkeeping of the instruction lists, in which a block (I, J) covers the half-open
 * range [st, en) of a list and has three rows that name its entries. Whoever fills a list records
 * only the block starts and registers each entry with addInstBlockEntry. finalize then derives the
 * ends and sizes from the following starts and the list lengths, and adds up the three lists.
 * Filling therefore comes before finalize, and finalize before any use of en, sz or the totals.
 * The other tests cover the small records, the term count, the auxiliary field table and the
 * printed text.
 */
#include "physics/em/emclasses.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// Holds the three range numbers by value, so that a test can compare a whole range at once and a
// failure prints all of it.
struct Range {
  int st, en, sz;
};

Range rangeOf(const EMInstBlock& b) { return {b.st, b.en, b.sz}; }

bool operator==(const Range& a, const Range& b) {
  return a.st == b.st && a.en == b.en && a.sz == b.sz;
}

// GoogleTest uses this operator to print both ranges when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Range& r) {
  return out << "{" << r.st << ", " << r.en << ", " << r.sz << "}";
}

template <class T>
std::string printed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

} // namespace

TEST(EMInstructions, RangeCompletion) {
  struct Case {
    Range given, expected;
  };
  const Case cases[] = {
      {{0, -1, -1}, {0, 0, 0}},   // a new range is empty
      {{3, -1, 4}, {3, 7, 4}},    // end from the size
      {{3, -1, 0}, {3, 3, 0}},
      {{3, -1, -2}, {3, 3, 0}},   // a negative size counts as none
      {{2, 5, -1}, {2, 5, 3}},    // size from the end
      {{2, 5, 7}, {2, 5, 7}},     // both known: left alone
  };
  // complete fills in only what is still negative. With st 3 and sz 4 the end becomes 3 + 4 = 7;
  // with st 2 and en 5 the size becomes 5 - 2 = 3. With neither known the range becomes empty at
  // its start.
  for (const Case& c : cases) {
    StartEndSize r;
    r.st = c.given.st;
    r.en = c.given.en;
    r.sz = c.given.sz;
    r.complete();
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro argument at the commas.
    EXPECT_EQ((Range{r.st, r.en, r.sz}), c.expected) << c.given;
  }
  const StartEndSize fresh;
  EXPECT_EQ((Range{fresh.st, fresh.en, fresh.sz}), (Range{0, -1, -1}));

  // The start completes the range only while its size is unknown.
  StartEndSize unknown;
  unknown.st = 4;
  EXPECT_EQ(unknown.getStart(), 4);
  EXPECT_EQ((Range{unknown.st, unknown.en, unknown.sz}), (Range{4, 4, 0}));
  StartEndSize sized;
  sized.st = 4;
  sized.sz = 2;
  EXPECT_EQ(sized.getStart(), 4);
  // With the size already set, getStart leaves the end at -1. Code that needs the end has to call
  // complete first.
  EXPECT_EQ(sized.en, -1);
}

TEST(EMInstructions, FinalizeClosesTheBlocksOfEveryLevel) {
  // Recorded starts of the blocks (0,0), (0,1), (1,0), (1,1) and the list size.
  struct Case {
    const char* name;
    int starts[4];
    int size;
    Range expected[4];
  };
  // Each block ends where the next one starts, and the last ends at the list size. Starts {0, 2,
  // 2, 4} with size 5 give the ends 2, 2, 4 and 5, so block (0, 1) is empty. Equal starts leave
  // the entries to the last block that shares them.
  const Case cases[] = {
      {"middle block empty", {0, 2, 2, 4}, 5, {{0, 2, 2}, {2, 2, 0}, {2, 4, 2}, {4, 5, 1}}},
      {"empty list", {0, 0, 0, 0}, 0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"empty leading blocks", {0, 0, 0, 2}, 5, {{0, 0, 0}, {0, 0, 0}, {0, 2, 2}, {2, 5, 3}}},
      {"empty trailing blocks", {0, 3, 5, 5}, 5, {{0, 3, 3}, {3, 5, 2}, {5, 5, 0}, {5, 5, 0}}},
      {"one block holds all", {0, 0, 0, 0}, 4, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 4, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EMInstMat mat;
    // Only the list lengths matter here, so the entries keep their default values.
    mat.instIJmnk.resize(static_cast<std::size_t>(c.size));
    mat.instPML_l0.resize(static_cast<std::size_t>(c.size));
    mat.instPML_l1.resize(2);
    for (int b = 0; b < 4; ++b) {
      // b / 2 and b % 2 turn 0 to 3 into (0,0), (0,1), (1,0), (1,1), the order in which the blocks
      // follow each other in the list.
      mat.startEndIJ[b / 2][b % 2].st = c.starts[b];
      mat.startEndIJ_PML_l0[b / 2][b % 2].st = c.starts[b];
    }
    // This counter is set by the caller. finalize must neither change it nor include it in the
    // total.
    mat.szTotalTermsNoPML_dispersive = 9;
    // The total is the sum of the three list lengths: for size 5 it is 5 + 5 + 2 = 12. It is both
    // returned and stored in sz.
    EXPECT_EQ(mat.finalize(), 2 * c.size + 2);
    EXPECT_EQ(mat.szNoPML, c.size);
    EXPECT_EQ(mat.szPML_l0, c.size);
    EXPECT_EQ(mat.szPML_l1, 2);
    EXPECT_EQ(mat.sz, 2 * c.size + 2);
    EXPECT_EQ(mat.szTotalTermsNoPML_dispersive, 9);
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(rangeOf(mat.startEndIJ[b / 2][b % 2]), c.expected[b]) << "block " << b;
      EXPECT_EQ(rangeOf(mat.startEndIJ_PML_l0[b / 2][b % 2]), c.expected[b]) << "block " << b;
    }
    // No start recorded on the second level: the last block holds the whole list.
    EXPECT_EQ(rangeOf(mat.startEndIJ_PML_l1[1][1]), (Range{0, 2, 2}));
    EXPECT_EQ(rangeOf(mat.startEndIJ_PML_l1[0][0]), (Range{0, 0, 0}));
  }

  // A material without layers: both layer lists empty and every layer block {0, 0, 0}.
  EMInstMat plain;
  EXPECT_EQ(plain.sz, 0);
  EXPECT_EQ(plain.finalize(), 0);
  // The -1 markers of a new block must be gone after finalize even when nothing was recorded, so
  // that loops from st to en run zero times.
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(rangeOf(plain.startEndIJ_PML_l0[b / 2][b % 2]), (Range{0, 0, 0}));
    EXPECT_EQ(rangeOf(plain.startEndIJ_PML_l1[b / 2][b % 2]), (Range{0, 0, 0}));
  }
}

TEST(EMInstructions, BlockRowsListTheirEntriesInOrder) {
  // Entries (I, J, m, n) appended in builder order; the test knows each row's expected content
  // from this list alone.
  const int entries[][4] = {{0, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 2, 2}, {0, 1, 1, 0},
                            {1, 1, 0, 0}, {1, 1, 0, 1}, {1, 1, 2, 1}};
  EMInstMat mat;
  // No block has number -1, so the first entry always records a start.
  int lastBlock = -1;
  for (const auto& e : entries) {
    const int position = static_cast<int>(mat.instIJmnk.size());
    const int block = e[0] * 2 + e[1];
    // The start is recorded only when the block changes. This relies on the entries of one block
    // standing next to each other in the list.
    if (block != lastBlock) mat.startEndIJ[e[0]][e[1]].st = position;
    lastBlock = block;
    EMInstIJmnk inst;
    inst.set(e[0], e[1], e[2], e[3], 10 + position, 0, 0, 0);
    mat.instIJmnk.push_back(inst);
    // The position is taken before push_back, so it is the index of the entry just appended. The
    // row stores it together with n.
    addInstBlockEntry(mat.startEndIJ, e[0], e[1], e[2], e[3], position);
  }
  // Block (1, 0) gets no entries; its start is where (1, 1) starts.
  mat.startEndIJ[1][0].st = 4;
  // The start of the empty block had to be set before this call, because block (0, 1) ends where
  // (1, 0) starts. With the start at 4, block (0, 1) covers [3, 4) and (1, 0) covers [4, 4).
  EXPECT_EQ(mat.finalize(), 7);

  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J)
      for (int m = 0; m < 3; ++m) {
        // Collects the expected row by scanning the entry list: block (1, 1) with m = 0 gives the
        // positions {4, 5} and the n values {0, 1}. Rows without entries stay empty and are
        // checked as well.
        std::vector<int> index, n;
        for (int p = 0; p < 7; ++p)
          if (entries[p][0] == I && entries[p][1] == J && entries[p][2] == m) {
            index.push_back(p);
            n.push_back(entries[p][3]);
          }
        const EMInstRow& row = mat.startEndIJ[I][J].ijm[m];
        EXPECT_EQ(row.index, index) << I << J << m;
        EXPECT_EQ(row.n, n) << I << J << m;
        EXPECT_EQ(row.count, static_cast<int>(index.size()));
        // Every listed position lies in the block's range and names an entry of this row.
        const EMInstBlock& b = mat.startEndIJ[I][J];
        for (int p : row.index) {
          EXPECT_GE(p, b.st);
          EXPECT_LT(p, b.en);
          EXPECT_EQ(mat.instIJmnk[static_cast<std::size_t>(p)].m, m);
        }
      }
  EXPECT_EQ(rangeOf(mat.startEndIJ[0][0]), (Range{0, 3, 3}));
  EXPECT_EQ(rangeOf(mat.startEndIJ[0][1]), (Range{3, 4, 1}));
  EXPECT_EQ(rangeOf(mat.startEndIJ[1][0]), (Range{4, 4, 0}));
  EXPECT_EQ(rangeOf(mat.startEndIJ[1][1]), (Range{4, 7, 3}));

  QB_EXPECT_FATAL(addInstBlockEntry(mat.startEndIJ, 0, 2, 0, 0, 0),
                  "instruction block (0, 2) row 0 does not exist\n");
  QB_EXPECT_FATAL(addInstBlockEntry(mat.startEndIJ, 1, 0, 3, 0, 0),
                  "instruction block (1, 0) row 3 does not exist\n");
}

TEST(EMInstructions, RecordsStoreWhatTheyAreGiven) {
  EMInstIJmnk inst;
  EXPECT_EQ(inst.I + inst.J + inst.m + inst.n + inst.instN + inst.k + inst.start4k + inst.num4k, 0);
  // Neighbouring arguments differ, so swapping two of them would be noticed.
  inst.set(1, 0, 2, 1, 7, 3, 11, 4);
  EXPECT_EQ((std::vector<int>{inst.I, inst.J, inst.m, inst.n, inst.instN, inst.k, inst.start4k,
                              inst.num4k}),
            (std::vector<int>{1, 0, 2, 1, 7, 3, 11, 4}));
  EMInstPML_l0 l0;
  l0.set(5, true);
  EXPECT_EQ(l0.indexIn_noPML, 5);
  EXPECT_TRUE(l0.add2J);
  EMInstPML_l1 l1;
  l1.set(6, 2, true);
  EXPECT_EQ(l1.indexIn_noPML, 6);
  EXPECT_EQ(l1.indexIn_PML_l0, 2);
  EXPECT_TRUE(l1.addS1Term);
  const EMInstBlock block;
  EXPECT_EQ(rangeOf(block), (Range{0, -1, -1}));
  EXPECT_EQ(block.ijm[2].count, 0);
}

TEST(EMInstructions, CurrentEntryCountsItsTerms) {
  struct Case {
    int eps, sig, ade, terms;
  };
  // An index of 0 or more counts as one term and -1 as none, and each element of iaIJmnk adds one.
  // {2, 5, 1} gives 1 + 1 + 1 = 3, and {0, -1, 0} gives 1 because 0 is a valid index.
  const Case cases[] = {{-1, -1, 0, 0}, {-1, 3, 2, 3}, {0, -1, 0, 1},
                        {4, 0, 0, 2},   {2, 5, 1, 3},  {-1, -1, 4, 4}};
  for (const Case& c : cases) {
    Ujn2finEntry e;
    e.iEpsIJmn = c.eps;
    e.iSigIJmn = c.sig;
    // Only the length of the list enters the count, not the values in it.
    e.iaIJmnk.assign(static_cast<std::size_t>(c.ade), 1);
    EXPECT_EQ(e.numTerms(), c.terms) << c.eps << " " << c.sig << " " << c.ade;
  }
  const Ujn2finEntry fresh;
  EXPECT_EQ(fresh.iEpsIJmn, -1);
  EXPECT_EQ(fresh.iSigIJmn, -1);
  EXPECT_EQ(fresh.numTerms(), 0);
}

TEST(EMInstructions, AuxiliaryFieldKinds) {
  // Rows are the level and columns the kind, both from 0 to 2. The combinations (0, 0), (0, 1) and
  // (1, 0) give 0.
  const int expected[3][3] = {{0, 0, 100}, {0, 102, 104}, {101, 103, 105}};
  for (int level = 0; level < 3; ++level)
    for (int kind = 0; kind < 3; ++kind)
      EXPECT_EQ(emAuxFieldPhyF(level, kind), expected[level][kind]) << level << kind;
  // Each pair puts just one argument out of range, so both the level and the kind are checked at
  // either end.
  for (const auto& bad : {std::pair<int, int>{3, 0}, {-1, 0}, {0, 3}, {1, -1}})
    QB_EXPECT_FATAL(emAuxFieldPhyF(bad.first, bad.second), "invlaid emTypeIn\n");
}

TEST(EMInstructions, Printouts) {
  EMInstMat mat;
  EMInstIJmnk a, b;
  a.set(0, 0, 1, 1, 0, 0, 0, 0);
  b.set(1, 1, 2, 0, 3, 1, 4, 2);
  mat.instIJmnk = {a, b};
  mat.startEndIJ[1][1].st = 1;
  addInstBlockEntry(mat.startEndIJ, 0, 0, 1, 1, 0);
  addInstBlockEntry(mat.startEndIJ, 1, 1, 2, 0, 1);
  EMInstPML_l0 l0;
  l0.set(1, true);
  mat.instPML_l0 = {l0};
  EMInstPML_l1 l1;
  l1.set(1, 0, false);
  mat.instPML_l1 = {l1};
  // Needed before printing, since the text shows the block ends and the totals. The total in the
  // header is 2 + 1 + 1 = 4.
  mat.finalize();
  const std::string text = printed(mat);
  const std::string head =
      "EMInstMat-------------------------sz\t4\ninstIJmnk\tsz\t2\n"
      "ind\t0\tI 0 J 0 m 1 n 1 instN 0 k 0 start4k 0 num4k 0\n"
      "ind\t1\tI 1 J 1 m 2 n 0 instN 3 k 1 start4k 4 num4k 2\n"
      "\nszNoPML\t2\tszTotalTermsNoPML_dispersive\t0\nstartEnds_IJmnk\nstartEndIJ\nI0J0\n";
  // Compares only the beginning. The spacing and line breaks are part of the expected text, so a
  // change to the print format has to be made here too.
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Block (1, 1) starts at 1 in a list of two, so it prints as st 1 en 2 sz 1. Its row 2 lists
  // position 1 with n 0, and rows 0 and 1 print as empty lists.
  EXPECT_NE(text.find("\nI1J1\n[ijstszen\t(st 1 en 2 sz 1)\t]\tijm\t[\t0\t(index\t\tsz\t0\t\t) "
                      "(n\t\tsz\t0\t)\t1\t(index\t\tsz\t0\t\t) (n\t\tsz\t0\t)\t2\t(index\t\tsz\t1\t1\t\t) "
                      "(n\t\tsz\t1\t0\t)\t]\n---------L0\nszPML_l0\t1instPML_l0\n\nsz\t1\n"
                      "indexIn_noPML\t1\tadd2J\t1\n\n---------L1\nszPML_l1\t1instPML_l1\n\nsz\t1\n"
                      "addS1Term\t0\tindexIn_noPML\t1\tindexIn_PML_l0\t0\n\n"),
            std::string::npos)
      << text;

  Ujn2finEntry entry;
  entry.iSigIJmn = 3;
  entry.iaIJmnk = {5, 8};
  // An index that was never set prints as -1, and the list prints its size before its elements.
  EXPECT_EQ(printed(entry), "iEpsIJmn\t-1\tiSigIJmn\t3\niaIJmnk\n\nsz\t2\n5\n8\n");
}

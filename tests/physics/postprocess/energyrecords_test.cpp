// The energy lines of an element record: LOSS form, line order, text and binary alike.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "physics/postprocess/phypostprocessenergyfront.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::scalarOf;

namespace {

// One value of a record together with the part it belongs to, so that setRecord can take a list of
// them.
struct PartValue {
  PhyTermPart part;
  double value;
};

// A solid-like set-up: e_t = K, U; e_x = P with factor -1; e_s = B (gain) and D (no gain).
// Term numbers: SS 0..4, JJ 5..7 (no sources), EE 8..11 (D has none). Fronts from 13.
PPEnergyTerms solidLikeSetup() {
  PPEnergyTerms terms;
  PPEnergyBalanceTerms& b = terms.energyBalance;
  b.hasExact = true;
  // The sizes come first because the entries below are reached by index.
  b.setSizes(2, 1, 2);
  // The last three numbers are the record numbers in the order JJ, SS, EE, not in the order of the
  // blocks in the output. K has 5, 0 and 8.
  b.etTerms[0] = PPEnergyTerm{"K", "K", 1.0, true, 5, 0, 8};
  b.etTerms[1] = PPEnergyTerm{"U", "U", 1.0, true, 6, 1, 9};
  b.exTerms[0] = PPEnergyTerm{"P", "P", -1.0, true, 7, 2, 10};
  // A number of -1 means that the term has no record in that block. The flag before the numbers is
  // the gain, which B has and D has not.
  b.esTerms[0] = PPEnergyTerm{"B", "B", 1.0, true, -1, 3, 11};
  b.esTerms[1] = PPEnergyTerm{"D", "D", 1.0, false, -1, 4, -1};
  // Mode 1 takes the EE balance from one integral term, here number 12 times the factor 2, and not
  // from the sum of the terms.
  b.computationModeppEETotal = 1;
  b.ppTermNoEETotal = 12;
  b.factorEETotal = 2.0;
  terms.hasExactTermsFront = true;
  terms.setFrontSizes(1, 0);
  // One number stands for three records in a row, 13, 14 and 15, which elementRecords fills.
  terms.frontTerms[0].ppTermNoUmuStarIni = 13;
  return terms;
}

void setRecord(PhyPostSolAccumulators& records, int term, std::vector<PartValue> values) {
  // The list grows when needed and never shrinks, so records may be set in any order.
  if (static_cast<int>(records.size()) <= term) records.resize(term + 1);
  records[term].resize(1);
  // Parts that are not listed stay without a value, which is not the same as 0: the facet flags
  // depend on it. An empty list still creates the record.
  for (const PartValue& v : values) records[term][0].parts[v.part] = scalarOf(v.value);
}

// An element with initial, inflow, interior and boundary facets. Binary fractions keep the
// expected sums exact.
PhyPostSolAccumulators elementRecords() {
  // The values differ from part to part so that a mixed-up part or term changes an expected
  // number. K and U have no interior or boundary values while P has no initial value, as seen from
  // a facet where only one of the two kinds contributes.
  PhyPostSolAccumulators r;
  // SS
  setRecord(r, 0, {{tp_initial, 1.5}, {tp_inflow, 0.25}, {tp_outflow, 2.0}, {tp_total, 10.0}});
  setRecord(r, 1, {{tp_initial, 0.5}, {tp_inflow, 0.75}, {tp_outflow, 3.0}, {tp_total, 4.0}});
  setRecord(r, 2, {{tp_inflow, 13.0}, {tp_outflow, 5.0}, {tp_interior, 7.0}, {tp_boundary, 11.0},
                   {tp_total, 6.0}});
  setRecord(r, 3, {{tp_volume, 2.0}, {tp_total, 2.0}});
  setRecord(r, 4, {{tp_total, 0.5}});
  // JJ
  setRecord(r, 5, {{tp_initial, 0.125}, {tp_inflow, 0.25}, {tp_total, 1.0}});
  setRecord(r, 6, {{tp_initial, 0.375}, {tp_inflow, 0.5}, {tp_total, 2.0}});
  setRecord(r, 7, {{tp_inflow, 0.625}, {tp_interior, 0.75}, {tp_boundary, 0.875}, {tp_total, 2.0}});
  // EE
  setRecord(r, 8, {{tp_initial, 1.0}, {tp_inflow, 2.0}, {tp_outflow, 4.0}, {tp_total, 8.0}});
  setRecord(r, 9, {{tp_initial, 0.5}, {tp_inflow, 0.25}, {tp_outflow, 0.125}, {tp_total, 1.0}});
  setRecord(r, 10, {{tp_inflow, 1.0}, {tp_outflow, 3.0}, {tp_interior, 2.0}, {tp_boundary, 0.5},
                    {tp_total, 4.0}});
  setRecord(r, 11, {{tp_total, 1.0}});
  setRecord(r, 12, {{tp_total, 3.0}});
  // front records 13, 14, 15
  setRecord(r, 13, {{tp_initial, 1.0}, {tp_inflow, 2.0}, {tp_outflow, 3.0}});
  setRecord(r, 14, {{tp_initial, 4.0}, {tp_inflow, 5.0}});
  setRecord(r, 15, {{tp_volume, 6.0}});
  return r;
}

// The energy part of an element record in the calling order: facet flags, SS, JJ, EE when it
// follows, front values when they follow.
void writeEnergyPart(std::ostream& out, const PPEnergyTerms& terms,
                     const PhyPostSolAccumulators& records, const PhyPostSolTensors& derived,
                     bool text) {
  // The flags are found once and shared by the blocks, so SS, JJ and EE agree on which facet lines
  // they contain.
  const PPEnergyFacetFlags flags = energyFacetFlags(terms.energyBalance, records);
  writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::SS, records, derived, flags, text);
  writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::JJ, records, derived, flags, text);
  // The optional blocks depend on how many records there are: a set-up may name terms that the
  // list does not reach.
  const int n = static_cast<int>(records.size());
  if (terms.exactBlockFollows(true, n))
    writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::EE, records, derived, flags, text);
  if (terms.frontValuesFollow(true, n)) writeFrontTermValues(out, terms, records, flags, text);
}

using Lines = std::vector<std::vector<double>>;

// Every line of the text as its numbers; an empty line gives an empty list.
Lines textLines(const std::string& text) {
  // An empty line is kept as an empty list, so line counts include it. Empty columns vanish,
  // though: "\t\t-1" becomes the single number -1, which is why the layout test compares raw text.
  Lines lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> values;
    double v = 0;
    while (fields >> v) values.push_back(v);
    lines.push_back(values);
  }
  return lines;
}

// The binary form has no line breaks, so flattening lets one table of expected lines serve both
// forms.
std::vector<double> flatten(const Lines& lines) {
  std::vector<double> all;
  for (const std::vector<double>& line : lines) all.insert(all.end(), line.begin(), line.end());
  return all;
}

// The bytes are copied in the machine's own order and compared without rounding.
std::vector<double> binaryDoubles(const std::string& bytes) {
  EXPECT_EQ(bytes.size() % 8, 0u);
  std::vector<double> values(bytes.size() / 8);
  for (size_t i = 0; i < values.size(); ++i) std::memcpy(&values[i], bytes.data() + 8 * i, 8);
  return values;
}

const Lines kExpectedLines = {
    // SS: outflow, inflow (initial and inflow together), initial, interior, boundary
    {-2.0, -3.0, 5.0},
    {-1.75, -1.25, 13.0},
    {-1.5, -0.5, 0.0},
    {0.0, 0.0, 7.0},
    {0.0, 0.0, 11.0},
    // sources B and D, then -(K + U + (-1)P - B - D) = -(10 + 4 - 6 - 2 - 0.5)
    {2.0, 0.5, -5.5},
    // JJ: no outflow line
    {-0.375, -0.875, 0.625},
    {-0.125, -0.375, 0.0},
    {0.0, 0.0, 0.75},
    {0.0, 0.0, 0.875},
    // no sources in JJ ("\t\t"), -(1 + 2 - 2)
    {-1.0},
    // EE
    {-4.0, -0.125, 3.0},
    {-3.0, -0.75, 1.0},
    {-1.0, -0.5, 0.0},
    {0.0, 0.0, 2.0},
    {0.0, 0.0, 0.5},
    // source B, D without a record: 0; mode 1: -(3 x 2)
    {1.0, 0.0, -6.0},
    // front: A.initial + A.inflow, A.initial, A.outflow, B.initial + B.inflow, C.volume
    {3.0, 1.0, 3.0, 9.0, 6.0},
};

}  // namespace

TEST(ElementEnergyRecord, TextAndBinaryCarryTheSameLossValuesInLineOrder) {
  const PPEnergyTerms terms = solidLikeSetup();
  const PhyPostSolAccumulators records = elementRecords();
  // No derived values are needed, since no total in this set-up uses mode 2.
  const PhyPostSolTensors derived;

  const PPEnergyFacetFlags flags = energyFacetFlags(terms.energyBalance, records);
  EXPECT_TRUE(flags.hasInitial);
  EXPECT_TRUE(flags.hasInflow);
  EXPECT_TRUE(flags.hasInterior);
  EXPECT_TRUE(flags.hasBoundary);
  // P has inflow values but no initial ones, and K and U have nothing on interior or boundary
  // facets. Those columns are then written as 0 while the line itself stays.
  EXPECT_FALSE(flags.exInitial);
  EXPECT_TRUE(flags.exInflow);
  EXPECT_FALSE(flags.etInterior);
  EXPECT_FALSE(flags.etBoundary);

  std::ostringstream text;
  writeEnergyPart(text, terms, records, derived, true);
  EXPECT_EQ(textLines(text.str()), kExpectedLines) << text.str();
  // The writer leaves its precision of 20 digits on the stream, so later output to the same stream
  // is affected too.
  EXPECT_EQ(text.precision(), 20);

  std::ostringstream binary(std::ios::binary);
  writeEnergyPart(binary, terms, records, derived, false);
  EXPECT_EQ(binaryDoubles(binary.str()), flatten(kExpectedLines));
}

TEST(ElementEnergyRecord, BlockTextLayout) {
  const PPEnergyTerms terms = solidLikeSetup();
  const PhyPostSolAccumulators records = elementRecords();
  const PPEnergyFacetFlags flags = energyFacetFlags(terms.energyBalance, records);
  std::ostringstream out;
  writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::JJ, records, {}, flags, true);
  // JJ starts with the inflow line because errors have no outflow line. The last line keeps an
  // empty column in place of the sources before its balance.
  EXPECT_EQ(out.str(),
            "\t-0.375\t-0.875\t0.625\n"
            "\t-0.125\t-0.375\t0\n"
            "\t0\t0\t0.75\n"
            "\t0\t0\t0.875\n"
            "\t\t-1\n");
}

TEST(ElementEnergyRecord, FacetFlagsTextAndBytes) {
  PPEnergyFacetFlags flags;
  flags.hasInitial = true;
  flags.hasBoundary = true;
  flags.hasInflow = true;  // not written
  std::ostringstream text;
  writeEnergyFacetFlags(text, flags, true);
  EXPECT_EQ(text.str(), "\t1\t0\t1\n");
  std::ostringstream binary(std::ios::binary);
  writeEnergyFacetFlags(binary, flags, false);
  // The length is given because the middle byte is zero, at which a plain C string would end. Each
  // flag takes one byte, in the order initial, interior, boundary.
  EXPECT_EQ(binary.str(), std::string("\x01\x00\x01", 3));
}

TEST(ElementEnergyRecord, WithoutInitialFacetsOnlyOutflowAndInflowLines) {
  PPEnergyTerms terms = solidLikeSetup();
  PhyPostSolAccumulators records = elementRecords();
  // An element above the initial time with neither interior nor boundary facets.
  for (int k : {0, 1, 2}) {
    // The values have to go from all three facet terms, K, U and P, since one that remained would
    // keep its line alive.
    records[k][0].parts[tp_initial].clear();
    records[k][0].parts[tp_interior].clear();
    records[k][0].parts[tp_boundary].clear();
  }
  const PPEnergyFacetFlags flags = energyFacetFlags(terms.energyBalance, records);
  EXPECT_FALSE(flags.hasInitial);
  std::ostringstream out;
  writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::SS, records, {}, flags, true);
  // Three of the six SS lines remain. The inflow line now holds the inflow part alone, -0.25 for K
  // where it was -(1.5 + 0.25) before.
  const Lines expected = {{-2.0, -3.0, 5.0}, {-0.25, -0.75, 13.0}, {2.0, 0.5, -5.5}};
  EXPECT_EQ(textLines(out.str()), expected) << out.str();
}

TEST(ElementEnergyRecord, InitialValuesOfTheFluxGoIntoTheInflowAndInitialLines) {
  PPEnergyTerms terms = solidLikeSetup();
  PhyPostSolAccumulators records = elementRecords();
  records[2][0].parts[tp_initial] = scalarOf(0.5);  // P on the initial facets: exInitial
  const PPEnergyFacetFlags flags = energyFacetFlags(terms.energyBalance, records);
  EXPECT_TRUE(flags.exInitial);
  std::ostringstream out;
  writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::SS, records, {}, flags, true);
  const Lines lines = textLines(out.str());
  // The indexing below needs three lines, so a shorter result must end the test here.
  ASSERT_GE(lines.size(), 3u);
  // e_x: -(-1 x 0.5) - (-1 x 13) on the inflow line, -(-1 x 0.5) on the initial line
  EXPECT_EQ(lines[1], (std::vector<double>{-1.75, -1.25, 13.5}));
  EXPECT_EQ(lines[2], (std::vector<double>{-1.5, -0.5, 0.5}));
}

TEST(ElementEnergyRecord, TermsWithoutRecordsOrValuesWriteZerosAndKeepTheLineLength) {
  PPEnergyTerms terms = solidLikeSetup();
  PPEnergyBalanceTerms& b = terms.energyBalance;
  // The new sizes add one energy and one flux term behind the existing ones, which gives facet
  // lines of 3 + 2 = 5 columns.
  b.setSizes(3, 2, 2);
  b.etTerms[2].ppTermNoSS = -1;  // no record in SS
  b.exTerms[1].ppTermNoSS = 40;  // beyond the records
  PhyPostSolAccumulators records = elementRecords();
  records[1][0].parts[tp_outflow].clear();  // U lacks its outflow value
  const PPEnergyFacetFlags flags = energyFacetFlags(b, records);
  std::ostringstream text;
  writeEnergyBlock(text, b, PPEnergyBlock::SS, records, {}, flags, true);
  const Lines lines = textLines(text.str());
  ASSERT_EQ(lines.size(), 6u) << text.str();
  // The last line is left out because it holds two sources and the balance, not the five facet
  // columns.
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 5u) << i;
  // The columns are K, U, the third energy, P and the second flux. A value that cannot be found is
  // written as 0 in its place, so the columns after it do not move.
  EXPECT_EQ(lines[0], (std::vector<double>{-2.0, 0.0, 0.0, 5.0, 0.0}));
  // Negating a missing value could print as -0. The tab or line end in the pattern keeps numbers
  // such as -0.5 from matching.
  for (const char* negativeZero : {"\t-0\t", "\t-0\n"})
    EXPECT_EQ(text.str().find(negativeZero), std::string::npos) << text.str();

  std::ostringstream binary(std::ios::binary);
  writeEnergyBlock(binary, b, PPEnergyBlock::SS, records, {}, flags, false);
  // The comparison treats 0 and -0 as equal, so the sign of a zero is judged by the text above.
  EXPECT_EQ(binaryDoubles(binary.str()), flatten(lines));
}

TEST(ElementEnergyRecord, BalanceValueByComputationMode) {
  const PhyPostSolAccumulators records = elementRecords();
  // Four derived entries exist but number 3 alone gets a value; number 2 stands for one that is
  // present and empty.
  PhyPostSolTensors derived(4);
  derived[3].push_back(scalarOf(8.0));
  struct Case {
    int mode;
    int number;
    double factor;
    double written;
  };
  // Mode 2 gives -(8 x 0.5) = -4 and mode 1 gives -(3 x -1) = 3. A value that is not there gives
  // 0, without a stop. Mode 0 and the unlisted mode 5 both sum the terms and leave the factor 7
  // unused.
  for (const Case& c : {Case{2, 3, 0.5, -4.0},   // -(derived x factor)
                        Case{2, 2, 0.5, 0.0},    // no derived value
                        Case{1, 12, -1.0, 3.0},  // -(total x factor)
                        Case{1, 99, 1.0, 0.0},   // no record
                        Case{0, 12, 7.0, -5.5},  // the terms' own factors, not the total's
                        Case{5, -1, 7.0, -5.5}}) {
    // A new set-up for each case keeps the mode and factor of one from reaching the next.
    PPEnergyTerms terms = solidLikeSetup();
    terms.energyBalance.computationModeppSSTotal = c.mode;
    terms.energyBalance.ppTermNoSSTotal = c.number;
    terms.energyBalance.factorSSTotal = c.factor;
    const PPEnergyBlockRecords block =
        gatherEnergyBlock(terms.energyBalance, PPEnergyBlock::SS, records);
    std::ostringstream out;
    // The numbers 2, 1, 2 are the counts of energy, flux and source terms and have to agree with
    // the gathered block.
    writeSourceAndBalance(block, 2, 1, 2, records, derived, out, true);
    const Lines lines = textLines(out.str());
    ASSERT_EQ(lines.size(), 1u);
    // Two sources and then the balance, which is therefore read at index 2 below.
    ASSERT_EQ(lines[0].size(), 3u) << out.str();
    EXPECT_EQ(lines[0][2], c.written) << "mode " << c.mode << " number " << c.number;
  }
}

TEST(ElementEnergyRecord, SourcesWithoutGainAndMissingTotals) {
  // An e_s record without a total adds nothing to the balance and writes a 0.0 source.
  PPEnergyTerms terms = solidLikeSetup();
  PhyPostSolAccumulators records = elementRecords();
  // Without D the balance is -(10 + 4 - 6 - 2) = -6, where the full record gives -5.5.
  records[4][0].parts[tp_total].clear();
  const PPEnergyBlockRecords block = gatherEnergyBlock(terms.energyBalance, PPEnergyBlock::SS, records);
  std::ostringstream out;
  writeSourceAndBalance(block, 2, 1, 2, records, {}, out, true);
  EXPECT_EQ(textLines(out.str()), (Lines{{2.0, 0.0, -6.0}})) << out.str();
}

TEST(ElementEnergyRecord, AnElementWithoutInflowValuesStops) {
  const PPEnergyTerms terms = solidLikeSetup();
  PhyPostSolAccumulators records = elementRecords();
  // Both parts must go, since the inflow line adds initial and inflow values and either one is
  // enough. U and P keep theirs, and the missing values of K still stop the record.
  records[0][0].parts[tp_initial].clear();
  records[0][0].parts[tp_inflow].clear();
  const PPEnergyFacetFlags flags = energyFacetFlags(terms.energyBalance, records);
  std::ostringstream out;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::SS, records, {}, flags, true);
            }),
            "no inflow facet for the element\n");
  // The check comes before the first line is written, so no half-finished block is left in the
  // stream.
  EXPECT_EQ(out.str(), "");
  QB_EXPECT_FATAL(writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::SS, records, {}, flags,
                                   true),
                  "no inflow facet for the element\n");
}

TEST(ElementEnergyRecord, AnUnknownBlockTypeStops) {
  // A default-made object is enough here: the type is refused whatever the terms are.
  const PPEnergyBalanceTerms balance;
  double factor = 0;
  int mode = 0, number = 0;
  // The block type must match exactly, so lower case and a longer text that begins with a valid
  // type are refused.
  for (const char* type : {"SE", "ss", "", "SSS"})
    EXPECT_EQ(qbtest::stopMessageOf([&] { balance.getTotal(type, factor, mode, number); }),
              "invalid type\n")
        << type;
}

TEST(ElementEnergyRecord, OptionalBlocksFollowTheRecordCount) {
  const PPEnergyTerms terms = solidLikeSetup();
  PhyPostSolAccumulators records = elementRecords();
  // frontTermsEnd (15) equal to the number of records: no front values.
  records.resize(15);
  std::ostringstream out;
  writeEnergyPart(out, terms, records, {}, true);
  const Lines lines = textLines(out.str());
  EXPECT_EQ(lines.size(), kExpectedLines.size() - 1);
  // EE numbers beyond the records: no EE block either.
  records.resize(11);
  std::ostringstream shorter;
  writeEnergyPart(shorter, terms, records, {}, true);
  EXPECT_EQ(textLines(shorter.str()).size(), 11u);
}

TEST(ElementEnergyRecord, FrontValuesFollowTheFacetFlags) {
  PhyPostSolAccumulators r;
  setRecord(r, 0, {{tp_initial, 1.0}, {tp_inflow, 2.0}, {tp_outflow, 3.0}});
  setRecord(r, 1, {{tp_initial, 4.0}, {tp_inflow, 5.0}});
  // The empty list makes a record without a volume value, and the last column is then 0.
  setRecord(r, 2, {});  // no volume value
  struct Case {
    bool hasInitial, hasInflow;
    std::vector<double> values;
  };
  // A false flag leaves the part out even though the record holds a value: without initial facets
  // the first column is 2 and not 1 + 2 = 3, and the second is 0. The outflow value 3 does not
  // depend on either flag.
  for (const Case& c : {Case{true, true, {3, 1, 3, 9, 0}}, Case{true, false, {1, 1, 3, 4, 0}},
                        Case{false, true, {2, 0, 3, 5, 0}}, Case{false, false, {0, 0, 3, 0, 0}}}) {
    std::ostringstream text;
    writeFrontValues(text, c.hasInitial, c.hasInflow, &r[0][0], &r[1][0], &r[2][0], true);
    EXPECT_EQ(textLines(text.str()), Lines{c.values}) << text.str();
    EXPECT_EQ(text.str().back(), '\n');
    // Unlike the energy lines, the front line has no leading tab.
    EXPECT_NE(text.str().front(), '\t');
    std::ostringstream binary(std::ios::binary);
    writeFrontValues(binary, c.hasInitial, c.hasInflow, &r[0][0], &r[1][0], &r[2][0], false);
    EXPECT_EQ(binaryDoubles(binary.str()), c.values);
  }
  // Records that are not there give zeros.
  std::ostringstream none;
  // Null stands for a record that does not exist; the line keeps its five columns.
  writeFrontValues(none, true, true, nullptr, nullptr, nullptr, true);
  EXPECT_EQ(none.str(), "0\t0\t0\t0\t0\n");
}

TEST(ElementEnergyRecord, EnergyLineForms) {
  const double et[2] = {1.5, -2.0};
  const double ex[1] = {0.25};
  std::ostringstream text;
  // The counts tell the writer how far to read in each array, so they have to match the arrays'
  // lengths.
  writeEnergyLine(text, true, 2, et, 1, ex);
  EXPECT_EQ(text.str(), "\t1.5\t-2\t0.25\n");
  std::ostringstream binary(std::ios::binary);
  writeEnergyLine(binary, false, 2, et, 1, ex);
  EXPECT_EQ(binaryDoubles(binary.str()), (std::vector<double>{1.5, -2.0, 0.25}));
}

TEST(ElementEnergyRecord, PrivateDataFormatDescribesTheRecord) {
  std::ostringstream out;
  writePrivateDataFormat(out);
  const std::string text = out.str();
  const std::string head =
      "patchID\telementLocInPatch\telementLevel\tpatchTimeMin\tpatchTimeMax\n\t"
      "\thasInitial\thasInterior\thasBoundary\n"
      "#output lines, outflow, inflow, initial(*), interior(*), boundary(*) of -e_t[e.g. K, U for "
      "solid], -e_x for energy balance * terms appear only if the booleans above are true\n"
      "#block -e_ts [e.g. K, U for solid] and -e_xs [e.g. sigma v for solid] for energy balance\n"
      "\t\tbodyFEnergy\tenergyBalance\n"
      "# outputBlock energy errors same as balance block but with no outflow line\n"
      "\n\n===============================================\n"
      "Note1:";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  // Each search starts where the piece before it ended, so the pieces must appear in this order
  // and may have other text between them.
  size_t at = 0;
  for (const char* piece :
       {"Note1:", "\t e_t: (temporal) energy density,\n\te_x: OUTWARD energy density,\n\te_s: energy source term\n",
        "Note2:", "Note3:", "Note4:", "\t1.Header\n", "\t2.EnergyBalanceFEMBlock(SS terms with formatabove)\n",
        "\t3.NumericalErrorBlock(JJ terms does not have body terms)\n",
        "\t4.EnergyBalanceExactBlock(EE terms) when available\n",
        "\t5.Front based terms (errors w.r.t. exact solution in fronts and element volume) when available.\n"}) {
    const size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found + std::strlen(piece);
  }
  // The last piece has to close the text, with nothing written after it.
  EXPECT_EQ(at, text.size());
}

namespace {

// Reads the binary record back field by field.
class BinaryReader {
public:
  // The reader keeps its own copy of the bytes, so the stream they came from may go away.
  explicit BinaryReader(std::string bytes) : m_bytes(std::move(bytes)) {}
  std::int32_t int32() { return take<std::int32_t>(); }
  std::uint8_t byte() { return take<std::uint8_t>(); }
  double real() { return take<double>(); }
  std::vector<double> reals(size_t n) {
    std::vector<double> v(n);
    for (double& x : v) x = real();
    return v;
  }
  // The position also moves past the end after a read that was too long, so this is true only when
  // the fields used up the bytes exactly.
  bool atEnd() const { return m_at == m_bytes.size(); }

private:
  template <class T>
  T take() {
    // A read beyond the end is reported and returns 0, and the test can carry on without touching
    // memory outside the string.
    T value{};
    EXPECT_LE(m_at + sizeof(T), m_bytes.size());
    // Fields are copied because they are not aligned: the header of three int32, two doubles and
    // three flag bytes puts the first energy value at offset 31.
    if (m_at + sizeof(T) <= m_bytes.size()) std::memcpy(&value, m_bytes.data() + m_at, sizeof(T));
    m_at += sizeof(T);
    return value;
  }
  std::string m_bytes;
  size_t m_at = 0;
};

// The patch id is 2 to the power 32 plus 7 and does not fit into 32 bits. Text shows it in full as
// 4294967303, and the binary record keeps 7.
const PPEnergyRecordLocation kLocation{(std::int64_t(1) << 32) + 7, 3, 2, 0.5, 0.75};
const std::vector<double> kScalars{0.125, -2.0};

// The range includes from and excludes to.
Lines slice(size_t from, size_t to) {
  return Lines(kExpectedLines.begin() + from, kExpectedLines.begin() + to);
}

}  // namespace

TEST(ElementEnergyRecord, WholeRecordInTextAndBinary) {
  const PPEnergyTerms terms = solidLikeSetup();
  const PhyPostSolAccumulators records = elementRecords();

  std::ostringstream text;
  writeElementEnergyRecord(text, terms, kLocation, records, {}, kScalars, true, true);
  // Text order: location, facet flags, SS and JJ, the scalars after their count, the flag of the
  // EE block with its lines, an empty line, the flag of the front values, another empty line and
  // the front line.
  Lines expected = {{4294967303.0, 3, 2, 0.5, 0.75}, {1, 1, 1}};
  for (const std::vector<double>& line : slice(0, 11)) expected.push_back(line);  // SS, JJ
  expected.push_back({2, 0.125, -2.0});
  expected.push_back({1});
  for (const std::vector<double>& line : slice(11, 17)) expected.push_back(line);  // EE
  expected.push_back({});
  expected.push_back({1});
  expected.push_back({});
  expected.push_back(kExpectedLines.back());
  EXPECT_EQ(textLines(text.str()), expected) << text.str();
  EXPECT_EQ(text.str().rfind("4294967303\t3\t2\t0.5\t0.75\n\t1\t1\t1\n", 0), 0u);

  std::ostringstream binary(std::ios::binary);
  writeElementEnergyRecord(binary, terms, kLocation, records, {}, kScalars, true, false);
  BinaryReader in(binary.str());
  EXPECT_EQ(in.int32(), 7);  // the low 32 bits of the patch id
  EXPECT_EQ(in.int32(), 3);
  EXPECT_EQ(in.int32(), 2);
  EXPECT_EQ(in.real(), 0.5);
  EXPECT_EQ(in.real(), 0.75);
  EXPECT_EQ(in.byte(), 1);
  EXPECT_EQ(in.byte(), 1);
  EXPECT_EQ(in.byte(), 1);
  // SS has 6 lines of 3 values, which makes 18. JJ has 4 such lines and a balance alone, which
  // makes 13, as the empty source column of the text has no bytes here.
  EXPECT_EQ(in.reals(18 + 13), flatten(slice(0, 11)));
  EXPECT_EQ(in.int32(), 2);
  EXPECT_EQ(in.reals(2), kScalars);
  // This flag takes four bytes, while the facet flags above take one byte each.
  EXPECT_EQ(in.int32(), 1);
  EXPECT_EQ(in.reals(18), flatten(slice(11, 17)));
  EXPECT_EQ(in.int32(), 1);
  EXPECT_EQ(in.reals(5), kExpectedLines.back());
  // Nothing may follow the front values, because the next record would begin there.
  EXPECT_TRUE(in.atEnd());
}

TEST(ElementEnergyRecord, WithoutAnExactSolutionTheRecordEndsWithTwoZeroFlags) {
  const PPEnergyTerms terms = solidLikeSetup();
  const PhyPostSolAccumulators records = elementRecords();
  std::ostringstream text;
  // The records do contain EE and front terms; it is the false argument that keeps both blocks
  // out.
  writeElementEnergyRecord(text, terms, kLocation, records, {}, {}, false, true);
  const std::string t = text.str();
  // The first 0 is the number of scalars, the second the EE flag and the last the front flag.
  const std::string ending = "\t0\n\t0\n\n\t0\n";  // no scalars, no EE block, no fronts
  ASSERT_GE(t.size(), ending.size());
  EXPECT_EQ(t.substr(t.size() - ending.size()), ending) << t;
  // The parts are location and facet flags, SS and JJ, the scalar count, the EE flag, and the
  // empty line with the front flag.
  EXPECT_EQ(textLines(t).size(), 2u + 11u + 1u + 1u + 2u);

  std::ostringstream binary(std::ios::binary);
  writeElementEnergyRecord(binary, terms, kLocation, records, {}, {}, false, false);
  const std::string b = binary.str();
  // Three int32 and two doubles of location, three flag bytes, 18 + 13 = 31 energy values, then
  // the scalar count and two flags of four bytes: 291 bytes.
  EXPECT_EQ(b.size(), 3 * 4 + 2 * 8 + 3 + 31 * 8 + 4 + 4 + 4);
  EXPECT_EQ(b.substr(b.size() - 12), std::string(12, '\0'));
}

namespace {

// What the records of the solid-like set-up read that a post-solution configuration lacks. The
// set-up reads integral terms 0..7 in every record (SS 0..4, JJ 5..7); its EE terms (8..12) and
// front terms (13..15) are written only when they exist.
TEST(ElementEnergyRecord, TermsTheRecordsReadAndAConfigurationLacks) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. Null leaves
    // the set-up as it is.
    void (*change)(PPEnergyTerms&);
    // These are counts, so a number is available when it is at least 0 and below the count: with 7
    // integral terms number 7 is already lacking.
    int numIntegral, numDerived;
    std::string missing;
  };
  const std::vector<Case> cases{
      {"every term", nullptr, 16, 0, ""},
      {"without the EE and front terms", nullptr, 8, 0, ""},
      {"without the last JJ term", nullptr, 7, 0, "integral term 7 (P, JJ)"},
      {"without any term", nullptr, 0, 0,
       "integral term 0 (K, SS), integral term 1 (U, SS), integral term 2 (P, SS), integral term 3 "
       "(B, SS), integral term 4 (D, SS), integral term 5 (K, JJ), integral term 6 (U, JJ), "
       "integral term 7 (P, JJ)"},
      {"an SS total from a derived value that is not there",
       [](PPEnergyTerms& t) {
         // Mode 2 looks among the derived values, where a count of 1 offers number 0 alone.
         t.energyBalance.computationModeppSSTotal = 2;
         t.energyBalance.ppTermNoSSTotal = 1;
       },
       16, 1, "derived term 1 (SS total)"},
      {"an SS total from a derived value that is there",
       [](PPEnergyTerms& t) {
         t.energyBalance.computationModeppSSTotal = 2;
         t.energyBalance.ppTermNoSSTotal = 1;
       },
       16, 2, ""},
      {"a JJ total from an integral term that is not there",
       [](PPEnergyTerms& t) {
         // Sixteen integral terms end at number 15, so 16 is the first one out of reach.
         t.energyBalance.computationModeppJJTotal = 1;
         t.energyBalance.ppTermNoJJTotal = 16;
       },
       16, 0, "integral term 16 (JJ total)"},
      {"a JJ total of mode 1 without a term number",
       [](PPEnergyTerms& t) { t.energyBalance.computationModeppJJTotal = 1; }, 16, 0,
       "integral term -1 (JJ total)"},
      {"a first e_t term without an SS number",
       [](PPEnergyTerms& t) { t.energyBalance.etTerms[0].ppTermNoSS = -1; }, 16, 0,
       "an SS term number for K (its facet kinds mark the record)"},
      {"an EE total that is not there is not asked for",
       [](PPEnergyTerms& t) { t.energyBalance.ppTermNoEETotal = 40; }, 8, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The change acts on a set-up made for this case, so the cases do not depend on their order.
    PPEnergyTerms terms = solidLikeSetup();
    if (c.change != nullptr) c.change(terms);
    // The answer is one text with the lacking terms joined by commas, SS before JJ and energies
    // before fluxes before sources. It is empty when nothing lacks.
    EXPECT_EQ(missingEnergyRecordTerms(terms, c.numIntegral, c.numDerived), c.missing);
  }
}

}  // namespace

// The result files of the interface pairs: ".irt" files read back bit for bit (NaN and infinities
// included), the power balance in and out of the Poynting window and without an active direction,
// names of pairs 1 and 2, and the time-slice files with the incident reference.
#include <cmath>
#include <complex>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "freqdomainsupport.h"
#include "incident/phyfreqdomainconfig.h"
#include "support/testsupport.h"

using namespace qb;
using cplx = std::complex<double>;

namespace {

void sameDouble(double a, double b) {
  if (std::isnan(a)) EXPECT_TRUE(std::isnan(b));
  else EXPECT_EQ(a, b);
}

// The parts are compared one at a time because a complex == is false as soon as one part is NaN,
// even when the other part matches.
void sameComplex(cplx a, cplx b) {
  sameDouble(a.real(), b.real());
  sameDouble(a.imag(), b.imag());
}

}  // namespace

TEST(ReflectionTransmissionFiles, IrtFilesReadBackBitForBit) {
  std::filesystem::create_directories("../rt");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  PhyFreqDomainConfig c;
  // The root folder is given without "../", while the names expected below start with "../rt/";
  // the directory created above has to match that prefixed form.
  c.outputRootFolder = "rt/";
  c.numW = 3;
  // 1/3 has no finite binary expansion, so a text format with few digits would not give back the
  // same w.
  for (double w : {1.0 / 3.0, 2.0, 7.5}) {
    FrequencyEntry e;
    e.value = w;
    c.frequencyList.push_back(e);
  }
  for (int pair : {1, 2}) {
    SCOPED_TRACE(pair);
    InterfacePairEntry entry;
    // The second list alone is filled. The first stays empty, which is why the "v" file checked
    // below consists of its header.
    entry.records[1].resize(3);
    for (int k = 0; k < 3; ++k) {
      IrtFrequencyRecord& r = entry.records[1][static_cast<std::size_t>(k)];
      r.w = c.frequencyList[static_cast<std::size_t>(k)].value;
      r.inc = cplx(0.1 * (k + 1), -1.0 / 7.0);
      // 1e-310 is subnormal, below the smallest normal double of about 2.2e-308, so a reader or
      // writer that flushes such values to zero fails here. The middle record has NaN in its
      // place.
      r.ref = cplx(k == 1 ? nan : 1e-310, -inf);
      r.trans = cplx(inf, 3.0 / 11.0);
      r.refCoef = cplx(-nan, 2.0);
      // Dividing a value with an infinite part may leave infinities or NaN in either part;
      // sameComplex accepts whichever came out, provided the file returns the same.
      r.transCoef = r.trans / r.inc;
    }
    c.writeIrtFile(pair, entry, false);
    const std::string tag = pair == 1 ? "" : "Intf2";
    EXPECT_EQ(entry.fileNames[0], "../rt/_IncRefTrans_v" + tag + ".irt");
    EXPECT_EQ(qbtest::readFileOrEmpty(entry.fileNames[0]), "numW\t3\tretrievalDone\t0\n");
    // Reading goes into a fresh entry, so a match cannot come from values left over from writing.
    InterfacePairEntry back;
    c.readIrtFile(pair, back);
    ASSERT_EQ(back.records[0].size(), 3u);
    ASSERT_EQ(back.records[1].size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      const IrtFrequencyRecord& a = entry.records[1][k];
      const IrtFrequencyRecord& b = back.records[1][k];
      EXPECT_EQ(a.w, b.w);
      sameComplex(a.inc, b.inc);
      sameComplex(a.ref, b.ref);
      sameComplex(a.trans, b.trans);
      sameComplex(a.refCoef, b.refCoef);
      sameComplex(a.transCoef, b.transCoef);
      // The "v" file holds its header alone: its records keep their defaults.
      EXPECT_EQ(back.records[0][k].inc, cplx(0.0, 0.0));
    }
  }
  InterfacePairEntry none;
  // Pairs 1 and 2 were written above but pair 3 was not, so opening its file must stop the run.
  QB_EXPECT_FATAL(c.readIrtFile(3, none), "Cannot open file");
}

TEST(ReflectionTransmissionFiles, PowerBalanceInAndOutOfTheWindow) {
  PhyFreqDomainConfig c;
  c.waveConf.incidentDirections = {{true, false, false}};
  // Two records make index 1 valid, so the window can first be placed past record 0 and later
  // moved over it.
  std::vector<IrtFrequencyRecord> records(2);
  IrtFrequencyRecord& P = records[0];
  P.directions.resize(2);
  DirectionPowerRecord& d0 = P.directions[0];
  d0.incp = 2.0;
  d0.refSSlabp = 0.25;
  d0.transSSlabp = 0.5;
  d0.compTR.resize(1);
  d0.compTR[0].prc = 0.2;
  d0.compTR[0].ptc = 0.4;
  d0.sumTR.prc = 0.25;
  d0.sumTR.ptc = 0.5;
  // Direction 1 gets a value although it is inactive below: its columns must show the sentinel and
  // not this 0.125.
  P.directions[1].sumTR.prc = 0.125;
  P.total.sumTR.prc = 0.375;
  P.total.sumTR.ptc = 0.5;
  const std::string s = "( -0.000123123 , -0.000123123 )";
  // The lambda holds c and records by reference, so changes to the window or the active directions
  // show up in the next call.
  auto line = [&](int a) {
    std::ostringstream out;
    c.writePowerBalance(out, records, a);
    return out.str();
  };
  // Outside the window: sentinels and no activity.
  c.poyntingFirst = 1;
  c.poyntingEnd = 2;
  std::string text = line(0);
  // rfind with position 0 can match at the start alone, so a result of 0 means that the text
  // begins with the given string.
  EXPECT_EQ(text.rfind("pComp\t0\tincp\t" + s + "\trcp\t" + s, 0), 0u) << text;
  EXPECT_NE(text.find("\tact3\t0\tprcSum3\t" + s), std::string::npos);
  // Inside with direction 0 active: A = 1 - R - T, the summed absorbance and the deltas (1 minus
  // a complex number with zero imaginary part has imaginary part -0).
  c.poyntingFirst = 0;
  c.numDirections = 2;
  c.activeDirections = {true, false};
  c.firstActiveDirection = 0;
  text = line(0);
  // The stored ratios are printed without scaling by incp = 2, and acp = 1 - 0.25 - 0.5 = 0.25.
  EXPECT_NE(text.find("pComp\t1\tincp\t( 2 , 0 )\trcp\t( 0.25 , 0 )\ttcp\t( 0.5 , 0 )\tacp\t( 0.25 , -0 )"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\tact0\t1\tprcSum0\t( 0.25 , 0 )\tptcSum0\t( 0.5 , 0 )\tpacSum0\t( 0.25 , -0 )"),
            std::string::npos);
  EXPECT_NE(text.find("\tact1\t0\tprcSum1\t" + s), std::string::npos);
  EXPECT_NE(text.find("\tact3\t1\tprcSum3\t( 0.375 , 0 )\tptcSum3\t( 0.5 , 0 )\tpacSum3\t( 0.125 , -0 )"),
            std::string::npos);
  // dmc = (0.2 + 0.4 - 1) + pac_3; dsc_0 = 0.6 + 0.25 - 1.
  EXPECT_NE(text.find("\tdeltaSumaDirMainConst\t( -0.275 , 0 )"), std::string::npos) << text;
  EXPECT_NE(text.find("\tdeltaSumaConst0\t( -0.15 , 0 )"), std::string::npos) << text;
  // Direction 0 is the one active direction, so the total delta equals its own -0.15; with no
  // active direction it is 0, as checked at the end.
  EXPECT_NE(text.find("\tdeltaSumaConst3\t( -0.15 , 0 )"), std::string::npos) << text;
  // Inside without an active direction.
  c.activeDirections = {false, false};
  c.firstActiveDirection = -1;
  text = line(0);
  EXPECT_EQ(text.rfind("pComp\t1\tincp\t" + s, 0), 0u) << text;
  EXPECT_NE(text.find("\tact0\t0\tprcSum0\t" + s), std::string::npos);
  // The total depends on the window and not on the active directions: act3 stays 1 and the stored
  // 0.375 is printed while the columns of direction 0 fall back to sentinels.
  EXPECT_NE(text.find("\tact3\t1\tprcSum3\t( 0.375 , 0 )"), std::string::npos);
  EXPECT_NE(text.find("\tdeltaSumaConst3\t( 0 , 0 )"), std::string::npos);
}

TEST(ReflectionTransmissionFiles, TimeSlicesWriteTheHolderAndIncidentReferenceFiles) {
  // The data files and the input block are written before setUp, which is given "fd.txt".
  qbtest::PlaneWave wave;
  wave.writeDataFiles();
  qbtest::writeInputs(qbtest::baseBlock("b_doTimeSlice y b_doTimePhix y", "interfaceIntegrateEnergy y"));
  PhyFreqDomainConfig c;
  c.setUp("fd.txt");
  const int n = c.numSlices;
  ASSERT_GE(n, 2);
  const std::string ref = qbtest::readFileOrEmpty("../fdout/cellPhysics_Interiorf2001_cofacet0_f1001.time_history");
  EXPECT_EQ(ref.rfind("numRegions\t0\nnumTimes\t" + std::to_string(n) + "\nnumFields\t11\n", 0), 0u) << ref;
  EXPECT_FALSE(qbtest::readFileOrEmpty("../fdout/cellPhysics_Interiorf2001_cofacet0_f1001.spacetime_stat").empty());
  // Holder 1 saw every slice inside the data's time span with the full width: those slices pass.
  const InterfaceDataHolder& h = c.dataHolder[1];
  // At least one complete slice is required, otherwise the loop below would check nothing.
  EXPECT_GE(h.completeSliceIndex, 1);
  for (int s = 0; s < h.completeSliceIndex; ++s)
    EXPECT_NEAR(h.sliceStatistics[static_cast<std::size_t>(s)].measure, qbtest::kSampleWidth, 1e-9);
  const std::string coef = qbtest::readFileOrEmpty("../fdout/cellPhysics_Interiorf2003_cofacet0_f1002_cofacet1_f1003.time_coef");
  // The header counts the complete slices of holder 1, not all numSlices of the time history
  // above.
  EXPECT_EQ(coef.rfind("time_spatialFldCoef\t" + std::to_string(h.completeSliceIndex) + "\n", 0), 0u) << coef.substr(0, 100);
}

// Three interfaces: pair 2 has its own files, tagged "Intf2", and sees the same wave.
TEST(ReflectionTransmissionFiles, ThreeInterfacesWriteTaggedFilesPerPair) {
  qbtest::PlaneWave wave;
  wave.thirdInterface = true;
  wave.writeDataFiles();
  // Neighbouring interfaces share a cofacet flag, 1002 between the first two and 1003 between the
  // last two, which chains the three holders into one stack.
  qbtest::writeInputs(qbtest::baseBlock(
      "dataHolder_new 3 { interfaceFlag 2002 cofacetFlags 2 1001 1002 } "
      "{ interfaceFlag 2003 cofacetFlags 2 1002 1003 } { interfaceFlag 2004 cofacetFlags 1 1003 }"));
  PhyFreqDomainConfig c;
  c.setUp("fd.txt");
  // The list is indexed by pair number, so pair 2 needs a size of 3.
  ASSERT_EQ(c.irt_int0_to_inti.size(), 3u);
  for (const IrtFrequencyRecord& r : c.irt_int0_to_inti[2].records[1]) {
    EXPECT_NEAR(std::abs(r.transCoef), 1.0, 1e-6);
    // This assertion ends the test before directions[0] could be read from an empty vector.
    ASSERT_FALSE(r.directions.empty());
    EXPECT_NEAR(r.directions[0].sumTR.ptc.real(), 1.0, 1e-5);
  }
  // The untagged "_IncRefTrans_s.irtr" belongs to pair 1 and shows that the tagged files come in
  // addition to its own.
  for (const char* name : {"_IncRefTrans_sIntf2.irt", "_IncRefTrans_vIntf2.irt", "_IncRefTrans_sIntf2.irtr",
                           "_IncRefTrans_s.irtr", "field_energy_Spara_parameterRetrieval0Intf2.poynting",
                           "field_energy_Spara_parameterRetrievalsIntf2.poynting",
                           "higherOrderReflectanceTransmittanceAbsorbance_dir0Intf2.coef",
                           "higherOrderReflectanceTransmittanceAbsorbance_dirsIntf2.coef"})
    EXPECT_FALSE(qbtest::readFileOrEmpty(std::string("../fdout/") + name).empty()) << name;
  const std::string poynting =
      qbtest::readFileOrEmpty("../fdout/field_energy_Spara_parameterRetrieval0Intf2.poynting");
  EXPECT_EQ(poynting.rfind("numW\t5\nw\t6\tinc\t", 0), 0u) << poynting.substr(0, 100);
  const std::string coef =
      qbtest::readFileOrEmpty("../fdout/higherOrderReflectanceTransmittanceAbsorbance_dirsIntf2.coef");
  EXPECT_EQ(coef.rfind("spatialFldCoef\t5\ni\t0\tw\t6\tsz\t3\n\tncoef\t2\t", 0), 0u) << coef.substr(0, 100);
}

// A three-dimensional solid hit by a shear wave polarised along z: direction 2 pairs v_z with the
// stress entry (2, 0), gives T = 1 there and 0 in the other directions, and the value maps stay
// as they were.
TEST(ReflectionTransmissionFiles, ThirdDirectionOfASolidPairsTheStressEntryTwoZero) {
  PhyFreqDomainConfig c;
  IncidentWaveC& w = c.waveConf;
  w.ft = pt_SL;
  w.wmode = 2;
  // Unit impedance and speed reduce sigma = -Z v to sigma = -v, so the coefficients below are
  // plain -1 and 1.
  w.Z[2] = w.c[2] = {{1.0, 1.0, 1.0}};
  InterfaceFieldExtractor& e = c.extractor;
  e.dimension = 2;
  e.interFaceComputeNormal = true;
  e.interfaceComputeTangent = {true, true};
  e.setUpValueMap(w);
  // Six values are a velocity and a stress for each of three directions: the normal and two
  // tangents.
  ASSERT_EQ(e.numValues, 6);
  EXPECT_EQ(e.valueMap[1].at(3), 5);  // packed (2, 0)
  FrequencyEntry f;
  f.value = 1.0;
  f.numModes = 1;
  c.frequencyList = {f};
  c.numW = 1;
  c.dataHolder.resize(2);
  c.dataHolder[0].normalDir4Energy = -1;
  c.dataHolder[1].normalDir4Energy = 1;
  // The indices are frequency, value slot and mode. All start at zero, so holder 0 contributes no
  // field.
  c.dataHolder[0].spatialCoefficients = {std::vector<std::vector<cplx>>(6, std::vector<cplx>(1))};
  c.dataHolder[1].spatialCoefficients = c.dataHolder[0].spatialCoefficients;
  // sigma = -Z v for the wave along +x: v_z = -1, sigma_xz = 1.
  c.dataHolder[1].spatialCoefficients[0][4][0] = -1.0;
  // Slots 4 and 5 hold v_z and its stress. With the normal along +x the power goes as -v_z
  // sigma_xz = -(-1)(1) = 1, the same as for the incident amplitude 1, hence T = 1.
  c.dataHolder[1].spatialCoefficients[0][5][0] = 1.0;
  std::vector<IrtFrequencyRecord> records(1);
  records[0].inc = 1.0;
  records[0].transCoef = 1.0;
  const auto mapsBefore = e.valueMap;
  ASSERT_TRUE(c.computeDirectionPowers(records, 1));
  EXPECT_EQ(c.numDirections, 3);
  // Direction 0 counts as active though its fields are zero: activity follows the extractor's
  // flags, not the field values.
  EXPECT_EQ(c.firstActiveDirection, 0);
  ASSERT_EQ(records[0].directions.size(), 3u);
  EXPECT_NEAR(records[0].directions[2].sumTR.ptc.real(), 1.0, 1e-15);
  EXPECT_EQ(records[0].directions[0].sumTR.ptc, cplx(0.0, 0.0));
  EXPECT_EQ(records[0].directions[1].sumTR.ptc, cplx(0.0, 0.0));
  // The total adds up the directions: 0 + 0 + 1.
  EXPECT_NEAR(records[0].total.sumTR.ptc.real(), 1.0, 1e-15);
  EXPECT_EQ(e.valueMap, mapsBefore);
  // Without any active group no direction is active.
  e.interFaceComputeNormal = false;
  e.interfaceComputeTangent = {false, false};
  // The flags are changed without another setUpValueMap, so the call must read them itself to
  // return false.
  EXPECT_FALSE(c.computeDirectionPowers(records, 1));
}

/*
 * Checks the reference-solution records and the post-processing flag block by their text: what a
 * default object holds, what its writer puts out, and what its reader takes back. Small helpers
 * turn text into an object and an object into text, and the expectSame functions compare two
 * objects field by field, so a round trip shows a lost or changed value. The records nest: a
 * PhyRefSln reads its coefficient, plane-wave and damped-hyperbolic blocks in turn, and some of
 * these need the dimension or problem number to be known first. Malformed text is expected to stop
 * the reader with an exact message, which qbtest::stopMessageOf hands back for comparison. Further
 * tests check derived values by hand-worked numbers, namely the coefficient gap and the damping
 * regime of the wave.
 */
#include "physics/error/phyreferencesolutions.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// The code is preset to start before the block is read, so a caller can tell a block that sets the
// code from one that leaves it alone.
ppComputeFlag readFrom(const std::string& text, int start = 1) {
  ppComputeFlag flag;
  flag.pType = start;
  std::istringstream in(text);
  flag.readBlock(in);
  return flag;
}

TEST(PpComputeFlagTest, StartsActiveWithCodeOne) {
  const ppComputeFlag flag;
  EXPECT_EQ(1, flag.pType);
  EXPECT_TRUE(flag.isActiveFlag());
}

TEST(PpComputeFlagTest, BlockReadsTheCodeSkipsOtherWordsAndCommentsAndKeepsTheLastValue) {
  // An empty block is valid and changes nothing, so the preset 7 survives.
  EXPECT_EQ(7, readFrom("{ }", 7).pType);
  // The note about a skipped word goes to stderr while the block is being read, so the capture has
  // to begin before the read and end before the text is compared.
  testing::internal::CaptureStderr();
  // The comment runs to the end of its line. Of the two flg entries the later one wins, so 2 is
  // replaced by -1; label is skipped with a note, and after lies beyond the closing brace and
  // causes no note.
  const ppComputeFlag flag = readFrom("{ # a comment\n flg 2 label flg -1 } after");
  const std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(-1, flag.pType);
  EXPECT_EQ("post-processing flag block: skipping unknown word label\n", notes);
}

TEST(PpComputeFlagTest, WrittenBlockHasItsWordsAndReadsBack) {
  for (int code : {-1, 0, 3, 42}) {
    ppComputeFlag flag;
    flag.pType = code;
    std::ostringstream out;
    flag.writeBlock(out);
    EXPECT_EQ("{\nflg\n" + std::to_string(code) + "\n} ", out.str());
    // The reader starts from 99, which is none of the codes tried, so a match can only come from
    // the text that was written.
    EXPECT_EQ(code, readFrom(out.str(), 99).pType);
  }
}

TEST(PpComputeFlagTest, QueriesInterpretTheCode) {
  // A code above the limit gives -1 and does not count as active: 4 yields -1 and false with the
  // limit 3. The code -1 also yields -1 but is active, so the result of getFlagUpTo alone does not
  // tell the two apart. Zero is returned as it is and is inactive, and -2 comes back as -1 while
  // being inactive.
  struct Case {
    int code;
    int upToThree;
    bool active;
  };
  for (const Case& c : {Case{4, -1, false}, Case{0, 0, false}, Case{-1, -1, true},
                        Case{1, 1, true}, Case{3, 3, true}, Case{-2, -1, false}}) {
    ppComputeFlag flag;
    flag.pType = c.code;
    EXPECT_EQ(c.upToThree, flag.getFlagUpTo(3)) << c.code;
    EXPECT_EQ(c.active, flag.isActiveFlag()) << c.code;
  }
}

TEST(PpComputeFlagTest, MalformedBlocksStop) {
  EXPECT_EQ("ppComputeFlag does not start with {",
            qbtest::stopMessageOf([] { readFrom("flg 2 }"); }));
  // Empty input fails with another message than a wrong first word does, so the two conditions
  // have to stay distinct in the reader.
  EXPECT_EQ("invalid file format for reading double\n", qbtest::stopMessageOf([] { readFrom(""); }));
  EXPECT_EQ("invalid file format for reading integer\n",
            qbtest::stopMessageOf([] { readFrom("{ flg two }"); }));
  // The value 2 has been read by then; it is the missing closing brace that stops the block.
  EXPECT_EQ("end of input while reading the closing } of the post-processing flag block",
            qbtest::stopMessageOf([] { readFrom("{ flg 2"); }));
}

// GoogleTest runs suites whose name ends in DeathTest before the others, which is why this case
// has a suite name of its own.
TEST(PpComputeFlagDeathTest, WrongOpeningStopsWithACrashReportEntry) {
  QB_EXPECT_FATAL(readFrom("[ flg 2 ]"), "ppComputeFlag does not start with {");
}

}  // namespace

// ---- reference-solution settings ----

#include <cmath>
#include <functional>
#include <vector>

#include "physics/error/dampedhyperbolic.h"
#include "physics/error/emexact.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Reads one T from the start of the text and ignores what follows it. An enumeration has no value
// until the extraction sets it, so the result rests on the reader either setting it or stopping.
// The stream state is not checked here.
template <class T>
T readAs(const std::string& text) {
  T value;
  std::istringstream in(text);
  in >> value;
  return value;
}

// The stream is fresh, so it starts at the standard precision of 6 digits; any longer number in
// the result means that the writer raised the precision itself.
template <class T>
std::string textOf(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The text of an untouched b2dCoef, with its trailing space. It serves both the whole-record test
// and the coefficient tests, so a change of a default or of the layout has to be made here once.
const std::string kDefaultB2d =
    "start_b2d\tb 1\tt factor\tsetDerived2Base4SmallError 1\tf2merrF 1\td 1\tf 1\tend_b2d ";

// Compares for exact equality, without a tolerance, since written numbers must come back bit for
// bit. The trace carries the coefficient's name because three coefficients go through the same
// lines and a failure would otherwise not say which one differed.
void expectSameCoef(const b2dCoef& a, const b2dCoef& b, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(a.base, b.base);
  EXPECT_EQ(a.derived, b.derived);
  EXPECT_EQ(a.factor, b.factor);
  EXPECT_EQ(a.f2merrF, b.f2merrF);
  EXPECT_EQ(a.transfer, b.transfer);
  EXPECT_EQ(a.setDerived2Base4SmallError, b.setDerived2Base4SmallError);
}

// Covers the values derived by setup() as well as the ones in the text. Both sides must therefore
// have been set up, or both left alone, before they are compared.
void expectSameWave(const dampedWaveExactSln& a, const dampedWaveExactSln& b) {
  EXPECT_EQ(a.spaceDim, b.spaceDim);
  EXPECT_EQ(a.rho, b.rho);
  EXPECT_EQ(a.d, b.d);
  EXPECT_EQ(a.G, b.G);
  EXPECT_EQ(a.k, b.k);
  EXPECT_EQ(a.n, b.n);
  EXPECT_EQ(a.useCosSln, b.useCosSln);
  EXPECT_EQ(a.useLowerDampedSln, b.useLowerDampedSln);
  EXPECT_EQ(a.regime, b.regime);
  EXPECT_EQ(a.beta, b.beta);
  EXPECT_EQ(a.omega0, b.omega0);
  EXPECT_EQ(a.omegaD, b.omegaD);
  EXPECT_EQ(a.lambda, b.lambda);
  EXPECT_EQ(a.speed, b.speed);
}

// The bar member is left out of the comparison, so a difference there goes unnoticed by the tests
// that use this helper.
void expectSameHarmonic(const SLHarmonicSln& a, const SLHarmonicSln& b) {
  EXPECT_EQ(a.probN, b.probN);
  EXPECT_EQ(a.dim, b.dim);
  EXPECT_EQ(a.E, b.E);
  EXPECT_EQ(a.nu, b.nu);
  EXPECT_EQ(a.rho, b.rho);
  EXPECT_EQ(a.damping, b.damping);
  EXPECT_EQ(a.cd, b.cd);
  EXPECT_EQ(a.cs, b.cs);
  EXPECT_EQ(a.alpha, b.alpha);
  EXPECT_EQ(a.sqrtM, b.sqrtM);
  // The twelve numbers are gathered into one vector per side so that a mismatch prints them
  // together.
  const std::vector<double> rowsA{a.f0, a.f1, a.f2, a.A0, a.A1, a.A2,
                                  a.m0, a.m1, a.m2, a.L0, a.L1, a.L2};
  const std::vector<double> rowsB{b.f0, b.f1, b.f2, b.A0, b.A1, b.A2,
                                  b.m0, b.m1, b.m2, b.L0, b.L1, b.L2};
  EXPECT_EQ(rowsA, rowsB);
  EXPECT_EQ(a.b_cdWave, b.b_cdWave);
  EXPECT_EQ(a.csWaveOption, b.csWaveOption);
  EXPECT_EQ(a.useDampedWave, b.useDampedWave);
  expectSameWave(a.dampedWave, b.dampedWave);
}

// The family pointer is not compared, because the block's text does not carry it; the copy test
// looks at it separately. betaAbs is not in the text either, yet it is compared, so reading the
// mode numbers has to leave the same value as setKs does.
void expectSameNonE(const nonEPDE& a, const nonEPDE& b) {
  EXPECT_EQ(a.slnIndex, b.slnIndex);
  EXPECT_EQ(a.ks, b.ks);
  EXPECT_EQ(a.dim, b.dim);
  EXPECT_EQ(a.betaAbs, b.betaAbs);
  EXPECT_EQ(a.epsilon, b.epsilon);
  EXPECT_EQ(a.epsilon0, b.epsilon0);
  EXPECT_EQ(a.AxxRef, b.AxxRef);
  EXPECT_EQ(a.errorFrac, b.errorFrac);
  EXPECT_EQ(a.maxIt, b.maxIt);
}

// Leaves out emExact and the family inside pde_nonE. A test that depends on them must check them
// itself, as the copy test does.
void expectSameRefSln(const PhyRefSln& a, const PhyRefSln& b) {
  EXPECT_EQ(a.genState, b.genState);
  EXPECT_EQ(a.pdeBase, b.pdeBase);
  EXPECT_EQ(a.pdeDerived, b.pdeDerived);
  expectSameCoef(a.Att, b.Att, "Att");
  expectSameCoef(a.At, b.At, "At");
  expectSameCoef(a.Axx, b.Axx, "Axx");
  EXPECT_EQ(a.AxxRef, b.AxxRef);
  EXPECT_EQ(a.dim, b.dim);
  EXPECT_EQ(a.probN, b.probN);
  expectSameNonE(a.pde_nonE, b.pde_nonE);
  EXPECT_EQ(a.pdeNonElliptic, b.pdeNonElliptic);
  expectSameHarmonic(a.harmonic, b.harmonic);
  EXPECT_EQ(a.exactSlnMode, b.exactSlnMode);
  EXPECT_EQ(a.fTime, b.fTime);
  EXPECT_EQ(a.waveSpeed, b.waveSpeed);
  EXPECT_EQ(a.coefGap, b.coefGap);
  EXPECT_EQ(a.errorScale, b.errorScale);
  EXPECT_EQ(a.maxPoly, b.maxPoly);
  EXPECT_EQ(a.maxPolyS, b.maxPolyS);
}

// Writes the record and reads it into a fresh one whose dimension is set as a reader must set it.
PhyRefSln roundTrip(const PhyRefSln& written, int readerDim) {
  PhyRefSln read;
  // A negative readerDim leaves the dimension unset. With it set, the reader stops at a dim key,
  // so this round trip also shows that such a record is written without that key.
  if (readerDim > 0) read.setDimension(readerDim);
  std::istringstream in(textOf(written));
  in >> read;
  EXPECT_FALSE(in.fail());
  return read;
}

TEST(PhyRefSlnTest, ConstructorDefaults) {
  const PhyRefSln r;
  EXPECT_EQ(0, r.genState);
  EXPECT_EQ(pde_dh, r.pdeBase);
  EXPECT_EQ(pde_dh, r.pdeDerived);
  for (const b2dCoef* c : {&r.Att, &r.At, &r.Axx}) {
    EXPECT_EQ(1.0, c->base);
    EXPECT_EQ(1.0, c->derived);
    EXPECT_EQ(1.0, c->factor);
    EXPECT_EQ(1.0, c->f2merrF);
    EXPECT_EQ(b2d_factor, c->transfer);
    EXPECT_TRUE(c->setDerived2Base4SmallError);
  }
  EXPECT_EQ(-1, r.dim);
  EXPECT_EQ(-1, r.probN);
  EXPECT_EQ(3, r.exactSlnMode);
  EXPECT_EQ(-1.0, r.fTime);
  EXPECT_EQ(-1.0, r.coefGap);
  EXPECT_EQ(3, r.maxPoly);
  EXPECT_EQ(-1, r.maxPolyS);
  // The family is absent until someone allocates it, unlike emExact, which exists as soon as the
  // record is constructed.
  EXPECT_EQ(nullptr, r.pde_nonE.family);
  EXPECT_EQ(10, r.pde_nonE.maxIt);
  EXPECT_EQ(1e-7, r.pde_nonE.errorFrac);
  EXPECT_EQ(-1, r.harmonic.probN);
  EXPECT_EQ(0.3, r.harmonic.nu);
  EXPECT_EQ(0.5, r.harmonic.bar.xInterface);
  EXPECT_EQ(-1.0, r.harmonic.dampedWave.k);
  ASSERT_NE(nullptr, r.emExact);
  EXPECT_EQ(10, r.emExact->EHoption);
  EXPECT_EQ(1.0, r.emExact->disp.kp.real());
  EXPECT_EQ(0, r.emExact->emem);
}

TEST(PhyRefSlnTest, DefaultRecordWritesMaxPolyOnlyAndReadsBack) {
  const PhyRefSln r;
  // probN is written even when it is -1, while fTime and maxPolyS are left out at their default of
  // -1. What the text lacks still compares equal after the round trip because the reader's record
  // starts from the same defaults.
  EXPECT_EQ("start_refSln\tprobN\t-1\tpdeBase\tdh\tAxxRef\t1\tmaxPoly\t3\tpdeDerived\tdh\n\tAtt\t" +
                kDefaultB2d + "\t\tAt\t" + kDefaultB2d + "\t\tAxx\t" + kDefaultB2d +
                "\n\tend_refSln",
            textOf(r));
  expectSameRefSln(r, roundTrip(r, -1));
}

// Gives most fields a value that differs from its default, so that a field dropped by the writer
// or the reader shows up as a mismatch.
TEST(PhyRefSlnTest, SolidPlaneWaveRecordReadsBackEqual) {
  PhyRefSln r;
  r.setDimension(2);
  r.probN = 8;
  // The reader copies the record's problem number into the plane-wave block, so the original has
  // to hold the same number in both places to compare equal.
  r.harmonic.probN = 8;
  // Meeting the plane-wave block sets this mode to 0 in the reader, so the original is given the
  // same value.
  r.exactSlnMode = 0;
  r.pdeBase = pde_h;
  r.pdeDerived = pde_p;
  r.Att.base = 0.1;
  // The factor is written for factor transfers only. Att and At therefore keep the default factor
  // of 1, since another value would be lost on the way.
  r.Att.transfer = b2d_fix;
  r.At.transfer = b2d_flex;
  r.At.setDerived2Base4SmallError = false;
  r.At.f2merrF = 2.5;
  // One third, two thirds and the square roots below have no short decimal form. They compare
  // equal only if the writer puts out enough digits, 17 significant ones for a double.
  r.Axx.factor = 1.0 / 3.0;
  r.Axx.derived = 2.0 / 3.0;
  r.AxxRef = 7.25;
  r.fTime = 0.125;
  r.waveSpeed = std::sqrt(2.0);
  // Zero is the edge case here: if the writer left it out as if it were unset, the reader would
  // come back with the default 3.
  r.maxPoly = 0;
  r.maxPolyS = 4;
  r.pdeNonElliptic = true;
  SLHarmonicSln& h = r.harmonic;
  h.E = 200.0;
  h.nu = 0.25;
  h.rho = 7.8;
  h.cd = std::sqrt(3.0);
  h.cs = 1.0;
  // This is the length of the vector (m0, m1) set below: the root of 16 + 36 is 2 times the root
  // of 13, times pi.
  h.alpha = 2.0 * kPi * std::sqrt(13.0);
  h.sqrtM = 2.0 * kPi;
  h.b_cdWave = true;
  h.csWaveOption = 2;
  h.f0 = 2.0;
  h.f1 = 3.0;
  h.A0 = 2.0;
  h.A1 = -3.0;
  h.m0 = 4.0 * kPi;
  h.m1 = 6.0 * kPi;
  h.L0 = h.L1 = h.L2 = 1.0;
  // The wave's own space dimension is read from its own entry and does not follow the record's
  // dimension, which is 2 here.
  h.dampedWave.spaceDim = 3;
  h.dampedWave.d = 0.0;
  h.dampedWave.G = 4.0;
  h.dampedWave.k = 2.0 * kPi;
  h.dampedWave.n = {0.6, 0.8, 0.0};
  h.dampedWave.useCosSln = false;
  h.dampedWave.useLowerDampedSln = true;
  h.dampedWave.setup();  // reading derives these as well

  const PhyRefSln back = roundTrip(r, 2);
  expectSameRefSln(r, back);
}

TEST(PhyRefSlnTest, DampedHyperbolicRecordReadsBackEqual) {
  PhyRefSln r;
  r.setDimension(3);
  r.probN = 0;
  // As in the plane-wave case, the reader passes the problem number on, so both copies are set to
  // 0.
  r.harmonic.probN = 0;
  r.pdeNonElliptic = true;
  r.pde_nonE.setKs({1.0, 2.0, 0.5});
  r.pde_nonE.maxIt = 4;
  r.pde_nonE.errorFrac = 1e-5;
  const std::string text = textOf(r);
  // The block comes last in the record. Its numbers have 30 significant digits here, whereas the
  // same block written alone to a fresh stream uses the stream's 6, as the NonEPDE test below
  // shows. The block's writer thus follows the precision that the stream already has.
  EXPECT_NE(std::string::npos,
            text.find("\tpde_nonE\tstart_nonEPDE\tmaxIt 4\terrorFrac 1.00000000000000008180305391403e-05"
                      "\tks 1 2 0.5 end_nonEPDE\t\n\tend_refSln"))
      << text;
  expectSameRefSln(r, roundTrip(r, 3));
}

TEST(PhyRefSlnTest, CopiesAreDeepAndIndependent) {
  PhyRefSln r;
  r.setDimension(1);
  r.probN = 11;
  r.Att.base = 3.0;
  r.emExact->w0 = 5.0;
  r.emExact->kUnit = {1.0, 0.0, 0.0};
  // The text never carries a family, so copying is the only route tested for it, and it has to be
  // allocated by hand.
  r.pde_nonE.family = std::make_unique<nonEPDEFamily>();
  r.pde_nonE.family->epsilon = 0.1;
  r.pde_nonE.family->slns[2].omega = 4.0;
  r.pde_nonE.family->errorL2 = {{0.0, 1.0}, {1.0, 0.0}};

  PhyRefSln copied(r);
  PhyRefSln assigned;
  assigned = r;
  for (PhyRefSln* c : {&copied, &assigned}) {
    expectSameRefSln(r, *c);
    ASSERT_NE(nullptr, c->emExact);
    ASSERT_NE(nullptr, c->pde_nonE.family);
    EXPECT_NE(r.emExact.get(), c->emExact.get());
    EXPECT_NE(r.pde_nonE.family.get(), c->pde_nonE.family.get());
    EXPECT_EQ(5.0, c->emExact->w0);
    EXPECT_EQ(r.emExact->kUnit, c->emExact->kUnit);
    EXPECT_EQ(0.1, c->pde_nonE.family->epsilon);
    EXPECT_EQ(4.0, c->pde_nonE.family->slns[2].omega);
    EXPECT_EQ(r.pde_nonE.family->errorL2, c->pde_nonE.family->errorL2);
    // Changing each copy after its checks shows shared ownership in either direction: a member
    // shared by the two copies would fail the second pass, and one shared with the original would
    // fail the checks after the loop.
    c->emExact->w0 = -1.0;
    c->pde_nonE.family->slns[2].omega = -1.0;
  }
  EXPECT_EQ(5.0, r.emExact->w0);
  EXPECT_EQ(4.0, r.pde_nonE.family->slns[2].omega);

  // A block without a family copies to one without.
  nonEPDE plain;
  plain.dim = 2;
  const nonEPDE plainCopy(plain);
  EXPECT_EQ(nullptr, plainCopy.family);
  EXPECT_EQ(2, plainCopy.dim);
  // Assigning over a block that has a family drops it.
  nonEPDE withFamily;
  withFamily.family = std::make_unique<nonEPDEFamily>();
  withFamily = plain;
  EXPECT_EQ(nullptr, withFamily.family);
}

TEST(PhyRefSlnTest, SetDimensionSetsAllThree) {
  PhyRefSln r;
  // The two nested blocks keep a dimension of their own, so setting dim directly would leave them
  // behind; setDimension keeps the three in step.
  r.setDimension(3);
  EXPECT_EQ(3, r.dim);
  EXPECT_EQ(3, r.harmonic.dim);
  EXPECT_EQ(3, r.pde_nonE.dim);
}

// Assigns dim directly and not through setDimension, so the nested blocks do not get it. What they
// hold afterwards was put there by the reader, which is what the dimension checks below rely on.
PhyRefSln readRefSln(const std::string& text, int dim = -1, int probN = -1) {
  PhyRefSln r;
  r.dim = dim;
  r.probN = probN;
  std::istringstream in(text);
  in >> r;
  return r;
}

TEST(PhyRefSlnTest, KeysFollowTheirRules) {
  // "dim" only while the dimension is not set.
  for (int dim : {0, -1}) EXPECT_EQ(2, readRefSln("start_refSln dim 2 end_refSln", dim).dim);
  EXPECT_EQ("dimension already set! cannot overwrite it\n",
            qbtest::stopMessageOf([] { readRefSln("start_refSln dim 3 end_refSln", 2); }));

  // The plane-wave block must announce 0 and switches the solid mode on.
  const std::string planeWave = "SLHarmonicSln 0 dim: 2 E 1 nu 0.3 rho 1 cd 1 cs 1 alpha 1 sqrtM 1 "
                                "b_cdWave 1 csWaveOption 0 f0 1 f1 1 f2 1 A0 1 A1 0 A2 0 m0 0 m1 0 "
                                "m2 0 L0 1 L1 1 L2 1 dampedWaveExactSln spaceDim 2 rho 1 d 0 G 1 "
                                "k 1 useCosSln 1 useLowerDampedSln 0 n sz 0 ";
  const PhyRefSln solid = readRefSln("start_refSln probN 8 " + planeWave + "end_refSln");
  EXPECT_EQ(0, solid.exactSlnMode);
  EXPECT_EQ(8, solid.harmonic.probN);
  EXPECT_EQ(2, solid.harmonic.dim);
  EXPECT_EQ("something is wrong, so far this output block is only used for SL, maybe it can also be "
            "used for thermal too\n",
            qbtest::stopMessageOf([&] {
              // The announced 1 is refused before the rest of the block is read, so the message is
              // the one about the number and not one about the input ending early.
              readRefSln("start_refSln SLHarmonicSln 1 dim: 2 end_refSln");
            }));

  // The damped-hyperbolic block needs problem 0 and a set dimension.
  const std::string nonE = "start_refSln pde_nonE start_nonEPDE ks 2 3 end_nonEPDE end_refSln";
  const std::string nonEMessage =
      "cannot use pdeFEM for either problemNumber == 0 OR dimension not set yet\n";
  // This call breaks only the problem-number condition and the next one only the dimension
  // condition, so each is shown to stop the reader alone.
  EXPECT_EQ(nonEMessage, qbtest::stopMessageOf([&] { readRefSln(nonE, 2, 8); }));
  EXPECT_EQ(nonEMessage, qbtest::stopMessageOf([&] { readRefSln(nonE, -1, 0); }));
  const PhyRefSln damped = readRefSln(nonE, 2, 0);
  // Only the outer record was given the dimension 2, so the reader must have passed it on to the
  // nested block before reading ks.
  EXPECT_EQ(2, damped.pde_nonE.dim);
  EXPECT_EQ((std::vector<double>{2.0, 3.0}), damped.pde_nonE.ks);

  // The opening word clears the non-elliptic flag; the key sets it.
  PhyRefSln flagged;
  flagged.pdeNonElliptic = true;
  std::istringstream plain("start_refSln end_refSln");
  plain >> flagged;
  EXPECT_FALSE(flagged.pdeNonElliptic);
  EXPECT_TRUE(readRefSln("start_refSln pdeNonElliptic end_refSln").pdeNonElliptic);
}

TEST(PhyRefSlnTest, UnknownKeyIsEchoedAndStops) {
  // The unknown key is echoed to stdout, while the stop message comes back by another route; the
  // two are checked separately. The valid maxPoly entry before it shows that the reader stops at
  // the bad key and not earlier.
  testing::internal::CaptureStdout();
  const std::string message =
      qbtest::stopMessageOf([] { readRefSln("start_refSln maxPoly 2 colour 3 end_refSln"); });
  const std::string echoed = testing::internal::GetCapturedStdout();
  EXPECT_EQ("invalid flag\n", message);
  EXPECT_EQ("flag\tcolour\n", echoed);
}

TEST(PhyRefSlnTest, MalformedAndTruncatedBlocksStopWithTheirMessages) {
  struct Case {
    const char* what;
    std::function<void()> read;
    const char* message;
  };
  // The lambdas keep only the pointer to the text and run later, in the loop. This works because
  // the texts are string literals, which live for the whole program; a temporary string's c_str()
  // would dangle by then.
  const auto refSln = [](const char* text) { return [text] { readRefSln(text); }; };
  const auto b2d = [](const char* text) { return [text] { readAs<b2dCoef>(text); }; };
  // The block is read directly, without a record around it, so the dimension that the record would
  // pass on is set here by hand.
  const auto nonE = [](const char* text, int dim) {
    return [text, dim] {
      nonEPDE block;
      block.dim = dim;
      std::istringstream in(text);
      block.read(in);
    };
  };
  const auto harmonic = [](const char* text) { return [text] { readAs<SLHarmonicSln>(text); }; };
  const char* kRefEnd = "refSln does not end with end_refSln\n";
  const char* kB2dEnd = "b2d does not end with end_b2d\n";
  const char* kNonEEnd = "nonEPDE does not end with end_nonEPDE\n";
  // Running out of input and meeting a wrong word give different messages. With dimension 2, "ks
  // 1" at the end of the text reports the missing end word, whereas "ks 1 end_nonEPDE" takes the
  // end word for the second number and reports a bad double. A nested block that is cut short
  // reports its own end word and not the record's.
  const Case cases[] = {
      {"refSln opening", refSln("refSln end_refSln"), "refSln does not start with start_refSln\n"},
      {"refSln empty", refSln(""), "refSln does not start with start_refSln\n"},
      {"refSln no end", refSln("start_refSln maxPoly 2"), kRefEnd},
      {"refSln value cut", refSln("start_refSln fTime"), kRefEnd},
      {"refSln int", refSln("start_refSln maxPoly two end_refSln"),
       "invalid file format for reading integer\n"},
      {"refSln double", refSln("start_refSln fTime soon end_refSln"),
       "invalid file format for reading double\n"},
      {"refSln pde word", refSln("start_refSln pdeBase wave end_refSln"), "invalid st\n"},
      {"b2d opening", b2d("b 1 end_b2d"), "b2d does not start with start_b2d\n"},
      {"b2d no end", b2d("start_b2d b 1 d 2"), kB2dEnd},
      {"b2d inside refSln", refSln("start_refSln Att start_b2d b 1"), kB2dEnd},
      {"b2d transfer word", b2d("start_b2d t fixed end_b2d"), "invlaid st\n"},
      {"b2d switch", b2d("start_b2d setDerived2Base4SmallError 2 end_b2d"),
       "invalid file format for reading boolean\n"},
      {"nonEPDE opening", nonE("nonEPDE end_nonEPDE", 2),
       "nonEPDE does not start with start_nonEPDE\n"},
      {"nonEPDE no end", nonE("start_nonEPDE maxIt 3", 2), kNonEEnd},
      {"nonEPDE ks cut", nonE("start_nonEPDE ks 1", 2), kNonEEnd},
      {"nonEPDE ks word", nonE("start_nonEPDE ks 1 end_nonEPDE", 2),
       "invalid file format for reading double\n"},
      {"nonEPDE ks unset", nonE("start_nonEPDE ks end_nonEPDE", -1), "dimension is not set yet\n"},
      {"nonEPDE ks negative", nonE("start_nonEPDE ks end_nonEPDE", -3),
       "dimension is not set yet\n"},
      {"nonEPDE unknown", nonE("start_nonEPDE ks2 1 end_nonEPDE", 1), "invalid flag\n"},
      {"plane wave cut", harmonic("dim: 2 E 1 nu"), "end of input in the SLHarmonicSln block\n"},
      {"plane wave value", harmonic("dim: two"), "invalid file format for reading integer\n"},
      {"damped wave cut", harmonic("dim: 2 E 1 nu 0.3 rho 1 cd 1 cs 1 alpha 1 sqrtM 1 b_cdWave 1 "
                                   "csWaveOption 0 f0 1 f1 1 f2 1 A0 1 A1 0 A2 0 m0 0 m1 0 m2 0 "
                                   "L0 1 L1 1 L2 1 dampedWaveExactSln spaceDim 2 rho 1 d 0 G 1 "
                                   "k 1 useCosSln 1 useLowerDampedSln 0 n sz 2 0.5"),
       "end of input in the dampedWaveExactSln block\n"},
      {"damped wave count", [] { readAs<dampedWaveExactSln>("spaceDim 2 rho 1 d 0 G 1 k 1 "
                                                              "useCosSln 1 useLowerDampedSln 0 "
                                                              "n sz -1"); },
       "dampedWaveExactSln direction has a negative count -1\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();  // unknown keys are echoed there
    const std::string message = qbtest::stopMessageOf(c.read);
    testing::internal::GetCapturedStdout();
    // The label is printed on failure because several cases share the same expected message.
    EXPECT_EQ(c.message, message) << c.what;
  }
}

TEST(PhyRefSlnDeathTest, MalformedBlockStopsWithACrashReportEntry) {
  QB_EXPECT_FATAL(readRefSln("start_refSln maxPoly 2"), "refSln does not end with end_refSln\n");
}

TEST(B2dCoefTest, TransferWordsReadAndWriteBack) {
  struct Case {
    const char* word;
    b2dTransferT transfer;
    const char* written;
  };
  // fact is accepted on input as a second spelling but is written back as factor, so text is
  // normalised by one round trip.
  for (const Case& c : {Case{"fix", b2d_fix, "fix"}, Case{"factor", b2d_factor, "factor"},
                        Case{"fact", b2d_factor, "factor"}, Case{"flex", b2d_flex, "flex"}}) {
    EXPECT_EQ(c.transfer, readAs<b2dTransferT>(c.word)) << c.word;
    b2dCoef coef;
    coef.transfer = c.transfer;
    // The tab on either side of the word makes the search match it whole, so fact could not pass
    // where factor is expected.
    EXPECT_NE(std::string::npos, textOf(coef).find(std::string("\tt ") + c.written + "\t"))
        << c.word;
  }
  EXPECT_EQ("invlaid st\n", qbtest::stopMessageOf([] { readAs<b2dTransferT>("fixed"); }));
}

TEST(B2dCoefTest, BlockWritesTheFactorOnlyForFactorTransfersAndReadsBack) {
  b2dCoef flex;
  flex.base = 0.5;
  flex.derived = 0.75;
  flex.factor = 9.0;  // not written for this transfer
  flex.f2merrF = 4.0;
  flex.transfer = b2d_flex;
  flex.setDerived2Base4SmallError = false;
  EXPECT_EQ("start_b2d\tb 0.5\tt flex\tsetDerived2Base4SmallError 0\tf2merrF 4\td 0.75\tend_b2d ",
            textOf(flex));
  b2dCoef back = readAs<b2dCoef>(textOf(flex));
  // The 9 was never written, so the reader's object still has its default factor. It is put back
  // by hand before the full comparison.
  EXPECT_EQ(1.0, back.factor);
  back.factor = flex.factor;
  expectSameCoef(flex, back, "flex");

  b2dCoef factor;
  factor.factor = 2.5;
  factor.transfer = b2d_factor;
  expectSameCoef(factor, readAs<b2dCoef>(textOf(factor)), "factor");
  expectSameCoef(b2dCoef(), readAs<b2dCoef>(kDefaultB2d), "defaults");
  EXPECT_EQ(kDefaultB2d, textOf(b2dCoef()));

  b2dCoef bad;
  // A kind outside the three known ones stops the writer, whereas computeGap accepts such a value
  // and treats it like a fixed transfer.
  bad.transfer = static_cast<b2dTransferT>(3);
  EXPECT_EQ("invalid b2d\n", qbtest::stopMessageOf([&] { textOf(bad); }));
}

TEST(B2dCoefTest, ModelEquationWords) {
  // The order of the words matters: each index is also the numeric value of the enumerator, from 0
  // for dh to 3 for e.
  const char* words[] = {"dh", "h", "p", "e"};
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(v, static_cast<int>(readAs<pdeT>(words[v])));
    EXPECT_EQ(words[v], textOf(static_cast<pdeT>(v)));
  }
  EXPECT_EQ("invalid st\n", qbtest::stopMessageOf([] { readAs<pdeT>("dhp"); }));
  EXPECT_EQ("invalid pde\n", qbtest::stopMessageOf([] { textOf(static_cast<pdeT>(4)); }));
}

// A flexible transfer starts from f2merrF times the target, here 2 * 0.1 = 0.2. With the switch
// on, the gap is 0.2 less the base, cut at 0, and derived becomes base plus gap: base 0.1 gives
// gap 0.1 and derived 0.2, base 0.5 gives 0 and 0.5. With the switch off, the whole 0.2 is the gap
// and derived is 0.5 + 0.2 = 0.7. The other kinds leave derived alone and take derived minus base.
// The result is true when the gap was cut, and also when a flexible gap comes out as exactly 0.
TEST(B2dCoefTest, ComputeGapForEveryTransferKind) {
  struct Case {
    const char* what;
    b2dTransferT transfer;
    bool toBase;
    double f2merrF, base, derived;
    // These three are the arguments of the call; baseIn and derivedIn replace the stored values
    // unless they hold the sentinel. The fields after them are the expected results.
    double target, baseIn, derivedIn;
    double gap, derivedAfter;
    bool cut;
  };
  // Passing this value means that the coefficient's own base or derived is used.
  const double own = kB2dUseOwnValue;
  const Case cases[] = {
      // flexible, small error puts derived on the base
      {"flex base meets target", b2d_flex, true, 2.0, 0.5, 9.0, 0.1, own, own, 0.0, 0.5, true},
      {"flex base below target", b2d_flex, true, 2.0, 0.1, 9.0, 0.1, own, own, 0.1, 0.2, false},
      {"flex base equal target", b2d_flex, true, 2.0, 0.2, 9.0, 0.1, own, own, 0.0, 0.2, true},
      {"flex given base", b2d_flex, true, 2.0, 0.5, 9.0, 0.1, 0.05, own, 0.15, 0.2, false},
      {"flex adds the target", b2d_flex, false, 2.0, 0.5, 9.0, 0.1, own, own, 0.2, 0.7, false},
      // fixed and factor transfers take derived - base, cut at 0
      {"fix positive", b2d_fix, true, 2.0, 1.0, 1.5, 0.1, own, own, 0.5, 1.5, false},
      {"fix negative", b2d_fix, true, 2.0, 1.0, 0.5, 0.1, own, own, 0.0, 0.5, true},
      {"factor given values", b2d_factor, true, 2.0, 1.0, 0.5, 0.1, 2.0, 5.0, 3.0, 0.5, false},
      {"factor given base", b2d_factor, false, 2.0, 1.0, 0.5, 0.1, 0.25, own, 0.25, 0.5, false},
      {"out-of-range kind", static_cast<b2dTransferT>(7), true, 2.0, 2.0, 1.0, 0.1, own, own, 0.0,
       1.0, true},
  };
  for (const Case& c : cases) {
    b2dCoef coef;
    coef.transfer = c.transfer;
    coef.setDerived2Base4SmallError = c.toBase;
    coef.f2merrF = c.f2merrF;
    coef.base = c.base;
    coef.derived = c.derived;
    // Starts at a value no case expects, so a call that does not write the gap is noticed.
    double gap = -99.0;
    EXPECT_EQ(c.cut, coef.computeGap(c.target, &gap, c.baseIn, c.derivedIn)) << c.what;
    EXPECT_NEAR(c.gap, gap, 1e-15) << c.what;
    EXPECT_NEAR(c.derivedAfter, coef.derived, 1e-15) << c.what;
    // A base passed as an argument is used for the calculation only; the stored one must stay as
    // it was.
    EXPECT_EQ(c.base, coef.base) << c.what;
  }
  // The sentinel is recognised within 1e-9 and the gap output may be left out.
  b2dCoef coef;
  coef.transfer = b2d_fix;
  coef.base = 1.0;
  coef.derived = 4.0;
  // The gap is 4 - 1 = 3, so nothing is cut and the result is false. The null pointer must be
  // accepted by callers' contract, since only the result is wanted here.
  EXPECT_FALSE(coef.computeGap(0.1, nullptr, own + 5e-10, own - 5e-10));
  double gap = 0.0;
  coef.computeGap(0.1, &gap, own + 5e-10, own - 5e-10);
  EXPECT_EQ(3.0, gap);
}

TEST(NonEPDETest, BlockReadsWritesAndFillsModeNumbers) {
  nonEPDE block;
  block.dim = 3;
  // There is no ks entry, so the reader fills the list with ones, one for each of the three
  // dimensions.
  std::istringstream in("start_nonEPDE maxIt 6 errorFrac 0.001 end_nonEPDE");
  block.read(in);
  EXPECT_EQ((std::vector<double>{1.0, 1.0, 1.0}), block.ks);
  EXPECT_EQ(6, block.maxIt);
  EXPECT_EQ(0.001, block.errorFrac);

  std::ostringstream out;
  block.write(out);
  EXPECT_EQ("start_nonEPDE\tmaxIt 6\terrorFrac 0.001\tks 1 1 1 end_nonEPDE\t", out.str());

  // Entries the list lacks are written as the ones a reader would fill in.
  nonEPDE partial;
  partial.dim = 2;
  // The list is one shorter than the dimension on purpose, to bring out how the writer pads it.
  partial.setKs({4.0});
  std::ostringstream partialOut;
  partial.write(partialOut);
  EXPECT_EQ("start_nonEPDE\tmaxIt 10\terrorFrac 1e-07\tks 4 1 end_nonEPDE\t", partialOut.str());

  nonEPDE back;
  back.dim = 2;
  std::istringstream again(partialOut.str());
  back.read(again);
  EXPECT_EQ((std::vector<double>{4.0, 1.0}), back.ks);

  // Without a set dimension, and without "ks", the list stays empty.
  nonEPDE unset;
  std::istringstream none("start_nonEPDE end_nonEPDE");
  unset.read(none);
  EXPECT_TRUE(unset.ks.empty());
}

TEST(DampedWaveTest, SetupFindsTheRegime) {
  // The damping rate is beta = d / (2 rho), the speed is the root of G / rho and omega0 is the
  // speed times the size of k. The regime is 0 without damping, 1 for beta below omega0, 2 for
  // equal and 3 for above. Under-damped, d = 4 gives beta 1, lambda -1 and omegaD the root of
  // omega0 squared less 1. Over-damped, beta = 2 omega0 gives the two rates -2 omega0 plus or
  // minus the root of 3 times omega0, and the lower switch picks the slower decay.
  struct Case {
    const char* what;
    double rho, d, G, k;
    bool lower;
    int regime;
    double omegaD, lambda;
  };
  // rho 2, G 8: speed 2; k pi: omega0 2 pi.
  const double w0 = 2.0 * kPi;
  // The critical case needs beta and omega0 to be equal: d = 4 w0 over 2 * 2 is w0 again without
  // rounding, since only powers of two are involved. With k = 0 and beta 1 the two rates are 0 and
  // -2. A negative k gives the same results as its positive counterpart.
  const Case cases[] = {
      {"undamped", 2.0, 0.0, 8.0, kPi, false, 0, w0, 0.0},
      {"critical", 2.0, 4.0 * w0, 8.0, kPi, false, 2, 0.0, -w0},
      {"under-damped", 2.0, 4.0, 8.0, kPi, false, 1, std::sqrt(w0 * w0 - 1.0), -1.0},
      {"over-damped, faster", 2.0, 8.0 * w0, 8.0, kPi, false, 3, 0.0,
       -2.0 * w0 - std::sqrt(3.0) * w0},
      {"over-damped, slower", 2.0, 8.0 * w0, 8.0, kPi, true, 3, 0.0,
       -2.0 * w0 + std::sqrt(3.0) * w0},
      {"no wave number, lower", 1.0, 2.0, 1.0, 0.0, true, 3, 0.0, 0.0},
      {"no wave number", 1.0, 2.0, 1.0, 0.0, false, 3, 0.0, -2.0},
      {"negative wave number", 2.0, 4.0, 8.0, -kPi, false, 1, std::sqrt(w0 * w0 - 1.0), -1.0},
  };
  for (const Case& c : cases) {
    dampedWaveExactSln wave;
    wave.rho = c.rho;
    wave.d = c.d;
    wave.G = c.G;
    wave.k = c.k;
    wave.useLowerDampedSln = c.lower;
    wave.setup();
    EXPECT_EQ(c.regime, wave.regime) << c.what;
    EXPECT_NEAR(c.omegaD, wave.omegaD, 1e-12) << c.what;
    EXPECT_NEAR(c.lambda, wave.lambda, 1e-12) << c.what;
    EXPECT_NEAR(c.d / (2.0 * c.rho), wave.beta, 1e-15) << c.what;
    EXPECT_NEAR(std::sqrt(c.G / c.rho), wave.speed, 1e-15) << c.what;
  }
  // The unset wave number of a new record gives finite values.
  dampedWaveExactSln fresh;
  fresh.setup();
  // With the defaults of 1 for rho, d and G and -1 for k, beta is 0.5 and omega0 is 1, which is
  // under-damped with omegaD the root of 1 - 0.25.
  EXPECT_EQ(1, fresh.regime);
  EXPECT_NEAR(std::sqrt(0.75), fresh.omegaD, 1e-15);
  EXPECT_EQ(-0.5, fresh.lambda);
}

TEST(DampedWaveTest, ReadingDerivesTheRegime) {
  const dampedWaveExactSln wave = readAs<dampedWaveExactSln>(
      "spaceDim 3 rho 1 d 0 G 4 k 3 useCosSln 0 useLowerDampedSln 1 n sz 3 0 0.6 0.8");
  EXPECT_EQ(3, wave.spaceDim);
  EXPECT_FALSE(wave.useCosSln);
  EXPECT_TRUE(wave.useLowerDampedSln);
  EXPECT_EQ((std::vector<double>{0.0, 0.6, 0.8}), wave.n);
  // No call to setup() is needed after reading. The speed is the root of 4, so omega0 is 2 * 3 =
  // 6, and without damping omegaD equals it.
  EXPECT_EQ(0, wave.regime);
  EXPECT_EQ(6.0, wave.omegaD);
}

TEST(SLHarmonicSlnTest, WriterLaysOutItsRows) {
  SLHarmonicSln h;
  h.dim = 2;
  h.cd = 2.0;
  h.A0 = 1.0;
  h.L0 = 3.0;
  h.dampedWave.n = {1.0, 0.5};
  // The 0.3 appears with 30 significant digits, so this writer raises the stream's precision
  // itself. The derived wave values, such as the regime, are not written; they are computed again
  // on reading.
  EXPECT_EQ("\t\t\tdim: 2\tE\t1\tnu\t0.299999999999999988897769753748\trho\t1\tcd\t2\tcs\t0\n"
            "\t\t\talpha\t0\tsqrtM\t1\tb_cdWave\t0\tcsWaveOption\t0"
            "\n\t\t\tf0\t1\tf1\t1\tf2\t1"
            "\n\t\t\tA0\t1\tA1\t0\tA2\t0"
            "\n\t\t\tm0\t0\tm1\t0\tm2\t0"
            "\n\t\t\tL0\t3\tL1\t0\tL2\t0\n"
            "\ndampedWaveExactSln\nspaceDim\t2\trho\t1\td\t1\tG\t1\tk\t-1\tuseCosSln\t1\t"
            "useLowerDampedSln\t0\tn\tsz\t2\t1\t0.5\n",
            textOf(h));
  // The label words are positions only.
  const SLHarmonicSln back = readAs<SLHarmonicSln>(textOf(h));
  EXPECT_EQ(2, back.dim);
  EXPECT_EQ(3.0, back.L0);
  EXPECT_EQ(h.dampedWave.n, back.dampedWave.n);
}

// ---- comparison switches ----

TEST(PpComputeFlagTest, SwitchDefaults) {
  const ppComputeFlag f;
  for (bool s : {f.computeNorms, f.computeErrors, f.computeL1, f.computeL2, f.computeFEM2Reference,
                 f.computeExact2Reference, f.testIntegrals, f.computeExact, f.compute_q,
                 f.computeEnergies, f.computeVSL_HEM})
    EXPECT_TRUE(s);
  // This switch alone starts off among those checked here. Neither it nor computeExact appears in
  // the listing that writeOutputFlags puts out.
  EXPECT_FALSE(f.computeReference);
  EXPECT_EQ(0, f.computationIndexStart);
  EXPECT_EQ(-1, f.computationIndexEnd);
  EXPECT_EQ(0, f.numNormsBase);
  EXPECT_EQ(0, f.numSlns);
  EXPECT_TRUE(f.nameReferences.empty());
  EXPECT_TRUE(f.slotNames.empty());
}

ppComputeFlag readRfOutText(const std::string& text) {
  ppComputeFlag f;
  std::istringstream in(text);
  readRfOut(in, f);
  return f;
}

TEST(PpComputeFlagTest, ListingOfSwitchesReadsBackAsAnRfOutBlock) {
  // The switches changed here start as true, so one that the reader skipped would come back as
  // true and fail the comparison.
  ppComputeFlag f;
  f.pType = 2;
  f.computeErrors = false;
  f.computeL1 = false;
  f.computeExact2Reference = false;
  f.compute_q = false;
  f.computeVSL_HEM = false;
  f.computationIndexStart = 2;
  f.computationIndexEnd = 3;
  f.nameReferences = {"coarse", "fine"};
  std::ostringstream listing;
  f.writeOutputFlags(listing);
  // The listing has no opening or closing word of its own, which is why it is wrapped in
  // start_rfOut and end_rfOut before it is read back. The names are preceded by their count, so
  // the reader knows where the list ends.
  EXPECT_EQ("pType\t2\tcomputeNorms\t1\tcomputeErrors\t0\tcomputeL1\t0\tcomputeL2\t1\t"
            "computeFEM2Reference\t1\tcomputeExact2Reference\t0\ttestIntegrals\t1\tcompute_q\t0\t"
            "computeEnergies\t1\tcomputeVSL_HEM\t0\tcomputationIndexStart\t2\t"
            "computationIndexEnd\t3\tnameReferences\tsz\t2\ncoarse\tfine\t",
            listing.str());

  const ppComputeFlag back = readRfOutText("start_rfOut " + listing.str() + " end_rfOut");
  EXPECT_EQ(f.pType, back.pType);
  EXPECT_EQ(f.computeNorms, back.computeNorms);
  EXPECT_EQ(f.computeErrors, back.computeErrors);
  EXPECT_EQ(f.computeL1, back.computeL1);
  EXPECT_EQ(f.computeL2, back.computeL2);
  EXPECT_EQ(f.computeFEM2Reference, back.computeFEM2Reference);
  EXPECT_EQ(f.computeExact2Reference, back.computeExact2Reference);
  EXPECT_EQ(f.testIntegrals, back.testIntegrals);
  EXPECT_EQ(f.compute_q, back.compute_q);
  EXPECT_EQ(f.computeEnergies, back.computeEnergies);
  EXPECT_EQ(f.computeVSL_HEM, back.computeVSL_HEM);
  EXPECT_EQ(f.computationIndexStart, back.computationIndexStart);
  EXPECT_EQ(f.computationIndexEnd, back.computationIndexEnd);
  EXPECT_EQ(f.nameReferences, back.nameReferences);

  // The defaults read back the same way.
  std::ostringstream defaults;
  ppComputeFlag().writeOutputFlags(defaults);
  const ppComputeFlag fresh = readRfOutText("start_rfOut " + defaults.str() + " end_rfOut");
  EXPECT_EQ(1, fresh.pType);
  EXPECT_TRUE(fresh.computeL1 && fresh.computeVSL_HEM && fresh.nameReferences.empty());
}

TEST(PpComputeFlagTest, RfOutSwitchesTakeAnyNonZeroAndTheirOtherNames) {
  const ppComputeFlag f =
      readRfOutText("start_rfOut computeL2 0 computeL1 -4 computeV 0 end_rfOut");
  // The switches are read as integers, and -4 counts as on just like 1 does.
  EXPECT_FALSE(f.computeL2);
  EXPECT_TRUE(f.computeL1);
  EXPECT_FALSE(f.computeVSL_HEM);
  // computeV and computeH both set computeVSL_HEM, so the later entry decides: 0 followed by 2
  // leaves it on.
  EXPECT_TRUE(readRfOutText("start_rfOut computeV 0 computeH 2 end_rfOut").computeVSL_HEM);
  // A new list replaces the old one.
  const ppComputeFlag names =
      readRfOutText("start_rfOut nameReferences sz 1 a nameReferences sz 2 b c end_rfOut");
  EXPECT_EQ((std::vector<std::string>{"b", "c"}), names.nameReferences);
}

TEST(PpComputeFlagTest, CompFlagBlockReadsItsRfOutAndWritesAListing) {
  ppComputeFlag f;
  // On input the ppFlag key is followed by a complete rfOut block, while the writer puts the bare
  // listing there. The two forms are therefore checked separately and not by a round trip.
  std::istringstream in("start_ppCompFlag ppFlag start_rfOut pType 3 computeNorms 0 end_rfOut "
                        "end_ppCompFlag");
  in >> f;
  EXPECT_EQ(3, f.pType);
  EXPECT_FALSE(f.computeNorms);

  f.nameReferences = {"r"};
  std::ostringstream expected;
  f.writeOutputFlags(expected);
  EXPECT_EQ("start_ppCompFlag\tppFlag " + expected.str() + "\tend_ppCompFlag ", textOf(f));
}

TEST(PpComputeFlagTest, MalformedSwitchBlocksStop) {
  struct Case {
    const char* text;
    bool compFlag;
    const char* message;
  };
  // The nested reader reports its own errors: a list that announces 3 names and holds 2 ends with
  // the rfOut message. A negative count is refused before any name is read, and yes is not a
  // switch value because an integer is expected. pType belongs inside the rfOut block, so it is an
  // unknown key directly under start_ppCompFlag.
  const Case cases[] = {
      {"rfOut pType 1 end_rfOut", false, "rfOut does not start with start_rfOut\n"},
      {"start_rfOut pType 1", false, "rfOut does not end with end_rfOut\n"},
      {"start_rfOut nameReferences sz 3 a b", false, "rfOut does not end with end_rfOut\n"},
      {"start_rfOut nameReferences sz -2 end_rfOut", false,
       "rfOut nameReferences has a negative count -2\n"},
      {"start_rfOut computeL1 yes end_rfOut", false, "invalid file format for reading integer\n"},
      {"start_rfOut computeExact 1 end_rfOut", false, "invalid flag\n"},
      {"ppFlag start_rfOut end_rfOut end_ppCompFlag", true,
       "ppCompFlag does not start with start_ppCompFlag\n"},
      {"start_ppCompFlag ppFlag start_rfOut end_rfOut", true,
       "ppCompFlag does not end with end_ppCompFlag\n"},
      {"start_ppCompFlag pType 2 end_ppCompFlag", true, "invalid flag\n"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const bool compFlag = c.compFlag;
    // The cases with an unknown key echo it to stdout; capturing around each read keeps that out
    // of the test output.
    testing::internal::CaptureStdout();
    const std::string message = qbtest::stopMessageOf([&] {
      if (compFlag) {
        readAs<ppComputeFlag>(text);
      } else {
        readRfOutText(text);
      }
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.message, message) << text;
  }
}

}  // namespace

/*
 * Converts the physics enumerations to and from text through tables of number and name pairs. The
 * getName overloads look a value up by number and most output operators print what they find; the
 * input operators read one word and look it up by name in the same table, so written names
 * generally read back as the same value. A failed lookup nearly always stops the run, with a
 * message, echo and stream that depend on the enumeration. A few types add rules of their own:
 * BndryFT tolerates numbers without a name, and physicsT and compT also accept numbers as input.
 */
#include "common/phyauxfunctions.h"

#include <cstdlib>
#include <iostream>

#include "common/console.h"
#include "common/differentialforms.h"
#include "common/enumnames.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"

namespace qb {

namespace {

// The table is taken by reference to an array, so its length N travels with it and no end marker
// is needed in the tables. text changes only when a name is found.
template <std::size_t N>
void nameOrFail(const EnumNameEntry (&table)[N], int value, std::string& text, const char* message) {
  const char* name = enumNameOf(table, value);
  if (!name) QB_FATAL(message);
  text = name;
}

// "dat\t", the value and "\n" on standard output, then the message.
template <std::size_t N>
void nameOrDatFail(const EnumNameEntry (&table)[N], int value, std::string& text, const char* message) {
  const char* name = enumNameOf(table, value);
  if (!name) {
    console() << "dat\t" << value << "\n";
    QB_FATAL(message);
  }
  text = name;
}

// At the end of the input the extraction fails and the word stays empty. No table here holds an
// empty name, so the callers then take their failure path just as they do for an unknown word.
std::string readPlainWord(std::istream& in) {
  std::string word;
  in >> word;
  return word;
}

// Form A: commented token, names tried by value.
template <typename E, std::size_t N>
void readFormA(std::istream& in, E& value, const EnumNameEntry (&table)[N], const char* message) {
  // Comments before the word are skipped here, which forms B and C do not do. The lookup fills a
  // plain int, and value is assigned only after a match, so a failed read never leaves a half-made
  // enumeration value.
  const std::string word = readCommentedToken(in);
  int v = 0;
  if (!enumValueOf(table, word, v)) QB_FATAL(message);
  value = static_cast<E>(v);
}

// Form B: plain word, names tried by value; the word is echoed before the failure.
template <typename E, std::size_t N>
void readFormB(std::istream& in, E& value, const EnumNameEntry (&table)[N]) {
  // Nothing skips comments in this form: the next run of non-blank characters is the word, even if
  // it begins a comment. Settings read through this form therefore need the name directly after
  // the key.
  const std::string word = readPlainWord(in);
  int v = 0;
  if (!enumValueOf(table, word, v)) {
    console() << word;
    QB_FATAL("invalid input parameter\n");
  }
  value = static_cast<E>(v);
}

// Form C: plain word, fixed list, the enumeration's own message.
template <typename E, std::size_t N>
void readFormC(std::istream& in, E& value, const EnumNameEntry (&table)[N], const char* message) {
  // Reads like form B but does not echo the word; the message passed in is the only hint to which
  // enumeration failed, so each caller gives its own.
  const std::string word = readPlainWord(in);
  int v = 0;
  if (!enumValueOf(table, word, v)) QB_FATAL(message);
  value = static_cast<E>(v);
}

// The first member of each pair is the enumerator's number, cast to and from the enumeration
// without a check. Renumbering an enumeration means changing its table too, or values are silently
// written and read under the wrong names. The names are also the accepted input words, so a new
// spelling here rejects files that use the old one.
const EnumNameEntry bcTypeNames[] = {{0, "Dirichlet"}, {1, "Neumann"}, {2, "Transmitting"}};
const EnumNameEntry sdgMethodNames[] = {{0, "cSDG"},  {1, "impSDG"}, {2, "expDG"},
                                    {3, "impDG"}, {4, "expFEM"}, {5, "impFEM"}};
const EnumNameEntry complexModeNames[] = {{0, "complex"}, {1, "realAll"}, {2, "real1H"}, {3, "real2E"}};
const EnumNameEntry pdeTypeNames[] = {{0, "none"}, {1, "elliptic"}, {2, "parabolic"}, {3, "hyperbolic"}};
const EnumNameEntry onOffNames[] = {{0, "off"}, {1, "on"}, {2, "partial"}};
// yes is 0 and no is 1, the reverse of a truth value: a yesNoT read from "yes" and tested as a
// condition counts as false. Compare it with the enumerators instead.
const EnumNameEntry yesNoNames[] = {{0, "yes"},  {1, "no"},    {2, "neither"},
                                {3, "both"}, {4, "maybe"}, {5, "unspecified"}};
const EnumNameEntry impedanceNames[] = {{0, "none"},  {1, "zero"},   {2, "direct"}, {3, "u"},
                                    {4, "uDot"},  {5, "uDDot"},  {6, "strain"}, {7, "stress"},
                                    {8, "E"},     {9, "H"}};
const EnumNameEntry rampNames[] = {
    {0, "rmp_None"}, {1, "rmp_Linear"}, {2, "rmp_3rdOrder"}, {3, "rmp_InfinitelySmooth"}};
const EnumNameEntry sodeNames[] = {{0, "sode_none"}, {1, "sode_th"}};
const EnumNameEntry waveDirNames[] = {{0, "none"}, {1, "left"}, {2, "right"}, {3, "bottom"}, {4, "top"}};
// Holds the same numbers as waveDirNames, and the two must stay in step: number 3 is "bottom"
// there and "B" here. Only the long names are used for reading.
const EnumNameEntry waveDirShortNames[] = {{0, "N"}, {1, "L"}, {2, "R"}, {3, "B"}, {4, "T"}};
const EnumNameEntry regularityNames[] = {
    {0, "reg_no"}, {1, "convergence_rate_check"}, {2, "Krivodonova_indicator"}};
// With a single entry, the option accepts just this one word, and any other stops the run. A
// further option needs an entry here before it can be read or written.
const EnumNameEntry errorMergingNames[] = {{0, "pa_prevSln"}};
const EnumNameEntry f2eErrorMergingNames[] = {{0, "f2e_eConservative"}};
const EnumNameEntry polyAdaptNames[] = {{0, "f2ep_pMinConfig"},
                                    {1, "fe2ep_pLocalEstimate"},
                                    {2, "fe2e_eqPrevP_inc1_4Refine"},
                                    {3, "fe2e_pMax"}};
const EnumNameEntry elementSizeNames[] = {{0, "maxSpationalEdge"}};
const EnumNameEntry hpSizeNames[] = {{0, "hpHyp"}, {1, "hyMaxX"}};
const EnumNameEntry flagDataKeyNames[] = {{0, "general"}, {1, "matData"}, {2, "matFlag"}, {3, "IC"},
                                      {4, "BC"},      {5, "Source"},  {6, "geom"}};
const EnumNameEntry s2vgMethodNames[] = {{0, "s2vg_proj"}, {1, "s2vg_integration"}, {2, "s2vg_eval"}};
const EnumNameEntry vertSelMethodNames[] = {{0, "cs_Vert"}};
const EnumNameEntry valNames[] = {{0, "count"}, {1, "sum"}, {2, "average"},
                              {3, "min"},   {4, "max"}, {5, "SD"}};
const EnumNameEntry solveStateNames[] = {{0, "solved"}, {1, "accepted"}, {2, "rejected"}};
// Output abbreviations for the numbers in solveStateNames; the input operator looks only in the
// long table, so "acc" is not read back as accepted.
const EnumNameEntry solveStateShortNames[] = {{0, "slv"}, {1, "acc"}, {2, "rej"}};
const EnumNameEntry reactionNames[] = {
    {0, "r_zero"}, {1, "r_polynomial"}, {2, "r_proportional"}, {3, "r_general"}};
const EnumNameEntry wfProductNames[] = {{0, "L"}, {1, "R"}, {2, "X"}, {3, "N"}};
// neval stands apart at 99, above the others, while 0 to 4 run in the order that combineValDep
// compares. A new kind must be numbered with that comparison in mind.
const EnumNameEntry valDepNames[] = {{0, "z"}, {1, "c"}, {2, "s"}, {3, "f"}, {4, "sf"}, {99, "neval"}};
const EnumNameEntry assignOpNames[] = {{0, "="}, {1, "*="}, {2, "/="}, {4, "-="}};
// Numbers 2 and 10 to 20 have no entry. getName leaves its text alone for them instead of
// stopping, and findBndryFT skips them.
const EnumNameEntry bndryNames[] = {{0, "noneBndryT"},          {1, "prescribedBndryT"},
                                {3, "reflectionBndryT"},    {4, "transmittingBndryT"},
                                {5, "rigidBndryT"},         {6, "otherBndryT"},
                                {7, "reflectionModeII"},    {8, "reflectionModeIII"},
                                {9, "BndryFTNotDetermined"}, {21, "BndryFT_SIZE"}};
const EnumNameEntry basisModeNames[] = {
    {0, "no"}, {1, "naturalM"}, {2, "scaledCartM"}, {3, "cartM"}, {4, "layerM"}};
// The numbers skip 4, so an entry's position is not its number: CUBEORTHONORMAL is at index 4 but
// has number 5. The table has to be searched by number, never indexed.
const EnumNameEntry basisTypeNames[] = {{0, "MONOMIALHIER"}, {1, "NATURALPOLY"}, {2, "L2HIERARCHIC"},
                                    {3, "CARTPOLY"},     {5, "CUBEORTHONORMAL"}};
const EnumNameEntry derivedPostProcessNames[] = {{0, "total"}, {1, "interior"}, {2, "facet"}};
const EnumNameEntry patchLevelNames[] = {{0, "patchLT"}, {1, "peLT"}, {2, "physicsLT"}, {3, "tenFLT"}};
const EnumNameEntry starFTNames[] = {
    {0, "starRiemann"}, {1, "starAve"}, {2, "starTrace"}, {3, "starOther"}, {4, "startNone"}};
const EnumNameEntry intStageNames[] = {{0, "intSInitialGuess"}, {1, "intSPreAssembly"},
                                   {2, "intSAssembly"},     {3, "intSPostSol"},
                                   {4, "intSPostProcess"},  {5, "intSFreePostProcess"}};
const EnumNameEntry lnlNames[] = {{0, "doLin"}, {1, "doNonlin"}, {2, "doLNL"}};
const EnumNameEntry crdSysNames[] = {{0, "cartSys"}, {1, "rotSys"}, {2, "rotNotDecided"}};
// Numbering starts at 1, so a zero-initialised intTypeT has no name and printing it stops the run.
const EnumNameEntry intTypeNames[] = {
    {1, "measure1"}, {2, "Omega"}, {3, "sdt"}, {4, "abs_sdt"}, {5, "intT1"}};
const EnumNameEntry existStateNames[] = {{0, "Nonexistant"}, {1, "Empty"}, {2, "Existent"}};
const EnumNameEntry physicsNames[] = {{0, "no"},   {1, "CL"},  {2, "SL"},     {3, "ACOUSTIC"},
                                  {4, "EM"},   {5, "COH"}, {6, "DM"},     {7, "RTE"},
                                  {8, "ODE"},  {9, "DIFF"}, {10, "SLFrac"}, {11, "PF"}};
const EnumNameEntry opEvalNames[] = {{0, "Empty"}, {1, "noEval"}, {2, "Eval"}, {3, "Adap"}};
const EnumNameEntry opArgNames[] = {{0, "N"},    {1, "I"},     {2, "PF"},  {3, "SMF"}, {4, "SMFI"},
                                {5, "EMF"},  {6, "EMS"},   {7, "SMEI"}, {8, "x"},  {9, "t"},
                                {10, "sdx"}, {11, "sdt"},  {12, "Om"}};
// Entries must stay in ascending order. The input operator ends its name search at the first
// number above 40, so an entry with a lower number placed after DXDiv (41) would no longer be
// found by name.
const EnumNameEntry compTNames[] = {
    {0, "."},          {1, "DT"},         {2, "DX"},         {3, "DT2"},        {4, "DXT"},
    {5, "DXY"},        {6, "DXSym"},      {7, "Src"},        {8, "tFlx"},       {9, "tFlxS"},
    {10, "tFlxExct"},  {11, "xFlx"},      {12, "xFlxS"},     {13, "xFlxExct"},  {14, "*"},
    {15, "*d"},        {16, "Exact"},     {17, "tFlxDT"},    {18, "xFlxDiv"},   {19, "SMV"},
    {20, "EMV"},       {21, "SME"},       {22, "Visual"},    {23, "DTVisual"},  {24, "Proj"},
    {25, "F01"},       {26, "Target"},    {27, "DXSymStar"}, {28, "FactorVal"}, {29, "XFluxLin"},
    {30, "Ene_ft"},    {31, "Ene_fx"},    {32, "Ene_total"}, {33, "ReactionLHS"}, {34, "Div"},
    {35, "Curl"},      {36, "DXSymDT"},   {37, "DivDT"},     {38, "CurtDT"},    {39, "Laplacian"},
    {40, "dS"},        {41, "DXDiv"},     {50, "EMTot"},     {51, "EMInc"},     {52, "EMEps"},
    {53, "EMSig"},     {54, "EMwl"},      {55, "EMPML"},     {56, "Inc"},       {57, "IncDT"}};

} // namespace

// ---- name operations --------------------------------------------------------------------------

void getName(bcTypeT value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(bcTypeNames, value, text); }
void getName(sdgMethodT value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(sdgMethodNames, value, text); }
void getName(complexModeT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(complexModeNames, value, text);
}
void getName(pdeTypeT value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(pdeTypeNames, value, text); }
// The number is printed before the stop here, while yesNoT below stops with the message alone,
// although both use the same text.
void getName(onOffT value, std::string& text) {
  nameOrDatFail(onOffNames, value, text, "Invalid type\n");
}
void getName(yesNoT value, std::string& text) {
  nameOrFail(yesNoNames, value, text, "Invalid type\n");
}
void getName(impedanceWaveFactorModeT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(impedanceNames, value, text);
}
void getName(rampT value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(rampNames, value, text); }
void getName(sodeT value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(sodeNames, value, text); }
void getName(waveDirT value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(waveDirNames, value, text); }
void getName(regularityCheckT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(regularityNames, value, text);
}
void getName(errorMergingOptionT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(errorMergingNames, value, text);
}
void getName(f2eErrorMergingOptionT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(f2eErrorMergingNames, value, text);
}
void getName(polyAdaptOptionT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(polyAdaptNames, value, text);
}
void getName(elementSizeOptT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(elementSizeNames, value, text);
}
void getName(hpSizeOptT value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(hpSizeNames, value, text); }
void getName(flagDataKeyT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(flagDataKeyNames, value, text);
}
void getName(s2vgMethodT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(s2vgMethodNames, value, text);
}
void getName(vertSelMethodT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(vertSelMethodNames, value, text);
}
void getName(valT value, std::string& text) { nameOrFail(valNames, value, text, "invalid valT\n"); }
void getName(solveStateT value, std::string& text) {
  nameOrFail(solveStateNames, value, text, "invalid state\n");
}
void getName(reactionT value, std::string& text) { QB_ENUM_NAME_OR_INVALID_DAT(reactionNames, value, text); }
void getName(wfProductT value, std::string& text) {
  nameOrFail(wfProductNames, value, text, "invalid type\n");
}
void getName(valDepT value, std::string& text) {
  nameOrDatFail(valDepNames, value, text, "invalid type\n");
}
void getName(assignOpT value, std::string& text) {
  nameOrFail(assignOpNames, value, text, "invalid type\n");
}
// Never fails: a number without an entry leaves text as the caller passed it. Callers must
// therefore pass an empty string if they want to recognise an unnamed value; with 2, for example,
// a text holding "old" still holds "old" afterwards.
void getName(BndryFT value, std::string& text) {
  if (const char* name = enumNameOf(bndryNames, value)) text = name;
}
// The failure note goes to the error stream before the stop, and neither text contains the
// offending number.
void getName(opArgTypeT value, std::string& text) {
  const char* name = enumNameOf(opArgNames, value);
  if (!name) {
    std::cerr << "Wrong Tensor Type: " << "\n";
    QB_FATAL("wrong Tensor Type in A0 argument for operation");
  }
  text = name;
}

void getShortName(waveDirT value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(waveDirShortNames, value, text);
}

// wd_none skips the lookup and gives an empty string. The other values go through getShortName, so
// a number outside the table still stops the run rather than coming back empty.
std::string getShortNameOrEmpty(waveDirT value) {
  std::string text;
  if (value != wd_none) getShortName(value, text);
  return text;
}

void getShortName(solveStateT value, std::string& text) {
  nameOrFail(solveStateShortNames, value, text, "invalid state\n");
}

void physicsTName(physicsT value, std::string& text) {
  nameOrFail(physicsNames, value, text, "invalid ft\n");
}

// The arguments are in the opposite order to getName: the text comes first. An unknown number is
// written to the error stream and then ends in the raised error rather than the fatal one used by
// the other lookups here.
void compTName(std::string& text, compT value) {
  const char* name = enumNameOf(compTNames, value);
  if (!name) {
    std::cerr << static_cast<int>(value) << "\n";
    QB_RAISED_ERROR("unknown compT!\n");
  }
  text = name;
}

// ---- special operations -----------------------------------------------------------------------

bool findBndryFT(const std::string& text, BndryFT& value) {
  // The range covers the named kinds and the gaps between them, but stops short of 21, so the text
  // "BndryFT_SIZE" is not found as a boundary kind.
  for (int v = 0; v <= 20; ++v) {
    // Declared inside the loop so that it starts empty on each pass; getName would otherwise leave
    // the previous kind's name in it at a number without an entry.
    std::string name;
    getName(static_cast<BndryFT>(v), name);
    // Without the test for an empty name, an empty text would match number 2, the first one
    // without an entry, and be reported as found.
    if (!name.empty() && name == text) {
      value = static_cast<BndryFT>(v);
      return true;
    }
  }
  // An unknown text is the caller's to handle: nothing stops here and value keeps what it held.
  return false;
}

// The related SMFI and SMEI operands are not included and give false.
bool isSMFOrEMOperand(opArgTypeT value) {
  return value == oat_SMF || value == oat_EMF || value == oat_EMS;
}

// Gives the computation type whose components a derived one is put together from. Divergence and
// curl combine first space derivatives, so both give DX; their time derivatives and DXSymDT give
// DXDT; the Laplacian combines second derivatives and gives DXY. A type that is not derived stops
// the run, so callers have to know that they hold one of these seven.
void derivativeSourceCompT(compT derived, int& source) {
  switch (derived) {
  case Div:
  case Curl:
    source = DX;
    return;
  case DXSymDT:
  case DivDT:
  case CurlDT:
    source = DXDT;
    return;
  case Laplacian:
  case DXDiv:
    source = DXY;
    return;
  default:
    QB_FATAL("wrong derived type ");
  }
}

// Merges the dependence of two operands into that of their combination; the order of the arguments
// does not matter. Apart from the special cases, the larger number wins, which relies on the
// numbering in valDepNames: c (1) with s (2) gives s, and sf (4) with f (3) stays sf.
valDepT combineValDep(valDepT a, valDepT b) {
  // neval is neutral and must be handled first: its number, 99, would otherwise win the comparison
  // at the end and hide the other operand. Two neval operands give neval.
  if (a == vd_neval) return b;
  if (b == vd_neval) return a;
  // Neither s nor f contains the other, so taking the larger number would give f (3) and lose the
  // dependence on s (2). The pair becomes sf instead.
  if ((a == vd_s && b == vd_f) || (a == vd_f && b == vd_s)) return vd_sf;
  return a > b ? a : b;
}

// Accepts 0 and 1 and passes them on unchanged. The result is true whenever the function returns,
// since another value stops the run; false is never reported.
bool toRT(int value, int& out) {
  if (value != 0 && value != 1) QB_FATAL("unknown rT !\n");
  out = value;
  return true;
}

// Like toRT, this returns true or not at all, so callers need not test the result. The operators
// are matched as whole words: "*=" gives 2 less than "-=" only in number, not in how it is found.
bool stringToAssignOp(const std::string& text, assignOpT& value) {
  int v = 0;
  if (!enumValueOf(assignOpNames, text, v)) QB_FATAL("invalid type\n");
  value = static_cast<assignOpT>(v);
  return true;
}

// ---- stream operators -------------------------------------------------------------------------

namespace {

// The overload of getName is picked by the type E, so an enumeration needs its own getName before
// it can be printed this way. The text starts empty, and a failed lookup stops the run before
// anything reaches out.
template <typename E>
std::ostream& writeName(std::ostream& out, E value) {
  std::string text;
  getName(value, text);
  return out << text;
}

} // namespace

std::ostream& operator<<(std::ostream& out, bcTypeT value) { return writeName(out, value); }
std::istream& operator>>(std::istream& in, bcTypeT& value) {
  readFormA(in, value, bcTypeNames, "invalid input parameter\n");
  return in;
}
std::ostream& operator<<(std::ostream& out, sdgMethodT value) { return writeName(out, value); }
std::istream& operator>>(std::istream& in, sdgMethodT& value) {
  readFormA(in, value, sdgMethodNames, "invalid input parameter\n");
  return in;
}
std::ostream& operator<<(std::ostream& out, complexModeT value) { return writeName(out, value); }
std::istream& operator>>(std::istream& in, complexModeT& value) {
  // Follows form A, but is written out because the failing word is echoed under a "name" line
  // first, which the shared helper does not do.
  const std::string word = readCommentedToken(in);
  int v = 0;
  if (!enumValueOf(complexModeNames, word, v)) {
    console() << "name\n" << word << "\n";
    QB_FATAL("invalid input parameter\n");
  }
  value = static_cast<complexModeT>(v);
  return in;
}
std::ostream& operator<<(std::ostream& out, pdeTypeT value) { return writeName(out, value); }
std::istream& operator>>(std::istream& in, pdeTypeT& value) {
  readFormA(in, value, pdeTypeNames, "invalid input parameter\n");
  return in;
}
std::ostream& operator<<(std::ostream& out, onOffT value) { return writeName(out, value); }
std::istream& operator>>(std::istream& in, onOffT& value) {
  readFormA(in, value, onOffNames, "Could not read onOffT\n");
  return in;
}
std::ostream& operator<<(std::ostream& out, yesNoT value) { return writeName(out, value); }
std::istream& operator>>(std::istream& in, yesNoT& value) {
  readFormA(in, value, yesNoNames, "Could not read yesNoT\n");
  return in;
}
std::istream& operator>>(std::istream& in, impedanceWaveFactorModeT& value) {
  readFormA(in, value, impedanceNames, "invalid input parameter\n");
  return in;
}
std::istream& operator>>(std::istream& in, rampT& value) {
  readFormA(in, value, rampNames, "invalid input parameter\n");
  return in;
}
std::istream& operator>>(std::istream& in, sodeT& value) {
  readFormA(in, value, sodeNames, "invalid input parameter\n");
  return in;
}
std::istream& operator>>(std::istream& in, waveDirT& value) {
  readFormA(in, value, waveDirNames, "invalid input parameter\n");
  return in;
}
std::ostream& operator<<(std::ostream& out, regularityCheckT value) {
  return writeName(out, value);
}
std::istream& operator>>(std::istream& in, regularityCheckT& value) {
  // Combines the two forms: comments are skipped as in form A, and the failing word is echoed as
  // in form B. Neither helper does both.
  const std::string word = readCommentedToken(in);
  int v = 0;
  if (!enumValueOf(regularityNames, word, v)) {
    console() << word;
    QB_FATAL("invalid input parameter\n");
  }
  value = static_cast<regularityCheckT>(v);
  return in;
}

std::ostream& operator<<(std::ostream& out, errorMergingOptionT value) {
  return writeName(out, value);
}
std::istream& operator>>(std::istream& in, errorMergingOptionT& value) {
  readFormB(in, value, errorMergingNames);
  return in;
}
std::ostream& operator<<(std::ostream& out, f2eErrorMergingOptionT value) {
  return writeName(out, value);
}
std::istream& operator>>(std::istream& in, f2eErrorMergingOptionT& value) {
  readFormB(in, value, f2eErrorMergingNames);
  return in;
}
std::ostream& operator<<(std::ostream& out, polyAdaptOptionT value) {
  return writeName(out, value);
}
std::istream& operator>>(std::istream& in, polyAdaptOptionT& value) {
  readFormB(in, value, polyAdaptNames);
  return in;
}
std::istream& operator>>(std::istream& in, elementSizeOptT& value) {
  readFormB(in, value, elementSizeNames);
  return in;
}
std::istream& operator>>(std::istream& in, hpSizeOptT& value) {
  readFormB(in, value, hpSizeNames);
  return in;
}
std::istream& operator>>(std::istream& in, flagDataKeyT& value) {
  readFormB(in, value, flagDataKeyNames);
  return in;
}
std::istream& operator>>(std::istream& in, s2vgMethodT& value) {
  readFormB(in, value, s2vgMethodNames);
  return in;
}
std::istream& operator>>(std::istream& in, vertSelMethodT& value) {
  readFormB(in, value, vertSelMethodNames);
  return in;
}
std::istream& operator>>(std::istream& in, valT& value) {
  readFormC(in, value, valNames, "invalid input\n");
  return in;
}
std::istream& operator>>(std::istream& in, solveStateT& value) {
  readFormC(in, value, solveStateNames, "invalid input\n");
  return in;
}

std::ostream& operator<<(std::ostream& out, reactionT value) { return writeName(out, value); }
std::ostream& operator<<(std::ostream& out, wfProductT value) { return writeName(out, value); }
std::ostream& operator<<(std::ostream& out, valDepT value) { return writeName(out, value); }
std::ostream& operator<<(std::ostream& out, assignOpT value) { return writeName(out, value); }
std::istream& operator>>(std::istream& in, assignOpT& value) {
  // The returned flag is ignored because an unknown operator stops the run inside the call.
  stringToAssignOp(readCommentedToken(in), value);
  return in;
}
// A number without a name prints nothing: getName leaves the fresh string empty and the stream is
// not put into a failed state. Number 2, for instance, gives an empty field.
std::ostream& operator<<(std::ostream& out, BndryFT value) {
  std::string text;
  getName(value, text);
  return out << text;
}

std::ostream& operator<<(std::ostream& out, BasisMode value) {
  const char* name = enumNameOf(basisModeNames, value);
  if (!name) QB_FATAL("update ostream& operator<<(ostream& output, BasisMode bm)!\n");
  return out << name;
}
std::istream& operator>>(std::istream& in, BasisMode& value) {
  readFormC(in, value, basisModeNames, "update istream& operator>>(istream& input, BasisMode bm)!\n");
  return in;
}
std::ostream& operator<<(std::ostream& out, BasisType value) {
  const char* name = enumNameOf(basisTypeNames, value);
  if (!name) {
    // The cast is needed: without it this operator would call itself with the same unnamed value,
    // again and again, instead of printing the number.
    console() << "tp\t" << static_cast<int>(value) << "\n";
    QB_FATAL("update ostream& operator<<(ostream& output, BasisType tp)!\n");
  }
  return out << name;
}
std::istream& operator>>(std::istream& in, BasisType& value) {
  readFormC(in, value, basisTypeNames, "update istream& operator>>(istream& input, BasisType tp)!\n");
  return in;
}
std::ostream& operator<<(std::ostream& out, derivedPostProcessTerm value) {
  const char* name = enumNameOf(derivedPostProcessNames, value);
  if (!name)
    QB_FATAL("update ostream& operator<<(ostream& output, derivedPostProcessTerm& tp)!\n");
  return out << name;
}
std::istream& operator>>(std::istream& in, derivedPostProcessTerm& value) {
  readFormC(in, value, derivedPostProcessNames,
            "update istream& operator>>(istream& input, derivedPostProcessTerm& tp)!\n");
  return in;
}
std::ostream& operator<<(std::ostream& out, patchLevelT value) {
  const char* name = enumNameOf(patchLevelNames, value);
  if (!name) QB_FATAL("update ostream& operator<<(ostream& output, patchLevelT tp) !\n");
  out << name;
  // This level alone carries a trailing tab. It does not disturb reading back, since the input
  // operator takes a word up to the next whitespace.
  if (value == tenFLT) out << '\t';
  return out;
}
std::istream& operator>>(std::istream& in, patchLevelT& value) {
  readFormC(in, value, patchLevelNames,
            "update istream& operator>>(istream& input, patchLevelT & tp) !\n");
  return in;
}

std::ostream& operator<<(std::ostream& out, starFT value) {
  const char* name = enumNameOf(starFTNames, value);
  if (!name) {
    console() << "tp\t" << static_cast<int>(value) << "\n";
    QB_FATAL("update ostream& operator<<(ostream& output, starFT tp) !\n");
  }
  return out << name;
}
std::ostream& operator<<(std::ostream& out, intStage value) {
  const char* name = enumNameOf(intStageNames, value);
  if (!name) {
    // The number goes into the stream being written, not to the console as in the similar
    // operators, so it may end up in an output file just before the stop.
    out << "tp\t" << static_cast<int>(value) << "\n";
    QB_FATAL("update ostream& ostream& operator<<(ostream& output, intStage tp) !\n");
  }
  return out << name;
}
std::ostream& operator<<(std::ostream& out, LNLcompT value) {
  const char* name = enumNameOf(lnlNames, value);
  if (!name) QB_FATAL("update ostream& operator<<(ostream& output, LNLcompT tp) !\n");
  return out << name;
}
std::ostream& operator<<(std::ostream& out, fCrdSys value) {
  const char* name = enumNameOf(crdSysNames, value);
  if (!name) {
    console() << "tp\t" << static_cast<int>(value) << "\n";
    QB_FATAL("update ostream& operator<<(ostream& output, fCrdSys tp) !\n");
  }
  return out << name;
}
std::ostream& operator<<(std::ostream& out, intTypeT value) {
  const char* name = enumNameOf(intTypeNames, value);
  if (!name) QB_FATAL("unknown type!\n");
  return out << name;
}
std::ostream& operator<<(std::ostream& out, existStateT value) {
  const char* name = enumNameOf(existStateNames, value);
  if (!name) QB_FATAL("Invalid type\n");
  return out << name;
}

std::ostream& operator<<(std::ostream& out, physicsT value) {
  std::string text;
  physicsTName(value, text);
  return out << text;
}
// Accepts a number or a name: "4" and "EM" give the same value. The number is tried first, which
// hides no name because none in physicsNames is numeric.
std::istream& operator>>(std::istream& in, physicsT& value) {
  const std::string word = readCommentedToken(in);
  int number = 0;
  if (fromString(word, number)) {
    value = static_cast<physicsT>(number);
    return in;
  }
  int v = 0;
  if (!enumValueOf(physicsNames, word, v)) QB_FATAL("Cannot read field\n");
  value = static_cast<physicsT>(v);
  return in;
}

std::ostream& operator<<(std::ostream& out, compT value) {
  // The order matters: the first call fills timeText, which the second then works into the symbol.
  // Val is the one type that passes "." to the first call; the others pass an empty text.
  std::string timeText, text;
  timeDerivativeSymbol(value, value == Val ? "." : "", timeText, 1, false);
  compTSymbol(value, timeText, text, 1);
  return out << text;
}
// Tries the readings in a fixed order: the spellings of Val, a positive number, a name from the
// table, then the extra spelling "Exct". So "0" gives Val, "16" and "Exact" both give number 16,
// and an empty word at the end of the input falls through to the stop.
std::istream& operator>>(std::istream& in, compT& value) {
  const std::string word = readPlainWord(in);
  // Zero has to be caught here because atoi below returns 0 both for "0" and for a word that is
  // not a number. Only the first character is tested, so "07" is read as Val and not as 7.
  if ((!word.empty() && word[0] == '0') || word == "val" || word == "Val") {
    value = Val;
    return in;
  }
  // A name such as "DX" gives 0 and goes on to the table. No name in the table begins with a
  // digit, so this step cannot take one away from the search.
  const int number = std::atoi(word.c_str());
  if (number > 0) {
    value = static_cast<compT>(number);
    return in;
  }
  for (const EnumNameEntry& e : compTNames) {
    // DXDiv (41) and the types from 50 upwards are not matched by name; they are reached through
    // their numbers in the step above, "41" for example.
    if (e.value > 40) break;
    if (word == e.name) {
      value = static_cast<compT>(e.value);
      return in;
    }
  }
  // A second spelling of a type that the table lists as "Exact". It is kept out of the table,
  // where an added entry would give number 16 two names.
  if (word == "Exct") {
    value = Exact;
    return in;
  }
  console() << "comp type " << word << "\n";
  QB_FATAL(" invalid computation type!\n");
}

std::ostream& operator<<(std::ostream& out, phyF value) {
  std::string text;
  getPhyFName(value, text, 1);
  return out << text;
}
std::istream& operator>>(std::istream& in, phyF& value) {
  value = readPhyF(in, false);
  return in;
}

std::ostream& operator<<(std::ostream& out, opArgTypeT value) { return writeName(out, value); }
std::istream& operator>>(std::istream& in, opArgTypeT& value) {
  const std::string word = readPlainWord(in);
  int v = 0;
  if (!enumValueOf(opArgNames, word, v)) {
    console() << "i\t" << 13 << "\n";
    QB_FATAL("Could not find the desired entry\n");
  }
  value = static_cast<opArgTypeT>(v);
  return in;
}

std::istream& operator>>(std::istream& in, OpEvalType& value) {
  // Takes the same steps, echo and message as readFormB; a change to that form's behaviour has to
  // be repeated here to keep the two alike.
  const std::string word = readPlainWord(in);
  int v = 0;
  if (!enumValueOf(opEvalNames, word, v)) {
    console() << word;
    QB_FATAL("invalid input parameter\n");
  }
  value = static_cast<OpEvalType>(v);
  return in;
}

}  // namespace qb

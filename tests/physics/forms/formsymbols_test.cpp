/*
 * Pins the exact LaTeX and plain-text spellings that the form code produces, from computation
 * types, operators and bases up through rational factors, terms, grouped terms and named variants.
 * Mode 0 selects LaTeX and mode 1 plain text. The expected strings nest: a field symbol reappears
 * inside the term, group and variant texts, so one changed spelling can fail several tests, and
 * the field-symbol test is the place to look first. The writers fill a string that the caller
 * passes in, and some also return a flag about the sign or about whether anything was written.
 * Failing calls are checked through helpers that run a callable and hand back the stop it caused.
 */
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "common/processstate.h"
#include "physics/forms/differentialforms.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::DiffForm;

namespace {

class FormSymbolsTest : public ::testing::Test {
protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

// The coefficient 1 and the juxtaposition link are fixed, so the symbol varies only with the
// field, its computation type, the weight flag and the star type.
TensorFactor factorOf(phyF field, compT cT, bool isWeight, compT starCT) {
  return TensorFactor(PhyFldC(field, cT), Rational(1, 1), dlo_juxtaposition, starCT, true,
                      isWeight);
}

// The string starts empty for each call, so no text from a previous case can leak into the
// comparison.
std::string factorSymbol(const TensorFactor& f, int mode, bool formFlag) {
  std::string out;
  tensorFactorSymbol(out, f, mode, formFlag);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Field symbols.

TEST_F(FormSymbolsTest, FieldSymbolsInBothModes) {
  struct Case {
    phyF field;
    compT cT;
    bool isWeight;
    compT starCT;  // Val: no jump
    // True picks the LaTeX macro by the field's tensor order: \fms for T, \fmv for u, \fmt for s.
    // False gives \vc to T and u alike and \tns to s. The plain text is the same either way.
    bool formFlag;
    std::string latex;
    std::string text;
  };
  // The two modes nest differently. In the second row LaTeX puts the weight innermost,
  // jump(tfluxS(wt(u))), while the text puts W outside the type, [W {tFlxS Disp }]. Types that
  // combine a space and a time derivative apply the time step first, so DXDT gives \nabla around
  // \dot. Blanks inside the braces are part of the expected strings.
  const std::vector<Case> cases = {
      {pf_Disp, DX, false, Val, false, "{\\nabla { \\vc{ u } }}", "{DX Disp }"},
      {pf_Disp, TFluxStar, true, TFluxStar, false,
       "{\\jump{ {\\tfluxS{ {\\wt{ { \\vc{ u } } }} }} }}", "[W {tFlxS Disp }]"},
      {pf_Disp, DT, false, Val, false, "{\\dot{ { \\vc{ u } } }}", "{DT Disp }"},
      {pf_Disp, DT2, false, Val, false, "{\\ddot{ { \\vc{ u } } }}", "{DT2 Disp }"},
      {pf_Disp, Val, false, Val, true, "{ \\fmv{ u } }", "Disp"},
      {pf_Disp, Val, true, Val, false, "{\\wt{ { \\vc{ u } } }}", "W Disp"},
      {pf_T, Val, false, Val, true, "{ \\fms{ T } }", "T"},
      {pf_T, Val, false, Val, false, "{ \\vc{ T } }", "T"},
      {pf_StrsL, Val, false, Val, true, "{ \\fmt{ s } }", "StrsL"},
      {pf_StrsL, DXSymDT, false, Val, false, "{\\symgrad {\\dot{ { \\tns{ s } } }}}",
       "{DXSymDT StrsL }"},
      {pf_Disp, DXDT, false, Val, false, "{\\nabla {\\dot{ { \\vc{ u } } }}}", "{DXT Disp }"},
      {pf_Disp, Star, false, Val, false, "{{ \\vc{ u } }^\\star}", "{* Disp }"},
      {pf_Disp, StarDot, false, Val, false, "{{ \\vc{ u } }^{\\star d}}", "{*d Disp }"},
      {pf_Rho, Exact, false, Val, false, "{\\Exact{ { \\vc{ \\rho } } }}", "{Exact Rho }"},
      {pf_Disp, Div, false, Val, false, "{\\nabla . { \\vc{ u } }}", "{Div Disp }"},
      {pf_Disp, CurlDT, false, Val, false, "{\\nabla \\times {\\dot{ { \\vc{ u } } }}}",
       "{CurtDT Disp }"},
      {pf_T, Laplacian, false, Val, false, "{\\Delta { \\vc{ T } }}", "{Laplacian T }"},
      {pf_Disp, DXDiv, false, Val, false, "{\\nabla \\otimes \\nabla . { \\vc{ u } }}",
       "{DXDiv Disp }"},
      {pf_Disp, StarMV, false, Val, false, "{{ \\vc{ u } }^{SMV}}", "{SMV Disp }"},
      {pf_Disp, Visual, false, Val, false, "{Vis{ { \\vc{ u } } }}", "{Visual Disp }"},
      {pf_Disp, XFlux, false, XFluxStar, false, "{\\jump{ {\\xflux{ { \\vc{ u } } }} }}",
       "[{xFlx Disp }]"},
  };
  for (const Case& c : cases) {
    const TensorFactor f = factorOf(c.field, c.cT, c.isWeight, c.starCT);
    EXPECT_EQ(factorSymbol(f, 0, c.formFlag), c.latex) << c.latex;
    EXPECT_EQ(factorSymbol(f, 1, c.formFlag), c.text) << c.text;
  }
}

TEST_F(FormSymbolsTest, ComputationTypeStepsAloneAndTheirFailures) {
  // This string is shared by the calls below and not cleared in between. Each expectation is the
  // full text, so the functions must replace the content: appending would give "DTu" at the second
  // check instead of "u".
  std::string out;
  // Without the wrapping flag the plain time step is the type's name alone; Val leaves the text.
  timeDerivativeSymbol(DT, "u", out, 1, false);
  EXPECT_EQ(out, "DT");
  timeDerivativeSymbol(Val, "u", out, 1, true);
  EXPECT_EQ(out, "u");
  // The work is split between two functions. This one passes a pure space derivative through
  // unchanged, and compTSymbol below does the same with the plain time derivative DT, so neither
  // symbol is applied twice when both steps are used.
  timeDerivativeSymbol(DX, "u", out, 0, true);
  EXPECT_EQ(out, "u");
  compTSymbol(DT, "u", out, 0);
  EXPECT_EQ(out, "u");
  compTSymbol(Src, "u", out, 0);
  EXPECT_EQ(out, "{\\source{ u }}");
  compTSymbol(TFluxDT, "u", out, 1);
  EXPECT_EQ(out, "u");

  // An unknown type is first printed to standard output with its number and name, and only then
  // does the call stop. The capture must begin before the call and be read afterwards, which also
  // ends it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(qbtest::stopMessageOf([&] { compTSymbol(Target, "u", out, 0); }),
            "unknown compT!\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cT\t26\tTarget");

  // Each call has one argument just outside what its function accepts: print modes other than 0
  // and 1, tensor order 3, unary operator 6 where 0 to 5 exist, and link operator 4 where 0 to 3
  // exist.
  const std::vector<std::pair<std::function<void()>, std::string>> failures = {
      {[&] { compTSymbol(DX, "u", out, 2); }, "unknown print option!\n"},
      {[&] { timeDerivativeSymbol(DT, "u", out, -1, true); }, "unknown print option!\n"},
      {[&] { tensorOrderSymbol(out, "u", 3, 0, false); }, "unsupported tensor dimension!\n"},
      {[&] { diffUOpSymbol(out, 6, 0); }, "unknown DiffUOp!\n"},
      {[&] { diffLinkOpSymbol(out, 4, 1, false); }, "unknown DiffLinkOp!\n"},
      {[&] { basisFormSymbol(out, true, 0, 0, 3); }, "unknown print option!\n"},
  };
  for (const auto& f : failures) {
    // The result is empty when the callable does not stop, so the ASSERT has to come before the
    // two dereferences.
    const std::optional<FatalEvent> stop = qbtest::fatalStopOf(f.first);
    ASSERT_TRUE(stop.has_value()) << f.second;
    EXPECT_EQ(stop->form, FatalForm::Raised) << f.second;
    EXPECT_EQ(stop->message, f.second);
  }
}

// ---------------------------------------------------------------------------------------------
// Operators and bases.

TEST_F(FormSymbolsTest, OperatorSymbols) {
  // The position in this list is the operator's number, so reordering the operators in the
  // enumeration breaks the test even if every spelling stays the same.
  const std::vector<std::pair<std::string, std::string>> unary = {
      {" {\\mathrm d} ", "d "}, {" \\star ", "*"},       {" {\\insr} ", "i"},
      {" {\\Liet} ", "L"},      {" {\\insrx} ", "i_x "}, {" {\\Liex} ", "L_x "}};
  for (int op = 0; op < 6; ++op) {
    std::string latex, text;
    diffUOpSymbol(latex, op, 0);
    diffUOpSymbol(text, op, 1);
    EXPECT_EQ(latex, unary[static_cast<std::size_t>(op)].first) << op;
    EXPECT_EQ(text, unary[static_cast<std::size_t>(op)].second) << op;
  }
  const std::vector<std::pair<std::string, std::string>> links = {
      {" \\: ", " "}, {" \\wedge ", " ^ "}, {" \\otimes ", " o "}, {" \\times ", " x "}};
  for (int op = 0; op < 4; ++op) {
    std::string latex, text, omitted;
    diffLinkOpSymbol(latex, op, 0, false);
    diffLinkOpSymbol(text, op, 1, false);
    // The last argument asks for implied links to be left out. Operators 2 and 3 are not implied
    // and must still print exactly as in the first call.
    diffLinkOpSymbol(omitted, op, 0, true);
    EXPECT_EQ(latex, links[static_cast<std::size_t>(op)].first) << op;
    EXPECT_EQ(text, links[static_cast<std::size_t>(op)].second) << op;
    // Juxtaposition and wedge are implied between factors.
    EXPECT_EQ(omitted, op < 2 ? std::string() : latex) << op;
  }
}

TEST_F(FormSymbolsTest, BasisSymbols) {
  struct Case {
    bool topSide;
    int p;
    int q;
    std::string latex;
    std::string text;
  };
  // On the standard side the basis is p factors dx followed by q factors dt, joined by wedges: (2,
  // 1) gives dx ^ dx ^ dt. On the top side the lowest orders have short names, and beyond them the
  // text is built from insertions into \Omega, one i per time order and one i_x per space order,
  // so (2, 1) gives i i_x i_x \Omega.
  const std::vector<Case> cases = {
      {true, 0, 0, " { \\bm \\Omega } ", "\\Omega "},
      {true, 0, 1, " { \\sdt } ", "*sdt "},
      {true, 1, 0, " { \\sdX } ", "*dx "},
      {true, 1, 1, " \\insr \\sdX ", "i *dx "},
      {true, 2, 1, "{ \\insr  \\insrx  \\insrx   \\bm \\Omega } ", "i i_x i_x \\Omega "},
      {false, 0, 0, " ", ""},
      {false, 1, 0, " \\dx ", "dx "},
      {false, 0, 2, " \\dt  \\wedge \\dt ", "dt ^ dt "},
      {false, 2, 1, " \\dx  \\wedge \\dx  \\wedge \\dt ", "dx ^ dx  ^ dt "},
  };
  for (const Case& c : cases) {
    std::string latex, text;
    basisFormSymbol(latex, c.topSide, c.p, c.q, 0);
    basisFormSymbol(text, c.topSide, c.p, c.q, 1);
    EXPECT_EQ(latex, c.latex) << c.topSide << " " << c.p << " " << c.q;
    EXPECT_EQ(text, c.text) << c.topSide << " " << c.p << " " << c.q;
  }
}

// ---------------------------------------------------------------------------------------------
// Factors.

TEST_F(FormSymbolsTest, RationalWriters) {
  struct Case {
    Rational r;
    bool plain;
    bool showMinus;
    bool trailing;
    std::string text;
    // The expected return value. It is the sign of the number itself, not of the printed text: -3
    // written without its minus still returns false, which lets a caller place the sign on its
    // own.
    bool positive;
  };
  // Edge cases: a magnitude of 1 is not printed, so 1 gives an empty string and -1 only "-". Zero
  // prints "0" without the trailing blank and does not count as positive. -6/4 appears in lowest
  // terms as 3/2. The LaTeX fraction ends in a blank even when no trailing one is requested.
  const std::vector<Case> cases = {
      {Rational(1, 1), true, true, true, "", true},
      {Rational(-1, 1), true, true, true, "-", false},
      {Rational(-1, 1), false, false, true, "", false},
      {Rational(3, 1), true, true, true, "3 ", true},
      {Rational(-3, 1), false, true, false, "-3", false},
      {Rational(-3, 1), true, false, true, "3 ", false},
      {Rational(0, 1), true, true, true, "0", false},
      {Rational(3, 2), true, true, true, "3/2 ", true},
      {Rational(3, 2), true, true, false, "3/2", true},
      {Rational(3, 2), false, true, false, "\\frac{ 3 }{ 2 } ", true},
      {Rational(-3, 2), true, true, false, "-3/2", false},
      {Rational(-6, 4), false, true, true, "-\\frac{ 3 }{ 2 } ", false},
      {Rational(-3, 2), false, false, true, "\\frac{ 3 }{ 2 } ", false},
  };
  for (const Case& c : cases) {
    // The old content must disappear, also in the cases where the number itself prints as nothing.
    std::string out = "stale";
    EXPECT_EQ(writeRational(out, c.r, c.plain, c.showMinus, c.trailing), c.positive) << c.text;
    EXPECT_EQ(out, c.text);
  }

  struct SignedCase {
    Rational r;
    bool plain;
    // 0 writes the number with its ordinary sign, 1 writes a separate "+ " or "- " in front, and 2
    // writes the opposite of the number's sign, as needed behind a minus: 3/2 becomes "- 3/2" and
    // -1 becomes "+ ". In plain text only 0 leaves a blank after the number.
    int signMode;
    std::string text;
  };
  const std::vector<SignedCase> signedCases = {
      {Rational(3, 2), true, 0, "3/2 "},
      {Rational(-3, 2), true, 0, "-3/2 "},
      {Rational(3, 2), true, 1, "+ 3/2"},
      {Rational(-3, 2), true, 1, "- 3/2"},
      {Rational(3, 2), true, 2, "- 3/2"},
      {Rational(-1, 1), true, 2, "+ "},
      {Rational(1, 1), false, 1, "+ "},
      {Rational(-5, 1), true, 1, "- 5"},
      {Rational(-3, 2), false, 1, "- \\frac{ 3 }{ 2 } "},
  };
  for (const SignedCase& c : signedCases) {
    std::string out;
    // The return value follows the sign of the original number even in mode 2, where the printed
    // sign is the opposite one.
    EXPECT_EQ(writeSignedRational(out, c.r, c.plain, true, c.signMode), c.r.sign() > 0)
        << c.text;
    EXPECT_EQ(out, c.text);
  }
}

// ---------------------------------------------------------------------------------------------
// Terms and groups.

// A term factor * field ^ W(weight) on the top-side basis (p, q).
STFormTerm termOf(const Rational& factor, phyF field, compT cT, phyF weight, int p, int q,
                  bool topSide = true) {
  STFormTerm term;
  term.part.addTensorFactor(field, cT, dlo_juxtaposition, Rational(1, 1), Val, true, false);
  term.part.addTensorFactor(weight, Val, dlo_juxtaposition, Rational(1, 1), Val, true, true);
  // Set after both factors are added, so the part ends up with exactly this coefficient. The
  // factors' own coefficients stay at 1.
  term.part.factor = factor;
  term.setBasis(p, q, topSide);
  return term;
}

TEST_F(FormSymbolsTest, TermTexts) {
  const STFormTerm term = termOf(Rational(-3, 2), pf_T, DT, pf_T, 0, 0);
  std::string out;
  EXPECT_FALSE(term.symbol(out, 1, true, true, 0, false));
  EXPECT_EQ(out, "-3/2 {DT T } W T   \\Omega  ");
  // With the last flag set, -3/2 is written as "+ 3/2" and reported as positive. A group uses this
  // form once it has pulled a common minus out in front. With the two flags before the sign mode
  // off, the basis is missing from the text.
  EXPECT_TRUE(term.symbol(out, 0, false, false, 1, true));
  EXPECT_EQ(out, "+ \\frac{ 3 }{ 2 } {\\dot{ { \\vc{ T } } }} {\\wt{ { \\vc{ T } } }}");

  // A named, non-constant factor comes after the number.
  STFormTerm named = term;
  // Clearing hasConstFact is done together with setting the name. It happens on a copy, because
  // the table texts below are taken from the unnamed term.
  named.part.hasConstFact = false;
  named.part.name = "k";
  named.symbol(out, 0, false, false, 0, false);
  EXPECT_EQ(out, "-\\frac{ 3 }{ 2 } k\\: {\\dot{ { \\vc{ T } } }} {\\wt{ { \\vc{ T } } }}");

  // The table texts leave the factor out; the second uses the form macros.
  std::string expanded, symbolText;
  EXPECT_FALSE(term.tableTexts(expanded, symbolText, 0, 0, false));
  EXPECT_EQ(expanded, "{\\dot{ { \\vc{ T } } }} {\\wt{ { \\vc{ T } } }}  \\:   { \\bm \\Omega } ");
  EXPECT_EQ(symbolText, "{\\dot{ { \\fms{ T } } }} {\\wt{ { \\fms{ T } } }}");

  // A standard 0-form has no link to its (empty) basis.
  const STFormTerm zeroForm = termOf(Rational(2, 1), pf_T, Val, pf_T, 0, 0, false);
  zeroForm.symbol(out, 1, true, true, 0, false);
  EXPECT_EQ(out, "2 T W T ");
}

TEST_F(FormSymbolsTest, TermGroups) {
  // Both terms sit on the same basis, which a group writes once, behind the braces.
  const std::vector<STFormTerm> negatives = {termOf(Rational(-1, 1), pf_T, Val, pf_T, 0, 0),
                                             termOf(Rational(-2, 1), pf_Rho, Val, pf_T, 0, 0)};
  std::string out;
  // All negative: "-" in front and the terms with positive factors.
  termGroupSymbol(out, negatives, 1, 0);
  EXPECT_EQ(out, "-{ T W T + 2 Rho W T}   \\Omega ");
  // precSign 2 writes the opposite of the group's sign: the minus pulled out of -1 and -2 turns
  // into "+ ", while the terms inside the braces stay positive.
  termGroupSymbol(out, negatives, 1, 2);
  EXPECT_EQ(out, "+ { T W T + 2 Rho W T}   \\Omega ");
  termGroupSymbol(out, negatives, 0, 1);
  EXPECT_EQ(out,
            "- \\{ { \\vc{ T } } {\\wt{ { \\vc{ T } } }} + 2 { \\vc{ \\rho } } "
            "{\\wt{ { \\vc{ T } } }}\\}  \\:   { \\bm \\Omega } ");

  // Signs differ here, so nothing is pulled out: the group starts with "+" and the minus of 1/2
  // stays between the terms.
  const std::vector<STFormTerm> mixed = {termOf(Rational(1, 1), pf_T, Val, pf_T, 1, 0),
                                         termOf(Rational(-1, 2), pf_Rho, Val, pf_T, 1, 0)};
  termGroupSymbol(out, mixed, 1, 1);
  EXPECT_EQ(out, "+ { T W T - 1/2 Rho W T}   *dx ");
  // A single term needs no braces and keeps its own sign. An empty list, just below, must clear
  // the text left by this call.
  termGroupSymbol(out, {mixed[1]}, 1, 0);
  EXPECT_EQ(out, "-1/2 Rho W T   *dx  ");
  termGroupSymbol(out, {}, 1, 0);
  EXPECT_EQ(out, "");

  FormSingleTerms terms;
  for (const STFormTerm& t : mixed) terms.addTerm(t, Rational(1, 1));
  // Added last but expected first in the text, which shows that the output order comes from the
  // basis and not from the order of insertion.
  terms.addTerm(termOf(Rational(2, 1), pf_T, DT, pf_T, 0, 1), Rational(1, 1));
  // Bases in key order (sdt before sdX), the later ones with "+".
  EXPECT_TRUE(terms.symbol(out, 1, 0));
  EXPECT_EQ(out, "2 {DT T } W T   *sdt   + { T W T - 1/2 Rho W T}   *dx ");
  // The return value tells whether there was anything to write, and the string is emptied when
  // there was not.
  EXPECT_FALSE(FormSingleTerms().symbol(out, 1, 0));
  EXPECT_EQ(out, "");

  std::vector<STFormTerm> withZero = mixed;
  // One zero factor is enough to stop the whole group, even though the other term is usable.
  withZero[1].part.factor = Rational(0, 1);
  EXPECT_EQ(qbtest::stopMessageOf([&] { termGroupSymbol(out, withZero, 1, 0); }),
            "the factor of one of FormSingleTerms is zero!. This term should not even be in the "
            "set; make sure terms with zero factor are removed from the list!\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { termGroupSymbol(out, mixed, 1, 3); }),
            "unknown precSign option!\n");
}

// ---------------------------------------------------------------------------------------------
// Names of variants and texts of messages.

TEST_F(FormSymbolsTest, VariantsAreNamedByTheirSymbols) {
  STFormComponent c;
  // The variants are indexed [row][column]: row 0 is the field and row 1 the weight, and the
  // columns are value, star and jump. So [1][2] is the jump of the weight, written [W Disp].
  c.set(1, false, false, PhyFldC(pf_Disp, Val), Star, Rational(1, 1), true);
  EXPECT_EQ(c.symbolText, "Disp");
  EXPECT_EQ(c.symbolLatex, "{ \\fmv{ u } }");
  EXPECT_EQ(c.expandedText, "Disp  ^  dx ");
  EXPECT_EQ(c.expandedLatex, "{ \\vc{ u } }  \\wedge   \\dx ");
  EXPECT_EQ(c.variants[0][0].name, "Disp");
  EXPECT_EQ(c.variants[0][1].name, "{* Disp }");
  EXPECT_EQ(c.variants[1][2].name, "[W Disp]");
  EXPECT_EQ(c.variants[1][2].latexName, "{\\jump{ {\\wt{ { \\fmv{ u } } }} }}");

  // The whole form takes the form's name in every variant.
  STFormComponent whole;
  // The same component serves as space and time part, because only the names are checked here.
  STForm::combineParts(whole, c, c, "F");
  EXPECT_EQ(whole.variants[0][0].name, "F");
  EXPECT_EQ(whole.variants[0][0].latexName, "{ \\fmv{ F } }");
  EXPECT_EQ(whole.variants[0][1].name, "{* F }");
  EXPECT_EQ(whole.variants[0][1].latexName, "{{ \\fmv{ F } }^\\star}");
  EXPECT_EQ(whole.variants[1][0].name, "W F");
  EXPECT_EQ(whole.variants[1][2].name, "[W F]");
}

TEST_F(FormSymbolsTest, AStarredWeightPrintsThePartBeforeStopping) {
  tensorialPart part;
  // Star as the star type makes this weight factor a jump, which cannot serve as a weight function
  // in an element term.
  part.addTensorFactor(pf_Disp, Val, dlo_wedge, Rational(1, 1), Star, true, true);
  part.addTensorFactor(pf_Vel, Val, dlo_wedge, Rational(1, 1), Val, true, false);
  part.factor = Rational(2, 1);
  FEMTerm out(0, 0, 0, 0, cartSys, true, 0.0, false, false, wfp_L, -4);
  testing::internal::CaptureStdout();
  EXPECT_EQ(qbtest::stopMessageOf([&] { part.toFEMTerm(out, cartSys); }),
            "the weight function cannot be of the form ()* - ()!\n");
  // The printed line shows the part's factor 2 and the jump brackets around the weight. The wedge
  // before Vel does not appear, since it is implied between factors.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "name\t2 [W Disp] Vel\n");
}

}  // namespace

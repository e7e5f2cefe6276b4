/*
 * Checks the LaTeX and plain-text descriptions that a form set-up writes, comparing them with
 * literal strings. The tests move from the parts to the whole: first the copied preamble, then
 * FEM-term rows and request tables written straight to string streams, and last full set-ups that
 * read a form file and leave formOut.tex and formOut.txt behind. Files are passed between helper
 * and code under test by relative name, so a preamble must be in place before any set-up runs. The
 * closing test gathers macros from real outputs and from the symbol writers and looks each one up
 * in the preamble's definitions.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "common/processstate.h"
#include "physics/forms/differentialforms.h"
#include "support/testsupport.h"
#include "formfilefixture.h"

using namespace qb;
using namespace qb::DiffForm;
using qbtest::kFormFile;

namespace {

class FormLatexTest : public ::testing::Test {
protected:
  // Reset on both sides, so a test neither starts from process state left by earlier code nor
  // passes its own on.
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

// Only the last two of the five entries are set. In the request-table tests below, facet indices 3
// and 4 are interior and boundary, and a coordSystem value of 1 is printed as r, 0 as c.
const std::vector<int> kSharedFacetsRotated = {0, 0, 0, 1, 1};

// Runs a complete set-up from form text. The number of systems is the number of fields, so with
// kFormFile, whose one form block serves all systems, two fields give two systems. The outputs
// take the base name formOut, which the tests then read back.
void setUpFrom(PhySubConfigForms& forms, const std::string& text, const std::vector<phyF>& fields,
               bool oneSystemFirst = false) {
  qbtest::writeFile("form.txt", text);
  // Must come before the set-up: opening the LaTeX output copies the preamble, and a preamble that
  // cannot be found is a fatal stop.
  qbtest::installLatexPreamble();
  forms.setUpFromFormFile(static_cast<int>(fields.size()), fields, "form.txt", 0,
                          kSharedFacetsRotated, "formOut", oneSystemFirst, {});
}

// Runs prepare first, so the files it writes are there when the preamble is looked up, and returns
// exactly what startLatexDocument put on the stream.
std::string preambleOf(const std::function<void()>& prepare) {
  prepare();
  std::ostringstream out;
  startLatexDocument(out);
  return out.str();
}

// The text from the first occurrence of begin up to (not including) the first occurrence of end
// after it; empty when begin is missing.
std::string between(const std::string& text, const std::string& begin, const std::string& end) {
  const std::size_t a = text.find(begin);
  if (a == std::string::npos) return "";
  // The search starts behind begin, so an end marker that also occurs inside begin does not cut
  // the result short. If end is missing, the rest of the text is returned, which makes a failed
  // comparison show everything from begin on.
  const std::size_t b = text.find(end, a + begin.size());
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// ---------------------------------------------------------------------------------------------
// The preamble.

TEST_F(FormLatexTest, ThePreambleIsCopiedUpToItsFirstEmptyLine) {
  // The third line is empty: the first three lines and nothing after.
  EXPECT_EQ(preambleOf([] { qbtest::writeFile("_LatexFileStart.tex", "l1\nl2\n\nl4\n\n"); }),
            "l1\nl2\n\n");
  // Lines written on Windows read the same.
  EXPECT_EQ(preambleOf([] {
              // The third line holds only a carriage return and must still count as empty;
              // otherwise the copy would run on to \c. The carriage returns do not reach the
              // output either.
              qbtest::writeFile("_LatexFileStart.tex", "\\a\r\n\\b\r\n\r\n\\c\r\n");
            }),
            "\\a\n\\b\n\n");
  // Without an empty line the end of the file counts as one.
  EXPECT_EQ(preambleOf([] { qbtest::writeFile("_LatexFileStart.tex", "x\ny"); }), "x\ny\n\n");
  // Long lines are not cut.
  const std::string longLine(600, 'z');
  // 600 characters would overrun a fixed line buffer of 256 or 512, so a reader built on one would
  // split or cut this line.
  EXPECT_EQ(preambleOf([&] { qbtest::writeFile("_LatexFileStart.tex", longLine + "\n\n"); }),
            longLine + "\n\n");
}

// Three states in order: only the physics copy exists, then both exist and the one in the working
// folder wins, then neither does. The differing contents show which file was read.
TEST_F(FormLatexTest, ThePreambleIsLookedForInTheWorkingFolderThenInPhysics) {
  std::filesystem::create_directory("physics");
  qbtest::writeFile("physics/_LatexFileStart.tex", "physics\n\n");
  EXPECT_EQ(preambleOf([] {}), "physics\n\n");
  qbtest::writeFile("_LatexFileStart.tex", "here\n\n");
  EXPECT_EQ(preambleOf([] {}), "here\n\n");

  std::filesystem::remove("_LatexFileStart.tex");
  std::filesystem::remove("physics/_LatexFileStart.tex");
  std::ostringstream out;
  // With both copies gone the stop is raised, and its single message covers both places by putting
  // the folder in parentheses.
  const std::optional<FatalEvent> stop = qbtest::fatalStopOf([&] { startLatexDocument(out); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->form, FatalForm::Raised);
  EXPECT_EQ(stop->message, "cannot open the latex file \"(physics/)_LatexFileStart.tex\"!\n");
}

// ---------------------------------------------------------------------------------------------
// FEM-term tables.

FEMTerm femTerm(PhyFldC weight, PhyFldC field, bool jump, wfProductT side, fCrdSys frame,
                double factor) {
  // The fixed arguments reappear in each expected row as eIndex = -4, phyDepOnly = 1 and
  // hasConstFact = 1; only the parameters of this helper vary between rows.
  FEMTerm term(weight.phyF, weight.cT, field.phyF, field.cT, frame, true, factor, true, jump,
               side, -4);
  return term;
}

// The last argument of the table writers picks the format, 1 for text and 0 for LaTeX. The number
// in parentheses after FS tells the kind of field value: 1 for the star value here, 2 for the
// jump, which is also put in square brackets, and 0 for the plain values in
// kExpectedTextInteriorTerms.
TEST_F(FormLatexTest, FEMTermRowsAndTables) {
  const FEMTerm star = femTerm(PhyFldC(pf_T, Val), PhyFldC(pf_T, TFluxStar), false, wfp_R,
                               rotSys, 0.5);
  const FEMTerm jump = femTerm(PhyFldC(pf_Disp, DT), PhyFldC(pf_Disp, XFlux), true, wfp_L,
                               cartSys, -2.0);
  std::ostringstream text;
  writeFEMTermTable(text, {star, jump}, 1);
  EXPECT_EQ(text.str(),
            "0\tFld = {tFlxS T }\tFS = {tFlxS T } (1)\tW = W T (R)\tcrdSys(C:R) = r\t"
            "eIndex = -4\tphyDepOnly = 1\thasConstFact = 1\tconstFact = 0.5\n"
            "1\tFld = {xFlx Disp }\tFS = [{xFlx Disp }] (2)\tW = W {DT Disp } (L)\t"
            "crdSys(C:R) = c\teIndex = -4\tphyDepOnly = 1\thasConstFact = 1\tconstFact = -2\n");

  std::ostringstream latex;
  writeFEMTermTable(latex, {star}, 0);
  EXPECT_EQ(latex.str(),
            "\\begin{tabular}{|r|| c| r| c| c|  c| c|  c| c| }\n\\hline \\hline  \n"
            "num & Field & FSJ & Weight & crdSys(C:R) & eIndex & phyDepOnly & hasConstFact & "
            "constFact \\\\ \\hline \\hline\n"
            "0\t & $ {\\tfluxS{ { \\vc{ T } } }} $ & $ {\\tfluxS{ { \\vc{ T } } }} $ (1) & "
            "$ {\\wt{ { \\vc{ T } } }} $ (R) & r & -4 & 1 & 1 & 0.5\\\\ \\hline\n"
            " \\hline\n\\end{tabular}\n\n\n");

  // Works on a copy and casts a number that is neither of the sides used above, so the row writer
  // has no letter to print and has to stop.
  FEMTerm bad = star;
  bad.wfProductT = static_cast<wfProductT>(7);
  std::ostringstream sink;
  QB_EXPECT_FATAL(writeFEMTermRow(sink, bad, 1), "invalid weight field product type");
}

// ---------------------------------------------------------------------------------------------
// Request tables.

TEST_F(FormLatexTest, RequestTablesRefuseImpossibleRequests) {
  // One request that a facet cannot have, and the exact message it must stop with.
  struct Case {
    std::function<void(WeakFormTerms&)> plant;
    std::string message;
  };
  const int A = intSAssembly;
  // The indices of the facet tables are, in order, the variant, the stage and the facet. Variant 0
  // is listed as "(all)" and 1 as "(sdt = 0)"; facet 2 is outflow, 3 interior and 4 boundary. So
  // the first two cases ask for star data on the outflow facet, one in each stage, and the last
  // two ask for a time flux where sdt is zero, although the time flux comes with a factor *sdt.
  const std::vector<Case> cases = {
      {[A](WeakFormTerms& t) { t.pfcStar_facet[0][A][2] = {PhyFldC(pf_T, TFluxStar)}; },
       "there should be no star value for outflow facet!\n"},
      {[](WeakFormTerms& t) { t.pfcStar2Val_facet[0][intSPostSol][2] = {PhyFldC(pf_T, TFlux)}; },
       "sz = pfcStar2Val_facet[index](intS, (int)outflowT).size() > 0; no Star value is not "
       "needed for outflow facets!\n"},
      {[A](WeakFormTerms& t) { t.pfcTFlux_facet[1][A][3] = {PhyFldC(pf_T, TFlux)}; },
       "pfcTFlux-facet interiorT:  for sdt = 0 has zero size! integrands for this terms have *dt "
       "factor, so they should not appear in integrands with *dt factor (this assumption is "
       "definitely correct for weighted residual for conservation laws but it my not be correct "
       "in general)!\n"},
      {[A](WeakFormTerms& t) { t.pfcTFlux_facet[1][A][4] = {PhyFldC(pf_T, TFlux)}; },
       "pfcTFlux-facet boundaryT:  for sdt = 0 has zero size! integrands for this terms have *dt "
       "factor, so they should not appear in integrands with *dt factor (this assumption is "
       "definitely correct for weighted residual for conservation laws but it my not be correct "
       "in general)!\n"},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so the planted request is the only one that can cause the
    // stop.
    PhySubConfigForms forms;
    c.plant(forms.weakFormTerms);
    std::ostringstream out;
    const std::optional<FatalEvent> stop =
        qbtest::fatalStopOf([&] { forms.writeTermTables(out, 1); });
    ASSERT_TRUE(stop.has_value()) << c.message;
    EXPECT_EQ(stop->form, FatalForm::Raised);
    EXPECT_EQ(stop->message, c.message);
  }
}

TEST_F(FormLatexTest, RequestTablesListEveryStageAndRow) {
  PhySubConfigForms forms;
  WeakFormTerms& t = forms.weakFormTerms;
  // Set for the assembly stage only: the boundary facet must read r there, while the interior
  // facet, left at 0, reads c. The post-assembly check below expects c for the boundary, so a
  // mix-up of stages would show.
  t.coordSystem[intSAssembly][4] = 1;
  t.pfc_interior[intSAssembly] = {PhyFldC(pf_T, DT), PhyFldC(pf_T, DX)};
  t.pfc_facet[1][intSPostSol][3] = {PhyFldC(pf_T, Val)};
  t.pfcStarBndryTOnlyContracting_sdX[0][intSAssembly][4] = {PhyFldC(pf_T, XFluxStar)};
  std::ostringstream out;
  forms.writeTermTables(out, 1);
  const std::string text = out.str();
  // Cutting the text by stage matters because both stages print the same headings; a search of the
  // whole text could find an entry under the wrong stage.
  const std::string assembly = between(text, " STAGE:\tassembly", " STAGE:\tPostAssembly");
  const std::string postSol = between(text, " STAGE:\tPostAssembly", "\n\n\n\n\n\n");
  EXPECT_NE(assembly.find("facet:\tinterior\tcrdT\tc\n\nfacet:\tboundary\tcrdT\tr\n\n"),
            std::string::npos)
      << assembly;
  EXPECT_NE(assembly.find("\n\npfc-interior\tsize\t2\n\n{DT T }\t{DX T }\t"), std::string::npos);
  EXPECT_NE(assembly.find("\n\n pfcStarBndryTOnlyContracting-sdX boundaryT (all)\tsize\t1\n\n"
                          "{xFlxS T }\t"),
            std::string::npos);
  EXPECT_NE(postSol.find("facet:\tboundary\tcrdT\tc\n\n"), std::string::npos);
  EXPECT_NE(postSol.find("\n\npfc-facet interiorT: (sdt = 0)\tsize\t1\n\nT\t"),
            std::string::npos);
  // The two interior requests were planted for assembly only. Here the list is empty, and it is
  // still printed, with size 0.
  EXPECT_NE(postSol.find("\n\npfc-interior\tsize\t0\n\n"), std::string::npos);
  // rfind with position 0 can match only at the start, so this checks how the text begins without
  // scanning the rest.
  EXPECT_EQ(text.rfind("PhySubConfigForms(fields needed to be computed):\n\n\n\ncoordSystem\n\n",
                       0),
            0u);
}

// ---------------------------------------------------------------------------------------------
// The outputs of a set-up.

// The descriptions of the form file of the reader tests (Disp as the field), checked by hand.
const std::string kExpectedTextForms =
    "system number\t0\n\nPhysics Field:\t\tDisp.\n\n"
    "Number of Spacetime fields is 2. They are as follows:\n\n"
    "\t\tDisp := Disp   .\n"
    "\t\tF := {tFlx Disp } + {xFlx Disp } = {tFlx Disp }   *sdt  + {xFlx Disp }  ^  *dx .\n";
// -F ^ d(w) inside, F* ^ w on every facet: one wedge each, so no brackets.
const std::string kExpectedTextPartA =
    "Part A: Form representation of integrals\n\n"
    "Interior Integrand Followed by Facet Integrands:\n"
    "& &intI -F ^ d W Disp \n + IntFacet {* F } ^ W Disp = 0.\n\n";
// Evaluated: two terms on Omega inside; the general facet and the outflow facet (field values in
// place of star values), each a term on sdt and one on sdX.
const std::string kExpectedTextPartB =
    "Part B: Tensorial of integrals\n\n"
    "& &intI [ { {tFlx Disp } W {DT Disp } + {xFlx Disp } W {DX Disp }}   \\Omega ] \n"
    " + IntFacet [ {tFlxS Disp } W Disp   *sdt   + {xFlxS Disp } W Disp  ^  *dx  ] \n"
    " + IntOut [ {tFlx Disp } W Disp   *sdt   + {xFlx Disp } W Disp  ^  *dx  ] = 0.\n\n";
// The form file's -F ^ d(w) ends up as two terms with constFact = 1: bringing the wedge products
// to Omega yields a sign that cancels the written -1. The time flux is paired with the DT weight
// and the space flux with the DX weight.
const std::string kExpectedTextInteriorTerms =
    "Interior Integrand,  number of terms = 2\n\n Omega  factored terms\n"
    "0\tFld = {tFlx Disp }\tFS = {tFlx Disp } (0)\tW = W {DT Disp } (R)\tcrdSys(C:R) = c\t"
    "eIndex = -4\tphyDepOnly = 1\thasConstFact = 1\tconstFact = 1\n"
    "1\tFld = {xFlx Disp }\tFS = {xFlx Disp } (0)\tW = W {DX Disp } (R)\tcrdSys(C:R) = c\t"
    "eIndex = -4\tphyDepOnly = 1\thasConstFact = 1\tconstFact = 1\n";
// Same content as kExpectedTextForms, with Disp shown as u. Rows of the align block are separated
// by a double backslash, so the last row has none.
const std::string kExpectedLatexForms =
    "system number\t0\n\nPhysics Field:\t\t$ { \\vc{ u } } $.\n\n"
    "Number of Spacetime fields is 2. They are as follows:\n\n"
    "\\begin{subequations}\n\\begin{align}\n"
    "{ \\fmv{ u } } &:= { \\vc{ u } }  \\:   . \\\\\n"
    "{ \\fmv{ F } } &:= {\\tflux{ { \\fmv{ u } } }} + {\\xflux{ { \\fmv{ u } } }} = "
    "{\\tflux{ { \\vc{ u } } }}  \\:   { \\sdt }  + {\\xflux{ { \\vc{ u } } }}  \\wedge   "
    "{ \\sdX } \n"
    "\\end{align}\n\\end{subequations}\n";
// Part A shows the one integral over all facets with the star value of F. That the outflow facet
// uses F itself appears only in part B.
const std::string kExpectedLatexPartA =
    "Part A: Form representation of integrals\n\n"
    "Interior Integrand Followed by Facet Integrands:\n"
    "\\begin{eqnarray}\n"
    "& &\\int_\\calQ -{ \\fmv{ F } } \\wedge  {\\mathrm d} {\\wt{ { \\fmv{ u } } }} \\nonumber \\\\ \n"
    "  &+& \\int_\\pQ {{ \\fmv{ F } }^\\star} \\wedge {\\wt{ { \\fmv{ u } } }} = \\mbf{0}. "
    "\\end{eqnarray}\n\n";

TEST_F(FormLatexTest, ASetUpWritesTheLatexAndTheTextDescriptions) {
  PhySubConfigForms forms;
  setUpFrom(forms, kFormFile, {pf_Disp});
  const std::string tex = qbtest::readFileOrEmpty("formOut.tex");
  const std::string txt = qbtest::readFileOrEmpty("formOut.txt");
  const std::string preamble = qbtest::latexPreambleText();
  // The expected copy runs through the first empty line; the 2 keeps both newlines, as the
  // preamble tests above require.
  const std::string copied = preamble.substr(0, preamble.find("\n\n") + 2);
  EXPECT_EQ(tex.rfind(copied + "all systems have the same form", 0), 0u);
  // 18 is the length of the expected ending: three newlines, the 14 characters of \end{document}
  // and a final newline.
  EXPECT_EQ(tex.substr(tex.size() - 18), "\n\n\n\\end{document}\n");
  EXPECT_EQ(txt.rfind("all systems have the same form (for Spacetime forms as well as integrals; "
                      "e.g. conservation laws)\n\noutput Physics Spacetime fields: \\\\ \n"
                      "number of systems: 1\n\n",
                      0),
            0u);
  // Checked by hand against the form file.
  EXPECT_EQ(between(txt, "system number\t0", "----"), kExpectedTextForms);
  EXPECT_EQ(between(txt, "Part A:", "Part B:"), kExpectedTextPartA);
  EXPECT_EQ(between(txt, "Part B:", "weak form integrand terms"), kExpectedTextPartB);
  EXPECT_EQ(between(txt, "Interior Integrand,  number", "values for the facets"),
            kExpectedTextInteriorTerms);
  EXPECT_EQ(between(tex, "system number\t0", "----"), kExpectedLatexForms);
  EXPECT_EQ(between(tex, "Part A:", "Part B:"), kExpectedLatexPartA);
}

// With oneSystemFirst the set-up writes a pair of files with the suffix 0 for a single system,
// then the usual pair for both systems.
TEST_F(FormLatexTest, OneSystemFirstWritesFourOutputs) {
  PhySubConfigForms forms;
  setUpFrom(forms, kFormFile, {pf_Disp, pf_Vel}, true);
  for (const char* name : {"formOut0.tex", "formOut0.txt", "formOut.tex", "formOut.txt"})
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  EXPECT_NE(qbtest::readFileOrEmpty("formOut0.txt").find("number of systems: 1\n"),
            std::string::npos);
  const std::string txt = qbtest::readFileOrEmpty("formOut.txt");
  EXPECT_NE(txt.find("number of systems: 2\n"), std::string::npos);
  EXPECT_NE(txt.find("SYSTEM NUMNBER\t1WEAK FORM system 1\n"), std::string::npos);
  // An old output is replaced, not appended to.
  setUpFrom(forms, kFormFile, {pf_Disp, pf_Vel});
  // Appending would double the text. The equality also shows that reusing the same object, and
  // leaving out the one-system pass, does not change the two-system output.
  EXPECT_EQ(qbtest::readFileOrEmpty("formOut.txt"), txt);
}

// Every macro in the LaTeX output is defined by the shipped preamble or is LaTeX's own (or of the
// packages the preamble loads).
TEST_F(FormLatexTest, EveryEmittedMacroIsDefinedByTheShippedPreamble) {
  std::string emitted;
  // One system and then two, with different fields, so that the text written for several systems
  // is scanned as well.
  for (const std::vector<phyF>& fields :
       {std::vector<phyF>{pf_Disp}, std::vector<phyF>{pf_T, pf_StrsL}}) {
    PhySubConfigForms forms;
    setUpFrom(forms, kFormFile, fields);
    // The copied preamble defines the macros; what follows it uses them.
    const std::string tex = qbtest::readFileOrEmpty("formOut.tex");
    // Drops the copied preamble. Kept in, its \newcommand would be reported as missing, and its
    // definitions alone would satisfy the closing check that the writers' macros were seen.
    const std::size_t start = tex.find("\n\n");
    ASSERT_NE(start, std::string::npos);
    emitted += tex.substr(start);
  }
  // Every field symbol, decoration, operator and basis the writers know.
  std::ostringstream symbols;
  const int kFields[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const compT kTypes[] = {Val, DT, DX, DT2, DXDT, DXY, DXSym, Src, TFlux, TFluxStar, TFluxExact,
                          XFlux, XFluxStar, XFluxExact, Star, StarDot, Exact, TFluxDT, XFluxDiv,
                          StarMV, EMV, SME, Visual, DTVisual, Proj, Div, Curl, DXSymDT, DivDT,
                          CurlDT, Laplacian, DXDiv};
  for (const int f : kFields)
    for (const compT cT : kTypes) {
      writeFieldSymbol(symbols, 0, static_cast<phyF>(f), cT, true, true, true);
      // The string is streamed after each call, so no symbol is lost whether the next call
      // replaces the text or adds to it.
      std::string text;
      fieldSymbol(text, "F", 0, cT, false, false, 0, true);
      symbols << text;
      fieldSymbol(text, "F", 2, cT, false, false, 0, true);
      symbols << text;
    }
  for (int op = 0; op < 6; ++op) {
    std::string text;
    diffUOpSymbol(text, op, 0);
    symbols << text;
  }
  for (int op = 0; op < 4; ++op) {
    std::string text;
    diffLinkOpSymbol(text, op, 0, false);
    symbols << text;
  }
  for (const bool top : {false, true})
    for (int p = 0; p < 3; ++p)
      for (int q = 0; q < 3; ++q) {
        std::string text;
        basisFormSymbol(text, top, p, q, 0);
        symbols << text;
      }
  std::string fraction;
  // 3/2 is not a whole number, so a real fraction has to be written.
  writeRational(fraction, Rational(3, 2), false, true, true);
  symbols << fraction;
  PhySubConfigForms tables;
  // Even without any request the tables print their headings, which may hold macros of their own.
  tables.writeTermTables(symbols, 0);
  emitted += symbols.str();

  const std::string preamble = qbtest::latexPreambleText();
  std::set<std::string> defined;
  // Only definitions of the form \newcommand{\name} are counted; a macro defined in another way
  // would be listed as missing. The group captures the name without its backslash, as the lookup
  // below needs it.
  const std::regex definition("\\\\newcommand\\{\\\\([A-Za-z]+)\\}");
  for (std::sregex_iterator it(preamble.begin(), preamble.end(), definition), end; it != end; ++it)
    defined.insert((*it)[1]);
  // Names that LaTeX or a loaded package provides; bm, for one, comes from the bm package. Adding
  // a macro of the writers here would hide a definition the preamble lacks.
  const std::set<std::string> builtIn = {
      "begin", "end",   "documentclass", "usepackage", "noindent", "hline", "item",   "frac",
      "left",  "right", "int",           "dot",        "ddot",     "nabla", "otimes", "star",
      "times", "wedge", "Delta",         "Omega",      "mathrm",   "geq",   "bm",     "rho",
      "nonumber"};
  // Takes a backslash and the letters after it: \wt{ { \vc{ T } } } yields wt and vc. A double
  // backslash for a line break is passed over as long as no letter follows it directly.
  const std::regex macro("\\\\([A-Za-z]+)");
  // Collected in a set, so one failure names every undefined macro once instead of stopping at the
  // first.
  std::set<std::string> missing;
  for (std::sregex_iterator it(emitted.begin(), emitted.end(), macro), end; it != end; ++it) {
    const std::string name = (*it)[1];
    if (!defined.count(name) && !builtIn.count(name)) missing.insert(name);
  }
  std::string list;
  for (const std::string& name : missing) list += "\\" + name + " ";
  EXPECT_TRUE(missing.empty()) << "not defined by the preamble: " << list;
  // The scan sees the writers' own macros.
  for (const char* name : {"tfluxS", "sdX", "pQout", "calQ", "mbf", "nl", "jump", "fmv", "insrx"})
    EXPECT_NE(emitted.find(std::string("\\") + name), std::string::npos) << name;
}

}  // namespace

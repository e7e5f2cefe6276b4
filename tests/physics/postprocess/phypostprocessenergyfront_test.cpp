// The energy set-up: reading, printing, sizes and queries.
#include "physics/postprocess/phypostprocessenergyfront.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// A solid-like set-up with every section filled; comments between tokens are skipped.
const char* const kFullSetup = R"(solidEnergy   # the title word is not kept
{
  PPterms 2
  { term 2 { f 0.5 t 3 op L2 d n } { } name errU Latex e_U }
  { terms 1 { factor 2 term 1 operator Iden derived yes } base errV }
}
hasExactTermsFront yes
energyBalance
hasJump n hasExact 1
ppTermNoSSTotal 7 computationModeppSSTotal 2 factorSS 0.5
ppTermNoJJTotal -1 computationModeppJJTotal 0 factorJJ 1
ppTermNoEETotal 9 computationModeppEETotal 1 factorEE -1
name_et E_t name_etLatex e_t
etTerms n_et 2
e_t[0] name K nameLatex \mathcal{K} factor 1 gain 1 ppTermNoJJ 5 ppTermNoSS 0 ppTermNoEE 10
e_t[1] name U nameLatex U factor 1 gain y ppTermNoJJ 6 ppTermNoSS 1 ppTermNoEE 11
name_ex E_x name_exLatex e_x
exTerms n_ex 1
e_x[0] name P nameLatex P factor -1 gain 1 ppTermNoJJ 7 ppTermNoSS 2 ppTermNoEE 12
name_es E_s name_esLatex e_s
esTerms n_es 2
e_s[0] name B nameLatex B factor 1 gain 1 ppTermNoJJ -1 ppTermNoSS 3 ppTermNoEE 13
e_s[1] name D nameLatex D factor 1 gain no ppTermNoJJ -1 ppTermNoSS 4 ppTermNoEE -1
frontTerms numFrontTerms 2
front[0] name u nameLatex u_f ppTermNoUmuStarIni 14
front[1] name v nameLatex v_f ppTermNoUmuStarIni 17
addedFrontTerms numAddedFrontTerms 2
addedFront[0] name uv nameLatex UV addedFrontTermsIndices sz 2 ( 0 1 ) ( 1 y )
addedFront[1] name uvw nameLatex UVW addedFrontTermsIndices sz 2 ( 0 n ) ( 1 0 )
)";

// Parses a whole setup into a default-constructed record, so anything the text leaves unset keeps
// its default. The malformed-setup tests call it too and catch the fatal stop that it lets
// through.
PPEnergyTerms readSetup(const std::string& text) {
  std::istringstream in(text);
  PPEnergyTerms terms;
  readPPEnergyTerms(in, terms);
  return terms;
}

}  // namespace

// Pins the state the other tests start from. A term number of -1 stands for no term, and a setup
// without front terms reports -1 as its end.
TEST(PPEnergyTerms, DefaultsOfEveryRecord) {
  const PPEnergyTerms terms;
  EXPECT_EQ(terms.numScalarTerms, 0);
  EXPECT_TRUE(terms.scalarTerms.empty());
  EXPECT_FALSE(terms.hasExactTermsFront);
  EXPECT_EQ(terms.numFrontTerms, 0);
  EXPECT_EQ(terms.numAddedFrontTerms, 0);
  EXPECT_EQ(terms.frontTermsEnd(), -1);
  const PPEnergyBalanceTerms& b = terms.energyBalance;
  EXPECT_EQ(b.n_et + b.n_ex + b.n_es, 0);
  EXPECT_TRUE(b.hasJump);
  EXPECT_FALSE(b.hasExactBlock());
  EXPECT_EQ(b.maxPPTermNoEE(), -1);
  for (const char* type : {"SS", "JJ", "EE"}) {
    // The outputs start at values that differ from the expected 1, 0 and -1, so an output that
    // getTotal leaves unwritten fails the check.
    double factor = 0;
    int mode = 9, number = 9;
    b.getTotal(type, factor, mode, number);
    EXPECT_EQ(factor, 1.0) << type;
    EXPECT_EQ(mode, 0) << type;
    EXPECT_EQ(number, -1) << type;
  }
  const PPEnergyTerm term;
  EXPECT_EQ(term.name, "none");
  EXPECT_EQ(term.nameLatex, "");
  EXPECT_EQ(term.factor, 1.0);
  EXPECT_TRUE(term.gain);
  EXPECT_EQ(term.ppTermNoJJ, -1);
  EXPECT_EQ(term.ppTermNoSS, -1);
  EXPECT_EQ(term.ppTermNoEE, -1);
  const PPFrontTerm front;
  EXPECT_EQ(front.name, "none");
  // Unlike the energy term numbers, the front number starts at 0 rather than -1, so an entry that
  // is never filled in points at term 0.
  EXPECT_EQ(front.ppTermNoUmuStarIni, 0);
  const PPScalarTerm scalar;
  EXPECT_EQ(scalar.nameBase, "none");
  // Here the LaTeX default is the word none, not the empty string of an energy term. The scalar
  // reader replaces that word by the base name at the closing brace.
  EXPECT_EQ(scalar.nameLatex, "none");
  const PPScalarTermFactor f;
  EXPECT_EQ(f.factor, 1.0);
  EXPECT_EQ(f.operation, mo_Iden);
  EXPECT_TRUE(f.derived);
  EXPECT_EQ(f.term, 0);
}

// Resizing must work on lists that are already filled: entries below the new size survive, and
// added ones look freshly constructed.
TEST(PPEnergyTerms, SizesKeepOldEntriesAndGiveNewOnesTheDefaults) {
  PPEnergyTerms terms;
  terms.energyBalance.setSizes(1, 2, 0);
  terms.energyBalance.etTerms[0].name = "K";
  // One call covers both directions: the first list grows from 1 to 3, the second shrinks from 2
  // to 1 and the third grows from empty to 2.
  terms.energyBalance.setSizes(3, 1, 2);
  EXPECT_EQ(terms.energyBalance.n_et, 3);
  EXPECT_EQ(terms.energyBalance.n_ex, 1);
  EXPECT_EQ(terms.energyBalance.n_es, 2);
  ASSERT_EQ(terms.energyBalance.etTerms.size(), 3u);
  EXPECT_EQ(terms.energyBalance.etTerms[0].name, "K");
  EXPECT_EQ(terms.energyBalance.etTerms[2].name, "none");
  EXPECT_EQ(terms.energyBalance.exTerms.size(), 1u);
  EXPECT_EQ(terms.energyBalance.esTerms.size(), 2u);

  terms.setFrontSizes(2, 3);
  // A front term takes three consecutive term numbers starting at the stored one, so 4 covers 4, 5
  // and 6. The end is the last number used, 6, not one past it.
  terms.frontTerms[1].ppTermNoUmuStarIni = 4;
  EXPECT_EQ(terms.frontTermsEnd(), 6);
  terms.addedFrontNames[0] = "first";
  // Cutting the added fronts from 3 to 1 must shorten their names, LaTeX names and index lists
  // together, since the three are parallel. The front terms keep their count of 2, so entry 1
  // still holds number 4 for the check below.
  terms.setFrontSizes(2, 1);
  EXPECT_EQ(terms.numAddedFrontTerms, 1);
  EXPECT_EQ(terms.addedFrontNames, std::vector<std::string>{"first"});
  EXPECT_EQ(terms.addedFrontNamesLatex.size(), 1u);
  EXPECT_EQ(terms.addedFrontIndices.size(), 1u);

  int p = 0, p1 = 0, p2 = 0;
  terms.frontTerms[1].termNumbers(p, p1, p2);
  EXPECT_EQ(p, 4);
  EXPECT_EQ(p1, 5);
  EXPECT_EQ(p2, 6);
}

// Reads kFullSetup once and checks it in the order of its sections, then asks the queries that
// depend on the numbers just read.
TEST(PPEnergyTerms, ReadsAFullSetupAndAnswersItsQueries) {
  const PPEnergyTerms terms = readSetup(kFullSetup);

  ASSERT_EQ(terms.numScalarTerms, 2);
  ASSERT_EQ(terms.scalarTerms.size(), 2u);
  const PPScalarTerm& s0 = terms.scalarTerms[0];
  EXPECT_EQ(s0.nameBase, "errU");
  EXPECT_EQ(s0.nameLatex, "e_U");
  ASSERT_EQ(s0.numFactors, 2);
  // The first factor block uses the short keys f, t, op and d, the second scalar term below the
  // long ones. Both spellings fill the same fields.
  EXPECT_EQ(s0.factors[0].factor, 0.5);
  EXPECT_EQ(s0.factors[0].term, 3);
  EXPECT_EQ(s0.factors[0].operation, mo_L2);
  EXPECT_FALSE(s0.factors[0].derived);
  // "{ }" keeps every default.
  EXPECT_EQ(s0.factors[1].factor, 1.0);
  EXPECT_EQ(s0.factors[1].term, 0);
  EXPECT_EQ(s0.factors[1].operation, mo_Iden);
  EXPECT_TRUE(s0.factors[1].derived);
  const PPScalarTerm& s1 = terms.scalarTerms[1];
  EXPECT_EQ(s1.nameBase, "errV");
  EXPECT_EQ(s1.nameLatex, "errV");  // no LaTeX name: the base name
  ASSERT_EQ(s1.factors.size(), 1u);
  EXPECT_EQ(s1.factors[0].factor, 2.0);
  EXPECT_EQ(s1.factors[0].term, 1);
  EXPECT_TRUE(s1.factors[0].derived);

  EXPECT_TRUE(terms.hasExactTermsFront);
  const PPEnergyBalanceTerms& b = terms.energyBalance;
  EXPECT_FALSE(b.hasJump);
  EXPECT_TRUE(b.hasExactBlock());
  // A type word given to getTotal and the factor, mode and term number it must return.
  struct TotalCase {
    const char* type;
    double factor;
    int mode;
    int number;
  };
  // Each total answers to its doubled letter and to the single letter, and both must give the same
  // three values.
  for (const TotalCase& c : {TotalCase{"SS", 0.5, 2, 7}, TotalCase{"S", 0.5, 2, 7},
                             TotalCase{"JJ", 1.0, 0, -1}, TotalCase{"J", 1.0, 0, -1},
                             TotalCase{"EE", -1.0, 1, 9}, TotalCase{"E", -1.0, 1, 9}}) {
    double factor = 0;
    int mode = 0, number = 0;
    b.getTotal(c.type, factor, mode, number);
    EXPECT_EQ(factor, c.factor) << c.type;
    EXPECT_EQ(mode, c.mode) << c.type;
    EXPECT_EQ(number, c.number) << c.type;
  }
  EXPECT_EQ(b.name_et, "E_t");
  EXPECT_EQ(b.name_exLatex, "e_x");
  EXPECT_EQ(b.name_es, "E_s");
  ASSERT_EQ(b.n_et, 2);
  ASSERT_EQ(b.n_ex, 1);
  ASSERT_EQ(b.n_es, 2);
  // The setup is a raw string with one backslash. This ordinary literal needs two to mean the same
  // text.
  EXPECT_EQ(b.etTerms[0].nameLatex, "\\mathcal{K}");
  EXPECT_EQ(b.etTerms[1].ppTermNoJJ, 6);
  EXPECT_EQ(b.exTerms[0].factor, -1.0);
  EXPECT_EQ(b.exTerms[0].ppTermNoSS, 2);
  EXPECT_TRUE(b.esTerms[0].gain);
  EXPECT_FALSE(b.esTerms[1].gain);
  EXPECT_EQ(b.esTerms[1].ppTermNoEE, -1);
  // The maximum runs over all three lists: 10 and 11, then 12, then 13 and -1. It comes from the
  // last list here, so leaving that one out would give 12.
  EXPECT_EQ(b.maxPPTermNoEE(), 13);

  ASSERT_EQ(terms.numFrontTerms, 2);
  EXPECT_EQ(terms.frontTerms[0].nameLatex, "u_f");
  EXPECT_EQ(terms.frontTerms[1].ppTermNoUmuStarIni, 17);
  // The second front starts at 17 and so ends at 19, beyond the first one's 14 to 16.
  EXPECT_EQ(terms.frontTermsEnd(), 19);
  ASSERT_EQ(terms.numAddedFrontTerms, 2);
  EXPECT_EQ(terms.addedFrontNames, (std::vector<std::string>{"uv", "uvw"}));
  EXPECT_EQ(terms.addedFrontNamesLatex, (std::vector<std::string>{"UV", "UVW"}));
  using Pairs = std::vector<std::pair<int, bool>>;
  // Each bracket in the setup gives one pair, a number and a switch. The y and the 1 read as true,
  // the n and the 0 as false, and the spaces around the brackets make them tokens of their own.
  EXPECT_EQ(terms.addedFrontIndices[0], (Pairs{{0, true}, {1, true}}));
  EXPECT_EQ(terms.addedFrontIndices[1], (Pairs{{0, false}, {1, false}}));

  // Which optional parts of an element record follow, by exact solution and record count.
  EXPECT_TRUE(terms.exactBlockFollows(true, 14));
  // The largest EE number, 13, is an index into the records, so at least 14 records are needed.
  // With 13 records the last index is 12.
  EXPECT_FALSE(terms.exactBlockFollows(true, 13));
  EXPECT_FALSE(terms.exactBlockFollows(false, 100));
  // Same rule as for the EE block: the last front number is 19, so index 19 exists only from 20
  // records on.
  EXPECT_TRUE(terms.frontValuesFollow(true, 20));
  EXPECT_FALSE(terms.frontValuesFollow(true, 19));  // the end equal to the count
  EXPECT_FALSE(terms.frontValuesFollow(false, 20));
}

// Changes one condition at a time on the same setup, so each answer can be put down to the last
// change. The order of the steps therefore matters.
TEST(PPEnergyTerms, QueriesOnSetupsWithoutExactTermsOrFronts) {
  PPEnergyTerms terms;
  terms.energyBalance.hasExact = true;
  // Every list empty: no EE term number, so no EE block.
  EXPECT_FALSE(terms.exactBlockFollows(true, 100));
  terms.energyBalance.setSizes(1, 0, 0);
  // Number 0 is a valid term, so a single record is enough for the block to follow.
  terms.energyBalance.etTerms[0].ppTermNoEE = 0;
  EXPECT_TRUE(terms.exactBlockFollows(true, 1));
  // The number and the record count still fit. Only the setup's own switch turns the block off.
  terms.energyBalance.hasExact = false;
  EXPECT_FALSE(terms.exactBlockFollows(true, 1));
  terms.hasExactTermsFront = true;
  EXPECT_FALSE(terms.frontValuesFollow(true, 100));  // no front terms
  // Negative EE numbers only: the largest is negative, no block.
  terms.energyBalance.hasExact = true;
  // The switch is back on and 100 records are plenty, which leaves the negative number as the only
  // reason for the refusal.
  terms.energyBalance.etTerms[0].ppTermNoEE = -1;
  EXPECT_EQ(terms.energyBalance.maxPPTermNoEE(), -1);
  EXPECT_FALSE(terms.exactBlockFollows(true, 100));
}

// A word starting with y or 1 sets the switch and one starting with n or 0 clears it. Any other
// word leaves the old value, and capitals count as other: "true" read over false stays false, and
// "Yes" does too.
TEST(PPEnergyTerms, SwitchWordsGoByTheirFirstCharacter) {
  struct Case {
    const char* word;
    bool before;
    bool after;
  };
  for (const Case& c : {Case{"yes", false, true}, Case{"y", false, true}, Case{"1", false, true},
                        Case{"no", true, false}, Case{"0", true, false}, Case{"nope", true, false},
                        Case{"true", false, false}, Case{"true", true, true},
                        Case{"false", true, true}, Case{"Yes", false, false}}) {
    PPEnergyTerm term;
    // The starting value matters because an unrecognised word must keep it. That is why "true" is
    // tried from both states.
    term.gain = c.before;
    std::istringstream in(std::string("name n nameLatex l factor 1 gain ") + c.word +
                          " ppTermNoJJ 0 ppTermNoSS 0 ppTermNoEE 0");
    readEnergyTerm(in, term);
    EXPECT_EQ(term.gain, c.after) << c.word << " from " << c.before;
  }
}

TEST(PPEnergyTerms, ScalarTermBlocks) {
  // A second count resizes the list and reads its entries again.
  {
    // PPterms and PPterm are both count keys. The second count leaves one entry, whose base name
    // ends as c, and an explicit LaTeX name of none is treated like a missing one.
    std::istringstream in("{ PPterms 2 { base a } { base b } PPterm 1 { base c nameLatex none } }");
    PPEnergyTerms terms;
    readPPScalarTerms(in, terms);
    EXPECT_EQ(terms.numScalarTerms, 1);
    ASSERT_EQ(terms.scalarTerms.size(), 1u);
    EXPECT_EQ(terms.scalarTerms[0].nameBase, "c");
    EXPECT_EQ(terms.scalarTerms[0].nameLatex, "c");  // "none" becomes the base name at "}"
  }
  // An explicit LaTeX name stays; the base name has three keys.
  for (const char* key : {"nameBase", "name", "base"}) {
    // The LaTeX name comes before the base name on purpose: a base name read later must not
    // overwrite it.
    std::istringstream in(std::string("{ Latex L ") + key + " B }");
    PPScalarTerm term;
    readPPScalarTerm(in, term);
    EXPECT_EQ(term.nameBase, "B") << key;
    EXPECT_EQ(term.nameLatex, "L") << key;
  }
  // Factor keys and their short forms; "up" is another name of the operation.
  {
    std::istringstream in("{ f -3.5 t 7 up Trace d 0 }");
    PPScalarTermFactor factor;
    readPPScalarTermFactor(in, factor);
    EXPECT_EQ(factor.factor, -3.5);
    EXPECT_EQ(factor.term, 7);
    EXPECT_EQ(factor.operation, mo_Trace);
    EXPECT_FALSE(factor.derived);
  }
}

// Each text is well formed up to the point where it breaks, so the message shows which read
// stopped. A cut-off term stops at its factor, the first number in it, and not at the missing
// names before it.
TEST(PPEnergyTerms, MalformedSetupsStopWithTheirMessages) {
  // An empty message means that only the stop itself is checked, not its wording.
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  // A valid beginning up to the totals: the title word, an empty scalar block and the switches.
  // Later cases append to it to reach deeper sections.
  const std::string head = "title\n{ }\nhasExactTermsFront 1\nenergyBalance hasJump 1 hasExact 0 ";
  // Three groups of term number, mode and factor, for SS, JJ and EE. The key words are
  // placeholders: outside the scalar block the reader goes by position, so a, b and c pass as
  // keys, but each must be present.
  const std::string totals =
      "a -1 b 0 c 1 a -1 b 0 c 1 a -1 b 0 c 1 ";
  // For each of the three lists a name, a LaTeX name and a count of 0, so no term entries follow
  // and the next token belongs to the front terms.
  const std::string lists = "n E nl e t n 0 n X nl x t n 0 n S nl s t n 0 ";
  for (const Case& c : {
           Case{"scalar block without its brace", "title PPterms 1", "istream should start with {"},
           Case{"term without its brace", "title { PPterm 1 base a }", "istream should start with {"},
           Case{"factor without its brace", "title { PPterm 1 { term 1 f } } ",
                "istream should start with {"},
           Case{"unknown scalar key", "title { numbers 2 }", "invalid option"},
           Case{"unknown factor key", "title { PPterm 1 { term 1 { weight 2 } } }", "invalid option"},
           Case{"count that is no number", "title { PPterm many }",
                "invalid file format for reading integer\n"},
           Case{"negative count", "title { PPterm -1 }", "scalar term list has a negative count\n"},
           Case{"factor that is no number", "title { PPterm 1 { term 1 { f x } } }",
                "invalid file format for reading double\n"},
           Case{"unknown operation", "title { PPterm 1 { term 1 { op Norm } } }", ""},
           Case{"input ends before the front flag", "title { }",
                "invalid file format for reading double\n"},
           Case{"input ends at a switch", "title { } hasExactTermsFront",
                "invalid file format for reading boolean\n"},
           Case{"total that is no number", head + "a x", "invalid file format for reading integer\n"},
           Case{"total factor that is no number", head + "a -1 b 0 c one",
                "invalid file format for reading double\n"},
           Case{"term count that is no number", head + totals + "n E nl e t n two",
                "invalid file format for reading integer\n"},
           Case{"input ends inside a term", head + totals + "n E nl e t n 1 e_t[0] name K",
                "invalid file format for reading double\n"},
           Case{"negative front count", head + totals + lists + "f n -2",
                "front term list has a negative count\n"},
           Case{"input ends inside the added fronts",
                head + totals + lists + "f n 0 a n 1 af name A nl B idx sz 1 (",
                "invalid file format for reading integer\n"},
       }) {
    // The lambda turns the fatal stop into a value, so one test can go through many bad inputs.
    // The assertion must come before stop is dereferenced, and a failure there ends the test
    // without trying the remaining cases.
    const std::optional<FatalEvent> stop = qbtest::fatalStopOf([&] { readSetup(c.text); });
    ASSERT_TRUE(stop.has_value()) << c.what;
    if (*c.message != '\0') {
      // The whole message is compared, including the newline that some messages end with and
      // others lack.
      EXPECT_EQ(stop->message, c.message) << c.what;
    }
  }
}

TEST(PPEnergyTerms, UnknownKeysAreEchoedBeforeTheStop) {
  // Capturing has to start before the read, because the echo is printed on the way to the stop. It
  // ends before the checks, so that their own failure output is not swallowed.
  testing::internal::CaptureStdout();
  const std::string message = qbtest::stopMessageOf([] { readSetup("title { PPlist 1 }"); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "invalid option");
  EXPECT_NE(out.find("buf:\tPPlist\n"), std::string::npos) << out;
}

// Compares the complete output, so every tab, blank line and section order is fixed here. The
// total lines print their factor without a key word, unlike kFullSetup, so this layout is not the
// one the reader takes.
TEST(PPEnergyTerms, PrintsTheSetupForPeople) {
  PPEnergyTerms terms;
  terms.hasExactTermsFront = true;
  PPEnergyBalanceTerms& b = terms.energyBalance;
  b.hasExact = true;
  b.ppTermNoSSTotal = 4;
  b.computationModeppSSTotal = 1;
  b.factorSSTotal = 0.25;
  b.name_et = "Et";
  b.name_etLatex = "e_t";
  b.setSizes(1, 1, 0);
  // The factor is 5e-7 short of one and appears as 1 in the expected text.
  b.etTerms[0] = PPEnergyTerm{"K", "k", 0.9999995, true, 5, 0, -1};
  b.exTerms[0] = PPEnergyTerm{"P", "p", 0.5, false, -1, 2, 7};
  terms.setFrontSizes(1, 2);
  terms.frontTerms[0] = PPFrontTerm{"u", "U", 3};
  // These assignments replace whole lists, so they must hold as many entries as the count of 2 set
  // above.
  terms.addedFrontNames = {"a", "b"};
  terms.addedFrontNamesLatex = {"A", "B"};
  // The second added front keeps its empty index list, which prints as sz 0 with no brackets after
  // it.
  terms.addedFrontIndices[0] = {{0, true}, {0, false}};

  std::ostringstream out;
  writePPEnergyTerms(out, terms);
  const std::string expected =
      "hasExactTermsFront\n1\n\n\n"
      "energyBalance\n"
      "hasJump\t1\thasExact\t1\n"
      "ppTermNoSSTotal\t4\tcomputationModeppSSTotal\t1\t0.25\n"
      "ppTermNoJJTotal\t-1\tcomputationModeppJJTotal\t0\t1\n"
      "ppTermNoEETotal\t-1\tcomputationModeppEETotal\t0\t1\n"
      "\nname_et\tEt\tname_etLatex\te_t\n"
      "\n\netTerms\tn_et\t1\n"
      "e_t[0]\nname\tK\tnameLatex\tk\tfactor\t1\tgain\t1\tppTermNoJJ\t5\tppTermNoSS\t0"
      "\tppTermNoEE\t-1\n\n"
      "\nname_ex\t\tname_exLatex\t\n"
      "\n\nexTerms\tn_ex\t1\n"
      "e_x[0]\nname\tP\tnameLatex\tp\tfactor\t0.5\tgain\t0\tppTermNoJJ\t-1\tppTermNoSS\t2"
      "\tppTermNoEE\t7\n\n"
      "\nname_es\t\tname_esLatex\t\n"
      "\n\nesTerms\tn_es\t0\n"
      "\n\n\n"
      "frontTerms\tnumFrontTerms\t1\n"
      "front[0]\nname\tu\tnameLatex\tU\tppTermNoUmuStarIni\t3\n\n"
      "addedFrontTerms\tnumAddedFrontTerms\t2"
      "\naddedFront[0]\nname\ta\tnameLatex\tA\taddedFrontTermsIndices\tsz\t2\t( 0\t1 )\t( 0\t0 )"
      "\naddedFront[1]\nname\tb\tnameLatex\tB\taddedFrontTermsIndices\tsz\t0";
  EXPECT_EQ(out.str(), expected);
}

TEST(PPEnergyTerms, TermFactorsNearPlusOrMinusOnePrintAsIntegers) {
  // A factor and the piece of output it must produce. The tabs on both sides make the match cover
  // the whole number, so 1.00001 cannot pass for 1.
  struct Case {
    double factor;
    const char* printed;
  };
  // Factors off by up to 9e-7 print as 1 or -1, while 1.00001, off by 1e-5, keeps its digits. The
  // last case shows that other whole numbers print plainly as well.
  for (const Case& c : {Case{0.9999995, "\tfactor\t1\t"}, Case{1.0000009, "\tfactor\t1\t"},
                        Case{-1.0000005, "\tfactor\t-1\t"}, Case{0.5, "\tfactor\t0.5\t"},
                        Case{1.00001, "\tfactor\t1.00001\t"}, Case{-2, "\tfactor\t-2\t"}}) {
    PPEnergyTerm term;
    term.factor = c.factor;
    std::ostringstream out;
    writeEnergyTerm(out, term);
    EXPECT_NE(out.str().find(c.printed), std::string::npos) << c.factor << ": " << out.str();
  }
}

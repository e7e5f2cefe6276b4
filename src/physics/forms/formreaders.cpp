// Readers of form files: the forms of every equation system, then the weak form of every system
// as sums of wedge products of form variants. Words are separated by white space; there are no
// comments. Every failure is the raised report, except the two that leave a crash-report entry.
#include <cctype>
#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/inputfile.h"
#include "common/keywordblock.h"
#include "physics/forms/differentialforms.h"

namespace qb {
namespace DiffForm {

namespace {

// Marked [[noreturn]], so functions that return a value may end in a call to it, directly or
// through failCompTWord, with no dummy return after it.
[[noreturn]] void fail(const std::string& message) { QB_RAISED_ERROR(message); }

// The counterpart of fail for the KeywordBlock readers: the block holds the message ready and
// raises it itself when it meets the matching problem.
BlockFailure formFailure(const std::string& message) {
  return BlockFailure(message, BlockStop::RaisedAtOnce);
}

// An empty result means the input has ended, since an extracted word has at least one character.
// No keyword is empty, so expectWord turns a premature end of file into its own message, and
// callers that index word[0] test for empty first.
std::string readWord(std::istream& in) {
  std::string word;
  if (!(in >> word)) word.clear();
  return word;
}

// The next word must be keyword.
void expectWord(std::istream& in, const std::string& keyword, const std::string& message) {
  if (readWord(in) != keyword) fail(message);
}

// An integer ends at the first character that is not part of it ("3>" reads 3 and leaves ">").
int readFormInt(std::istream& in) {
  int value = 0;
  if (!(in >> value)) {
    // The failed extraction left failbit set, and with it readWord would return an empty word.
    // Clearing the state first lets the console show the text that was found in place of the
    // integer.
    in.clear();
    console() << "buf\n" << readWord(in) << "\n";
    QB_FATAL("invalid file format for reading integer\n");
  }
  return value;
}

// Flags are written as integers: 0 is false and a nonzero number is true. A word such as "true"
// ends in the integer failure of readFormInt.
bool readFormBool(std::istream& in) { return readFormInt(in) != 0; }

// A count read from a form file, checked before it sizes anything.
int readFormCount(std::istream& in, const std::string& what) {
  const int count = readFormInt(in);
  // A negative count is refused here because the callers convert the result to size_t to size
  // vectors, where -1 would become a huge length.
  if (count < 0) fail(what + " " + std::to_string(count) + " is negative!\n");
  checkInputCount(count, "the form file's " + what, "entries");
  return count;
}

// A word that begins with an optional sign and a digit: its leading number (the rest of the word
// is ignored), clamped to the int range.
bool leadingNumber(const std::string& word, long long& value) {
  // Examples: "12ab" gives 12, "-3" gives -3, and "x1" or a lone "-" returns false with value left
  // untouched.
  std::size_t k = 0;
  bool negative = false;
  if (k < word.size() && (word[k] == '-' || word[k] == '+')) negative = word[k++] == '-';
  if (k >= word.size() || !std::isdigit(static_cast<unsigned char>(word[k]))) return false;
  long long magnitude = 0;
  // Once the magnitude has passed INT_MAX the remaining digits are walked over but no longer
  // added. With a 32-bit int the largest result is 2147483647 * 10 + 9 = 21474836479, which cannot
  // overflow a long long.
  for (; k < word.size() && std::isdigit(static_cast<unsigned char>(word[k])); ++k)
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (word[k] - '0');
  value = negative ? -magnitude : magnitude;
  return true;
}

// The computation types that exist: 0..41 and 50..57.
bool isCompTValue(long long value) {
  // The argument is a long long so that a number beyond the int range is compared, and refused,
  // before readFormCompT narrows it to compT. A number in the gap, such as 45, is refused too.
  return (value >= Val && value <= DXDiv) || (value >= EMTot && value <= IncDT);
}

struct CompTSpelling {
  const char* word;
  compT value;
};

// The spellings accepted in a form file, matched exactly and with case. Several differ from the
// enumerator they select (Source gives Src, ExactMV gives EMV, StarME gives SME), and both Exact
// and Exct give Exact. Val is absent because readFormCompT handles it before searching here.
const CompTSpelling kCompTSpellings[] = {
    {"DT", DT},           {"DX", DX},
    {"DT2", DT2},         {"DXDT", DXDT},
    {"DXY", DXY},         {"Proj", Proj},
    {"F01", F01},         {"Target", Target},
    {"Visual", Visual},   {"DTVisual", DTVisual},
    {"Source", Src},      {"TFlux", TFlux},
    {"TFluxStar", TFluxStar}, {"TFluxExact", TFluxExact},
    {"XFluxExact", XFluxExact}, {"Star", Star},
    {"Exact", Exact},     {"Exct", Exact},
    {"dS", dS},           {"StarMV", StarMV},
    {"ExactMV", EMV},     {"StarME", SME},
    {"StarDot", StarDot}, {"DXSym", DXSym},
    {"Div", Div},         {"Curl", Curl},
    {"DXSymDT", DXSymDT}, {"XFlux", XFlux},
    {"XFluxStar", XFluxStar}, {"DivDT", DivDT},
    {"CurlDT", CurlDT},   {"Laplacian", Laplacian},
    {"DXDiv", DXDiv},     {"Inc", Inc},
    {"IncDT", IncDT},     {"DXSymStar", DXSymStar},
    {"FactorVal", FactorVal}, {"XFluxLin", XFluxLin},
    {"Ene_ft", Ene_ft},   {"Ene_fx", Ene_fx},
    {"ctEne_total", Ene_total}, {"ctReactionLHS", ReactionLHS},
};

[[noreturn]] void failCompTWord(const std::string& word) {
  // The raised message does not contain the word, so it is printed to the console first.
  console() << "inputType\t" << word << "\n";
  fail("read_phyFld cannot read fld!\n");
}

// A field word of a component: read_phyFld, and a number must name a field kind (negative ones
// are the caller's to refuse).
phyF readComponentField(std::istream& in) {
  // Numbers are screened before read_phyFld sees the word: a positive one must be a known kind.
  // Zero, negative numbers and names go straight on, and readSTFormComponent refuses a negative
  // result.
  const std::string word = readWord(in);
  long long number = 0;
  if (leadingNumber(word, number) && number > 0 && !isPhyFKind(static_cast<int>(number))) {
    console() << "buf\t" << word << "\n";
    fail("read_phyFld cannot read fld!\n");
  }
  return read_phyFld(word);
}

// The two texts that bracket a FormU while it is read: the words read so far name it in the
// failure at the end of the file and in the note on a skipped word.
struct FormUTrace {
  // Starts with the brace that had already been consumed when the FormU reader took over.
  std::string text = "{";

  // Exactly one space goes before the word. The note on a skipped word in readFormU counts on this
  // when it cuts the last word off again.
  void add(const std::string& word) { text += " " + word; }
  std::string endOfFile() const {
    return "end of the form file inside the FormU \"" + text + "\"!\n";
  }
};

// A denominator of 1 is left out: 3/1 is shown as "3" and 3/2 as "3/2".
std::string rationalText(const Rational& r) {
  return r.den == 1 ? std::to_string(r.num) : std::to_string(r.num) + "/" + std::to_string(r.den);
}

// "[ S <system> F <form> <letters> ]" after the "[": read character by character.
void readSignature(std::istream& in, FormUTrace& trace, FormU& u) {
  // Reading from the buffer sees each blank and bracket, so a closing ] may touch the letters
  // before it. For "[ S 0 F 2 xw ]" the loop stores system 0 and form 2, then collects "xw" and
  // decodes it at the blank, giving the x part and weight row 1.
  std::streambuf* buf = in.rdbuf();
  using traits = std::streambuf::traits_type;
  std::string word;
  // Decodes the letters gathered so far. signature2STFormType resets all its outputs on each call,
  // so letters that belong together must form one word: "xw" selects the x part with weight row 1,
  // while "x w" ends with the whole form and weight row 1.
  const auto flushWord = [&] {
    if (word.empty()) return;
    FormPartSelection part = fps_whole;
    signature2STFormType(word, part, u.weightRow, u.fsjColumn, u.e_Index);
    u.part = part;
    word.clear();
  };
  for (;;) {
    const int c = buf->sbumpc();
    if (c == traits::eof()) {
      // sbumpc bypasses the stream object, which therefore has not noticed the end; the bit is set
      // by hand so that the stream state agrees with the buffer.
      in.setstate(std::ios::eofbit);
      fail("end of the form file inside the signature of the FormU \"" + trace.text + "\"!\n");
    }
    const char ch = traits::to_char_type(c);
    trace.text += ch;
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
      flushWord();
    } else if (ch == ']') {
      flushWord();
      return;
    } else if (ch == 'S' || ch == 'F') {
      flushWord();
      // The stream extraction skips blanks before the number, and those blanks do not reach the
      // trace: "S 0" appears there as "S0".
      const int value = readFormInt(in);
      trace.text += std::to_string(value);
      (ch == 'S' ? u.systemIndex : u.formIndex) = value;
    } else {
      word += ch;
    }
  }
}

// The variant a FormU selects, its system and form numbers checked against forms.
const FormSingleTerms& selectedVariant(const STForms& forms, const FormU& u, int weightRow,
                                       int fsjColumn) {
  // S and F are free integers from the file, so both are checked before they index anything.
  // weightRow (0 or 1) and fsjColumn (0 to 2) need no check here because signature2STFormType and
  // the resets in readFormU produce no other values.
  const int systems = static_cast<int>(forms.forms.size());
  if (u.systemIndex < 0 || u.systemIndex >= systems)
    fail("the FormU signature word S names system " + std::to_string(u.systemIndex) +
         ", but the form file has " + std::to_string(systems) + " systems!\n");
  const std::vector<STForm>& list = forms.forms[static_cast<std::size_t>(u.systemIndex)];
  const int count = static_cast<int>(list.size());
  if (u.formIndex < 0 || u.formIndex >= count)
    fail("the FormU signature word F names form " + std::to_string(u.formIndex) + ", but system " +
         std::to_string(u.systemIndex) + " has " + std::to_string(count) + " STForms!\n");
  const STForm& form = list[static_cast<std::size_t>(u.formIndex)];
  // Any selection other than the x or t part falls back to the whole form, which is also what a
  // FormU without a signature gets.
  const STFormComponent& component =
      u.part == fps_xPart ? form.xPart : (u.part == fps_tPart ? form.tPart : form.whole);
  return component.variants[static_cast<std::size_t>(weightRow)]
                           [static_cast<std::size_t>(fsjColumn)];
}

} // namespace

// ---- words ----

Rational readFormNumeric(std::istream& in) {
  // Called once the opening < has been consumed. "3 >" and "3>" give 3/1, and "3 / 4 >" gives 3/4.
  // Only the first character of the word holding / or > is looked at and the rest of that word is
  // dropped, so white space must follow both signs.
  const int numerator = readFormInt(in);
  const std::string word = readWord(in);
  if (!word.empty() && word[0] == '>') return Rational(numerator, 1);
  if (word.empty() || word[0] != '/') fail("readFormNumeric, unknown character!\n");
  const int denominator = readFormInt(in);
  const std::string end = readWord(in);
  if (end.empty() || end[0] != '>') fail("we should read the end part of numeric!\n");
  if (denominator == 0)
    fail("the factor " + std::to_string(numerator) + "/0 of the form file has a zero "
         "denominator!\n");
  return Rational(numerator, denominator);
}

void signature2STFormType(const std::string& word, FormPartSelection& part, int& weightRow,
                          int& fsjColumn, int& e_Index) {
  // The defaults come first, so a letter that is not in the word leaves its choice at whole form,
  // row 0, column 0 and e_Index -4. In readFormU, -4 means that the index stored in the variant's
  // terms is kept.
  part = fps_whole;
  weightRow = 0;
  fsjColumn = 0;
  e_Index = -4;
  for (const char letter : word) {
    // Each letter sets one choice, and a later letter of the same group replaces an earlier one:
    // "sj" ends with column 2. "xwj" gives the x part, row 1, column 2.
    switch (letter) {
    case 'x': part = fps_xPart; break;
    case 't': part = fps_tPart; break;
    case 'w': weightRow = 1; break;
    case 's': fsjColumn = 1; break;
    case 'j': fsjColumn = 2; break;
    case 'J': e_Index = -2; break;
    case 'A': e_Index = -3; break;
    // Accepted without effect, so a signature may spell out a choice that is already the default.
    case 'a':
    case 'f':
    case 'v': break;
    default:
      console() << static_cast<int>(letter) << "\n";
      fail("unknown character sent to signature2STFormType!\n");
    }
  }
  // The jump column cannot be combined with J or A, so a word such as "jJ" stops here, whichever
  // of the two letters comes first.
  if (e_Index != -4 && fsjColumn == 2) QB_FATAL("((e_Index != eItself) && (starT == f_jump))!\n");
}

compT readFormCompT(std::istream& in) {
  // Three spellings are tried in turn: the two words for Val, a number, then the names in
  // kCompTSpellings. A number equal to zero but not written exactly "0", such as "00", falls
  // through to the names and is refused.
  const std::string word = readWord(in);
  if (word == "0" || word == "Val") return Val;
  long long number = 0;
  if (leadingNumber(word, number) && number != 0) {
    // A negative number is the caller's to refuse; a positive one must name a type.
    if (number < 0) return static_cast<compT>(number < INT_MIN ? INT_MIN : number);
    if (!isCompTValue(number)) failCompTWord(word);
    return static_cast<compT>(number);
  }
  // The names are case sensitive and matched whole. A word that matches none of them, including
  // the empty word at the end of the file, ends in failCompTWord.
  for (const CompTSpelling& spelling : kCompTSpellings)
    if (word == spelling.word) return spelling.value;
  failCompTWord(word);
}

// ---- the forms ----

Rational readSTFormComponent(STFormComponent& component, int system,
                             const std::vector<phyF>& fields, int order, bool isTimePart,
                             bool topSide, std::istream& in) {
  // The values a component has when its block leaves them out: factor 1, the system's own field
  // (marked by 0 until the block has been read), type Val for both computation types, and
  // dependence on E.
  Rational factor(1, 1);
  int field = 0;
  int cT = Val;
  int starCT = Val;
  bool eDependence = true;

  // Reads the inner Field ... endField entry. It is declared before the outer block because that
  // block's "Field" key runs it, and it writes into the same local variables. Its opening word has
  // been consumed by the time it starts.
  KeywordBlock fieldBlock("Field entry of an STFormComponent");
  fieldBlock.words(BlockTokens::Plain)
      .opening(BlockOpen::Consumed)
      .delimiters("Field", "endField")
      .endOfInput(formFailure("end of the form file before the endField of an STFormComponent!\n"))
      .unknownWords(formFailure("unknown option reading Field\n"))
      .key("fld", [&](std::istream& s) {
        field = readComponentField(s);
        // Both field numbers and computation types may come back negative from their readers; this
        // function is the caller that has to refuse them.
        if (field < 0) fail("(phyFField_int < 0)!\n");
      })
      .key("ct", [&](std::istream& s) {
        cT = readFormCompT(s);
        if (cT < 0) fail("(cT_int < 0)!\n");
      });

  KeywordBlock block("STFormComponent");
  block.words(BlockTokens::Plain)
      .values(BlockValues::Plain)
      .opening(BlockOpen::Read, formFailure("STFormComponent does not start with {!\n"))
      .endOfInput(formFailure("end of the form file before the closing } of an "
                              "STFormComponent!\n"))
      .unknownWords(BlockFailure("unknown option reading readSTFormComponent!\n",
                                 BlockStop::RaisedAtOnce, "buf\t"))
      .key("<", [&](std::istream& s) { factor = readFormNumeric(s); })
      .key("Field", [&](std::istream& s) { fieldBlock.read(s); })
      .key("StarCt", [&](std::istream& s) {
        starCT = readFormCompT(s);
        if (starCT < 0) fail("(ctStar_int < 0)!\n");
      })
      .key("EDependence", [&](std::istream& s) { eDependence = readFormInt(s) != 0; })
      .key("{", [](std::istream&) {});
  block.read(in);

  // Field 0 stands for "the field of this system". It is resolved after the block has been read,
  // when it is known that no fld entry replaced it.
  if (field == 0) field = fields[static_cast<std::size_t>(system)];
  component.set(order, isTimePart, topSide, PhyFldC(field, cT), static_cast<compT>(starCT), factor,
                eDependence);
  // The factor is returned as well as stored in the component, so that STForm::read can keep it as
  // xFactor or tFactor.
  return factor;
}

void STForm::read(int system, const std::vector<phyF>& fields, std::istream& in) {
  // The label words before the order and before the top-side flag are skipped without comparing
  // them, so their position matters and their spelling does not.
  readWord(in);
  formOrder = readFormInt(in);
  readWord(in);
  topSide = readFormInt(in) != 0;
  xFactor = Rational(0, 1);
  tFactor = Rational(0, 1);
  name.clear();

  // A form of order 0 has a single component and no time part: whole and xPart are the same, tPart
  // is empty and tFactor stays 0. No name is read for it.
  if (formOrder == 0) {
    xFactor = readSTFormComponent(whole, system, fields, 0, false, topSide, in);
    xPart = whole;
    tPart = STFormComponent();
    return;
  }
  if (topSide && formOrder > 2)
    fail("for top side form we cannot have formOrderIn > 2 because all the components will "
         "become zero!\n");
  // On the top side a form of order 2 keeps just its time part, whose spatial component has order
  // 1. It is read into whole and copied to tPart, with xPart left empty. This shape carries no
  // name either.
  if (topSide && formOrder == 2) {
    tFactor = readSTFormComponent(whole, system, fields, 1, true, true, in);
    tPart = whole;
    xPart = STFormComponent();
    return;
  }
  readWord(in);
  name = readWord(in);
  // The two parts may come in either order, each announced by its own word. The time part is read
  // one order lower: for formOrder 2 the x part has order 2 and the t part order 1.
  for (int k = 0; k < 2; ++k) {
    const std::string part = readWord(in);
    if (part == "xPart") {
      xFactor = readSTFormComponent(xPart, system, fields, formOrder, false, topSide, in);
    } else if (part == "tPart") {
      tFactor = readSTFormComponent(tPart, system, fields, formOrder - 1, true, topSide, in);
    } else {
      fail("unknown option; to read xPart or tPart we should have xPart or tPart before "
           "STFormComponent!\n");
    }
  }
  // Runs last because whole is built from both parts.
  combineParts(whole, xPart, tPart, name);
}

void STForms::setSystems(int n, const std::vector<phyF>& fields) {
  // Must run before STForms::read, which indexes forms and systemFields by system number and
  // relies on there being at least one system.
  QB_CHECK(n >= 1 && static_cast<int>(fields.size()) == n,
           "a weak form needs at least one system and one field per system; given " +
               std::to_string(n) + " systems and " + std::to_string(fields.size()) + " fields\n");
  numSystems = n;
  systemFields = fields;
  forms.assign(static_cast<std::size_t>(n), std::vector<STForm>());
}

void STForms::read(std::istream& in) {
  // Empties each system's list but keeps the number of lists, which setSystems fixed.
  for (std::vector<STForm>& list : forms) list.clear();
  readWord(in);
  expectWord(in, "AllSystemsSameForm", "strcmp(buf, AllSystemsSameForm) != 0)!\n");
  allSystemsSameForm = readFormBool(in);

  int numSystemInputs = 1;
  // NumSysInputs is optional. Without it the word just read already was the label before the first
  // system number; with it, the count follows and one more word is read to consume that label.
  // Either way the loop below starts at a number.
  if (readWord(in) == "NumSysInputs") {
    numSystemInputs = readFormCount(in, "NumSysInputs");
    readWord(in);
  }
  if (allSystemsSameForm && numSystemInputs != 1)
    fail("(allSystemsSameForm == true) && (numSystemInputs != 1)!\n");

  for (int i = 0; i < numSystemInputs; ++i) {
    const int sysNo = readFormInt(in);
    if (allSystemsSameForm && sysNo != 0) fail("((allSystemsSameForm == true) && (sysNo != 0))!\n");
    if (sysNo < 0 || sysNo >= numSystems)
      fail("the STForms input SysNo names system " + std::to_string(sysNo) + ", but there are " +
           std::to_string(numSystems) + " systems!\n");
    expectWord(in, "NumSTForms", "strcmp(buf, NumSTForms) != 0)!\n");
    const int count = readFormCount(in, "NumSTForms");
    expectWord(in, "STForms", "strcmp(buf, STForms) != 0)!\n");
    // Forms are appended in file order, and their position in this list is the number that F names
    // in a signature. Input that names the same system again extends its list.
    std::vector<STForm>& list = forms[static_cast<std::size_t>(sysNo)];
    for (int k = 0; k < count; ++k) {
      STForm form;
      form.read(sysNo, systemFields, in);
      list.push_back(std::move(form));
    }
    // The label of the next system is consumed here and not after the last one, where the next
    // word belongs to whoever reads the stream afterwards.
    if (i + 1 < numSystemInputs) expectWord(in, "SysNo", "strcmp(buf, SysNo) != 0)!\n");
  }
  // With separate input per system the names stay exactly as they were read; the copying and
  // renaming below apply to shared forms.
  if (!allSystemsSameForm) return;

  const std::vector<STForm>& first = forms[0];
  // System 0 was the one read. The others get as many forms in the same order, converted from the
  // field of system 0 to their own, so an F number means the same form in each system.
  for (int s = 1; s < numSystems; ++s) {
    std::vector<STForm>& list = forms[static_cast<std::size_t>(s)];
    list.assign(first.size(), STForm());
    for (std::size_t k = 0; k < first.size(); ++k)
      list[k].copyForSystem(first[k], systemFields[0], systemFields[static_cast<std::size_t>(s)]);
  }
  // Forms that carry a field name are named after the field of their system.
  const std::vector<STForm> originals = forms[0];
  // The names are taken from the copy in originals because the first pass already renames system
  // 0. Without the copy, a form "s" would become "s(a)" in system 0 and then "s(a)(b)" in system
  // 1.
  for (int s = 0; s < numSystems; ++s) {
    std::string fieldName;
    getPhyFName(systemFields[static_cast<std::size_t>(s)], fieldName, 1);
    std::vector<STForm>& list = forms[static_cast<std::size_t>(s)];
    for (std::size_t k = 0; k < list.size(); ++k) {
      // The condition below picks exactly the forms for which STForm::read reads a name: order 1,
      // and higher orders that are not on the top side.
      const STForm& original = originals[k];
      if (original.formOrder == 1 || (original.formOrder > 1 && !original.topSide))
        list[k].name = original.name + "(" + fieldName + ")";
    }
  }
}

// ---- the weak forms ----

bool FormU::readFormU(const STForms& forms, std::istream& in, FormU& outflow,
                      bool computeOutflow) {
  // All state is reset because the keys of the block are optional: a FormU without "<", "(" or "["
  // keeps factor 1, no operators and form 0 of system 0.
  value.clear();
  ops.clear();
  numOps = 0;
  factor = Rational(1, 1);
  systemIndex = 0;
  formIndex = 0;
  part = fps_whole;
  weightRow = 0;
  fsjColumn = 0;
  e_Index = -4;

  FormUTrace trace;
  // Both blocks below read their words through this, so the trace also covers the words inside the
  // operator parentheses.
  const auto tracedWord = [&trace](std::istream& s) {
    const std::string word = readWord(s);
    if (!word.empty()) trace.add(word);
    return word;
  };

  KeywordBlock operators("unary operators of a FormU");
  operators.words(tracedWord)
      .opening(BlockOpen::Consumed)
      .delimiters("(", ")")
      .endOfInput(BlockFailure([&trace](const std::string&) { return trace.endOfFile(); },
                               BlockStop::RaisedAtOnce))
      .unknownWords(formFailure("unknown name sent to readUnaryOperand!\n"));
  const struct {
    const char* word;
    DiffUOp op;
  } kOperators[] = {{"d", duo_d},         {"*", duo_star},    {"iet", duo_iTime},
                    {"Let", duo_LieTime}, {"iex", duo_iSpace}, {"Lex", duo_LieSpace}};
  // The last operator read is applied first.
  for (const auto& entry : kOperators) {
    const DiffUOp op = entry.op;
    // Inserting at the front stores the operators in the order they are applied: "( d * )" gives
    // ops = {duo_star, duo_d}.
    operators.key(entry.word, [this, op](std::istream&) { ops.insert(ops.begin(), op); });
  }

  KeywordBlock block("FormU");
  block.words(tracedWord)
      .opening(BlockOpen::Consumed)
      .endOfInput(BlockFailure([&trace](const std::string&) { return trace.endOfFile(); },
                               BlockStop::RaisedAtOnce))
      .otherWords([&trace](std::istream& in, const std::string& word) {
        // The FormU as read up to the word.
        const std::string before = trace.text.substr(0, trace.text.size() - word.size() - 1);
        // Unlike the other blocks here, an unknown word in a FormU is noted and skipped, not
        // raised. The cut removes the word and the one space that add put before it: "{ foo"
        // becomes "{".
        std::cerr << "FormU \"" << before << "\": skipping the unknown word " << word
                  << inputPlace(in) << std::endl;
      })
      .key("<",
           [&](std::istream& s) {
             // readFormNumeric does not read through tracedWord, so the factor and its closing >
             // are added to the trace by hand.
             factor = readFormNumeric(s);
             trace.add(rationalText(factor) + " >");
           })
      .key("(", [&](std::istream& s) { operators.read(s); })
      .key("[", [&](std::istream& s) { readSignature(s, trace, *this); });
  block.read(in);
  numOps = static_cast<int>(ops.size());

  // The variant can be looked up only now, since the system, form and letters are all known once
  // the whole block has been read.
  value = selectedVariant(forms, *this, weightRow, fsjColumn);
  if (e_Index != -4)
    for (auto& group : value.terms)
      for (STFormTerm& term : group.second) term.part.e_Index = e_Index;

  // When no outflow copy is wanted the result just tells whether the FormU is not a jump;
  // otherwise it tells whether outflow was filled with a usable copy.
  if (!computeOutflow) return fsjColumn != 2;
  // A jump has no outflow counterpart. The empty FormU with factor 0 and the false result make
  // readFormWedge give up the outflow copy of the whole wedge.
  if (fsjColumn == 2) {
    outflow = FormU();
    outflow.factor = Rational(0, 1);
    return false;
  }
  // The same address, operators and factor; the field value whatever the column, read from the
  // element that owns the field.
  outflow = *this;
  // Looking the variant up again with column 0, in place of keeping the copied value, also gets
  // rid of the e_Index that was written into the terms above.
  outflow.value = selectedVariant(forms, *this, weightRow, 0);
  outflow.e_Index = -4;
  return true;
}

bool FormWedge::readFormWedge(const STForms& forms, std::istream& in, FormWedge& outflow,
                              bool computeOutflow) {
  formUs.clear();
  numFormUs = 0;
  factor = Rational(1, 1);
  hasConstFact = true;
  name.clear();
  // Stays true while each FormU so far has an outflow copy. The first one without turns it off for
  // good, because a product lacking a factor is no use: if the second of three is a jump, the
  // third is read with no copy requested.
  bool running = computeOutflow;
  std::vector<FormU> outflowUs;

  // Shared by the block and by its "(" key, which reads its words itself and so must detect the
  // end of the file itself.
  const BlockFailure endOfFile = formFailure("end of the form file inside a FormWedge!\n");
  KeywordBlock block("FormWedge");
  block.words(BlockTokens::Plain)
      .opening(BlockOpen::Consumed)
      .delimiters("[", "]")
      .endOfInput(endOfFile)
      .unknownWords(formFailure("unknown option in FormWedge::readFormWedge!\n"))
      .key("{",
           [&](std::istream& s) {
             FormU u;
             FormU outflowU;
             const bool hasOutflowCopy = u.readFormU(forms, s, outflowU, running);
             formUs.push_back(std::move(u));
             if (!running) return;
             if (hasOutflowCopy)
               outflowUs.push_back(std::move(outflowU));
             else
               running = false;
           })
      .key("<", [&](std::istream& s) { factor = readFormNumeric(s); })
      .key("(",
           [&](std::istream& s) {
             // "( )" leaves the wedge with a purely constant factor, while "( k )" stores the name
             // k and clears hasConstFact.
             const std::string word = readWord(s);
             if (word.empty()) endOfFile.raise(word);
             if (word == ")") return;
             name = word;
             hasConstFact = false;
             if (readWord(s) != ")") fail("name does not end with )!\n");
           })
      .key("^", [](std::istream&) {});
  block.read(in);
  numFormUs = static_cast<int>(formUs.size());

  if (running) {
    if (static_cast<int>(outflowUs.size()) != numFormUs)
      fail("(formUsOutflow.numFormUs != numFormUs)!\n");
    // Copying the whole wedge carries over factor, name, hasConstFact and numFormUs, so it has to
    // follow the count set above; then the FormUs are swapped for their outflow versions. If
    // running is false, outflow is not touched.
    outflow = *this;
    outflow.formUs = std::move(outflowUs);
  }
  return running;
}

bool FormSum::readFormSum(const STForms& forms, std::istream& in, FormSum& outflow,
                          bool computeOutflow) {
  clear();
  std::vector<FormWedge> outflowWedges;

  // The layout is "[ [ wedge ] + [ wedge ] ]". The first [ opens the sum and each later one starts
  // a wedge, whose reader consumes its own ], so the ] that this block sees is the one ending the
  // sum.
  KeywordBlock block("FormSum");
  block.words(BlockTokens::Plain)
      .opening(BlockOpen::Read, formFailure("the FormSum does not start with [!\n"))
      .delimiters("[", "]")
      .endOfInput(formFailure("end of the form file inside a FormSum!\n"))
      .unknownWords(BlockFailure(
          [](const std::string& word) -> std::string {
            if (!word.empty() && word[0] == '-')
              return "cannot have negative sign between FormWedges. Use factor -1 inside "
                     "FormWedge instead of - between terms!\n";
            return "unknown option in FormSum::readFormSum!\n";
          },
          BlockStop::RaisedAtOnce))
      .key("[",
           [&](std::istream& s) {
             FormWedge wedge;
             FormWedge outflowWedge;
             const bool hasOutflowCopy = wedge.readFormWedge(forms, s, outflowWedge, computeOutflow);
             wedges.push_back(std::move(wedge));
             // A wedge without an outflow copy is left out, so the outflow sum can be shorter than
             // the sum read: three wedges, one of them with a jump, give an outflow of two.
             if (computeOutflow && hasOutflowCopy) outflowWedges.push_back(std::move(outflowWedge));
           })
      .key("+", [](std::istream&) {});
  block.read(in);
  numWedges = static_cast<int>(wedges.size());

  // False is the fixed answer when no outflow was asked for; readWithoutOutflow relies on it as a
  // consistency check.
  if (!computeOutflow) return false;
  outflow.clear();
  outflow.wedges = std::move(outflowWedges);
  outflow.numWedges = static_cast<int>(outflow.wedges.size());
  return outflow.numWedges > 0;
}

void FormSum::readWithoutOutflow(const STForms& forms, std::istream& in) {
  // Needed to satisfy the signature of readFormSum, which does not write to it when computeOutflow
  // is false.
  FormSum unused;
  if (readFormSum(forms, in, unused, false))
    fail("reutrnVal == true when not asked to computeOutflow part!\n");
}

void FormIntegrands::read(const STForms& forms, std::istream& in) {
  clear();
  expectWord(in, "FormIntegrands", "strcmp(buf, \"FormIntegrands\") != 0)!\n");
  expectWord(in, "Interior", "strcmp(buf, \"Interior\") != 0)!\n");
  interior.readWithoutOutflow(forms, in);
  expectWord(in, "Facets", "strcmp(buf, \"Facets\") != 0)!\n");
  expectWord(in, "OneFacetInput", "strcmp(buf, \"OneFacetInput\") != 0)!\n");
  oneFacetInput = readFormBool(in);
  expectWord(in, "{", "the facet integrands should start with a {\n");

  if (oneFacetInput) {
    expectWord(in, "generalFacet",
               "strcmp(buf, \"generalFacet\") != 0) general facet input should start with "
               "generalFacet!\n");
    // One general sum serves all facet types. The indices are those of the keys further down: 1
    // inflow, 2 outflow, 3 interior, 4 boundary. Outflow gets the derived copy, and interior and
    // boundary get the sum as read. hasOutflow is true if at least one wedge has an outflow copy.
    hasOutflow = facets[1].readFormSum(forms, in, facets[2], true);
    facets[3] = facets[1];
    facets[4] = facets[1];
    expectWord(in, "}", "the facet integrands should end with a }\n");
    return;
  }
  hasOutflow = false;
  // Each facet type has its own sum here, and none is derived from another. The opening brace was
  // already taken above, so the block starts as consumed. A type that is not mentioned stays as
  // clear left it.
  KeywordBlock block("facet integrands");
  block.words(BlockTokens::Plain)
      .opening(BlockOpen::Consumed)
      .endOfInput(formFailure("end of the form file inside the facet integrands!\n"))
      .unknownWords(formFailure(
          "unknown facet type; it's not inflow/outflow interior or boundary!\n"))
      .key("inflow", [&](std::istream& s) { facets[1].readWithoutOutflow(forms, s); })
      .key("interior", [&](std::istream& s) { facets[3].readWithoutOutflow(forms, s); })
      .key("boundary", [&](std::istream& s) { facets[4].readWithoutOutflow(forms, s); })
      .key("outflow", [&](std::istream& s) {
        // Set by the presence of the keyword, even if the sum after it holds no wedges.
        hasOutflow = true;
        facets[2].readWithoutOutflow(forms, s);
      });
  block.read(in);
}

void WeakForm::read(const STForms& forms, std::istream& in) {
  numErrorMeasures = 0;
  errorMeasures.clear();
  errorMeasureNames.clear();
  numPostProcess = 0;
  postProcess.clear();
  postProcessNames.clear();

  expectWord(in, "WeakForm", "strcmp(buf, \"WeakForm\") != 0)!\n");
  weakForm.read(forms, in);

  // Error measures and post-processed quantities: numbered, named integrands.
  const auto readNamed = [&](const char* numberWord, const std::string& numberMessage, int count,
                             std::vector<FormIntegrands>& integrands,
                             std::vector<std::string>& names) {
    // Both lists get their full size before reading, so entry i of the integrands and entry i of
    // the names describe the same quantity. A count of 0 leaves both empty and reads nothing more.
    integrands.assign(static_cast<std::size_t>(count), FormIntegrands());
    names.assign(static_cast<std::size_t>(count), std::string());
    for (int i = 0; i < count; ++i) {
      expectWord(in, numberWord, numberMessage);
      // Entries must be numbered 0, 1, 2 and so on in file order; a gap or a repeat is refused.
      if (readFormInt(in) != i) fail("(index != i)!\n");
      expectWord(in, "name", "strcmp(buf, \"name\") != 0)!\n");
      names[static_cast<std::size_t>(i)] = readWord(in);
      integrands[static_cast<std::size_t>(i)].read(forms, in);
    }
  };

  expectWord(in, "errorMeasure", "strcmp(buf, \"errorMeasure\") != 0)!\n");
  expectWord(in, "num_errorMeasure", "strcmp(buf, \"num_errorMeasure\") != 0)!\n");
  numErrorMeasures = readFormCount(in, "num_errorMeasure");
  readNamed("ErrorMeasureNo", "strcmp(buf, \"ErrorMeasureNo\") != 0)!\n", numErrorMeasures,
            errorMeasures, errorMeasureNames);

  expectWord(in, "postProcess", "strcmp(buf, \"postProcess\") != 0)!\n");
  expectWord(in, "num_postProcess", "strcmp(buf, \"num_postProcess\") != 0)!\n");
  numPostProcess = readFormCount(in, "num_postProcess");
  readNamed("PostProcessNo", "strcmp(buf, \"PostProcessNo\") != 0)!\n", numPostProcess,
            postProcess, postProcessNames);
}

void PhySubConfigForms::readFormFile(std::istream& in) {
  weakForms.clear();
  mergedIntegrands = FormIntegrands();
  // The forms come first because each FormU in the weak forms looks its variant up in them. The
  // number of systems and their fields must already have been set through STForms::setSystems.
  stForms.read(in);

  expectWord(in, "SystemIntegrands", "(strcmp(buf, \"SystemIntegrands\") != 0)!\n");
  expectWord(in, "AllSystemsSameForm", "(strcmp(buf, \"AllSystemsSameForm\") != 0)!\n");
  allSystemsSameForm = readFormBool(in);
  const int n = stForms.numSystems;
  const std::vector<phyF>& fields = stForms.systemFields;

  if (allSystemsSameForm) {
    expectWord(in, "SysNo", "(strcmp(buf, \"SysNo\") != 0)!\n");
    if (readFormInt(in) != 0) fail("(sysNo != 0) for (allSystemsSameForm == true)!\n");
    expectWord(in, "ReadSysNo", "(strcmp(buf, \"ReadSysNo\") != 0)!\n");
    // The shared weak form is the source for all systems, so the file may not mark it as one to
    // skip.
    if (readFormInt(in) == 0) fail("(readSysNo == 0) for (allSystemsSameForm == true)!\n");
    weakForms.assign(static_cast<std::size_t>(n), WeakForm());
    weakForms[0].read(stForms, in);
    // The remaining systems are derived from system 0, with their own number and field put in
    // place of its number and field.
    for (int i = 1; i < n; ++i)
      weakForms[static_cast<std::size_t>(i)].copyForSystem(
          weakForms[0], i, fields[0], fields[static_cast<std::size_t>(i)], stForms);
  } else {
    weakForms.assign(static_cast<std::size_t>(n), WeakForm());
    for (int i = 0; i < n; ++i) {
      expectWord(in, "SysNo", "(strcmp(buf, \"SysNo\") != 0)!\n");
      // Systems have to appear in ascending order with none left out, including those that are not
      // read.
      if (readFormInt(in) != i) fail("sysNoTemp != sysNo!\n");
      expectWord(in, "ReadSysNo", "(strcmp(buf, \"ReadSysNo\") != 0)!\n");
      // ReadSysNo 0 means that no weak form follows; the system keeps a default WeakForm and still
      // takes part in the merge below.
      if (readFormInt(in) != 0) weakForms[static_cast<std::size_t>(i)].read(stForms, in);
    }
  }

  // The merged integrands: every sum the systems' wedges in system order.
  mergedIntegrands.hasOutflow = false;
  // Starts as true and is lowered by the first system that gives its facets separately, while
  // hasOutflow starts as false and is raised by the first system that has one.
  mergedIntegrands.oneFacetInput = true;
  for (const WeakForm& weak : weakForms) {
    const FormIntegrands& system = weak.weakForm;
    if (!system.oneFacetInput) mergedIntegrands.oneFacetInput = false;
    if (system.hasOutflow) mergedIntegrands.hasOutflow = true;
    // Wedges keep their order within a system: if system 0 has 2 wedges and system 1 has 3, those
    // of system 1 land at positions 2 to 4. numWedges is updated with each append to stay equal to
    // the vector's size.
    const auto append = [](FormSum& to, const FormSum& from) {
      to.wedges.insert(to.wedges.end(), from.wedges.begin(), from.wedges.end());
      to.numWedges = static_cast<int>(to.wedges.size());
    };
    append(mergedIntegrands.interior, system.interior);
    // Starts at 1 because the facet readers fill entries 1 to 4 and leave entry 0 alone.
    for (int c = 1; c < kNumFormCellTypes; ++c)
      append(mergedIntegrands.facets[static_cast<std::size_t>(c)],
             system.facets[static_cast<std::size_t>(c)]);
  }
  // Counts the merged outflow wedges, so it can be false while hasOutflow is true, namely when the
  // outflow keyword came with empty sums.
  mergedOutflowNotEmpty = mergedIntegrands.facets[2].numWedges > 0;
}

}  // namespace DiffForm
}  // namespace qb

/*
 * Translates field kinds between numbers, file spellings, short names, LaTeX symbols and tensor
 * orders, and maps computation types to their star, exact and derivative partners. Reading goes
 * from a word through the spelling table to a number; writing goes from a number to the
 * replaceable short-name map or to the fixed LaTeX column. The name map and its replaced flag are
 * the only state that changes, and the per-process reset restores both. The computation-type maps
 * are pure switches, while decorated symbols are built in two steps, time derivative first and
 * spatial decoration around it.
 */
#include "common/differentialforms.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/processstate.h"

namespace qb {

namespace {

// One field kind: its number, short name, LaTeX symbol (null: none) and tensor order (-1: none).
struct PhyFEntry {
  int value;
  const char* name;
  const char* latex;
  int order;
};

// The field kinds in the order of their numbers. Kinds 40 to 112 write their short name as
// symbol; 17 to 20 and 120 to 127 have none.
const PhyFEntry kPhyFTable[] = {
    {-1, "None", "none", 0},        {0, "Void", "u", 1},
    {1, "Disp", "u", 1},            {2, "Vel", "v", 1},
    {3, "StrnL", "E", 2},           {4, "plm", "p", 1},
    {5, "StrsL", "s", 2},           {6, "StrsElasL", "s_e", 2},
    {7, "Rho", "\\rho", 0},         {8, "ID", "D", 0},
    {9, "T", "T", 0},               {10, "q", "q", 1},
    {11, "uEnergy", "\\uenergy", 0}, {12, "kEnergy", "\\kenergy", 0},
    {13, "tEnergy", "\\tEnergy", 0}, {14, "dampingF", "\\dampingF", 1},
    {15, "conc", "\\Conc", 0},      {16, "concFlx", "\\ConcFlx", 1},
    {17, "WaveSpeed", nullptr, -1}, {18, "BDM", nullptr, 0},
    {19, "BDKappa", nullptr, 0},    {20, "RTEI", nullptr, 0},
    {40, "EME", nullptr, 1},        {41, "EMEi", nullptr, 1},
    {42, "EMEt", nullptr, 1},       {45, "EMD", nullptr, 1},
    {46, "EMDi", nullptr, 1},       {47, "EMDt", nullptr, 1},
    {50, "EMH", nullptr, 1},        {51, "EMHi", nullptr, 1},
    {52, "EMHt", nullptr, 1},       {53, "EMHfX", nullptr, 1},
    {55, "EMB", nullptr, 1},        {56, "EMBi", nullptr, 1},
    {57, "EMBt", nullptr, 1},       {60, "J00", nullptr, 1},
    {61, "J01", nullptr, 1},        {62, "J10", nullptr, 1},
    {63, "J11", nullptr, 1},        {64, "EMJE", nullptr, 1},
    {65, "EMJH", nullptr, 1},       {70, "EMuf", nullptr, 0},
    {71, "EMui", nullptr, 0},       {72, "EMut", nullptr, 0},
    {73, "EMSf", nullptr, 1},       {74, "EMSi", nullptr, 1},
    {75, "EMSt", nullptr, 1},       {76, "EMStrsf", nullptr, 2},
    {77, "EMStrsi", nullptr, 2},    {78, "EMStrst", nullptr, 2},
    {80, "eps800FEM", nullptr, 2},  {81, "eps801FEM", nullptr, 2},
    {82, "eps810FEM", nullptr, 2},  {83, "eps811FEM", nullptr, 2},
    {85, "eps800inc", nullptr, 2},  {86, "eps801inc", nullptr, 2},
    {87, "eps810inc", nullptr, 2},  {88, "eps811inc", nullptr, 2},
    {90, "sig00FEM", nullptr, 2},   {91, "sig01FEM", nullptr, 2},
    {92, "sig10FEM", nullptr, 2},   {93, "sig11FEM", nullptr, 2},
    {95, "sig00inc", nullptr, 2},   {96, "sig01inc", nullptr, 2},
    {97, "sig10inc", nullptr, 2},   {98, "sig11inc", nullptr, 2},
    {106, "PML_S1", nullptr, -1},   {107, "PML_S2", nullptr, -1},
    {108, "PML_S3", nullptr, -1},   {109, "SIGMA00", nullptr, 2},
    {110, "SIGMA01", nullptr, 2},   {111, "SIGMA10", nullptr, 2},
    {112, "SIGMA11", nullptr, 2},   {120, "Z", nullptr, -1},
    {121, "1/Z", nullptr, -1},      {122, "EMuEf", nullptr, 0},
    {123, "EMuEi", nullptr, 0},     {124, "EMuEt", nullptr, 0},
    {125, "EMuHf", nullptr, 0},     {126, "EMuHi", nullptr, 0},
    {127, "EMuHt", nullptr, 0}};

// Scans the whole table, since the numbers have gaps and cannot serve as an index. A number in a
// gap, such as 43, gives null.
const PhyFEntry* findPhyFEntry(int value) {
  for (const PhyFEntry& entry : kPhyFTable)
    if (entry.value == value) return &entry;
  return nullptr;
}

// The spellings of field kinds in form and configuration files: not every kind has one, and some
// have aliases. "Void" and "None" are read before this table.
struct PhyFSpelling {
  const char* word;
  int value;
};

// Several words may share one number, as EME, EMEf and EMEs all give 40. A kind without a row,
// such as WaveSpeed, can still be read by its number, 17.
const PhyFSpelling kPhyFSpellings[] = {
    {"Disp", 1},       {"Vel", 2},        {"StrnL", 3},      {"plm", 4},        {"StrsL", 5},
    {"Rho", 7},        {"ID", 8},         {"BDM", 18},       {"BDKappa", 19},   {"StrsElasL", 6},
    {"T", 9},          {"q", 10},         {"uEnergy", 11},   {"kEnergy", 12},   {"tEnergy", 13},
    {"dampingF", 14},  {"conc", 15},      {"concFlx", 16},   {"EME", 40},       {"EMEf", 40},
    {"EMEs", 40},      {"EMD", 45},       {"EMDf", 45},      {"EMDs", 45},      {"EMH", 50},
    {"EMHf", 50},      {"EMHs", 50},      {"EMB", 55},       {"EMBf", 55},      {"EMBs", 55},
    {"RTEI", 20},      {"EMEi", 41},      {"EMDi", 46},      {"EMHi", 51},      {"EMBi", 56},
    {"EMEt", 42},      {"EMDt", 47},      {"EMHt", 52},      {"EMHfX", 53},     {"EMBt", 57},
    {"EMJE", 64},      {"EMJH", 65},      {"EMuf", 70},      {"EMus", 70},      {"EMui", 71},
    {"EMut", 72},      {"EMuEf", 122},    {"EMuEs", 122},    {"EMuEi", 123},    {"EMuEt", 124},
    {"EMuHf", 125},    {"EMuHs", 125},    {"EMuHi", 126},    {"EMuHt", 127},    {"EMSf", 73},
    {"EMSs", 73},      {"EMSi", 74},      {"EMSt", 75},      {"EMStrsf", 76},   {"EMStrss", 76},
    {"EMStrsi", 77},   {"EMStrst", 78}};

std::vector<std::pair<int, std::string>> fullPhyFShortNames() {
  std::vector<std::pair<int, std::string>> names;
  for (const PhyFEntry& entry : kPhyFTable) names.emplace_back(entry.value, entry.name);
  return names;
}

// The short names the writers use; filled with the full table on first use.
std::map<int, std::string>& phyFNames() {
  // Filled by the lambda on the first call, so static initializers that run early also find a full
  // map.
  static std::map<int, std::string> names = [] {
    std::map<int, std::string> full;
    for (const PhyFEntry& entry : kPhyFTable) full[entry.value] = entry.name;
    return full;
  }();
  return names;
}

// Whether the names differ from the full table: only setPhyFShortNames changes them.
bool phyFNamesReplaced = false;

// Clears first, so a kind absent from the new list loses its name and getPhyFName stops on it.
// When a number occurs twice the later name wins. The replaced flag is left to the callers,
// because the restore also comes through here.
void installPhyFShortNames(const std::vector<std::pair<int, std::string>>& names) {
  phyFNames().clear();
  for (const auto& entry : names) phyFNames()[entry.first] = entry.second;
}

// The names are a constant table: a reset brings back the whole table, never an empty or a
// partial one. A table that was never replaced is left as it is, since a fuzzing harness resets
// before every input and rebuilding it was most of the reset's cost.
void restorePhyFShortNames() {
  if (!phyFNamesReplaced) return;
  installPhyFShortNames(fullPhyFShortNames());
  phyFNamesReplaced = false;
}

const StateResetRegistrar kPhyFNamesReset("field-kind names", StateScope::PerProcess,
                                          &restorePhyFShortNames);

[[noreturn]] void failNoPhyFName(int value) {
  console() << "phyF\t" << value;
  QB_FATAL("invalid phyF\n");
}

} // namespace

// The flag has to be set here; otherwise restorePhyFShortNames would return early and the
// replacement would outlive the reset.
void setPhyFShortNames(const std::vector<std::pair<int, std::string>>& names) {
  installPhyFShortNames(names);
  phyFNamesReplaced = true;
}

void resetPhyFShortNames() { restorePhyFShortNames(); }

phyF read_phyFld(const std::string& word) {
  if (word == "-1") return pf_None;
  // Zero must be caught here, because the number branch below accepts only non-zero values.
  if (word == "0" || word == "Void") return pf_Void;
  if (word == "None") return pf_None;
  // A word that begins with a number (optional sign, digits) names the kind by that number.
  std::size_t start = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
  // A lone sign or an empty word fails the length test and goes on to the spelling table, where it
  // matches nothing and ends in the error.
  if (start < word.size() && word[start] >= '0' && word[start] <= '9') {
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number look too large.
    errno = 0;
    // Parsing stops at the first character that is not a digit, so "12abc" reads as 12.
    const long number = std::strtol(word.c_str(), nullptr, 10);
    // Where long has 64 bits, 3000000000 parses without an error yet does not fit an int, hence
    // the explicit range. The lower limit is written as a subtraction because 2147483648 may not
    // fit a long.
    const bool fits = errno == 0 && number >= -2147483647L - 1 && number <= 2147483647L;
    // The number is not looked up in the kind table: "43" comes back as 43, although
    // isPhyFKind(43) is false. A zero such as "00" is refused here and falls through to the error.
    if (fits && number != 0) return static_cast<phyF>(number);
  }
  // The comparison is exact and case-sensitive, so "vel" does not match "Vel".
  for (const PhyFSpelling& spelling : kPhyFSpellings)
    if (word == spelling.word) return static_cast<phyF>(spelling.value);
  console() << "buf\t" << word << "\n";
  QB_RAISED_ERROR("read_phyFld cannot read fld!\n");
}

phyF readPhyF(std::istream& in, bool withComments) {
  if (withComments) return read_phyFld(readValueOrFatal<std::string>(in));
  std::string word;
  in >> word;
  // When the stream has no word left, the word is empty and read_phyFld raises its error.
  return read_phyFld(word);
}

bool isPhyFKind(int value) { return findPhyFEntry(value) != nullptr; }

void getPhyFName(phyF value, std::string& out, int printOption) {
  const int v = static_cast<int>(value);
  // Short names come from the replaceable map, so setPhyFShortNames affects this branch but not
  // the LaTeX symbols below. An unnamed number inside 40 to 112, such as 43, passes the range test
  // and then stops for want of a map entry.
  if (printOption == 1 || (v >= 40 && v <= 112)) {
    const auto it = phyFNames().find(v);
    if (it == phyFNames().end()) failNoPhyFName(v);
    out = it->second;
    return;
  }
  // Numbers outside -1 to 16 are turned into a null entry without a search, so they share the
  // error path with rows that have no symbol.
  const PhyFEntry* entry = (v >= -1 && v <= 16) ? findPhyFEntry(v) : nullptr;
  if (entry == nullptr || entry->latex == nullptr) {
    // The stream writer writes the short name, and stops itself when there is none.
    console() << "phyF\t" << value;
    QB_RAISED_ERROR("unknown phyF!\n");
  }
  out = entry->latex;
}

int getPhyFTensorOrder(phyF value) {
  const int v = static_cast<int>(value);
  // Whole ranges, unnamed numbers included.
  if (v >= 40 && v <= 65) return 1;
  // The ranges answer before the table is asked: 84 has no row but gives 2 here, as 43 gives 1
  // above.
  if (v >= 80 && v <= 98) return 2;
  const PhyFEntry* entry = findPhyFEntry(v);
  // Rows marked -1, such as WaveSpeed (17) and PML_S1 (106), are known kinds without an order and
  // raise the same error as unknown numbers.
  if (entry == nullptr || entry->order < 0) QB_RAISED_ERROR("unknown phyF!\n");
  return entry->order;
}

int getPhyFTensorType(phyF value) {
  const int v = static_cast<int>(value);
  return (v == 3 || v == 5 || v == 6) ? 1 : 0;
}

namespace {

[[noreturn]] void unknownPrintOption() { QB_RAISED_ERROR("unknown print option!\n"); }

// LaTeX decorations of a computation type: text goes between before and after.
struct CompTDecoration {
  compT value;
  const char* before;
  const char* after;
};

// A mixed type carries only its spatial decoration, so DXDT has the same strings as DX; the dot
// comes from timeDerivativeSymbol. DT and DT2 need their empty rows, since a type without a row
// ends in the error of compTSymbol.
const CompTDecoration kCompTDecorations[] = {
    {DT, "", ""},                             {DT2, "", ""},
    {DX, "{\\nabla ", "}"},                   {DXDT, "{\\nabla ", "}"},
    {DXY, "{\\nabla \\otimes \\nabla ", "}"}, {DXSym, "{\\symgrad ", "}"},
    {DXSymDT, "{\\symgrad ", "}"},            {Src, "{\\source{ ", " }}"},
    {TFlux, "{\\tflux{ ", " }}"},             {TFluxStar, "{\\tfluxS{ ", " }}"},
    {TFluxExact, "{\\tfluxExact{ ", " }}"},   {XFlux, "{\\xflux{ ", " }}"},
    {XFluxStar, "{\\xfluxS{ ", " }}"},        {XFluxExact, "{\\xfluxExact{ ", " }}"},
    {Star, "{", "^\\star}"},                  {StarDot, "{", "^{\\star d}}"},
    {Exact, "{\\Exact{ ", " }}"},             {TFluxDT, "{\\dttflux{ ", " }}"},
    {XFluxDiv, "{\\dxxflux{ ", " }}"},        {StarMV, "{", "^{SMV}}"},
    {EMV, "{", "^{EMV}}"},                    {SME, "{", "^{SME}}"},
    {Visual, "{Vis{ ", " }}"},                {DTVisual, "{DTVis{ ", " }}"},
    {Proj, "{\\proj{ ", " }}"},               {Div, "{\\nabla . ", "}"},
    {DivDT, "{\\nabla . ", "}"},              {Curl, "{\\nabla \\times ", "}"},
    {CurlDT, "{\\nabla \\times ", "}"},       {Laplacian, "{\\Delta ", "}"},
    {DXDiv, "{\\nabla \\otimes \\nabla . ", "}"}};

}  // namespace

void timeDerivativeSymbol(compT value, const std::string& text, std::string& out, int printOption,
                          bool wrap) {
  // Checked before the Val shortcut, so a bad option raises even when the text would be left
  // alone.
  if (printOption != 0 && printOption != 1) unknownPrintOption();
  if (value == Val) {
    out = text;
    return;
  }
  if (printOption == 1) {
    std::string name;
    compTName(name, value);
    // Without wrap the text is dropped and only the type's name is returned, so the caller has to
    // place the field name itself.
    out = wrap ? "{" + name + " " + text + " }" : name;
    return;
  }
  // Only the time part is drawn here. For DXDT and text "u" the result is "{\dot{ u }}", which
  // compTSymbol can then wrap as "{\nabla {\dot{ u }}}".
  switch (value) {
  case DT:
  case DXDT:
  case DXSymDT:
  case DivDT:
  case CurlDT: out = "{\\dot{ " + text + " }}"; return;
  case DT2: out = "{\\ddot{ " + text + " }}"; return;
  default: out = text; return;
  }
}

void compTSymbol(compT value, const std::string& text, std::string& out, int printOption) {
  if (printOption != 0 && printOption != 1) unknownPrintOption();
  if (printOption == 1 || value == Val) {
    out = text;
    return;
  }
  for (const CompTDecoration& d : kCompTDecorations)
    if (d.value == value) {
      // The joined string is complete before it is assigned, so text and out may be the same
      // string.
      out = d.before + text + d.after;
      return;
    }
  // Types between the named ranges have no writer name; theirs stays empty.
  const int v = static_cast<int>(value);
  std::string name;
  if ((v >= 0 && v <= 41) || (v >= 50 && v <= 57)) compTName(name, value);
  console() << "cT\t" << v << "\t" << name;
  QB_RAISED_ERROR("unknown compT!\n");
}

// These are the five types that starCompT2BaseOrNone maps to a base, so a change to one switch
// must be made in the other.
bool isStarCompT(compT value) {
  switch (value) {
  case TFluxStar:
  case XFluxStar:
  case Star:
  case StarDot:
  case DXSymStar: return true;
  default: return false;
  }
}

compT starCompT2BaseOrNone(compT value) {
  switch (value) {
  case TFluxStar: return TFlux;
  case XFluxStar: return XFlux;
  case Star: return Val;
  case StarDot: return DT;
  case DXSymStar: return DXSym;
  // starCompT2Base compares with this same 57 to detect that no base was found, so both places
  // have to change together.
  default: return static_cast<compT>(57);
  }
}

// The default loses information: DX gives Star, and starCompT2BaseOrNone turns Star into Val, not
// back into DX. The four listed types do survive the round trip.
compT baseCompT2Star(compT value) {
  switch (value) {
  case DT: return StarDot;
  case TFlux: return TFluxStar;
  case XFlux: return XFluxStar;
  case DXSym: return DXSymStar;
  default: return Star;
  }
}

// As with the star map, the default is not reversible: DT gives Exact, which exactCompT2Base reads
// as Val.
compT baseCompT2Exact(compT value) {
  switch (value) {
  case TFlux: return TFluxExact;
  case XFlux: return XFluxExact;
  default: return Exact;
  }
}

bool starCompT2Base(compT star, compT& base) {
  // Handled first because starCompT2BaseOrNone answers 57 for StarMV, which would be reported as
  // no base.
  if (star == StarMV) {
    base = Val;
    return true;
  }
  base = starCompT2BaseOrNone(star);
  if (base != static_cast<compT>(57)) return true;
  // Overwrites the 57 stored above with the input, so the caller never receives the marker as a
  // type.
  base = star;
  return false;
}

// Unlike starCompT2Base, a failed look-up does not write to base, so the caller must have set it
// beforehand or test the answer.
bool exactCompT2Base(compT exact, compT& base) {
  switch (exact) {
  case TFluxExact: base = TFlux; return true;
  case XFluxExact: base = XFlux; return true;
  case Exact: base = Val; return true;
  default: return false;
  }
}

// Relies on the flux enumerators being consecutive; a type inserted between TFlux and XFluxExact
// would count as a flux.
bool isFluxCompT(compT value) { return value >= TFlux && value <= XFluxExact; }

bool isEMEnergyPhyF(phyF value) {
  const int v = static_cast<int>(value);
  // The ranges stop short of their neighbours: 76 to 78 are second-order tensors, and 120 and 121
  // have no tensor order.
  return (v >= 70 && v <= 75) || (v >= 122 && v <= 127);
}

// A total field is not its own base here: EME itself gives pf_Void, so callers can use that answer
// to tell incident and transmitted fields from the rest.
phyF emBaseFieldOf(phyF value) {
  switch (value) {
  case pf_EMEi:
  case pf_EMEt: return pf_EME;
  case pf_EMDi:
  case pf_EMDt: return pf_EMD;
  case pf_EMHi:
  case pf_EMHt: return pf_EMH;
  case pf_EMBi:
  case pf_EMBt: return pf_EMB;
  default: return pf_Void;
  }
}

// Two calls take Val to DT and then DT2; a third raises, as there is no higher time derivative.
compT getDTType(compT value) {
  switch (value) {
  case Val: return DT;
  case DT: return DT2;
  case DX: return DXDT;
  case DXSym: return DXSymDT;
  case Div: return DivDT;
  case Curl: return CurlDT;
  default: QB_RAISED_ERROR("getDTType cannot produce DT\n");
  }
}

// Agrees with getDTType in either order: Val to DT to DXDT here, or Val to DX and then DXDT there.
// A second gradient gives DXY, and a third raises.
compT getDXType(compT value) {
  switch (value) {
  case Val: return DX;
  case DT: return DXDT;
  case DX: return DXY;
  case Div: return DXDiv;
  default: QB_RAISED_ERROR("getDXType cannot produce DX\n");
  }
}

compT getDivType(compT value) {
  switch (value) {
  case Val: return Div;
  case DT: return DivDT;
  // The divergence of a gradient and that of a divergence both map to Laplacian.
  case DX:
  case Div: return Laplacian;
  default: QB_RAISED_ERROR("getDivType cannot produce DDivX\n");
  }
}

}  // namespace qb

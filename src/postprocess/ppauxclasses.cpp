/*
 * Reads the post-processing selections of a run and turns their small enumerations into text and
 * back. A PP_FldPosMap is filled first, giving each field a position; a PP_CompTypes4FldPos
 * pointing at that map then reads its entries, looks each field up and files the computation types
 * under the position found. Code can also add a computation through addRequest, which extends the
 * shared map where the reader would stop. Both ways derive the basis flags from the computation
 * types through setFlagsOf. The slice print options are read on their own and share only the block
 * reader and its stop on bad input.
 */
#include "postprocess/ppauxclasses.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>
#include <type_traits>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

// Indexed by the ctpT value, so the order must follow the enumeration. These are also the words
// accepted in the input, so changing one changes what input is understood. A new type needs its
// name here: an entry left out would be a null pointer, which readCtpT compares with.
const char* const kCtpTNames[ctp_SIZE] = {"val", "DT",    "DX",    "Div", "Curl", "SDX",
                                          "D2T", "DTDX", "DTSDX", "D2X", "Lap"};
const char* const kIntKindNames[4] = {"pr_int", "pr_pp", "ref_int", "ref_pp"};
const char* const kPpfTNames[ppft_SIZE] = {"BC", "Hole", "BetweenSubDomains", "FractureLike",
                                           "Zero"};

// Does not return, which lets callers end on it without giving a value.
[[noreturn]] void invalidValue(int value) {
  console() << value << "\n";
  QB_FATAL("invalid dat\n");
}

// The flags a computation type needs of the basis.
void setFlagsOf(int type, bool& v, bool& D, bool& D2, bool& spatialD2) {
  // The tests rest on the numbering of ctpT: 1 to 5 need first derivatives, 6 to 10 second ones,
  // so a new type has to be placed in its range. Flags are only raised here; a caller that wants a
  // fresh result clears them first, as updateFlags does.
  if (type == ctp_val) v = true;
  else if (type >= ctp_DT && type <= ctp_SDX) D = true;
  else if (type >= ctp_D2T && type <= ctp_Lap) D2 = true;
  // D2X and Lap raise both D2 and spatialD2, while D2T, DTDX and DTSDX raise D2 alone.
  if (type == ctp_D2X || type == ctp_Lap) spatialD2 = true;
}

// A boolean word by its first character; any other leaves the value.
void readFirstCharacterFlag(std::istream& in, bool& value) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) return;
  // Case matters and only these four characters count, so "yes" and "1" set the flag, while "Yes"
  // or "true" leaves it as it was.
  if (word[0] == 'y' || word[0] == '1') value = true;
  else if (word[0] == 'n' || word[0] == '0') value = false;
}

// Consumes the word it checks, so the caller goes on with the token after it.
void expectToken(std::istream& in, const char* word, const char* message) {
  if (readCommentedToken(in) != word) QB_FATAL(message);
}

BlockFailure invalidOption() { return BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"); }

}  // namespace

void ctpTName(int value, std::string& text) {
  if (value < 0 || value >= ctp_SIZE) invalidValue(value);
  text = kCtpTNames[value];
}

void ppIntKindName(int value, std::string& text) {
  // Unlike the two other name functions this one does not stop: text keeps what it held, so the
  // caller should give it a sensible value beforehand.
  if (value < 0 || value > 3) {
    console() << "dat\t" << value << "\n";
    return;
  }
  text = kIntKindNames[value];
}

void ppfTName(int value, std::string& text) {
  if (value < 0 || value >= ppft_SIZE) invalidValue(value);
  text = kPpfTNames[value];
}

// The name is looked up before anything is written, so a value without a name, ctp_SIZE included,
// stops with out untouched.
std::ostream& operator<<(std::ostream& out, ctpT value) {
  std::string text;
  ctpTName(value, text);
  return out << text;
}

std::ostream& operator<<(std::ostream& out, ppfT value) {
  std::string text;
  ppfTName(value, text);
  return out << text;
}

// On a miss value is left alone and the caller decides what to do; the computation type reader
// stops the run. Names must match exactly, including case.
bool readCtpT(const std::string& name, int& value) {
  for (int i = 0; i < ctp_SIZE; ++i)
    if (name == kCtpTNames[i]) {
      value = i;
      return true;
    }
  return false;
}

bool readPpfT(const std::string& name, int& value) {
  for (int i = 0; i < ppft_SIZE; ++i)
    if (name == kPpfTNames[i]) {
      value = i;
      return true;
    }
  // An unknown name has no value to report, so the number written is ppft_SIZE, which is 5. The
  // call does not return, so this function never gives false.
  invalidValue(ppft_SIZE);
}

// ---- position map ----

int PP_FldPosMap::position(const PhyFldC& key) const {
  const auto it = phyName2Pos.find(key);
  return it == phyName2Pos.end() ? -1 : it->second;
}

namespace {

// A position word: it must begin with an integer (the rest is ignored), which may not be negative.
int readPositionWord(const std::string& word) {
  std::istringstream text(word);
  int position = 0;
  // Extraction takes the leading digits, so "3x" gives 3, while "x3" or an empty word stops.
  if (!(text >> position)) {
    console() << "buf2\t" << word << "\n";
    QB_FATAL("Invalid buf2\n");
  }
  if (position < 0)
    QB_FATAL("the field position " + std::to_string(position) + " of a position map is negative\n");
  return position;
}

void readPositionEntries(std::istream& in, PP_FldPosMap& map) {
  expectToken(in, "{", "pos2phyName should start with {");
  // Both directions are emptied together, so the block replaces an earlier map instead of adding
  // to it.
  map.pos2phyName.clear();
  map.phyName2Pos.clear();
  for (std::string word = readCommentedToken(in); word != "}"; word = readCommentedToken(in)) {
    const int position = readPositionWord(word);
    expectToken(in, "{", "Before pfc there should be {\n");
    expectToken(in, "pfc", "Before pfc there should be pfc \n");
    PhyFldC key(0, 0);
    // The two label words are skipped without a check, whereas readSelectionEntries insists on
    // "phy" and "cT".
    readCommentedToken(in);  // the field label
    key.phyF = readPhyF(in, true);
    readCommentedToken(in);  // the component-type label
    in >> key.cT;
    expectToken(in, "}", "After pfc there should be }\n");
    // The two maps are written side by side because position() searches by field and the printed
    // list goes by position; a change to one has to be made in the other.
    map.pos2phyName.insert_or_assign(position, key);
    map.phyName2Pos.insert_or_assign(key, position);
  }
}

}  // namespace

std::istream& operator>>(std::istream& in, PP_FldPosMap& map) {
  KeywordBlock block("field position map");
  block.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .endOfInput(invalidOption())
      .unknownWords(invalidOption())
      .key("pos2phyName", [&map](std::istream& s) { readPositionEntries(s, map); });
  block.read(in);
  return in;
}

std::ostream& operator<<(std::ostream& out, const std::map<int, PhyFldC>& map) {
  out << "\nsz\t" << map.size() << std::endl;
  for (const auto& [position, key] : map) out << position << " -> \n\t" << key << std::endl;
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::map<PhyFldC, int>& map) {
  out << "\nsz\t" << map.size() << std::endl;
  for (const auto& [key, position] : map) out << key << " -> \n\t" << position << std::endl;
  return out;
}

// ---- computation types of one field ----

namespace {

void readCompTypeNames(std::istream& in, PP_CompTypes& block) {
  block.compTypes.clear();
  expectToken(in, "{", "istream should start with {");
  block.compTypeNames.clear();
  for (std::string name = readCommentedToken(in); name != "}"; name = readCommentedToken(in)) {
    int type = 0;
    if (!readCtpT(name, type)) {
      console() << "buf2\t" << name << "\n";
      QB_FATAL("Invlaid computation type\n");
    }
    // Flags already raised by earlier v, D or D2 keys stay raised; a listed type can only add to
    // them.
    setFlagsOf(type, block.v, block.D, block.D2, block.spatialD2);
    // compTypesGiven keeps the request as written, while compTypes may gain prerequisites below.
    // compTypeNames gets its entry in the same step, so it runs parallel to the types as given,
    // not to compTypes.
    block.compTypesGiven.push_back(type);
    block.compTypes.push_back(type);
    block.compTypeNames.emplace_back(kCtpTNames[type]);
  }
  // Prerequisites first: the symmetric gradients are formed from the full ones.
  std::vector<int>& types = block.compTypes;
  const auto holds = [&types](int t) { return std::find(types.begin(), types.end(), t) != types.end(); };
  // A list of SDX alone becomes compTypes {DX, SDX}, with compTypesGiven still {SDX}. The inserted
  // types need no flag call: DX needs D just as SDX does, and DTDX needs D2 just as DTSDX does.
  if (holds(ctp_SDX) && !holds(ctp_DX)) types.insert(types.begin(), ctp_DX);
  if (holds(ctp_DTSDX) && !holds(ctp_DTDX)) types.insert(types.begin(), ctp_DTDX);
}

}  // namespace

std::istream& operator>>(std::istream& in, PP_CompTypes& block) {
  KeywordBlock reader("computation type block");
  reader.words(BlockTokens::Commented)
      .opening(BlockOpen::ReadOrEmpty, BlockFailure("istream should start with {"))
      .endOfInput(invalidOption())
      .unknownWords(invalidOption())
      .key("v", [&block](std::istream& s) { readFirstCharacterFlag(s, block.v); })
      .key("D", [&block](std::istream& s) { readFirstCharacterFlag(s, block.D); })
      .key("D2", [&block](std::istream& s) { readFirstCharacterFlag(s, block.D2); })
      .key("compTypes", [&block](std::istream& s) { readCompTypeNames(s, block); });
  reader.read(in);
  return in;
}

// ---- field selection ----

void PP_CompTypes4FldPos::addRequest(const PhyFldC& K, int s) {
  // The map is both read and extended here, so it has to be attached first. Anything else that
  // uses the same map sees the added field.
  QB_CHECK(fldPosMap != nullptr, "set maps before coming to the function\n");
  int p = fldPosMap->position(K);
  if (p < 0) {
    // The number of known fields serves as the next free position: with 0, 1 and 2 taken the new
    // field gets 3. This relies on positions being numbered from 0 without gaps.
    p = static_cast<int>(fldPosMap->phyName2Pos.size());
    fldPosMap->phyName2Pos[K] = p;
    fldPosMap->pos2phyName.insert_or_assign(p, K);
  }
  if (static_cast<int>(compTypes4Pos.size()) < p + 1)
    compTypes4Pos.resize(static_cast<std::size_t>(p) + 1);
  // Taken after the resize, which may move the records and would leave an earlier reference
  // dangling.
  std::vector<int>& types = compTypes4Pos[static_cast<std::size_t>(p)].compTypes;
  // A type already present is not added again, so repeating a request changes nothing. Only
  // compTypes grows; compTypesGiven, the labels and posCtPairs keep describing what was read.
  if (std::find(types.begin(), types.end(), s) == types.end()) types.push_back(s);
  updateFlags();
}

void PP_CompTypes4FldPos::updateFlags() {
  // Everything is cleared and rebuilt from compTypes, since setFlagsOf only raises flags. A flag
  // that only a v, D or D2 key had raised is therefore lost at this point.
  v = D = D2 = spatialD2 = false;
  for (PP_CompTypes& record : compTypes4Pos) {
    record.v = record.D = record.D2 = record.spatialD2 = false;
    for (int s : record.compTypes) setFlagsOf(s, record.v, record.D, record.D2, record.spatialD2);
    v = v || record.v;
    D = D || record.D;
    D2 = D2 || record.D2;
    spatialD2 = spatialD2 || record.spatialD2;
  }
}

namespace {

void readSelectionEntries(std::istream& in, PP_CompTypes4FldPos& selection) {
  selection.numEntries = 0;
  selection.compTypes4Pos.clear();
  selection.v = selection.D = selection.D2 = selection.spatialD2 = false;
  expectToken(in, "{", "compTypes_4_fldPos should start with {");
  const char* const keyMessage =
      "key for information about computation should start with phyF (val) cT (val)\n";
  const auto expectLabel = [&in, keyMessage](const char* label) {
    const std::string word = readCommentedToken(in);
    if (word == label) return;
    console() << "buf2\t" << word << "\n";
    QB_FATAL(keyMessage);
  };
  for (std::string word = readCommentedToken(in); word != "}"; word = readCommentedToken(in)) {
    if (word != "{") QB_FATAL("PhyFldC should start with {");
    expectToken(in, "pfc", "Before pfc there should be pfc \n");
    PhyFldC key(0, 0);
    expectLabel("phy");
    key.phyF = readPhyF(in, true);
    expectLabel("cT");
    in >> key.cT;
    expectToken(in, "}", "PhyFldC should end with }");
    PP_CompTypes record;
    in >> record;
    // The map is only consulted here, never extended, so the position map must be complete before
    // the selection is read.
    const int position = selection.fldPosMap->position(key);
    if (position < 0) {
      std::ostringstream text;
      text << "the field selection asks for (" << key << "), which its position map does not hold\n";
      QB_FATAL(text.str());
    }
    getPhyFName(key.phyF, record.phyFText, 1);
    compTName(record.cTText, key.cT);
    record.labels.clear();
    // Goes by the names as listed, so a prerequisite that was put in automatically gets no label.
    for (const std::string& name : record.compTypeNames)
      record.labels.push_back("(" + record.phyFText + "," + record.cTText + "," + name + ")");
    // Pairs come from the types as given. A field at position 2 asking for SDX adds the single
    // pair (2, 5), although its record also computes DX.
    for (int type : record.compTypesGiven) selection.posCtPairs.emplace_back(position, type);
    selection.v = selection.v || record.v;
    selection.D = selection.D || record.D;
    selection.D2 = selection.D2 || record.D2;
    selection.spatialD2 = selection.spatialD2 || record.spatialD2;
    ++selection.numEntries;
    // The list is as long as the highest position needs: a first entry at position 3 makes four
    // records, with 0 to 2 empty. numEntries counts the entries read and so can be smaller than
    // this length.
    if (static_cast<int>(selection.compTypes4Pos.size()) < position + 1)
      selection.compTypes4Pos.resize(static_cast<std::size_t>(position) + 1);
    // The move empties the record, so the labels, pairs and union flags have to be taken from it
    // before this step.
    selection.compTypes4Pos[static_cast<std::size_t>(position)] = std::move(record);
  }
}

}  // namespace

std::istream& operator>>(std::istream& in, PP_CompTypes4FldPos& selection) {
  selection.posCtPairs.clear();
  // Entries are placed by looking their fields up in the map, so without one there is nowhere to
  // put them and reading stops before any token is consumed.
  if (selection.fldPosMap == nullptr) QB_FATAL("set maps before coming to the function\n");
  KeywordBlock block("field selection");
  block.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .endOfInput(invalidOption())
      .unknownWords(invalidOption())
      .key("compTypes_4_fldPos",
           [&selection](std::istream& s) { readSelectionEntries(s, selection); });
  block.read(in);
  // Counted once the whole block is read, to agree with the pairs collected by the entry reader.
  selection.numPosCtPairs = static_cast<int>(selection.posCtPairs.size());
  return in;
}

// ---------------------------------------------------------------------------------------------------
// Slice print options

namespace {

// An int value: a word that is no int stops; at the end of the input the value stays.
void readOptionInt(std::istream& in, int& value) {
  std::string token;
  // Only a word that fails to convert stops; other outcomes fall through, with value as the reader
  // left it.
  if (readValueSkipComments<int>(in, value, token) == kTokenUnconverted) {
    console() << "buf\n" << token << "\n";
    QB_FATAL("invalid file format for reading integer\n");
  }
}

// A boolean by its first character; any other leaves the value.
void readOptionFlag(std::istream& in, bool& value) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) return;
  if (word[0] == 'y' || word[0] == '1') value = true;
  else if (word[0] == 'n' || word[0] == '0') value = false;
}

// Stream formatting keeps small numbers legible in messages: -1e-9 appears as -1e-09, where
// std::to_string would show -0.000000.
std::string numberText(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

template <class T>
std::string listText(const std::vector<T>& values) {
  // The values 1, 2 and 3 give "{ 1 2 3 }", and an empty list gives "{ }".
  std::ostringstream out;
  out << "{";
  for (const T& v : values) out << " " << v;
  out << " }";
  return out.str();
}

// The record holds one value per axis: a longer list stops.
template <class T>
void checkAxisList(const std::string& key, const std::vector<T>& values) {
  if (values.size() > 3)
    QB_FATAL("the key " + key + " gives " + listText(values) + ", more than three axes\n");
}

// Reads into a temporary list and checks its length before copying, because target has room for
// exactly three values. A shorter list sets the leading axes only: two values change x and y and
// leave the third as it was.
template <class T>
void readAxisList(std::istream& in, const std::string& key, std::array<T, 3>& target) {
  std::vector<T> values;
  if constexpr (std::is_same<T, int>::value) readVectorInt(in, values);
  else readVectorDouble(in, values);
  checkAxisList(key, values);
  for (std::size_t i = 0; i < values.size(); ++i) target[i] = values[i];
}

}  // namespace

// The options are not reset first, so a block only overrides the keys it names, and an empty block
// keeps the values the caller passed in.
std::istream& operator>>(std::istream& in, SlicePrintOptions& o) {
  const BlockFailure invalidOption("invalid option\n", BlockStop::Fatal, "buf:\t");
  KeywordBlock block("slice print options");
  block.words(BlockTokens::Commented)
      .opening(BlockOpen::ReadOrEmpty, BlockFailure("istream should start with {"))
      .endOfInput(invalidOption)
      .unknownWords(invalidOption)
      .key("spaceDim", [&o](std::istream& s) { readOptionInt(s, o.spaceDim); })
      .key("b_print_slice_coef_Paraview",
           [&o](std::istream& s) { readOptionFlag(s, o.b_print_slice_coef_Paraview); })
      .key("b_print_slice_coef_Pavro",
           [&o](std::istream& s) { readOptionFlag(s, o.b_print_slice_coef_Pavro); })
      .key("print_xyz_fixedTime", [&o](std::istream& s) { readOptionFlag(s, o.print_xyz_fixedTime); })
      .key("print_xyz_fixedSpace",
           [&o](std::istream& s) { readOptionFlag(s, o.print_xyz_fixedSpace); })
      .key("xyzMinAuto", [&o](std::istream& s) { readOptionFlag(s, o.xyzMinAuto); })
      .key("xyzMin", [&o](std::istream& s) { readAxisList(s, "xyzMin", o.xyzMin); })
      .key("xyzMax", [&o](std::istream& s) { readAxisList(s, "xyzMax", o.xyzMax); })
      .key("xyzDel",
           [&o](std::istream& s) {
             // The list is checked in full before any axis is written. The test is written as not
             // greater than zero so that a NaN is refused along with zero and negative spacings.
             std::vector<double> values;
             readVectorDouble(s, values);
             checkAxisList("xyzDel", values);
             // The grid set-up divides by the spacing.
             for (double v : values)
               if (!(v > 0.0))
                 QB_FATAL("the key xyzDel gives the spacing " + numberText(v) +
                          ", which must be positive\n");
             for (std::size_t i = 0; i < values.size(); ++i) o.xyzDel[i] = values[i];
             // Records that the spacing came from the input, since xyzDel counts only when this is
             // set.
             o.xyzDelGiven = true;
           })
      .key("xyz_numSegments",
           [&o](std::istream& s) {
             std::vector<int> values;
             readVectorInt(s, values);
             checkAxisList("xyz_numSegments", values);
             // A segment count becomes a point count: 10 segments on an axis give 11 points, which
             // is also the default.
             for (std::size_t i = 0; i < values.size(); ++i) o.xyz_numPts[i] = values[i] + 1;
             o.numSegmentsGiven = true;
           })
      .key("print_p_coords", [&o](std::istream& s) { readOptionFlag(s, o.print_p_coords); })
      .key("p_coords",
           [&o](std::istream& s) {
             // Starts from the present count, so that the value stays if the input ends here. The
             // option itself changes only after the checks.
             int n = o.num_p_coords;
             readOptionInt(s, n);
             if (n < 0)
               QB_FATAL("the key p_coords gives the probe count " + std::to_string(n) +
                        ", which cannot be negative\n");
             // The count comes from the input and sizes the allocation below, so it is checked
             // before the list is made.
             checkInputCount(n, "the key p_coords", "probes");
             o.num_p_coords = n;
             // Old probes, the three defaults included, are dropped. A count of 2 is then followed
             // by two coordinate lists, one for each probe, and a count of 0 by none.
             o.p_coords.assign(static_cast<std::size_t>(n), std::vector<double>());
             for (std::vector<double>& probe : o.p_coords) readVectorDouble(s, probe);
           })
      .key("is_briefOutput", [&o](std::istream& s) { readOptionFlag(s, o.is_briefOutput); })
      .key("b_print_slice_coef_ParaviewDebugExtraInfo",
           [&o](std::istream& s) { readOptionFlag(s, o.b_print_slice_coef_ParaviewDebugExtraInfo); })
      .key("time_steps_4FileO", [&o](std::istream& s) { readOptionInt(s, o.time_steps_4FileO); });
  block.read(in);
  return in;
}

}  // namespace qb

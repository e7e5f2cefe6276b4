/*
 * Reads, writes, copies and names the configuration script of a run. Reading goes down through
 * nested keyword blocks: the script hands each key to a handler, which reads a plain value, a
 * sub-configuration block or a tree of data sets and rows. The writers emit the same keys, leaving
 * out values that are unset or at a sentinel, and store computed rows as explicit lists. Each
 * sub-configuration block points back to its script for the dimension and the generated values, so
 * that pointer must follow every copy or move. Name tags must be built before they are appended to
 * a run name.
 */
#include "scriptgen/phyconfigmaker.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "scriptgen/scripterror.h"

namespace qb {

namespace {

// A double needs 17 significant digits to survive a write and a read, so 35 loses nothing; the
// price is long text, such as 0.1 appearing as 0.1000000000000000055 and further digits.
constexpr std::streamsize kScriptPrecision = 35;

// The position of a name is the numeric value of its cme_Type, for writing and for reading, so the
// order must match the enumeration and a new type needs its name at the same position.
const char* const kTypeNames[cme_SIZE] = {"d", "mc", "h", "p", "cme_pExt", "op", "ref", "hp",
                                          "flgDat"};

// Serves every type except int, words included, so a missing word is reported with this text too.
template <typename T> const char* typedReadMessage() {
  return "invalid file format for reading double\n";
}
template <> const char* typedReadMessage<int>() {
  return "invalid file format for reading integer\n";
}

// A value with comments skipped; a token that does not convert, or none, stops.
template <typename T> T readSkipping(std::istream& in) {
  T value{};
  std::string token;
  if (readValueSkipComments(in, value, token) != kTokenConverted) {
    console() << "buf\n" << token << "\n";
    QB_SCRIPT_ERROR(typedReadMessage<T>());
  }
  return value;
}

// A whitespace-separated value without comment skipping.
template <typename T> T readPlain(std::istream& in) {
  T value{};
  if (!(in >> value)) {
    console() << "buf\n\n";
    QB_SCRIPT_ERROR(typedReadMessage<T>());
  }
  return value;
}

// A count that sizes what follows: never negative, never above the input bound.
int checkedCount(int count, const std::string& key) {
  // Runs before the count sizes any list, so a bad number in the input stops here and not in an
  // allocation.
  if (count < 0)
    QB_SCRIPT_ERROR("the count after " + key + " is negative (" + std::to_string(count) + ")\n");
  checkInputCount(count, "the " + key + " entry", "entries");
  return count;
}

// The handler keeps a reference, so the target must outlive the read of the block. The target
// changes only after the value has converted.
KeywordBlock::Handler intInto(int& target) {
  return [&target](std::istream& in) { target = readSkipping<int>(in); };
}
KeywordBlock::Handler doubleInto(double& target) {
  return [&target](std::istream& in) { target = readSkipping<double>(in); };
}

// A key or value missing at the end of the input, as a typed read reports it.
BlockFailure unreadableWord() {
  return BlockFailure(typedReadMessage<std::string>(), BlockStop::Raised, "buf\n");
}

// The settings of one data-set row while it is read.
struct RowForm {
  // The defaults describe a linear row with slope 1 and offset 0, so a row that gives no vals gets
  // its own indices as values.
  double base = 10.0;
  double a = 1.0;
  double b = 0.0;
  bool linear = true;
  bool power = false;
};

// "base .. a .. b }" of the linear and power value forms.
void readValueForm(std::istream& in, RowForm& form) {
  KeywordBlock block("value form of a data-set row");
  block.opening(BlockOpen::Consumed)
      .endOfInput(unreadableWord())
      .unknownWords(BlockFailure("invalid flag\n", BlockStop::Raised))
      .key("base", doubleInto(form.base))
      .key("a", doubleInto(form.a))
      .key("b", doubleInto(form.b));
  block.read(in);
  // A base of -1 stands for e: with a = 1 and b = 0, index 2 then yields about 7.389.
  if (form.base == -1.0) form.base = std::exp(1.0);
}

// "st .. step .. en .. }": indices from st in steps up to en (by default dataSetSize of them).
void readIndexSteps(std::istream& in, int dataSetSize, std::vector<int>& indices) {
  int st = 1;
  int step = 1;
  int en = 0;
  // Needed because 0 could also be an end given in the input; only this flag tells it from the
  // default.
  bool enGiven = false;
  KeywordBlock block("index steps of a data-set row");
  block.opening(BlockOpen::Consumed)
      .endOfInput(unreadableWord())
      .warnUnknownWords("index steps of a data-set row: skipping unknown key ")
      .key("st", intInto(st))
      .key("step", intInto(step))
      .key("en", intInto(en))
      .marks(enGiven);
  block.read(in);
  if (step <= 0) QB_SCRIPT_ERROR("the step of the indices must be 1 or more, not " +
                                 std::to_string(step) + "\n");
  if (enGiven && en < st)
    QB_SCRIPT_ERROR("the indices end en " + std::to_string(en) + " lies before their start st " +
                    std::to_string(st) + "\n");
  // With st 3, step 2 and a size of 4 the end is 9, giving 3, 5, 7, 9. A size of 0 puts the end
  // one step before st, so the count below becomes 0 and the list is empty.
  if (!enGiven) en = st + step * (dataSetSize - 1);
  // The division rounds down, so an end between two steps is not reached: st 3, step 2, en 8 gives
  // 5 / 2 + 1 = 3 indices, 3, 5 and 7. The wide type keeps the difference from overflowing.
  const long long count = (static_cast<long long>(en) - st) / step + 1;
  if (count < 0)
    QB_SCRIPT_ERROR("the indices steps need a dataSetSize of 0 or more, not " +
                    std::to_string(dataSetSize) + "\n");
  checkInputCount(count, "the index steps", "indices");
  indices.clear();
  for (long long i = 0; i < count; ++i) indices.push_back(static_cast<int>(st + i * step));
}

// "<label> F (<label> j <label> m v1 .. vm)*": m -1 means dataSetSize; a set number past the end
// grows the list.
template <typename T>
void readValueSets(std::istream& in, const std::string& key, int dataSetSize,
                   std::vector<std::vector<T>>& sets) {
  // The label word is skipped without a check, as are the labels before each set number and each
  // length.
  readSkipping<std::string>(in);
  int F = checkedCount(readSkipping<int>(in), key);
  sets.assign(static_cast<std::size_t>(F), {});
  for (int read = 0; read < F; ++read) {
    readSkipping<std::string>(in);
    const int j = readSkipping<int>(in);
    if (j < 0) QB_SCRIPT_ERROR("a set number of " + key + " is negative (" + std::to_string(j) +
                               ")\n");
    // Bounds the set number before it can size the list below.
    checkInputCount(j, "the " + key + " entry", "sets");
    readSkipping<std::string>(in);
    int m = readSkipping<int>(in);
    // Must come before the count check, which would reject -1 as negative.
    if (m == -1) m = dataSetSize;
    checkedCount(m, key);
    if (j >= F) {
      F = j + 1;
      sets.resize(static_cast<std::size_t>(F));
    }
    // Taken only after the possible resize, which can move the sets and would leave an earlier
    // reference dangling. A repeated set number overwrites the earlier set.
    std::vector<T>& set = sets[static_cast<std::size_t>(j)];
    set.resize(static_cast<std::size_t>(m));
    for (T& v : set) v = readSkipping<T>(in);
  }
}

// One row: "dataSet r { key ... }".
void readRow(std::istream& in, genFlgDataSet& set, std::size_t r) {
  // Skips the word dataSet, the row number and the opening brace. Rows are thus stored in file
  // order, whatever number they carry.
  for (int i = 0; i < 3; ++i) readSkipping<std::string>(in);
  RowForm form;
  // These references hold for the whole row because the caller sizes all the lists before it reads
  // the first row.
  std::vector<int>& indices = set.indices[r];
  std::vector<double>& vals = set.vals[r];
  KeywordBlock block("data-set row");
  block.opening(BlockOpen::Consumed)
      .endOfInput(unreadableWord())
      .warnUnknownWords("data-set row: skipping unknown key ")
      .key("vals",
           [&](std::istream& s) {
             const std::string how = readSkipping<std::string>(s);
             if (how == "sz") {
               vals.assign(static_cast<std::size_t>(checkedCount(readSkipping<int>(s), "vals")),
                           0.0);
               for (double& v : vals) v = readSkipping<double>(s);
               // Keeps the listed values from being replaced by the linear form once the block has
               // been read.
               form.linear = false;
             } else if (how == "linear") {
               form.linear = true;
               readValueForm(s, form);
             } else if (how == "power") {
               form.linear = false;
               form.power = true;
               readValueForm(s, form);
             } else {
               std::cerr << "data-set row: skipping unknown vals form " << how << std::endl;
             }
           })
      .key("indices",
           [&](std::istream& s) {
             const std::string how = readSkipping<std::string>(s);
             if (how == "sz") {
               indices.assign(
                   static_cast<std::size_t>(checkedCount(readSkipping<int>(s), "indices")), 0);
               for (int& v : indices) v = readSkipping<int>(s);
             } else if (how == "step") {
               // Without an explicit end the number of indices comes from dataSetSize, which must
               // therefore stand before the rows in the input.
               readIndexSteps(s, set.dataSetSize, indices);
             } else {
               std::cerr << "data-set row: skipping unknown indices form " << how << std::endl;
             }
           })
      .key("flags",
           [&](std::istream& s) { readValueSets(s, "flags", set.dataSetSize, set.flags[r]); })
      .key("fixedVals", [&](std::istream& s) {
        readValueSets(s, "fixedVals", set.dataSetSize, set.fixedVals[r]);
      });
  block.read(in);
  // Computed only after the whole block, because vals may stand before indices in the input.
  // Indices 1, 2, 3 with a = 2 and b = 1 give 3, 5, 7; the power form with base 10, a = -1 and b =
  // 0 gives 0.1, 0.01, 0.001.
  if (form.linear) {
    vals.resize(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) vals[i] = form.a * indices[i] + form.b;
  } else if (form.power && !indices.empty()) {
    vals.resize(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
      vals[i] = std::pow(form.base, form.a * indices[i] + form.b);
  }
}

// Uses the explicit sz form, so a row that was read as a formula or as steps is written as its
// resulting numbers.
template <typename T>
void writeRowList(std::ostream& out, const char* key, const std::vector<T>& values) {
  out << key << "\tsz\t" << values.size();
  for (const T& v : values) out << "\t" << v;
  out << "\n";
}

// The caller writes the key first. The words sz and the label only fill the places that
// readValueSets skips; the set number and the lengths are what it uses.
template <typename T>
void writeValueSets(std::ostream& out, const char* label, const std::vector<std::vector<T>>& sets) {
  out << "\tsz\t" << sets.size();
  for (std::size_t j = 0; j < sets.size(); ++j) {
    out << "\n\t" << label << "\t" << j << "\tsz\t" << sets[j].size();
    for (const T& v : sets[j]) out << "\t" << v;
    out << "\n";
  }
}

} // namespace

// ---- cme_Type ----

void cme_TypeName(cme_Type type, std::string& text) {
  // The range check protects the table lookup below from a value cast from outside the
  // enumeration.
  const int value = static_cast<int>(type);
  if (value < 0 || value >= cme_SIZE) {
    console() << "type\t" << value;
    QB_SCRIPT_ERROR("invalid type\n");
  }
  text = kTypeNames[value];
}

std::string cme_TypeName(cme_Type type) {
  std::string text;
  cme_TypeName(type, text);
  return text;
}

std::istream& operator>>(std::istream& in, cme_Type& dat) {
  // If nothing can be extracted the token stays empty, matches no name and ends in the error
  // below. The comparison is exact, including case.
  std::string token;
  in >> token;
  for (int i = 0; i < cme_SIZE; ++i) {
    if (token == kTypeNames[i]) {
      dat = static_cast<cme_Type>(i);
      return in;
    }
  }
  QB_SCRIPT_ERROR("invalid opt in istream& operator>>(istream& in, cme_Type& dat)\n");
}

// ---- data sets ----

std::istream& operator>>(std::istream& in, genFlgDataSet& set) {
  // Reset so that a size left from an earlier read cannot serve this one. Rows use the size while
  // they are being read, so the key dataSetSize has to precede dataSets.
  set.dataSetSize = 0;
  KeywordBlock block("data set");
  block.opening(BlockOpen::Any, {}, unreadableWord())
      .endOfInput(unreadableWord())
      .unknownWords(BlockFailure("invalid flag\n", BlockStop::Raised, "flag\t"))
      .key("name", [&set](std::istream& s) { set.name = readSkipping<std::string>(s); })
      .key("loc", intInto(set.loc))
      .key("dataSetSize", intInto(set.dataSetSize))
      .key("dataSets", [&set](std::istream& s) {
        readSkipping<std::string>(s);
        const int N = checkedCount(readSkipping<int>(s), "dataSets");
        // Equals the length of the four lists sized below; the writer loops up to this number and
        // indexes all of them.
        set.numDataSets = N;
        const std::size_t n = static_cast<std::size_t>(N);
        set.indices.assign(n, {});
        set.vals.assign(n, {});
        set.flags.assign(n, {});
        set.fixedVals.assign(n, {});
        // The lists have their final size by now, so the references that readRow takes into them
        // stay valid.
        for (std::size_t r = 0; r < n; ++r) readRow(s, set, r);
      });
  block.read(in);
  return in;
}

// Writes the layout that the reader above accepts, with dataSetSize ahead of the rows. The four
// row lists must hold at least numDataSets entries.
std::ostream& operator<<(std::ostream& out, const genFlgDataSet& set) {
  PrecisionScope precision(out, kScriptPrecision);
  out << "{\n"
      << "name\t" << set.name << "\n"
      << "loc\t" << set.loc << "\n"
      << "dataSetSize\t" << set.dataSetSize << "\n"
      << "dataSets\tnumDataSets\t" << set.numDataSets << "\n";
  for (int r = 0; r < set.numDataSets; ++r) {
    const std::size_t k = static_cast<std::size_t>(r);
    out << "dataSet\t" << r << "\n{\n";
    writeRowList(out, "vals", set.vals[k]);
    writeRowList(out, "indices", set.indices[k]);
    out << "flags";
    writeValueSets(out, "flagSet", set.flags[k]);
    out << "\n";
    out << "\nfixedVals";
    writeValueSets(out, "fixedValset", set.fixedVals[k]);
    out << "\t}\n";
  }
  out << "}\n";
  return out;
}

// Reads words without comment skipping throughout this level, while the nested data sets do skip
// comments.
std::istream& operator>>(std::istream& in, genFlgValSet& set) {
  KeywordBlock block("genFlgVal set");
  block.words(BlockTokens::Plain)
      .opening(BlockOpen::Any, {}, unreadableWord())
      .endOfInput(unreadableWord())
      .warnUnknownWords("genFlgVal set: skipping unknown key ")
      .key("name", [&set](std::istream& s) { set.name = readPlain<std::string>(s); })
      .key("mapLoc", [&set](std::istream& s) { set.mapLoc = readPlain<int>(s); })
      .key("gFlgVals", [&set](std::istream& s) {
        // These two skipped words are the opening brace and the label sz that the writer puts
        // before the count.
        readPlain<std::string>(s);
        readPlain<std::string>(s);
        const int m = checkedCount(readPlain<int>(s), "gFlgVals");
        for (int i = 0; i < m; ++i) {
          readPlain<std::string>(s);
          const int k = readPlain<int>(s);
          if (k < 0) {
            // A data set with a negative key is read in full and thrown away, so that the stream
            // stands at the next one.
            genFlgDataSet dropped;
            s >> dropped;
          } else {
            // A repeated key reads into the existing data set, so keys absent from the later text
            // keep their earlier values, apart from dataSetSize, which is reset.
            s >> set.gFlgVals[k];
          }
        }
        // Takes the brace that closes gFlgVals. Left in the stream, it would be met by the
        // enclosing block, which has a closing brace of its own.
        readPlain<std::string>(s);
      });
  block.read(in);
  return in;
}

namespace {

// Position index of list, or null when index is outside it.
template <typename T> const T* at(const std::vector<T>& list, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(index)];
}

}  // namespace

// The value -1 selects a default: mapLoc for the key, row 0 for the row and the data set's loc for
// the position. Anything out of range returns 0.0 with found false, so callers must test found, as
// 0.0 can also be a stored value. The lookup never adds an entry to the map.
double genFlgValSet::getVal(bool& found, int key, int pos, int row) const {
  found = false;
  const auto set = gFlgVals.find(key == -1 ? mapLoc : key);
  if (set == gFlgVals.end()) return 0.0;
  const genFlgDataSet& data = set->second;
  const std::vector<double>* values = at(data.vals, row == -1 ? 0 : row);
  const double* value = values ? at(*values, pos == -1 ? data.loc : pos) : nullptr;
  if (value == nullptr) return 0.0;
  found = true;
  return *value;
}

// Follows the same defaults as getVal with one more level, the flag set. That number has no
// default, so -1 there means not found.
int genFlgValSet::getFlag(bool& found, int key, int set, int pos, int row) const {
  found = false;
  const auto entry = gFlgVals.find(key == -1 ? mapLoc : key);
  if (entry == gFlgVals.end()) return 0;
  const genFlgDataSet& data = entry->second;
  const std::vector<std::vector<int>>* sets = at(data.flags, row == -1 ? 0 : row);
  const std::vector<int>* flagSet = sets ? at(*sets, set) : nullptr;
  const int* flag = flagSet ? at(*flagSet, pos == -1 ? data.loc : pos) : nullptr;
  if (flag == nullptr) return 0;
  found = true;
  return *flag;
}

// ---- sub-configuration blocks ----

int PhySubConfigMaker::getPolyOrder(bool useHpAlways) const {
  // An order of 100 acts as a marker here and becomes -1 when there is no script or no hp entry to
  // consult.
  const int withoutHp = pOrder == 100 ? -1 : pOrder;
  if (parent == nullptr) return withoutHp;
  const auto entry = parent->genFlgVal.find(cme_hp);
  if (entry == parent->genFlgVal.end()) return withoutHp;
  bool found = false;
  const double v = entry->second.getVal(found, 1);
  if (!found) return pOrder;
  // A value of zero or less carries the order with its sign turned and applies even without
  // useHpAlways: -2 gives floor(2.1) = 2. The added 0.1 absorbs small rounding errors, so
  // -1.9999999 also gives 2.
  if (v <= 0.0) return static_cast<int>(std::floor(0.1 - v));
  // A positive value counts only on request: 3 gives floor(3.1) = 3, otherwise the block's own
  // order stays in force.
  return useHpAlways ? static_cast<int>(std::floor(v + 0.1)) : pOrder;
}

// Keys may come in any order inside the block, but refSolution depends on the script's dimension,
// which must have been read already.
void PhySubConfigMaker::read(std::istream& in) {
  KeywordBlock block("sub-configuration block");
  block.delimiters("start_subconfig", "end_subconfig")
      .opening(BlockOpen::Read,
               BlockFailure("sub_config does not start with start_subconfig\n", BlockStop::Raised),
               unreadableWord())
      .endOfInput(BlockFailure("subconfig maker does not end with end_subconfig\n",
                               BlockStop::Raised))
      .unknownWords(BlockFailure("invalid flag\n", BlockStop::Raised, "flag\t"))
      .key("star_interior", intInto(star_interior))
      .marks(starInteriorSet)
      .key("star_boundary", intInto(star_boundary))
      .marks(starBoundarySet)
      .key("basisT",
           [this](std::istream& s) {
             basisT = readSkipping<int>(s);
             // Values below 1 fall back to 6, the same value that write leaves out.
             if (basisT < 1) basisT = 6;
           })
      .key("option",
           [this](std::istream& s) {
             option.assign(static_cast<std::size_t>(checkedCount(readPlain<int>(s), "option")), 0);
             for (int& v : option) v = readPlain<int>(s);
             optionSet = true;
           })
      .key("pOrder", intInto(pOrder))
      .key("order_extrusion", intInto(order_extrusion))
      .key("tolBase", doubleInto(tolBase))
      .key("subConfigName", [this](std::istream& s) { subConfigName = readPlain<std::string>(s); })
      .key("refSolution", [this](std::istream& s) {
        refSolutionSet = true;
        // Without a parent the dimension counts as -1 and the read stops, so a block that holds a
        // reference solution cannot be read on its own.
        const int dim = parent != nullptr ? parent->dimension : -1;
        if (dim <= 0) QB_SCRIPT_ERROR("(dim <= 0)\n");
        refSolution.setDimension(dim);
        // Set to a nonzero value before the read, so that the test below can tell whether the read
        // has brought it to 0.
        refSolution.exactSlnMode = 3;
        s >> refSolution;
        // Without its harmonic part the block takes the defaults of its option.
        if (refSolution.exactSlnMode != 0) {
          if (!PhyRefSln::hasOptionDefaults())
            QB_SCRIPT_ERROR("the reference-solution defaults of an option "
                            "(PhyRefSln::setDefaultsForOption) are not available\n");
          PhyRefSln::applyOptionDefaults(refSolution, dim);
        }
      });
  block.read(in);
  // Waits for the end of the block because the call receives the whole block, including keys that
  // stand after refSolution.
  if (refSolutionSet && refSolution.pdeNonElliptic) {
    if (!PhyRefSln::hasDerivedCoefficients())
      QB_SCRIPT_ERROR("the derived coefficients of a reference solution "
                      "(PhyRefSln::setDerivedCoefficients) are not available\n");
    PhyRefSln::applyDerivedCoefficients(*this);
  }
}

// Values with a set flag are written when that flag is on, even if they equal a default. The
// others are left out at their sentinel: the name none, basisT 6, a negative order or a tolerance
// that is not positive.
void PhySubConfigMaker::write(std::ostream& out) const {
  PrecisionScope precision(out, kScriptPrecision);
  out << "\nstart_subconfig\n";
  if (subConfigName != "none") out << "\tsubConfigName\n\t" << subConfigName << "\n";
  if (starInteriorSet) out << "\tstar_interior\n\t" << star_interior << "\n";
  if (starBoundarySet) out << "\tstar_boundary\n\t" << star_boundary << "\n";
  if (basisT != 6) out << "\tbasisT\n\t" << basisT << "\n";
  if (optionSet) {
    out << "\toption\n\t" << option.size() << "\n\t";
    for (int v : option) out << v << "\t";
    out << "\n";
  }
  if (pOrder >= 0) out << "\tpOrder\n\t" << pOrder << "\n";
  if (order_extrusion >= 0) out << "\torder_extrusion\n\t" << order_extrusion << "\n";
  if (tolBase > 0) out << "\ttolBase\n\t" << tolBase << "\n";
  if (refSolutionSet) out << "\trefSolution\n\t" << refSolution << "\n";
  out << "\nend_subconfig\n";
}

// ---- scripts ----

PhyConfigMaker::PhyConfigMaker(const PhyConfigMaker& other) { *this = other; }

// Gives the target its own clones of the blocks, so the two scripts share none of them.
PhyConfigMaker& PhyConfigMaker::operator=(const PhyConfigMaker& other) {
  if (this == &other) return *this;
  // The clones are built before any member changes, so an allocation failure here leaves the
  // target as it was.
  std::vector<std::unique_ptr<PhySubConfigMaker>> blocks;
  blocks.reserve(other.subConfigMakers.size());
  for (const auto& block : other.subConfigMakers)
    blocks.push_back(std::make_unique<PhySubConfigMaker>(*block));
  copyFieldsFrom(other);
  subConfigMakers = std::move(blocks);
  // The clones still carry the parent pointer of the source script; without this step they would
  // read its dimension and generated values.
  repointBlocks();
  return *this;
}

// A move needs its own code because the blocks hold the address of the script that owns them.
PhyConfigMaker::PhyConfigMaker(PhyConfigMaker&& other) { *this = std::move(other); }

PhyConfigMaker& PhyConfigMaker::operator=(PhyConfigMaker&& other) {
  if (this == &other) return *this;
  // Only the blocks change hands. All other fields are copied, so the source keeps its names,
  // settings and generated values.
  copyFieldsFrom(other);
  subConfigMakers = std::move(other.subConfigMakers);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly and the block count
  // is set to match.
  other.subConfigMakers.clear();
  other.numConfig = 0;
  repointBlocks();
  return *this;
}

// Lists the fields by hand, so a new member must be added here or copies and moves will silently
// drop it. The blocks are absent because each assignment transfers them in its own way.
void PhyConfigMaker::copyFieldsFrom(const PhyConfigMaker& other) {
  sln_phy = other.sln_phy;
  version = other.version;
  useNumberTag = other.useNumberTag;
  frontSet = other.frontSet;
  front = other.front;
  dimension = other.dimension;
  for (int i = 0; i < 4; ++i) pMax4MonomialBasis[i] = other.pMax4MonomialBasis[i];
  resolution = other.resolution;
  multicell = other.multicell;
  multicellSet = other.multicellSet;
  b_actualConfigFileName = other.b_actualConfigFileName;
  time = other.time;
  wavespeed = other.wavespeed;
  wavespeedSet = other.wavespeedSet;
  numConfig = other.numConfig;
  scriptFileName = other.scriptFileName;
  derivedScriptFileName = other.derivedScriptFileName;
  configFileName = other.configFileName;
  nameTag = other.nameTag;
  fullNameTag = other.fullNameTag;
  scriptNumber = other.scriptNumber;
  scriptNumberFirstEqual = other.scriptNumberFirstEqual;
  statisticEstimates = other.statisticEstimates;
  binning = other.binning;
  index2posMap = other.index2posMap;
  genFlgVal = other.genFlgVal;
  indices4Run = other.indices4Run;
}

// Must follow every replacement of the block list. Blocks use the pointer to look up the dimension
// and the hp values.
void PhyConfigMaker::repointBlocks() {
  for (auto& block : subConfigMakers) block->parent = this;
}

namespace {

// stem, "_", the version in four digits, "_", the script number in eight digits.
std::string numberedName(const std::string& stem, int version, int scriptNumber) {
  // The widths are minimums: version 3 and number 42 give stem_0003_00000042, while a longer
  // number simply takes more digits.
  const char* const form = "%s_%04d_%08d";
  // The first call only measures the text. The buffer then gets one extra character for the
  // terminating null, which the final resize removes again.
  const int size = std::snprintf(nullptr, 0, form, stem.c_str(), version, scriptNumber);
  std::string name(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(&name[0], name.size(), form, stem.c_str(), version, scriptNumber);
  name.resize(static_cast<std::size_t>(size));
  return name;
}

}  // namespace

// Version 3 and script number 42 give config/Script_0003_00000042.txt and
// config/Script_Derived_0003_00000042.txt. The names do not follow later changes of either number,
// so call this again after one.
void PhyConfigMaker::setScriptFileNames() {
  scriptFileName = numberedName("config/Script", version, scriptNumber) + ".txt";
  derivedScriptFileName = numberedName("config/Script_Derived", version, scriptNumber) + ".txt";
}

// Rebuilds the tag from nothing, so repeated calls do not pile up. Order 2 with options 1 and 3
// gives _p2_opt13. The returned reference is to the block's own member and changes with the next
// call.
const std::string& PhySubConfigMaker::buildNameTag(bool hasExtrusion) {
  nameTag.clear();
  if (pOrder >= 0) nameTag += "_p" + std::to_string(pOrder);
  if (hasExtrusion && order_extrusion >= 0) nameTag += "_pE" + std::to_string(order_extrusion);
  if (optionSet) {
    nameTag += "_opt";
    for (int value : option) nameTag += std::to_string(value);
  }
  if (adaptiveTolerance) {
    // The tag holds the tolerance's decibels; a tolerance without a logarithm has none.
    if (!(tolBase > 0.0))
      QB_SCRIPT_ERROR("an adaptive tolerance needs a positive tolBase for the run tag\n");
    nameTag += "_tol" + std::to_string(static_cast<int>(10.0 * std::log10(tolBase) + 0.0001));
  }
  if (starInteriorSet) nameTag += "_strI" + std::to_string(star_interior);
  if (starBoundarySet) nameTag += "_strB" + std::to_string(star_boundary);
  return nameTag;
}

// Version 1, dimension 2, resolution 16, multicell set to 0 and one block of order 3 give
// _ver_1_D2_h16_MC0SC0_p3. A negative version drops the script's part but keeps the tags of the
// blocks.
void PhyConfigMaker::buildNameTag(bool hasExtrusion) {
  nameTag.clear();
  if (version >= 0) {
    nameTag += "_ver_" + std::to_string(version);
    if (dimension > 0) nameTag += "_D" + std::to_string(dimension);
    if (resolution > 0) nameTag += "_h" + std::to_string(resolution);
    if (multicellSet) nameTag += "_MC" + std::to_string(multicell);
  }
  // From here the two tags differ: nameTag stops at the script's own settings, while fullNameTag
  // goes on with the blocks.
  fullNameTag = nameTag;
  for (std::size_t i = 0; i < subConfigMakers.size(); ++i)
    fullNameTag += "SC" + std::to_string(i) + subConfigMakers[i]->buildNameTag(hasExtrusion);
}

void PhyConfigMaker::appendRunTag(std::string& runName) const {
  // The numbered form needs only version and scriptNumber. The other form relies on an earlier
  // buildNameTag call and adds whatever fullNameTag holds.
  if (useNumberTag)
    runName = numberedName(runName, version, scriptNumber);
  else
    runName += fullNameTag;
}

void PhyConfigMaker::read(std::istream& in) {
  // A script that names no equal predecessor counts as its own first one; the key of the same name
  // can overwrite this.
  scriptNumberFirstEqual = scriptNumber;
  KeywordBlock block("configuration script");
  // A script has no enclosing delimiters and ends with the input itself, unlike the blocks nested
  // in it.
  block.delimiters("", "")
      .opening(BlockOpen::Consumed)
      .closesAtEndOfInput()
      .warnUnknownWords("configuration script: skipping unknown key ")
      .key("scriptNumberFirstEqual", intInto(scriptNumberFirstEqual))
      .key("config",
           [this](std::istream& s) {
             configFileName = readSkipping<std::string>(s);
             b_actualConfigFileName = true;
           })
      .key("dimension", intInto(dimension))
      .key("sln_phy", intInto(sln_phy))
      .key("pMax4MonomialBasis",
           [this](std::istream& s) {
             // Only positions 1 to 3 are read and written; position 0 of the array has no place in
             // the file.
             for (int i = 1; i < 4; ++i) pMax4MonomialBasis[i] = readSkipping<int>(s);
           })
      .key("front",
           [this](std::istream& s) {
             std::string word;
             std::string token;
             if (readValueSkipComments(s, word, token) != kTokenConverted || word.empty()) {
               console() << "buf\n" << token << "\n";
               QB_SCRIPT_ERROR("invalid file format for reading boolean\n");
             }
             frontSet = true;
             // Only the first character decides, so yes and 1 both switch it on, and the 1 or 0
             // that write produces reads back correctly.
             if (word[0] == 'y' || word[0] == '1') front = true;
             else if (word[0] == 'n' || word[0] == '0') front = false;
           })
      .key("resolution", intInto(resolution))
      .key("time", doubleInto(time))
      .key("wavespeed", doubleInto(wavespeed))
      .marks(wavespeedSet)
      .key("multicell", intInto(multicell))
      .marks(multicellSet)
      .key("genFlgVal",
           [this](std::istream& s) {
             std::string token;
             s >> token;
             if (token != "sz") {
               console() << "bufs\t" << token;
               QB_SCRIPT_ERROR("string should be sz\n");
             }
             const int n = checkedCount(readPlain<int>(s), "genFlgVal");
             for (int i = 0; i < n; ++i) {
               // Extraction at the end of the input leaves the string untouched, so without
               // clearing it the word type from the previous round would pass the check.
               token.clear();
               s >> token;
               if (token != "type") QB_SCRIPT_ERROR("string should be type\n");
               cme_Type type = cme_d;
               s >> type;
               s >> genFlgVal[type];
             }
           })
      .key("subConfig",
           [this](std::istream& s) {
             const int n = checkedCount(readSkipping<int>(s), "subConfig");
             for (int i = 0; i < n; ++i) {
               // The block gets its parent before it reads, because a reference solution inside it
               // asks for the script's dimension.
               auto block = std::make_unique<PhySubConfigMaker>(this);
               block->read(s);
               // Blocks are appended, so a second subConfig key, or a second read into the same
               // script, adds to those already present.
               subConfigMakers.push_back(std::move(block));
             }
             // Taken from the list and not from the count just read, so it stays right when blocks
             // were there before.
             numConfig = static_cast<int>(subConfigMakers.size());
           })
      .key("indices4Run", [this](std::istream& s) {
        // This read skips comments, which the #num_indices4Run line that write puts before the
        // count requires. The entries after it are read without comment skipping.
        const int n = checkedCount(readSkipping<int>(s), "indices4Run");
        indices4Run.assign(static_cast<std::size_t>(n), genIndexEntry());
        for (genIndexEntry& entry : indices4Run) {
          // The words name, index and val are skipped unchecked, so the order of the three values
          // is fixed.
          readPlain<std::string>(s);
          entry.name = readPlain<std::string>(s);
          readPlain<std::string>(s);
          entry.index = readPlain<int>(s);
          readPlain<std::string>(s);
          entry.val = readPlain<double>(s);
        }
      });
  block.read(in);
  // The config entry is the one key a script cannot do without; write refuses to run without it as
  // well.
  if (!b_actualConfigFileName) QB_SCRIPT_ERROR("the actual config file name not specified\n");
}

// Keys go out in an order that read can use: dimension comes before the subConfig blocks, whose
// reference solutions need it.
void PhyConfigMaker::write(std::ostream& out) const {
  if (!b_actualConfigFileName) QB_SCRIPT_ERROR("(b_actualConfigFileName == false)\n");
  PrecisionScope precision(out, kScriptPrecision);
  out << "scriptNumberFirstEqual\n" << scriptNumberFirstEqual << "\n";
  out << "config\n" << configFileName << "\n";
  if (dimension > 0) out << "dimension\n" << dimension << "\n";
  // One value that is not negative is enough to write all three, since the reader expects exactly
  // three numbers after the key.
  if (pMax4MonomialBasis[1] >= 0 || pMax4MonomialBasis[2] >= 0 || pMax4MonomialBasis[3] >= 0)
    out << "pMax4MonomialBasis\n"
        << pMax4MonomialBasis[1] << "\n"
        << pMax4MonomialBasis[2] << "\n"
        << pMax4MonomialBasis[3] << "\n";
  if (frontSet) out << "front\n" << (front ? 1 : 0) << "\n";
  if (resolution > 0) out << "resolution\n" << resolution << "\n";
  if (time > 0) out << "time\n" << time << "\n";
  if (wavespeedSet) out << "wavespeed\n" << wavespeed << "\n";
  // Left out at 3, so a script without this key depends on the value the object holds before the
  // read.
  if (sln_phy != 3) out << "sln_phy\n" << sln_phy << "\n";
  if (multicellSet) out << "multicell\n" << multicell << "\n";
  if (!genFlgVal.empty()) {
    out << "\ngenFlgVal\n"
        << "sz\n" << genFlgVal.size() << "\n";
    // The braces and labels written here must keep step with the reader of genFlgValSet, which
    // skips several of them by position without checking.
    for (const auto& [type, set] : genFlgVal) {
      out << "type\n" << cme_TypeName(type) << "\n";
      out << "{\nname\t" << set.name << "\n"
          << "mapLoc\t" << set.mapLoc << "\n"
          << "gFlgVals\n{\n"
          << "sz\t" << set.gFlgVals.size() << "\n";
      for (const auto& [key, data] : set.gFlgVals) out << "locInMap\t" << key << "\n" << data << "\n";
      out << "}\n"
          << "}\n"
          << "\n";
    }
  }
  out << "subConfig\n" << numConfig << "\n";
  for (int i = 0; i < numConfig && i < static_cast<int>(subConfigMakers.size()); ++i)
    subConfigMakers[static_cast<std::size_t>(i)]->write(out);
  out << "\nindices4Run\n"
      << "#num_indices4Run\n"
      << indices4Run.size() << "\n";
  // Each entry is one line of three label and value pairs, in the fixed order in which read takes
  // them back.
  for (const genIndexEntry& entry : indices4Run)
    out << "name\t" << entry.name << "\tindex\t" << entry.index << "\tval\t" << entry.val << "\n";
}

}  // namespace qb

/*
 * Reads the description of a run's energy and front terms, prints it, and writes one energy record
 * per element as text or binary. The term numbers in the description select integral records; the
 * writers gather them per block, apply factor and sign, and write the balance lines in a fixed
 * order. Flags taken from the first e_t and e_x terms decide which lines exist and are written
 * ahead of them. The switches for the exact block and the front values likewise precede their
 * data, since the binary form has no labels. A change of order or width in a writer therefore
 * needs the same change in its reader.
 */
#include "physics/postprocess/phypostprocessenergyfront.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>

#include "common/binaryio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

// ---- records ----

int PPEnergyTerm::termNumber(PPEnergyBlock block) const {
  switch (block) {
  case PPEnergyBlock::SS: return ppTermNoSS;
  case PPEnergyBlock::JJ: return ppTermNoJJ;
  case PPEnergyBlock::EE: return ppTermNoEE;
  }
  return -1;
}

void PPEnergyBalanceTerms::setSizes(int n_etIn, int n_exIn, int n_esIn) {
  QB_CHECK(n_etIn >= 0 && n_exIn >= 0 && n_esIn >= 0, "negative energy term count\n");
  n_et = n_etIn;
  n_ex = n_exIn;
  n_es = n_esIn;
  etTerms.resize(n_et);
  exTerms.resize(n_ex);
  esTerms.resize(n_es);
}

// Picks the factor, mode and term number of one block's total; the one-letter names mean the same
// as the two-letter ones. Mode 1 takes the total from an integral record, mode 2 from a derived
// value, and other modes let writeSourceAndBalance add up the terms.
void PPEnergyBalanceTerms::getTotal(const std::string& type, double& factor, int& mode,
                                    int& ppTermNoTotal) const {
  if (type == "SS" || type == "S") {
    factor = factorSSTotal;
    mode = computationModeppSSTotal;
    ppTermNoTotal = ppTermNoSSTotal;
  } else if (type == "JJ" || type == "J") {
    factor = factorJJTotal;
    mode = computationModeppJJTotal;
    ppTermNoTotal = ppTermNoJJTotal;
  } else if (type == "EE" || type == "E") {
    factor = factorEETotal;
    mode = computationModeppEETotal;
    ppTermNoTotal = ppTermNoEETotal;
  } else {
    QB_FATAL("invalid type\n");
  }
}

int PPEnergyBalanceTerms::maxPPTermNoEE() const {
  int result = -1;
  bool any = false;
  for (const std::vector<PPEnergyTerm>* list : {&etTerms, &exTerms, &esTerms})
    for (const PPEnergyTerm& term : *list) {
      // The first term replaces the starting -1 and later ones compete with it: 4, 7 and -1 give
      // 7. Without terms the result stays -1, which exactBlockFollows reads as no block.
      result = any ? std::max(result, term.ppTermNoEE) : term.ppTermNoEE;
      any = true;
    }
  return result;
}

// A front uses three records in a row: a start of 10 means 10, 11 and 12. frontTermsEnd relies on
// the same spacing.
void PPFrontTerm::termNumbers(int& p, int& p1, int& p2) const {
  p = ppTermNoUmuStarIni;
  p1 = p + 1;
  p2 = p + 2;
}

// Also called with numFrontTerms unchanged while reading; resize then leaves the front terms
// already read as they are.
void PPEnergyTerms::setFrontSizes(int numFrontTermsIn, int numAddedFrontTermsIn) {
  QB_CHECK(numFrontTermsIn >= 0 && numAddedFrontTermsIn >= 0, "negative front term count\n");
  numFrontTerms = numFrontTermsIn;
  numAddedFrontTerms = numAddedFrontTermsIn;
  frontTerms.resize(numFrontTerms);
  addedFrontNames.resize(numAddedFrontTerms);
  addedFrontNamesLatex.resize(numAddedFrontTerms);
  addedFrontIndices.resize(numAddedFrontTerms);
}

// Looks at the last front alone, so the fronts must be listed by rising term number. A last start
// of 12 gives 14; -1 means there are no fronts.
int PPEnergyTerms::frontTermsEnd() const {
  if (numFrontTerms == 0 || frontTerms.empty()) return -1;
  return frontTerms.back().ppTermNoUmuStarIni + 2;
}

// The highest EE number must be a valid record index: 8 needs at least 9 records. Testing the
// maximum is enough, as lower numbers then fit too.
bool PPEnergyTerms::exactBlockFollows(bool hasExactSolution, int numTermRecords) const {
  if (!hasExactSolution || !energyBalance.hasExactBlock()) return false;
  const int last = energyBalance.maxPPTermNoEE();
  return last >= 0 && last < numTermRecords;
}

bool PPEnergyTerms::frontValuesFollow(bool hasExactSolution, int numTermRecords) const {
  if (!hasExactSolution || !hasExactTermsFront) return false;
  const int end = frontTermsEnd();
  return end != -1 && end < numTermRecords;
}

// ---- reading ----

namespace {

std::string readWord(std::istream& in) { return readValueOrFatal<std::string>(in); }

int readInteger(std::istream& in) { return readValueOrFatal<int>(in); }

// A count that sizes a list: never negative and within the input bound.
int readCount(std::istream& in, const std::string& what) {
  const int count = readInteger(in);
  // Tested before the count reaches resize, where a negative int would become a huge size.
  if (count < 0) QB_FATAL(what + " has a negative count\n");
  checkInputCount(count, what, "entries");
  return count;
}

// A switch given as a word: "y..." or "1..." sets true, "n..." or "0..." false, any other word
// leaves the value as it was.
void readSwitchWord(std::istream& in, bool& value) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) {
    console() << "buf\n" << word << "\n";
    QB_FATAL("invalid file format for reading boolean\n");
  }
  // Only the first character counts, and case matters: yes and 10 give true, no gives false, and
  // Yes leaves the old value.
  const char first = word[0];
  if (first == 'y' || first == '1') value = true;
  else if (first == 'n' || first == '0') value = false;
}

// A count, then that many entries of list read with read(in, entry); the list takes the count.
template <class T, class Read>
void readCountedList(std::istream& in, const std::string& what, int& count, std::vector<T>& list,
                     Read&& read) {
  count = readCount(in, what);
  // The list is resized before reading, so an entry already present is read over and keeps the
  // fields its reader does not set.
  list.resize(count);
  for (T& entry : list) read(in, entry);
}

// A value after a label word that is not compared (any word is accepted in its place).
std::string wordAfterLabel(std::istream& in) {
  // Consuming the label keeps the reads in step with the input. Since its text is ignored, fields
  // in another order are read without complaint as long as their types fit.
  readWord(in);
  return readWord(in);
}

int integerAfterLabel(std::istream& in) {
  readWord(in);
  return readInteger(in);
}

double doubleAfterLabel(std::istream& in) {
  readWord(in);
  return readValueOrFatal<double>(in);
}

void switchAfterLabel(std::istream& in, bool& value) {
  readWord(in);
  readSwitchWord(in, value);
}

// The brace blocks of the scalar terms share their opening and unknown-word texts.
KeywordBlock scalarTermBlock(const std::string& name) {
  KeywordBlock block(name);
  block.opening(BlockOpen::Read, "istream should start with {")
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"));
  return block;
}

}  // namespace

std::istream& readPPScalarTermFactor(std::istream& in, PPScalarTermFactor& factor) {
  KeywordBlock block = scalarTermBlock("scalar term factor");
  block.key("factor", factor.factor).alias("f")
      .key("term", factor.term).alias("t")
      .streamKey("operator", factor.operation).alias("op").alias("up")
      .key("derived", KeywordBlock::Handler([&factor](std::istream& s) {
             readSwitchWord(s, factor.derived);
           }))
      .alias("d");
  block.read(in);
  return in;
}

std::istream& readPPScalarTerm(std::istream& in, PPScalarTerm& term) {
  KeywordBlock block = scalarTermBlock("scalar term");
  block.key("terms", KeywordBlock::Handler([&term](std::istream& s) {
             readCountedList(s, "scalar term", term.numFactors, term.factors,
                             readPPScalarTermFactor);
           }))
      .alias("term")
      .key("nameBase", term.nameBase).alias("name").alias("base")
      .key("nameLatex", term.nameLatex).alias("Latex");
  block.read(in);
  // Done after the whole block is read, because nameBase may come after nameLatex in it.
  if (term.nameLatex == "none") term.nameLatex = term.nameBase;
  return in;
}

std::istream& readPPScalarTerms(std::istream& in, PPEnergyTerms& terms) {
  KeywordBlock block = scalarTermBlock("scalar terms");
  block.key("PPterms", KeywordBlock::Handler([&terms](std::istream& s) {
             readCountedList(s, "scalar term list", terms.numScalarTerms, terms.scalarTerms,
                             readPPScalarTerm);
           }))
      .alias("PPterm");
  block.read(in);
  return in;
}

// Fields are told apart by position alone. JJ comes before SS here, unlike in the totals of
// readEnergyBalanceTerms, where SS comes first.
std::istream& readEnergyTerm(std::istream& in, PPEnergyTerm& term) {
  term.name = wordAfterLabel(in);
  term.nameLatex = wordAfterLabel(in);
  term.factor = doubleAfterLabel(in);
  switchAfterLabel(in, term.gain);
  term.ppTermNoJJ = integerAfterLabel(in);
  term.ppTermNoSS = integerAfterLabel(in);
  term.ppTermNoEE = integerAfterLabel(in);
  return in;
}

std::istream& readFrontTerm(std::istream& in, PPFrontTerm& term) {
  term.name = wordAfterLabel(in);
  term.nameLatex = wordAfterLabel(in);
  term.ppTermNoUmuStarIni = integerAfterLabel(in);
  return in;
}

std::istream& readEnergyBalanceTerms(std::istream& in, PPEnergyBalanceTerms& balance) {
  switchAfterLabel(in, balance.hasJump);
  switchAfterLabel(in, balance.hasExact);
  // Points to the three fields of one total, so a single loop can read SS, JJ and EE, each as
  // number, mode and factor.
  struct Total {
    int* termNumber;
    int* mode;
    double* factor;
  };
  for (const Total& total : {Total{&balance.ppTermNoSSTotal, &balance.computationModeppSSTotal,
                                   &balance.factorSSTotal},
                             Total{&balance.ppTermNoJJTotal, &balance.computationModeppJJTotal,
                                   &balance.factorJJTotal},
                             Total{&balance.ppTermNoEETotal, &balance.computationModeppEETotal,
                                   &balance.factorEETotal}}) {
    *total.termNumber = integerAfterLabel(in);
    *total.mode = integerAfterLabel(in);
    *total.factor = doubleAfterLabel(in);
  }
  struct List {
    std::string* name;
    std::string* nameLatex;
    int* count;
    std::vector<PPEnergyTerm>* terms;
    const char* what;
  };
  for (const List& list :
       {List{&balance.name_et, &balance.name_etLatex, &balance.n_et, &balance.etTerms, "e_t list"},
        List{&balance.name_ex, &balance.name_exLatex, &balance.n_ex, &balance.exTerms, "e_x list"},
        List{&balance.name_es, &balance.name_esLatex, &balance.n_es, &balance.esTerms, "e_s list"}}) {
    *list.name = wordAfterLabel(in);
    *list.nameLatex = wordAfterLabel(in);
    // Two words stand between the Latex name and the count. Dropping one of these reads would take
    // a word for the count and stop the process.
    readWord(in);
    readWord(in);
    readCountedList(in, list.what, *list.count, *list.terms,
                    [](std::istream& s, PPEnergyTerm& term) {
                      // An index marker such as e_t[0] goes before the fields of an entry and is
                      // skipped; it must be a single word without blanks.
                      readWord(s);
                      readEnergyTerm(s, term);
                    });
  }
  return in;
}

// Reads the whole description in input order. The reads follow one another by position, so one
// word too many or too few shifts what comes after it.
std::istream& readPPEnergyTerms(std::istream& in, PPEnergyTerms& terms) {
  readWord(in);  // title
  readPPScalarTerms(in, terms);
  switchAfterLabel(in, terms.hasExactTermsFront);
  readWord(in);
  readEnergyBalanceTerms(in, terms.energyBalance);

  readWord(in);
  readWord(in);
  readCountedList(in, "front term list", terms.numFrontTerms, terms.frontTerms,
                  [](std::istream& s, PPFrontTerm& front) {
                    readWord(s);
                    readFrontTerm(s, front);
                  });

  readWord(in);
  readWord(in);
  const int numAdded = readCount(in, "added front list");
  // Passing the front count back unchanged keeps frontTerms and sizes the three added lists
  // together, so index i is valid in all three below.
  terms.setFrontSizes(terms.numFrontTerms, numAdded);
  for (int i = 0; i < numAdded; ++i) {
    readWord(in);
    terms.addedFrontNames[i] = wordAfterLabel(in);
    terms.addedFrontNamesLatex[i] = wordAfterLabel(in);
    readWord(in);
    readWord(in);
    // Counts other than 2 are accepted here; finalizeFronts stops the process when it meets one.
    const int pairs = readCount(in, "added front");
    std::vector<std::pair<int, bool>>& indices = terms.addedFrontIndices[i];
    indices.assign(pairs, {0, false});
    for (std::pair<int, bool>& pair : indices) {
      // A pair looks like ( 0 1 ): integerAfterLabel swallows the opening bracket and the last
      // read the closing one, so blanks are needed between the parts. The second value is true for
      // a base front and false for an added one.
      pair.first = integerAfterLabel(in);
      readSwitchWord(in, pair.second);
      readWord(in);
    }
  }
  return in;
}

// ---- printing ----

std::ostream& writeEnergyTerm(std::ostream& out, const PPEnergyTerm& term) {
  out << "name\t" << term.name << "\tnameLatex\t" << term.nameLatex << "\tfactor\t";
  // Factors within 1e-6 of 1 or -1 are printed as plain 1 or -1, so 0.99999999 appears as 1 and
  // the exact value is lost in the text.
  if (std::fabs(term.factor - 1.0) < 1e-6) out << 1;
  else if (std::fabs(term.factor + 1.0) < 1e-6) out << -1;
  else out << term.factor;
  out << "\tgain\t" << (term.gain ? 1 : 0) << "\tppTermNoJJ\t" << term.ppTermNoJJ
      << "\tppTermNoSS\t" << term.ppTermNoSS << "\tppTermNoEE\t" << term.ppTermNoEE << "\n";
  return out;
}

std::ostream& writeEnergyBalanceTerms(std::ostream& out, const PPEnergyBalanceTerms& balance) {
  out << "hasJump\t" << balance.hasJump << "\thasExact\t" << balance.hasExact << "\n";
  out << "ppTermNoSSTotal\t" << balance.ppTermNoSSTotal << "\tcomputationModeppSSTotal\t"
      << balance.computationModeppSSTotal << "\t" << balance.factorSSTotal << "\n";
  out << "ppTermNoJJTotal\t" << balance.ppTermNoJJTotal << "\tcomputationModeppJJTotal\t"
      << balance.computationModeppJJTotal << "\t" << balance.factorJJTotal << "\n";
  out << "ppTermNoEETotal\t" << balance.ppTermNoEETotal << "\tcomputationModeppEETotal\t"
      << balance.computationModeppEETotal << "\t" << balance.factorEETotal << "\n";
  struct List {
    const char* key;  // "et", "ex", "es"
    const char* label; // "e_t"
    const std::string& name;
    const std::string& nameLatex;
    int count;
    const std::vector<PPEnergyTerm>& terms;
  };
  for (const List& list :
       {List{"et", "e_t", balance.name_et, balance.name_etLatex, balance.n_et, balance.etTerms},
        List{"ex", "e_x", balance.name_ex, balance.name_exLatex, balance.n_ex, balance.exTerms},
        List{"es", "e_s", balance.name_es, balance.name_esLatex, balance.n_es, balance.esTerms}}) {
    out << "\nname_" << list.key << "\t" << list.name << "\tname_" << list.key << "Latex\t"
        << list.nameLatex << "\n";
    out << "\n\n" << list.key << "Terms\tn_" << list.key << "\t" << list.count << "\n";
    // Runs over the stored terms, while the count printed above comes from n_et, n_ex or n_es;
    // setSizes and readCountedList keep the two equal.
    for (int i = 0; i < static_cast<int>(list.terms.size()); ++i) {
      out << list.label << "[" << i << "]" << "\n";
      writeEnergyTerm(out, list.terms[i]);
      out << "\n";
    }
  }
  return out;
}

std::ostream& writePPEnergyTerms(std::ostream& out, const PPEnergyTerms& terms) {
  out << "hasExactTermsFront\n" << (terms.hasExactTermsFront ? 1 : 0) << "\n\n\n";
  out << "energyBalance\n";
  writeEnergyBalanceTerms(out, terms.energyBalance);
  out << "\n\n\n";
  out << "frontTerms\t" << "numFrontTerms\t" << terms.numFrontTerms << "\n";
  for (int i = 0; i < static_cast<int>(terms.frontTerms.size()); ++i) {
    const PPFrontTerm& front = terms.frontTerms[i];
    out << "front[" << i << "]\n" << "name\t" << front.name << "\tnameLatex\t" << front.nameLatex
        << "\tppTermNoUmuStarIni\t" << front.ppTermNoUmuStarIni << "\n" << "\n";
  }
  // No line end follows the count, because an added front starts with its own line break. The text
  // therefore ends without one, and a caller that prints more has to add it.
  out << "addedFrontTerms\t" << "numAddedFrontTerms\t" << terms.numAddedFrontTerms;
  for (int i = 0; i < static_cast<int>(terms.addedFrontIndices.size()); ++i) {
    const std::vector<std::pair<int, bool>>& indices = terms.addedFrontIndices[i];
    out << "\n" << "addedFront[" << i << "]\n" << "name\t" << terms.addedFrontNames[i]
        << "\tnameLatex\t" << terms.addedFrontNamesLatex[i] << "\taddedFrontTermsIndices\tsz\t"
        << indices.size();
    for (const std::pair<int, bool>& pair : indices)
      out << "\t( " << pair.first << "\t" << (pair.second ? 1 : 0) << " )";
  }
  return out;
}

// ---- element energy records ----

std::string missingEnergyRecordTerms(const PPEnergyTerms& terms, int numIntegral, int numDerived) {
  // Names what the SS and JJ blocks need and the run does not provide; an empty result means that
  // nothing is lacking. EE is left out because exactBlockFollows drops that block when its records
  // are absent.
  const PPEnergyBalanceTerms& balance = terms.energyBalance;
  std::string missing;
  const auto add = [&missing](const std::string& item) {
    if (!missing.empty()) missing += ", ";
    missing += item;
  };
  const auto need = [&](int number, const std::string& what) {
    // With 12 integral terms the valid numbers are 0 to 11, so 12 is reported. A negative number
    // is passed over here as a term without a record.
    if (number >= numIntegral) add("integral term " + std::to_string(number) + " (" + what + ")");
  };
  static const char* const blockNames[] = {"SS", "JJ"};
  const auto firstNeedsSS = [&](const std::vector<PPEnergyTerm>& list) {
    // energyFacetFlags looks at the SS record of the first term, so for that term a negative
    // number is reported as well.
    if (!list.empty() && list[0].ppTermNoSS < 0)
      add("an SS term number for " + list[0].name + " (its facet kinds mark the record)");
  };
  firstNeedsSS(balance.etTerms);
  firstNeedsSS(balance.exTerms);
  for (int b = 0; b < 2; ++b) {
    // Relies on SS and JJ being enumerators 0 and 1, in the order of blockNames.
    const auto block = static_cast<PPEnergyBlock>(b);
    for (const std::vector<PPEnergyTerm>* list : {&balance.etTerms, &balance.exTerms, &balance.esTerms})
      for (const PPEnergyTerm& term : *list)
        need(term.termNumber(block), term.name + ", " + blockNames[b]);
    double factor = 1.0;
    int mode = 0, number = -1;
    balance.getTotal(blockNames[b], factor, mode, number);
    const std::string what = std::string(blockNames[b]) + " total";
    // Here a negative number is reported too, since modes 1 and 2 have no other source for the
    // total.
    if (mode == 1 && (number < 0 || number >= numIntegral))
      add("integral term " + std::to_string(number) + " (" + what + ")");
    if (mode == 2 && (number < 0 || number >= numDerived))
      add("derived term " + std::to_string(number) + " (" + what + ")");
  }
  return missing;
}


// The SS record of the first term in each list speaks for the whole list. The e_t record decides
// on initial and inflow facets, the e_x record on interior and boundary ones; the flags prefixed
// et and ex tell whether the other list has values there as well. A missing record leaves its
// flags at their defaults.
PPEnergyFacetFlags energyFacetFlags(const PPEnergyBalanceTerms& balance,
                                    const PhyPostSolAccumulators& termRecords) {
  PPEnergyFacetFlags flags;
  const PhyPostSolAccumulator* et =
      balance.etTerms.empty() ? nullptr : firstTermRecord(termRecords, balance.etTerms[0].ppTermNoSS);
  const PhyPostSolAccumulator* ex =
      balance.exTerms.empty() ? nullptr : firstTermRecord(termRecords, balance.exTerms[0].ppTermNoSS);
  if (et != nullptr) {
    flags.hasInitial = et->has(tp_initial);
    flags.hasInflow = et->has(tp_inflow);
    flags.etInterior = et->has(tp_interior);
    flags.etBoundary = et->has(tp_boundary);
  }
  if (ex != nullptr) {
    flags.hasInterior = ex->has(tp_interior);
    flags.hasBoundary = ex->has(tp_boundary);
    flags.exInitial = ex->has(tp_initial);
    flags.exInflow = ex->has(tp_inflow);
  }
  return flags;
}

PPEnergyBlockRecords gatherEnergyBlock(const PPEnergyBalanceTerms& balance, PPEnergyBlock block,
                                       const PhyPostSolAccumulators& termRecords) {
  PPEnergyBlockRecords result;
  const auto gather = [&](const std::vector<PPEnergyTerm>& terms,
                          std::vector<const PhyPostSolAccumulator*>& records,
                          std::vector<double>& factors) {
    records.reserve(terms.size());
    factors.reserve(terms.size());
    for (const PPEnergyTerm& term : terms) {
      // A null record is stored too, so that records, factors and terms keep the same index.
      records.push_back(firstTermRecord(termRecords, term.termNumber(block)));
      factors.push_back(term.factor);
    }
  };
  gather(balance.etTerms, result.etRecords, result.etFactors);
  gather(balance.exTerms, result.exRecords, result.exFactors);
  gather(balance.esTerms, result.esRecords, result.esFactors);
  // Indexed by the enumerator, so the order must match PPEnergyBlock.
  static const char* const names[] = {"SS", "JJ", "EE"};
  balance.getTotal(names[static_cast<int>(block)], result.totalFactor, result.computationMode,
                   result.ppTermNoTotal);
  return result;
}

namespace {

// The scalar of a part of a term record; 0.0 when the term has no record or the record lacks it.
double partOf(const PhyPostSolAccumulator* record, PhyTermPart part) {
  return record != nullptr ? record->scalarOrZero(part) : 0.0;
}

bool hasPart(const PhyPostSolAccumulator* record, PhyTermPart part) {
  return record != nullptr && record->has(part);
}

// A term without a value writes 0.0, never -0.
void writeValue(std::ostream& out, bool text, double value) {
  // Adding 0.0 changes -0.0 to 0.0 and leaves other values alone; negating a zero product in the
  // loss form produces such a -0.0.
  value += 0.0;
  if (text) out << "\t" << value;
  else writeBinary(out, value);
}

// One value per term of a list: value(record, factor).
template <class F>
void fillLine(std::vector<double>& line, const std::vector<const PhyPostSolAccumulator*>& records,
              const std::vector<double>& factors, int n, F&& value) {
  // Yields n values in every case: terms past the end of records stay 0.0. factors is read with
  // the same index and must be as long as records.
  line.assign(n, 0.0);
  for (int k = 0; k < n && k < static_cast<int>(records.size()); ++k)
    line[k] = value(records[k], factors[k]);
}

}  // namespace

// The binary form has no separators or line ends, so a reader must know n_et and n_ex to find its
// place.
void writeEnergyLine(std::ostream& out, bool text, int n_et, const double* etValues, int n_ex,
                     const double* exValues) {
  for (int k = 0; k < n_et; ++k) writeValue(out, text, etValues[k]);
  for (int k = 0; k < n_ex; ++k) writeValue(out, text, exValues[k]);
  if (text) out << "\n";
}

// Writes up to five lines in a fixed order: outflow, inflow, initial, interior, boundary. With all
// facet kinds present an SS or EE block has five, and a JJ block, which gets no outflow line, has
// four. An element with neither initial nor inflow facets stops the process.
void writeBalanceLines(const std::vector<const PhyPostSolAccumulator*>& etRecords,
                       const std::vector<double>& etFactors, int n_et,
                       const std::vector<const PhyPostSolAccumulator*>& exRecords,
                       const std::vector<double>& exFactors, int n_ex, std::ostream& out,
                       bool withOutflow, const PPEnergyFacetFlags& flags, bool text) {
  if (!flags.hasInitial && !flags.hasInflow) QB_FATAL("no inflow facet for the element\n");
  // The setting stays on the stream, so the source line and the error scalars after it use 20
  // digits as well, until the next record location sets 16.
  if (text) out.precision(20);
  std::vector<double> et, ex;
  const auto line = [&](auto&& etValue, auto&& exValue) {
    fillLine(et, etRecords, etFactors, n_et, etValue);
    fillLine(ex, exRecords, exFactors, n_ex, exValue);
    writeEnergyLine(out, text, n_et, et.data(), n_ex, ex.data());
  };
  // -(factor x part) when the part is there, else 0.0.
  const auto loss = [](PhyTermPart part) {
    return [part](const PhyPostSolAccumulator* r, double f) {
      return hasPart(r, part) ? -(f * partOf(r, part)) : 0.0;
    };
  };
  const auto none = [](const PhyPostSolAccumulator*, double) { return 0.0; };

  if (withOutflow) line(loss(tp_outflow), loss(tp_outflow));
  if (flags.hasInitial) {
    const auto inflowEt = [&](const PhyPostSolAccumulator* r, double f) {
      // Initial facets count as inflow, so this line holds both: factor 2, initial 3 and inflow 1
      // give -8.
      return -(f * partOf(r, tp_initial)) - (flags.hasInflow ? f * partOf(r, tp_inflow) : 0.0);
    };
    const auto inflowEx = [&](const PhyPostSolAccumulator* r, double f) {
      return (flags.exInitial ? -(f * partOf(r, tp_initial)) : 0.0) -
             (flags.exInflow ? f * partOf(r, tp_inflow) : 0.0);
    };
    line(inflowEt, inflowEx);
    // The initial share is repeated on a line of its own. It is already part of the line before,
    // so the two must not be added.
    if (flags.exInitial) line(loss(tp_initial), loss(tp_initial));
    else line(loss(tp_initial), none);
  } else {
    // Without initial facets there is one line, not two; a reader can tell from the hasInitial
    // flag written ahead of the blocks.
    if (flags.exInflow) line(loss(tp_inflow), loss(tp_inflow));
    else line(loss(tp_inflow), none);
  }
  if (flags.hasInterior) {
    // The line exists because e_x has interior facets. When e_t has none, its columns are filled
    // with zeros, so the width stays n_et + n_ex.
    if (flags.etInterior) line(loss(tp_interior), loss(tp_interior));
    else line(none, loss(tp_interior));
  }
  if (flags.hasBoundary) {
    if (flags.etBoundary) line(loss(tp_boundary), loss(tp_boundary));
    else line(none, loss(tp_boundary));
  }
}

void writeSourceAndBalance(const PPEnergyBlockRecords& block, int n_et, int n_ex, int n_es,
                           const PhyPostSolAccumulators& termRecords,
                           const PhyPostSolTensors& derivedValues, std::ostream& out, bool text) {
  const auto total = [](const PhyPostSolAccumulator* r) { return partOf(r, tp_total); };
  // The first source record decides for the whole list. Without sources the text form gets an
  // empty column and the binary form nothing, so the binary line is shorter by n_es values.
  const bool withSources = n_es > 0 && !block.esRecords.empty() && block.esRecords[0] != nullptr;

  double b = 0.0;
  if (block.computationMode == 1) {
    b = total(firstTermRecord(termRecords, block.ppTermNoTotal)) * block.totalFactor;
  } else if (block.computationMode == 2) {
    const vTensor<double>* derived = firstDerivedValue(derivedValues, block.ppTermNoTotal);
    b = (derived != nullptr ? (*derived)[0] : 0.0) * block.totalFactor;
  } else {
    // Adds the e_t and e_x totals and subtracts the sources: 5, -2 and 1 with unit factors give b
    // = 2, which is written as -2.
    for (int k = 0; k < n_et && k < static_cast<int>(block.etRecords.size()); ++k)
      b += block.etFactors[k] * total(block.etRecords[k]);
    for (int k = 0; k < n_ex && k < static_cast<int>(block.exRecords.size()); ++k)
      b += block.exFactors[k] * total(block.exRecords[k]);
    for (int k = 0; k < n_es && k < static_cast<int>(block.esRecords.size()); ++k)
      if (hasPart(block.esRecords[k], tp_total)) b -= block.esFactors[k] * total(block.esRecords[k]);
  }

  if (withSources) {
    for (int k = 0; k < n_es; ++k) {
      const PhyPostSolAccumulator* r =
          k < static_cast<int>(block.esRecords.size()) ? block.esRecords[k] : nullptr;
      writeValue(out, text, r != nullptr ? block.esFactors[k] * total(r) : 0.0);
    }
  } else if (text) {
    out << "\t";
  }
  // Written with the opposite sign so that a positive value is a loss, like the lines of
  // writeBalanceLines.
  writeValue(out, text, -b);
  if (text) out << "\n";
}

// The records are gathered once and serve both writers. JJ is the block without an outflow line.
void writeEnergyBlock(std::ostream& out, const PPEnergyBalanceTerms& balance, PPEnergyBlock block,
                      const PhyPostSolAccumulators& termRecords,
                      const PhyPostSolTensors& derivedValues, const PPEnergyFacetFlags& flags,
                      bool text) {
  const PPEnergyBlockRecords records = gatherEnergyBlock(balance, block, termRecords);
  writeBalanceLines(records.etRecords, records.etFactors, balance.n_et, records.exRecords,
                    records.exFactors, balance.n_ex, out, block != PPEnergyBlock::JJ, flags, text);
  writeSourceAndBalance(records, balance.n_et, balance.n_ex, balance.n_es, termRecords,
                        derivedValues, out, text);
}

void writeEnergyFacetFlags(std::ostream& out, const PPEnergyFacetFlags& flags, bool text) {
  // Just these three flags go into the record, one byte apiece in binary; they tell a reader which
  // optional lines follow.
  for (bool flag : {flags.hasInitial, flags.hasInterior, flags.hasBoundary}) {
    if (text) out << "\t" << (flag ? 1 : 0);
    else writeBinary(out, static_cast<std::uint8_t>(flag ? 1 : 0));
  }
  if (text) out << "\n";
}

// Writes five numbers: initial plus inflow of recordA, its initial part alone, its outflow,
// initial plus inflow of recordB, and the volume part of recordC. With initial 2 and inflow 3 in
// recordA the first two are 5 and 2. Absent facet kinds and records count as 0.0.
void writeFrontValues(std::ostream& out, bool hasInitial, bool hasInflow,
                      const PhyPostSolAccumulator* recordA, const PhyPostSolAccumulator* recordB,
                      const PhyPostSolAccumulator* recordC, bool text) {
  const double a0 = hasInitial ? partOf(recordA, tp_initial) : 0.0;
  const double b0 = hasInitial ? partOf(recordB, tp_initial) : 0.0;
  const double values[5] = {a0 + (hasInflow ? partOf(recordA, tp_inflow) : 0.0), a0,
                            partOf(recordA, tp_outflow),
                            b0 + (hasInflow ? partOf(recordB, tp_inflow) : 0.0),
                            partOf(recordC, tp_volume)};
  for (int i = 0; i < 5; ++i) {
    if (text) out << (i == 0 ? "" : "\t") << values[i] + 0.0;
    else writeBinary(out, values[i]);
  }
  if (text) out << "\n";
}

void writeFrontTermValues(std::ostream& out, const PPEnergyTerms& terms,
                          const PhyPostSolAccumulators& termRecords,
                          const PPEnergyFacetFlags& flags, bool text) {
  // Writes five values per front without a leading count, so a reader takes the number of fronts
  // from the term description.
  for (const PPFrontTerm& front : terms.frontTerms) {
    int p = 0, p1 = 0, p2 = 0;
    front.termNumbers(p, p1, p2);
    writeFrontValues(out, flags.hasInitial, flags.hasInflow, firstTermRecord(termRecords, p),
                     firstTermRecord(termRecords, p1), firstTermRecord(termRecords, p2), text);
  }
}

namespace {

void writeFlag(std::ostream& out, bool flag, bool text, const char* textOn, const char* textOff) {
  // These flags take 4 bytes in binary, while the facet flags take 1. The line breaks of the text
  // form are part of the strings passed in.
  if (text) out << (flag ? textOn : textOff);
  else writeBinary(out, static_cast<std::int32_t>(flag ? 1 : 0));
}

}  // namespace

void writeEnergyRecordLocation(std::ostream& out, const PPEnergyRecordLocation& location, bool text) {
  if (text) {
    out.precision(16);
    out << location.patchID << "\t" << location.elementLocInPatch << "\t" << location.elementLevel
        << "\t" << location.patchTimeMin << "\t" << location.patchTimeMax << "\n";
    return;
  }
  // The binary form keeps 4 bytes for the patch id: its low 32 bits.
  const std::uint32_t low = static_cast<std::uint32_t>(location.patchID & 0xffffffff);
  // Ids that differ by a multiple of 2 to the power 32 look alike in binary: 4294967301 is stored
  // as 5. The text form keeps the full id.
  writeBinary(out, static_cast<std::int32_t>(low));
  writeBinary(out, static_cast<std::int32_t>(location.elementLocInPatch));
  writeBinary(out, static_cast<std::int32_t>(location.elementLevel));
  writeBinary(out, location.patchTimeMin);
  writeBinary(out, location.patchTimeMax);
}

void writeErrorScalarValues(std::ostream& out, const std::vector<double>& values, bool text) {
  if (text) {
    out << "\t" << values.size();
    for (double v : values) out << "\t" << v;
    out << "\n";
    return;
  }
  // The count goes first, so a reader can size the list without the term description.
  writeBinary(out, static_cast<std::int32_t>(values.size()));
  for (double v : values) writeBinary(out, v);
}

void writeExactBlockFlag(std::ostream& out, bool follows, bool text) {
  writeFlag(out, follows, text, "\t1\n", "\t0\n");
}

void writeFrontFlag(std::ostream& out, bool follows, bool text) {
  writeFlag(out, follows, text, "\n\t1\n\n", "\n\t0\n");
}

// Writes the record up to the front values. The facet flags must come before the blocks whose
// lines they announce, and the exact flag before its block. The flags are returned so that
// writeElementFrontValues can use them without working them out again.
PPEnergyFacetFlags writeElementEnergyFront(std::ostream& out, const PPEnergyTerms& terms,
                                           const PPEnergyRecordLocation& location,
                                           const PhyPostSolAccumulators& termRecords,
                                           const PhyPostSolTensors& derivedValues,
                                           const std::vector<double>& errorScalars,
                                           bool hasExactSolution, bool text) {
  writeEnergyRecordLocation(out, location, text);
  const PPEnergyFacetFlags flags = energyFacetFlags(terms.energyBalance, termRecords);
  writeEnergyFacetFlags(out, flags, text);
  writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::SS, termRecords, derivedValues, flags,
                   text);
  writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::JJ, termRecords, derivedValues, flags,
                   text);
  writeErrorScalarValues(out, errorScalars, text);
  const int numRecords = static_cast<int>(termRecords.size());
  const bool exact = terms.exactBlockFollows(hasExactSolution, numRecords);
  writeExactBlockFlag(out, exact, text);
  if (exact)
    writeEnergyBlock(out, terms.energyBalance, PPEnergyBlock::EE, termRecords, derivedValues, flags,
                     text);
  return flags;
}

void writeElementFrontValues(std::ostream& out, const PPEnergyTerms& terms,
                             const PhyPostSolAccumulators& termRecords,
                             const PPEnergyFacetFlags& flags, bool hasExactSolution, bool text) {
  const bool fronts =
      terms.frontValuesFollow(hasExactSolution, static_cast<int>(termRecords.size()));
  // The flag is written in both cases, so a record without front values still says so.
  writeFrontFlag(out, fronts, text);
  if (fronts) writeFrontTermValues(out, terms, termRecords, flags, text);
}

void writeElementEnergyRecord(std::ostream& out, const PPEnergyTerms& terms,
                              const PPEnergyRecordLocation& location,
                              const PhyPostSolAccumulators& termRecords,
                              const PhyPostSolTensors& derivedValues,
                              const std::vector<double>& errorScalars, bool hasExactSolution,
                              bool text) {
  const PPEnergyFacetFlags flags = writeElementEnergyFront(
      out, terms, location, termRecords, derivedValues, errorScalars, hasExactSolution, text);
  writeElementFrontValues(out, terms, termRecords, flags, hasExactSolution, text);
}

// Fixed text that does not depend on the terms or flags; a change to the line order in the writers
// above has to be carried over here by hand.
void writePrivateDataFormat(std::ostream& out) {
  out << "patchID" << "\t" << "elementLocInPatch" << "\t" << "elementLevel" << "\t"
      << "patchTimeMin" << "\t" << "patchTimeMax" << "\n\t";
  out << "\t" << "hasInitial" << "\t" << "hasInterior" << "\t" << "hasBoundary" << "\n";
  out << "#output lines, outflow, inflow, initial(*), interior(*), boundary(*) of -e_t[e.g. K, U "
         "for solid], -e_x for energy balance * terms appear only if the booleans above are "
         "true\n";
  out << "#block -e_ts [e.g. K, U for solid] and -e_xs [e.g. sigma v for solid] for energy "
         "balance\n";
  out << "\t\t" << "bodyFEnergy" << "\t" << "energyBalance" << "\n";
  out << "# outputBlock energy errors same as balance block but with no outflow line\n";
  out << "\n\n===============================================\n";
  out << "Note1: the e_t, e_x, e_s terms correspond to the boundary integral of N minus the "
         "element integral of e_s, which equals the energy gain (zero for an exact solution), "
         "for N = e_t sdt + e_x sdX\n";
  out << "\t e_t: (temporal) energy density,\n\te_x: OUTWARD energy density,\n\te_s: energy "
         "source term\n";
  out << "Note2: the terms are entered in LOSS form: minus the integrals of e_t and e_x, plus "
         "the integral of e_s\n";
  out << "Note3: the element energy balances are also in LOSS form: positive values are losses, "
         "as expected for a stable numerical method\n";
  out << "Note4: the order of the blocks is\n";
  out << "\t1.Header\n";
  out << "\t2.EnergyBalanceFEMBlock(SS terms with formatabove)\n";
  out << "\t3.NumericalErrorBlock(JJ terms does not have body terms)\n";
  out << "\t4.EnergyBalanceExactBlock(EE terms) when available\n";
  out << "\t5.Front based terms (errors w.r.t. exact solution in fronts and element volume) when "
         "available.\n";
}

}  // namespace qb

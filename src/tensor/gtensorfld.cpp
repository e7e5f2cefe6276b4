/*
 * Reads, evaluates and prints nested generic numbers: a gNumberL3 holds gNumberL2 entries, these
 * hold gNumberL1 entries, and those hold flagged gScalar values. Evaluation runs down to the
 * scalars and folds their dependence on space and time back up, where each level remembers it.
 * Three pointers are shared by all numbers: the database behind indexed references, the
 * random-input look-up and the data factory. Each must be set before the reading, evaluation or
 * copying that needs it, and each is registered for reset to null at the end of its scope.
 */
#include "tensor/gtensorfld.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/phymath.h"
#include "common/processstate.h"
#include "functions/phytensorfieldrandom.h"

namespace qb {

namespace {

// Returning a reference lets one function serve both to read and to set the pointer. The local
// static is set up on first use, so it does not depend on the order in which globals are built.
// The database is not owned here.
gNumberDB*& sharedDB() {
  static gNumberDB* db = nullptr;
  return db;
}

void resetSharedNumberDB() { sharedDB() = nullptr; }

// The database belongs to one run's configuration.
const StateResetRegistrar sharedNumberDBReset("shared generic-number database", StateScope::PerRun,
                                              resetSharedNumberDB);

// An "i <index>" reference: the entry under index in one table of the shared database.
template <class V>
const V& referencedEntry(const std::map<int, V> gNumberDB::*table, const char* tableName, int index) {
  gNumberDB* db = sharedDB();
  if (!db)
    QB_FATAL("generic number index " + std::to_string(index) +
             " is given while no number database is registered\n");
  // The table arrives as a pointer to member, so the same look-up serves the scalars and all three
  // levels. The result refers into the database and callers copy it.
  const auto& entries = db->*table;
  const auto it = entries.find(index);
  if (it == entries.end())
    QB_FATAL("generic number index " + std::to_string(index) + " is not in the " + tableName +
             " of the number database\n");
  return it->second;
}

// The count of a directly given list: "i" and an index, or a count.
constexpr const char* kListStartMessage =
    "For direct entry of gNumber2 the start must be i followed by an integer index OR the size of "
    "gNumberL1s";

// Reads the list part of a level-2 or level-3 number: a reference or a count and that many entries.
template <class Number, class Entry, class ReadEntry>
void readNumberList(std::istream& in, Number& n, const std::map<int, Number> gNumberDB::*table,
                    const char* tableName, ReadEntry readEntry) {
  // The first word decides the form: "i 7" copies entry 7 of the table, while "2" announces two
  // entries that follow directly.
  const std::string token = readCommentedToken(in);
  if (token == "i") {
    const int k = readValueOrFatal<int>(in);
    n = referencedEntry(table, tableName, k);
    return;
  }
  int count = 0;
  if (!fromString(token, count) || count < 0) QB_FATAL(kListStartMessage);
  // The count is checked before the resize, so that a wrong number in the input does not drive the
  // allocation.
  checkInputCount(count, "a generic number", "entries");
  n.numbers.resize(static_cast<std::size_t>(count));
  for (Entry& e : n.numbers) readEntry(in, e);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
ScalarMaker::~ScalarMaker() = default;
// The default maker consumes no input, prints nothing and reports first as its dependence without
// changing the scalar.
bool ScalarMaker::read(std::istream&) { return true; }
void ScalarMaker::print(std::ostream&) const {}
int ScalarMaker::get(const gScalar&, const gEvalPoint*) { return first; }

bool readScalarMakerType(const std::string& name, int& type) {
  // For an unknown name type is left alone and false is returned, which readgScalar turns into a
  // fatal error.
  if (name != "default") return false;
  type = 0;
  return true;
}

gScalar gScalar::operator*(double s) const {
  // Copying the whole scalar keeps its maker and random index, so a scaled random input is still
  // random: evaluate multiplies the scaled value by the factor.
  gScalar r(*this);
  r.value *= s;
  return r;
}

// Sum and difference are built from the two stored values alone; makers and random indices of the
// operands do not carry over.
gScalar gScalar::sum(const gScalar& o) const { return gScalar(o.value + value); }
gScalar gScalar::difference(const gScalar& o) const { return gScalar(value - o.value); }

gScalar& gScalar::operator+=(const gScalar& o) {
  // Only the value changes: this scalar keeps its own maker and random index, and those of o are
  // ignored.
  value += o.value;
  return *this;
}

// ---------------------------------------------------------------------------------------------------
namespace {

RandomInputLookup& installedRandomInputLookup() {
  static RandomInputLookup lookup = nullptr;
  return lookup;
}

void resetRandomInputLookup() { installedRandomInputLookup() = nullptr; }

// The look-up points into the current run.
const StateResetRegistrar kRandomInputLookupReset("random-input look-up", StateScope::PerRun,
                                                  resetRandomInputLookup);

// Work lists of the random field, kept so that an evaluation allocates nothing once warm.
struct RandomFieldScratch {
  // The point's coordinates after scaling by the mesh box, as handed to the evaluator.
  std::vector<double> coordinates;
  // The components of the random field at that point, filled by the evaluator and picked by the
  // random index.
  std::vector<double> values;
};

RandomFieldScratch& randomFieldScratch() {
  // One set per thread, so evaluations running side by side do not overwrite each other's lists.
  static thread_local RandomFieldScratch scratch;
  return scratch;
}

// The factor 10^e of a random input at a point, e triangular on [-B, B] with mode 0.
// Without a point the factor is 1, but the run must still have its random field.
double randomInputFactor(int index, const gEvalPoint* at) {
  const RandomInputLookup lookup = installedRandomInputLookup();
  // Without an installed look-up an empty source is used, so both a missing look-up and a missing
  // evaluator end in the same error below.
  const RandomInputSource source = lookup != nullptr ? lookup() : RandomInputSource{};
  if (source.evaluator == nullptr)
    QB_FATAL("for random input for a given scalar value, the random generator "
             "(phyConf->g_inhomogeneousFunctionEvaluatorPtr) is NULL");
  if (at == nullptr) return 1.0;
  const gEvalPoint& point = *at;
  if (source.coordinateCount <= 0)
    QB_FATAL("a random input is evaluated at a point while the number of random-field coordinates "
             "is " + std::to_string(source.coordinateCount) + "\n");
  // Checked before the loop that reads spaceCoords up to coordinateCount, which would otherwise
  // run past the point's coordinates.
  if (source.coordinateCount > point.spaceDim || point.spaceCoords == nullptr)
    QB_FATAL("the random field takes " + std::to_string(source.coordinateCount) +
             " coordinates but the point has " + std::to_string(point.spaceDim) + "\n");
  // The map below divides by it.
  if (!(source.maxX > 0.0))
    QB_FATAL("the largest x of the mesh box must be positive for a random input, it is " +
             std::to_string(source.maxX) + "\n");
  // From here maxX is known to be positive; the negated comparison above also refuses a NaN.
  RandomFieldScratch& scratch = randomFieldScratch();
  const std::size_t count = static_cast<std::size_t>(source.coordinateCount);
  scratch.coordinates.resize(count);
  // Each coordinate is divided by the largest x, whatever its own axis. With maxX = 8 a coordinate
  // of 4 becomes 0.25, and x = 8 itself becomes 0.5.
  for (std::size_t i = 0; i < count; ++i)
    scratch.coordinates[i] = point.spaceCoords[i] * 0.5 / source.maxX;
  source.evaluator->evaluate(scratch.coordinates, scratch.values);
  // The number of components is known only once the evaluator has filled the list, so the index is
  // tested here. The caller passes no negative index, which the cast would turn into a huge one.
  if (static_cast<std::size_t>(index) >= scratch.values.size())
    QB_FATAL("random input component " + std::to_string(index) + " is beyond the " +
             std::to_string(scratch.values.size()) + " components of the random field\n");
  const double bound = source.exponentBound;
  const double exponent =
      triangularFromNormal(scratch.values[static_cast<std::size_t>(index)], -bound, bound, 0.0);
  // With a bound of 1 the factor lies between 0.1 and 10, and an exponent of 0 leaves the value
  // unchanged.
  return std::pow(10.0, exponent);
}

// Evaluates every part and folds their dependences: sf when both s and f were seen, else f, s, or
// c; z without parts.
template <class Parts, class EvaluatePart>
valDepT evaluateParts(int& valueDependence, Parts& parts, EvaluatePart evaluatePart) {
  if (parts.empty()) {
    valueDependence = vd_z;
    return vd_z;
  }
  bool space = false;
  bool time = false;
  // The loop does not stop once both flags are set, because evaluating a part may also update it
  // at the point.
  for (auto& part : parts) {
    const valDepT d = evaluatePart(part);
    if (d == vd_s || d == vd_sf) space = true;
    if (d == vd_f || d == vd_sf) time = true;
  }
  // Parts that are constant or zero set neither flag, so a list made only of those gives vd_c. One
  // part with vd_s and another with vd_f give vd_sf.
  const valDepT result = space && time ? vd_sf : time ? vd_f : space ? vd_s : vd_c;
  valueDependence = result;
  return result;
}

template <class Number>
valDepT evaluateNumber(Number& n, const gEvalPoint* point) {
  // Zero and constant numbers are settled: they return at once without visiting their parts again.
  if (n.valueDependence == vd_z || n.valueDependence == vd_c)
    return static_cast<valDepT>(n.valueDependence);
  // On the first evaluation evaluateAll both works out the dependence and stores it in the number.
  if (n.valueDependence == vd_neval) return n.evaluateAll(point);
  // The parts are evaluated again (a maker may act at the point); the known dependence stays.
  const int known = n.valueDependence;
  n.evaluateAll(point);
  // evaluateAll has just overwritten the stored dependence, so the earlier one is put back. The
  // result of the first evaluation thus holds for later points.
  n.valueDependence = known;
  return static_cast<valDepT>(known);
}

DatGL2Factory& installedDatGL2Factory() {
  static DatGL2Factory factory = nullptr;
  return factory;
}

void resetDatGL2Factory() { installedDatGL2Factory() = nullptr; }

// Filled once at start-up by the library that knows the types.
const StateResetRegistrar kDatGL2FactoryReset("generic number data factory", StateScope::PerProcess,
                                              resetDatGL2Factory);

} // namespace

void setRandomInputLookup(RandomInputLookup lookup) { installedRandomInputLookup() = lookup; }
RandomInputLookup randomInputLookup() { return installedRandomInputLookup(); }

double gScalar::valueAt(const gEvalPoint* point) {
  // The maker is called for its effect on the stored value, and the dependence it returns is
  // dropped. The random factor is not applied here; only evaluate does that.
  if (maker) maker->get(*this, point);
  return value;
}

double gScalar::evaluate(valDepT& valDep, const gEvalPoint* point) {
  // A random index of 0 or more takes precedence, and a maker is then not asked.
  if (randomIndex < 0) {
    // get runs before value is returned, so a maker that changes the scalar at this point is taken
    // into account.
    valDep = maker ? static_cast<valDepT>(maker->get(*this, point)) : vd_c;
    return value;
  }
  const double factor = randomInputFactor(randomIndex, point);
  valDep = vd_s;
  // The product is returned and not stored, so evaluating at many points does not pile up factors.
  return value * factor;
}

valDepT gNumberL1::evaluateVarying(const gEvalPoint* point) { return evaluateNumber(*this, point); }

valDepT gNumberL1::evaluateAll(const gEvalPoint* point) {
  // Only the dependence of each flagged scalar is collected; the value returned by evaluate is not
  // kept at this level.
  return evaluateParts(valueDependence, flagData.data, [point](auto& entry) {
    valDepT d = vd_neval;
    entry.second.evaluate(d, point);
    return d;
  });
}

valDepT gNumberL2::evaluateVarying(const gEvalPoint* point) { return evaluateNumber(*this, point); }

valDepT gNumberL2::evaluateAll(const gEvalPoint* point) {
  // Each level asks its entries through evaluate and not evaluateAll, so the level below decides
  // for itself what has to be done again.
  return evaluateParts(valueDependence, numbers,
                       [point](gNumberL1& entry) { return entry.evaluate(point); });
}

valDepT gNumberL3::evaluateVarying(const gEvalPoint* point) { return evaluateNumber(*this, point); }

valDepT gNumberL3::evaluateAll(const gEvalPoint* point) {
  return evaluateParts(valueDependence, numbers,
                       [point](gNumberL2& entry) { return entry.evaluate(point); });
}

// ---------------------------------------------------------------------------------------------------
datGL2::~datGL2() = default;

void setDatGL2Factory(DatGL2Factory factory) { installedDatGL2Factory() = factory; }
DatGL2Factory datGL2Factory() { return installedDatGL2Factory(); }

std::unique_ptr<datGL2> makeDatGL2(int type) {
  // The factory decides which types exist; the type code is passed on without a check here.
  const DatGL2Factory factory = installedDatGL2Factory();
  if (factory == nullptr)
    QB_FATAL("no factory of generic number data (createDatGL2) is installed\n");
  return factory(type);
}

namespace {

// An owning source gives a fresh default record of its type, a sharing one its record itself.
std::shared_ptr<datGL2> copiedData(const gNumberL2& src) {
  // A number without data copies without the factory, which is needed only for a source that owns
  // its record.
  if (!src.ade) return nullptr;
  if (!src.ownsAde) return src.ade;
  // Only the type code crosses over, so the contents of the source's record are not in the copy.
  return makeDatGL2(src.ade->typeCode);
}

} // namespace

gNumberL2::gNumberL2(const gNumberL2& src)
    : ade(copiedData(src)), ownsAde(src.ownsAde), valueDependence(src.valueDependence),
      numbers(src.numbers) {}

gNumberL2& gNumberL2::operator=(const gNumberL2& src) {
  if (this == &src) return *this;
  // The new record is made before any member changes, so a failure in the factory does not leave
  // this number half assigned.
  std::shared_ptr<datGL2> data = copiedData(src);
  valueDependence = src.valueDependence;
  numbers = src.numbers;
  ownsAde = src.ownsAde;
  ade = std::move(data);
  return *this;
}

void gtensorfldNotImplemented() { QB_FATAL("function not implemented\n"); }
void gtensorfldNotImplementedClear() { QB_FATAL("function not implemented\n"); }

gNumberL3::gNumberL3(double) { gtensorfldNotImplementedClear(); }

void gNumberL3::setToScalar(int v) {
  // The only accepted call is v = 0 on a number without entries, and it changes nothing, since an
  // empty list already stands for zero.
  if (v != 0 || !numbers.empty())
    QB_FATAL("This function is place holder and should not be called except when data is size zero "
             "and val = 0 (e.g. initializing to zero\n");
}

// These three operators have no return statement and rely on gtensorfldNotImplemented not coming
// back.
gNumberL3 gNumberL3::operator+(const gNumberL3&) const { gtensorfldNotImplemented(); }
gNumberL3 operator*(double, const gNumberL3&) { gtensorfldNotImplemented(); }
gNumberL3 gNumberL3::operator-(const gNumberL3&) const { gtensorfldNotImplemented(); }

// ---------------------------------------------------------------------------------------------------
void gNumberDB::clear() {
  // Only the bookkeeping words are zeroed; the tables keep their entries.
  for (int& word : bookkeeping) word = 0;
}

gNumberDB::~gNumberDB() {
  // Only the registered database removes itself, so no dangling pointer stays behind and
  // destroying another database does not undo the registration.
  if (sharedDB() == this) sharedDB() = nullptr;
}

// A new registration replaces the earlier one, and null removes it. The caller keeps ownership and
// must keep the database alive while references are read.
void registerSharedNumberDB(gNumberDB* db) { sharedDB() = db; }
gNumberDB* sharedNumberDB() { return sharedDB(); }

// ---------------------------------------------------------------------------------------------------
std::istream& readgScalar(std::istream& in, gScalar& s) {
  const std::string token = readCommentedToken(in);
  double number = 0;
  // A plain number is tried first; only a word that is not a number is compared with the markers
  // "i" and "n" and then with the maker names.
  if (fromString(token, number)) {
    s.value = number;
    return in;
  }
  if (token == "i") {
    const int k = readValueOrFatal<int>(in);
    // The whole scalar is copied from the table, so a random index stored there comes along with
    // the value.
    s = referencedEntry(&gNumberDB::scalars, "scalars", k);
    return in;
  }
  if (token == "n") {
    // "n 2 1.5" gives random component 2 with base value 1.5. A negative index would make evaluate
    // treat the scalar as an ordinary one.
    s.randomIndex = readValueOrFatal<int>(in);
    const std::string valueToken = readCommentedToken(in);
    // The base value must be a plain number; a reference or a maker name is not accepted in this
    // place.
    if (!fromString(valueToken, number)) QB_FATAL("Cannot read the value");
    s.value = number;
    return in;
  }
  int type = -1;
  if (!readScalarMakerType(token, type)) QB_FATAL("invalid type");
  s.maker = std::make_shared<ScalarMaker>();
  // The maker reads its own parameters from the stream directly after its name.
  s.maker->read(in);
  return in;
}

std::istream& readFlagData(std::istream& in, flagData<gScalar>& fd) {
  return readFlagData(in, fd, [](std::istream& s, gScalar& v) { readgScalar(s, v); });
}

std::istream& readgNumberL1(std::istream& in, gNumberL1& n) {
  // Unlike the higher levels, direct data needs the marker "d" here, because the flagged list that
  // follows is read by its own function.
  const std::string token = readCommentedToken(in);
  if (token == "i") {
    const int k = readValueOrFatal<int>(in);
    n = referencedEntry(&gNumberDB::L1s, "L1s", k);
  } else if (token == "d") {
    readFlagData(in, n.flagData);
  } else {
    QB_FATAL("invalid flag reading gNumber1");
  }
  return in;
}

std::istream& readgNumberL2(std::istream& in, gNumberL2& n) {
  // The entry reader is passed in, so both higher levels share one list format and differ only in
  // what an entry is.
  readNumberList<gNumberL2, gNumberL1>(in, n, &gNumberDB::L2s, "L2s",
                                       [](std::istream& s, gNumberL1& e) { readgNumberL1(s, e); });
  return in;
}

std::istream& readgNumberL3(std::istream& in, gNumberL3& n) {
  readNumberList<gNumberL3, gNumberL2>(in, n, &gNumberDB::L3s, "L3s",
                                       [](std::istream& s, gNumberL2& e) { readgNumberL2(s, e); });
  return in;
}

std::ostream& printgScalar(std::ostream& out, const gScalar& s) {
  // A maker prints itself in place of the value. For a random input only the stored value is
  // written, without index or factor.
  if (s.maker)
    s.maker->print(out);
  else
    out << s.value;
  return out;
}

std::ostream& printFlagData(std::ostream& out, const flagData<gScalar>& fd) {
  return printFlagData(out, fd, [](std::ostream& o, const gScalar& v) { printgScalar(o, v); });
}

std::ostream& printgNumberL1(std::ostream& out, const gNumberL1& n) {
  // The "d" is the marker by which readgNumberL1 recognises direct data.
  out << "#flg\td\t";
  return printFlagData(out, n.flagData);
}

std::ostream& printgNumberL2(std::ostream& out, const gNumberL2& n) {
  out << "\tnumL1s\t" << n.numbers.size() << "\n";
  // Each entry carries its position as a label and ends its own line; the two leading tabs set it
  // one step deeper than the entries of a gNumberL3.
  for (std::size_t i = 0; i < n.numbers.size(); ++i) {
    out << "\t\t#vals1[" << i << "]\t";
    printgNumberL1(out, n.numbers[i]);
    out << "\n";
  }
  return out;
}

std::ostream& printgNumberL3(std::ostream& out, const gNumberL3& n) {
  out << "numL2s\t" << n.numbers.size() << "\n";
  for (std::size_t i = 0; i < n.numbers.size(); ++i) {
    out << "\t#vals2[" << i << "]\t";
    printgNumberL2(out, n.numbers[i]);
    out << "\n";
  }
  return out;
}

}  // namespace qb

#include "tensor/gtensorfld.h"

#include <istream>
#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"

namespace qb {

namespace {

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
  const std::string token = readCommentedToken(in);
  if (token == "i") {
    const int k = readValueOrFatal<int>(in);
    n = referencedEntry(table, tableName, k);
    return;
  }
  int count = 0;
  if (!fromString(token, count) || count < 0) QB_FATAL(kListStartMessage);
  checkInputCount(count, "a generic number", "entries");
  n.numbers.resize(static_cast<std::size_t>(count));
  for (Entry& e : n.numbers) readEntry(in, e);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
ScalarMaker::~ScalarMaker() = default;
bool ScalarMaker::read(std::istream&) { return true; }
void ScalarMaker::print(std::ostream&) const {}
int ScalarMaker::status() const { return first; }

bool readScalarMakerType(const std::string& name, int& type) {
  if (name != "default") return false;
  type = 0;
  return true;
}

gScalar gScalar::operator*(double s) const {
  gScalar r(*this);
  r.value *= s;
  return r;
}

gScalar gScalar::sum(const gScalar& o) const { return gScalar(o.value + value); }
gScalar gScalar::difference(const gScalar& o) const { return gScalar(value - o.value); }

gScalar& gScalar::operator+=(const gScalar& o) {
  value += o.value;
  return *this;
}

// ---------------------------------------------------------------------------------------------------
void gADEDelete::operator()(gADE*) const {
  // No record can be made before the electromagnetic physics provides them.
  QB_FATAL("auxiliary-differential-equation records of generic numbers are not available\n");
}

gNumberL2::gNumberL2(const gNumberL2& src)
    : ownsAde(src.ownsAde), valueDependence(src.valueDependence), numbers(src.numbers) {
  if (src.ade) QB_FATAL("copying the auxiliary-differential-equation record of a generic number is not available\n");
}

gNumberL2& gNumberL2::operator=(const gNumberL2& src) {
  if (this == &src) return *this;
  if (src.ade) QB_FATAL("copying the auxiliary-differential-equation record of a generic number is not available\n");
  valueDependence = src.valueDependence;
  numbers = src.numbers;
  ownsAde = src.ownsAde;
  ade.reset();
  return *this;
}

void gtensorfldNotImplemented() { QB_FATAL("function not implemented\n"); }
void gtensorfldNotImplementedClear() { QB_FATAL("function not implemented\n"); }

gNumberL3::gNumberL3(double) { gtensorfldNotImplementedClear(); }

void gNumberL3::setToScalar(int v) {
  if (v != 0 || !numbers.empty())
    QB_FATAL("This function is place holder and should not be called except when data is size zero "
             "and val = 0 (e.g. initializing to zero\n");
}

gNumberL3 gNumberL3::operator+(const gNumberL3&) const { gtensorfldNotImplemented(); }
gNumberL3 operator*(double, const gNumberL3&) { gtensorfldNotImplemented(); }
gNumberL3 gNumberL3::operator-(const gNumberL3&) const { gtensorfldNotImplemented(); }

// ---------------------------------------------------------------------------------------------------
gNumberDB::~gNumberDB() {
  if (sharedDB() == this) sharedDB() = nullptr;
}

void registerSharedNumberDB(gNumberDB* db) { sharedDB() = db; }
gNumberDB* sharedNumberDB() { return sharedDB(); }

// ---------------------------------------------------------------------------------------------------
std::istream& readgScalar(std::istream& in, gScalar& s) {
  const std::string token = readCommentedToken(in);
  double number = 0;
  if (fromString(token, number)) {
    s.value = number;
    return in;
  }
  if (token == "i") {
    const int k = readValueOrFatal<int>(in);
    s = referencedEntry(&gNumberDB::scalars, "scalars", k);
    return in;
  }
  if (token == "n") {
    s.randomIndex = readValueOrFatal<int>(in);
    const std::string valueToken = readCommentedToken(in);
    if (!fromString(valueToken, number)) QB_FATAL("Cannot read the value");
    s.value = number;
    return in;
  }
  int type = -1;
  if (!readScalarMakerType(token, type)) QB_FATAL("invalid type");
  s.maker = std::make_shared<ScalarMaker>();
  s.maker->read(in);
  return in;
}

std::istream& readFlagData(std::istream& in, flagData<gScalar>& fd) {
  return readFlagData(in, fd, [](std::istream& s, gScalar& v) { readgScalar(s, v); });
}

std::istream& readgNumberL1(std::istream& in, gNumberL1& n) {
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
  out << "#flg\td\t";
  return printFlagData(out, n.flagData);
}

std::ostream& printgNumberL2(std::ostream& out, const gNumberL2& n) {
  out << "\tnumL1s\t" << n.numbers.size() << "\n";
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

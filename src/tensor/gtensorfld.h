// The generic numbers of the electromagnetic material data: a scalar that may come from a generator
// or be scaled by a random-field component (gScalar), keyed parameter sets of such scalars
// (gNumberL1), lists of those (gNumberL2) and lists of lists (gNumberL3), with their text forms and
// the shared database that "i <index>" references resolve against.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/flagdata.h"
#include "common/phyauxfunctions.h"
#include "tensor/phytensor.h"

namespace qb {

class gScalar;
class ptCoords;
struct PhyElementFields;
class CrdDependentFunc;

// A point at which generic numbers are evaluated, as they see it: its space coordinates (what a
// random input reads) and the caller's point and element field values, which they only hand on to
// scalar makers.
struct gEvalPoint {
  const double* spaceCoords = nullptr;
  int spaceDim = 0;
  const ptCoords* point = nullptr;
  PhyElementFields* fields = nullptr;
};

// A generator of scalar values. The only kind ("default", type 0) reads and writes nothing and
// reports its first member as the value dependence of what it makes.
class ScalarMaker {
public:
  virtual ~ScalarMaker();
  // Reads the generator's parameters; true on success.
  virtual bool read(std::istream& in);
  virtual void print(std::ostream& out) const;
  // The owner's value at the point (point may be null); the default kind leaves it as it is and
  // returns its first member.
  virtual int get(const gScalar& owner, const gEvalPoint* point);

  int first = 0;
  int second = 0;
};

// "default" gives type 0 and true; any other name false.
bool readScalarMakerType(const std::string& name, int& type);

class gScalar {
public:
  // Shared by the copies of this scalar, freed with the last of them.
  std::shared_ptr<ScalarMaker> maker;
  double value = 0.0;
  // The random-field component that scales value; -1 for none.
  int randomIndex = -1;

  gScalar() = default;
  explicit gScalar(double x) : value(x) {}

  // A copy (same generator and index) whose value is multiplied by s.
  gScalar operator*(double s) const;
  // Plain numbers (no generator, index -1) holding the sum or difference of the values.
  gScalar sum(const gScalar& o) const;
  gScalar difference(const gScalar& o) const;
  gScalar operator+(const gScalar& o) const { return sum(o); }
  gScalar operator-(const gScalar& o) const { return difference(o); }
  // Adds the other's value; generator and index stay.
  gScalar& operator+=(const gScalar& o);

  // The value, after the generator (if any) has been asked at the point.
  double valueAt(const gEvalPoint* point);
  // The value at the point (null for none) and its dependence: a plain number is constant, a
  // generated one reports the generator's dependence, a random input is space-dependent and is
  // scaled by 10^e, e drawn from the run's random field.
  double evaluate(valDepT& valDep, const gEvalPoint* point);
};

inline gScalar operator*(double s, const gScalar& a) { return a * s; }

// Evaluation of the three levels of numbers. evaluate: a number already known to be zero or
// constant is returned as it is, one not yet evaluated is evaluated in full, any other has its parts
// evaluated again and keeps its dependence. evaluateAll: evaluates every part and sets the
// dependence from theirs (z without parts; sf, f, s, or c for only zero and constant parts).
class gNumberL1 {
public:
  int valueDependence = vd_neval;
  ::qb::flagData<gScalar> flagData;

  valDepT evaluate(const gEvalPoint* point) {
    if (valueDependence == vd_z || valueDependence == vd_c)
      return static_cast<valDepT>(valueDependence);
    return evaluateVarying(point);
  }
  valDepT evaluateAll(const gEvalPoint* point);
  // evaluate for a number not known to be zero or constant.
  valDepT evaluateVarying(const gEvalPoint* point);
};

// The generic data a level-2 number may carry (its dispersion record, say). The concrete types
// come from the libraries above; typeCode tells a copy which type to make afresh.
class datGL2 {
public:
  explicit datGL2(int type) : typeCode(type) {}
  virtual ~datGL2();
  datGL2(const datGL2&) = delete;
  datGL2& operator=(const datGL2&) = delete;

  int typeCode = 0;
};

// Makes a default record of a type; the electromagnetics library installs it at start-up.
using DatGL2Factory = std::unique_ptr<datGL2> (*)(int type);
// Installs (or, with null, removes) the factory.
void setDatGL2Factory(DatGL2Factory factory);
DatGL2Factory datGL2Factory();
// A new default record of the type from the installed factory; stops when none is installed.
std::unique_ptr<datGL2> makeDatGL2(int type);

class gNumberL2 {
public:
  // Shared by every holder; the last one frees it. A copy of an owning number gets a fresh default
  // record of the same type, a copy of a non-owning one shares the record.
  std::shared_ptr<datGL2> ade;
  bool ownsAde = true;
  int valueDependence = vd_neval;
  std::vector<gNumberL1> numbers;

  gNumberL2() = default;
  gNumberL2(const gNumberL2& src);
  gNumberL2& operator=(const gNumberL2& src);
  gNumberL2(gNumberL2&&) noexcept = default;
  gNumberL2& operator=(gNumberL2&&) noexcept = default;
  ~gNumberL2() = default;

  valDepT evaluate(const gEvalPoint* point) {
    if (valueDependence == vd_z || valueDependence == vd_c)
      return static_cast<valDepT>(valueDependence);
    return evaluateVarying(point);
  }
  valDepT evaluateAll(const gEvalPoint* point);
  // evaluate for a number not known to be zero or constant.
  valDepT evaluateVarying(const gEvalPoint* point);
};

class gNumberL3 {
public:
  int valueDependence = vd_neval;
  std::vector<gNumberL2> numbers;

  valDepT evaluate(const gEvalPoint* point) {
    if (valueDependence == vd_z || valueDependence == vd_c)
      return static_cast<valDepT>(valueDependence);
    return evaluateVarying(point);
  }
  valDepT evaluateAll(const gEvalPoint* point);
  // evaluate for a number not known to be zero or constant.
  valDepT evaluateVarying(const gEvalPoint* point);

  gNumberL3() = default;
  // A number is not a list of terms: stops with "function not implemented".
  explicit gNumberL3(double);
  // Only 0 on a number without entries is accepted (it does nothing); anything else stops.
  void setToScalar(int v);
  [[noreturn]] gNumberL3 operator+(const gNumberL3& o) const;
  [[noreturn]] gNumberL3 operator-(const gNumberL3& o) const;
};

// Products of numbers and level-3 numbers, and clearing to a constructed zero, do not exist.
[[noreturn]] void gtensorfldNotImplemented();
[[noreturn]] void gtensorfldNotImplementedClear();
[[noreturn]] gNumberL3 operator*(double s, const gNumberL3& a);

// The shared table of generic numbers. Its owner registers it; it unregisters itself when it dies.
class gNumberDB {
public:
  std::map<int, gScalar> scalars;
  std::map<int, gNumberL1> L1s;
  std::map<int, gNumberL2> L2s;
  std::map<int, gNumberL3> L3s;
  // Bookkeeping kept after the four tables.
  int bookkeeping[4] = {0, 0, 0, 0};

  // Sets the bookkeeping to zero; the tables stay.
  void clear();

  gNumberDB() = default;
  gNumberDB(const gNumberDB&) = default;
  gNumberDB& operator=(const gNumberDB&) = default;
  ~gNumberDB();
};

// The database that "i <index>" references read from (null when none is registered).
void registerSharedNumberDB(gNumberDB* db);
gNumberDB* sharedNumberDB();

// What a random input needs of the run: its random-field evaluator, the largest x of the mesh box,
// the number of random-field coordinates and the bound B of the random exponent. The run
// configuration installs the look-up while it is the current run; it is asked on every evaluation.
struct RandomInputSource {
  CrdDependentFunc* evaluator = nullptr;
  double maxX = 0.0;
  int coordinateCount = 0;
  double exponentBound = 0.0;
};
using RandomInputLookup = RandomInputSource (*)();
// Installs (or, with null, removes) the look-up.
void setRandomInputLookup(RandomInputLookup lookup);
RandomInputLookup randomInputLookup();

std::istream& readgScalar(std::istream& in, gScalar& s);
std::istream& readFlagData(std::istream& in, flagData<gScalar>& fd);
std::istream& readgNumberL1(std::istream& in, gNumberL1& n);
std::istream& readgNumberL2(std::istream& in, gNumberL2& n);
std::istream& readgNumberL3(std::istream& in, gNumberL3& n);
std::ostream& printgScalar(std::ostream& out, const gScalar& s);
std::ostream& printFlagData(std::ostream& out, const flagData<gScalar>& fd);
std::ostream& printgNumberL1(std::ostream& out, const gNumberL1& n);
std::ostream& printgNumberL2(std::ostream& out, const gNumberL2& n);
std::ostream& printgNumberL3(std::ostream& out, const gNumberL3& n);

extern template class vTensor<gScalar>;
extern template class vTensor<gNumberL3>;

}  // namespace qb

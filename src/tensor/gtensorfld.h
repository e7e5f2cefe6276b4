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
#include "tensor/phytensor.h"

namespace qb {

// A generator of scalar values. The only kind ("default", type 0) reads and writes nothing and
// reports its first member as its status.
class ScalarMaker {
public:
  virtual ~ScalarMaker();
  // Reads the generator's parameters; true on success.
  virtual bool read(std::istream& in);
  virtual void print(std::ostream& out) const;
  virtual int status() const;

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
};

inline gScalar operator*(double s, const gScalar& a) { return a * s; }

class gNumberL1 {
public:
  int valueDependence = 99;
  ::qb::flagData<gScalar> flagData;
};

// The auxiliary-differential-equation record built from a level-2 number; it comes with the
// electromagnetic physics.
class gADE;
struct gADEDelete {
  void operator()(gADE* ade) const;
};

class gNumberL2 {
public:
  std::unique_ptr<gADE, gADEDelete> ade;
  bool ownsAde = true;
  int valueDependence = 99;
  std::vector<gNumberL1> numbers;

  gNumberL2() = default;
  gNumberL2(const gNumberL2& src);
  gNumberL2& operator=(const gNumberL2& src);
  gNumberL2(gNumberL2&&) noexcept = default;
  gNumberL2& operator=(gNumberL2&&) noexcept = default;
  ~gNumberL2() = default;
};

class gNumberL3 {
public:
  int valueDependence = 99;
  std::vector<gNumberL2> numbers;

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

  gNumberDB() = default;
  gNumberDB(const gNumberDB&) = default;
  gNumberDB& operator=(const gNumberDB&) = default;
  ~gNumberDB();
};

// The database that "i <index>" references read from (null when none is registered).
void registerSharedNumberDB(gNumberDB* db);
gNumberDB* sharedNumberDB();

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

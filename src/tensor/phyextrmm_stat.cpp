/*
 * Gives gLoc and revgLoc their text form, integrates sampled numbers or tensors over time and
 * takes the norm of an array. Both location classes go through one pair of templates, so writer
 * and reader have to change together: what writeLocation puts out, readLocation takes back word by
 * word. The two public integral overloads share a template too, in which integralCount first
 * settles the number of samples. Operations that have no meaning for a location end in a fatal
 * error.
 */
#include "tensor/phyextrmm_stat.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "tensor/phyextrmm_statn.h"

namespace qb {

namespace {

// gLoc and revgLoc share one text form.
template <class Loc>
void writeLocation(std::ostream& out, const Loc& loc) {
  // The spaces round the colon matter, because the reader takes ":" as a word of its own. An empty
  // list still writes its label and a count of 0.
  out << "ids: " << loc.ids.size() << " : ";
  for (std::int64_t id : loc.ids) out << id << '\t';
  out << "crd: " << loc.crd.size() << " : ";
  for (double c : loc.crd) out << '\t' << c;
}

// The label, the count and ":" (else the word is echoed and failMessage is fatal).
int readLocationCount(std::istream& in, const char* failMessage) {
  std::string word;
  int n = 0;
  in >> word;
  if (!(in >> n)) QB_FATAL("invalid file format for reading integer\n");
  in >> word;
  if (word != ":") {
    console() << "start" << word << "end" << std::endl;
    QB_FATAL(failMessage);
  }
  // A negative count has to stop here, since resize would turn it into a huge unsigned size.
  if (n < 0) QB_FATAL(failMessage);
  return n;
}

template <class Loc>
void readLocation(std::istream& in, Loc& loc) {
  // The label itself is not compared, so the fixed order, ids and then crd, is what tells the two
  // lists apart.
  const int n = readLocationCount(in, "invalid loc reading\n");
  loc.ids.resize(n);
  for (int i = 0; i < n; ++i)
    if (!(in >> loc.ids[i])) QB_FATAL("invalid file format for reading integer\n");
  const int m = readLocationCount(in, "invalid crd reading\n");
  loc.crd.resize(m);
  for (int i = 0; i < m; ++i)
    if (!(in >> loc.crd[i])) QB_FATAL("invalid file format for reading double\n");
}

} // namespace

gLoc::gLoc(double) { QB_FATAL("invalid call"); }

void gLoc::setCrd(const blitz::Array<double, 1>& x, double t) {
  crd.clear();
  for (int i = x.lbound(0); i <= x.ubound(0); ++i) crd.push_back(x(i));
  crd.push_back(t);
}

std::ostream& operator<<(std::ostream& out, const gLoc& loc) {
  writeLocation(out, loc);
  return out;
}

std::istream& operator>>(std::istream& in, gLoc& loc) {
  readLocation(in, loc);
  return in;
}

void gLocInvalidOperation(int, const gLoc&) { QB_FATAL("invalid call"); }
void gLocInvalidSum(const gLoc&, const gLoc&) { QB_FATAL("invalid call"); }

revgLoc::revgLoc(double) { QB_FATAL("invalid call"); }

std::ostream& operator<<(std::ostream& out, const revgLoc& loc) {
  writeLocation(out, loc);
  return out;
}

std::istream& operator>>(std::istream& in, revgLoc& loc) {
  readLocation(in, loc);
  return in;
}

void revgLocInvalidOperation(int, const revgLoc&) { QB_FATAL("invalid call"); }
void revgLocInvalidSum(const revgLoc&, const revgLoc&) { QB_FATAL("invalid call"); }

// ---------------------------------------------------------------------------------------------------
namespace {

int integralCount(std::size_t nt, std::size_t nv, int count) {
  const int available = static_cast<int>(std::min(nt, nv));
  if (count < 0) return available;
  if (count > available) QB_FATAL("cumulative time integral asks for more samples than given\n");
  return count;
}

// The same steps on numbers and on tensors (a tensor without implementation acts as zero in sums).
template <class V>
void integrate(const std::vector<double>& t, const std::vector<V>& v, std::vector<V>& out, int count,
               bool uniform) {
  count = integralCount(t.size(), v.size(), count);
  if (count == 0) return;
  out.resize(count);
  // Scaling v[0] by zero gives a start value that has the shape of v[0]. out must be another
  // vector than v, because v[0] is still read after this write.
  out[0] = 0.0 * v[0];
  if (count == 1) return;
  if (uniform && count > 2) {
    const double h = t[1] - t[0];
    out[1] = (h / 2) * v[0] + (h / 2) * v[1];
    out[2] = (h / 3) * v[0] + (h / 3) * v[2] + (4 * h / 3) * v[1];
    if (count > 3)
      out[3] = (3 * h / 8) * v[0] + (3 * h / 8) * v[3] + (9 * h / 8) * v[1] + (9 * h / 8) * v[2];
    // Even samples build on out[2] and odd ones on out[3], so the coarser trapezoid value out[1]
    // enters no later result. With h = 1 and v = 0, 1, 4, 9, 16 the integrals are 0, 1/2, 8/3, 9
    // and 64/3.
    for (int i = 4; i < count; ++i)
      out[i] = out[i - 2] + (h / 3) * v[i - 2] + (h / 3) * v[i] + (4 * h / 3) * v[i - 1];
    return;
  }
  for (int b = 1; b < count; ++b) {
    // Times 0, 1, 3 with values 2, 4, 6 give 0, 3, 13.
    const double d = (t[b] - t[b - 1]) * 0.5;
    out[b] = out[b - 1] + (d * v[b - 1] + d * v[b]);
  }
}

} // namespace

void cumulativeTimeIntegral(const std::vector<double>& t, const std::vector<vTensor<double>>& v,
                            std::vector<vTensor<double>>& out, int count, bool uniform) {
  integrate(t, v, out, count, uniform);
}

void cumulativeTimeIntegral(const std::vector<double>& t, const std::vector<double>& v,
                            std::vector<double>& out, int count, bool uniform) {
  integrate(t, v, out, count, uniform);
}

double vectorNorm2(const blitz::Array<double, 1>& x) {
  double sum = 0.0;
  for (int i = x.lbound(0); i <= x.ubound(0); ++i) sum += x(i) * x(i);
  return std::sqrt(sum);
}

}  // namespace qb

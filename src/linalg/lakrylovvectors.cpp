/*
 * Does the arithmetic on plain double vectors for Krylov solvers, and writes and reads their
 * vectors and matrices as text or binary records. Sums run through two shared templates that take
 * a small term function, so plain and weighted results add in the same fixed order. Text writers
 * put their items into a StreamTextBuffer, which passes them to the stream when full, on flush or
 * on destruction; binary writers send fixed-size scalars straight to the stream. Readers take
 * items in the order the writers emit them, gather entries in local storage, and replace the
 * caller's container once those entries have been read. Failure is reported through the stream's
 * state.
 */
#include "linalg/lakrylovvectors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <istream>
#include <locale>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/fatalerror.h"

namespace qb {

// The raw readers and writers copy exactly 8 bytes between a double and a 64-bit integer, and a
// 16-byte Pair has to hold two doubles.
static_assert(sizeof(double) == 8, "8-byte doubles are required by the binary records");

namespace {

// Counts beyond this are taken as a damaged file rather than allocated.
constexpr int kMaxRecordCount = 100000000;

// Any character other than 'a' selects the binary form, so an unknown mode is not an error.
bool isTextMode(char mode) { return mode == 'a'; }

// Reads a count in the record's mode; a negative or absurd count fails the stream.
bool readCount(std::istream& in, int& count, char mode) {
  // In text the count follows a marker word such as "sz", "m" or "n", which is read and dropped
  // without being compared. The binary form has the bare integer.
  if (isTextMode(mode)) {
    std::string word;
    in >> word >> count;
  } else {
    readRawInt(in, count);
  }
  // Zero is accepted and means an empty record. Setting failbit makes a bad value look like a
  // failed extraction, so callers have one condition to check.
  if (!in || count < 0 || count > kMaxRecordCount) {
    in.setstate(std::ios::failbit);
    return false;
  }
  return true;
}

// Consumes exactly one blank-delimited word, so a label must be a single non-empty word. With a
// label of two words, readCount would take the second as its marker and then fail on the real
// marker where it expects the number.
void skipLabel(std::istream& in, char mode) {
  if (!isTextMode(mode)) return;
  std::string label;
  in >> label;
}

// Eight partial sums, entry i into sum i mod 8, added pairwise at the end. Independent sums keep
// several additions in flight where one running sum waits for each addition in turn; they are
// held as four pairs, so that each addition serves two of them.
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairBits __attribute__((vector_size(16)));

// Copies through memcpy because a double pointer promises only 8-byte alignment, while
// dereferencing a Pair pointer would require 16.
inline Pair loadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void storePair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

inline double absOf(double v) { return std::fabs(v); }
// Clears the sign bit of both entries, so -2.5 becomes 2.5 and -0.0 becomes 0.0. This matches
// std::fabs, which the overload for single entries uses, so an entry gives the same term in the
// paired loop and in the tail.
inline Pair absOf(Pair v) {
  const PairBits magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  return reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & magnitude);
}

// Term arguments: the entry i of an array, or the entries i and i + 1 as a pair.
struct One {
  std::size_t i;
  double operator()(const double* p) const { return p[i]; }
};
// One and Two let a single generic lambda serve both loops: at(p) yields a Pair in the blocks of
// eight and a double in the tail, and the operators in the lambda follow that type.
struct Two {
  std::size_t i;
  Pair operator()(const double* p) const { return loadPair(p + i); }
};

// The parentheses are part of the result: floating-point addition is not associative, so another
// grouping could change the last bits of each sum built on this.
inline double combine(const double (&s)[8]) {
  return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// term(One{i}) is the term of entry i, term(Two{i}) those of entries i and i + 1.
template <class Term>
inline double interleavedSum(std::size_t n, Term term) {
  Pair s0 = {0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0;
  std::size_t i = 0;
  // Each pass takes eight entries, two per Pair, so entry i + k lands in partial sum k. Written as
  // i + 8 <= n, the test also holds for n below 8, where n - 8 would wrap around in unsigned
  // arithmetic.
  for (; i + 8 <= n; i += 8) {
    s0 += term(Two{i});
    s1 += term(Two{i + 2});
    s2 += term(Two{i + 4});
    s3 += term(Two{i + 6});
  }
  double s[8] = {s0[0], s0[1], s1[0], s1[1], s2[0], s2[1], s3[0], s3[1]};
  // At most seven entries remain, and i is a multiple of 8, so adding entry i + j to s[j] keeps
  // the rule of i mod 8. For n = 10 the blocks cover entries 0 to 7, then entries 8 and 9 go to
  // s[0] and s[1]. An empty input gives 0.
  for (std::size_t j = 0; i + j < n; ++j) s[j] += term(One{i + j});
  return combine(s);
}

// Two such sums in one pass: term(at, s, t) adds to both.
template <class Term>
inline void interleavedSums(std::size_t n, Term term, double& first, double& second) {
  Pair s0 = {0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0;
  Pair t0 = s0, t1 = s0, t2 = s0, t3 = s0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    term(Two{i}, s0, t0);
    term(Two{i + 2}, s1, t1);
    term(Two{i + 4}, s2, t2);
    term(Two{i + 6}, s3, t3);
  }
  double s[8] = {s0[0], s0[1], s1[0], s1[1], s2[0], s2[1], s3[0], s3[1]};
  double t[8] = {t0[0], t0[1], t1[0], t1[1], t2[0], t2[1], t3[0], t3[1]};
  for (std::size_t j = 0; i + j < n; ++j) term(One{i + j}, s[j], t[j]);
  first = combine(s);
  second = combine(t);
}

// out = x + s y entry by entry; out may be x or y.
void scaledSum(const double* x, const double* y, double s, double* out, std::size_t n) {
  const Pair sp = {s, s};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // Both pairs are computed before either is stored, and each entry depends only on inputs of
    // its own index. That makes out equal to x or y work; an out shifted by a few entries against
    // an input would overwrite values still to be read.
    const Pair a = loadPair(x + i) + sp * loadPair(y + i);
    const Pair b = loadPair(x + i + 2) + sp * loadPair(y + i + 2);
    storePair(out + i, a);
    storePair(out + i + 2, b);
  }
  for (; i < n; ++i) out[i] = x[i] + s * y[i];
}

double largestModulus(const double* x, std::size_t n) {
  double largest = 0.0;
  // An empty input gives 0. A NaN entry compares false inside std::max and leaves the running
  // maximum as it was.
  for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(x[i]));
  return largest;
}

} // namespace

void writeRawInt(std::ostream& out, int value) {
  const std::int32_t v = static_cast<std::int32_t>(value);
  unsigned char bytes[4];
  // Shifting sends the lowest byte first whatever the machine's own order: 258 is written as 2, 1,
  // 0, 0. The cast to unsigned makes a negative value shift as its bit pattern, so -1 becomes four
  // bytes of 255.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xffu);
  out.write(reinterpret_cast<const char*>(bytes), 4);
}

void writeRawDouble(std::ostream& out, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  unsigned char bytes[8];
  // Same byte order as the integers. The bits are stored unrounded, so 1.0, with pattern
  // 0x3FF0000000000000, becomes six zero bytes, then 0xF0 and 0x3F, and reads back exactly.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xffu);
  out.write(reinterpret_cast<const char*>(bytes), 8);
}

bool readRawInt(std::istream& in, int& value) {
  unsigned char bytes[4];
  // A short read sets the stream's fail state and returns before value is assigned, so the
  // caller's variable keeps its old content.
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  std::int32_t v = 0;
  // Copies the bits rather than converting the number, so patterns above 0x7fffffff come back as
  // the negative values they were written from.
  std::memcpy(&v, &u, 4);
  value = v;
  return true;
}

bool readRawDouble(std::istream& in, double& value) {
  unsigned char bytes[8];
  if (!in.read(reinterpret_cast<char*>(bytes), 8)) return false;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  std::memcpy(&value, &bits, 8);
  return true;
}

double squaredNorm(const std::vector<double>& x) {
  const double* a = x.data();
  return interleavedSum(x.size(), [a](auto at) { return at(a) * at(a); });
}

double krylovInnerProduct(const std::vector<double>& x, const std::vector<double>& y) {
  const double* a = x.data();
  const double* b = y.data();
  return interleavedSum(x.size(), [a, b](auto at) { return at(a) * at(b); });
}

double weightedSquaredNorm(const std::vector<double>& x, const std::vector<double>& w) {
  if (w.empty()) return squaredNorm(x);
  const double* a = x.data();
  const double* c = w.data();
  // Groups as (w x) x, while weightedInnerProduct groups as (x y) w. The two may therefore differ
  // in the last bits even when y is x.
  return interleavedSum(x.size(), [a, c](auto at) { return at(c) * at(a) * at(a); });
}

double weightedInnerProduct(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& w) {
  if (w.empty()) return krylovInnerProduct(x, y);
  const double* a = x.data();
  const double* b = y.data();
  const double* c = w.data();
  return interleavedSum(x.size(), [a, b, c](auto at) { return at(a) * at(b) * at(c); });
}

double vectorNorm(const std::vector<double>& x, MatrixOperationType type) {
  switch (type) {
  case mo_L1: {
    const double* a = x.data();
    return interleavedSum(x.size(), [a](auto at) { return absOf(at(a)); });
  }
  case mo_L2:
    // The squares are summed without scaling, so an entry such as 1e200 overflows to infinity and
    // so does the norm. L8 squares nothing and keeps the full range.
    return std::sqrt(squaredNorm(x));
  case mo_L8:
    return largestModulus(x.data(), x.size());
  case mo_None:
    return 0.0;
  default:
    QB_FATAL("Invalid option");
  }
}

void measureSums(const std::vector<double>& x, const std::vector<double>& w,
                 MatrixOperationType type, double& plain, double& weighted) {
  const std::size_t n = x.size();
  const double* a = x.data();
  const double* c = w.data();
  // Set before the switch, so it stays 0 for L8 and for an empty w, where no branch below assigns
  // it.
  weighted = 0.0;
  switch (type) {
  case mo_L1:
    // c is not dereferenced when w is empty. Both branches add the same terms in the same order,
    // so plain does not depend on whether weights are given.
    if (w.empty()) {
      plain = interleavedSum(n, [a](auto at) { return absOf(at(a)); });
    } else {
      interleavedSums(
          n,
          [a, c](auto at, auto& s, auto& t) {
            const auto m = absOf(at(a));
            s += m;
            t += m * at(c);
          },
          plain, weighted);
    }
    return;
  case mo_L2:
    if (w.empty()) {
      plain = interleavedSum(n, [a](auto at) { return at(a) * at(a); });
    } else {
      interleavedSums(
          n,
          [a, c](auto at, auto& s, auto& t) {
            // The square is computed once and shared, with the weight multiplied in last, which is
            // the grouping of weightedInnerProduct(x, x, w).
            const auto q = at(a) * at(a);
            s += q;
            t += q * at(c);
          },
          plain, weighted);
    }
    return;
  case mo_L8:
    plain = largestModulus(a, n);
    return;
  // mo_None ends here as well, unlike in vectorNorm, which returns 0 for it.
  default:
    QB_FATAL("Invalid option");
  }
}

void addScaledVector(const std::vector<double>& x, const std::vector<double>& y, double s,
                     std::vector<double>& out) {
  const std::size_t n = x.size();
  if (&out == &x) {
    scaledSum(out.data(), y.data(), s, out.data(), n);
    return;
  }
  if (&out == &y) {
    scaledSum(x.data(), out.data(), s, out.data(), n);
    // y may be longer than x, so the surplus is cut off after the update. With 3 entries in x and
    // 5 in y, the first three are computed in place and out shrinks from 5 to 3.
    out.resize(n);
    return;
  }
  // Must come before out.data() is taken, since growing the vector can move its storage.
  out.resize(n);
  scaledSum(x.data(), y.data(), s, out.data(), n);
}

void scaleVector(std::vector<double>& x, double s) {
  for (double& v : x) v *= s;
}

void scaledVector(std::vector<double>& out, double s, const std::vector<double>& y) {
  if (&out == &y) {
    scaleVector(out, s);
    return;
  }
  out.resize(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) out[i] = s * y[i];
}

// ---- text through a buffer ----

char* formatDoubleAsStream(char* first, char* last, double value, int precision,
                           std::ios_base::fmtflags floatField) {
  // The stream takes a negative precision as 6 and formats as printf with %.*g, %.*f or %.*e;
  // std::to_chars with a precision is specified as that printf in the C locale.
  if (precision < 0) precision = 6;
  // General format stands when neither fixed nor scientific is set, as %g does for a stream with
  // default flags.
  std::chars_format format = std::chars_format::general;
  if (floatField == std::ios_base::fixed) format = std::chars_format::fixed;
  else if (floatField == std::ios_base::scientific) format = std::chars_format::scientific;
  const std::to_chars_result r = std::to_chars(first, last, value, format, precision);
  // std::to_chars reports a lack of room through ec and adds no terminating zero, so callers get
  // the length from the returned end.
  return r.ec == std::errc() ? r.ptr : nullptr;
}

StreamTextBuffer::StreamTextBuffer(std::ostream& out) : out_(out) {
  // Flags, precision and locale are sampled here once. Changing them on the stream during the
  // buffer's life does not alter numbers formatted on the fast path.
  const std::ios_base::fmtflags flags = out.flags();
  floatField_ = flags & std::ios_base::floatfield;
  // Bounds the precision so that it fits an int and keeps the scratch string in operator<<(double)
  // to about a megabyte.
  precision_ = static_cast<int>(std::min<std::streamsize>(out.precision(), 1 << 20));
  const auto& punct = std::use_facet<std::numpunct<char>>(out.getloc());
  const std::ios_base::fmtflags unsupported =
      std::ios_base::showpos | std::ios_base::uppercase | std::ios_base::showpoint |
      std::ios_base::left;
  // Fixed and scientific set together mean hexfloat, which formatDoubleAsStream does not handle. A
  // pending width would apply to the next item alone, and grouping would put separators into
  // integers too, so either sends everything to the stream's own operators.
  fast_ = (flags & unsupported) == 0 && floatField_ != std::ios_base::floatfield &&
          (flags & std::ios_base::basefield) == std::ios_base::dec && out.width() == 0 &&
          out.fill() == ' ' && punct.decimal_point() == '.' && punct.grouping().empty();
}

// Delivers what is left, so the stream must outlive this object.
StreamTextBuffer::~StreamTextBuffer() { flush(); }

// Hands the text to the stream but does not flush the stream itself. After this call the caller
// can write to the stream directly and keep the order.
void StreamTextBuffer::flush() {
  if (used_ > 0) out_.write(buffer_, static_cast<std::streamsize>(used_));
  used_ = 0;
}

void StreamTextBuffer::append(const char* text, std::size_t length) {
  // With 32760 characters held and 20 to add, the sum passes 32768, so the buffer is emptied and
  // the text starts at its beginning. Text larger than the whole buffer goes directly to the
  // stream, after the flush that keeps it in order.
  if (used_ + length > sizeof buffer_) {
    flush();
    if (length > sizeof buffer_) {
      out_.write(text, static_cast<std::streamsize>(length));
      return;
    }
  }
  std::memcpy(buffer_ + used_, text, length);
  used_ += length;
}

StreamTextBuffer& StreamTextBuffer::operator<<(double value) {
  // A general or scientific number fits in 32 characters up to precision 17 and more; the rest
  // (long fixed numbers, huge precisions) is formatted into a scratch string.
  constexpr std::size_t kRoom = 64;
  if (fast_) {
    if (used_ + kRoom > sizeof buffer_) flush();
    char* end = formatDoubleAsStream(buffer_ + used_, buffer_ + used_ + kRoom, value, precision_,
                                     floatField_);
    // used_ advances only on success. After a failed attempt, whatever was written past it does
    // not count and is overwritten later.
    if (end != nullptr) {
      used_ = static_cast<std::size_t>(end - buffer_);
      return *this;
    }
    // A double has at most 309 digits before the point, so 400 beyond the precision leaves room
    // for those, the sign and the point. For example, 1e100 in fixed format with precision 6 takes
    // 108 characters, too many for kRoom.
    std::string text(static_cast<std::size_t>(precision_) + 400, '\0');
    end = formatDoubleAsStream(&text[0], &text[0] + text.size(), value, precision_, floatField_);
    if (end != nullptr) {
      append(text.data(), static_cast<std::size_t>(end - text.data()));
      return *this;
    }
  }
  // Earlier text has to reach the stream before the stream formats this value itself, or the
  // output would be out of order.
  flush();
  out_ << value;
  return *this;
}

template <class T>
StreamTextBuffer& StreamTextBuffer::integer(T value) {
  if (!fast_) {
    flush();
    out_ << value;
    return *this;
  }
  constexpr std::size_t kRoom = 24;
  if (used_ + kRoom > sizeof buffer_) flush();
  // The error code needs no check: a 64-bit integer takes at most 20 characters, sign included,
  // and 24 are free here.
  used_ = static_cast<std::size_t>(
      std::to_chars(buffer_ + used_, buffer_ + used_ + kRoom, value).ptr - buffer_);
  return *this;
}

StreamTextBuffer& StreamTextBuffer::operator<<(int value) { return integer(value); }
StreamTextBuffer& StreamTextBuffer::operator<<(long value) { return integer(value); }
StreamTextBuffer& StreamTextBuffer::operator<<(unsigned long value) { return integer(value); }

StreamTextBuffer& StreamTextBuffer::operator<<(char c) {
  if (!fast_) {
    flush();
    out_ << c;
    return *this;
  }
  // Tests for an exactly full buffer, since one character needs just one free place.
  if (used_ == sizeof buffer_) flush();
  buffer_[used_++] = c;
  return *this;
}

StreamTextBuffer& StreamTextBuffer::operator<<(const char* text) {
  if (!fast_) {
    flush();
    out_ << text;
    return *this;
  }
  append(text, std::strlen(text));
  return *this;
}

StreamTextBuffer& StreamTextBuffer::operator<<(const std::string& text) {
  if (!fast_) {
    flush();
    out_ << text;
    return *this;
  }
  append(text.data(), text.size());
  return *this;
}

void StreamTextBuffer::padded(const char* text, int width) {
  if (!fast_) {
    flush();
    out_ << std::setw(width) << text;
    return;
  }
  const std::size_t length = std::strlen(text);
  // Blanks go in ahead of the text, so "( " in width 9 gets seven of them. Text wider than the
  // field is written whole, and max keeps a negative width from turning into a huge unsigned
  // bound.
  for (std::size_t i = length; i < static_cast<std::size_t>(std::max(width, 0)); ++i) *this << ' ';
  append(text, length);
}

void StreamTextBuffer::complex(const std::complex<double>& value) {
  *this << "( " << value.real() << " , " << value.imag() << " )";
}

void writeComplexArrayText(StreamTextBuffer& out, const ComplexArray1& values) {
  const int n = values.extent(0);
  // Blitz arrays may start at an index other than 0, so entries are addressed from the lower
  // bound.
  const int lb = values.lbound(0);
  out << n << '\n' << " [ ";
  for (int i = 0; i < n; ++i) {
    const std::complex<double> v = values(lb + i);
    // The width covers the opening "( " alone, as setw would on a stream; the numbers after it
    // have their natural length.
    out.padded("( ", 9);
    out << v.real() << " , " << v.imag() << " )" << ' ';
    // The break also follows a 7th entry that is the last one, so for n = 7 the closing " ]"
    // stands on a line of its own.
    if ((i + 1) % 7 == 0) out << '\n' << "  ";
  }
  out << " ]";
}

std::ostream& operator<<(std::ostream& out, const ComplexArray1& values) {
  {
    // The inner scope ends the buffer's life, and so passes the text on, before the stream is
    // returned.
    StreamTextBuffer text(out);
    writeComplexArrayText(text, values);
  }
  return out;
}

void writeIntVectorRecord(StreamTextBuffer& out, const std::string& label,
                          const std::vector<int>& values) {
  // Values 3 and 5 under the label L give the lines "L", "sz", a tab and "2", then "3", "5" and an
  // empty line. The word before the count is what readCount skips.
  out << label << '\n' << "sz\t" << values.size() << '\n';
  for (int v : values) out << v << '\n';
  out << '\n';
}

void writeDoubleVectorRecord(StreamTextBuffer& out, const std::string& label,
                             const std::vector<double>& values) {
  out << label << '\n' << "sz\t" << values.size() << '\n';
  // Digits follow the stream's precision. Restoring each double exactly from text needs a
  // precision of 17; the binary form does not depend on it.
  for (double v : values) out << v << '\n';
  out << '\n';
}

void writeComplexVectorRecord(StreamTextBuffer& out, const std::string& label,
                              const ComplexArray1& values) {
  const int n = values.extent(0);
  const int lb = values.lbound(0);
  out << label << '\n' << "m\t" << n << '\t';
  for (int i = 0; i < n; ++i) {
    out << '\t';
    out.complex(values(lb + i));
  }
  out << '\n';
}

void writeMatrixRecord(StreamTextBuffer& out, const std::string& label,
                       const blitz::Array<double, 2>& values) {
  const int rows = values.extent(0), cols = values.extent(1);
  const int r0 = values.lbound(0), c0 = values.lbound(1);
  out << label << '\n' << "m\t" << rows << '\t' << "n\t" << cols << '\t';
  for (int i = 0; i < rows; ++i) {
    out << '[';
    for (int j = 0; j < cols; ++j) out << '\t' << values(r0 + i, c0 + j);
    // The tab keeps the brackets apart in a row without entries. Otherwise "[]" would read as one
    // word, where readMatrixRecord expects two.
    out << "\t]\n";
  }
}

void writeIntVectorRecord(std::ostream& out, const std::string& label,
                          const std::vector<int>& values, char mode) {
  if (!isTextMode(mode)) {
    // The label is dropped and the length becomes a 4-byte int. readCount refuses lengths above
    // kMaxRecordCount, so a longer vector could not be read back.
    writeRawInt(out, static_cast<int>(values.size()));
    for (int v : values) writeRawInt(out, v);
    return;
  }
  StreamTextBuffer text(out);
  writeIntVectorRecord(text, label, values);
}

void writeDoubleVectorRecord(std::ostream& out, const std::string& label,
                             const std::vector<double>& values, char mode) {
  if (!isTextMode(mode)) {
    writeRawInt(out, static_cast<int>(values.size()));
    for (double v : values) writeRawDouble(out, v);
    return;
  }
  StreamTextBuffer text(out);
  writeDoubleVectorRecord(text, label, values);
}

void writeComplexVectorRecord(std::ostream& out, const std::string& label,
                              const ComplexArray1& values, char mode) {
  const int n = values.extent(0);
  const int lb = values.lbound(0);
  if (!isTextMode(mode)) {
    writeRawInt(out, n);
    for (int i = 0; i < n; ++i) {
      writeRawDouble(out, values(lb + i).real());
      writeRawDouble(out, values(lb + i).imag());
    }
    return;
  }
  StreamTextBuffer text(out);
  writeComplexVectorRecord(text, label, values);
}

void writeMatrixRecord(std::ostream& out, const std::string& label,
                       const blitz::Array<double, 2>& values, char mode) {
  const int rows = values.extent(0), cols = values.extent(1);
  const int r0 = values.lbound(0), c0 = values.lbound(1);
  if (!isTextMode(mode)) {
    writeRawInt(out, rows);
    writeRawInt(out, cols);
    // Entries go out row by row through their indices, whatever the array's storage order;
    // readMatrixRecord rebuilds them from that order.
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) writeRawDouble(out, values(r0 + i, c0 + j));
    return;
  }
  StreamTextBuffer text(out);
  writeMatrixRecord(text, label, values);
}

namespace {

// Reads up to count entries one at a time: storage grows with the entries the input holds, not
// with the count it states, so a large count in a short file fails at the file's end instead of
// allocating first. False (out incomplete) when an entry cannot be read.
template <typename T, typename ReadOne>
bool readEntries(long long count, std::vector<T>& out, ReadOne readOne) {
  out.clear();
  for (long long i = 0; i < count; ++i) {
    T v{};
    if (!readOne(v)) return false;
    out.push_back(v);
  }
  return true;
}

} // namespace

void readIntVectorRecord(std::istream& in, std::vector<int>& values, char mode) {
  skipLabel(in, mode);
  int count = 0;
  if (!readCount(in, count, mode)) return;
  // Entries gather in a local vector, so a record that breaks off leaves the caller's values as
  // they were.
  std::vector<int> read;
  if (!readEntries(count, read, [&](int& v) {
        return isTextMode(mode) ? static_cast<bool>(in >> v) : readRawInt(in, v);
      }))
    return;
  values = std::move(read);
}

void readDoubleVectorRecord(std::istream& in, std::vector<double>& values, char mode) {
  skipLabel(in, mode);
  int count = 0;
  if (!readCount(in, count, mode)) return;
  std::vector<double> read;
  if (!readEntries(count, read, [&](double& v) {
        return isTextMode(mode) ? static_cast<bool>(in >> v) : readRawDouble(in, v);
      }))
    return;
  values = std::move(read);
}

void readComplexVectorRecord(std::istream& in, ComplexArray1& values, char mode) {
  skipLabel(in, mode);
  int count = 0;
  if (!readCount(in, count, mode)) return;
  std::vector<std::complex<double>> read;
  if (!readEntries(count, read, [&](std::complex<double>& v) {
        if (isTextMode(mode)) {
          readComplexText(in, v);
          // The stream's state decides whether an entry counts as read, so a failed parse stops
          // the loop at that entry.
          return static_cast<bool>(in);
        }
        double re = 0.0, im = 0.0;
        if (!readRawDouble(in, re) || !readRawDouble(in, im)) return false;
        v = std::complex<double>(re, im);
        return true;
      }))
    return;
  // Held back until every entry is in hand, since resizing gives up the old contents.
  values.resize(count);
  for (int i = 0; i < count; ++i) values(values.lbound(0) + i) = read[static_cast<std::size_t>(i)];
}

void readMatrixRecord(std::istream& in, blitz::Array<double, 2>& values, char mode) {
  skipLabel(in, mode);
  int rows = 0, cols = 0;
  if (!readCount(in, rows, mode) || !readCount(in, cols, mode)) return;
  // Each count is within its limit, but the product could overflow an int, so the test divides
  // instead. With 20000 rows up to 5000 columns pass and 5001 fail. Testing rows first avoids
  // dividing by zero.
  if (rows > 0 && cols > kMaxRecordCount / rows) {
    in.setstate(std::ios::failbit);
    return;
  }
  // Row by row ("[ v ... ]" in text), kept row-major until every entry is read.
  std::vector<double> read;
  std::string word;
  for (int i = 0; i < rows; ++i) {
    if (isTextMode(mode)) {
      // A count without its rows (or rows of no entries that are not there) ends here, not
      // after the count's worth of reads from a failed stream.
      in >> word;
      if (!in) return;
    } else if (cols == 0) {
      break;  // binary rows of no entries hold no bytes
    }
    std::vector<double> row;
    if (!readEntries(cols, row, [&](double& v) {
          return isTextMode(mode) ? static_cast<bool>(in >> v) : readRawDouble(in, v);
        }))
      return;
    read.insert(read.end(), row.begin(), row.end());
    // Takes the closing "]", so that the next row starts at its own "[".
    if (isTextMode(mode)) in >> word;
  }
  values.resize(rows, cols);
  // Entry (i, j) sits at i * cols + j: with 3 columns, entry (1, 2) is element 5. The index is
  // formed in size_t, and the lower bounds are added only on the array's side.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      values(values.lbound(0) + i, values.lbound(1) + j) =
          read[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j)];
}

}  // namespace qb

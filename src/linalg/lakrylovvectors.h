// Vector algebra of the matrix-free Krylov solvers (plain and weighted inner products and norms),
// the records in which their state files hold vectors, matrices and complex vectors, and the text
// buffer through which their files are written.
//
// Records take a mode character: 'a' is the text form, any other character the binary form
// (4-byte counts, 8-byte doubles, machine order, no labels).
#pragma once

#include <complex>
#include <cstddef>
#include <ios>
#include <iosfwd>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "linalg/lafuncs.h"

namespace qb {

using ComplexArray1 = blitz::Array<std::complex<double>, 1>;

// The caller keeps y and w at least as long as x; an empty w means unweighted.
// krylovInnerProduct, squaredNorm, the weighted forms and the L1 and L2 norms add over eight
// interleaved partial sums (entry i goes to sum i mod 8; the partial sums are added pairwise at the
// end): a fixed order, so a result repeats bit for bit, that keeps several additions in flight.
double squaredNorm(const std::vector<double>& x);
// x.y
double krylovInnerProduct(const std::vector<double>& x, const std::vector<double>& y);
double weightedSquaredNorm(const std::vector<double>& x, const std::vector<double>& w);
double weightedInnerProduct(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& w);
// L1, L2, L8 (largest modulus) or None (0); another type is fatal "Invalid option".
double vectorNorm(const std::vector<double>& x, MatrixOperationType type);
// One pass over x for its measures of type L1, L2 or L8: plain is the sum of |x| (L1), of x^2
// (L2) or the largest |x| (L8); weighted, when w is not empty, the sum of the same terms times w
// (L1, L2), 0 otherwise. vectorNorm is plain (L1, L8) or its root (L2), bit for bit.
void measureSums(const std::vector<double>& x, const std::vector<double>& w,
                 MatrixOperationType type, double& plain, double& weighted);
// out (resized to the length of x) = x + s y; out may be x or y.
void addScaledVector(const std::vector<double>& x, const std::vector<double>& y, double s,
                     std::vector<double>& out);
void scaleVector(std::vector<double>& x, double s);
// out (resized to the length of y) = s y.
void scaledVector(std::vector<double>& out, double s, const std::vector<double>& y);

// Text for a stream, gathered in a buffer of its own and handed to the stream in large pieces.
// Numbers are formatted with std::to_chars into the very characters `stream << value` would give
// with the stream's precision and flags at construction; a stream whose flags, fill or locale
// std::to_chars cannot reproduce (showpos, uppercase, showpoint, hexfloat, a pending width, a
// decimal point other than '.', digit grouping, a fill other than ' ', left adjustment, a base
// other than decimal) receives every item through its own operator<< instead. The text reaches
// the stream when the buffer is full, at flush() and at destruction; write to the stream itself
// only after flush().
class StreamTextBuffer {
public:
  explicit StreamTextBuffer(std::ostream& out);
  ~StreamTextBuffer();
  StreamTextBuffer(const StreamTextBuffer&) = delete;
  StreamTextBuffer& operator=(const StreamTextBuffer&) = delete;

  StreamTextBuffer& operator<<(double value);
  StreamTextBuffer& operator<<(int value);
  StreamTextBuffer& operator<<(long value);
  StreamTextBuffer& operator<<(unsigned long value);
  StreamTextBuffer& operator<<(char c);
  StreamTextBuffer& operator<<(const char* text);
  StreamTextBuffer& operator<<(const std::string& text);
  // text right-aligned in width characters, as after `stream << std::setw(width)`.
  void padded(const char* text, int width);
  // "( re , im )"
  void complex(const std::complex<double>& value);
  void flush();
  // Whether numbers are formatted here rather than by the stream.
  bool formatsNumbers() const { return fast_; }

private:
  void append(const char* text, std::size_t length);
  template <class T> StreamTextBuffer& integer(T value);

  std::ostream& out_;
  bool fast_ = false;
  std::ios_base::fmtflags floatField_{};
  int precision_ = 6;
  std::size_t used_ = 0;
  char buffer_[1 << 15];
};

// The characters `stream << value` writes on a stream with the classic locale, the given precision
// and floatfield (none, fixed or scientific) and no other flags, written from first on; returns
// the end, or nullptr when they do not fit before last.
char* formatDoubleAsStream(char* first, char* last, double value, int precision,
                           std::ios_base::fmtflags floatField);

// The length and a line end, " [ ", each entry in complex text right-aligned in 9 characters and
// a blank, a line end and two blanks after every 7th entry, " ]".
std::ostream& operator<<(std::ostream& out, const ComplexArray1& values);

void writeIntVectorRecord(std::ostream& out, const std::string& label,
                          const std::vector<int>& values, char mode);
void writeDoubleVectorRecord(std::ostream& out, const std::string& label,
                             const std::vector<double>& values, char mode);
void writeComplexVectorRecord(std::ostream& out, const std::string& label,
                              const ComplexArray1& values, char mode);
// Text: label, line end, "m\t" rows "\tn\t" columns "\t", then per row "[", a tab before each
// value, "\t]" and a line end.
void writeMatrixRecord(std::ostream& out, const std::string& label,
                       const blitz::Array<double, 2>& values, char mode);
// The text forms of the records, into a buffer over the stream.
void writeIntVectorRecord(StreamTextBuffer& out, const std::string& label,
                          const std::vector<int>& values);
void writeDoubleVectorRecord(StreamTextBuffer& out, const std::string& label,
                             const std::vector<double>& values);
void writeComplexVectorRecord(StreamTextBuffer& out, const std::string& label,
                              const ComplexArray1& values);
void writeMatrixRecord(StreamTextBuffer& out, const std::string& label,
                       const blitz::Array<double, 2>& values);
// The form of operator<< above.
void writeComplexArrayText(StreamTextBuffer& out, const ComplexArray1& values);

// The readers skip the label words without comparing them. A negative count or a failed
// extraction leaves the stream failed; the caller checks it.
void readIntVectorRecord(std::istream& in, std::vector<int>& values, char mode);
void readDoubleVectorRecord(std::istream& in, std::vector<double>& values, char mode);
void readComplexVectorRecord(std::istream& in, ComplexArray1& values, char mode);
void readMatrixRecord(std::istream& in, blitz::Array<double, 2>& values, char mode);

// Raw little-endian scalars of the binary form.
void writeRawInt(std::ostream& out, int value);
void writeRawDouble(std::ostream& out, double value);
bool readRawInt(std::istream& in, int& value);
bool readRawDouble(std::istream& in, double& value);

}  // namespace qb

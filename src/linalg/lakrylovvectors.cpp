#include "linalg/lakrylovvectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <istream>
#include <ostream>

#include "common/fatalerror.h"

namespace qb {

static_assert(sizeof(double) == 8, "8-byte doubles are required by the binary records");

namespace {

// Counts beyond this are taken as a damaged file rather than allocated.
constexpr int kMaxRecordCount = 100000000;

bool isTextMode(char mode) { return mode == 'a'; }

// Reads a count in the record's mode; a negative or absurd count fails the stream.
bool readCount(std::istream& in, int& count, char mode) {
  if (isTextMode(mode)) {
    std::string word;
    in >> word >> count;
  } else {
    readRawInt(in, count);
  }
  if (!in || count < 0 || count > kMaxRecordCount) {
    in.setstate(std::ios::failbit);
    return false;
  }
  return true;
}

void skipLabel(std::istream& in, char mode) {
  if (!isTextMode(mode)) return;
  std::string label;
  in >> label;
}

} // namespace

void writeRawInt(std::ostream& out, int value) {
  const std::int32_t v = static_cast<std::int32_t>(value);
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xffu);
  out.write(reinterpret_cast<const char*>(bytes), 4);
}

void writeRawDouble(std::ostream& out, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xffu);
  out.write(reinterpret_cast<const char*>(bytes), 8);
}

bool readRawInt(std::istream& in, int& value) {
  unsigned char bytes[4];
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  std::int32_t v = 0;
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
  double sum = 0.0;
  for (double v : x) sum += v * v;
  return sum;
}

double weightedSquaredNorm(const std::vector<double>& x, const std::vector<double>& w) {
  if (w.empty()) return squaredNorm(x);
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) sum += w[i] * x[i] * x[i];
  return sum;
}

double krylovInnerProduct(const std::vector<double>& x, const std::vector<double>& y) {
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i];
  return sum;
}

double weightedInnerProduct(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& w) {
  if (w.empty()) return krylovInnerProduct(x, y);
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i] * w[i];
  return sum;
}

double vectorNorm(const std::vector<double>& x, MatrixOperationType type) {
  switch (type) {
  case mo_L1: {
    double sum = 0.0;
    for (double v : x) sum += std::fabs(v);
    return sum;
  }
  case mo_L2:
    return std::sqrt(squaredNorm(x));
  case mo_L8: {
    double largest = 0.0;
    for (double v : x) largest = std::max(largest, std::fabs(v));
    return largest;
  }
  case mo_None:
    return 0.0;
  default:
    QB_FATAL("Invalid option");
  }
}

void addScaledVector(const std::vector<double>& x, const std::vector<double>& y, double s,
                     std::vector<double>& out) {
  const std::size_t n = x.size();
  if (&out == &x) {
    for (std::size_t i = 0; i < n; ++i) out[i] += s * y[i];
    return;
  }
  if (&out == &y) {
    for (std::size_t i = 0; i < n; ++i) out[i] = x[i] + s * out[i];
    out.resize(n);
    return;
  }
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = x[i] + s * y[i];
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

std::ostream& operator<<(std::ostream& out, const ComplexArray1& values) {
  const int n = values.extent(0);
  const int lb = values.lbound(0);
  out << n << std::endl << " [ ";
  for (int i = 0; i < n; ++i) {
    out << std::setw(9);
    writeComplexText(out, values(lb + i));
    out << ' ';
    if ((i + 1) % 7 == 0) out << std::endl << "  ";
  }
  out << " ]";
  return out;
}

void writeIntVectorRecord(std::ostream& out, const std::string& label,
                          const std::vector<int>& values, char mode) {
  if (!isTextMode(mode)) {
    writeRawInt(out, static_cast<int>(values.size()));
    for (int v : values) writeRawInt(out, v);
    return;
  }
  out << label << '\n' << "sz\t" << values.size() << '\n';
  for (int v : values) out << v << '\n';
  out << '\n';
}

void writeDoubleVectorRecord(std::ostream& out, const std::string& label,
                             const std::vector<double>& values, char mode) {
  if (!isTextMode(mode)) {
    writeRawInt(out, static_cast<int>(values.size()));
    for (double v : values) writeRawDouble(out, v);
    return;
  }
  out << label << '\n' << "sz\t" << values.size() << '\n';
  for (double v : values) out << v << '\n';
  out << '\n';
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
  out << label << '\n' << "m\t" << n << '\t';
  for (int i = 0; i < n; ++i) {
    out << '\t';
    writeComplexText(out, values(lb + i));
  }
  out << '\n';
}

void writeMatrixRecord(std::ostream& out, const std::string& label,
                       const blitz::Array<double, 2>& values, char mode) {
  const int rows = values.extent(0), cols = values.extent(1);
  const int r0 = values.lbound(0), c0 = values.lbound(1);
  if (!isTextMode(mode)) {
    writeRawInt(out, rows);
    writeRawInt(out, cols);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) writeRawDouble(out, values(r0 + i, c0 + j));
    return;
  }
  out << label << '\n' << "m\t" << rows << '\t' << "n\t" << cols << '\t';
  for (int i = 0; i < rows; ++i) {
    out << '[';
    for (int j = 0; j < cols; ++j) out << '\t' << values(r0 + i, c0 + j);
    out << "\t]\n";
  }
}

void readIntVectorRecord(std::istream& in, std::vector<int>& values, char mode) {
  skipLabel(in, mode);
  int count = 0;
  if (!readCount(in, count, mode)) return;
  values.resize(count);
  for (int i = 0; i < count; ++i) {
    const bool ok = isTextMode(mode) ? static_cast<bool>(in >> values[i]) : readRawInt(in, values[i]);
    if (!ok) return;
  }
}

void readDoubleVectorRecord(std::istream& in, std::vector<double>& values, char mode) {
  skipLabel(in, mode);
  int count = 0;
  if (!readCount(in, count, mode)) return;
  values.resize(count);
  for (int i = 0; i < count; ++i) {
    const bool ok =
        isTextMode(mode) ? static_cast<bool>(in >> values[i]) : readRawDouble(in, values[i]);
    if (!ok) return;
  }
}

void readComplexVectorRecord(std::istream& in, ComplexArray1& values, char mode) {
  skipLabel(in, mode);
  int count = 0;
  if (!readCount(in, count, mode)) return;
  values.resize(count);
  for (int i = 0; i < count; ++i) {
    std::complex<double> v;
    if (isTextMode(mode)) {
      readComplexText(in, v);
      if (!in) return;
    } else {
      double re = 0.0, im = 0.0;
      if (!readRawDouble(in, re) || !readRawDouble(in, im)) return;
      v = std::complex<double>(re, im);
    }
    values(values.lbound(0) + i) = v;
  }
}

void readMatrixRecord(std::istream& in, blitz::Array<double, 2>& values, char mode) {
  skipLabel(in, mode);
  int rows = 0, cols = 0;
  if (!readCount(in, rows, mode) || !readCount(in, cols, mode)) return;
  if (rows > 0 && cols > kMaxRecordCount / rows) {
    in.setstate(std::ios::failbit);
    return;
  }
  values.resize(rows, cols);
  values = 0.0;
  std::string word;
  for (int i = 0; i < rows; ++i) {
    if (isTextMode(mode)) in >> word;
    for (int j = 0; j < cols; ++j) {
      double v = 0.0;
      const bool ok = isTextMode(mode) ? static_cast<bool>(in >> v) : readRawDouble(in, v);
      if (!ok) return;
      values(values.lbound(0) + i, values.lbound(1) + j) = v;
    }
    if (isTextMode(mode)) in >> word;
  }
}

}  // namespace qb

/*
 * Checks the vector arithmetic, record input and output, and number formatting behind a Krylov
 * solver against hand-worked values, exact integer sums or a plain std::ostream. The sums are
 * pinned down to the order of their additions, so a faster loop that adds in another order fails
 * here. Records are written to a string stream and read back through the matching reader, as text
 * ('a') or binary ('b'); damaged input has to fail the stream, and most of those cases also
 * require the target to keep its old contents. The formatting cases share one set of awkward
 * doubles, used first for single numbers and then for a whole buffered text.
 */
#include "linalg/lakrylovvectors.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

TEST(KrylovVectorAlgebra, NormsProductsAndScaledSums) {
  const std::vector<double> v{3.0, -4.0};
  EXPECT_DOUBLE_EQ(vectorNorm(v, mo_L1), 7.0);
  EXPECT_DOUBLE_EQ(vectorNorm(v, mo_L2), 5.0);
  // mo_L8 gives the largest magnitude, here |-4| = 4, and mo_None gives 0 instead of a fatal
  // error.
  EXPECT_DOUBLE_EQ(vectorNorm(v, mo_L8), 4.0);
  EXPECT_DOUBLE_EQ(vectorNorm(v, mo_None), 0.0);
  EXPECT_DOUBLE_EQ(krylovInnerProduct({1, 2}, {3, 4}), 11.0);
  EXPECT_DOUBLE_EQ(krylovInnerProduct({}, {}), 0.0);
  // The length of x decides; the caller may hand a longer y (no length check on this hot path).
  EXPECT_DOUBLE_EQ(krylovInnerProduct({2}, {-3, 100}), -6.0);
  // An empty weight vector means no weights, so the result is the plain product 3 + 8 = 11. With
  // weights {1, 0.5} it becomes 3 + 4 = 7.
  EXPECT_DOUBLE_EQ(weightedInnerProduct({1, 2}, {3, 4}, {}), 11.0);
  EXPECT_DOUBLE_EQ(weightedInnerProduct({1, 2}, {3, 4}, {1, 0.5}), 7.0);
  // The vector comes first and the weights second: 2*1 + 3*4 = 14. Swapped arguments would give
  // 1*4 + 2*9 = 22.
  EXPECT_DOUBLE_EQ(weightedSquaredNorm({1, 2}, {2, 3}), 14.0);
  std::vector<double> out;
  // The result is first + factor * second, and the empty output is sized by the call: 1 - 2 = -1
  // and 1 - 3 = -2.
  addScaledVector({1, 1}, {2, 3}, -1.0, out);
  EXPECT_EQ(out, (std::vector<double>{-1, -2}));
  std::vector<double> x{1, 2};
  addScaledVector(x, {1, 1}, 2.0, x); // in place
  EXPECT_EQ(x, (std::vector<double>{3, 4}));
  // The output is the first argument here, whereas addScaledVector takes it last.
  scaledVector(out, 0.5, x);
  EXPECT_EQ(out, (std::vector<double>{1.5, 2}));
}

TEST(KrylovVectorAlgebra, NormOfAnotherOperationIsFatal) {
  QB_EXPECT_FATAL(vectorNorm({1.0}, mo_Trace), "Invalid option");
}

TEST(KrylovStateRecords, TextRecordsHaveTheirLayoutAndReadBackExactly) {
  std::ostringstream out;
  // Seventeen significant digits are enough to give any finite double back exactly when it is read
  // again; the default of six would break the exact comparisons below.
  out.precision(17);
  writeDoubleVectorRecord(out, "vals", {0.5, 2.0}, 'a');
  // Label, tab-separated count, one value per line, then an empty line that closes the record.
  EXPECT_EQ(out.str(), "vals\nsz\t2\n0.5\n2\n\n");

  const std::vector<double> awkward{0.1, 1.0 / 3.0, -2.5e-300, 6.02214076e23};
  const std::vector<int> ints{7, -1, 0};
  ComplexArray1 cv(2);
  cv(0) = {0.1, -1.0 / 7.0};
  cv(1) = {3.0, 0.0};
  blitz::Array<double, 2> M(2, 3);
  // Blitz fills the array row by row from the comma list, so M(0, 0) is 1/3 and M(1, 2) is -1e-17.
  M = 1.0 / 3.0, 2, 3, 4, 5, -1e-17;
  std::ostringstream all;
  all.precision(17);
  writeDoubleVectorRecord(all, "d", awkward, 'a');
  writeIntVectorRecord(all, "i", ints, 'a');
  writeComplexVectorRecord(all, "c", cv, 'a');
  writeMatrixRecord(all, "H", M, 'a');
  EXPECT_NE(all.str().find("H\nm\t2\tn\t3\t[\t"), std::string::npos);

  // Four records stand back to back in one stream, so each reader must stop where its record ends
  // or the next one starts in the wrong place. A failed stream stays failed, which is why one
  // check after the last read covers all four.
  std::istringstream in(all.str());
  std::vector<double> d;
  std::vector<int> i;
  ComplexArray1 c;
  blitz::Array<double, 2> m;
  readDoubleVectorRecord(in, d, 'a');
  readIntVectorRecord(in, i, 'a');
  readComplexVectorRecord(in, c, 'a');
  readMatrixRecord(in, m, 'a');
  ASSERT_TRUE(static_cast<bool>(in));
  EXPECT_EQ(d, awkward);
  EXPECT_EQ(i, ints);
  ASSERT_EQ(c.extent(0), 2);
  EXPECT_EQ(c(0), cv(0));
  EXPECT_EQ(c(1), cv(1));
  ASSERT_EQ(m.rows(), 2);
  ASSERT_EQ(m.columns(), 3);
  for (int r = 0; r < 2; ++r)
    for (int s = 0; s < 3; ++s) EXPECT_EQ(m(r, s), M(r, s));
}

// A text matrix whose count promises rows the record does not hold fails at the first missing
// row and leaves the matrix as it was, however large the count (a damaged restore file).
TEST(KrylovStateRecords, MatrixCountWithoutItsRowsFailsAtTheFirstMissingRow) {
  // The first two texts state zero columns, so rows times columns is 0 and a check of the entry
  // count alone would accept them. The third states three rows and holds one.
  for (const char* text : {"H\nm\t50000000\tn\t0\t\n", "H\nm\t3\tn\t0\t[\t]\n",
                           "H\nm\t3\tn\t2\t[\t1\t2\t]\n"}) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    // A 1 x 1 matrix holding 7 shows whether the failed read resized or overwrote its target.
    blitz::Array<double, 2> m(1, 1);
    m = 7.0;
    readMatrixRecord(in, m, 'a');
    EXPECT_FALSE(static_cast<bool>(in));
    ASSERT_EQ(m.rows(), 1);
    ASSERT_EQ(m.columns(), 1);
    EXPECT_EQ(m(0, 0), 7.0);
  }
}

TEST(KrylovStateRecords, BinaryIntRecordIsCountAndValues) {
  std::ostringstream out;
  writeIntVectorRecord(out, "ignored", {1, 2, 3}, 'b');
  // Four bytes of count plus three values of four bytes make 16; the label is not written in
  // binary form, and the reader expects none.
  EXPECT_EQ(out.str().size(), 16u);
  std::istringstream in(out.str());
  std::vector<int> back;
  readIntVectorRecord(in, back, 'b');
  EXPECT_EQ(back, (std::vector<int>{1, 2, 3}));
}

TEST(KrylovStateRecords, NegativeCountFailsTheStream) {
  // The sign has to be caught before the count serves as a size: converted to an unsigned type, -3
  // becomes an enormous length.
  std::istringstream in("lbl\nsz\t-3\n");
  std::vector<double> v{1.0};
  readDoubleVectorRecord(in, v, 'a');
  EXPECT_FALSE(static_cast<bool>(in));
}

TEST(KrylovVectorPrinting, ComplexVectorBreaksAfterSeventhEntry) {
  ComplexArray1 v(8);
  v = std::complex<double>(1.0, 0.0);
  std::ostringstream out;
  out << v;
  const std::string text = out.str();
  EXPECT_EQ(text.substr(0, 5), "8\n [ ");
  // One line break follows the extent 8 and the other falls after the seventh entry; the text
  // itself ends without one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.substr(text.size() - 2), " ]");
}

// ---- fixed-order sums ----

TEST(KrylovVectorAlgebra, SumsAreExactOnSmallIntegersAtEveryLength) {
  // Integer data keep every partial sum exact, so any order must give the closed forms; lengths
  // 0..19 cover the full blocks of eight and every tail.
  for (int n = 0; n < 20; ++n) {
    std::vector<double> x(n), y(n), w(n);
    long long dot = 0, squares = 0, weightedDot = 0, weightedSquares = 0, l1 = 0, largest = 0;
    for (int i = 0; i < n; ++i) {
      // Every third entry is negative (-1, 2, 3, -4, ...), so the L1 and largest-magnitude results
      // depend on taking absolute values.
      x[i] = (i % 3 == 0) ? -(i + 1) : (i + 1);
      y[i] = 5 - i;
      w[i] = 1 + i % 4;
      dot += (long long)x[i] * y[i];
      squares += (long long)x[i] * x[i];
      weightedDot += (long long)x[i] * y[i] * w[i];
      weightedSquares += (long long)w[i] * x[i] * x[i];
      l1 += std::llabs((long long)x[i]);
      largest = std::max(largest, std::llabs((long long)x[i]));
    }
    EXPECT_EQ(krylovInnerProduct(x, y), dot) << n;
    EXPECT_EQ(squaredNorm(x), squares) << n;
    EXPECT_EQ(weightedInnerProduct(x, y, w), weightedDot) << n;
    EXPECT_EQ(weightedInnerProduct(x, y, {}), dot) << n;
    EXPECT_EQ(weightedSquaredNorm(x, w), weightedSquares) << n;
    EXPECT_EQ(vectorNorm(x, mo_L1), l1) << n;
    // Exact equality is fair here: the sum of squares is an exact integer, so both sides take the
    // root of the same number.
    EXPECT_EQ(vectorNorm(x, mo_L2), std::sqrt(static_cast<double>(squares))) << n;
    EXPECT_EQ(vectorNorm(x, mo_L8), largest) << n;

    std::vector<double> sum, expected(n);
    for (int i = 0; i < n; ++i) expected[i] = x[i] - 2 * y[i];
    addScaledVector(x, y, -2.0, sum);
    EXPECT_EQ(sum, expected) << n;
    // The output may be either operand. Copying x into the output before adding would pass the
    // first call but destroy y in the second, giving -x instead of x - 2y.
    std::vector<double> inX = x, inY = y;
    addScaledVector(inX, y, -2.0, inX);
    addScaledVector(x, inY, -2.0, inY);
    EXPECT_EQ(inX, expected) << n;
    EXPECT_EQ(inY, expected) << n;
  }
}

TEST(KrylovVectorAlgebra, SumsRunOverEightInterleavedPartialSums) {
  // Entry i goes to partial sum i mod 8. With 1e16 + 1 rounding back to 1e16, the order decides
  // whether the 1 survives; a running sum from the front would lose it in each case.
  struct Case {
    std::size_t n;
    std::vector<std::pair<std::size_t, double>> entries;
    double expected;
  };
  // In the last case the order of combining the partial sums shows as well: had sums 0 and 2 met
  // first, they would cancel and the 1 would survive.
  const Case cases[] = {
      {10, {{0, 1.0}, {1, 1e16}, {9, -1e16}}, 1.0},   // 1e16 and -1e16 share partial sum 1
      {11, {{0, 1.0}, {2, 1e16}, {10, -1e16}}, 1.0},  // the same in the tail
      {16, {{0, 1e16}, {1, 1.0}, {8, -1e16}}, 1.0},   // sum 0 cancels, sum 1 keeps the 1
      // Sums 0 and 1 are added first: (1e16 + 1) + (-1e16) loses the 1.
      {3, {{0, 1e16}, {1, 1.0}, {2, -1e16}}, 0.0},
  };
  for (const Case& c : cases) {
    // Multiplying by ones leaves each entry unchanged, so the products return the bare sum of x in
    // the order under test.
    std::vector<double> x(c.n, 0.0), ones(c.n, 1.0);
    for (const auto& e : c.entries) x[e.first] = e.second;
    EXPECT_EQ(krylovInnerProduct(x, ones), c.expected) << c.n;
    EXPECT_EQ(weightedInnerProduct(x, ones, ones), c.expected) << c.n;
    EXPECT_EQ(vectorNorm(x, mo_L1), c.expected == 1.0 ? 2e16 + 1.0 : 2e16) << c.n;
  }
}

TEST(KrylovVectorAlgebra, MeasureSumsMatchTheNormsBitForBit) {
  std::vector<double> x, w;
  // Length 37 gives four full blocks of eight and a tail of five. The values are not exact in
  // binary, so a different order of additions could show in the last bits.
  for (int i = 0; i < 37; ++i) {
    x.push_back(std::sin(1.3 * i) / (i + 1.0));
    w.push_back(0.5 + std::cos(0.7 * i) * 0.25);
  }
  for (MatrixOperationType t : {mo_L1, mo_L2, mo_L8}) {
    // Starting at -1, a value no sum of magnitudes can have, shows that both outputs are written,
    // also the weighted one when there are no weights.
    double plain = -1, weighted = -1;
    measureSums(x, {}, t, plain, weighted);
    // For mo_L2 measureSums hands back the sum of squares, and the caller takes the root; the
    // other two kinds are already the norm.
    EXPECT_EQ(t == mo_L2 ? std::sqrt(plain) : plain, vectorNorm(x, t));
    EXPECT_EQ(weighted, 0.0);
    double plainW = -1;
    measureSums(x, w, t, plainW, weighted);
    EXPECT_EQ(plainW, plain);
    // The largest magnitude is not a sum, so the running reference below does not apply to mo_L8.
    if (t == mo_L8) continue;
    // The weighted sums against a running sum from the front: equal up to rounding.
    double reference = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
      reference += (t == mo_L1 ? std::fabs(x[i]) : x[i] * x[i]) * w[i];
    EXPECT_NEAR(weighted, reference, 1e-14);
  }
  EXPECT_EQ(squaredNorm(x), krylovInnerProduct(x, x));
  double plain = 0, weighted = 0;
  QB_EXPECT_FATAL(measureSums(x, w, mo_Trace, plain, weighted), "Invalid option");
}

// ---- numbers as the stream writes them ----

namespace {

// The order of the groups matters to the buffer test, which keeps only the first 4000 values: 26
// listed ones, 940 from the three regular series and 3000 random bit patterns come before the
// uniform numbers.
std::vector<double> awkwardValues() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Besides the limits of the type, the list holds ties and carries: 0.5, 1.5 and 2.5 lie halfway
  // between integers, and 999999.5 at six digits moves up to 1e+06.
  std::vector<double> v{0.0,
                        -0.0,
                        inf,
                        -inf,
                        nan,
                        -nan,
                        std::numeric_limits<double>::max(),
                        -std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::min(),
                        std::numeric_limits<double>::denorm_min(),
                        -std::numeric_limits<double>::denorm_min(),
                        2.2250738585072009e-308, // largest subnormal
                        0.1,
                        1.0 / 3.0,
                        2.0 / 3.0,
                        0.5,
                        1.5,
                        2.5,
                        0.125,
                        9.5,
                        0.15,
                        0.95,
                        99.5,
                        999999.5,
                        9007199254740993.0,
                        123456789012345678.0};
  // The powers run over the whole decimal range of a double; 1e-324 lies below half the smallest
  // subnormal and rounds to zero.
  for (int e = -324; e <= 308; ++e) v.push_back(std::pow(10.0, e));
  for (int i = -1000; i <= 1000; i += 7) v.push_back(i);
  // Up to k = 51 these are integers with all binary digits set; from k = 54 on, subtracting 1
  // rounds back to 2^k.
  for (int k = 0; k <= 62; k += 3) v.push_back(std::ldexp(1.0, k) - 1.0);
  // The fixed seed gives the same bit patterns on every run, so a mismatch can be reproduced.
  std::mt19937_64 random(20240613);
  for (int i = 0; i < 3000; ++i) {
    // Any bit pattern: subnormals, NaNs of either sign, every exponent.
    const std::uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    v.push_back(d);
  }
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 2000; ++i) v.push_back(unit(random) * std::pow(10.0, i % 40 - 20));
  return v;
}

} // namespace

TEST(KrylovNumberText, FormatsEveryKindOfValueAsTheStream) {
  const std::vector<double> values = awkwardValues();
  const std::ios_base::fmtflags fields[] = {std::ios_base::fmtflags(), std::ios_base::fixed,
                                            std::ios_base::scientific};
  // The longest text is the negative maximum in fixed form with 21 decimals: sign, 309 digits,
  // point and 21 digits, 332 characters in all.
  std::vector<char> text(1200);
  for (std::ios_base::fmtflags field : fields) {
    for (int precision : {-1, 0, 1, 2, 6, 15, 16, 17, 21}) {
      std::ostringstream stream;
      stream.setf(field, std::ios_base::floatfield);
      stream.precision(precision);
      int mismatches = 0;
      for (double v : values) {
        // Emptying the string keeps the format flags and precision, so one stream serves all
        // values of a setting.
        stream.str("");
        stream << v;
        char* end = formatDoubleAsStream(text.data(), text.data() + text.size(), v, precision, field);
        ASSERT_NE(end, nullptr);
        // The returned pointer marks the end of the text, and the string is built from that range
        // without relying on a terminating zero.
        const std::string ours(text.data(), end);
        // The counter advances only on a mismatch, and only the first three per setting are
        // printed; the total is checked after the loop.
        if (ours != stream.str() && ++mismatches <= 3)
          ADD_FAILURE() << "precision " << precision << " field " << field << ": " << ours
                        << " against " << stream.str();
      }
      EXPECT_EQ(mismatches, 0) << "precision " << precision << " field " << field;
    }
  }
  // One third at 17 digits needs 19 characters, so four cannot hold it and the call must return
  // null.
  char small[4];
  EXPECT_EQ(formatDoubleAsStream(small, small + 4, 1.0 / 3.0, 17, std::ios_base::fmtflags()),
            nullptr);
}

namespace {

// Groups of three digits with a comma turn the count 4000 in writeItems into 4,000, so integers
// are affected too, not just doubles.
struct GroupedThousands : std::numpunct<char> {
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};
// Both facets are created with new and handed to a std::locale, which deletes them when the last
// locale using them goes.
struct DecimalComma : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

// The same items once through the buffer, once straight into a stream.
template <class Out>
void writeItems(Out& out, StreamTextBuffer* buffer, const std::vector<double>& values) {
  // A null buffer selects the stream. Being generic, the lambda keeps the type of each item, so
  // text, characters, integers and doubles each reach their own output operator.
  auto put = [&](auto item) {
    if (buffer) *buffer << item;
    else out << item;
  };
  put("label\t");
  put(-42);
  put('\n');
  put(std::string("sz\t"));
  put(static_cast<unsigned long>(values.size()));
  put(static_cast<long>(-7));
  for (std::size_t i = 0; i < values.size(); ++i) {
    put('\t');
    put(values[i]);
    if (i % 50 == 0) {
      const std::complex<double> c(values[i], -values[i] / 3.0);
      if (buffer) {
        // padded has to match std::setw(9), which pads only the next item: "( " is filled up to
        // nine characters and the numbers after it are not.
        buffer->padded("( ", 9);
        *buffer << c.real() << " , " << c.imag() << " )";
        buffer->complex(c);
      } else {
        out << std::setw(9) << "( " << c.real() << " , " << c.imag() << " )";
        writeComplexText(out, c);
      }
    }
  }
  put("\nend\n");
}

} // namespace

TEST(KrylovNumberText, BufferWritesWhatTheStreamWrites) {
  std::vector<double> values = awkwardValues();
  values.resize(4000); // far more than one buffer load
  // formatsNumbers is the expected answer to whether the buffer formats numbers itself under that
  // stream state. Where it is false, the text must still equal the stream's, character for
  // character.
  struct Case {
    const char* name;
    void (*setUp)(std::ostream&);
    bool formatsNumbers;
  };
  const Case cases[] = {
      {"defaults", [](std::ostream&) {}, true},
      {"precision 17", [](std::ostream& o) { o.precision(17); }, true},
      {"fixed 3", [](std::ostream& o) { o << std::fixed << std::setprecision(3); }, true},
      {"scientific 12", [](std::ostream& o) { o << std::scientific << std::setprecision(12); },
       true},
      {"showpos", [](std::ostream& o) { o << std::showpos; }, false},
      {"uppercase", [](std::ostream& o) { o << std::uppercase << std::scientific; }, false},
      {"showpoint", [](std::ostream& o) { o << std::showpoint; }, false},
      {"hexfloat", [](std::ostream& o) { o << std::hexfloat; }, false},
      {"hex integers", [](std::ostream& o) { o << std::hex; }, false},
      {"pending width", [](std::ostream& o) { o << std::setw(14); }, false},
      {"fill", [](std::ostream& o) { o << std::setfill('*'); }, false},
      {"left", [](std::ostream& o) { o << std::left; }, false},
      {"grouping", [](std::ostream& o) { o.imbue(std::locale(o.getloc(), new GroupedThousands)); },
       false},
      {"decimal comma",
       [](std::ostream& o) { o.imbue(std::locale(o.getloc(), new DecimalComma)); }, false},
  };
  for (const Case& c : cases) {
    std::ostringstream viaBuffer, direct;
    c.setUp(viaBuffer);
    c.setUp(direct);
    {
      // The buffer is created after setUp, so it meets the stream with its flags, locale and
      // pending width already in place.
      StreamTextBuffer buffer(viaBuffer);
      EXPECT_EQ(buffer.formatsNumbers(), c.formatsNumbers) << c.name;
      writeItems(viaBuffer, &buffer, values);
      // What goes to the stream itself after a flush comes after the buffered text.
      buffer.flush();
      viaBuffer << "direct";
      // This item is not flushed by hand: it must reach the stream when the buffer is destroyed at
      // the end of the block, before the texts are compared.
      buffer << "buffered";
    }
    writeItems(direct, nullptr, values);
    direct << "direct" << "buffered";
    // Comparing inside EXPECT_TRUE makes a failure print the case name instead of two texts of
    // thousands of numbers.
    EXPECT_TRUE(viaBuffer.str() == direct.str()) << c.name;
  }
}

// A count that the entries after it do not fill fails the stream and leaves the record as it was:
// storage follows the entries read, so a large count in a short file allocates nothing first.
TEST(KrylovStateRecords, ACountLargerThanTheEntriesFailsWithoutTouchingTheRecord) {
  // The first text holds two of the promised entries, the second none, so failure is covered both
  // part-way and at the first entry.
  const char* const texts[] = {"lbl\nsz\t10000010\n1 2\n", "lbl\nsz\t100000000\n"};
  for (const char* text : texts) {
    // Each reader gets its own stream, since the first failed read would leave a shared one
    // unusable for the others.
    std::istringstream ints(text), doubles(text), complexes(text);
    std::vector<int> i{7};
    readIntVectorRecord(ints, i, 'a');
    EXPECT_FALSE(static_cast<bool>(ints)) << text;
    EXPECT_EQ(i, std::vector<int>{7}) << text;
    std::vector<double> d{7.5};
    readDoubleVectorRecord(doubles, d, 'a');
    EXPECT_FALSE(static_cast<bool>(doubles)) << text;
    EXPECT_EQ(d, std::vector<double>{7.5}) << text;
    ComplexArray1 c(1);
    c = std::complex<double>(7.0, 1.0);
    readComplexVectorRecord(complexes, c, 'a');
    EXPECT_FALSE(static_cast<bool>(complexes)) << text;
    ASSERT_EQ(c.extent(0), 1) << text;
    EXPECT_EQ(c(c.lbound(0)), std::complex<double>(7.0, 1.0)) << text;
  }
  // A matrix of 10000 x 10000 stated, one row given.
  std::istringstream matrix("H\nm\t10000\tn\t10000\t[ 1 2 ]\n");
  blitz::Array<double, 2> h(1, 1);
  h = 3.0;
  // The stated size would need 800 MB of doubles, while the input holds a single row of two
  // numbers.
  readMatrixRecord(matrix, h, 'a');
  EXPECT_FALSE(static_cast<bool>(matrix));
  ASSERT_EQ(h.extent(0), 1);
  EXPECT_EQ(h(h.lbound(0), h.lbound(1)), 3.0);
  // The binary form: a raw count, then too few raw entries.
  std::ostringstream raw;
  // The binary record starts with its count, with no label before it. Fifty million doubles would
  // take 400 MB, but only one follows.
  writeRawInt(raw, 50000000);
  writeRawDouble(raw, 1.0);
  std::istringstream binary(raw.str());
  std::vector<double> b{2.5};
  readDoubleVectorRecord(binary, b, 'b');
  EXPECT_FALSE(static_cast<bool>(binary));
  EXPECT_EQ(b, std::vector<double>{2.5});
}

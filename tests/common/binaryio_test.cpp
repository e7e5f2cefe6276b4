/*
 * Pins the exact bytes and text that the binary and "sz" writers produce, and checks that the
 * readers take those bytes back. Numbers go through in-memory streams, and once through a file, as
 * little-endian images; each read fills both the value and its text form. The container tests
 * compare whole strings, so each tab and newline of the layout counts. Integer arrays are stored
 * as a four-byte count followed by their entries. Short reads, failed writes and a negative count
 * must end in an input error with the given message.
 */
#include "common/binaryio.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// Built from a list of values because many images hold zero bytes, at which a plain string literal
// would be cut off.
std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

TEST(BinaryNumberTest, IntsAreWrittenLittleEndian) {
  std::ostringstream out(std::ios::binary);
  writeBinary(out, 0x01020304);
  // -2 is 0xFFFFFFFE in two's complement, so its low byte FE comes first.
  writeBinary(out, -2);
  EXPECT_EQ(bytes({0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF}), out.str());
}

TEST(BinaryNumberTest, UnsignedAndDoublesAreWrittenLittleEndian) {
  std::ostringstream out(std::ios::binary);
  writeBinary(out, std::uint32_t{0xFFFFFFFEu});
  writeBinary(out, 1.5);
  EXPECT_EQ(bytes({0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), out.str());
}

TEST(BinaryNumberTest, WideIntsDoublesAndBytesAreWrittenLittleEndian) {
  std::ostringstream out(std::ios::binary);
  // The argument's type sets the width: this -2 takes eight bytes, where a plain int takes four.
  // The casts therefore matter.
  writeBinary(out, static_cast<std::int64_t>(-2));
  writeBinary(out, static_cast<std::int64_t>(0x0102030405060708));
  writeBinary(out, 1.0);
  writeBinary(out, static_cast<std::uint8_t>(0xAB));
  EXPECT_EQ(bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05, 0x04,
                   0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xAB}),
            out.str());
  std::ostringstream failed;
  // The bad state is set beforehand, so the write fails without needing a broken file.
  failed.setstate(std::ios::badbit);
  QB_EXPECT_INPUT_ERROR(writeBinary(failed, 2.5), "Error occured during binary file write");
}

TEST(BinaryNumberTest, ReadsKnownImages) {
  // 1.5 = 0x3FF8000000000000, then -1 as int, then the largest unsigned.
  std::istringstream in(bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF}),
                        std::ios::binary);
  // One string serves all three reads, which also shows that each read replaces the former text
  // instead of appending to it.
  std::string text;
  double d = 0;
  readBinary(in, text, d);
  EXPECT_EQ(1.5, d);
  EXPECT_EQ("1.5", text);
  std::int32_t i = 0;
  readBinary(in, text, i);
  EXPECT_EQ(-1, i);
  EXPECT_EQ("-1", text);
  std::uint32_t u = 0;
  readBinary(in, text, u);
  EXPECT_EQ(4294967295u, u);
  EXPECT_EQ("4294967295", text);
}

TEST(BinaryNumberTest, RoundTripThroughAFile) {
  const std::int32_t ints[] = {0, 1, -1, 123456789, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()};
  {
    // The inner block closes the file, so that buffered bytes are written out before it is opened
    // for reading.
    std::ofstream out("numbers.bin", std::ios::binary);
    for (std::int32_t v : ints) writeBinary(out, v);
  }
  std::ifstream in("numbers.bin", std::ios::binary);
  std::string text;
  for (std::int32_t v : ints) {
    // 7 is not among the stored numbers, so a read that left its target untouched would be
    // noticed.
    std::int32_t read = 7;
    readBinary(in, text, read);
    EXPECT_EQ(v, read);
    EXPECT_EQ(std::to_string(v), text);
  }
  // Each value of the file read as unsigned gives its two's complement.
  in.clear();
  // At four bytes each, byte 8 starts the third number, -1.
  in.seekg(8);
  std::uint32_t u = 0;
  readBinary(in, text, u);
  EXPECT_EQ(0xFFFFFFFFu, u);

  // A double's text has six significant digits.
  double pi = 3.14159265358979;
  std::uint64_t bits;
  std::memcpy(&bits, &pi, 8);
  std::string image(8, '\0');
  // Shifting puts the low byte first whatever the byte order of the machine running the test.
  for (int k = 0; k < 8; ++k) image[k] = static_cast<char>((bits >> (8 * k)) & 0xFF);
  std::istringstream din(image, std::ios::binary);
  double d = 0;
  readBinary(din, text, d);
  // Exact equality holds because the value comes from the eight bytes, not from the rounded text.
  EXPECT_EQ(pi, d);
  EXPECT_EQ("3.14159", text);
}

TEST(BinaryNumberTest, ShortReadsAndFailedWritesStop) {
  auto readIntFrom = [](const std::string& data) {
    std::istringstream in(data, std::ios::binary);
    std::string text;
    std::int32_t v;
    readBinary(in, text, v);
  };
  auto readDoubleFrom = [](const std::string& data) {
    std::istringstream in(data, std::ios::binary);
    std::string text;
    double v;
    readBinary(in, text, v);
  };
  // The number in the message is how many bytes were obtained, here 3 of the 4 needed.
  QB_EXPECT_INPUT_ERROR(readIntFrom("abc"),
                        "Error occured during binary file read::number of bytes read[3]\n");
  QB_EXPECT_INPUT_ERROR(readIntFrom(""),
                        "Error occured during binary file read::number of bytes read[0]\n");
  QB_EXPECT_INPUT_ERROR(readDoubleFrom("1234567"),
                        "Error occured during binary file read::number of bytes read[7]\n");
  auto writeToFailed = [] {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    writeBinary(out, 5);
  };
  QB_EXPECT_INPUT_ERROR(writeToFailed(), "Error occured during binary file write");
}

TEST(SzLayoutTest, Containers) {
  std::ostringstream empty;
  empty << std::vector<int>();
  EXPECT_EQ("\nsz\t0\n", empty.str());

  std::ostringstream ints;
  ints << std::vector<int>{3, -1, 7};
  EXPECT_EQ("\nsz\t3\n3\n-1\n7\n", ints.str());

  std::ostringstream doubles;
  doubles.precision(3);
  doubles << std::vector<double>{1.0 / 3, 2.5e-7};
  EXPECT_EQ("\nsz\t2\n0.333\n2.5e-07\n", doubles.str());

  std::ostringstream nested;
  // Each inner vector brings its own leading newline and "sz" line, and the outer one adds a
  // newline after it; hence the blank lines, also after the empty inner vector.
  nested << std::vector<std::vector<double>>{{1.5, -2}, {}};
  EXPECT_EQ("\nsz\t2\n\nsz\t2\n1.5\n-2\n\n\nsz\t0\n\n", nested.str());

  std::ostringstream flags;
  // Flags come out as 1 and 0 even when the stream is set to boolalpha.
  flags << std::boolalpha << std::vector<bool>{true, false, true};
  EXPECT_EQ("\nsz\t3\n1\n0\n1\n", flags.str());

  std::ostringstream set;
  // The repeated 5 is held once by the set, so the count is 3 and the entries ascend.
  set << std::set<int>{5, -2, 9, 5};
  EXPECT_EQ("\nsz\t3\n-2\n5\n9\n", set.str());

  std::ostringstream separated;
  // This layout starts with a tab instead of a newline. The first separator follows the count, the
  // second follows each entry, the last included.
  writeVectorIntSeparated(separated, {1, 2, 3}, "\n", "\t");
  EXPECT_EQ("\tsz\t3\n1\t2\t3\t", separated.str());
  std::ostringstream noneSeparated;
  writeVectorIntSeparated(noneSeparated, {}, " :", ",");
  EXPECT_EQ("\tsz\t0 :", noneSeparated.str());
}

TEST(SzLayoutTest, MapOfPointers) {
  double a = 1, b = 2;
  const std::map<int, double*> values = {{4, &b}, {-1, &a}, {2, nullptr}};
  std::ostringstream out;
  out << values;
  // Addresses differ between runs and the text of a null pointer depends on the library, so the
  // expected text is made by streaming the same pointers.
  std::ostringstream pa, pb, pnull;
  pa << static_cast<const void*>(&a);
  pb << static_cast<const void*>(&b);
  pnull << static_cast<const void*>(nullptr);
  EXPECT_EQ("\nsz\t3\n-1 -> \n\t" + pa.str() + "\n2 -> \n\t" + pnull.str() + "\n4 -> \n\t" +
                pb.str() + "\n",
            out.str());
}

} // namespace

TEST(BinaryIntArrayTest, WrittenImageAndRoundTrip) {
  // A strided view writes its own entries in order, not the storage behind it.
  blitz::Array<int, 1> storage(6);
  for (int i = 0; i < 6; ++i) storage(i) = 10 * i - 20;
  // The storage is -20, -10, 0, 10, 20, 30; indices 1, 3 and 5 give -10, 10, 30. In the image, -10
  // is F6 FF FF FF after the count 3.
  blitz::Array<int, 1> everyOther = storage(blitz::Range(1, 5, 2));
  std::ostringstream out(std::ios::binary);
  writeBinary(out, everyOther);
  EXPECT_EQ(out.str(), bytes({3, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF, 10, 0, 0, 0, 30, 0, 0, 0}));

  struct Case {
    int targetSize;
  } cases[] = {{0}, {3}, {7}};
  // An empty, a matching and a larger target must all end with three entries; the 99 shows up any
  // entry left unread.
  for (const Case& c : cases) {
    blitz::Array<int, 1> back(c.targetSize);
    back = 99;
    std::istringstream in(out.str(), std::ios::binary);
    readBinary(in, back);
    ASSERT_EQ(back.extent(0), 3) << c.targetSize;
    EXPECT_EQ(back(0), -10);
    EXPECT_EQ(back(1), 10);
    EXPECT_EQ(back(2), 30);
    // Nothing remains after the count and three entries, so data stored behind the array would be
    // read from the right place.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
  }

  // A same-sized target keeps its storage (views of it see the values).
  blitz::Array<int, 1> same(3);
  same = 0;
  // Copy construction of a blitz array shares its storage, so the alias sees 30 only if the read
  // filled that storage in place.
  blitz::Array<int, 1> alias(same);
  std::istringstream in(out.str(), std::ios::binary);
  readBinary(in, same);
  EXPECT_EQ(alias(2), 30);
}

TEST(BinaryIntArrayTest, EmptyArrayIsItsCountAlone) {
  std::ostringstream out(std::ios::binary);
  writeBinary(out, blitz::Array<int, 1>());
  EXPECT_EQ(out.str(), bytes({0, 0, 0, 0}));
  // The target starts with four entries, so the read has to shrink it to none.
  blitz::Array<int, 1> back(4);
  std::istringstream in(out.str(), std::ios::binary);
  readBinary(in, back);
  EXPECT_EQ(back.extent(0), 0);
}

TEST(BinaryIntArrayTest, BadInputStops) {
  auto readFrom = [](const std::string& data) {
    std::istringstream in(data, std::ios::binary);
    blitz::Array<int, 1> values;
    readBinary(in, values);
  };
  // The count promises two entries, but the second has a single byte. The message counts the bytes
  // of that entry alone, not of the whole input.
  QB_EXPECT_INPUT_ERROR(readFrom(bytes({2, 0, 0, 0, 1, 0, 0, 0, 2})),
                        "Error occured during binary file read::number of bytes read[1]\n");
  // The count is read as signed, so four FF bytes mean -1, which is refused as a size.
  QB_EXPECT_INPUT_ERROR(readFrom(bytes({0xFF, 0xFF, 0xFF, 0xFF})),
                        "Error occured during binary file read::negative array size[-1]\n");
}

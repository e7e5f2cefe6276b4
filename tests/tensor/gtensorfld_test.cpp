/*
 * Exercises generic scalars, the three levels of numbers built from them, their database and
 * tensors that hold them. Text goes in through string streams, and the resulting members, the
 * printed text or the message of a fatal stop are compared with what is expected. Later tests
 * follow the ownership of the data records attached to level-2 numbers, and then the evaluation
 * that turns scalars into values and rolls their dependences up through the levels. The database,
 * the record factory and the random-input lookup are registered process-wide, so the fixtures
 * reset that state around each test and install what they need afterwards.
 */
#include "tensor/gtensorfld.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "common/phymath.h"
#include "common/processstate.h"
#include "functions/phytensorfieldrandom.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The start value s is taken by copy and handed to the reader by reference, so a test can show
// which members a read replaces and which it leaves, without touching its own scalar.
gScalar readScalar(const std::string& text, gScalar s = gScalar()) {
  std::istringstream in(text);
  readgScalar(in, s);
  return s;
}

// Takes the reader as a callable so that one helper serves all three levels. As with readScalar, n
// is the state the read starts from.
template <class N, class Reader>
N readNumber(const std::string& text, Reader reader, N n = N()) {
  std::istringstream in(text);
  reader(in, n);
  return n;
}

std::string printedScalar(const gScalar& s) {
  std::ostringstream out;
  printgScalar(out, s);
  return out.str();
}

// A database registered for the test and unregistered with it.
class GNumberTest : public ::testing::Test {
protected:
  // Resetting before as well as after keeps a test independent of whatever ran earlier in the same
  // process.
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

} // namespace

TEST_F(GNumberTest, ScalarForms) {
  // A plain number keeps an earlier generator and index.
  gScalar withMaker = readScalar("default");
  ASSERT_TRUE(withMaker.maker);
  EXPECT_EQ(withMaker.value, 0.0);
  // Starts from a scalar that already has a generator: the text 2.5 replaces only the value, 0.0
  // becoming 2.5.
  const gScalar number = readScalar("2.5", withMaker);
  EXPECT_EQ(number.value, 2.5);
  EXPECT_EQ(number.maker, withMaker.maker);

  // The n form gives the random index first and the value second; the generator of the start value
  // stays here too.
  const gScalar random = readScalar("n 3 2.5", withMaker);
  EXPECT_EQ(random.randomIndex, 3);
  EXPECT_EQ(random.value, 2.5);
  EXPECT_TRUE(random.maker);

  // Comments are skipped between tokens.
  EXPECT_EQ(readScalar("# note\n n # idx \\# 4 -1e-3").randomIndex, 4);
  // The first comment ends with its line. The second is closed by \# on the same line, which is
  // why 4 is still read as the index and -1e-3 as the value.
  EXPECT_EQ(readScalar("# note\n n # idx \\# 4 -1e-3").value, -1e-3);

  // A generator writes nothing in place of the value.
  EXPECT_EQ(printedScalar(withMaker), "");
  // This scalar holds 2.5, but it inherited the generator from its start value, and that alone
  // suppresses the output.
  EXPECT_EQ(printedScalar(number), "");
  EXPECT_EQ(printedScalar(gScalar(-0.5)), "-0.5");
  // Starting at -1 proves that the 0 below was written by the call. The name is matched with its
  // case, so "Default" is refused.
  int type = -1;
  EXPECT_TRUE(readScalarMakerType("default", type));
  EXPECT_EQ(type, 0);
  EXPECT_FALSE(readScalarMakerType("Default", type));
}

// Each text stops the reader at a different step: no known form, no input at all, a good index
// with a bad value, and a bad index. In the last case the unreadable text is echoed before the
// stop.
TEST_F(GNumberTest, ScalarReadFailures) {
  QB_EXPECT_FATAL(readScalar("gaussian"), "invalid type");
  QB_EXPECT_FATAL(readScalar(""), "invalid type");
  QB_EXPECT_FATAL(readScalar("n 2 x"), "Cannot read the value");
  QB_EXPECT_FATAL(readScalar("n x 2"), "invalid file format for reading integer\n");
  QB_EXPECT_ECHO_THEN_FATAL(readScalar("i q"), "buf\nq\n", "invalid file format for reading integer\n");
}

TEST_F(GNumberTest, ScalarMakerIsSharedByCopiesAndFreedWithTheLast) {
  // A weak pointer sees the generator without counting as a holder, so it expires exactly when the
  // last scalar lets go.
  std::weak_ptr<ScalarMaker> watch;
  {
    gScalar a = readScalar("default");
    watch = a.maker;
    gScalar b = a;
    // Scaling carries the generator along. Once a and b are overwritten with plain scalars, c is
    // the only holder left, and the generator must live until the block ends.
    gScalar c = b * 3.0;
    a = gScalar(1.0);
    b = gScalar(2.0);
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(c.maker.get(), watch.lock().get());
  }
  EXPECT_TRUE(watch.expired());
}

TEST_F(GNumberTest, ScalarArithmetic) {
  gScalar a = readScalar("default");
  a.value = 2.0;
  a.randomIndex = 4;
  const gScalar b(3.0);
  // Scaling acts on the value, 2.0 * 1.5 = 3.0, and keeps generator and index, since the result
  // still stands for the same input.
  const gScalar scaled = a * 1.5;
  EXPECT_EQ(scaled.value, 3.0);
  EXPECT_EQ(scaled.maker, a.maker);
  EXPECT_EQ(scaled.randomIndex, 4);
  // A sum or difference of two scalars belongs to neither input, so the generator is dropped and
  // the index goes back to -1, whichever spelling is used.
  for (const gScalar& plain : {a.sum(b), a.difference(b), a + b, a - b}) {
    EXPECT_FALSE(plain.maker);
    EXPECT_EQ(plain.randomIndex, -1);
  }
  EXPECT_EQ(a.sum(b).value, 5.0);
  EXPECT_EQ(a.difference(b).value, -1.0);
  // Adding in place behaves differently from a + b: only the value changes, 2 + 3 = 5, while the
  // left side keeps its own generator and index 4.
  gScalar acc = a;
  acc += b;
  EXPECT_EQ(acc.value, 5.0);
  EXPECT_EQ(acc.maker, a.maker);
  EXPECT_EQ(acc.randomIndex, 4);
}

TEST_F(GNumberTest, FlagDataBlock) {
  flagData<gScalar> fd;
  // An entry is a word, an integer key and a value; i, x and m are all accepted as the word, and
  // both "flag" and "flags" open the flag block. The data entry for key -2 is itself a scalar in
  // the n form, with index 1 and value 3.
  std::istringstream in("{ flag { i 1 4 } data { i 7 2.5 x -2 n 1 3 } flags { m 5 -12345679 } }");
  readFlagData(in, fd);
  EXPECT_FALSE(fd.isEmpty);
  EXPECT_EQ(fd.flags.at(1), 4);
  EXPECT_EQ(fd.flags.at(5), kUnsetFlagValue);
  // The ranges hold the smallest and the largest key. The unset flag at key 5 counts, and negative
  // data keys are allowed, hence -2 to 7.
  EXPECT_EQ(fd.flagKeyRange, (std::vector<int>{1, 5}));
  EXPECT_EQ(fd.dataKeyRange, (std::vector<int>{-2, 7}));
  EXPECT_EQ(fd.data.at(7).value, 2.5);
  EXPECT_EQ(fd.data.at(-2).randomIndex, 1);
  std::ostringstream out;
  printFlagData(out, fd);
  // The unset flag is kept but not written.
  EXPECT_EQ(out.str(), "{\n\tflag\t{\t\ti\t1\t4\t}\n\tdata\t{\t\ti\t-2\t3\ti\t7\t2.5\t}\n}");
  // The printed block reads back to the same entries, the unset flag excepted.
  flagData<gScalar> back;
  std::istringstream again(out.str());
  readFlagData(again, back);
  EXPECT_EQ(back.flags.size(), 1u);
  // The entry was printed as the bare value 3, without its random index 1, so the value is what
  // survives the round trip.
  EXPECT_EQ(back.data.at(-2).value, 3.0);

  flagData<gScalar> empty;
  std::istringstream braces("{ }");
  readFlagData(braces, empty);
  EXPECT_TRUE(empty.isEmpty);
  // With no entry read the range keeps its start values, whose lower end lies above the upper one,
  // so it covers no key.
  EXPECT_EQ(empty.flagKeyRange, (std::vector<int>{2147483647, -1}));
}

TEST_F(GNumberTest, FlagDataFailures) {
  // The filled block is thrown away, because these cases look only at how the read stops.
  auto read = [](const std::string& text) {
    flagData<gScalar> fd;
    std::istringstream in(text);
    readFlagData(in, fd);
  };
  QB_EXPECT_FATAL(read("flag { }"), "istream should start with {");
  QB_EXPECT_FATAL(read(""), "istream should start with {");
  QB_EXPECT_ECHO_THEN_FATAL(read("{ flagz { } }"), "buf:\tflagz\n", "invalid option");
  QB_EXPECT_FATAL(read("{ flag { i 1 x } }"), "invalid file format for reading integer\n");
  // The input ends inside the entries: an orderly stop, not a loop.
  const auto stop = qbtest::fatalStopOf([&] { read("{ flag { i 1 2 "); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message, "end of input while reading the closing } of the flag block of the flag data");
}

TEST_F(GNumberTest, ListsAndTheirPrintedForms) {
  // The text reads as two level-2 entries: the first holds one level-1 entry, where d introduces
  // its flag data, and the second holds none.
  const gNumberL3 n = readNumber<gNumberL3>(
      "2 1 d { data { i 0 1.5 } } 0", [](std::istream& s, gNumberL3& v) { readgNumberL3(s, v); });
  ASSERT_EQ(n.numbers.size(), 2u);
  ASSERT_EQ(n.numbers[0].numbers.size(), 1u);
  EXPECT_EQ(n.numbers[0].numbers[0].flagData.data.at(0).value, 1.5);
  EXPECT_TRUE(n.numbers[1].numbers.empty());
  // Reading fills in the entries but works out no dependence, so the number still carries its
  // initial mark.
  EXPECT_EQ(n.valueDependence, 99);
  std::ostringstream out;
  printgNumberL3(out, n);
  // The first index in each label is the position within its parent, and the tabs grow with the
  // level. An entry without parts still prints its count of 0.
  EXPECT_EQ(out.str(), "numL2s\t2\n"
                       "\t#vals2[0]\t\tnumL1s\t1\n"
                       "\t\t#vals1[0]\t#flg\td\t{\n\tflag\t{\t\t}\n\tdata\t{\t\ti\t0\t1.5\t}\n}\n\n"
                       "\t#vals2[1]\t\tnumL1s\t0\n\n");

  // A count smaller than the list drops the tail and reads into the entries as they are.
  gNumberL2 five;
  five.numbers.resize(5);
  five.numbers[0].flagData.flags[3] = 9;
  const gNumberL2 three = readNumber<gNumberL2>(
      "3 d { flag { i 4 1 } } d { } d { }", [](std::istream& s, gNumberL2& v) { readgNumberL2(s, v); },
      five);
  ASSERT_EQ(three.numbers.size(), 3u);
  // Entry 0 had flag 3 before the read and gains flag 4 from the text, so it ends with two flags
  // instead of one.
  EXPECT_EQ(three.numbers[0].flagData.flags.size(), 2u);

  auto readL1 = [](const std::string& text) {
    readNumber<gNumberL1>(text, [](std::istream& s, gNumberL1& v) { readgNumberL1(s, v); });
  };
  auto readL3 = [](const std::string& text) {
    readNumber<gNumberL3>(text, [](std::istream& s, gNumberL3& v) { readgNumberL3(s, v); });
  };
  // A level-3 number starts either with i and a database index or with a count, so a stray word
  // and a negative count lead to the same message.
  const std::string listStart = "For direct entry of gNumber2 the start must be i followed by an "
                                "integer index OR the size of gNumberL1s";
  QB_EXPECT_FATAL(readL1("x"), "invalid flag reading gNumber1");
  QB_EXPECT_FATAL(readL3("x"), listStart);
  QB_EXPECT_FATAL(readL3("-1"), listStart);
  // No entries follow the count, so the stop comes from the limit on the count and not from a
  // failed read of an entry.
  QB_EXPECT_FATAL(readL3("2000000"), "a generic number has 2000000 entries, more than 1000000\n");
}

TEST_F(GNumberTest, IndexReferencesResolveAgainstTheRegisteredDatabase) {
  // Without a database every reference stops, naming the index.
  QB_EXPECT_FATAL(readScalar("i 7"),
                  "generic number index 7 is given while no number database is registered\n");
  {
    // The inner block ends the database's life before the last check of this test.
    gNumberDB db;
    registerSharedNumberDB(&db);
    db.scalars[7] = readScalar("n 2 0.5");
    db.L3s[1].numbers.resize(2);
    db.L3s[1].valueDependence = 1;
    // The reference is replaced by the stored scalar's members: value 0.5 and random index 2, not
    // the key 7.
    const gScalar s = readScalar("i 7");
    EXPECT_EQ(s.value, 0.5);
    EXPECT_EQ(s.randomIndex, 2);
    const gNumberL3 n =
        readNumber<gNumberL3>("i 1", [](std::istream& in, gNumberL3& v) { readgNumberL3(in, v); });
    EXPECT_EQ(n.numbers.size(), 2u);
    EXPECT_EQ(n.valueDependence, 1);
    // An absent key is not invented.
    QB_EXPECT_FATAL(readScalar("i 8"), "generic number index 8 is not in the scalars of the number database\n");
    // The failed lookup must leave the table as it was; an entry created on the way would make the
    // next read of index 8 succeed with a default scalar.
    EXPECT_EQ(db.scalars.count(8), 0u);
    EXPECT_EQ(sharedNumberDB(), &db);
  }
  // The database unregisters itself when it dies.
  EXPECT_EQ(sharedNumberDB(), nullptr);
}

TEST_F(GNumberTest, LevelThreeNumbersHaveNoArithmetic) {
  gNumberL3 empty;
  // Setting to zero is accepted only while there are no entries, which lets generic tensor code
  // initialise such elements. With one entry, or with any value but 0, it stops.
  empty.setToScalar(0);
  EXPECT_TRUE(empty.numbers.empty());
  gNumberL3 full;
  full.numbers.resize(1);
  const std::string placeholder = "This function is place holder and should not be called except "
                                  "when data is size zero and val = 0 (e.g. initializing to zero\n";
  QB_EXPECT_FATAL(full.setToScalar(0), placeholder);
  QB_EXPECT_FATAL(empty.setToScalar(1), placeholder);
  // Construction from a number stops even for 0.0, unlike setToScalar(0) on an empty number.
  QB_EXPECT_FATAL(gNumberL3(0.0), "function not implemented\n");
  QB_EXPECT_FATAL((void)(full + full), "function not implemented\n");
  QB_EXPECT_FATAL((void)(full - full), "function not implemented\n");
  QB_EXPECT_FATAL((void)(2.0 * full), "function not implemented\n");
}

TEST_F(GNumberTest, TensorsPrintAndReadBack) {
  gNumberDB db;
  registerSharedNumberDB(&db);
  db.scalars[3] = gScalar(-4.25);
  db.L3s[2].numbers.resize(1);
  db.L3s[2].numbers[0].numbers.resize(1);

  // Scalars: plain values, random inputs in the "n" form and a database reference.
  vTensor<gScalar> s;
  std::istringstream sin("2 tenFULL 2 2 I 0 1.5 n 1 2 I 1 i 3 0.125");
  sin >> s;
  ASSERT_EQ(s.numComponents(), 4);
  EXPECT_EQ(s(0, 1).randomIndex, 1);
  EXPECT_EQ(s(1, 0).value, -4.25);
  std::ostringstream sout;
  sout << s;
  vTensor<gScalar> sBack;
  std::istringstream sagain(sout.str());
  sagain >> sBack;
  ASSERT_EQ(sBack.numComponents(), 4);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(sBack[f].value, s[f].value) << f;

  // Level-3 numbers: given in full and by reference; the print reads back in the list form.
  vTensor<gNumberL3> n;
  // Component 0 is a copy of database entry 2. Component 1 is spelled out as one level-2 entry
  // that has zero level-1 entries.
  std::istringstream nin("1 tenFULL 2 i 2 1 0");
  nin >> n;
  ASSERT_EQ(n.numComponents(), 2);
  EXPECT_EQ(n(0).numbers.size(), 1u);
  EXPECT_EQ(n(1).numbers.size(), 1u);
  EXPECT_TRUE(n(1).numbers[0].numbers.empty());

  // An order-0 tensor of a default element.
  vTensor<gNumberL3> zero;
  zero.setOrderType(0, tenFULL);
  std::ostringstream zout;
  zout << zero;
  EXPECT_EQ(zout.str(), "0\ttenFULL\t\nnumL2s\t0\n\n");
  vTensor<gScalar> plain;
  plain.setOrderType(0, tenFULL);
  // An order-0 tensor has a single component, reached with no index.
  plain() = gScalar(2.5);
  std::ostringstream pout;
  pout << plain;
  EXPECT_EQ(pout.str(), "0\ttenFULL\t\n2.5\n");
  // A scalar with a generator prints as nothing, so the component's line stays empty but its line
  // break is still written.
  plain() = readScalar("default");
  std::ostringstream mout;
  mout << plain;
  EXPECT_EQ(mout.str(), "0\ttenFULL\t\n\n");
}

TEST_F(GNumberTest, ScalarTensorSlotsKeepGeneratorsAsTheyShould) {
  vTensor<gScalar> v;
  v.setOrderDimType(1, 2, tenFULL);
  v(0) = readScalar("default");
  v(0).value = 2.0;
  v(0).randomIndex = 5;
  v(1) = gScalar(3.0);
  // Reflection keeps generator and index; rotation gives plain numbers.
  blitz::Array<int, 1> sg(2);
  // Component 0 changes sign and component 1 does not, so 2.0 becomes -2.0.
  sg = -1, 1;
  vTensor<gScalar> reflected;
  v.data->Reflect(reflected, sg);
  EXPECT_EQ(reflected(0).value, -2.0);
  EXPECT_EQ(reflected(0).maker, v(0).maker);
  EXPECT_EQ(reflected(0).randomIndex, 5);
  // R has the rows (0, 1) and (-1, 0). Applied to (2, 3) it gives 0*2 + 1*3 = 3 and -1*2 + 0*3 =
  // -2. Each result mixes components, so it cannot keep the generator of one of them.
  vTensorArray2<double> R(2);
  R(0).resize(2);
  R(1).resize(2);
  R(0) = 0.0, 1.0;
  R(1) = -1.0, 0.0;
  vTensor<gScalar> rotated;
  v.data->Rotate(rotated, R);
  EXPECT_EQ(rotated(0).value, 3.0);
  EXPECT_EQ(rotated(1).value, -2.0);
  EXPECT_FALSE(rotated(1).maker);
  EXPECT_EQ(rotated(1).randomIndex, -1);

  // A square target that already has the shape keeps its elements' generators through RotateBack.
  vTensor<gScalar> m;
  m.setOrderDimType(2, 2, tenFULL);
  // Fills the matrix as [[1, 2], [3, 4]], so every entry can be recognised in the results below.
  for (int f = 0; f < 4; ++f) m[f] = gScalar(1.0 + f);
  vTensor<gScalar> back;
  back.setOrderDimType(2, 2, tenFULL);
  // Plants a generator and index 5 in the target beforehand, to show that RotateBack writes the
  // value into the existing element instead of replacing it.
  back(0, 0) = v(0);
  back.data->RotateBack(m, R);
  EXPECT_EQ(back(0, 0).maker, v(0).maker);
  EXPECT_EQ(back(0, 0).randomIndex, 5);
  // R^T A R with R = [[0,1],[-1,0]]: entry (0,0) = A(1,1).
  EXPECT_EQ(back(0, 0).value, 4.0);

  // The antisymmetric part: the diagonal is cleared in place, the rest are plain numbers.
  vTensor<gScalar> anti;
  anti.setOrderDimType(2, 2, tenFULL);
  anti(0, 0) = v(0);
  anti.data->setAntiSymmetricPart(m);
  EXPECT_EQ(anti(0, 0).value, 0.0);
  EXPECT_EQ(anti(0, 0).maker, v(0).maker);
  // Half the difference of the mirrored entries: (3 - 2) / 2 = 0.5 at (1, 0), and the opposite
  // sign at (0, 1).
  EXPECT_EQ(anti(1, 0).value, 0.5);
  EXPECT_EQ(anti(0, 1).value, -0.5);
  EXPECT_FALSE(anti(1, 0).maker);
}

TEST(GNumberDeathTest, UnimplementedLevelThreeArithmeticEndsTheRun) {
  vTensor<gNumberL3> v;
  // With dimension 0 there are no components to rotate, and the call is still expected to end the
  // run.
  v.setOrderDimType(1, 0, tenFULL);
  vTensorArray2<double> R;
  // The statement runs in a child process, because it ends the process with code 2. The parent
  // only sees the exit code and the error text.
  EXPECT_EXIT(
      {
        vTensor<gNumberL3> out;
        v.data->Rotate(out, R);
      },
      ::testing::ExitedWithCode(2), ::testing::HasSubstr("function not implemented"));
  // Memory changed in the child is lost to the parent, but the report it wrote to disk can be read
  // here.
  EXPECT_NE(qbtest::readFileOrEmpty("crash_report.txt").find("function not implemented"),
            std::string::npos);
}

// ---------------------------------------------------------------------------------------------------
// Generic data of level-2 numbers and their ownership.
namespace {

// Comparing the two counts shows both leaks (freed below made) and double release (freed above the
// expected number).
struct DataCounts {
  int made = 0;
  int freed = 0;
};

// One set of counters for the process, since records are also made by a plain factory function
// that has no access to the fixture.
DataCounts& dataCounts() {
  static DataCounts counts;
  return counts;
}

// payload tells a fresh record from a copied one: the factory leaves it at 0, so a nonzero value
// in a copy could only come from the source.
class CountedData : public datGL2 {
public:
  explicit CountedData(int type) : datGL2(type) { ++dataCounts().made; }
  ~CountedData() override { ++dataCounts().freed; }
  int payload = 0;
};

std::unique_ptr<datGL2> makeCounted(int type) { return std::make_unique<CountedData>(type); }

class GenericDataTest : public GNumberTest {
protected:
  // The base class goes first because it resets the process state; the factory must be installed
  // after that. The counters are static and would otherwise carry over from the previous test.
  void SetUp() override {
    GNumberTest::SetUp();
    dataCounts() = DataCounts();
    setDatGL2Factory(&makeCounted);
  }
};

// The owner flag is separate from the shared pointer's count: it decides whether a copy of the
// number gets a new record or shares this one. The dependence and the two entries are there so
// that tests can see the other members being copied.
gNumberL2 numberHolding(std::shared_ptr<datGL2> data, bool owns) {
  gNumberL2 n;
  n.ade = std::move(data);
  n.ownsAde = owns;
  n.valueDependence = vd_s;
  n.numbers.resize(2);
  return n;
}

} // namespace

TEST_F(GenericDataTest, CopiesFollowTheOwnerFlag) {
  auto record = std::make_shared<CountedData>(7);
  record->payload = 42;
  {
    const gNumberL2 owning = numberHolding(record, true);
    const gNumberL2 copy(owning);
    // A fresh default record of the source's type, not the source's members.
    ASSERT_TRUE(copy.ade);
    EXPECT_NE(copy.ade.get(), record.get());
    EXPECT_EQ(copy.ade->typeCode, 7);
    // The source record holds 42; the 0 here shows that only the type code was passed on to the
    // factory.
    EXPECT_EQ(static_cast<const CountedData&>(*copy.ade).payload, 0);
    EXPECT_TRUE(copy.ownsAde);
    EXPECT_EQ(copy.valueDependence, vd_s);
    EXPECT_EQ(copy.numbers.size(), 2u);

    const gNumberL2 sharing = numberHolding(record, false);
    gNumberL2 assigned;
    assigned = sharing;
    // With the owner flag off, copy construction and assignment both hand on the same record, and
    // the factory is not called.
    EXPECT_EQ(gNumberL2(sharing).ade.get(), record.get());
    EXPECT_EQ(assigned.ade.get(), record.get());
    EXPECT_FALSE(assigned.ownsAde);

    const gNumberL2 empty;
    EXPECT_FALSE(gNumberL2(empty).ade);
    EXPECT_EQ(dataCounts().made, 2);  // the original and the one fresh copy
  }
  // The copy's record went with the copy; the original lives while the test holds it.
  EXPECT_EQ(dataCounts().freed, 1);
  record.reset();
  EXPECT_EQ(dataCounts().freed, 2);
}

TEST_F(GenericDataTest, AssignmentOverAHolderFreesItsRecordOnce) {
  gNumberL2 target = numberHolding(std::make_shared<CountedData>(1), true);
  // Watches the first record without holding it, so the assignment below removes its last holder.
  std::weak_ptr<datGL2> before = target.ade;
  const gNumberL2 sharing = numberHolding(std::make_shared<CountedData>(1), false);
  target = sharing;
  EXPECT_TRUE(before.expired());
  EXPECT_EQ(dataCounts().freed, 1);
  EXPECT_EQ(target.ade.get(), sharing.ade.get());
  // A self-assignment keeps the record.
  gNumberL2& alias = target;
  target = alias;
  EXPECT_EQ(target.ade.get(), sharing.ade.get());

  // A number kept in a container and copied around: the shared record goes with the last holder.
  std::weak_ptr<datGL2> shared = sharing.ade;
  {
    std::vector<gNumberL2> many(3, sharing);
    gNumberL3 level3;
    level3.numbers = many;
  }
  EXPECT_FALSE(shared.expired());
  // Drops one more holder, but sharing still has the record, so the count of freed records stays
  // at the 1 from the first assignment.
  target = gNumberL2();
  EXPECT_FALSE(shared.expired());
  EXPECT_EQ(dataCounts().freed, 1);
}

TEST_F(GenericDataTest, RecordOfTheLastHolderIsFreedExactlyOnce) {
  {
    gNumberL2 a = numberHolding(std::make_shared<CountedData>(1), false);
    gNumberL2 b(a);
    gNumberL2 c;
    c = b;
    // Copying, assigning and moving pass the one record around without making or freeing any; the
    // count changes only when all four numbers are gone.
    gNumberL2 moved(std::move(a));
    EXPECT_EQ(dataCounts().freed, 0);
  }
  EXPECT_EQ(dataCounts().made, 1);
  EXPECT_EQ(dataCounts().freed, 1);
}

// Uses the plain fixture on purpose, as GenericDataTest would install a factory and the copy would
// then succeed.
TEST_F(GNumberTest, CopyOfAnOwnedRecordNeedsTheFactory) {
  const gNumberL2 owning = numberHolding(std::make_shared<CountedData>(1), true);
  QB_EXPECT_FATAL(gNumberL2 copy(owning), "no factory of generic number data (createDatGL2) is installed\n");
  // Without a record, or with a shared one, no factory is asked.
  const gNumberL2 sharing = numberHolding(std::make_shared<CountedData>(1), false);
  EXPECT_EQ(gNumberL2(sharing).ade, sharing.ade);
  EXPECT_FALSE(gNumberL2(gNumberL2()).ade);
}

TEST_F(GNumberTest, ClearingTheDatabaseZeroesTheBookkeepingAndKeepsTheTables) {
  gNumberDB db;
  EXPECT_EQ(db.bookkeeping[0] + db.bookkeeping[1] + db.bookkeeping[2] + db.bookkeeping[3], 0);
  db.scalars[1] = gScalar(2.0);
  // Indexing with a new key adds a default entry, so each table has one entry whose survival can
  // be checked.
  db.L1s[2];
  db.L2s[3];
  db.L3s[4];
  // Nonzero words, 5 to 8, so that the zeros after clear() must come from the call.
  for (int i = 0; i < 4; ++i) db.bookkeeping[i] = i + 5;
  db.clear();
  for (int word : db.bookkeeping) EXPECT_EQ(word, 0);
  EXPECT_EQ(db.scalars.size(), 1u);
  EXPECT_EQ(db.scalars.at(1).value, 2.0);
  EXPECT_EQ(db.L1s.size(), 1u);
  EXPECT_EQ(db.L2s.size(), 1u);
  EXPECT_EQ(db.L3s.size(), 1u);
}

// ---------------------------------------------------------------------------------------------------
// Evaluation of generic scalars and numbers.
namespace {

// Reports a chosen dependence and counts its calls.
class RecordingMaker : public ScalarMaker {
public:
  // The dependence goes into the base class member, and get() returns it from there, so a test can
  // also change it later.
  explicit RecordingMaker(valDepT d) { first = d; }
  int get(const gScalar& owner, const gEvalPoint* point) override {
    ++calls;
    lastValue = owner.value;
    lastPoint = point;
    return first;
  }
  int calls = 0;
  double lastValue = 0.0;
  const gEvalPoint* lastPoint = nullptr;
};

// r_k(y) = a_k + y_0 - 2 y_1 (k = 0, 1, 2); records the coordinates it was given.
class LinearRandomField : public CrdDependentFunc {
public:
  // Missing coordinates count as 0, and the values are assigned into the caller's vector, which
  // reuses its storage once it has three entries.
  void evaluate(const std::vector<double>& x, std::vector<double>& values) override {
    seen = x;
    values.assign(3, 0.0);
    for (std::size_t k = 0; k < 3; ++k)
      values[k] = offsets[k] + (x.size() > 0 ? x[0] : 0.0) - 2.0 * (x.size() > 1 ? x[1] : 0.0);
  }
  void derivative(const std::vector<double>&, std::vector<double>&, int, int) override {}
  std::vector<double> seen;
  double offsets[3] = {0.0, 0.0, 0.0};
};

struct RandomRun {
  RandomInputSource source;
};

// The lookup is registered as a plain function pointer and cannot carry a fixture object, so the
// fixture and the lookup meet in this static. A test that edits it affects the next evaluation,
// because the source is handed out by copy each time.
RandomRun& randomRun() {
  static RandomRun run;
  return run;
}

RandomInputSource testRandomInput() { return randomRun().source; }

class GScalarEvaluationTest : public GNumberTest {
protected:
  void SetUp() override {
    GNumberTest::SetUp();
    randomRun() = RandomRun();
    // Only the address of the fixture's field is stored, so TearDown must clear it before the
    // fixture, and the field with it, is destroyed.
    randomRun().source.evaluator = &field;
    randomRun().source.maxX = 4.0;
    randomRun().source.coordinateCount = 2;
    randomRun().source.exponentBound = 2.0;
    setRandomInputLookup(&testRandomInput);
  }
  void TearDown() override {
    randomRun() = RandomRun();
    GNumberTest::TearDown();
  }

  // The index selects the component of the random field; the value is the mode that gets scaled.
  gScalar random(int index, double value) {
    gScalar s(value);
    s.randomIndex = index;
    return s;
  }

  LinearRandomField field;
  // The field takes two coordinates, so the third, 7.0, must never reach it.
  double coords[3] = {1.0, 0.5, 7.0};
  gEvalPoint at{coords, 3, nullptr, nullptr};
};

} // namespace

TEST_F(GScalarEvaluationTest, PlainAndGeneratedScalars) {
  gScalar plain(2.5);
  // Starts as not evaluated, so the constant reported below must have been written by the call.
  valDepT d = vd_neval;
  EXPECT_EQ(plain.evaluate(d, &at), 2.5);
  EXPECT_EQ(d, vd_c);
  EXPECT_EQ(plain.evaluate(d, nullptr), 2.5);
  EXPECT_EQ(plain.valueAt(nullptr), 2.5);

  // Keeps a typed handle next to the one in the scalar, through which the recorded calls can be
  // read.
  auto maker = std::make_shared<RecordingMaker>(vd_sf);
  gScalar generated(-1.5);
  generated.maker = maker;
  EXPECT_EQ(generated.evaluate(d, &at), -1.5);
  EXPECT_EQ(d, vd_sf);
  EXPECT_EQ(maker->calls, 1);
  EXPECT_EQ(maker->lastValue, -1.5);
  EXPECT_EQ(maker->lastPoint, &at);
  // The value form asks the generator too but reports no dependence.
  EXPECT_EQ(generated.valueAt(&at), -1.5);
  EXPECT_EQ(maker->calls, 2);
  // The default generator reports its first member and leaves the value.
  gScalar byDefault = readScalar("default");
  byDefault.value = 3.0;
  byDefault.maker->first = vd_f;
  EXPECT_EQ(byDefault.evaluate(d, &at), 3.0);
  EXPECT_EQ(d, vd_f);
}

TEST_F(GScalarEvaluationTest, RandomInputScalesByATriangularPowerOfTen) {
  valDepT d = vd_neval;
  // y = x * 0.5 / 4 for the first two coordinates: (0.125, 0.0625); r_k = a_k + 0.125 - 0.125.
  gScalar s = random(1, 3.0);
  // The coordinate part cancels, 0.125 - 2 * 0.0625 = 0, so the field gives 0, the median of the
  // normal distribution. That maps to exponent 0 and a factor of 1.
  EXPECT_DOUBLE_EQ(s.evaluate(d, &at), 3.0);  // the mode: exponent 0
  EXPECT_EQ(d, vd_s);
  ASSERT_EQ(field.seen.size(), 2u);
  EXPECT_DOUBLE_EQ(field.seen[0], 0.125);
  EXPECT_DOUBLE_EQ(field.seen[1], 0.0625);

  // Phi(g) = 1/8 lies below the mode's 1/2: e = -B + B sqrt((1/8) / (1/2)) = -B/2 = -1.
  const double gEighth = -1.1503493803760079;
  field.offsets[2] = gEighth;
  // Exponent -1 turns 3.0 into 3.0 * 0.1 = 0.3. The tolerance covers the rounding of the tabulated
  // normal quantile.
  EXPECT_NEAR(random(2, 3.0).evaluate(d, &at), 0.3, 1e-12);
  // By symmetry Phi(g) = 7/8 gives e = +1.
  field.offsets[0] = -gEighth;
  EXPECT_NEAR(random(0, 3.0).evaluate(d, &at), 30.0, 1e-10);

  // Against the shared inverse distribution at a few values, B = 0.7.
  randomRun().source.exponentBound = 0.7;
  for (double g : {-2.3, -0.4, 0.05, 1.7}) {
    // As the coordinate part is 0, the offset alone is the field's value, and it can be put
    // straight into the reference formula.
    field.offsets[1] = g;
    const double expected = 3.0 * std::pow(10.0, triangularFromNormal(g, -0.7, 0.7, 0.0));
    EXPECT_DOUBLE_EQ(random(1, 3.0).evaluate(d, &at), expected) << g;
  }

  // Without a point: the stored value, still space-dependent, and the field is not asked.
  field.seen.clear();
  EXPECT_EQ(random(1, 3.0).evaluate(d, nullptr), 3.0);
  EXPECT_EQ(d, vd_s);
  EXPECT_TRUE(field.seen.empty());
}

TEST_F(GScalarEvaluationTest, RandomInputFailures) {
  valDepT d = vd_neval;
  const std::string noGenerator =
      "for random input for a given scalar value, the random generator "
      "(phyConf->g_inhomogeneousFunctionEvaluatorPtr) is NULL";
  // Each case breaks one setting and repairs it before the next, so that one check alone can cause
  // the stop.
  randomRun().source.coordinateCount = 0;
  QB_EXPECT_FATAL(random(0, 1.0).evaluate(d, &at),
                  "a random input is evaluated at a point while the number of random-field "
                  "coordinates is 0\n");
  randomRun().source.coordinateCount = 4;
  QB_EXPECT_FATAL(random(0, 1.0).evaluate(d, &at),
                  "the random field takes 4 coordinates but the point has 3\n");
  randomRun().source.coordinateCount = 2;
  // Valid components are 0 to 2, so 3 is the first one out of range.
  QB_EXPECT_FATAL(random(3, 1.0).evaluate(d, &at),
                  "random input component 3 is beyond the 3 components of the random field\n");
  // Coordinates are scaled by 0.5 / maxX, which has no meaning for 0.
  randomRun().source.maxX = 0.0;
  QB_EXPECT_FATAL(random(0, 1.0).evaluate(d, &at),
                  "the largest x of the mesh box must be positive for a random input, it is "
                  "0.000000\n");
  randomRun().source.evaluator = nullptr;
  QB_EXPECT_FATAL(random(0, 1.0).evaluate(d, &at), noGenerator);
  // The missing evaluator is reported even without a point, although the field would not be asked
  // in that case.
  QB_EXPECT_FATAL(random(0, 1.0).evaluate(d, nullptr), noGenerator);
  // Having no lookup at all counts as having no evaluator, even though the run's source has one
  // again.
  setRandomInputLookup(nullptr);
  randomRun().source.evaluator = &field;
  QB_EXPECT_FATAL(random(0, 1.0).evaluate(d, nullptr), noGenerator);
}

TEST_F(GScalarEvaluationTest, RepeatedRandomEvaluationAllocatesNothing) {
  gScalar s = random(1, 2.0);
  valDepT d = vd_neval;
  // This first evaluation lets the buffers grow to their size; it has to come before the watch
  // starts, or its allocations would be counted.
  double sum = s.evaluate(d, &at);
  // The test field assigns its vectors; once they have their size it allocates nothing either.
  const qbtest::AllocationWatch watch;
  for (int i = 0; i < 50; ++i) sum += s.evaluate(d, &at);
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_GT(sum, 0.0);
}

namespace {

// When a list is given, the generator is also stored there, so a test can count its calls after
// the scalar has been copied into a number.
gScalar reporting(valDepT d, std::vector<std::shared_ptr<RecordingMaker>>* makers = nullptr) {
  gScalar s(1.0);
  auto maker = std::make_shared<RecordingMaker>(d);
  if (makers) makers->push_back(maker);
  s.maker = maker;
  return s;
}

// Keys run from 0 in the order of the parts. An empty list gives a number without data, which
// evaluates to vd_z.
gNumberL1 level1Of(const std::vector<valDepT>& parts,
                   std::vector<std::shared_ptr<RecordingMaker>>* makers = nullptr) {
  gNumberL1 n;
  int key = 0;
  for (valDepT d : parts) n.flagData.data[key++] = reporting(d, makers);
  return n;
}

} // namespace

TEST_F(GScalarEvaluationTest, LevelsRollUpTheirPartsDependences) {
  struct Case {
    std::vector<valDepT> parts;
    valDepT expected;
  };
  // Space and field dependence combine like a union, so vd_s with vd_f gives vd_sf, and constants
  // or zeros add nothing to them. Only a number with no parts is vd_z; one whose single part is
  // zero is already vd_c.
  const Case cases[] = {
      {{}, vd_z},
      {{vd_z}, vd_c},
      {{vd_c}, vd_c},
      {{vd_z, vd_c}, vd_c},
      {{vd_s}, vd_s},
      {{vd_f}, vd_f},
      {{vd_sf}, vd_sf},
      {{vd_s, vd_f}, vd_sf},
      {{vd_c, vd_s, vd_z}, vd_s},
      {{vd_f, vd_c}, vd_f},
      {{vd_z, vd_sf, vd_c}, vd_sf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.parts.begin(), c.parts.end())));
    // Level 1 over scalars reporting the dependences.
    gNumberL1 n1 = level1Of(c.parts);
    EXPECT_EQ(n1.evaluate(&at), c.expected);
    EXPECT_EQ(n1.valueDependence, c.expected);

    // Level 2 over level-1 entries that report the dependences (each a one-scalar entry, or an
    // empty one for z).
    gNumberL2 n2;
    // A zero entry has to be an empty level-1 number, because one holding a scalar that reports
    // vd_z would itself roll up to vd_c.
    for (valDepT d : c.parts) n2.numbers.push_back(d == vd_z ? gNumberL1() : level1Of({d}));
    EXPECT_EQ(n2.evaluateAll(&at), c.expected);
    EXPECT_EQ(n2.valueDependence, c.expected);

    // Level 3 over such level-2 entries.
    gNumberL3 n3;
    for (valDepT d : c.parts) {
      gNumberL2 e;
      if (d != vd_z) e.numbers.push_back(level1Of({d}));
      n3.numbers.push_back(e);
    }
    // No point is needed here, since the recording generators only store the pointer they are
    // given.
    EXPECT_EQ(n3.evaluate(nullptr), c.expected);
    EXPECT_EQ(n3.valueDependence, c.expected);
  }
  // A random input makes its level space-dependent.
  gNumberL1 withRandom;
  withRandom.flagData.data[0] = random(0, 1.0);
  withRandom.flagData.data[1] = gScalar(2.0);
  EXPECT_EQ(withRandom.evaluate(&at), vd_s);
}

TEST_F(GScalarEvaluationTest, KnownZeroAndConstantNumbersAreNotEvaluatedAgain) {
  for (valDepT known : {vd_z, vd_c}) {
    std::vector<std::shared_ptr<RecordingMaker>> makers;
    gNumberL3 n3;
    n3.numbers.resize(1);
    n3.numbers[0].numbers.push_back(level1Of({vd_s, vd_f}, &makers));
    // The parts would roll up to vd_sf, so getting the preset dependence back, with no generator
    // called, shows that the number was not evaluated.
    n3.valueDependence = known;
    EXPECT_EQ(n3.evaluate(&at), known);
    gNumberL1& n1 = n3.numbers[0].numbers[0];
    n1.valueDependence = known;
    EXPECT_EQ(n1.evaluate(&at), known);
    for (const auto& m : makers) EXPECT_EQ(m->calls, 0);
  }

  // Not yet evaluated: evaluated once, in full, and the result kept.
  std::vector<std::shared_ptr<RecordingMaker>> makers;
  gNumberL2 n2;
  n2.numbers.push_back(level1Of({vd_s}, &makers));
  n2.numbers.push_back(level1Of({vd_f}, &makers));
  EXPECT_EQ(n2.evaluate(&at), vd_sf);
  EXPECT_EQ(makers[0]->calls, 1);
  EXPECT_EQ(makers[1]->calls, 1);
  // Known to vary: the parts are evaluated again, the number keeps its dependence.
  n2.valueDependence = vd_f;
  EXPECT_EQ(n2.evaluate(&at), vd_f);
  EXPECT_EQ(n2.valueDependence, vd_f);
  EXPECT_EQ(makers[0]->calls, 2);
  EXPECT_EQ(makers[1]->calls, 2);
}

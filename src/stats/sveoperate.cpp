/*
 * Computes a 6 x 6 matrix C and one strength per tabulated direction from six load-case files.
 * runSvenMode reads the settings, takes one row of C from the head of each file, inverts C and
 * turns every tabulated stress into six load-case weights. The same streams then feed readStep,
 * and svenStepStrengths lowers a running minimum per direction. The streams only move forward, so
 * readHomogenisedRow must have consumed the head of each file before the first step is read.
 */
#include "stats/sveoperate.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <blitz/array.h>

#include "common/commonclasses.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/fileiomacros.h"
#include "common/keywordblock.h"
#include "linalg/lafuncs.h"
#include "stats/statisticsmodes.h"

namespace qb {

namespace {

constexpr std::size_t kLoadCaseBuffer = 1 << 16;
// The literal 6 in the response arrays and in the weight stride of svenStepStrengths has to stay
// equal to this count.
constexpr int kLoadCases = 6;

// The primary template has no body: readLabelled works only for the four value types specialised
// below.
template <typename T>
const char* typedReadMessage();
template <>
const char* typedReadMessage<int>() {
  return "invalid file format for reading integer\n";
}
template <>
const char* typedReadMessage<double>() {
  return "invalid file format for reading double\n";
}
template <>
const char* typedReadMessage<bool>() {
  return "invalid file format for reading boolean\n";
}
template <>
const char* typedReadMessage<std::string>() {
  return "invalid file format for reading double\n";
}

// A label word, then the value.
template <typename T>
void readLabelled(std::istream& in, const std::string& fileName, const char* field, T& value) {
  // The label's text is not compared with anything, so the order of the calls alone decides which
  // setting a value goes to.
  std::string label;
  if (!(in >> label)) QB_FATAL(fileName + " ends before the value of " + field);
  if (!(in >> value)) {
    // The end-of-file state tells an input that ran out from a word that is present but does not
    // read as a T.
    if (in.eof()) QB_FATAL(fileName + " ends before the value of " + field);
    QB_FATAL(typedReadMessage<T>());
  }
}

// The directional stress table of the polar and azimuthal angle counts.
std::string directionTableName(const SvenSettings& s) {
  // Counts of 18 and 36 give _voigtStresses4_polar_azimuthalAngles18_36.txt, a relative name
  // looked up in the working directory.
  return "_voigtStresses4_polar_azimuthalAngles" + std::to_string(s.numPolarAngles) + "_" +
         std::to_string(s.numAzimuthalAngles) + ".txt";
}

// The base name becomes part of folder and file names.
void checkBaseName(const std::string& name) {
  // A separator or a parent step in the name would change which folder the built paths point to.
  // The search for two dots matches anywhere, so a..b is refused as well.
  if (name.empty() || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
    QB_FATAL("the SVE base name must be non-empty and free of '/', '\\' and '..': " + name);
}

void makeOutputFolder(const std::string& folder) {
  if (makeFolder(folder)) QB_FATAL("cannot create the folder " + folder);
}

// The default mode empties an existing file; the time log passes app to keep its earlier entries.
// The precision set here applies to all numbers the caller writes.
std::ofstream openForWriting(const std::string& name, std::ios::openmode mode = std::ios::out) {
  std::ofstream out(name, mode);
  if (!out.is_open()) QB_FATAL("cannot open the file " + name + " for writing");
  out.precision(16);
  return out;
}

// Row k of C from the first record of load case k + 1: columns 1, 2, 3, 6, 5, 4 (from 1).
void readHomogenisedRow(LoadCaseStream& in, int k, blitz::Array<double, 2>& C) {
  static const int column[kLoadCases] = {0, 1, 2, 5, 4, 3};
  in.skipLine();
  in.skipLine();
  for (int c = 0; c < kLoadCases; ++c) {
    double value = 0.0;
    if (!in.next(value)) QB_FATAL("load-case file " + in.name() + " ends before its first record");
    C(k, column[c]) = value;
  }
  // next() stops right behind the sixth number, so the first skip only finishes that line and the
  // other four drop whole lines. This leaves the stream at the first step record for readStep.
  for (int l = 0; l < 5; ++l) in.skipLine();
}

// The nine numbers of one step of every load case; false when a load case has ended.
bool readStep(LoadCaseStream (&streams)[kLoadCases], int responseChoice,
              double (&responses)[6][3], double (&normal)[3]) {
  // Each load case supplies three numbers of the first response, three of the second and three of
  // the normal. When this returns false, some streams have already advanced and responses may hold
  // a mixture of two steps, so the caller has to stop instead of trying again.
  for (int k = 0; k < kLoadCases; ++k) {
    double a[3], b[3], m[3];
    for (double& v : a)
      if (!streams[k].next(v)) return false;
    // A record cut short (a run stopped while writing) ends the histories as well.
    for (double& v : b)
      if (!streams[k].next(v)) return false;
    for (double& v : m)
      if (!streams[k].next(v)) return false;
    for (int i = 0; i < 3; ++i) {
      if (responseChoice == 1) responses[k][i] = a[i];
      else if (responseChoice == 2) responses[k][i] = b[i];
      else responses[k][i] = (a[i] + b[i]) / 2;
      // Every load case overwrites the normal, so the one handed back is that of the sixth file.
      normal[i] = m[i];
    }
  }
  return true;
}

// The values lie row by row: with 36 columns, entry (2, 5) is values[77].
void writeTable(const std::string& name, const double* values, int rows, int columns,
                double factor) {
  std::ofstream out = openForWriting(name);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) out << factor * values[i * columns + j] << "\t";
    out << "\n";
  }
  if (!out) QB_FATAL("cannot write the file " + name);
}

} // namespace

// Reads the values strictly in file order. The ignored ones are still read with their own type to
// keep the stream in step, so a malformed one stops the run too. The switches are read without
// boolalpha, which accepts 0 and 1 but not the words true and false.
void readSvenSettings(std::istream& in, const std::string& fileName, SvenSettings& s) {
  double ignoredNumber = 0.0;
  bool ignoredSwitch = false;
  std::string ignoredWord;
  int ignoredInt = 0;
  readLabelled(in, fileName, "the first number", ignoredNumber);
  readLabelled(in, fileName, "the second number", ignoredNumber);
  readLabelled(in, fileName, "linearCriterion", s.linearCriterion);
  readLabelled(in, fileName, "shearDivisor", s.shearDivisor);
  readLabelled(in, fileName, "shearWeight", s.shearWeight);
  readLabelled(in, fileName, "responseChoice", s.responseChoice);
  readLabelled(in, fileName, "numPolarAngles", s.numPolarAngles);
  readLabelled(in, fileName, "numAzimuthalAngles", s.numAzimuthalAngles);
  readLabelled(in, fileName, "maxTimeSteps", s.maxTimeSteps);
  for (int k = 0; k < 4; ++k) readLabelled(in, fileName, "a switch", ignoredSwitch);
  readLabelled(in, fileName, "a word", ignoredWord);
  readLabelled(in, fileName, "inputRoot", s.inputRoot);
  readLabelled(in, fileName, "sveBaseName", s.sveBaseName);
  readLabelled(in, fileName, "outputRoot", s.outputRoot);
  readLabelled(in, fileName, "defaultSveNumber", s.defaultSveNumber);
  readLabelled(in, fileName, "the last number", ignoredInt);
  if (s.numPolarAngles < 0 || s.numAzimuthalAngles < 0)
    QB_FATAL("the angle counts of " + fileName + " must be nonnegative");
  // The table has one row more than the polar count: 18 and 36 give 19 * 36 = 684 directions.
  // Widening before the addition keeps large counts from overflowing int before they are checked.
  checkInputCount((static_cast<long long>(s.numPolarAngles) + 1) * s.numAzimuthalAngles,
                  fileName, "directions");
}

// ---- load-case streams ----

bool LoadCaseStream::open(const std::string& fileName) {
  // The name is stored even when opening fails, for use in messages. Binary mode leaves carriage
  // returns in the data; next() passes over them as white space.
  m_name = fileName;
  m_file.open(fileName, std::ios::binary);
  m_buffer.resize(kLoadCaseBuffer);
  // Equal positions mean an empty buffer, so the first peek() calls fill().
  m_pos = m_end = 0;
  return m_file.is_open();
}

// Overwrites the whole buffer, so it may run only once every buffered character has been consumed.
// A short last block puts the file stream in a failed state, but gcount() still reports its
// characters; the call after that gets none and signals the end.
bool LoadCaseStream::fill() {
  if (!m_file.is_open()) return false;
  m_file.read(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
  m_pos = 0;
  m_end = static_cast<std::size_t>(m_file.gcount());
  return m_end > 0;
}

int LoadCaseStream::peek() {
  if (m_pos == m_end && !fill()) return -1;
  // Going through unsigned char keeps bytes above 127 from turning negative, where they could pass
  // for the end mark -1 and would be invalid arguments to std::isspace.
  return static_cast<unsigned char>(m_buffer[m_pos]);
}

int LoadCaseStream::get() {
  const int c = peek();
  if (c >= 0) ++m_pos;
  return c;
}

void LoadCaseStream::skipLine() {
  // The end of the file also ends the loop, so a last line without a line feed is handled.
  for (int c = get(); c >= 0 && c != '\n'; c = get()) {
  }
}

bool LoadCaseStream::next(double& value) {
  int c = peek();
  while (c >= 0 && std::isspace(c)) {
    ++m_pos;
    c = peek();
  }
  if (c < 0) return false;
  char word[64];
  std::size_t n = 0;
  while (c >= 0 && !std::isspace(c)) {
    // The array holds 63 characters and the terminating zero. A word that fills it is rejected
    // below instead of being parsed in pieces, so the longest word accepted has 62 characters.
    if (n + 1 >= sizeof(word)) break;
    word[n++] = static_cast<char>(c);
    ++m_pos;
    c = peek();
  }
  word[n] = '\0';
  char* end = nullptr;
  errno = 0;
  value = std::strtod(word, &end);
  // strtod has to consume the whole word: for 1.5x it stops at the x, end differs from word + n,
  // and the process stops.
  if (end != word + n || n + 1 >= sizeof(word)) {
    console() << "buf\n" << word << "\n";
    QB_FATAL("invalid file format for reading double\n in " + m_name);
  }
  return true;
}

// ---- the step ----

void svenStepStrengths(const SvenSettings& s, const double* weights, int numDirections,
                       const double (&r)[6][3], const double (&m)[3], double* strengths) {
  const bool linear = s.linearCriterion;
  const bool divide = s.shearDivisor > 1e-31;
  const double divisor = s.shearDivisor;
  const double w = s.shearWeight;
  // A weight below this limit selects the last form, which scales the normal part. The weight is
  // squared there, so its sign drops out: -2 doubles the normal part.
  const bool weightShear = w >= -1e-18;
  for (int d = 0; d < numDirections; ++d) {
    const double* wd = weights + 6 * d;
    double N[3];
    for (int i = 0; i < 3; ++i) {
      double sum = 0.0;
      for (int k = 0; k < kLoadCases; ++k) sum += wd[k] * r[k][i];
      N[i] = sum;
    }
    // Splits N along m, which must have unit length for tau to be the tangential magnitude. N =
    // (3, 4, 0) and m = (1, 0, 0) give sn = 3 and tau = 4; the squared form with w = 1 then gives
    // e = 5 and a strength of 0.2.
    const double sn = N[0] * m[0] + N[1] * m[1] + N[2] * m[2];
    const double t0 = N[0] - sn * m[0], t1 = N[1] - sn * m[1], t2 = N[2] - sn * m[2];
    const double tau = std::sqrt(t0 * t0 + t1 * t1 + t2 * t2);
    double e = 0.0;
    if (linear) {
      // A negative normal part lowers e here and may make it negative, in which case the step
      // leaves the strength unchanged.
      e = divide ? tau / divisor + sn : tau;
    } else if (weightShear) {
      double sq = (w * tau) * (w * tau);
      // A negative normal part adds nothing: with sn = -3 and tau = 4, e is 4 and not 5.
      if (sn > 0) sq += sn * sn;
      e = std::sqrt(sq);
    } else {
      double sq = tau * tau;
      if (sn > 0) sq += (w * sn) * (w * sn);
      e = std::sqrt(sq);
    }
    // e grows in proportion to the responses, so 1 / e is the load factor that brings it to 1. The
    // test keeps out zero, negative and NaN measures.
    if (e > 0) {
      const double strength = 1.0 / e;
      if (strength < strengths[d]) strengths[d] = strength;
    }
  }
}

// ---- the mode ----

bool runSvenMode(int sveNumber) {
  const std::string configName = "config/config.txt";
  SvenSettings s;
  {
    std::ifstream config(configName);
    if (!config.is_open()) QB_FATAL("cannot open the settings file " + configName);
    readSvenSettings(config, configName, s);
  }
  checkBaseName(s.sveBaseName);
  // A negative argument selects the element number from the settings file.
  const int n = sveNumber >= 0 ? sveNumber : s.defaultSveNumber;
  const std::string number = std::to_string(n);
  const std::string inputPrefix =
      s.inputRoot + "/" + s.sveBaseName + "_result/result/" + s.sveBaseName + "_" + number + "_";
  const std::string outputFolder = s.outputRoot + "/" + s.sveBaseName;
  const std::string outputPrefix = outputFolder + "/" + s.sveBaseName + "_" + number;
  // The outer folder comes first because the second is created inside it.
  makeOutputFolder(s.outputRoot);
  makeOutputFolder(outputFolder);
  RunTimer timer(false);
  timer.start();

  LoadCaseStream streams[kLoadCases];
  blitz::Array<double, 2> C(kLoadCases, kLoadCases);
  C = 0.0;
  for (int k = 0; k < kLoadCases; ++k) {
    const std::string name = inputPrefix + std::to_string(k + 1) + ".txt";
    if (!streams[k].open(name)) {
      std::cerr << "cannot open load-case file " << name << std::endl;
      return false;
    }
    readHomogenisedRow(streams[k], k, C);
  }

  blitz::Array<double, 2> S(kLoadCases, kLoadCases);
  // The entries are copied, since the inversion overwrites S while C is still needed for the
  // output below.
  S = C;
  if (invertMatrixInPlace(S) != 0)
    QB_FATAL("homogenised matrix C is singular: SVE " + s.sveBaseName + "_" + number);
  {
    std::vector<double> flat(kLoadCases * kLoadCases);
    for (int i = 0; i < kLoadCases; ++i)
      for (int j = 0; j < kLoadCases; ++j) flat[static_cast<std::size_t>(i * kLoadCases + j)] = C(i, j);
    // The factor 1000 affects only the written file; S and the weights come from the unscaled C.
    writeTable(outputPrefix + "_C.ascii", flat.data(), kLoadCases, kLoadCases, 1000.0);
  }

  const int rows = s.numPolarAngles + 1;
  const int columns = s.numAzimuthalAngles;
  const int directions = rows * columns;
  std::vector<double> weights(static_cast<std::size_t>(directions) * kLoadCases);
  {
    const std::string tableName = directionTableName(s);
    std::ifstream table(tableName);
    if (!table.is_open()) QB_FATAL("cannot open the direction table " + tableName);
    blitz::Array<double, 1> sigma(kLoadCases), w(kLoadCases);
    for (int d = 0; d < directions; ++d) {
      std::string word;
      // Two leading words of each table record are read and dropped; the six stresses follow.
      for (int k = 0; k < 2; ++k)
        if (!(table >> word)) QB_FATAL("the direction table " + tableName + " ends early");
      for (int k = 0; k < kLoadCases; ++k) {
        if (!(table >> sigma(k))) {
          if (table.eof()) QB_FATAL("the direction table " + tableName + " ends early");
          QB_FATAL("invalid file format for reading double\n");
        }
      }
      // w solves C w = sigma. Doing this once per direction leaves only a weighted sum of the six
      // responses for each time step.
      multiplyMatrixVector(w, S, sigma);
      for (int k = 0; k < kLoadCases; ++k)
        weights[static_cast<std::size_t>(d * kLoadCases + k)] = w(k);
    }
  }

  std::vector<double> strengths(static_cast<std::size_t>(directions), kSvenNoStrength);
  double responses[6][3] = {};
  double normal[3] = {};
  for (int step = 0; step < s.maxTimeSteps; ++step) {
    // The first stream to run out ends the loop for all six, so the shortest history sets the
    // number of steps used.
    if (!readStep(streams, s.responseChoice, responses, normal)) break;
    svenStepStrengths(s, weights.data(), directions, responses, normal, strengths.data());
    if (step % 100000 == 0) console() << step + 1 << "\t";
  }
  // A direction whose measure was never positive still holds kSvenNoStrength here.
  writeTable(outputPrefix + "_sn.ascii", strengths.data(), rows, columns, 1.0);

  timer.measure();
  {
    std::ofstream times = openForWriting("time.txt", std::ios::app);
    times << "SVE" << n << "\n" << timer << "\n";
    if (!times) QB_FATAL("cannot write the file time.txt");
  }
  console() << "SVE\t" << n << "\tfinished\n";
  return true;
}

}  // namespace qb

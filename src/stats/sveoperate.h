// The directional strength of one statistical volume element ("-sven"): the homogenised matrix of
// its six load cases, the load-case weights of a table of directional unit stresses, and per
// direction the smallest reciprocal of an effective traction measure over the load histories.
#pragma once

#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

namespace qb {

// "config/config.txt": every value follows one free label word.
struct SvenSettings {
  bool linearCriterion = false;
  double shearDivisor = 0.3; // at most 1e-31: the linear measure is the tangential magnitude
  double shearWeight = 1.0;  // >= -1e-18 scales the tangential part, below the normal part
  int responseChoice = 0;    // 1 the first response, 2 the second, otherwise their mean
  int numPolarAngles = 0;
  int numAzimuthalAngles = 0;
  int maxTimeSteps = 1000000;
  std::string inputRoot;
  std::string sveBaseName;
  std::string outputRoot;
  int defaultSveNumber = 0;
};

// Reads the settings; a value that does not read stops with the typed-read message, an input that
// ends early stops naming the file.
void readSvenSettings(std::istream& in, const std::string& fileName, SvenSettings& settings);

// The whitespace-separated numbers of a load-case file, parsed from a buffer: no allocation per
// number.
class LoadCaseStream {
public:
  // False when the file cannot be opened.
  bool open(const std::string& fileName);
  // The next number; false at the end of the file. A word that is no number stops the process.
  bool next(double& value);
  // Drops the rest of the current line.
  void skipLine();
  const std::string& name() const { return m_name; }

private:
  int get();
  int peek();
  bool fill();

  std::ifstream m_file;
  std::vector<char> m_buffer;
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  std::string m_name;
};

// One time step over every direction: N = sum_k weights[d][k] * responses[k], its normal part
// sigma_n = N . normal and tangential magnitude tau = |N - sigma_n normal|, the effective measure e
// of the settings; where e > 0, strengths[d] = min(strengths[d], 1 / e). weights holds six
// values per direction.
void svenStepStrengths(const SvenSettings& settings, const double* weights, int numDirections,
                       const double (&responses)[6][3], const double (&normal)[3],
                       double* strengths);

// The value every strength starts from: half the largest finite double.
constexpr double kSvenNoStrength = 8.988465674311579e+307;

}  // namespace qb

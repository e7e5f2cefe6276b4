// The statistics system of the "-stat" mode: its configuration, the point, global and isotropic
// two-point statistics that it accumulates over the stored results of many statistical volume
// elements, and the files it writes from them.
//
// Configuration file (keywords in any letter case, values as written, "#" comments):
//   { -name run1  -r 0 1 9  -x 0 3  -y 0 3  -domain { <grid block> }
//     _ansys { -o stiff -ext vrt -app "" -planeMode slplanestrn -addcompiancebasedvalues y ... }
//     _fracs { -o frac -ext minfs }   _explicit { -o samples -ext txt }
//     -cdf { -transform { distribution snormal } -reference { 0 { distribution ... } }
//            -vals { 0 values0.txt } -dir cdfs }
//     -logn2sn { mean 0 variance 1 lim 0 0 log 1 } }
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/gridincrementationn.h"
#include "functions/statisticsparams.h"
#include "stats/phy_statsystem.h"
#include "tensor/phyextrmm_statn.h"

namespace qb {

class gRandVar;

enum SLPlaneMType { slplane1d = 0, slplanestrn = 1, slplanestrs = 2, sl3dfull = 3, slplanem_not = 4 };

// The position of the (lower-cased) name in the plane-mode list; any other text is fatal.
int readSLPlaneMType(const std::string& text);

// One grid point of the statistics.
struct StatPt {
  std::vector<double> coordinates;
  int pointIndex = -1;
  oIFContainer grid; // grid indices (x, y) and their coordinates in the domain grid
  bool assigned = false;
};

// A result file kind: 0 tensor files, 1 scalar files, 2 the explicit file.
struct StatFileKind {
  bool enabled = false;
  std::string o;
  std::string app;
  std::string ext;
};

// The statistic of one grid point: it keeps its sample vectors by realization.
struct StatPointEntry {
  StatPt point;
  ExtrmmStatN statistic;
};

// The two-point statistics of one separation class. Of the five statistics (products a*b, first
// values a, second values b, squares a^2 and b^2) only the counts and sums are ever read, so they
// are kept as plain sums, added in sample order.
struct SeparationEntry {
  oIFContainer key; // the separation that created the entry
  int count = 0;
  std::vector<double> products, first, second, firstSquares, secondSquares;
};

// mean(products) - mean(first) * mean(second) of component E.
double isotropicCovariance(const SeparationEntry& entry, int E);

// The output folder of both statistics drivers.
extern const char* const kStatisticsOutputFolder;

class PhyStatSystem {
public:
  PhyStatSystem();
  ~PhyStatSystem();
  PhyStatSystem(const PhyStatSystem&) = delete;
  PhyStatSystem& operator=(const PhyStatSystem&) = delete;

  // Reads one configuration; every error is fatal.
  std::istream& read(std::istream& in);

  // Reads every stored result and accumulates its samples; withPairs adds the two-point
  // statistics.
  void mainOperation(bool withPairs);
  // (x - x0) + (y - y0) * (x1 - x0 + 1); indices outside the ranges are fatal.
  int pointIndex(int x, int y) const;
  // The value mapped from the component's reference distribution onto the target distribution.
  double transformValue(double value, int component) const;
  // The main operation over the explicit file.
  void readExplicitFile(bool withPairs);

  // Accumulates one sample of point p. A sample whose length differs from the statistics it
  // joins is skipped with a line on the error stream.
  void addPoint(int p, const std::array<int, 2>& indices, const std::vector<double>& values,
                const revgLoc& location, int realization, const std::string& name, bool withPairs);
  // The two-point statistics of the new sample of P in this realization.
  void addCommonPoint(const StatPt& P, int realization, const revgLoc& location);

  // The global statistic into the summary, then the value and covariance files into the folder.
  void writeOutputs(std::ostream& summary, const std::string& folder = kStatisticsOutputFolder);
  // The value files only, into the folder.
  void writeValueFiles(const std::string& folder = kStatisticsOutputFolder);
  // Every stored value of component E: points in index order, realizations ascending.
  std::vector<double> collectComponentValues(int E) const;
  // stem + "." + the transform's distribution prefix + word.
  std::string covarianceFileName(const std::string& stem, const std::string& word) const;

  // ---- configuration ----
  std::string name = "default";
  std::map<int, StatPointEntry> points; // by point index
  std::vector<int> rRange;              // start, step, end
  std::vector<int> xRange;              // first, last
  std::vector<int> yRange;              // first, last
  GridIncrementation domain;
  std::array<double, 3> currentDomainPoint{{0.0, 0.0, 0.0}};
  std::map<int, StatFileKind> fileKinds;
  int planeMode = slplanestrn;
  bool addComplianceBasedValues = true;
  bool stressBasedComputation = true;
  bool appendCValues = true;
  bool normalizeLambdaMuKValues = true;
  double eNormalizer = 1.0;
  double nuBase = 0.3;
  bool keepGlobalStatistic = true;
  std::map<int, std::unique_ptr<gRandVar>> referenceDistributions;
  std::unique_ptr<gRandVar> transformDistribution;
  int numExtremeValues = 2;
  std::vector<std::vector<double>> lowestValues;
  std::vector<std::vector<double>> highestValues;
  std::string dir;
  bool useStandardization = false;
  StatisticsParams stochStats;
  ExtrmmStatN globalStatistic;
  // Ordered by the squared index length of the separation only.
  std::map<int, SeparationEntry> isoDistances;

private:
  // A point that holds a sample of one realization, for the two-point loop.
  struct PairMember {
    int pointIndex = 0;
    int x = 0, y = 0;
    double cx = 0.0, cy = 0.0;
    const double* values = nullptr; // the stored sample
  };

  void readCdfBlock(std::istream& in);
  void readFileKindBlock(std::istream& in, int kind);
  void readValueFile(int component, const std::string& fileName);
  // The sample vector of one grid point from its files; false when no file of it opens.
  bool readPointSample(int r, const std::array<int, 2>& labels, int x, int y, int m,
                       bool tensorKind, bool scalarKind, std::vector<double>& sample);
  // Maps or standardises the values of a sample (allComponents: the explicit file's rule).
  void mapSample(std::vector<double>& sample, std::size_t scalarFrom, bool allComponents) const;
  SeparationEntry& separationEntry(const PairMember& A, const PairMember& B);
  // The pairs (G, P) and (P, G) of one realization.
  void addPairBothWays(const PairMember& G, const PairMember& P, int n);

  bool m_transformActive = false;
  std::map<int, std::vector<PairMember>> m_pairMembers; // by realization, point-index order
  std::vector<SeparationEntry*> m_entryBySquaredLength;
};

}  // namespace qb

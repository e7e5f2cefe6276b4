// Random fields sampled on a regular two-dimensional grid (StatGrid): the grid and its points,
// the mapping of raw file numbers to field values, the three file formats, evaluation at points of
// the problem domain, the angular modifier, the random-field block and the distribution
// transforms.
//
// Grid file, text form (tokens; "#" comments) or binary form (the same fields, 4-byte ints,
// 8-byte doubles, little-endian, no padding; R and C unsigned):
//   [version 0]                                 text header, optional
//   nLen length[0..nLen-1]  nScale lengthScale[0..nScale-1]  R C
//   R*C records: i j id q coord[0..q-1] m value[0..m-1]
// Coordinate-list form (text): R C, then per point: i j (1-based) m, then m pairs "k value".
//
// Random-field block:
//   START_RANDOM_FIELD                       (or "{" ... "}")
//     pcrandom { -f [index] file  -scale v  -scale_mean { k { word v } ... }  -domain { Lx Ly }
//                -crd_min { x y }  -cdf { distribution ... } | -cdf file  -stat k { std 1 mean 0 }
//                -angularmod { -file name  -increm u { -s 0 -e 180 -i 10 }  -func [ a theta0 ]
//                              -fake true }
//                -coord_scaling UScale|NUScale  -computesymm false  -default { ... } }
//   END_RANDOM_FIELD
#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/gridincrementationn.h"
#include "common/userfunctions.h"
#include "functions/coordinatetemplates.h"

namespace qb {

class gRandVar;
class StatGrid;
class AngularModifier;

// How problem coordinates are mapped onto a grid: one factor for all directions (the smallest),
// or one per direction.
enum XScalingType { UScale = 0, NUScale = 1 };

// Reads "UScale" or "NUScale"; anything else stops with "Invalid entry for XScalingType".
void readXScalingType(std::istream& in, XScalingType& kind);

// How the raw numbers of one component map to field values: normal g = std r + mean, or
// log-normal g = exp(mu + sigma r) with the mean and std of the log-normal variable; then
// (eff + g) times the grid's scale.
struct StochStats {
  bool log = false;
  double std = 1.0;
  double mean = 0.0;
  double eff = 0.0;
};

// Reads "{ std v mean v eff v log switch }" into stats; keys not named keep their values.
std::istream& readStochStats(std::istream& in, StochStats& stats);

class RandomField {
public:
  virtual ~RandomField() = default;

  // Drop deletes the angular modifier; otherwise a fake modifier builds and loads its angle grid.
  virtual void refreshAngularModifier(bool drop) = 0;
  // lower and upper get the grid's bounds per direction.
  virtual void getDomainBounds(std::vector<double>& lower, std::vector<double>& upper) const = 0;
  // The kind of the angular modifier (0 fake, 1 file), 2 without one.
  virtual int getFieldType() const = 0;
  // The first value at x; angle in radians.
  virtual double evaluateScalar(const std::vector<double>& x, double angle, bool ignoreAngle,
                                int component) const = 0;
  virtual int evaluate(const std::vector<double>& x, double angle, std::vector<double>& values,
                       bool ignoreAngle) const = 0;
  virtual int evaluateValues(const std::vector<double>& x, double angle,
                             std::vector<double>& values, bool ignoreAngle) const = 0;
  virtual void transformToLogNormal(double lowerBound, double mean, bool stdGiven, double std,
                                    int component) = 0;
  virtual void scaleData(double mean, bool stdGiven, double std, int component) = 0;
  // Maps take a component (or -1 for all) to a random variable; component -1 transforms all.
  virtual void transformByDistribution(const std::map<int, gRandVar*>& source,
                                       const std::map<int, gRandVar*>& target, int component) = 0;

  std::string fileName = "none";
};

class StatGridPoint {
public:
  // One point in the text (0) or binary (1) form; raw values are mapped with stats and scale.
  std::istream& read(std::istream& in, const std::map<int, StochStats>& stats, int version,
                     double scale);
  // Values are written times the owner's mean ratio when mean scaling is on.
  std::ostream& write(std::ostream& out, int version) const;
  // Stores raw value r of component k, mapped, and adds it to the owner's sums when mean scaling.
  void storeValue(int k, double r, const std::map<int, StochStats>& stats, double scale);
  double valueAt(int k) const;

  StatGrid* owner = nullptr;
  int id = -1;
  PointCoordinate coordinate;
  std::vector<double> values;
};

// The factor, the two sample indices and their weights at an angle.
struct AngleWeights {
  double w0 = 1.0, w1 = 0.0;
  int k0 = 0, k1 = 0;
};

class StatGrid : public RandomField {
public:
  StatGrid();
  // Copies everything but the angular modifier; the copy's points belong to the copy.
  StatGrid(const StatGrid& other);
  StatGrid& operator=(const StatGrid&) = delete;
  ~StatGrid() override;

  // ---- files ----
  // hint: 0 text, 1 binary without header, 2 the version from formatVersion (a header sets it).
  void readFile(std::istream& in, int hint, double scaleFactor);
  void readCoordinateList(std::istream& in, const std::vector<double>& coordMin,
                          const std::vector<double>& domain, double scaleFactor);
  // 0 text, 1 binary; other versions write nothing.
  void writeFile(std::ostream& out, int version) const;

  // ---- accessors ----
  int getNumPoints(int direction) const;
  double getLength(int direction) const;
  double getBound(int direction, int side) const;
  void setLength(int direction, double value);
  void setLengthScale(int direction, double value);
  StatGridPoint& pointAt(int i, int j);
  const StatGridPoint& pointAt(int i, int j) const;
  // The mean ratio targetMeans[k] / valueSums[k] when mean scaling applies to k, else 1.
  double meanRatio(int k) const;

  // ---- evaluation ----
  void refreshAngularModifier(bool drop) override;
  void getDomainBounds(std::vector<double>& lower, std::vector<double>& upper) const override;
  int getFieldType() const override;
  double evaluateScalar(const std::vector<double>& x, double angle, bool ignoreAngle,
                        int component) const override;
  int evaluate(const std::vector<double>& x, double angle, std::vector<double>& values,
               bool ignoreAngle) const override;
  int evaluateValues(const std::vector<double>& x, double angle, std::vector<double>& values,
                     bool ignoreAngle) const override;
  // Every component at x (problem coordinates), bilinear in the grid cell; c only bounds the
  // check that the points hold data.
  void interpolate(int c, const std::vector<double>& x, std::vector<double>& out,
                   const AngularModifier* modifier) const;
  // y = x with its first coordinates mapped from the material domain onto the grid.
  void scaleCoordinates(const std::vector<double>& x, std::vector<double>& y,
                        XScalingType kind) const;
  double snapToBounds(double v, int direction) const;
  void checkInDomain(double v, int direction) const;

  // ---- random-field block and transforms ----
  void readStochStatsEntry(std::istream& in);
  void readMeanBlock(std::istream& in);
  // Transforms every value from the standard normal onto the target (or the empirical
  // distribution of the named file); false when there is neither.
  bool applyCdfTransform(const std::string& distributionFile, const gRandVar* target,
                         int component);
  void transformToLogNormal(double lowerBound, double mean, bool stdGiven, double std,
                            int component) override;
  void scaleData(double mean, bool stdGiven, double std, int component) override;
  void transformByDistribution(const std::map<int, gRandVar*>& source,
                               const std::map<int, gRandVar*>& target, int component) override;

  int fieldIndex = -1;
  std::unique_ptr<AngularModifier> angularModifier;
  int formatVersion = 1;
  bool loaded = false;
  bool transformed = false;
  bool scaled = false;
  double scale = 1.0;
  std::vector<std::vector<StatGridPoint>> points;
  std::vector<double> lengthScale{-1.0, -1.0};
  std::vector<double> length;
  std::array<std::array<double, 2>, 2> bounds{}; // bounds[direction][0 lower, 1 upper]
  std::map<int, StochStats> stochStats;
  bool meanScaling = false;
  std::unordered_map<int, double> valueSums;
  std::unordered_map<int, int> valueCounts;
  std::unordered_map<int, double> targetMeans;
  XScalingType xScaling = UScale;
  STLVector defaultValues; // the "-default" list; nothing reads it

private:
  void resize(int rows, int columns);
  void readText(std::istream& in, int version, double scaleFactor);
  void readBinaryGrid(std::istream& in, double scaleFactor);
  // Bounds after a point is read; first says whether it is the first point of the read.
  void updateBounds(const StatGridPoint& p, bool first);
  // The cell of coordinate v in direction d and the fraction within it.
  void locate(double v, int direction, int& cell, double& fraction) const;
  // Every value of component c becomes fromZ(z), z standardised with the component's current
  // statistics, times the scale unless the data are scaled.
  void remapStandardised(int c, const std::function<double(double)>& fromZ);

  // Evaluation buffers, reused so that an evaluation allocates nothing once warm.
  mutable std::vector<double> m_point, m_scaled, m_values, m_weights, m_corners;
};

// The angle function 1 - a cos(2 (theta - theta0)), theta and theta0 in degrees.
class AngleFunctionDefault : public abstractFunction {
public:
  // "[ a theta0 ]" or "2 a theta0"; missing entries become 0, extra ones are dropped.
  std::istream& read(std::istream& in) override;
  double evaluate(const std::vector<double>& x) override;

  std::vector<double> parameters{0.0, 0.0};
};

enum class AngularModifierKind { Fake = 0, File = 1, None = 2 };

// Makes a grid depend on a direction angle: the corner values are multiplied by factors from an
// angle grid, whose points hold one factor per sample angle.
class AngularModifier {
public:
  explicit AngularModifier(StatGrid* ownerGrid) : owner(ownerGrid) {}

  // Builds the angle grid from the owner's points, the sample angles and the function, and writes
  // it to the file (binary when its extension is "bin"); the kind becomes file.
  void buildFakeAngleGrid();
  // Loads the angle grid from the file when the kind is file; textHint is the format hint of a
  // text file.
  void loadAngleGrid(int textHint);
  AngleWeights angleWeights(double thetaDegrees) const;

  AngularModifierKind kind = AngularModifierKind::None;
  std::unique_ptr<RangeIncrement> increments;
  std::string fileName = "none";
  std::unique_ptr<StatGrid> angleGrid;
  StatGrid* owner = nullptr; // borrowed
  bool fake = false;
  std::unique_ptr<abstractFunction> function;
};

// Reads the "-angularmod" block into modifier.
std::istream& readAngularModifier(std::istream& in, AngularModifier& modifier);

// Reads a random-field block; null without a "pcrandom" item.
std::unique_ptr<StatGrid> readRandomField(std::istream& in);

}  // namespace qb

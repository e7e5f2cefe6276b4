/*
 * Reads, fits and applies the affine map between mesh and material coordinates, and adjusts single
 * material values. read collects the settings from a keyword block, autoSet may replace them with
 * a fit of one box into the other, and setUp turns them into matrices and offsets for both
 * directions. transformPoint and getRotation use what setUp stored, so setUp, called directly or
 * through autoSet, has to run after the last change of a setting. The value adjustments do not
 * depend on setUp: read fills their maps and the flag that applyPos2Adjustments tests.
 */
#include "numerics/lincoordtransform.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "common/binaryio.h"
#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/phyauxfunctions.h"
#include "common/phymath.h"
#include "linalg/lafuncs.h"

namespace qb {

namespace {

constexpr double kDegreeToRadian = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;
// In radians, about 0.0057 degrees. An angle at or below it does not set hasRotation, and without
// that flag setUp builds an identity rotation whatever theta holds.
constexpr double kRotationThreshold = 1e-4;
constexpr double kCloseTolerance = 1e-6;
constexpr std::size_t kMaxCoordinates = 3;

// "{ v ... }" stored from entry 0 on; entries not given keep their values. Returns the count.
std::size_t readCoordinateValues(std::istream& in, std::vector<double>& values,
                                 const char* name) {
  std::size_t count = 0;
  KeywordBlock list(name);
  list.opening(BlockOpen::Read, "istream does not start with {")
      .endOfInput(BlockFailure("invalid file format for reading double\n", BlockStop::Fatal,
                               "buf\n"))
      .otherWords([&](std::istream&, const std::string& word) {
        double v = 0.0;
        if (!fromString(word, v)) QB_FATAL("Value must be a double\n");
        if (count >= kMaxCoordinates)
          QB_FATAL(std::string(name) + " of the coordinate transform holds more than 3 values\n");
        // The member vectors start with three entries, so values normally overwrite. After autoSet
        // has cut scales to one entry, further values are appended instead.
        if (count < values.size()) values[count] = v;
        else values.push_back(v);
        ++count;
      });
  list.read(in);
  return count;
}

void writeMapEntries(std::ostream& out, const char* name, const std::map<int, double>& m) {
  out << name << "\tsz\t" << m.size() << "\n";
  for (const auto& e : m) out << "( " << e.first << " , " << e.second << " )\n";
}

template <typename T>
std::ostream& writeDescriptorMap(std::ostream& out, const std::map<GPDescriptor, std::vector<T>>& m) {
  out << "\nsz\t" << m.size() << std::endl;
  for (const auto& e : m) {
    out << e.first << " -> \n\t" << "\nsz\t" << e.second.size() << std::endl;
    for (const T& v : e.second) out << v << std::endl;
    out << std::endl;
  }
  return out;
}

} // namespace

x2X::x2X() = default;

// Choices that depend on several keys are settled only after the whole block is parsed, so the
// order of the keys does not affect dim, autoTransform or the constants.
void x2X::read(std::istream& in) {
  int explicitSettings = 0;
  bool scalesGiven = false;
  std::size_t mostValues = 0;
  std::map<int, double> pendingConstants;
  const auto countValues = [&](std::size_t n) { mostValues = std::max(mostValues, n); };

  KeywordBlock block("coordinate transform");
  block.opening(BlockOpen::Read, "istream does not start with {")
      .endOfInput(BlockFailure("invalid file format for reading double\n", BlockStop::Fatal,
                               "buf\n"))
      .unknownWords(BlockFailure(
          [](const std::string& word) {
            console() << word << "\n";
            return std::string("Invalid buf\n");
          }))
      .key("dim",
           [this](std::istream& s) {
             dim = readValueOrFatal<int>(s);
             if (dim < 0 || dim > 3)
               QB_FATAL("dim of the coordinate transform is " + std::to_string(dim) +
                        ", outside 0 to 3\n");
           })
      .key("x0",
           [&](std::istream& s) {
             countValues(readCoordinateValues(s, x0, "x0"));
             ++explicitSettings;
           })
      .key("X0",
           [&](std::istream& s) {
             countValues(readCoordinateValues(s, X0, "X0"));
             ++explicitSettings;
           })
      .key("thetaDeg",
           [&](std::istream& s) {
             theta = readValueOrFatal<double>(s) * kDegreeToRadian;
             // The angle counts as an explicit setting even when it is too small to rotate, so
             // thetaDeg 0 also turns the automatic fit off.
             if (std::fabs(theta) > kRotationThreshold) hasRotation = true;
             ++explicitSettings;
           })
      .key("thetaRad",
           [&](std::istream& s) {
             theta = readValueOrFatal<double>(s);
             if (std::fabs(theta) > kRotationThreshold) hasRotation = true;
             ++explicitSettings;
           })
      .key("scales",
           [&](std::istream& s) {
             const std::size_t n = readCoordinateValues(s, scales, "scales");
             countValues(n);
             // Equal neighbours mean uniform scaling, and one unequal pair makes it per axis: { 2
             // 2 } gives 1, { 2 3 } gives 2. Used in three dimensions, { 2 3 } leaves the third
             // scale at its earlier value, 1 by default.
             scaleType = n == 0 ? 0 : 1;
             for (std::size_t m = 1; m < n; ++m)
               if (!areClose(scales[m - 1], scales[m], kCloseTolerance)) scaleType = 2;
             if (!scalesGiven) ++explicitSettings;
             scalesGiven = true;
           })
      .key("autoTransform", autoTransform)
      .key("pos2factor", [this](std::istream& s) { readMapIntDouble(s, pos2factor); })
      .key("pos2constantPart",
           [this](std::istream& s) { readMapIntDouble(s, pos2constantPart); })
      .key("pos2constant", [&](std::istream& s) {
        std::map<int, double> entries;
        readMapIntDouble(s, entries);
        for (const auto& e : entries) pendingConstants[e.first] = e.second;
      });
  block.read(in);

  // A uniform scale of 1 is no scaling, so it is taken back out of the count, and scales { 1 1 }
  // alone leaves the automatic fit on. A repeated scales key was counted once, so one decrement is
  // enough.
  if (scaleType == 1 && areClose(scales[0], 1.0, kCloseTolerance)) {
    scaleType = 0;
    if (scalesGiven) --explicitSettings;
  }
  // Explicit settings win even over an autoTransform key in the same block; otherwise autoSet
  // could overwrite x0, X0 and scales.
  if (explicitSettings > 0) autoTransform = 0;
  // A dim of 0 takes the dimension from the longest list: dim 0 with x0 { 1 2 } gives 2.
  if (dim == 0) dim = static_cast<int>(mostValues);
  // A constant is stored as factor 0 plus the value, so a component set to 7 becomes v * 0 + 7.
  // Doing this after the block lets it override pos2factor and pos2constantPart entries for the
  // same component.
  for (const auto& e : pendingConstants) {
    pos2factor[e.first] = 0.0;
    pos2constantPart[e.first] = e.second;
  }
  hasPos2Adjustment = false;
  for (const auto& e : pos2factor)
    if (!areClose(e.second, 1.0, kCloseTolerance)) hasPos2Adjustment = true;
  for (const auto& e : pos2constantPart)
    if (!areClose(e.second, 0.0, kCloseTolerance)) hasPos2Adjustment = true;
}

// Folds both origins into one offset per direction, so that X = x2XMatrix x + X0all and x =
// X2xMatrix X + x0all. In one dimension with scale 2, x0 = 1 and X0 = 5, X0all is 5 - 2 = 3 and
// x0all is -0.5 * 3 = -1.5, so X = 5 leads back to 2.5 - 1.5 = 1.
void x2X::setUp() {
  if (hasRotation && scaleType == 2)
    QB_FATAL("Cannot have nonuniform scaling and rotation at the same time\n");
  QB_CHECK(dim >= 0 && dim <= 3, "dim of the coordinate transform is " + std::to_string(dim) +
                                     ", outside 0 to 3\n");
  const int n = dim;
  blitz::Array<double, 2> R(n, n);
  R = 0.0;
  for (int i = 0; i < n; ++i) R(i, i) = 1.0;
  if (hasRotation) {
    if (n != 2) QB_FATAL("Invalid dimension\n");
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    R(0, 0) = c;
    R(0, 1) = -s;
    R(1, 0) = s;
    R(1, 1) = c;
  }
  rotMatrix.resize(n);
  for (int i = 0; i < n; ++i) {
    rotMatrix(i).resize(n);
    // The indices are swapped: rotMatrix(i) holds column i of R, so at 90 degrees its row 0 is (0,
    // 1).
    for (int j = 0; j < n; ++j) rotMatrix(i)(j) = R(j, i);
  }
  std::vector<double> S(static_cast<std::size_t>(n), 1.0);
  for (int i = 0; i < n; ++i) {
    if (scaleType == 0) continue;
    // Uniform scaling reads entry 0 alone, so the one-entry list left by autoSet serves every
    // dimension.
    const std::size_t k = scaleType == 1 ? 0 : static_cast<std::size_t>(i);
    QB_CHECK(k < scales.size(), "the coordinate transform has no scale for coordinate " +
                                    std::to_string(i) + "\n");
    S[static_cast<std::size_t>(i)] = scales[k];
    // A zero scale makes the map singular.
    if (scales[k] == 0.0)
      QB_FATAL("the scale of coordinate " + std::to_string(i) +
               " of the coordinate transform is 0\n");
  }
  x2XMatrix.resize(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) x2XMatrix(i, j) = R(i, j) * S[static_cast<std::size_t>(j)];
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += x2XMatrix(i, j) * x0[static_cast<std::size_t>(j)];
    X0all[static_cast<std::size_t>(i)] = X0[static_cast<std::size_t>(i)] - sum;
  }
  X2xMatrix.resize(n, n);
  // Blitz assignment copies the elements, so inverting in place leaves x2XMatrix intact.
  X2xMatrix = x2XMatrix;
  if (n > 0 && invertMatrixInPlace(X2xMatrix) != 0)
    QB_FATAL("the matrix of the coordinate transform cannot be inverted\n");
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += X2xMatrix(i, j) * X0all[static_cast<std::size_t>(j)];
    x0all[static_cast<std::size_t>(i)] = -sum;
  }
}

// The smallest ratio of material width to mesh width becomes the scale of all axes, so the box
// keeps its shape and fits along each one, with the lower corners aligned. Mesh [0,2] x [0,1] and
// material [0,1] x [0,1] give ratios 0.5 and 1, so the scale is 0.5 and the image is [0,1] x
// [0,0.5].
void x2X::autoSet(const std::vector<double>& xMin, const std::vector<double>& xMax,
                  const std::vector<double>& XMin, const std::vector<double>& XMax) {
  const std::size_t n = static_cast<std::size_t>(std::max(dim, 0));
  if (autoTransform != 0 && xMin.size() >= n && XMin.size() >= n) {
    QB_CHECK(xMax.size() >= n && XMax.size() >= n,
             "the boxes of the coordinate transform fit lack their upper corners\n");
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double width = xMax[i] - xMin[i];
      if (width == 0.0)
        QB_FATAL("the mesh box of the coordinate transform fit has zero width in coordinate " +
                 std::to_string(i) + "\n");
      const double ratio = (XMax[i] - XMin[i]) / width;
      s = i == 0 ? ratio : std::min(s, ratio);
    }
    const double tol = s * 1e-5;
    bool apply = autoTransform == 1;
    for (std::size_t i = 0; i < n; ++i)
      if (XMin[i] - tol > xMin[i] || xMax[i] > XMax[i] + tol) apply = true;
    if (apply) {
      for (std::size_t i = 0; i < n; ++i) {
        x0[i] = xMin[i];
        X0[i] = XMin[i];
      }
      scaleType = 1;
      // theta keeps its value, so from here on hasRotation alone tells whether it takes part.
      hasRotation = false;
      scales = {s};
    }
  }
  setUp();
  console() << "x2X transformation class\n";
}

// Needs the matrices from setUp. X must be a different vector from x, because X is resized and
// written while x is still being read.
void x2X::transformPoint(const std::vector<double>& x, std::vector<double>& X) const {
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(dim, 0)), x.size());
  X.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = X0all[i];
    for (std::size_t j = 0; j < n; ++j)
      v += x2XMatrix(static_cast<int>(i), static_cast<int>(j)) * x[j];
    X[i] = v;
  }
}

void x2X::applyPos2Adjustments(std::vector<double>& values) const {
  if (!hasPos2Adjustment) return;
  const auto check = [&values](const char* name, int k) {
    if (k < 0 || static_cast<std::size_t>(k) >= values.size())
      QB_FATAL(std::string(name) + " names value component " + std::to_string(k) +
               ", outside the " + std::to_string(values.size()) + " values\n");
  };
  // All keys are checked before the first value changes, so a bad key never leaves values half
  // adjusted.
  for (const auto& e : pos2factor) check("pos2factor", e.first);
  for (const auto& e : pos2constantPart) check("pos2constantPart", e.first);
  for (const auto& e : pos2factor) values[static_cast<std::size_t>(e.first)] *= e.second;
  for (const auto& e : pos2constantPart) values[static_cast<std::size_t>(e.first)] += e.second;
}

const blitz::Array<blitz::Array<double, 1>, 1>& x2X::getRotation(double& theta_,
                                                                 bool& hasRotation_) const {
  theta_ = theta;
  hasRotation_ = hasRotation;
  return rotMatrix;
}

void x2X::print(std::ostream& out) const {
  out << "autoTransform\t" << static_cast<onOffT>(autoTransform) << "\n";
  out << "dim\t" << dim << "\n";
  out << "theta(R,D)\t" << theta << "\t" << theta / kPi * 180.0 << "\n";
  out << "x0\t" << x0 << "\n";
  out << "X0\t" << X0 << "\n";
  out << "scaleType\t" << static_cast<onOffT>(scaleType) << "\n";
  out << "scales\t" << scales << "\n";
  out << "hasRotation\t" << (hasRotation ? 1 : 0) << "\n";
  out << "rotMatrix\n";
  printArrayOfArrays(out, rotMatrix) << "\n";
  out << "X0all\n" << X0all << "\n";
  out << "x2XMatrix\n" << x2XMatrix << "\n";
  out << "x0all\n" << x0all << "\n";
  out << "X2xMatrix\n" << X2xMatrix << "\n";
  writeMapEntries(out, "pos2constantPart", pos2constantPart);
  writeMapEntries(out, "pos2factor", pos2factor);
}

std::ostream& operator<<(std::ostream& out, const std::map<GPDescriptor, std::vector<int>>& m) {
  return writeDescriptorMap(out, m);
}

std::ostream& operator<<(std::ostream& out,
                         const std::map<GPDescriptor, std::vector<double>>& m) {
  return writeDescriptorMap(out, m);
}

}  // namespace qb

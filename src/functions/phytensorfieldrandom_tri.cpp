/*
 * Answers material lookups for a rectangular cell cut into nx by ny squares of two triangles each,
 * with one value list per triangle. The path starts in read, which takes the options, loads the
 * material file, saves the options beside the mesh and regenerates the mesh when needed. A lookup
 * then shifts and turns the point into the frame of the material file, and locate converts it to
 * an index into triVals. The sizes, the offset and triVals come from readMaterialMesh, so it has
 * to run before a lookup. Lookups share the scratch point m_r, so concurrent threads need separate
 * objects.
 */
#include "functions/phytensorfieldrandom_tri.h"

#include <cmath>
#include <fstream>
#include <iostream>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "functions/function1t3d.h"
#include "numerics/commongeom.h"

namespace qb {

namespace {

// The instance file holds the ratios as text with the stream's default six significant digits, so
// a ratio read back can differ slightly from the one in memory and an exact comparison would
// regenerate the mesh for nothing.
constexpr double kRatioTolerance = 1e-5;
// How far outside the grid a point may lie and still be assigned to the border square.
constexpr double kCellTolerance = 1e-4;  // in units of squares
// Compared with the offsets sx and sy in coordinate lengths, and with the diagonal measure w,
// which is in units of a square.
constexpr double kLineTolerance = 1e-6;
constexpr double kRhoScale = 1e6;
// Tried in this order, smallest first, so that a point on a line is moved no further than one of
// these steps requires. The last one reaches the second point itself.
const double kApproachFractions[] = {1e-4, 1e-3, 1e-2, 0.1, 1.0};

// "count v ... v", read and dropped: the values come from the material file.
void skipValueList(std::istream& in) {
  // The values still have to be consumed one by one so that the stream stands at the next key
  // afterwards.
  const int n = readValueOrFatal<int>(in);
  if (n < 0) QB_FATAL("a value list of the triangle-mesh options has a negative count\n");
  checkInputCount(n, "a value list of the triangle-mesh options", "values");
  for (int k = 0; k < n; ++k) readValueOrFatal<double>(in);
}

// Writes the count ahead of the values, the order in which skipValueList reads them back from an
// instance file.
void writeValueLines(std::ostream& out, const char* key, const std::vector<double>& values) {
  out << "# " << key << "\n" << key << "\n# sz\n" << values.size() << "\n# vals\n";
  for (double v : values) out << "\t" << v;
  out << "\n\n";
}

} // namespace

void ExplicitTriCrdDependentFunc::setNames(const std::string& baseName_,
                                           const std::string& extMatInputMesh_) {
  baseName = baseName_;
  extMatInputMesh = extMatInputMesh_;
}

// Serves both the user's input and the instance file, so a key that writeOptions emits must also
// be accepted here. The value bounds are skipped because readMaterialMesh derives them from the
// records.
void ExplicitTriCrdDependentFunc::readOptions(std::istream& in) {
  const auto text = [](std::string& target) {
    // The returned reader captures a reference to a member of this object, so it stays valid for
    // as long as the block is read.
    return [&target](std::istream& s) { target = readValueOrFatal<std::string>(s); };
  };
  KeywordBlock block("triangle-mesh options");
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, "istream does not start with {")
      .unknownWords(BlockFailure("invalid key\n", BlockStop::Fatal, "buf\t"))
      .key("baseName", text(baseName))
      .key("Olvira_TobrelFormat",
           [this](std::istream& s) { readFirstCharBool(s, Olvira_TobrelFormat); })
      .key("extMatInputMesh", text(extMatInputMesh))
      .key("extClassIO", text(extClassIO))
      .key("meshnphyGenMode", meshnphyGenMode)
      .key("factor", factor)
      .key("extBackRatioX", extBackRatioX)
      .key("extFrontRatioX", extFrontRatioX)
      .key("meshRotation", meshRotation)
      .key("crdCenter", crdCenter)
      .key("interiorFaceFlags", interiorFaceFlags)
      .key("minWaveS", minWaveS)
      .key("maxWaveS", maxWaveS)
      .key("minVals", skipValueList)
      .key("maxVals", skipValueList);
  block.read(in);
  // toMaterialFrame handles 1, 2 and 3 as quarter turns and treats other values as no rotation, so
  // a value out of range is stopped here.
  if (meshRotation < 0 || meshRotation > 3)
    QB_FATAL("meshRotation must lie in 0 to 3, it is " + std::to_string(meshRotation) + "\n");
}

std::istream& ExplicitTriCrdDependentFunc::read(std::istream& in) {
  if (in.fail() || in.eof())
    QB_FATAL("Cannot open the input file in istream& ExplicitTriCrdDependentFunc::read(istream & "
             "in)\n");
  readOptions(in);
  // Formed after the options are read, because the block can change both parts of the name.
  const std::string instanceName = baseName + "." + extClassIO;
  int generate = meshnphyGenMode;
  // Mode 2 is settled here into 0 or 1: generation is assumed, and dropped only if the mesh file
  // exists and the stored options match. Modes 0 and 1 pass through unchanged.
  if (generate == 2) {
    generate = 1;
    const bool meshExists = std::ifstream(baseName + ".meshn").is_open();
    std::ifstream instance(instanceName);
    if (meshExists && instance.is_open()) {
      // A separate object receives the stored options, so the settings just read are not
      // overwritten by the old ones.
      ExplicitTriCrdDependentFunc previous;
      previous.readOptions(instance);
      // Only options are compared here. Integers and flags must agree exactly, the two ratios
      // within the tolerance. A changed value such as factor 2 instead of 1 leaves generate at 1.
      const bool same =
          previous.factor == factor && previous.meshRotation == meshRotation &&
          previous.crdCenter == crdCenter && previous.interiorFaceFlags == interiorFaceFlags &&
          previous.Olvira_TobrelFormat == Olvira_TobrelFormat &&
          areClose(previous.extBackRatioX, extBackRatioX, kRatioTolerance) &&
          areClose(previous.extFrontRatioX, extFrontRatioX, kRatioTolerance);
      if (same) generate = 0;
    }
  }
  readMaterialMesh(baseName + "." + extMatInputMesh);
  // Truncates the instance file, so it must follow the comparison above. It must also follow
  // readMaterialMesh, which fills the value bounds and, for the E-rho-nu form, the wave speeds
  // that are written.
  writeOptions(instanceName);
  if (generate == 1)
    writeStructuredTriMesh(baseName, nx, ny, Lx, Ly, triangulationType, factor,
                           interiorFaceFlags, extBackRatioX, extFrontRatioX, meshRotation,
                           crdCenter);
  return in;
}

void ExplicitTriCrdDependentFunc::writeOptions(const std::string& fileName) const {
  std::ofstream out(fileName, std::ios::out | std::ios::trunc);
  if (!out.is_open()) QB_FATAL("cannot open the instance file " + fileName + " for writing\n");
  // Writes one optional comment line, then key and value separated by a tab. A null comment leaves
  // the comment line out.
  const auto item = [&out](const char* comment, const char* key, const auto& value) {
    if (comment) out << comment << "\n";
    out << key << "\t" << value << "\n\n";
  };
  out << "{\n";
  item("# this is the extension of Olvira's meshes (trimesh is used)", "extMatInputMesh",
       extMatInputMesh);
  item("# Olvira 2D mesh (E, rho, nu entry, rho to be multipled by 1e6)", "Olvira_TobrelFormat",
       Olvira_TobrelFormat ? 1 : 0);
  item("# for I / O of class to see if the meshn / phy need to be regenerated or not",
       "extClassIO", extClassIO);
  item("# 0 not generate, 1 always generate, 2 generate only is the previous mesh generated is "
       "different",
       "meshnphyGenMode", meshnphyGenMode);
  item("# when generating fem mesh, how much more refined should it be from Olvira's mesh",
       "factor", factor);
  item("# extension in incident side", "extBackRatioX", extBackRatioX);
  item("# extension in transmission side", "extFrontRatioX", extFrontRatioX);
  item("# mesh from Olvira is rotated by(90 * meshRotation) degrees", "meshRotation",
       meshRotation);
  item("# 0: center, 1 : Lower - left, 2 : Lower - right, 3, Upper - right, 4 : Upper - left "
       "corners of the unit cell",
       "crdCenter", crdCenter);
  item(nullptr, "interiorFaceFlags", interiorFaceFlags);
  item("# minWaveS (for Olvira's data)", "minWaveS", minWaveS);
  item("# maxWaveS (for Olvira's data)", "maxWaveS", maxWaveS);
  writeValueLines(out, "minVals", minVals);
  writeValueLines(out, "maxVals", maxVals);
  out << "}\n";
  // Flushing pushes buffered text out before the stream state is tested, so a failed write is
  // noticed here and not lost when the stream is destroyed.
  out.flush();
  if (!out) QB_FATAL("writing the instance file " + fileName + " failed\n");
}

// Expects nx, ny, the x range, the y range, the values per triangle, the triangulation type and
// the identifier of the first record. Each record then has its values followed by one more
// integer, the last record included. Identifiers are dropped: position in the file alone decides
// the triangle, squares running along x first. With nx = 2 and ny = 1 the second square owns
// records 2 and 3.
void ExplicitTriCrdDependentFunc::readMaterialMesh(const std::string& fileName) {
  std::ifstream in(fileName);
  if (!in.is_open()) {
    console() << "materialMeshName\n" << fileName << "\n";
    QB_FATAL("Cannot open materialMeshName\n");
  }
  nx = readValueOrFatal<int>(in);
  ny = readValueOrFatal<int>(in);
  crdMin.assign(2, 0.0);
  crdMax.assign(2, 0.0);
  crdMin[0] = readValueOrFatal<double>(in);
  crdMax[0] = readValueOrFatal<double>(in);
  crdMin[1] = readValueOrFatal<double>(in);
  crdMax[1] = readValueOrFatal<double>(in);
  numVals = readValueOrFatal<int>(in);
  triangulationType = readValueOrFatal<int>(in);
  readValueOrFatal<int>(in);  // identifier of the first record
  if (nx < 1 || ny < 1 || numVals < 0)
    QB_FATAL("the material file " + fileName + " gives nx " + std::to_string(nx) + ", ny " +
             std::to_string(ny) + " and " + std::to_string(numVals) +
             " values per triangle; nx and ny must be positive\n");
  // The factor 2LL makes the product 64 bits wide, so the count is checked before the same product
  // is formed as an int below.
  checkInputCount(2LL * nx * ny, "the material file " + fileName, "triangles");
  checkInputCount(numVals, "a record of the material file " + fileName, "values");
  // The wave speed below reads vals[0] to vals[2], so shorter records must be refused first.
  if (Olvira_TobrelFormat && numVals < 3)
    QB_FATAL("the E-rho-nu form needs three values per record, the material file " + fileName +
             " gives " + std::to_string(numVals) + "\n");
  numTriangles = 2 * nx * ny;

  triVals.assign(static_cast<std::size_t>(numTriangles), {});
  for (int t = 0; t < numTriangles; ++t) {
    std::vector<double>& vals = triVals[static_cast<std::size_t>(t)];
    vals.resize(static_cast<std::size_t>(numVals));
    for (double& v : vals)
      if (!(in >> v))
        QB_FATAL("invalid file format for reading double\nin record " + std::to_string(t) +
                 " of the material file " + fileName + "\n");
    int id = 0;
    if (!(in >> id))
      QB_FATAL("invalid file format for reading integer\nafter record " + std::to_string(t) +
               " of the material file " + fileName + "\n");
    if (Olvira_TobrelFormat) {
      // Scaled in place before the speed and the bounds are computed, so triVals, minVals and
      // maxVals all hold the scaled density.
      vals[1] *= kRhoScale;
      const double E = vals[0];
      const double rho = vals[1];
      const double nu = vals[2];
      // Longitudinal wave speed sqrt((lambda + 2 mu) / rho), where E / (1 + nu) is 2 mu and the
      // second term is lambda. With E = 100, nu = 0.25 and a file density of 3e-5, rho becomes 30,
      // the sum is 80 + 40 = 120 and c = sqrt(4) = 2.
      const double c =
          std::sqrt((E / (1.0 + nu) + E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu))) / rho);
      if (t == 0) {
        minWaveS = maxWaveS = c;
      } else {
        minWaveS = std::min(minWaveS, c);
        maxWaveS = std::max(maxWaveS, c);
      }
    }
    // The first record seeds both bounds, so no artificial starting extremes are needed.
    if (t == 0) {
      minVals = vals;
      maxVals = vals;
    } else {
      for (std::size_t k = 0; k < vals.size(); ++k) {
        minVals[k] = std::min(minVals[k], vals[k]);
        maxVals[k] = std::max(maxVals[k], vals[k]);
      }
    }
  }

  // Only the extents of the ranges enter lookups. Where the cell sits is decided by cellOffset.
  Lx = crdMax[0] - crdMin[0];
  Ly = crdMax[1] - crdMin[1];
  dx = Lx / nx;
  dy = Ly / ny;
  // The offset is the cell's centre in the caller's coordinates, and subtracting it gives
  // coordinates about the centre. With crdCenter 1, Lx = 4 and Ly = 2, the point (1, 0.5) becomes
  // (-1, -0.5).
  switch (crdCenter) {
  case 1: cellOffset = {Lx / 2.0, Ly / 2.0}; break;
  case 2: cellOffset = {-Lx / 2.0, Ly / 2.0}; break;
  case 3: cellOffset = {-Lx / 2.0, -Ly / 2.0}; break;
  case 4: cellOffset = {Lx / 2.0, -Ly / 2.0}; break;
  default: cellOffset = {0.0, 0.0}; break;
  }
}

// Takes the point on the segment, subtracts the cell centre and applies the inverse of the mesh
// rotation. With meshRotation 1, a centred point (2, 1) becomes (1, -2). The fold comes last
// because the mirrored quarters belong to the material frame: (0.3, -0.2) becomes (-0.3, -0.2).
// The result r must already have two entries.
void ExplicitTriCrdDependentFunc::toMaterialFrame(const std::vector<double>& p,
                                                  const std::vector<double>& q, double fraction,
                                                  std::vector<double>& r) const {
  const double a = p[0] + fraction * (q[0] - p[0]) - cellOffset[0];
  const double b = p[1] + fraction * (q[1] - p[1]) - cellOffset[1];
  switch (meshRotation) {
  case 1: r[0] = b; r[1] = -a; break;
  case 2: r[0] = -a; r[1] = -b; break;
  case 3: r[0] = -b; r[1] = a; break;
  default: r[0] = a; r[1] = b; break;
  }
  // Mirrored quarters: fold into the quarter of negative coordinates.
  if (triangulationType == 2) {
    if (r[0] > 0.0) r[0] = -r[0];
    if (r[1] > 0.0) r[1] = -r[1];
  }
}

void ExplicitTriCrdDependentFunc::evaluate(const std::vector<double>& x,
                                           std::vector<double>& values) {
  // With equal points every fraction gives x itself, and with edges allowed locate accepts the
  // first try.
  evaluateNear(x, x, values, true);
}

void ExplicitTriCrdDependentFunc::evaluateNear(const std::vector<double>& x,
                                               const std::vector<double>& towards,
                                               std::vector<double>& values, bool allowEdges) {
  QB_CHECK(x.size() >= 2 && towards.size() >= 2,
           "the triangle-mesh material function needs points of two coordinates\n");
  QB_CHECK(!triVals.empty(), "the triangle-mesh material function has read no material file\n");
  const bool strict = !allowEdges;
  for (const double fraction : kApproachFractions) {
    // Each step is measured from x afresh and not added to the previous one. From (0, 0) towards
    // (1, 0.5) the first try is (1e-4, 5e-5).
    toMaterialFrame(x, towards, fraction, m_r);
    if (locate(m_r, values, strict)) return;
  }
  // Every step lay on a grid line or diagonal: take the triangle at the point itself.
  toMaterialFrame(x, towards, 0.0, m_r);
  locate(m_r, values, false);
}

// Splits the point into a square index and a position within the square, then picks the triangle
// by the side of the diagonal. With nx = 4, dx = dy = 1, X = 2.7 and Y = 1.2, the square is i = 2,
// j = 1. Type 1 gives w = 0.7 - 0.2 = 0.5 and triangle 2 * (2 + 4) + 1 = 13, while another type
// gives w = -0.1 and triangle 12. A strict lookup that returns false on the diagonal has already
// written values.
bool ExplicitTriCrdDependentFunc::locate(const std::vector<double>& r,
                                         std::vector<double>& values, bool strict) const {
  const double X = r[0] + Lx / 2.0;
  const double Y = r[1] + Ly / 2.0;
  const double xi = X / dx;
  const double eta = Y / dy;
  double fi = std::floor(xi);
  double fj = std::floor(eta);
  // Pulls points on or just beyond the border into the nearest square. With n = 4, a position of
  // exactly 4 has floor 4 and is moved to square 3, and -0.00005 goes to square 0. Anything
  // further out fails.
  const auto clampIndex = [](double& f, double s, int n) {
    if (f < 0.0 && s >= -kCellTolerance) f = 0.0;
    else if (f >= n && s - n <= kCellTolerance) f = n - 1;
    return f >= 0.0 && f < n;  // false also for NaN
  };
  const bool insideX = clampIndex(fi, xi, nx);
  const bool insideY = clampIndex(fj, eta, ny);
  if (!insideX || !insideY) {
    const auto index = [](double f) {
      // Casting a huge or NaN double to an integer is undefined, so such indices are printed as
      // floating-point numbers.
      return std::fabs(f) < 1e9 ? std::to_string(static_cast<long long>(f)) : std::to_string(f);
    };
    console() << "x\t" << X << "\tdx\t" << xi << "\tix\t" << index(fi) << "\n";
    console() << "y\t" << Y << "\tdy\t" << eta << "\tiy\t" << index(fj) << "\n";
    QB_FATAL("Coordinate sent is outside the unit cell, make sure only use descriptor of unit "
             "cell in the list of inhomogeneous fields\n");
  }
  const int i = static_cast<int>(fi);
  const int j = static_cast<int>(fj);
  const double sx = X - i * dx;
  const double sy = Y - j * dy;
  // A point clamped from just outside the lower border has a slightly negative offset, hence the
  // absolute values.
  if (strict && (std::fabs(sx) < kLineTolerance || std::fabs(sy) < kLineTolerance)) return false;
  const double u = sx / dx;
  const double v = sy / dy;
  // The diagonal runs from lower left to upper right for type 1 and from upper left to lower right
  // otherwise. A point exactly on it has w = 0 and takes the first triangle of the square.
  const double w = triangulationType == 1 ? u - v : u + v - 1.0;
  const int t = 2 * (i + j * nx) + (w > 0.0 ? 1 : 0);
  values = triVals[static_cast<std::size_t>(t)];
  return !(strict && std::fabs(w) < kLineTolerance);
}

void ExplicitTriCrdDependentFunc::derivative(const std::vector<double>&,
                                             std::vector<double>& values, int, int) {
  values.assign(2, 0.0);
}

}  // namespace qb

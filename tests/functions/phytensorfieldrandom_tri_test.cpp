/*
 * Checks a piecewise-constant material field on a grid of squares, each cut into two triangles,
 * through its files, its point lookups and its fatal stops. Tests write cell.trimesh, build a
 * function through readFunction and compare the values, generated files or stop messages. As the
 * first value of each record is 100 plus the triangle index, one evaluation tells which triangle
 * was found. The files share fixed names in the working directory, so a material file must be
 * written before the function that reads it, and some checks depend on what earlier steps left on
 * disk.
 */
#include "functions/phytensorfieldrandom_tri.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// A material file of nx by ny squares on [0, Lx] x [0, Ly] whose triangle t holds
// (100 + t, 1e-3, 0.25): E, rho before scaling, nu.
void writeMaterial(const std::string& name, int nx, int ny, double Lx, double Ly, int type) {
  // With nx = 2 and ny = 1 the loop writes four records, E = 100 to 103. The integer closing each
  // record is t + 2 and belongs to the format: a record without it stops the read, as the failure
  // test shows.
  std::ostringstream out;
  out << "# unit cell\n" << nx << " " << ny << "\n0 " << Lx << " 0 " << Ly << "\n3 " << type
      << "\n1\n";
  for (int t = 0; t < 2 * nx * ny; ++t) out << 100 + t << " 1e-3 0.25 " << t + 2 << "\n";
  qbtest::writeFile(name, out.str());
}

// The names must be set before read, because read opens "cell.trimesh" and puts its other files
// beside it under the same stem.
void readFunction(ExplicitTriCrdDependentFunc& f, const std::string& options) {
  f.setNames("cell", "trimesh");
  std::istringstream in(options);
  f.read(in);
}

// The E value (100 + triangle index) at a point of the mesh frame.
int triangleAt(ExplicitTriCrdDependentFunc& f, const std::vector<double>& p) {
  // Valid only for files from writeMaterial, where E = 100 + t; at() throws if evaluate leaves v
  // empty.
  std::vector<double> v;
  f.evaluate(p, v);
  return static_cast<int>(v.at(0)) - 100;
}

// The placeholder differs from the expected messages, so a statement that runs through fails the
// comparison visibly instead of matching an empty string.
std::string stopOf(const std::function<void()>& statement) {
  const auto stop = qbtest::fatalStopOf(statement);
  return stop ? stop->message : std::string("(no stop)");
}

} // namespace

// The calls form a sequence: each one is compared with the instance file and mesh left by the
// calls before it, so reordering them changes the expected results.
TEST(ExplicitTriCrdDependentFunc, RegeneratesTheMeshOnlyWhenOptionsChange) {
  writeMaterial("cell.trimesh", 2, 1, 2.0, 1.0, 1);
  const auto regenerated = [](const std::string& options) {
    // Only the ".mesho" file is removed, so its presence afterwards proves that this call
    // generated. The ".meshn" file and the stored options must survive for the next comparison.
    std::filesystem::remove("cell.mesho");
    ExplicitTriCrdDependentFunc f;
    readFunction(f, options);
    return std::filesystem::exists("cell.mesho");
  };
  EXPECT_TRUE(regenerated("{ }"));  // no ".meshn" yet
  EXPECT_TRUE(std::filesystem::exists("cell.meshn"));
  EXPECT_TRUE(std::filesystem::exists("cell.phy"));
  EXPECT_FALSE(regenerated("{ }"));
  // The stored ratio is the default 0.5; a difference of 1e-6 counts as equal, while 0.51 in the
  // next call does not.
  EXPECT_FALSE(regenerated("{ extBackRatioX 0.500001 }"));
  EXPECT_TRUE(regenerated("{ extBackRatioX 0.51 }"));
  EXPECT_TRUE(regenerated("{ extBackRatioX 0.51 interiorFaceFlags 9 }"));
  EXPECT_FALSE(regenerated("{ extBackRatioX 0.51 interiorFaceFlags 9 }"));
  // Mode 0 suppresses generation although factor has changed; mode 1 in the next call forces it.
  EXPECT_FALSE(regenerated("{ extBackRatioX 0.51 interiorFaceFlags 9 meshnphyGenMode 0 factor 3 }"));
  EXPECT_TRUE(regenerated("{ extBackRatioX 0.51 interiorFaceFlags 9 meshnphyGenMode 1 }"));
  // A missing mesh is enough to trigger generation, even with the options of the last generated
  // mesh.
  std::filesystem::remove("cell.meshn");
  EXPECT_TRUE(regenerated("{ extBackRatioX 0.51 interiorFaceFlags 9 }"));
}

TEST(ExplicitTriCrdDependentFunc, InstanceFileWritesAndReadsBack) {
  writeMaterial("cell.trimesh", 2, 1, 2.0, 1.0, 1);
  ExplicitTriCrdDependentFunc f;
  // The "#" comment ends at the newline, so extFrontRatioX after it is still read. Mode 0 keeps
  // the mesh from being written but not the instance file.
  readFunction(f, "{ meshnphyGenMode 0 factor 2 crdCenter 3 # a comment\n extFrontRatioX 0.25 }");
  // The text is compared byte for byte, so tabs, blank lines and spelling are part of the format.
  // The computed entries follow from E = 100 to 103: rho is 1e-3 * 1e6 = 1000, minWaveS is
  // sqrt(0.12) = 0.34641 and maxWaveS is sqrt(0.1236) = 0.351568.
  const std::string expected =
      "{\n"
      "# this is the extension of Olvira's meshes (trimesh is used)\nextMatInputMesh\ttrimesh\n\n"
      "# Olvira 2D mesh (E, rho, nu entry, rho to be multipled by 1e6)\nOlvira_TobrelFormat\t1\n\n"
      "# for I / O of class to see if the meshn / phy need to be regenerated or not\n"
      "extClassIO\ttrimeshInst\n\n"
      "# 0 not generate, 1 always generate, 2 generate only is the previous mesh generated is "
      "different\nmeshnphyGenMode\t0\n\n"
      "# when generating fem mesh, how much more refined should it be from Olvira's mesh\n"
      "factor\t2\n\n"
      "# extension in incident side\nextBackRatioX\t0.5\n\n"
      "# extension in transmission side\nextFrontRatioX\t0.25\n\n"
      "# mesh from Olvira is rotated by(90 * meshRotation) degrees\nmeshRotation\t0\n\n"
      "# 0: center, 1 : Lower - left, 2 : Lower - right, 3, Upper - right, 4 : Upper - left "
      "corners of the unit cell\ncrdCenter\t3\n\n"
      "interiorFaceFlags\t7\n\n"
      "# minWaveS (for Olvira's data)\nminWaveS\t0.34641\n\n"
      "# maxWaveS (for Olvira's data)\nmaxWaveS\t0.351568\n\n"
      "# minVals\nminVals\n# sz\n3\n# vals\n\t100\t1000\t0.25\n\n"
      "# maxVals\nmaxVals\n# sz\n3\n# vals\n\t103\t1000\t0.25\n\n"
      "}\n";
  EXPECT_EQ(qbtest::readFileOrEmpty("cell.trimeshInst"), expected);
  EXPECT_FALSE(std::filesystem::exists("cell.meshn"));

  ExplicitTriCrdDependentFunc back;
  // The written text is itself valid input: readOptions parses it alone, without names or a
  // material file.
  std::istringstream in(expected);
  back.readOptions(in);
  EXPECT_EQ(back.factor, 2);
  EXPECT_EQ(back.crdCenter, 3);
  EXPECT_EQ(back.meshnphyGenMode, 0);
  EXPECT_EQ(back.extFrontRatioX, 0.25);
  EXPECT_EQ(back.extMatInputMesh, "trimesh");
  EXPECT_TRUE(back.Olvira_TobrelFormat);
  // The reference is the printed six-digit number, not sqrt(0.12), since the text carries no more
  // digits.
  EXPECT_NEAR(back.minWaveS, 0.34641, 1e-12);
}

TEST(ExplicitTriCrdDependentFunc, MaterialRecordsAndWaveSpeeds) {
  qbtest::writeFile("cell.trimesh", "1 1 0 1 0 1 3 1 1\n200 1e-3 0.25 2\n100 2e-3 0.25 3\n");
  ExplicitTriCrdDependentFunc f;
  readFunction(f, "{ meshnphyGenMode 0 }");
  // The E-rho-nu form multiplies rho by 1e6 on reading: 1e-3 becomes 1000.
  EXPECT_EQ(f.triVals[0][1], 1000.0);
  // c^2 = (E/(1 + nu) + E nu/((1 + nu)(1 - 2 nu))) / rho.
  EXPECT_NEAR(f.maxWaveS, std::sqrt((160.0 + 80.0) / 1000.0), 1e-15);
  // The minimum comes from the second record: 100 / 1.25 = 80 and 100 * 0.25 / (1.25 * 0.5) = 40,
  // over rho = 2000.
  EXPECT_NEAR(f.minWaveS, std::sqrt((80.0 + 40.0) / 2000.0), 1e-15);
  // Extremes are taken per component, so they need not form a record: 100 comes from the second
  // triangle, 1000 from the first.
  EXPECT_EQ(f.minVals, std::vector<double>({100.0, 1000.0, 0.25}));
  EXPECT_EQ(f.maxVals, std::vector<double>({200.0, 2000.0, 0.25}));
  std::vector<double> d;
  // The field is constant inside a triangle, so its derivative is zero.
  f.derivative({0.1, 0.1}, d, 0, 1);
  EXPECT_EQ(d, std::vector<double>({0.0, 0.0}));

  // Without the E-rho-nu form the values stay as read and the wave speeds as given.
  ExplicitTriCrdDependentFunc plain;
  readFunction(plain, "{ meshnphyGenMode 0 Olvira_TobrelFormat no minWaveS 3 }");
  EXPECT_EQ(plain.triVals[0][1], 1e-3);
  EXPECT_EQ(plain.minWaveS, 3.0);
}

// For a rising cut (type 1) square q holds triangle 2q above the diagonal and 2q + 1 below it; a
// point on the diagonal goes to the upper one.
TEST(ExplicitTriCrdDependentFunc, LocatesTrianglesAsTheExamplesSay) {
  writeMaterial("cell.trimesh", 2, 1, 2.0, 1.0, 1);
  ExplicitTriCrdDependentFunc f;
  readFunction(f, "{ meshnphyGenMode 0 }");
  // Centred cell: the mesh point (a, b) lies at X = a + 1, Y = b + 0.5 in the grid.
  EXPECT_EQ(triangleAt(f, {-0.3, -0.3}), 1);   // square 0, local (0.7, 0.2)
  EXPECT_EQ(triangleAt(f, {-0.8, 0.2}), 0);    // local (0.2, 0.7)
  EXPECT_EQ(triangleAt(f, {0.7, -0.3}), 3);    // square 1, local (0.7, 0.2)
  EXPECT_EQ(triangleAt(f, {-0.5, 0.0}), 0);    // on the diagonal: s = 0
  EXPECT_EQ(triangleAt(f, {1.0, 0.2}), 3);     // right edge: last column, u = 1
  EXPECT_EQ(triangleAt(f, {-1.0 - 0.5e-4, 0.2}), 0);  // within 1e-4 squares

  // Strict: on the line between the squares, moved towards a point of the right square.
  std::vector<double> v;
  // X = 1 is the line between the squares. A step to the right lands at local (0+, 0.3), above the
  // diagonal of square 1, hence triangle 2; the next call steps left to local (1-, 0.3), triangle
  // 1.
  f.evaluateNear({0.0, -0.2}, {0.5, -0.2}, v, false);
  EXPECT_EQ(v[0], 102.0);
  f.evaluateNear({0.0, -0.2}, {-0.5, -0.4}, v, false);
  EXPECT_EQ(v[0], 101.0);
  // Every step on the line: one lookup at the point.
  v = {-1.0};
  // With both points equal no step can leave the line, so the plain lookup decides: X = 1 belongs
  // to column 1, triangle 2. The stale -1 in v must be replaced.
  f.evaluateNear({0.0, -0.2}, {0.0, -0.2}, v, false);
  EXPECT_EQ(v[0], 102.0);

  // X = -2e-4 is beyond the 1e-4 tolerance that accepted -0.5e-4 above.
  EXPECT_EQ(stopOf([&] { f.evaluate({-1.0 - 2e-4, 0.0}, v); }),
            "Coordinate sent is outside the unit cell, make sure only use descriptor of unit "
            "cell in the list of inhomogeneous fields\n");

  // Falling cut (type 3): local (0.7, 0.7) is s = 1 and (0.2, 0.2) is s = 0.
  writeMaterial("cell.trimesh", 2, 1, 2.0, 1.0, 3);
  ExplicitTriCrdDependentFunc g;
  readFunction(g, "{ meshnphyGenMode 0 }");
  EXPECT_EQ(triangleAt(g, {-0.3, 0.2}), 1);
  EXPECT_EQ(triangleAt(g, {-0.8, -0.3}), 0);
}

TEST(ExplicitTriCrdDependentFunc, EvaluationAllocatesNothingBeyondItsOutput) {
  writeMaterial("cell.trimesh", 2, 1, 2.0, 1.0, 1);
  ExplicitTriCrdDependentFunc f;
  // Half a turn maps x = 0 onto itself, so onLine still lies between the squares and evaluateNear
  // has to step off the line.
  readFunction(f, "{ meshnphyGenMode 0 meshRotation 2 }");
  const std::vector<double> p{0.3, 0.1}, q{0.0, -0.2}, onLine{0.0, 0.1};
  std::vector<double> values;
  // This first call gives the vector its capacity before the watch starts; without it the output's
  // own allocation would be counted.
  f.evaluate(p, values);
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 10; ++k) {
    f.evaluate(p, values);
    f.evaluateNear(onLine, q, values, false);
  }
  EXPECT_EQ(watch.count(), 0u);
}

TEST(ExplicitTriCrdDependentFunc, RotationCornerAndMirroredQuarters) {
  writeMaterial("cell.trimesh", 2, 1, 2.0, 1.0, 2);
  ExplicitTriCrdDependentFunc f;
  readFunction(f, "{ meshnphyGenMode 0 }");
  // Under type 2 the sign of either coordinate must not matter. The index t is only compared with
  // its mirror images, so its own value is not pinned here.
  const int t = triangleAt(f, {-0.3, -0.2});
  EXPECT_EQ(triangleAt(f, {0.3, -0.2}), t);
  EXPECT_EQ(triangleAt(f, {0.3, 0.2}), t);
  EXPECT_EQ(triangleAt(f, {-0.3, 0.2}), t);

  // Lower-left corner at the origin, turned once: the mesh point (a, b) is the material point
  // (b, -a) relative to the cell centre.
  writeMaterial("cell.trimesh", 2, 1, 2.0, 1.0, 1);
  ExplicitTriCrdDependentFunc turned;
  readFunction(turned, "{ meshnphyGenMode 0 crdCenter 1 meshRotation 1 }");
  ExplicitTriCrdDependentFunc upright;
  readFunction(upright, "{ meshnphyGenMode 0 }");
  // The centre is at (1, 0.5), so (1.2, 1.1) gives a = 0.2, b = 0.6 and the upright point (0.6,
  // -0.2). Heights 1.1 and -0.2 lie outside the unturned cell but inside the turned one, whose
  // long side is vertical.
  for (const auto& p : std::vector<std::vector<double>>{{0.65, 0.3}, {1.2, 1.1}, {0.9, -0.2}}) {
    const double a = p[0] - 1.0, b = p[1] - 0.5;
    EXPECT_EQ(triangleAt(turned, p), triangleAt(upright, {b, -a}));
  }
}

TEST(ExplicitTriCrdDependentFunc, FailuresStopWithTheirMessages) {
  writeMaterial("cell.trimesh", 1, 1, 1.0, 1.0, 1);
  // The last but one entry lacks its closing brace: input that ends after a complete option is
  // reported with the message for doubles.
  const std::pair<const char*, const char*> options[] = {
      {"( }", "istream does not start with {"},
      {"{ colour 3 }", "invalid key\n"},
      {"{ factor x }", "invalid file format for reading integer\n"},
      {"{ extBackRatioX x }", "invalid file format for reading double\n"},
      {"{ Olvira_TobrelFormat", "invalid file format for reading boolean\n"},
      {"{ factor 1", "invalid file format for reading double\n"},
      {"{ meshRotation 4 }", "meshRotation must lie in 0 to 3, it is 4\n"},
  };
  for (const auto& c : options) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(stopOf([&] {
                ExplicitTriCrdDependentFunc f;
                readFunction(f, c.first);
              }),
              c.second);
  }
  // Records are numbered from 0 in the messages, so "record 1" is the second line of values.
  const std::pair<const char*, const char*> materials[] = {
      {"1 x", "invalid file format for reading integer\n"},
      {"1 1 0 1 0 y", "invalid file format for reading double\n"},
      {"1 1 0 1 0 1 3 1 1\n200 1e-3 0.25 2\n100 x 0.25 3\n",
       "invalid file format for reading double\nin record 1 of the material file cell.trimesh\n"},
      {"1 1 0 1 0 1 3 1 1\n200 1e-3 0.25 2\n100 2e-3 0.25\n",
       "invalid file format for reading integer\nafter record 1 of the material file "
       "cell.trimesh\n"},
      {"1 1 0 1 0 1 2 1 1\n200 1e-3 2\n100 2e-3 3\n",
       "the E-rho-nu form needs three values per record, the material file cell.trimesh gives "
       "2\n"},
  };
  for (const auto& c : materials) {
    SCOPED_TRACE(c.first);
    qbtest::writeFile("cell.trimesh", c.first);
    EXPECT_EQ(stopOf([&] {
                ExplicitTriCrdDependentFunc f;
                readFunction(f, "{ meshnphyGenMode 0 }");
              }),
              c.second);
  }
  const auto streamStop = stopOf([] {
    ExplicitTriCrdDependentFunc f;
    std::istringstream in("");
    // An empty string stream starts out good; the failed get() puts it into the error state that
    // read rejects.
    in.get();
    f.read(in);
  });
  EXPECT_EQ(streamStop,
            "Cannot open the input file in istream& ExplicitTriCrdDependentFunc::read(istream & "
            "in)\n");
}

TEST(ExplicitTriCrdDependentFuncDeathTest, MissingMaterialFileAndOutsidePoint) {
  // This check needs a directory without cell.trimesh, so it has to come before writeMaterial.
  QB_EXPECT_ECHO_THEN_FATAL(
      {
        ExplicitTriCrdDependentFunc f;
        readFunction(f, "{ }");
      },
      "materialMeshName\ncell.trimesh\n", "Cannot open materialMeshName\n");
  writeMaterial("cell.trimesh", 2, 1, 2.0, 1.0, 1);
  ExplicitTriCrdDependentFunc f;
  readFunction(f, "{ meshnphyGenMode 0 }");
  std::vector<double> v;
  // The lookup echoes its position before stopping: x = -1.0002 + 1 = -0.0002 falls in column -1,
  // y = 0 + 0.5 in row 0.
  QB_EXPECT_ECHO_THEN_FATAL(f.evaluate({-1.0 - 2e-4, 0.0}, v),
                            "x\t-0.0002\tdx\t-0.0002\tix\t-1\ny\t0.5\tdy\t0.5\tiy\t0\n",
                            "Coordinate sent is outside the unit cell, make sure only use "
                            "descriptor of unit cell in the list of inhomogeneous fields\n");
}

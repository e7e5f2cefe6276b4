// Sampling grids around a centre (uniform or geometric increments per direction, Cartesian or
// polar) and start-increment-end ranges of sample values.
//
// Grid block (keys and words case-blind):
//   { crdtype cart|cartesian|polar  incremtypex u|ui|n|ni  incremtypey ...  cntr x y z
//     cntrsweep { <dir> { v v ... } ... }  xlen L  ylen L  esize h  xsym b  ysym b  approach 0|1|2
//     delxmax d  delymax d  xlim x  ylim y  delx <spec>  dely <spec>  numxpts n  numypts n }
// <spec> is one number for a uniform direction, otherwise { delta d  beta r  gamma g }.
// Range block: u <open> -s start -i increment -e end -n count <close>
#pragma once

#include <array>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

namespace qb {

constexpr double kGridValueNotGiven = -1.0;

// The increments of one direction.
struct GridIncrementSpec {
  int type = 2; // 0 uniform, 1 geometric, 2 until a type is given
  // Uniform: the increment. Geometric: the increment at which shrinking stops, afterwards the
  // first increment. -1: not given.
  double delta = kGridValueNotGiven;
  double beta = kGridValueNotGiven;  // ratio of successive increments
  double gamma = kGridValueNotGiven; // ratio of the last to the first increment
  std::vector<double> increments;    // geometric directions only
};

struct GridIncrementation {
  int crdtype = 0; // 0 Cartesian, 1 polar (x radius, y angle in degrees)
  // Per direction x, y, z: first position, step, ..., last position.
  std::array<std::vector<double>, 3> sweeps{{{0.0, 1.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 1.0, 0.0}}};
  std::array<double, 3> cntr{{0.0, 0.0, 0.0}};
  double esize = 1.0;
  double xlen = 1.0, ylen = 1.0;
  bool xsym = true, ysym = true;
  int approach = -1; // 0 data from file, 1 delxmax*xlen / delymax*ylen, 2 xlim / ylim
  double delxmax = 0.0, delymax = 0.0;
  double xlim = 0.0, ylim = 0.0;
  int incremtypex = 0, incremtypey = 0;
  GridIncrementSpec delx, dely;
  int numxpts = 0, numypts = 0; // increments on one side of the centre, plus one
  int xIndexMin = 0, xIndexMax = 0, yIndexMin = 0, yIndexMax = 0;
  std::array<double, 3> boxLower{{std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::infinity()}};
  std::array<double, 3> boxUpper{{-std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()}};
};

// Reads the block and completes the grid (increments, point counts, index bounds).
void readGridIncrementation(std::istream& in, GridIncrementation& grid);
void readCoordinateType(std::istream& in, int& crdtype);
void readIncrementType(std::istream& in, int& type);
void readIncrementSpec(std::istream& in, GridIncrementSpec& spec);

// n increments covering reach.
void setIncrements(GridIncrementSpec& spec, double reach, int n);
// Increments covering reach, their number chosen by the increment settings.
void setIncrementsForLength(GridIncrementSpec& spec, double reach);
// Signed distance of grid index from the centre.
double getDisplacement(const GridIncrementSpec& spec, int index);
// The point of an index pair (i, j); returns 2.
int getGridPoint(const GridIncrementation& grid, const std::array<int, 2>& indices,
                 std::vector<double>& point);
// counts[d] = ceil((lengths[d] - first sweep position) / sweep step), d = 0, 1, 2.
void getCellCounts(const GridIncrementation& grid, const double lengths[3],
                   std::vector<int>& counts);

class RangeIncrement {
public:
  // Checks the range: the increment must not be below length*1e-7 and must point towards end.
  RangeIncrement(double start, double increment, double end);
  // Reads a range block between the tokens open and close and fills values.
  std::istream& read(std::istream& in, const std::string& open, const std::string& close);

  double start = 0.0, increment = 0.0, end = 0.0;
  int count = 0;
  bool uniform = true;
  double length = 0.0;
  double tolerance = 0.0;
  std::vector<double> values;
};

}  // namespace qb

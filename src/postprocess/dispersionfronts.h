// The final fronts of a series of one-dimensional runs, ordered along their line and written for a
// dispersion analysis ("-jcp", "-JCP"): for each of the series' output folders, the front values as
// they are and with the values at shared element ends averaged.
//
// A final-front file holds, per element on the front, its id line, its facet, its one integration
// cell with its vertices and its points (coordinates, time, quadrature words, values), as the
// elements write it at the end of a run; its header file starts with two labelled integers, the
// second the number of values per point.
#pragma once

#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace qb {

// The series: folders "outputES_0308_" and the serial in 8 digits, 0 to kDispersionFolderCount - 1.
inline constexpr const char* kDispersionFolderStem = "outputES_0308_";
inline constexpr int kDispersionFolderCount = 180;

// One element of a final front.
struct FinalFrontElement {
  struct Point {
    std::vector<double> coords; // n coordinates, the last one the time
    std::vector<double> values; // the values of the point (the header's count)
  };
  int n = 0; // vertices, each with n coordinates (2 for a front in one space dimension and time)
  std::vector<std::vector<double>> vertices;
  std::vector<Point> points; // in increasing first coordinate when n is 2

  // Reads one element; false at the end of the file before the element starts. path names the
  // file in messages. A value that does not read, or a count out of range, stops the process.
  bool read(std::istream& in, int numValues, const std::string& path = "");
};

// a before b when a's first vertex has the smaller first coordinate; elements whose n is not 2
// stop with "Function not implemented in 2D/3D".
bool finalFrontLess(const FinalFrontElement& a, const FinalFrontElement& b);

struct FinalFrontLess {
  bool operator()(const FinalFrontElement& a, const FinalFrontElement& b) const {
    return finalFrontLess(a, b);
  }
};

// The elements in order along the line; an element whose key is present already is not inserted.
using FinalFrontSet = std::set<FinalFrontElement, FinalFrontLess>;

// Reads the final front of folder from "../<folder>/_finalFront.header" and
// "../<folder>/_finalFront.txt". False when the header cannot be opened or the front holds no
// element.
bool readFinalFronts(FinalFrontSet& set, const std::string& folder);

// Point counts, coordinates, value valueIndex of every point and where each point sits.
void writeNonSmoothenedFront(const FinalFrontSet& set, std::ostream& out, int valueIndex);
// The same with one point per shared element end, whose value joins the two ends: their mean
// (mode 0), largest (1) or smallest (-1).
void writeSmoothenedFront(const FinalFrontSet& set, std::ostream& out, int valueIndex, int mode);

// Every folder of the series: reads its final front from the parent folder and writes
// "_finalFrontNonSmoothened.txt" and "_finalFrontSmoothened.txt" into the folder of the same name
// here, made when missing.
void processDispersionFronts();

}  // namespace qb

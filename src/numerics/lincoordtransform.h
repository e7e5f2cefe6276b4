// The affine map from mesh coordinates x to material coordinates X = A (x - x0) + X0, with
// A = R S (a rotation, two dimensions only, times a diagonal scaling), and per-component
// adjustments of material values. Given in a small block or fitted so that the mesh box lies in
// the material box. Also the report printers of descriptor-keyed maps.
#pragma once

#include <iosfwd>
#include <map>
#include <vector>

#include <blitz/array.h>

#include "common/gpdescriptor.h"

namespace qb {

class x2X {
public:
  x2X();

  void read(std::istream& in);
  // Fits the mesh box [xMin, xMax] into the material box [XMin, XMax] when asked, then sets up.
  void autoSet(const std::vector<double>& xMin, const std::vector<double>& xMax,
               const std::vector<double>& XMin, const std::vector<double>& XMax);
  void setUp();
  void transformPoint(const std::vector<double>& x, std::vector<double>& X) const;
  // values[k] *= factor, then values[k] += constant; a key outside values stops.
  void applyPos2Adjustments(std::vector<double>& values) const;
  const blitz::Array<blitz::Array<double, 1>, 1>& getRotation(double& theta_,
                                                              bool& hasRotation_) const;
  bool isWithoutRotationOrScaling() const { return !hasRotation && scaleType == 0; }
  void print(std::ostream& out) const;

  int dim = 2;
  std::vector<double> x0{0.0, 0.0, 0.0};
  std::vector<double> X0{0.0, 0.0, 0.0};
  double theta = 0.0;
  std::vector<double> scales{1.0, 1.0, 1.0};
  std::map<int, double> pos2constantPart;
  std::map<int, double> pos2factor;
  bool hasPos2Adjustment = false;
  int scaleType = 0;  // 0 none, 1 uniform (scales[0]), 2 per axis
  bool hasRotation = false;
  blitz::Array<blitz::Array<double, 1>, 1> rotMatrix;  // row i = R e_i
  std::vector<double> X0all{0.0, 0.0, 0.0};
  blitz::Array<double, 2> x2XMatrix;
  std::vector<double> x0all{0.0, 0.0, 0.0};
  blitz::Array<double, 2> X2xMatrix;
  int autoTransform = 2;  // 0 never, 1 always, 2 when the mesh box is not inside the material box
};

std::ostream& operator<<(std::ostream& out, const std::map<GPDescriptor, std::vector<int>>& m);
std::ostream& operator<<(std::ostream& out, const std::map<GPDescriptor, std::vector<double>>& m);

}  // namespace qb

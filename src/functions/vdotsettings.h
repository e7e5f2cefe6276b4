// Settings of the regularized rate of the pointwise evolution: switches and a shaped viscous
// function, all smoothed through a RegularizationFunctions holder, with readers and writers for
// their "{ key value ... }" blocks.
#pragma once

#include <iosfwd>
#include <string>

namespace qb {

class RegularizationFunctions;

// Kind of a shaped function g(u), u >= 0.
enum shapeT {
  exp_shape = 0,       // 1 - e^(-u)
  lin_shape,           // u
  linFilter_shape,     // the holder's unit clamp with width 1
  power_shape,         // u^pwr
  thirdSmooth_shape,   // 3u^2 - 2u^3 below 1, then 1
  atan_shape,          // (2/pi) atan(u)
  infSmooth01_01,      // e^(-1/u)
  infSmooth0Inf_01,    // the smooth step reaching 1 at u = 1
  shapeT_SIZE
};

// The kind named by token; another word stops the run.
shapeT readShapeType(const std::string& token);
// The kind's name; another value echoes the number and stops the run.
std::string shapeTypeName(shapeT type);

struct ShapedFunction {
  shapeT type = exp_shape;
  double pwr = 2.0;
  double factor_x = 1.0;
  double factor_y = 1.0;
  double factor_xy = 1.0; // factor_x factor_y, worked out when the block is read
  RegularizationFunctions* holder; // not owned

  ShapedFunction();

  // nonNegative = x >= 0. For x < 0 value and d are 0; otherwise factor_y g(factor_x x) and, with
  // want, d = factor_xy g'(factor_x x).
  double evaluate(double x, double& d, bool& nonNegative, bool want) const;
};

std::istream& operator>>(std::istream& in, ShapedFunction& f);
std::ostream& operator<<(std::ostream& out, const ShapedFunction& f);

struct VdotSettings {
  bool vdot_b = false;
  double vdot_tau = 0.001;
  double vdot_heaviside_epsilon = 0.01;
  bool vdot_heaviside_regularizeNegPart_b = true;
  bool vdot_heaviside_regularizePosPart_b = false;
  bool vicsous_b = true;
  ShapedFunction viscous_function;
  double viscous_tau = 0.001;
  bool bump_b = true;
  double valMax_in_delta = 1.1;
  double invViscousTau = 1.0 / 0.001;

  VdotSettings() = default;

  void setViscousTau(double tau);

  // The rate at (x, y, z) with, when want is set, its derivatives by x, y and z. Always true.
  bool rate(double x, double y, double z, bool want, double& rate, double& dx, double& dy,
            double& dz) const;
};

std::istream& operator>>(std::istream& in, VdotSettings& s);
std::ostream& operator<<(std::ostream& out, const VdotSettings& s);

} // namespace qb

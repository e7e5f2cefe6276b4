/*
 * Computes a rate from x, y and z as a viscous term plus a switched term, both driven by the gap
 * between a clamped y and x, then multiplies the sum by a factor of x. Derivatives are carried
 * along by the chain rule at each stage. The settings come from brace blocks whose readers also
 * work out the stored products and inverses that the evaluation uses. Code that changes a factor
 * or the viscous time directly must bring those derived values up to date too.
 */
#include "functions/vdotsettings.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "functions/regularizationfunctions.h"
#include "functions/smoothsteps.h"

namespace qb {

namespace {

// Indexed by the shapeT value, so the order and the number of entries must follow the enum.
const char* const kShapeNames[] = {"exp",    "lin",  "linFilter",      "power",
                                   "3rdSmooth", "atan", "infSmooth01_01", "infSmooth0Inf_01"};

const char* const kDoubleFailure = "invalid file format for reading double\n";
const char* const kBooleanFailure = "invalid file format for reading boolean\n";

// Scales atan, whose limit is pi/2, so that the shape tends to 1.
constexpr double kTwoOverPi = 0.6366197723675814;

BlockFailure pausedFailure(const char* message, std::string echo = {}) {
  return BlockFailure(message, BlockStop::Paused, std::move(echo));
}

// Echoes the offending token on the console before stopping; callers rely on it not returning.
[[noreturn]] void failToken(const std::string& token, const char* message) {
  console() << "buf\n" << token << std::endl;
  QB_PAUSED_ERROR(message);
}

double readDouble(std::istream& in) {
  const std::string token = readCommentedToken(in);
  double value = 0.0;
  if (token.empty() || !fromString(token, value)) failToken(token, kDoubleFailure);
  return value;
}

// Only the first character counts; any other leaves the switch as it was.
void readSwitch(std::istream& in, bool& value) {
  const std::string token = readCommentedToken(in);
  if (token.empty()) failToken(token, kBooleanFailure);
  // Case matters: "yes" and "1" turn the switch on, "no" and "0" turn it off, while "true" or "Y"
  // changes nothing.
  if (token[0] == 'y' || token[0] == '1') value = true;
  if (token[0] == 'n' || token[0] == '0') value = false;
}

// max_digits10 digits let a finite double be read back to the same value. The old precision is
// restored so that the caller's stream keeps its format.
void writeDouble(std::ostream& out, const char* key, double value) {
  const auto old = out.precision(std::numeric_limits<double>::max_digits10);
  out << key << ' ' << value << '\n';
  out.precision(old);
}

} // namespace

// The match is exact, including case, and the table index is itself the enum value.
shapeT readShapeType(const std::string& token) {
  for (int k = 0; k < shapeT_SIZE; ++k)
    if (token == kShapeNames[k]) return static_cast<shapeT>(k);
  QB_PAUSED_ERROR("invalid input parameter\n");
}

std::string shapeTypeName(shapeT type) {
  const int k = static_cast<int>(type);
  // The range is checked before indexing, since a cast integer may lie outside the table.
  if (k < 0 || k >= shapeT_SIZE) {
    console() << k << std::endl;
    QB_PAUSED_ERROR("invalid dat\n");
  }
  return kShapeNames[k];
}

ShapedFunction::ShapedFunction() : holder(&globalRegularizationFunctions()) {}

// The shape g and its slope gd are worked out in u = factor_x x and scaled at the end. For x >= 0,
// d is written only with want; without it the caller's value stays.
double ShapedFunction::evaluate(double x, double& d, bool& nonNegative, bool want) const {
  nonNegative = x >= 0.0;
  if (!nonNegative) {
    d = 0.0;
    return 0.0;
  }
  const double u = factor_x * x;
  double g = 0.0, gd = 0.0;
  switch (type) {
  case exp_shape: {
    const double e = std::exp(-u);
    g = 1.0 - e;
    gd = e;
    break;
  }
  case lin_shape:
    g = u;
    gd = 1.0;
    break;
  case linFilter_shape:
    g = holder->unitClamp(u, &gd, want, 1.0);
    break;
  case power_shape: {
    // The power one lower serves both value and slope: with pwr 2 and u 3, q is 3, g is 9 and gd
    // is 6.
    const double q = std::pow(u, pwr - 1.0);
    g = q * u;
    gd = pwr * q;
    break;
  }
  case thirdSmooth_shape:
    // At u = 1 the cubic gives 3 - 2 = 1 with slope 6 (1 - 1) = 0, so value and slope both join
    // the constant branch without a jump.
    if (u < 1.0) {
      g = u * u * (3.0 - 2.0 * u);
      gd = 6.0 * (u - u * u);
    } else {
      g = 1.0;
      gd = 0.0;
    }
    break;
  case atan_shape:
    g = kTwoOverPi * std::atan(u);
    gd = kTwoOverPi / (1.0 + u * u);
    break;
  case infSmooth01_01:
    g = expMinusInverse(u, &gd, want);
    break;
  case infSmooth0Inf_01:
    g = smoothStep01(u, &gd, want);
    break;
  default:
    QB_PAUSED_ERROR("Function not implemented for this case\n");
  }
  // The slope by x needs both factors, one from the output and one from u, hence the stored
  // product.
  if (want) d = factor_xy * gd;
  return factor_y * g;
}

std::istream& operator>>(std::istream& in, ShapedFunction& f) {
  KeywordBlock block("shaped function block");
  block.opening(BlockOpen::Read, pausedFailure("istream should start with {"))
      .endOfInput(pausedFailure(kDoubleFailure, "buf\n"))
      .unknownWords(pausedFailure("invalid option\n", "buf:\t"))
      .key("f0t1", [&](std::istream& is) { f.type = readShapeType(readCommentedToken(is)); })
      .key("factor_x", [&](std::istream& is) { f.factor_x = readDouble(is); })
      .key("factor_y", [&](std::istream& is) { f.factor_y = readDouble(is); })
      .key("pwr", [&](std::istream& is) { f.pwr = readDouble(is); });
  block.read(in);
  // Done after the whole block, so the order of the keys doesn't matter and a factor that was not
  // given still counts with its present value.
  f.factor_xy = f.factor_y * f.factor_x;
  return in;
}

std::ostream& operator<<(std::ostream& out, const ShapedFunction& f) {
  out << "{\n";
  out << "f0t1 " << shapeTypeName(f.type) << '\n';
  writeDouble(out, "factor_x", f.factor_x);
  writeDouble(out, "factor_y", f.factor_y);
  writeDouble(out, "pwr", f.pwr);
  return out << "}\n";
}

// Sets the pair together, because the rate multiplies by the inverse and doesn't look at
// viscous_tau.
void VdotSettings::setViscousTau(double tau) {
  viscous_tau = tau;
  invViscousTau = 1.0 / tau;
}

std::istream& operator>>(std::istream& in, VdotSettings& s) {
  const auto flag = [](bool& target) {
    return KeywordBlock::Handler([&target](std::istream& is) { readSwitch(is, target); });
  };
  const auto real = [](double& target) {
    return KeywordBlock::Handler([&target](std::istream& is) { target = readDouble(is); });
  };
  KeywordBlock block("rate settings block");
  block.opening(BlockOpen::Read, pausedFailure("istream should start with {"))
      .endOfInput(pausedFailure(kDoubleFailure, "buf\n"))
      .unknownWords(pausedFailure("invalid option\n", "buf:\t"))
      .key("vdot_b", flag(s.vdot_b))
      .key("vdot_tau", real(s.vdot_tau))
      .key("vdot_heaviside_epsilon", real(s.vdot_heaviside_epsilon))
      .key("vdot_heaviside_regularizeNegPart_b", flag(s.vdot_heaviside_regularizeNegPart_b))
      .key("vdot_heaviside_regularizePosPart_b", flag(s.vdot_heaviside_regularizePosPart_b))
      .key("vicsous_b", flag(s.vicsous_b))
      .streamKey("viscous_function", s.viscous_function)
      .key("viscous_tau", real(s.viscous_tau))
      .key("bump_b", flag(s.bump_b))
      .key("valMax_in_delta", real(s.valMax_in_delta));
  block.read(in);
  // Recomputed whether or not the block named viscous_tau, so the inverse always matches the field
  // after a read.
  s.invViscousTau = 1.0 / s.viscous_tau;
  return in;
}

std::ostream& operator<<(std::ostream& out, const VdotSettings& s) {
  const auto flag = [&out](const char* key, bool value) {
    out << key << ' ' << (value ? 1 : 0) << '\n';
  };
  out << "{\n";
  flag("vdot_b", s.vdot_b);
  writeDouble(out, "vdot_tau", s.vdot_tau);
  writeDouble(out, "vdot_heaviside_epsilon", s.vdot_heaviside_epsilon);
  flag("vdot_heaviside_regularizeNegPart_b", s.vdot_heaviside_regularizeNegPart_b);
  flag("vdot_heaviside_regularizePosPart_b", s.vdot_heaviside_regularizePosPart_b);
  flag("vicsous_b", s.vicsous_b);
  // No line break is added here, because the nested block ends with its own.
  out << "viscous_function " << s.viscous_function;
  writeDouble(out, "viscous_tau", s.viscous_tau);
  flag("bump_b", s.bump_b);
  writeDouble(out, "valMax_in_delta", s.valMax_in_delta);
  return out << "}\n";
}

bool VdotSettings::rate(double x, double y, double z, bool want, double& rate, double& dx,
                        double& dy, double& dz) const {
  // This one holder does the smoothing for all the terms, even when the viscous term is off.
  const RegularizationFunctions& r = *viscous_function.holder;
  const int U = RegularizationFunctions::kUnitClamp;
  const int P = RegularizationFunctions::kPositivePart;
  rate = dx = dy = dz = 0.0;
  // Clamp y smoothly to [0, valMax]; t is the slope of the clamped value.
  double t = 1.0, yc = y;
  // A limit of zero or less turns the clamp off, leaving yc = y and slope 1. Otherwise the scaling
  // by valMax and its inverse cancel in the derivative, so t needs no further factor.
  if (valMax_in_delta > 0.0) {
    yc = valMax_in_delta * r.evaluateKeyed(U, y / valMax_in_delta, &t, true);
  }
  const double delta = yc - x;

  if (vicsous_b) {
    double pd = 0.0, sd = 0.0;
    bool nonNegative = false;
    const double p = r.evaluateKeyed(P, delta, &pd, true);
    const double s = viscous_function.evaluate(p, sd, nonNegative, want);
    rate = s * invViscousTau;
    if (want) {
      // The slope of the viscous term by delta. As delta = yc - x, the slope by x is its negative
      // and the slope by y takes the factor t.
      const double g = sd * invViscousTau * pd;
      dy = g * t;
      dx = -g;
    }
  }

  if (vdot_b) {
    double H = 0.0, Hd = 0.0;
    if (vdot_heaviside_regularizeNegPart_b) {
      // The ramp's argument runs from 0 to 1 across the smoothed zone. With epsilon 0.01 and both
      // parts smoothed, c is 0.5 and m is 50, so the zone is delta from -0.01 to 0.01. With only
      // the negative part, c is 1 and m is 100, and the zone is -0.01 to 0.
      const double c = vdot_heaviside_regularizePosPart_b ? 0.5 : 1.0;
      const double m = c / vdot_heaviside_epsilon;
      H = r.evaluateKeyed(U, m * delta + c, &Hd, true);
      Hd *= m;
    } else if (vdot_heaviside_regularizePosPart_b) {
      // Here the argument is 0 at delta = 0 and 1 at delta = epsilon, so the ramp lies wholly on
      // the positive side.
      const double m = 1.0 / vdot_heaviside_epsilon;
      H = r.evaluateKeyed(U, m * delta, &Hd, true);
      Hd *= m;
    } else {
      // A sharp step that counts delta = 0 as on. Hd stays 0, so the step adds nothing to dx and
      // dy.
      H = (delta >= 0.0) ? 1.0 : 0.0;
    }
    double b = 0.0, bd = 0.0;
    if (vdot_tau > 0.0) {
      // The positive part of z is taken on the scale rr = 1 / vdot_tau: with vdot_tau 0.001 and z
      // 500 it is evaluated at 0.5 and multiplied by 1000. The scale cancels in bd. A vdot_tau of
      // zero or less uses the exact positive part instead.
      const double rr = 1.0 / vdot_tau;
      b = rr * r.evaluateKeyed(P, z / rr, &bd, true);
    } else if (z > 0.0) {
      b = z;
      bd = 1.0;
    }
    rate += b * H;
    if (want) {
      dy += b * Hd * t;
      dx -= b * Hd;
      dz = bd * H;
    }
  }

  if (bump_b) {
    double fd = 0.0;
    const double f = r.evaluateFixedShape(x, &fd, true);
    // The unscaled rate is kept because the product rule for dx needs it after rate has been
    // overwritten. The factor depends on x alone, so dy and dz are merely multiplied by it.
    const double r0 = rate;
    rate = r0 * f;
    if (want) {
      dy *= f;
      dx = r0 * fd + dx * f;
      dz *= f;
    }
  }
  return true;
}

} // namespace qb

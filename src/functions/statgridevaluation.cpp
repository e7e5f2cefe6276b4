// Evaluation of a statistical grid at points of the problem domain, and its angular modifier.
#include <cmath>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/stlbasedtensors.h"
#include "functions/startupglobals.h"
#include "functions/statisticaldomain.h"

namespace qb {

namespace {

// Turns a point of the problem domain into field values of a grid. interpolate maps the point into
// the grid's box with scaleCoordinates, finds its cell with locate and blends the four cell
// corners by bilinear weights. With an angular modifier, evaluateScalar appends the angle to the
// point, and corner values are multiplied by factors from the modifier's angle grid. That grid
// must be loaded first: buildFakeAngleGrid writes one to a file and loadAngleGrid reads it back.
// Scratch vectors such as m_scaled and m_weights are members, so evaluations of one grid must not
// overlap.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

} // namespace

// ---- bounds and modifier queries ----

void StatGrid::getDomainBounds(std::vector<double>& lower, std::vector<double>& upper) const {
  lower.resize(2);
  upper.resize(2);
  for (int d = 0; d < 2; ++d) {
    lower[static_cast<std::size_t>(d)] = getBound(d, 0);
    upper[static_cast<std::size_t>(d)] = getBound(d, 1);
  }
}

int StatGrid::getFieldType() const {
  return angularModifier ? static_cast<int>(angularModifier->kind) : 2;
}

// With drop the modifier is destroyed, and later evaluations carry no angle factor. Otherwise only
// a fake modifier is rebuilt. The build must come before the load: it writes the file that the
// load reads and switches kind to File, without which loadAngleGrid returns at once.
void StatGrid::refreshAngularModifier(bool drop) {
  if (!angularModifier) return;
  if (drop) {
    angularModifier.reset();
    return;
  }
  if (angularModifier->fake) {
    angularModifier->buildFakeAngleGrid();
    angularModifier->loadAngleGrid(2);
  }
}

// ---- evaluation ----

double StatGrid::evaluateScalar(const std::vector<double>& x, double angle, bool ignoreAngle,
                                int component) const {
  m_point.assign(x.begin(), x.end());
  // The angle goes last, in degrees, because interpolate takes it from the back of the mapped
  // point. It is appended even when ignoreAngle is set; the null modifier then keeps it from being
  // used.
  if (angularModifier) m_point.push_back(angle * kDegreesPerRadian);
  interpolate(component, m_point, m_values,
              ignoreAngle ? nullptr : angularModifier.get());
  return m_values[0];
}

int StatGrid::evaluateValues(const std::vector<double>& x, double, std::vector<double>& values,
                             bool ignoreAngle) const {
  // Values are available here only without the angle: a caller that does not set ignoreAngle gets
  // an input error instead of a result that silently lacks the angle factor.
  if (!ignoreAngle)
    QB_INPUT_ERROR("It seems this function should be updated to take care of angle and "
                   "ignoreAngle parts\n");
  interpolate(-1, x, values, nullptr);
  return static_cast<int>(values.size());
}

int StatGrid::evaluate(const std::vector<double>& x, double angle, std::vector<double>& values,
                       bool ignoreAngle) const {
  return evaluateValues(x, angle, values, ignoreAngle);
}

void StatGrid::scaleCoordinates(const std::vector<double>& x, std::vector<double>& y,
                                XScalingType kind) const {
  // Coordinates from n onward stay as they are. That is how an angle appended behind two
  // coordinates gets through unscaled.
  y.assign(x.begin(), x.end());
  const StatDomainSettings& settings = getStatDomainSettings();
  const std::vector<std::vector<double>>& box = settings.materialDomainBounds;
  if (box.empty()) QB_INPUT_ERROR("ERROR: materialDomainBounds was not set.");
  const int n = settings.numCoordinateComponents;
  if (n < 0 || n > 2) QB_INPUT_ERROR(" coordComponent must be non-negative integer.");
  if (static_cast<int>(box.size()) < n || static_cast<int>(x.size()) < n)
    QB_INPUT_ERROR("materialDomainBounds and the point need " + std::to_string(n) +
                   " coordinates, they hold " + std::to_string(box.size()) + " and " +
                   std::to_string(x.size()) + ".");
  for (int d = 0; d < n; ++d)
    if (box[static_cast<std::size_t>(d)].size() < 2)
      QB_INPUT_ERROR("materialDomainBounds of direction " + std::to_string(d) +
                     " needs a lower and an upper bound.");

  // Starts the running minimum far above ordinary ratios. UScale takes the smallest ratio of grid
  // length to box length for all directions, which keeps proportions and fits the mapped box into
  // the grid: a 1 x 1 grid and a 2 x 4 box give 0.5 and 0.25, so both directions use 0.25.
  double uniform = 8.988465674311579e307;
  if (kind == UScale)
    for (int d = 0; d < n; ++d) {
      const std::vector<double>& b = box[static_cast<std::size_t>(d)];
      uniform = std::min(uniform, getLength(d) / (b[1] - b[0]));
    }
  for (int d = 0; d < n; ++d) {
    const std::vector<double>& b = box[static_cast<std::size_t>(d)];
    const double f = kind == NUScale ? getLength(d) / (b[1] - b[0]) : uniform;
    // The box's lower bound lands on the grid's lower bound. With box 10 to 14, grid 0 to 1 and
    // factor 0.25, x = 12 becomes (12 - 10) * 0.25 + 0 = 0.5.
    y[static_cast<std::size_t>(d)] = (x[static_cast<std::size_t>(d)] - b[0]) * f + getBound(d, 0);
  }
}

// Pulls a value within 1e-5 of the grid length from a bound onto that bound, so that rounding in
// the mapping does not push an edge point outside. checkInDomain uses the same tolerance; change
// both together, or values accepted there would reach locate unsnapped.
double StatGrid::snapToBounds(double v, int direction) const {
  const double tol = getLength(direction) * 1e-5;
  const double lower = getBound(direction, 0), upper = getBound(direction, 1);
  if (std::fabs(v - lower) <= tol) return lower;
  if (std::fabs(v - upper) <= tol) return upper;
  return v;
}

void StatGrid::checkInDomain(double v, int direction) const {
  const double tol = getLength(direction) * 1e-5;
  const double lower = getBound(direction, 0), upper = getBound(direction, 1);
  if ((v < lower && lower - v > tol) || (v > upper && v - upper > tol)) {
    std::ostringstream text;
    text << "Value:= [" << v << "] is out of domain limits [" << lower << ", " << upper
         << "] in direction " << direction << "\n";
    QB_INPUT_ERROR(text.str());
  }
}

// Finds the cell along one direction and the position inside it, from 0 to 1, assuming evenly
// spaced points. Five points over 0 to 1 make four cells of 0.25: v = 0.6 gives t = 2.4, so cell 2
// and fraction 0.4, while v = 1 gives t = 4, moved back to cell 3 with fraction 1.
void StatGrid::locate(double v, int direction, int& cell, double& fraction) const {
  const double s = snapToBounds(v, direction);
  checkInDomain(v, direction);
  const int cells = getNumPoints(direction) - 1;
  if (cells < 1) QB_INPUT_ERROR("not a valid number of grid elements to perform operation.");
  const double len = getLength(direction);
  const double h = len / cells;
  const double t = (s - getBound(direction, 0)) / h;
  cell = static_cast<int>(std::floor(t));
  // A point on the upper bound lies in the last cell.
  if (cell == static_cast<int>(len / h)) --cell;
  fraction = t - cell;
  // An excess of up to 1e-6 counts as rounding and is clamped to 0 or 1, which keeps the bilinear
  // weights from going negative. A larger one is printed and ends in an input error.
  if (fraction < 0.0 || fraction > 1.0) {
    const double excess = fraction < 0.0 ? -fraction : fraction - 1.0;
    if (excess > 1e-6) {
      console() << fraction << std::endl;
      QB_INPUT_ERROR("Invalid calculation\n");
    }
    fraction = fraction < 0.0 ? 0.0 : 1.0;
  }
}

void StatGrid::interpolate(int c, const std::vector<double>& x, std::vector<double>& out,
                           const AngularModifier* modifier) const {
  scaleCoordinates(x, m_scaled, xScaling);
  const std::vector<double>& y = m_scaled;
  // A scaled grid with a negative scale is a constant field: scale = -2.5 yields the single value
  // 2.5. The return comes before locate, so neither grid points nor a position inside the grid are
  // needed.
  if (scaled && scale < 0.0) {
    out.assign(1, -scale);
    return;
  }

  int k[2] = {0, 0};
  double r[2] = {0.0, 0.0};
  for (int d = 0; d < 2; ++d) locate(y[static_cast<std::size_t>(d)], d, k[d], r[d]);
  // The corners run around the cell: (0,0), (1,0), (1,1), (0,1). The weights below and the angle
  // grid's corners keep this order, since they are combined by index.
  const StatGridPoint* corner[4] = {&pointAt(k[0], k[1]), &pointAt(k[0] + 1, k[1]),
                                    &pointAt(k[0] + 1, k[1] + 1), &pointAt(k[0], k[1] + 1)};
  m_weights.resize(4);
  // Each weight is the share of the opposite part of the cell, and the four add up to 1. For r =
  // (0.25, 0.5) they are 0.375, 0.125, 0.125 and 0.375.
  m_weights[0] = (1.0 - r[0]) * (1.0 - r[1]);
  m_weights[1] = r[0] * (1.0 - r[1]);
  m_weights[2] = r[0] * r[1];
  m_weights[3] = (1.0 - r[0]) * r[1];

  double angular[4] = {1.0, 1.0, 1.0, 1.0};
  if (modifier != nullptr) {
    const StatGrid* g = modifier->angleGrid.get();
    if (g == nullptr || !g->loaded)
      QB_INPUT_ERROR("an angle-dependent evaluation needs the angle grid of its modifier (kind " +
                     std::to_string(static_cast<int>(modifier->kind)) + ", file " +
                     modifier->fileName + "), which is not loaded.");
    int a[2] = {0, 0};
    double unused = 0.0;
    // The angle grid is searched with the point already mapped for the field grid, so both grids
    // must use the same coordinates. Only the cell is kept; the blend uses the field grid's
    // weights.
    for (int d = 0; d < 2; ++d) g->locate(y[static_cast<std::size_t>(d)], d, a[d], unused);
    const AngleWeights w = modifier->angleWeights(y.back());
    const StatGridPoint* q[4] = {&g->pointAt(a[0], a[1]), &g->pointAt(a[0] + 1, a[1]),
                                 &g->pointAt(a[0] + 1, a[1] + 1), &g->pointAt(a[0], a[1] + 1)};
    // The values of an angle grid point are factors by sample angle, not field components. Each
    // corner mixes the two samples around the requested angle.
    for (int n = 0; n < 4; ++n)
      angular[n] = w.w0 * q[n]->valueAt(w.k0) + w.w1 * q[n]->valueAt(w.k1);
  }

  const int m = static_cast<int>(pointAt(0, 0).values.size());
  if (m == 0 || c >= m) QB_INPUT_ERROR("no grid point data to interpolate.");
  out.resize(static_cast<std::size_t>(m));
  // A caller's c of -1 passes the check above, as no single component is asked for; fieldIndex
  // must still name an existing component.
  if (fieldIndex >= m) QB_INPUT_ERROR("Index out of range.");
  m_corners.resize(4);
  for (int comp = 0; comp < m; ++comp) {
    const double ratio = meanRatio(comp);
    for (int n = 0; n < 4; ++n) {
      // A negative scale that is not marked as scaled replaces the corner value by -scale, but the
      // mean ratio and the angle factor still apply to it.
      const double v = scale < 0.0 ? -scale : corner[n]->valueAt(comp);
      m_corners[static_cast<std::size_t>(n)] = v * ratio * angular[n];
    }
    out[static_cast<std::size_t>(comp)] = innerProduct(m_weights, m_corners);
  }
}

// ---- angle function and modifier ----

std::istream& AngleFunctionDefault::read(std::istream& in) {
  readVector(in, parameters, "[", "]");
  // Leaves exactly two parameters, as evaluate indexes both without a check: missing ones become 0
  // and surplus ones are dropped.
  parameters.resize(2, 0.0);
  return in;
}

// Takes the angle in degrees and repeats every 180 of them. With parameters 0.3 and 0 the factor
// is 0.7 at 0 degrees and 1.3 at 90.
double AngleFunctionDefault::evaluate(const std::vector<double>& x) {
  if (x.empty()) QB_INPUT_ERROR("Input must be atleast of dimension => 1.");
  return 1.0 - parameters[0] * std::cos(2.0 * (x[0] - parameters[1]) * kRadiansPerDegree);
}

std::istream& readAngularModifier(std::istream& in, AngularModifier& modifier) {
  if (!in.good()) QB_INPUT_ERROR("bad input stream object.");
  KeywordBlock block("angular modifier block");
  block
      .opening(BlockOpen::Read,
               BlockFailure([](const std::string& word) {
                 return "buf:{" + word + "}\n block must begin with '{'.";
               }, BlockStop::InputError))
      .endOfInput(BlockFailure("end of input while reading the closing } of the angular modifier "
                               "block",
                               BlockStop::InputError))
      .unknownWords(BlockFailure(
          [](const std::string& word) { return "buf:{" + word + "}\n invalid option."; },
          BlockStop::InputError))
      .values(BlockValues::Required)
      .key("-file",
           [&modifier](std::istream& s) {
             modifier.fileName = readRequired<std::string>(s, "-file");
             modifier.kind = AngularModifierKind::File;
             renumberFileName(modifier.fileName);
           })
      .key("-increm",
           [&modifier](std::istream& s) {
             modifier.increments = std::make_unique<RangeIncrement>(0.0, 1.0, 0.0);
             modifier.increments->read(s, "{", "}");
           })
      .key("-func",
           [&modifier](std::istream& s) {
             auto f = std::make_unique<AngleFunctionDefault>();
             f->read(s);
             modifier.function = std::move(f);
           })
      .key("-fake", modifier.fake);
  block.read(in);
  // Set after the whole block is read, so that -fake wins over the File kind set by -file wherever
  // the two words stand. The file name is kept: the fake grid is written to it.
  if (modifier.fake) modifier.kind = AngularModifierKind::Fake;
  return in;
}

// Writes an angle grid with the owner's points, where every point holds the same list of factors,
// one for each sample angle. It needs the owner, the increments and the function beforehand. The
// stream closes on return, so the data is in the file before loadAngleGrid opens it.
void AngularModifier::buildFakeAngleGrid() {
  if (owner == nullptr)
    QB_INPUT_ERROR("Reference grid must be defined to construct fake angle grid.");
  if (!increments)
    QB_INPUT_ERROR("Increment Specs '-increm'  must be defined to construct fake angle grid.");
  if (!function)
    QB_INPUT_ERROR("Angular function '-func'  must be defined to construct fake angle grid.");
  StatGrid copy(*owner);
  // The copy holds angle factors, not field values: the owner's mean ratio must not touch them.
  copy.meanScaling = false;
  std::vector<double> factors;
  for (double angle : increments->values) factors.push_back(function->evaluate({angle}));
  for (auto& row : copy.points)
    for (StatGridPoint& p : row) p.values = factors;
  const bool binary = getExtension(fileName) == "bin";
  std::ofstream file(fileName, binary ? std::ios::out | std::ios::binary : std::ios::out);
  if (!file.is_open()) QB_INPUT_ERROR("Cannot open angle grid file for writing: " + fileName);
  copy.writeFile(file, binary ? 1 : 0);
  kind = AngularModifierKind::File;
}

// Does nothing for other kinds or the name "none". The extension "bin" selects the binary format,
// as in buildFakeAngleGrid; any other name is read with textHint.
void AngularModifier::loadAngleGrid(int textHint) {
  if (kind != AngularModifierKind::File || fileName == "none") return;
  angleGrid = std::make_unique<StatGrid>();
  const bool binary = getExtension(fileName) == "bin";
  std::ifstream file(fileName, binary ? std::ios::in | std::ios::binary : std::ios::in);
  if (!file.is_open()) QB_INPUT_ERROR("Cannot open angle grid file " + fileName);
  angleGrid->readFile(file, binary ? 1 : textHint, 1.0);
}

AngleWeights AngularModifier::angleWeights(double thetaDegrees) const {
  if (kind != AngularModifierKind::Fake && kind != AngularModifierKind::File)
    QB_INPUT_ERROR("Function not implemented for angular modifier type:= " +
                   std::to_string(static_cast<int>(kind)) + "\n");
  if (!increments)
    QB_INPUT_ERROR("the angle weights need the sample angles '-increm' of the angular modifier.");
  const double lo = std::min(increments->start, increments->end);
  const double hi = std::max(increments->start, increments->end);
  if (!(hi > lo) || increments->increment == 0.0)
    QB_INPUT_ERROR("the sample angles of the angular modifier span no range.");
  // The angle is wrapped into the sampled range and counted in steps. With samples from 0 to 360
  // in steps of 10, 365 degrees wraps to 5, so t = 0.5 and samples 0 and 1 each get weight 0.5.
  const double t = std::fmod(thetaDegrees - lo, hi - lo) / increments->increment;
  int k = static_cast<int>(std::floor(t));
  if (k < 0) {
    if (t < -1e-5) QB_INPUT_ERROR("Doesn't seem to be finite precision error\n");
    k = 0;
  }
  AngleWeights w;
  w.w1 = t - k;
  w.w0 = 1.0 - w.w1;
  w.k0 = k;
  // Behind the last sample the first one follows, closing the circle: with 36 samples and t =
  // 35.5, sample 35 is mixed with sample 0.
  w.k1 = k + 1 == increments->count ? 0 : k + 1;
  return w;
}

}  // namespace qb

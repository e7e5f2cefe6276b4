/*
 * Turns tensors stored at quadrature points into integrals, averages, error norms and text tables.
 * A computer keeps its results in four groups: 0 and 2 are weighted sums of point integrands, 1
 * holds averages derived from 0, and 3 holds norms derived from 2. The order of calls matters:
 * setUpGroups sizes the groups, preparePointTable and computePoint fill a point's own table,
 * accumulatePoint adds it to the integrals, Compute_grp derives groups 1 and 3, and writeRow
 * prints. Field positions found at the first point are reused for later ones. An empty tensor
 * marks a quantity the data did not supply, and accumulation and output skip it. A linear
 * manufactured elastic field supplies points whose results can be worked out by hand.
 */
#include "postprocess/ppoutputcalculators.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "common/fatalerror.h"

namespace qb {

namespace {

// Matrix A of the manufactured field u = A x. It is deliberately unsymmetric, so a full gradient
// and its symmetric part differ: the off-diagonal entries 1 and 0 become 0.5 and 0.5 in the
// strain.
const double kA[2][2] = {{2.0, 1.0}, {0.0, 3.0}};

// Plane-strain constants for E = 2.0, nu = 0.3: c = E / ((1 + nu)(1 - 2 nu)).
struct PlaneStrain {
  // With these constants c is 2 / (1.3 * 0.4) = 3.846, giving c11 = 2.692, c12 = 1.154 and c33 =
  // 1.538. c33 equals E / (1 + nu), so it multiplies the tensor shear strain and not the
  // engineering one, which is twice as large.
  double c11, c12, c33;
  PlaneStrain() {
    const double E = 2.0, nu = 0.3;
    const double c = E / ((1.0 + nu) * (1.0 - 2.0 * nu));
    c11 = (1.0 - nu) * c;
    c12 = nu * c;
    c33 = (1.0 - 2.0 * nu) * c;
  }
};

const PlaneStrain& planeStrain() {
  static const PlaneStrain constants;
  return constants;
}

// Finds the row of rawTensorsAll that holds a field's value. A missing key and a position outside
// 0 to n - 1 are both fatal, because callers index with the result without checking it again.
int positionOf(const PP_FldPosMap& maps, int field) {
  const PhyFldC key(field, Val);
  const auto it = maps.phyName2Pos.find(key);
  if (it == maps.phyName2Pos.end()) {
    std::ostringstream message;
    message << "manufactured point data: no position for " << key << "\n";
    QB_FATAL(message.str());
  }
  // The number of map entries is also the number of rows setFakeElasticPointData allocates, so a
  // position that passes this test is a valid row there.
  const int n = static_cast<int>(maps.phyName2Pos.size());
  if (it->second < 0 || it->second >= n) {
    std::ostringstream message;
    message << "manufactured point data: position " << it->second << " of " << key
            << " is outside the " << n << " field positions\n";
    QB_FATAL(message.str());
  }
  return it->second;
}

}  // namespace

// Evaluates the manufactured fields at one point. At x = (1, 1) and t = 1 the displacement and
// velocity are both (3, 3), the strain has diagonal 2, 3 and shear 0.5, and the stress has
// diagonal 8.846, 10.385 and shear 0.769. Strain, stress and velocity gradient do not depend on x,
// so their averages over a region equal their point values.
void fakeFieldValues(const blitz::Array<double, 1>& x, double t, FakeElasticFields& out) {
  if (x.extent(0) < 2) QB_FATAL("manufactured fields need two coordinates\n");
  const double x0 = x(0), x1 = x(1);

  out.displacement.setOrderDimType(1, 2, tenFULL);
  out.velocity.setOrderDimType(1, 2, tenFULL);
  for (int i = 0; i < 2; ++i) {
    const double u = kA[i][0] * x0 + kA[i][1] * x1;
    out.displacement(i) = u;
    out.velocity(i) = t * u;
  }

  out.strain.setOrderDimType(2, 2, tenSYM);
  out.strain(0, 0) = t * kA[0][0];
  out.strain(1, 1) = t * kA[1][1];
  // Symmetric storage keeps one off-diagonal component, so setting (0, 1) also gives (1, 0).
  out.strain(0, 1) = t * 0.5 * (kA[0][1] + kA[1][0]);

  const PlaneStrain& c = planeStrain();
  out.stress.setOrderDimType(2, 2, tenSYM);
  out.stress(0, 0) = c.c11 * out.strain(0, 0) + c.c12 * out.strain(1, 1);
  out.stress(1, 1) = c.c12 * out.strain(0, 0) + c.c11 * out.strain(1, 1);
  out.stress(0, 1) = c.c33 * out.strain(0, 1);

  // The gradient of v = t A x, every entry kept.
  out.velocityGradient.setOrderDimType(2, 2, tenFULL);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) out.velocityGradient(i, j) = t * kA[i][j];
}

// Fills a point as if the fields had been read from stored data: coordinates, time, normal and one
// tensor per field slot. Positions are resolved before the point is touched, so a map that lacks a
// field is reported first. A facet point needs a normal; for an interior point the normal is
// ignored.
void setFakeElasticPointData(const blitz::Array<double, 1>& x, double t, PP_PtData& point,
                             const PP_FldPosMap& maps, const std::vector<double>* normal,
                             bool isFacet) {
  if (x.extent(0) < 2) QB_FATAL("manufactured point data needs two coordinates\n");
  if (isFacet && normal == nullptr) QB_FATAL("manufactured point data: facet point without a normal\n");
  // Looked up on every call: each call's map decides where its fields go.
  const int posDisp = positionOf(maps, pf_Disp);
  const int posVel = positionOf(maps, pf_Vel);
  const int posStrain = positionOf(maps, pf_StrnL);
  const int posStress = positionOf(maps, pf_StrsL);

  if (point.X.extent(0) != x.extent(0)) point.X.resize(x.extent(0));
  for (int i = 0; i < x.extent(0); ++i) point.X(i) = x(i);
  point.t = t;
  // The caller may pass the point's own normal, in which case there is nothing to copy.
  if (isFacet && normal != &point.spatialNormal) point.spatialNormal = *normal;

  const std::size_t n = maps.phyName2Pos.size();
  point.rawTensorsAll.resize(n);
  // The slot constants used as second index, such as Val and DX, must stay below this row length.
  for (auto& row : point.rawTensorsAll) row.resize(11);

  FakeElasticFields f;
  fakeFieldValues(x, t, f);
  point.rawTensorsAll[posDisp][Val] = f.displacement;
  point.rawTensorsAll[posVel][Val] = f.velocity;
  // The velocity gradient is stored for interior points only, where the stress power integrand
  // reads it.
  if (!isFacet) point.rawTensorsAll[posVel][DX] = f.velocityGradient;
  point.rawTensorsAll[posStrain][Val] = f.strain;
  point.rawTensorsAll[posStress][Val] = f.stress;

  // One integrand table per point, which addFakePoint then takes as element 0.
  point.integrandTables.resize(1);
}

}  // namespace qb

// ===================================================================================================
// Integrand computers

namespace qb {

namespace {

// Returns null for a position outside the point's rows. This lets -1 stand for an absent field
// throughout the computers, with no separate test before a lookup.
const std::vector<vTensor<double>>* slotsAt(const PP_PtData& point, int position) {
  if (position < 0 || position >= static_cast<int>(point.rawTensorsAll.size())) return nullptr;
  return &point.rawTensorsAll[static_cast<std::size_t>(position)];
}

// The slot's tensor, or null when the position or the slot holds none.
const vTensor<double>* slotTensor(const PP_PtData& point, int position, int slot) {
  const std::vector<vTensor<double>>* slots = slotsAt(point, position);
  if (slots == nullptr || slot < 0 || slot >= static_cast<int>(slots->size())) return nullptr;
  const vTensor<double>& t = (*slots)[static_cast<std::size_t>(slot)];
  return t.isEmpty() ? nullptr : &t;
}

bool slotSet(const PP_PtData& point, int position, int slot) {
  return slotTensor(point, position, slot) != nullptr;
}

// dst := a copy of src, in dst's storage when it has src's shape.
void copyInto(vTensor<double>& dst, const vTensor<double>& src) {
  // Reusing the storage avoids an allocation at each quadrature point when the same table is
  // filled repeatedly.
  if (dst.sameShape(src)) dst.assignValues(src);
  else dst = src;
}

// dst := the scalar value, in dst's storage when it is a scalar.
void setScalar(vTensor<double>& dst, double value) {
  if (dst.isEmpty() || dst.getOrder() != 0) dst.setOrderType(0, tenFULL);
  dst() = value;
}

// dst := a zero tensor of this order, type and uniform size, in dst's storage when it has them.
void shapeInto(vTensor<double>& dst, int order, tTensorType type, int n) {
  // The extents are compared only after the order and type match, and the second one only for
  // order 2 or more, where it is meaningful. Either way the result is zeroed, so callers may add
  // into it.
  if (!dst.isEmpty() && dst.getOrder() == order && dst.tensorType == type &&
      dst.data->dimensionEntries()[0] == n && (order < 2 || dst.data->dimensionEntries()[1] == n)) {
    dst.setValue(0.0);
    return;
  }
  dst.setOrderDimType(order, n, type);
  dst.setValue(0.0);
}

// A scalar counts as one component, so loops over value[i] run once for it.
int firstDimension(const vTensor<double>& t) {
  return t.getOrder() == 0 ? 1 : t.data->dimensionEntries()[0];
}

// The full contraction a : b of two tensors of one order (the inner product of the tensor
// library): off-diagonal components of a symmetric pair count twice; for order-2 tensors of
// different storage the sum runs over a's index ranges, which b must cover.
double contraction(const vTensor<double>& a, const vTensor<double>& b) {
  const int order = a.getOrder();
  if (order != b.getOrder()) QB_FATAL(" the tensors are of different orders");
  double sum = 0.0;
  // Tensors of different storage, such as a symmetric stress and a full velocity gradient, cannot
  // be summed over their packed components, so they are read through (i, j). A negative second
  // extent is taken as a square tensor. With the manufactured stress at t = 1 the sum is 8.846 * 2
  // + 0.769 * 1 + 0.769 * 0 + 10.385 * 3 = 49.615.
  if (a.tensorType != b.tensorType) {
    if (order != 2) QB_FATAL("The function should be updated\n");
    const int* da = a.data->dimensionEntries();
    const int* db = b.data->dimensionEntries();
    const int ra = da[0], ca = da[1] < 0 ? da[0] : da[1];
    const int rb = db[0], cb = db[1] < 0 ? db[0] : db[1];
    if (rb < ra || cb < ca)
      QB_FATAL("inner product: the second tensor is smaller than the first\n");
    for (int i = 0; i < ra; ++i)
      for (int j = 0; j < ca; ++j) sum += a(i, j) * b(i, j);
    return sum;
  }
  const int na = a.numComponents(), nb = b.numComponents();
  if (na != nb && order > 1) QB_FATAL(" the tensors are of different sizes");
  // The sizes can differ here only for order 1 or lower, and then the extra components of the
  // longer tensor are left out.
  const int n = std::min(na, nb);
  const double* pa = a.data->components();
  const double* pb = b.data->components();
  const vTensorKind kind = a.data->kind();
  if (kind == vTensorKind::symMatrix) {
    // Packed lower triangle row by row: the off-diagonal components count twice.
    const int rows = a.data->dimensionEntries()[0];
    // f walks the packed components while r and c track the matching indices: (0,0), (1,0), (1,1)
    // for two rows. Strain (2, 0.5, 3) with stress (8.846, 0.769, 10.385) gives 17.692 + 2 *
    // 0.3846 + 31.154 = 49.615; without the factor 2 one of the two shear products would be lost.
    for (int r = 0, f = 0; r < rows; ++r)
      for (int c = 0; c <= r; ++c, ++f) sum += (c == r ? 1.0 : 2.0) * pa[f] * pb[f];
    return sum;
  }
  if (kind == vTensorKind::scalar || kind == vTensorKind::vector || kind == vTensorKind::matrix) {
    for (int i = 0; i < n; ++i) sum += pa[i] * pb[i];
    return sum;
  }
  // Other storage kinds have no fixed layout known here, so the tensor itself says how many times
  // each stored component counts.
  for (int i = 0; i < n; ++i) sum += a.data->symmetryFactor(i) * a[i] * b[i];
  return sum;
}

// The first component, 0 for an empty entry.
double firstComponent(const vTensor<double>& t) { return t.isEmpty() ? 0.0 : t[0]; }

// The symmetric order-2 tensor of G's first dimension: G's diagonal, and the mean of (j, k) and
// (k, j) off it.
vTensor<double> symmetricPartOf(const vTensor<double>& G) {
  // Only the leading n x n block is read, so G needs at least as many columns as rows.
  const int n = firstDimension(G);
  vTensor<double> out;
  out.setOrderDimType(2, n, tenSYM);
  out.setValue(0.0);
  for (int j = 0; j < n; ++j) {
    out(j, j) = G(j, j);
    for (int k = 0; k < j; ++k) out(j, k) = (G(j, k) + G(k, j)) * 0.5;
  }
  return out;
}

vTensor<double>& entry(TensorTable& table, int row, int column) { return table.at(row, column); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Base

void PPSimpIntegrandComputer::setIntegrandNames() {
  // Creates blank name lists of the right length for groups that have none yet and leaves filled
  // lists alone. The derived classes call this first and then overwrite the blanks through
  // writeNames.
  for (int k = 0; k < 4; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    if (!names[kk].empty()) continue;
    const std::size_t n = k < integrals.numRows ? integrals.rows[kk].size() : 0;
    names[kk].assign(n, std::string());
    latexNames[kk].assign(n, std::string());
  }
}

// Writes name and LaTeX pairs by column, so the order of the entries has to match the column
// numbers used by the Compute functions. Entries beyond the group's size are dropped, and a group
// of size zero, such as the error groups without a reference, gets no names at all.
void PPSimpIntegrandComputer::writeNames(
    int kind, const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::size_t k = static_cast<std::size_t>(kind);
  if (names[k].empty()) return;
  if (latexNames[k].size() < names[k].size()) latexNames[k].resize(names[k].size());
  for (std::size_t c = 0; c < entries.size() && c < names[k].size(); ++c) {
    names[k][c] = entries[c].first;
    latexNames[k][c] = entries[c].second;
  }
}

// Dispatches the two derived groups. Both divide finished integrals, so this belongs after the
// last accumulatePoint; groups 0 and 2 come from computePoint and are rejected here.
void PPSimpIntegrandComputer::Compute_grp(const std::vector<double>& schemeValues, int kind,
                                          double ownMeasure, double normalisingMeasure,
                                          double regionMeasure) {
  if (kind == 1) Compute_grp1(schemeValues, ownMeasure, normalisingMeasure, regionMeasure);
  else if (kind == 3) Compute_grp3(ownMeasure, normalisingMeasure, regionMeasure);
  else QB_FATAL("Invalid grp");
}

// Does nothing by default, so a computer without reference errors, such as the damage one, need
// not override it.
void PPSimpIntegrandComputer::Compute_pr_int2(const PP_PtData&, TensorTable&, const PP_FldPosMap&) {}

void PPSimpIntegrandComputer::Compute_grp3(double, double, double) {}

// Sizes the four groups of the integral table. hasReference must be set beforehand, because it
// decides whether the error groups 2 and 3 get columns, and getGroupSizes must deliver four sizes.
void PPSimpIntegrandComputer::setUpGroups(bool withLists) {
  std::vector<int> sizes;
  getGroupSizes(sizes);
  if (!hasReference) sizes[2] = sizes[3] = 0;
  integrals.sizes = sizes;
  integrals.resizeRows();
  // Without lists the names and written flags are left as they are; setIntegrandNames and
  // writeHeader size them when output starts.
  if (!withLists) return;
  for (std::size_t k = 0; k < 4; ++k) {
    names[k].assign(static_cast<std::size_t>(sizes[k]), std::string());
    latexNames[k].assign(static_cast<std::size_t>(sizes[k]), std::string());
    writtenColumns[k].assign(static_cast<std::size_t>(sizes[k]), false);
  }
}

void PPSimpIntegrandComputer::setOutputOptions(const std::string& prefix, bool latex) {
  namePrefix = prefix;
  printLatexNames = latex;
}

// Gives the point table the same group sizes as the integrals, so that a (group, column) pair
// means the same in both when accumulatePoint adds them.
void PPSimpIntegrandComputer::preparePointTable(TensorTable& pointTable) const {
  pointTable.sizes = integrals.sizes;
  pointTable.resizeRows();
}

// Fills group 0 or 2 of a point's table. It does not change the integrals, so accumulatePoint has
// to follow once the wanted groups are filled.
void PPSimpIntegrandComputer::computePoint(const PP_PtData& point, TensorTable& pointTable,
                                           int kind, const PP_FldPosMap& map) {
  // The first point decides for the computer's lifetime which fields exist and where. Later points
  // must use the same map layout and fill the same slots; a clone inherits both the flag and the
  // positions.
  if (!indicesSet) {
    setFieldIndices(point, map);
    indicesSet = true;
  }
  if (kind == 0) Compute_pr_int(point, pointTable, map);
  else if (kind == 2) Compute_pr_int2(point, pointTable, map);
  else QB_FATAL("Invalid grp");
}

// Adds weight times the point's integrands to the integrals of the groups listed in intIndices.
// Call it once per point, since each call also raises the point count and the measure, even if the
// table is empty.
void PPSimpIntegrandComputer::accumulatePoint(const TensorTable& pointTable, double weight) {
  ++quadPtCntr;
  totalMeasure += weight;
  for (int g : intIndices) {
    if (g < 0 || g >= pointTable.numRows) continue;
    const std::vector<vTensor<double>>& row = pointTable.rows[static_cast<std::size_t>(g)];
    for (int c = 0; c < static_cast<int>(row.size()); ++c) {
      const vTensor<double>& P = row[static_cast<std::size_t>(c)];
      if (P.isEmpty()) continue;
      vTensor<double>& I = integrals.at(g, c);
      // The first contribution creates the integral with the shape of the integrand. A column that
      // no point fills therefore stays empty and is later left out of the averages and the output.
      if (I.isEmpty()) {
        I = weight * P;
        continue;
      }
      // Adding on the raw components is valid only while every point gives this column the same
      // storage; equal component counts are what is checked.
      const int n = I.data->storedCount();
      QB_CHECK(P.data->storedCount() == n, "(numcompi != numcompo)");
      double* sum = I.data->components();
      const double* value = P.data->components();
      for (int e = 0; e < n; ++e) sum[e] += weight * value[e];
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Solid

void PPSimpIntegrandComputer_SL::setFieldIndices(const PP_PtData& point, const PP_FldPosMap& map) {
  // Locates the solid fields. Stress and the energies are reset to -1 when their slot is empty, so
  // a nonnegative position means that the first point really held a value.
  stressPos = map.position(stressKey);
  if (!slotSet(point, stressPos, ctp_val)) stressPos = -1;
  strainPos = map.position(strainKey);
  displacementPos = map.position(displacementKey);
  velocityPos = map.position(velocityKey);
  strainEnergyPos = map.position(strainEnergyKey);
  if (!slotSet(point, strainEnergyPos, ctp_val)) strainEnergyPos = -1;
  kineticEnergyPos = map.position(kineticEnergyKey);
  if (!slotSet(point, kineticEnergyPos, ctp_val)) kineticEnergyPos = -1;

  // A stored strain is preferred, and the strain slot of the displacement is the fallback. The
  // pair holds the position and the slot, so Compute_pr_int reads either in the same way. Velocity
  // and its gradient follow the same scheme, falling back to the time derivative slots of the
  // displacement.
  if (strainPos >= 0 && slotSet(point, strainPos, ctp_val)) strainSource = {{strainPos, ctp_val}};
  else if (displacementPos >= 0 && slotSet(point, displacementPos, ctp_SDX))
    strainSource = {{displacementPos, ctp_SDX}};
  if (velocityPos >= 0 && slotSet(point, velocityPos, ctp_val))
    velocitySource = {{velocityPos, ctp_val}};
  else if (displacementPos >= 0 && slotSet(point, displacementPos, ctp_DT))
    velocitySource = {{displacementPos, ctp_DT}};
  if (velocityPos >= 0 && slotSet(point, velocityPos, ctp_DX))
    velocityGradientSource = {{velocityPos, ctp_DX}};
  else if (displacementPos >= 0 && slotSet(point, displacementPos, ctp_DTDX))
    velocityGradientSource = {{displacementPos, ctp_DTDX}};
  // Both are needed for the strain energy by contraction. The total energy also needs a kinetic
  // energy, for which there is no fallback.
  strainAndStressPresent = strainSource[0] >= 0 && stressPos >= 0;
  energiesComplete = strainAndStressPresent && kineticEnergyPos >= 0;
}

// Removes s0 times the stored eigenstrain from an average strain in place. It must run once per
// freshly assigned average, because a second call on the same tensor would subtract it again. Only
// the lower triangle is visited, as symmetric storage shares each off-diagonal component.
void PPSimpIntegrandComputer_SL::subtractEigenStrain(vTensor<double>& result, double s0) const {
  if (!eigenStrainGiven || result.isEmpty()) return;
  // A 3 x 3 eigenstrain (no components given, only a scale) meets a smaller strain: its part
  // inside the strain's range is taken.
  const int n = std::min(eigenStrainDim, firstDimension(result));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) result(i, j) -= eigenStrain(i, j) * s0;
}

std::string eigenStrainFileName(const std::string& name) {
  // The file sits beside the output directory: "run/output/a" gives "run/EigenStrainOut.txt".
  // Without "/output/" in the name the file name is appended directly with no separator, so
  // "run/a" gives "run/aEigenStrainOut.txt".
  const std::size_t at = name.find("/output/");
  if (at != std::string::npos) return name.substr(0, at) + "/EigenStrainOut.txt";
  return name + "EigenStrainOut.txt";
}

void PPSimpIntegrandComputer_SL::readEigenStrain(const std::string& dataFileNameWOExt) {
  // Working tensor: the 3 x 3 identity.
  double E[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  int dim = 3;
  bool given = false;
  double scale = 0.0;
  const std::string path = eigenStrainFileName(dataFileNameWOExt);
  std::ifstream in(path);
  // A file that cannot be opened is no error: the eigenstrain is then a zero tensor marked as not
  // given, and subtractEigenStrain returns at once.
  if (in) {
    std::string token;
    auto number = [&](double& v) {
      if (!(in >> v))
        QB_FATAL("the eigenstrain file " + path + " holds a value that is no number\n");
    };
    bool found = false;
    while (in >> token)
      if (token == "activeESComponents") {
        found = true;
        break;
      }
    // One token between the keyword and the component count is read and ignored.
    if (found && in >> token) {
      int count = 0;
      if (!(in >> count))
        QB_FATAL("the eigenstrain file " + path + " gives no component count\n");
      // The count fixes the dimension: 1 gives one component, 3 gives a plane tensor in the order
      // (0,0), (1,1), (0,1). Any count other than 1, 3 or 6 reads no components and keeps the 3 x
      // 3 identity, so the scale alone gives an isotropic eigenstrain.
      if (count == 1) {
        dim = 1;
        number(E[0][0]);
      } else if (count == 3) {
        dim = 2;
        number(E[0][0]);
        number(E[1][1]);
        number(E[0][1]);
      } else if (count == 6) {
        dim = 3;
        number(E[0][0]);
        number(E[1][1]);
        number(E[2][2]);
        number(E[0][1]);
        number(E[1][2]);
        number(E[2][0]);
        // The order of the six components is not known for sure: a deliberate guard.
        QB_FATAL("Check if the order is correct");
      }
      found = false;
      while (in >> token)
        if (token == "data") {
          found = true;
          break;
        }
      std::string first, second;
      // The scale is the fifth token after a pair whose second token is "i". If the text ends or
      // differs before that, the eigenstrain counts as not given, even when its components were
      // read.
      if (found && in >> first >> second && second == "i") {
        std::string skipped;
        int read = 0;
        while (read < 4 && in >> skipped) ++read;
        if (read == 4) {
          given = true;
          number(scale);
        }
      }
    }
  }
  eigenStrainDim = dim;
  eigenStrainGiven = given;
  eigenStrain.setOrderDimType(2, dim, tenSYM);
  eigenStrain.setValue(0.0);
  // The upper triangle is copied because the plane shear was read into E[0][1], while E[1][0]
  // still holds the identity's zero.
  if (given)
    for (int i = 0; i < dim; ++i)
      for (int j = i; j < dim; ++j) eigenStrain(i, j) = E[i][j] * scale;
}

// ---------------------------------------------------------------------------------------------------
// Solid interior

std::unique_ptr<PPSimpIntegrandComputer> PPSimpIntegrandComputer_SL_Interior_Slice::clone() const {
  return std::unique_ptr<PPSimpIntegrandComputer>(new PPSimpIntegrandComputer_SL_Interior_Slice(*this));
}

void PPSimpIntegrandComputer_SL_Interior_Slice::getGroupSizes(std::vector<int>& sizes) const {
  // Six point integrals, two averages, four error integrals and six error norms. The Compute
  // functions and the name lists use these column numbers directly, so all of them must change
  // together.
  sizes = {6, 2, 4, 6};
}

void PPSimpIntegrandComputer_SL_Interior_Slice::setIntegrandNames() {
  PPSimpIntegrandComputer::setIntegrandNames();
  writeNames(0, {{"pi_slis_eps", "\\Delta"},
                 {"pi_slis_sig", "P"},
                 {"pi_slis_u", "e_u"},
                 {"pi_slis_k", "e_k"},
                 {"pi_slis_t", "e_t"},
                 {"pi_slis_extpow", "\\dot{e}_u"}});
  writeNames(1, {{"pp_slis_eps_ave", "\\langle " + strainSymbol + " \\rangle"},
                 {"pp_slis_sig_ave", "\\langle " + stressSymbol + " \\rangle"}});
  writeNames(2, {{"ri_slis_err_u_1", "\\int |\\delta u|"},
                 {"ri_slis_err_u_2", "\\int |\\delta u |^2"},
                 {"ri_slis_err_v_1", "\\int |\\delta v|"},
                 {"ri_slis_err_v_2", "\\int |\\delta v |^2"}});
  writeNames(3, {{"rp_slis_err_u_1", "L_1(\\delta u)"},
                 {"rp_slis_err_u_2", "L_2(\\delta u)"},
                 {"rp_slis_err_v_1", "L_1(\\delta v)"},
                 {"rp_slis_err_v_2", "L_2(\\delta v)"},
                 {"rp_slis_err_H1_1", "\\mathcal{E}^{uv}_1"},
                 {"rp_slis_err_H1_2", "\\mathcal{E}^{uv}_2"}});
}

// Fills the interior integrands: strain, stress, strain energy, kinetic energy, total energy and
// stress power. Columns whose input is missing are not written, which keeps their integrals empty.
void PPSimpIntegrandComputer_SL_Interior_Slice::Compute_pr_int(const PP_PtData& point,
                                                               TensorTable& table,
                                                               const PP_FldPosMap&) {
  const vTensor<double>* strain = slotTensor(point, strainSource[0], strainSource[1]);
  const vTensor<double>* stress = stressPos >= 0 ? slotTensor(point, stressPos, ctp_val) : nullptr;
  if (strainSource[0] >= 0 && strain != nullptr) copyInto(entry(table, 0, 0), *strain);
  if (stress != nullptr) copyInto(entry(table, 0, 1), *stress);
  double u = 0.0, k = 0.0;
  // A stored strain energy wins over the computed one. The position is nonnegative only if the
  // first point filled the slot, and each later point must fill it too, because the pointer is
  // used directly.
  if (strainEnergyPos >= 0) {
    const vTensor<double>& e = *slotTensor(point, strainEnergyPos, ctp_val);
    copyInto(entry(table, 0, 2), e);
    u = e[0];
  } else if (strainAndStressPresent && strain != nullptr && stress != nullptr) {
    // Linear elastic energy density, half of strain : stress. The manufactured point at t = 1
    // gives 0.5 * 49.615 = 24.808.
    u = 0.5 * contraction(*strain, *stress);
    setScalar(entry(table, 0, 2), u);
  }
  if (kineticEnergyPos >= 0) {
    const vTensor<double>& e = *slotTensor(point, kineticEnergyPos, ctp_val);
    copyInto(entry(table, 0, 3), e);
    k = e[0];
  }
  // Here u is either the stored or the computed energy, since energiesComplete guarantees strain
  // and stress as well as a kinetic energy.
  if (energiesComplete) setScalar(entry(table, 0, 4), k + u);
  const vTensor<double>* gradient =
      slotTensor(point, velocityGradientSource[0], velocityGradientSource[1]);
  // The stress first: a velocity gradient along space and time has a column more than the stress.
  if (stress != nullptr && velocityGradientSource[0] >= 0 && gradient != nullptr)
    setScalar(entry(table, 0, 5), contraction(*stress, *gradient));
}

// Fills the error integrands of group 2 from the point's reference values. The group has columns
// only if hasReference was set before setUpGroups.
void PPSimpIntegrandComputer_SL_Interior_Slice::Compute_pr_int2(const PP_PtData& point,
                                                                TensorTable& table,
                                                                const PP_FldPosMap&) {
  // Writes the length of value minus ref to the given column and its square to the next one. For a
  // value (3, 3) and a reference (9, 9) the square is 36 + 36 = 72 and the length 8.485. Without a
  // reference both columns stay untouched; a reference must have at least as many components as
  // the value.
  auto error = [&](const vTensor<double>& value, const PhyFldC& key, int column) {
    const auto it = point.referenceValues.find(key);
    if (it == point.referenceValues.end() || it->second.isEmpty()) return;
    const vTensor<double>& ref = it->second;
    const int n = firstDimension(value);
    double e = 0.0;
    for (int i = 0; i < n; ++i) {
      const double d = value[i] - ref[i];
      e += d * d;
    }
    setScalar(entry(table, 2, column), std::sqrt(e));
    setScalar(entry(table, 2, column + 1), e);
  };
  if (const vTensor<double>* u = slotTensor(point, displacementPos, ctp_val))
    error(*u, displacementKey, 0);
  if (const vTensor<double>* v = slotTensor(point, velocitySource[0], velocitySource[1]))
    error(*v, velocityKey, 2);
}

// Averages strain and stress over the normalising measure m, which must not be zero. The first
// scheme value scales the eigenstrain, and an empty list means 0, which subtracts nothing.
void PPSimpIntegrandComputer_SL_Interior_Slice::Compute_grp1(const std::vector<double>& scheme,
                                                             double, double m, double) {
  const double s0 = scheme.empty() ? 0.0 : scheme[0];
  if (!integrals.at(0, 0).isEmpty()) {
    // Assigning the average anew before the subtraction keeps repeated calls from removing the
    // eigenstrain twice.
    integrals.at(1, 0) = (1.0 / m) * integrals.at(0, 0);
    subtractEigenStrain(integrals.at(1, 0), s0);
  }
  if (!integrals.at(0, 1).isEmpty()) integrals.at(1, 1) = (1.0 / m) * integrals.at(0, 1);
}

// Turns the error integrals into measure-normalised norms. A missing integral counts as 0, so
// these six columns are filled whether or not any reference was found, unlike those of group 1.
void PPSimpIntegrandComputer_SL_Interior_Slice::Compute_grp3(double, double m, double) {
  double J[4];
  for (int j = 0; j < 4; ++j) J[j] = firstComponent(integrals.at(2, j));
  // For m = 2 and J = (4, 8, 2, 18) the values are 2, 2, 1, 3, 3 and sqrt(13) = 3.606. The last
  // combines the squares under one root, so it is not the sum 2 + 3 of the separate norms.
  const double values[6] = {J[0] / m, std::sqrt(J[1] / m), J[2] / m, std::sqrt(J[3] / m),
                            (J[0] + J[2]) / m, std::sqrt((J[1] + J[3]) / m)};
  for (int c = 0; c < 6; ++c) setScalar(integrals.at(3, c), values[c]);
}

// ---------------------------------------------------------------------------------------------------
// Solid facet

std::unique_ptr<PPSimpIntegrandComputer> PPSimpIntegrandComputer_SL_Facet_Slice::clone() const {
  return std::unique_ptr<PPSimpIntegrandComputer>(new PPSimpIntegrandComputer_SL_Facet_Slice(*this));
}

void PPSimpIntegrandComputer_SL_Facet_Slice::getGroupSizes(std::vector<int>& sizes) const {
  // Ten facet integrals and eight averages. The error groups are empty, so a facet computer has no
  // reference columns even with hasReference set.
  sizes = {10, 8, 0, 0};
}

void PPSimpIntegrandComputer_SL_Facet_Slice::setIntegrandNames() {
  PPSimpIntegrandComputer::setIntegrandNames();
  writeNames(0, {{"pi_slfs_uon", "\\int \\textbf{u} \\otimes \\textbf{n}"},
                 {"pi_slfs_xotrac", "\\int \\textbf{x} \\otimes " + tractionSymbol},
                 {"pi_slfs_trac_ds", "\\textbf{F}"},
                 {"pi_slfs_trac_loc_ds", "\\textbf{F}^\\prime"},
                 {"pi_slfs_u_ds", "\\int \\textbf{u}"},
                 {"pi_slfs_v_ds", "\\int \\textbf{v}"},
                 {"pi_pi_slfs_pow_tot", "P"},
                 {"pi_slfs_pow_n", "P_n"},
                 {"pi_slfs_pow_t", "P_t"},
                 {"pi_slfs_pow_tabs", "|P_t|"}});
  writeNames(1, {{"pp_slfs_eps_ave", "\\bar{" + strainSymbol + "}"},
                 {"pp_slfs_sig_ave", "\\bar{" + stressSymbol + "}"},
                 {"pp_slfs_trac_ave", "\\bar{" + tractionSymbol + "}"},
                 {"pi_slfs_trac_loc_ave", "\\bar{" + tractionSymbol + "}^\\prime"},
                 {"pp_slfs_u_ave", "\\bar{U}"},
                 {"pp_slfs_v_ave", "\\bar{V}"},
                 {"pp_slfs_gradu_ave", "\\overline{\\nabla \\textbf{U}}"},
                 {"pp_slfs_sig_raw_ave", "\\bar{" + strainSymbol + "}_{\\mathrm{ns}}"}});
}

// Builds the facet integrands from displacement, stress and the normal. Displacement and stress
// are mandatory, since the average strain and stress rest on them; velocity is optional and feeds
// columns 5 to 9.
void PPSimpIntegrandComputer_SL_Facet_Slice::Compute_pr_int(const PP_PtData& point,
                                                            TensorTable& table,
                                                            const PP_FldPosMap&) {
  const vTensor<double>* up = slotTensor(point, displacementPos, ctp_val);
  if (up == nullptr)
    QB_FATAL("PPSimpIntegrandComputer_SL_Facet_Slice::Compute_pr_int cannot be processed as U "
             "(displacement) is not stored in PP_PtData::rawTensorsAll)");
  const vTensor<double>* sp = stressPos >= 0 ? slotTensor(point, stressPos, ctp_val) : nullptr;
  if (sp == nullptr)
    QB_FATAL("PPSimpIntegrandComputer_SL_Facet_Slice::Compute_pr_int cannot be processed as stress "
             "is not stored in PP_PtData::rawTensorsAll)");
  const vTensor<double>& u = *up;
  const vTensor<double>& sigma = *sp;
  const int d = firstDimension(u);
  const std::vector<double>& n = point.spatialNormal;
  QB_CHECK(static_cast<int>(n.size()) >= d && point.X.extent(0) >= d,
           "a facet point needs a normal and coordinates for every displacement component\n");
  // Traction t = sigma n. With the manufactured stress at t = 1 and n = (1, 0) it is (8.846,
  // 0.769). The fixed array holds three components, which the check on d protects before the loop
  // writes to it.
  double t[3] = {0.0, 0.0, 0.0};
  QB_CHECK(d <= 3, "a facet point has at most three displacement components\n");
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) t[i] += sigma(i, j) * n[static_cast<std::size_t>(j)];
  vTensor<double>& uon = entry(table, 0, 0);
  shapeInto(uon, 2, tenFULL, d);
  vTensor<double>& xot = entry(table, 0, 1);
  shapeInto(xot, 2, tenFULL, d);
  vTensor<double>& trac = entry(table, 0, 2);
  shapeInto(trac, 1, tenFULL, d);
  double tn = 0.0, tt = 0.0;
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) {
      uon(i, j) = u(i) * n[static_cast<std::size_t>(j)];
      xot(i, j) = point.X(i) * t[j];
    }
    trac(i) = t[i];
    tn += t[i] * n[static_cast<std::size_t>(i)];
    tt += t[i] * t[i];
  }
  vTensor<double>& local = entry(table, 0, 3);
  shapeInto(local, 1, tenFULL, 2);
  // Local traction: the normal part t . n, then the size of the tangential part from |t|^2 - (t .
  // n)^2. This holds only for a unit normal. For t = (8.846, 0.769) and n = (1, 0) it gives 8.846
  // and 0.769, and the second value carries no sign.
  local(0) = tn;
  // Rounding makes the radicand slightly negative for a traction along the normal.
  local(1) = std::sqrt(std::max(0.0, tt - tn * tn));
  copyInto(entry(table, 0, 4), u);
  const vTensor<double>* vp = slotTensor(point, velocitySource[0], velocitySource[1]);
  // Without a velocity the five velocity and power columns remain unwritten.
  if (velocitySource[0] < 0 || vp == nullptr) return;
  const vTensor<double>& v = *vp;
  copyInto(entry(table, 0, 5), v);
  double P = 0.0, vn = 0.0;
  for (int i = 0; i < d; ++i) {
    P += t[i] * v[i];
    vn += n[static_cast<std::size_t>(i)] * v[i];
  }
  // The tangential power is what remains of the total after the normal part. With v = (3, 3), t =
  // (8.846, 0.769) and n = (1, 0) the total is 28.846, the normal part 26.538 and the tangential
  // part 2.308.
  const double Pn = vn * tn, Pt = P - Pn;
  setScalar(entry(table, 0, 6), P);
  setScalar(entry(table, 0, 7), Pn);
  setScalar(entry(table, 0, 8), Pt);
  setScalar(entry(table, 0, 9), std::fabs(Pt));
}

// Derives averages from boundary integrals. There are two divisors: m, the measure of the enclosed
// region, for the strain and stress averages, and a, the facets' own measure, for the plain facet
// means.
void PPSimpIntegrandComputer_SL_Facet_Slice::Compute_grp1(const std::vector<double>& scheme,
                                                          double a, double m, double) {
  const double s0 = scheme.empty() ? 0.0 : scheme[0];
  if (!integrals.at(0, 0).isEmpty()) {
    // By the divergence theorem the boundary integral of u n equals the region's integral of grad
    // u, so dividing by m gives the average gradient. Column 6 must be set first, because column 0
    // is its symmetric part. The result is an average only if the facets close the region.
    integrals.at(1, 6) = (1.0 / m) * integrals.at(0, 0);
    integrals.at(1, 0) = symmetricPartOf(integrals.at(1, 6));
    subtractEigenStrain(integrals.at(1, 0), s0);
  }
  if (!integrals.at(0, 1).isEmpty()) {
    // For a stress in equilibrium without body forces, the boundary integral of x t equals the
    // region's integral of the stress. Column 7 keeps the unsymmetrised tensor and column 1 its
    // symmetric part.
    integrals.at(1, 7) = (1.0 / m) * integrals.at(0, 1);
    integrals.at(1, 1) = symmetricPartOf(integrals.at(1, 7));
  }
  // Traction, local traction, displacement and velocity keep their column numbers in group 1. The
  // power columns 6 to 9 are totals and get no average.
  for (int c = 2; c <= 5; ++c)
    if (!integrals.at(0, c).isEmpty()) integrals.at(1, c) = (1.0 / a) * integrals.at(0, c);
}

// ---------------------------------------------------------------------------------------------------
// Damage

std::unique_ptr<PPSimpIntegrandComputer> PPSimpIntegrandComputer_DM_Interior_Slice::clone() const {
  return std::unique_ptr<PPSimpIntegrandComputer>(new PPSimpIntegrandComputer_DM_Interior_Slice(*this));
}

void PPSimpIntegrandComputer_DM_Interior_Slice::getGroupSizes(std::vector<int>& sizes) const {
  sizes = {4, 4, 0, 0};
}

void PPSimpIntegrandComputer_DM_Interior_Slice::setIntegrandNames() {
  PPSimpIntegrandComputer::setIntegrandNames();
  const std::string& S = damageSymbol;
  const std::string rate = "\\dot{" + S + "}";
  const std::string minusSource = rate + " - {" + S + "}_{\\mathrm{src}}";
  writeNames(0, {{"pi_dmis_D_dv", "\\int " + S},
                 {"pi_dmis_Ddot_dv", "\\int " + rate},
                 {"pi_dmis_DdotMinusSrc_dv", "\\int " + minusSource},
                 {"pi_dmis_AbsDdotMinusSrc_dv", "\\int |" + minusSource + "|"}});
  writeNames(1, {{"pp_dmis_D_ave", "\\langle " + S + " \\rangle"},
                 {"pp_dmis_Ddot_ave", "\\langle " + rate + " \\rangle"},
                 {"pp_dmis_DdotMinusSrc_ave", "\\langle " + minusSource + " \\rangle"},
                 {"pp_dmis_AbsDdotMinusSrc_ave", "\\langle |" + minusSource + " | \\rangle"}});
}

// Locates damage, its rate and its source, and records in averageColumns which group 0 columns get
// an average and where. Physics type 11 replaces the three keys before any lookup.
void PPSimpIntegrandComputer_DM_Interior_Slice::setFieldIndices(const PP_PtData& point,
                                                                const PP_FldPosMap& map) {
  if (physicsType == 11) {
    damageKey = PhyFldC(18, 0);
    rateKey = PhyFldC(18, 1);
    sourceKey = PhyFldC(18, 7);
  }
  damagePos = map.position(damageKey);
  if (!slotSet(point, damagePos, ctp_val)) damagePos = -1;
  if (damagePos >= 0) averageColumns[0] = 0;
  sourcePos = map.position(sourceKey);
  if (!slotSet(point, sourcePos, ctp_val)) sourcePos = -1;
  const int p = map.position(rateKey);
  // A rate stored as its own field is preferred; otherwise the time derivative slot of the damage
  // field is used, which needs the damage value to be present as well.
  if (p >= 0 && slotSet(point, p, ctp_val)) {
    ratePos = p;
    rateSlot = ctp_val;
  } else if (damagePos >= 0 && slotSet(point, damagePos, ctp_DT)) {
    ratePos = damagePos;
    rateSlot = ctp_DT;
  }
  if (ratePos >= 0) averageColumns[1] = 1;
  // The rate minus source columns need both inputs, so they are enabled together.
  complete = sourcePos >= 0 && ratePos >= 0 && rateSlot >= 0;
  if (complete) {
    averageColumns[2] = 2;
    averageColumns[3] = 3;
  }
}

void PPSimpIntegrandComputer_DM_Interior_Slice::Compute_pr_int(const PP_PtData& point,
                                                               TensorTable& table,
                                                               const PP_FldPosMap&) {
  if (const vTensor<double>* D = slotTensor(point, damagePos, ctp_val))
    copyInto(entry(table, 0, 0), *D);
  if (const vTensor<double>* R = slotTensor(point, ratePos, rateSlot))
    copyInto(entry(table, 0, 1), *R);
  if (!complete) return;
  // Reads back the rate copied into column 1 just above, so that copy has to come first. A rate of
  // 0.2 and a source of 0.5 give -0.3 here and 0.3 in column 3.
  const double r = entry(table, 0, 1)[0] - (*slotTensor(point, sourcePos, ctp_val))[0];
  setScalar(entry(table, 0, 2), r);
  // The absolute value is taken per point. Residuals 0.3 and -0.3 with equal weights cancel in
  // column 2 but average to 0.3 in column 3.
  setScalar(entry(table, 0, 3), std::fabs(r));
}

void PPSimpIntegrandComputer_DM_Interior_Slice::Compute_grp1(const std::vector<double>&, double,
                                                             double m, double) {
  // Only the columns registered by setFieldIndices are averaged, so at least one point must have
  // been computed before this has an effect.
  for (const auto& kc : averageColumns)
    if (!integrals.at(0, kc.first).isEmpty())
      integrals.at(1, kc.second) = (1.0 / m) * integrals.at(0, kc.first);
}

// ---------------------------------------------------------------------------------------------------
// Sums, reference values, files

std::unique_ptr<PPSimpIntegrandComputer> sumIntegrandComputers(
    const std::vector<const PPSimpIntegrandComputer*>& computers) {
  // Merges partial results, for example from parts of a region. The sum is a clone of the first
  // computer, with its type, names and field positions, so the others must have the same group
  // layout. An empty list gives null.
  if (computers.empty()) return nullptr;
  std::unique_ptr<PPSimpIntegrandComputer> sum = computers[0]->clone();
  for (std::size_t i = 1; i < computers.size(); ++i) {
    const PPSimpIntegrandComputer& c = *computers[i];
    sum->quadPtCntr += c.quadPtCntr;
    sum->simpCntr += c.simpCntr;
    sum->simpPIntersectedCntr += c.simpPIntersectedCntr;
    sum->totalMeasure += c.totalMeasure;
    sum->interiorMeasureFromBndryIntegral += c.interiorMeasureFromBndryIntegral;
    // Only integrals add up. Averages and norms have to be derived again from the sum with
    // Compute_grp: means 2 over measure 1 and 4 over measure 3 combine to 14 / 4 = 3.5, not 6.
    sum->integrals += c.integrals;
  }
  return sum;
}

// Gives a point synthetic reference values for reference number 0 and does nothing for other
// numbers. Each reference is three times the stored value, so the error length is twice the
// value's length.
void addReferenceValues(PP_PtData& point, int referenceNumber, const PP_FldPosMap& map) {
  if (referenceNumber != 0) return;
  for (const PhyFldC& key : {PhyFldC(1, 0), PhyFldC(2, 0)}) {
    const vTensor<double>* value = slotTensor(point, map.position(key), ctp_val);
    if (value == nullptr) continue;
    point.referenceValues[key] = 3.0 * *value;
  }
}

// Writes the table header for one group. Columns are chosen by which tensors are filled now, so
// the derived groups must be computed before the first row is written. An empty group still gets a
// header with no data columns.
std::ostream& PPSimpIntegrandComputer::writeHeader(std::ostream& out, int kind, int numRows) {
  if (kind < 0 || kind > 3) QB_FATAL("Invalid grp");
  const std::size_t k = static_cast<std::size_t>(kind);
  const std::vector<vTensor<double>> none;
  const std::vector<vTensor<double>>& row = kind < integrals.numRows ? integrals.rows[k] : none;
  writtenColumns[k].assign(row.size(), false);
  int c = 0;
  for (std::size_t i = 0; i < row.size(); ++i)
    if (!row[i].isEmpty()) {
      writtenColumns[k][i] = true;
      ++c;
    }
  writtenCounts[k] = c;
  auto textAt = [](const std::vector<std::string>& list, std::size_t i) {
    return i < list.size() ? list[i] : std::string();
  };
  out << "{\n";
  out << "headerExt\tsame\n";
  out << "numAxes\tx\n";
  // The two extra columns are the row index and the row value that writeRow prints in front of the
  // tensors.
  out << "HeaderSzLatexV\t" << c + 2 << "\n";
  out << "pt\tt";
  for (std::size_t i = 0; i < row.size(); ++i)
    if (writtenColumns[k][i]) out << "\t" << namePrefix << textAt(names[k], i);
  out << "\n";
  if (printLatexNames) {
    out << "LatexNames\t" << c + 2 << "\n";
    out << "\"i\"\t\"t\"";
    for (std::size_t i = 0; i < row.size(); ++i)
      if (writtenColumns[k][i]) out << "\t\"" << textAt(latexNames[k], i) << "\"";
  }
  out << "\n";
  out << "numDataSets\t" << c << "\n";
  out << "numPts\t" << numRows << "\n";
  out << "dataOrders\tsz\t" << c << "\n";
  for (std::size_t i = 0; i < row.size(); ++i)
    if (writtenColumns[k][i]) out << row[i].getOrder() << "\t";
  out << "\n";
  out << "Data\n";
  return out;
}

// Writes one line of a group's table, with the header before it and the closing brace after it
// where due. Empty tensors are skipped without a placeholder, so each row under a header must fill
// the same columns for the data to line up.
void PPSimpIntegrandComputer::writeRow(std::ostream& out, int kind, int mode, int rowIndex,
                                       double rowValue, int numRows) {
  if (kind < 0 || kind > 3) QB_FATAL("Invalid grp");
  // Mode 0 makes one table for all rows, with the header at row 0; mode 1 repeats the header at
  // each row. Names are set first because the header prints them.
  if (rowIndex == 0 || mode == 1) {
    setIntegrandNames();
    writeHeader(out, kind, numRows);
  }
  const std::size_t k = static_cast<std::size_t>(kind);
  out << rowIndex << "\t" << rowValue;
  if (kind < integrals.numRows) {
    const std::vector<vTensor<double>>& row = integrals.rows[k];
    // writeHeader sizes the flags only on the computer that writes the header, and a later row may
    // come from another one.
    if (writtenColumns[k].size() < row.size()) writtenColumns[k].resize(row.size(), false);
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].isEmpty()) continue;
      writtenColumns[k][i] = true;
      out << "\t";
      printTensorInline(row[i], out);
    }
  }
  out << "\n";
  // With numRows = 3 the brace follows row index 2. Mode 1 writes no brace here, so its caller has
  // to close the block.
  if (numRows == rowIndex + 1 && mode == 0) out << "}\n";
}

// Dumps state and integrals as text, with flags as 1 or 0. Names, field positions and the
// eigenstrain are not included, so the dump is not enough to restore a computer.
std::ostream& operator<<(std::ostream& out, const PPSimpIntegrandComputer& c) {
  out << "indicesSet\t" << (c.indicesSet ? 1 : 0) << "\n";
  out << "hasReference\t" << (c.hasReference ? 1 : 0) << "\n";
  out << "simpCntr\t" << c.simpCntr << "\n";
  out << "simpPIntersectedCntr\t" << c.simpPIntersectedCntr << "\n";
  out << "quadPtCntr\t" << c.quadPtCntr << "\n";
  out << "totalMeasure\t" << c.totalMeasure << "\n";
  out << "interiorMeasureFromBndryIntegral\t" << c.interiorMeasureFromBndryIntegral << "\n";
  out << "intIndices\n";
  out << "\nsz\t" << c.intIndices.size() << "\n";
  for (int v : c.intIndices) out << v << "\n";
  out << "\n";
  out << "============\n" << c.integrals << "\n============\n";
  return out;
}

// Makes a solid computer ready for addFakePoint.
std::unique_ptr<PPSimpIntegrandComputer> newFakeSLComputer(bool facet) {
  std::unique_ptr<PPSimpIntegrandComputer> c;
  if (facet) c.reset(new PPSimpIntegrandComputer_SL_Facet_Slice());
  else c.reset(new PPSimpIntegrandComputer_SL_Interior_Slice());
  // Has to precede setUpGroups, which would otherwise drop the error groups of the interior
  // computer.
  c->hasReference = true;
  c->physicsType = 0;
  c->setUpGroups(true);
  c->setOutputOptions("zpq_", true);
  return c;
}

// Runs one manufactured point through the whole chain, from filling to accumulation. Only group 0
// is computed, so the error integrals stay empty. The point is local, so its table starts without
// values from an earlier point.
void addFakePoint(PPSimpIntegrandComputer& computer, const PP_FldPosMap& map,
                  const std::vector<double>& x, double t, double weight,
                  const std::vector<double>* normal, bool facet) {
  PP_PtData point;
  blitz::Array<double, 1> X(static_cast<int>(x.size()));
  for (std::size_t k = 0; k < x.size(); ++k) X(static_cast<int>(k)) = x[k];
  setFakeElasticPointData(X, t, point, map, normal, facet);
  TensorTable& table = point.integrandTables[0];
  computer.preparePointTable(table);
  computer.computePoint(point, table, 0, map);
  computer.accumulatePoint(table, weight);
  if (facet) {
    // Region measure from its boundary: in two dimensions div x = 2, so half the boundary integral
    // of x . n is the area. For the unit square at the origin the sides x = 1 and y = 1 give 1
    // each and the other two give 0, so 0.5 * 2 = 1. The normal is not null here, since
    // setFakeElasticPointData requires one for facets.
    double dot = 0.0;
    for (std::size_t k = 0; k < x.size() && k < normal->size(); ++k) dot += x[k] * (*normal)[k];
    computer.interiorMeasureFromBndryIntegral += 0.5 * weight * dot;
  }
}

}  // namespace qb

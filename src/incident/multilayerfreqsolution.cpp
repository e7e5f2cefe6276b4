// The layered slab at one angular frequency: wave quantities of the layers, interface and
// propagation matrices, the transfer matrix and the reflection and transmission coefficients.
#include <cmath>

#include "common/fatalerror.h"
#include "incident/multilayer1dconfig.h"

namespace qb {

namespace {

using cplx = std::complex<double>;
const cplx kI(0.0, 1.0);

// An independent copy (a blitz copy construction would share the storage).
void copyMatrix(ComplexMatrix& to, const ComplexMatrix& from) {
  // A blitz array assignment copies element by element into existing storage and needs equal
  // shapes, so the target is resized first. An empty source leaves the target empty.
  to.resize(from.rows(), from.columns());
  if (from.size() > 0) to = from;
}

}  // namespace

// result is resized before the factors are read, which is why it cannot be one of them.
void complexMatrixProduct(ComplexMatrix& result, const ComplexMatrix& left,
                          const ComplexMatrix& right) {
  const int m = left.rows();
  const int p = left.columns();
  const int q = right.columns();
  QB_CHECK(p == right.rows(), "p == RightMat.rows()");
  result.resize(m, q);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < q; ++j) {
      cplx sum(0.0, 0.0);
      for (int k = 0; k < p; ++k) sum += left(i, k) * right(k, j);
      result(i, j) = sum;
    }
}

// ---- layer states ----

layer1DFreqState::layer1DFreqState(const layer1DFreqState& o)
    : material(o.material), waveNumber(o.waveNumber), epsEff(o.epsEff), muEff(o.muEff),
      waveSpeed(o.waveSpeed), impedance(o.impedance), phaseFactor(o.phaseFactor) {
  copyMatrix(propagationMatrix, o.propagationMatrix);
}

// The material pointer is copied as it is and still refers to the source's layer;
// multilayer1DFreqSolution::rebind redirects it when the configuration is copied as well.
layer1DFreqState& layer1DFreqState::operator=(const layer1DFreqState& o) {
  if (this == &o) return *this;
  copyMatrix(propagationMatrix, o.propagationMatrix);
  material = o.material;
  waveNumber = o.waveNumber;
  epsEff = o.epsEff;
  muEff = o.muEff;
  waveSpeed = o.waveSpeed;
  impedance = o.impedance;
  phaseFactor = o.phaseFactor;
  return *this;
}

// material, epsEff and muEff must be set beforehand. For epsEff = 4 and muEff = 1 it gives v =
// 0.5, Z = 0.5 and k = 2w; with w = pi and l = 0.5 the phase factor is exp(i pi) = -1.
void layer1DFreqState::computeWaveQuantities(double w) {
  cplx v = 1.0 / std::sqrt(epsEff * muEff);
  // The choice of root also fixes the signs of impedance and waveNumber, which are derived from v.
  if (v.real() < 0.0) v = -v;
  waveSpeed = v;
  impedance = v * muEff;
  waveNumber = w / v;
  // Without thickness the matrix is left untouched. The half-spaces never need one, but
  // computeTransferMatrix uses it for every interior layer, so those need l > 0.
  if (material->l > 0.0) {
    phaseFactor = std::exp(kI * waveNumber * material->l);
    propagationMatrix.resize(2, 2);
    propagationMatrix(0, 0) = phaseFactor;
    propagationMatrix(0, 1) = 0.0;
    propagationMatrix(1, 0) = 0.0;
    propagationMatrix(1, 1) = 1.0 / phaseFactor;
  }
}

// ---- interface states ----

interface1DFreqState::interface1DFreqState() : interfaceMatrix(2, 2) { interfaceMatrix = 0.0; }

// left and right still point into the source's layer states after a copy; the owning solution
// corrects them with bindInterfaces.
interface1DFreqState::interface1DFreqState(const interface1DFreqState& o)
    : left(o.left), right(o.right), reflCoef(o.reflCoef), transCoef(o.transCoef) {
  copyMatrix(interfaceMatrix, o.interfaceMatrix);
}

interface1DFreqState& interface1DFreqState::operator=(const interface1DFreqState& o) {
  if (this == &o) return *this;
  left = o.left;
  right = o.right;
  reflCoef = o.reflCoef;
  transCoef = o.transCoef;
  copyMatrix(interfaceMatrix, o.interfaceMatrix);
  return *this;
}

// ---- one frequency ----

multilayer1DFreqSolution::multilayer1DFreqSolution(const multilayer1DFreqSolution& o)
    : w(o.w), config(o.config), numInteriorLayers(o.numInteriorLayers),
      layerStates(o.layerStates), interfaceStates(o.interfaceStates), S11(o.S11), S21(o.S21),
      reflectance(o.reflectance), transmittance(o.transmittance), absorbance(o.absorbance),
      retrieval(o.retrieval) {
  copyMatrix(transferMatrix, o.transferMatrix);
  // Must follow the copying of layerStates, whose new elements the interfaces are to point at.
  // m_product is not copied, as it holds only intermediate results.
  bindInterfaces();
}

multilayer1DFreqSolution& multilayer1DFreqSolution::operator=(const multilayer1DFreqSolution& o) {
  if (this == &o) return *this;
  w = o.w;
  config = o.config;
  numInteriorLayers = o.numInteriorLayers;
  layerStates = o.layerStates;
  interfaceStates = o.interfaceStates;
  copyMatrix(transferMatrix, o.transferMatrix);
  S11 = o.S11;
  S21 = o.S21;
  reflectance = o.reflectance;
  transmittance = o.transmittance;
  absorbance = o.absorbance;
  retrieval = o.retrieval;
  bindInterfaces();
  return *this;
}

// Interface j lies between layers j and j + 1, so three layers have two interfaces. Lists that do
// not fit together, such as those of an empty solution, are left alone.
void multilayer1DFreqSolution::bindInterfaces() {
  if (interfaceStates.size() + 1 != layerStates.size()) return;
  for (std::size_t j = 0; j < interfaceStates.size(); ++j) {
    interfaceStates[j].left = &layerStates[j];
    interfaceStates[j].right = &layerStates[j + 1];
  }
}

void multilayer1DFreqSolution::rebind(const multilayer1DConfig& c) {
  config = &c;
  for (std::size_t i = 0; i < layerStates.size() && i < c.layerProps.size(); ++i)
    layerStates[i].material = &c.layerProps[i];
  bindInterfaces();
}

// Needs a nonzero w, since both material branches divide by it. Two layers are the minimum and
// mean a single interface with no slab between.
void multilayer1DFreqSolution::setUpLayers(double wIn, const multilayer1DConfig& c) {
  const int layers = static_cast<int>(c.layerProps.size());
  if (layers < 2) QB_FATAL("multilayer configuration needs two half-spaces\n");
  w = wIn;
  config = &c;
  numInteriorLayers = layers - 2;
  if (static_cast<int>(layerStates.size()) != layers) {
    layerStates.resize(static_cast<std::size_t>(layers));
    interfaceStates.resize(static_cast<std::size_t>(layers - 1));
  }
  // Resizing may have moved the layer states, so the interfaces are bound again before their
  // impedances are read.
  bindInterfaces();
  const bool em = c.ft == pt_EM;
  for (int i = 0; i < layers; ++i) {
    layer1DFreqState& s = layerStates[static_cast<std::size_t>(i)];
    const layer1Dmat& m = c.layerProps[static_cast<std::size_t>(i)];
    s.material = &m;
    if (em) {
      // Dividing by i w makes the loss a negative imaginary part: eps 2, sigma 3 and w 6 give 2 -
      // 0.5i. The solid branch does the same to the density with the damping.
      s.epsEff = m.eps + m.sigma / (kI * w);
      s.muEff = m.mu;
    } else {
      s.epsEff = m.eps;
      s.muEff = m.mu - kI * m.sigma / w;
    }
    s.computeWaveQuantities(w);
  }
  // A separate loop, because each interface needs the impedances of both neighbours. For zl = 1
  // and zr = 3, rho = 0.5 and tau = 1.5, so the matrix has 2/3 on the diagonal and 1/3 off it.
  // Equal impedances give the identity.
  for (interface1DFreqState& f : interfaceStates) {
    const cplx zl = f.left->impedance;
    const cplx zr = f.right->impedance;
    f.reflCoef = (zr - zl) / (zr + zl);
    f.transCoef = 2.0 * zr / (zl + zr);
    const cplx inv = 1.0 / f.transCoef;
    f.interfaceMatrix.resize(2, 2);
    f.interfaceMatrix(0, 0) = inv;
    f.interfaceMatrix(1, 1) = inv;
    f.interfaceMatrix(0, 1) = f.reflCoef * inv;
    f.interfaceMatrix(1, 0) = f.reflCoef * inv;
  }
}

void multilayer1DFreqSolution::computeTransferMatrix() {
  QB_CHECK(!interfaceStates.empty(), "the transfer matrix needs the layers set up first\n");
  copyMatrix(transferMatrix, interfaceStates[0].interfaceMatrix);
  for (int c = 1; c <= numInteriorLayers; ++c) {
    // Each step appends one layer's propagation and then its right-hand interface. The product
    // goes through m_product because a factor cannot also be the result; without interior layers T
    // stays D0.
    complexMatrixProduct(m_product, transferMatrix,
                         layerStates[static_cast<std::size_t>(c)].propagationMatrix);
    complexMatrixProduct(transferMatrix, m_product,
                         interfaceStates[static_cast<std::size_t>(c)].interfaceMatrix);
  }
}

// Needs computeTransferMatrix first. For a single interface with impedances 1 and 3, S21 = 1.5 and
// S11 = 0.5, so reflectance is 0.25, transmittance 2.25 / 3 = 0.75 and absorbance 0.
void multilayer1DFreqSolution::computeCoefficients() {
  S21 = 1.0 / transferMatrix(0, 0);
  S11 = transferMatrix(1, 0) * S21;
  reflectance = cplx(std::norm(S11), 0.0);
  // The impedance ratio accounts for half-spaces of different media. It can be complex, so the
  // three results are kept as complex numbers.
  transmittance = std::norm(S21) * layerStates.front().impedance / layerStates.back().impedance;
  absorbance = 1.0 - reflectance - transmittance;
}

}  // namespace qb

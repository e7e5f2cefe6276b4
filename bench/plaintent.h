// A tent of a linear elastodynamics run solved by plain code: the record of what the tent is made
// of (its elements' vertices, orders and coefficients, the kind and geometry of each integration
// cell with its reference rule, the elements below its inflow facets, the material constants),
// and the patch matrix and right-hand side built from that record alone with fixed-size arrays,
// solved densely, with the two squared error integrals of the standing-wave solution.
//
// The weak form is the undamped one-field form: per element, the momentum balance weighted by
// the test velocity; per facet, the jump to the star values of the momentum flux weighted by the
// test velocity, of the velocity and strain weighted by the test stress, and (on facets with a time
// part) of the displacement weighted by the rigid-body part of the test displacement (its L2
// projection onto the element's translations and rotations) times E_max / h^2. Star values: the
// upwind side across a causal facet, the exact elastic Riemann solution across a time-like one, a
// ghost side with the prescribed velocity and the inner stress on a boundary. The basis of an
// element is the monomials of its natural coordinates (the edges from its first vertex).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <Eigen/LU>

namespace plaintent {

constexpr int kMaxSpace = 3;
constexpr int kMaxSpacetime = kMaxSpace + 1;
constexpr int kMaxVertices = kMaxSpacetime + 1;
constexpr int kMaxOrder = 3;
constexpr int kMaxDof = 35;  // order 3 in four coordinates

using Vertices = std::array<std::array<double, kMaxSpacetime>, kMaxVertices>;

struct Material {
  double E = 1.0;
  double nu = 0.3;
  double rho = 1.0;
};

// An element of the patch (or one below an inflow facet): a spacetime simplex with its order, the
// coefficients of its displacement (component c, function j at c * dof + j, functions in graded
// order of the scaled coordinates) and, for a patch element, its first unknown.
struct Element {
  int vertexCount = 0;
  Vertices x{};
  int order = 1;
  int first = 0;
  std::vector<double> coefficients;
};

enum class CellKind { interior, inflow, initial, outflow, interiorFacet, boundary };

// An integration cell: a spacetime simplex (the element itself, or one of its facets) with the
// elements on its sides (side 1: another patch element, the element below an inflow facet, or
// none) and the rule it is integrated with.
struct Cell {
  CellKind kind = CellKind::interior;
  int side0 = -1;
  int side1 = -1;  // patch element (interior facet) or element below (inflow), else -1
  int vertexCount = 0;
  Vertices x{};
  int rule = -1;
};

// Points in barycentric coordinates of a simplex (vertexCount per point) and weights summing
// to 1 over the simplex.
struct Rule {
  int vertexCount = 0;
  std::vector<double> barycentric;
  std::vector<double> weights;
};

// Two recorded rules are one rule when their points and weights agree to round-off.
bool sameRule(const Rule& a, const Rule& b);

struct Tent {
  int spaceDim = 2;
  Material material;
  double maxE = 1.0;
  int unknowns = 0;
  std::vector<Element> elements;
  std::vector<Element> below;
  std::vector<Cell> cells;
  std::vector<Rule> rules;
  // The element rules of each order (entry k: order k; empty where the run takes none) that the
  // rigid-body projection integrates with: order 2 for the modes' Gram matrix, the element order
  // plus 1 for their products with the functions.
  std::vector<Rule> projectionRules;
  // The post-solution stage: its element cells and rules (empty when the stage is off).
  std::vector<Cell> errorCells;
  std::vector<Rule> errorRules;
};

// The standing wave of the solid reference solutions with mode numbers 1 on every axis in a unit
// box, dilatational: displacement and velocity at (x, t).
struct StandingWave {
  int dim = 2;
  double alpha = 0.0;  // angular frequency |m| c_d
  void set(int spaceDim, const Material& m);
  void displacement(const double* x, double t, double* u) const;
  void velocity(const double* x, double t, double* v) const;
  void strain(const double* x, double t, double eps[kMaxSpace][kMaxSpace]) const;
};

struct Result {
  Eigen::MatrixXd matrix;
  Eigen::VectorXd rhs;
  Eigen::VectorXd solution;
  double errorU = 0.0;  // squared L2 error integrals of displacement and velocity
  double errorV = 0.0;
};

struct ElementFrame;
struct Projection;
struct BasisTable;

// Work storage kept from tent to tent.
class Solver {
public:
  Solver();
  ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // Builds the tent's matrix and right-hand side (the negative residual at the elements'
  // coefficients), solves with partial pivoting and, when the tent has error cells, integrates
  // the errors of the updated coefficients.
  void solve(const Tent& tent, Result& out);
  // The assembly alone.
  void assemble(const Tent& tent, Result& out);
  void errors(const Tent& tent, Result& out);

private:
  Eigen::PartialPivLU<Eigen::MatrixXd> lu_;
  // Per element of the tent: its natural frame and the rigid-body projection of its functions.
  std::vector<ElementFrame> frames_;
  std::vector<ElementFrame> belowFrames_;
  std::vector<Projection> projections_;
  // The basis values at the points of a rule in an element, computed once per rule, order and
  // placement of the cell in the element; the rules are told apart by their points and weights.
  std::vector<Rule> knownRules_;
  std::vector<int> ruleIds_;  // per rule of the tent being assembled
  std::map<std::uint64_t, std::unique_ptr<BasisTable>> tables_;
  const BasisTable* basisTable(const Tent& tent, const Cell& cell, const Element& element,
                               bool second);
};

}  // namespace plaintent

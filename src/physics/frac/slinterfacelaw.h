// The interface law: the operations that turn one filled interface work record into star values.
// It holds no state of its own; everything of the point lives in the record.
#pragma once

#include <array>

#include "physics/core/slinterfacestar.h"

namespace qb {

class SLInterfaceLaw {
public:
  explicit SLInterfaceLaw(SLInterfaceStarData& record) : m_record(record) {}

  // The star values of the filled record: the nonlinear law on a vertical facet, the
  // characteristic stars on any other.
  void computeStarValues();
  // numSides, the shapes, the material side of each side, sameMaterial, isotropic and the wave
  // data of every side that brings material. A side whose material the physics never filled
  // stops, naming the side and its descriptor.
  void prepareSides();
  // Stress and velocity shapes, vectorMode and n of the plane mode; any other plane mode leaves
  // them and n unchanged.
  void setTensorShapes(int planeMode, int& n);

  // The interface options and parameters of the point from its fracture data (defaults without),
  // with the damage field value of the facet (null when it has none).
  void readInterfaceOptions(const vTensor<double>* damageField);
  // Vertical facets: gathers the side traces, runs the law and writes the stars, the damage rate,
  // the outputs and the kept derivatives into the facet's field values.
  void computeNonlinearStar();
  // Side traces by side index (null where absent): kinematics, blend, in-situ traction, damage
  // rate.
  using SideTraces = std::array<vTensor<double>*, 2>;
  void evaluateInterfaceLaw(const SideTraces& stress, const SideTraces& velocity,
                            const SideTraces& displacement);
  // The side slots as ADiff variables in the local frame, the ghost side of a boundary facet, the
  // in-situ traction, the damage input and the jumps with their parts.
  void setInterfaceKinematics(const SideTraces& stress, const SideTraces& velocity,
                              const SideTraces& displacement);
  // The weights of the candidates and the star traction and velocity targets.
  void blendSolutions();
  // Candidate 0: both sides glued (continuous traction and velocity).
  void computeBondedSolution();
  // Velocity candidate k of both sides (and velocity-jump candidate k) from traction candidate k
  // of the primary side; an unset or mis-sized traction stops with "Stress star is not set yet".
  void computeVelocitiesForTraction(int k);

  // Traction candidate 2 of the primary side: zero for a traction-free crack, the Xu-Needleman
  // traction of the displacement jump for a cohesive one, by plane mode.
  void computeSeparatedTraction(int contactMode);
  // The contact fraction (output 5) and the per-point contact mode; builds the separated
  // candidate with its velocities unless contact is permanently on.
  void computeContactFraction();
  // Traction candidate 1 of the primary side: 1 when the interface slips (the candidate holds the
  // friction-limited traction), 0 when it sticks. Sets the friction coefficient output.
  int computeSlipSolution(int slipMode);

  // Facets that are not vertical: 0 or 1, the upwind side, when the facet is spacelike for the
  // fastest wave of side 0; otherwise -1 after building the characteristic combinations of the
  // star traction and velocity (and the derived stress, momentum and strain stars) of both sides.
  int buildCharacteristicCombinations();
  // Upwind copies (r >= 0) or the evaluation of the combinations (r < 0) into the star fields.
  void evaluateLinearStar(int r);

  // Damage of a point whose interfacial damage is a field: the effective traction s of the bonded
  // candidate by the effective-stress option, with the peak traction sigmaC ...
  void effectiveInterfaceStress(ADiff& s, double& sigmaC) const;
  // ... the damage law's rate driven by it (outputs 7, 8, 9 and 11) ...
  void computeDamageLawRate();
  // ... the velocity-driven rate (output 10), returning its option ...
  int computeVelocityDamageRate(ADiff& rate);
  // ... and their sum in output 11; nothing unless the damage mode is mixed.
  void computeInterfaceDamageRate();

  // Friction coefficient mu at slip direction angle (radians, in the tangential plane) with the
  // tension limit and the cohesion: 0 for frictionless slip; by direction for anisotropic
  // friction; weakened by the slip distance (the tangential norm of the primary side's
  // displacement jump) under slip weakening, with its derivatives when asked.
  void frictionCoefficientAt(double angle, bool derivatives, ADiff& mu, double& tensionLimit,
                             double& cohesion) const;
  // mu and its slope with respect to the slip distance s between the static coefficient muS and
  // the dynamic muD; constant is set where the slope is zero by the law's form.
  void frictionLaw(double muS, double muD, double s, bool derivatives, double& mu, double& slope,
                   bool& constant) const;

  // One trial direction (trial.theta) of the three-dimensional slip search, values only: the
  // friction coefficient there, the projected bonded shear tau, coupling b and compliance a from
  // the record's bonded values, slipCompliance and normalCoupling, the slip rate
  // lambda = (tau - N + mu m) / (a - b mu) and the traction after slip. Admissible (returned, and
  // kept in trial.valid) when lambda > 0, the slipped shear is not negative, the normal traction
  // after slip stays below the tension limit and the denominator is not negligible
  // (|a - b mu| > 1e-14 |a|); then trial.power is the slipped shear times lambda.
  bool evaluateSlipDirection(SLInterfaceDirectionTrial& trial) const;

private:
  SLInterfaceStarData& m_record;
};

// Characteristic projectors of a side (its wave data computed): P0 and P1 (2n x 2n, state order
// velocity then traction) with the star state P0 U0 + P1 U1, where the timelike waves 0 .. c of
// one family come from side 1 (forward) or side 0 and everything else from the other side.
void computeCharacteristicProjectors(SLInterfaceSideData& side, bool forward, int c,
                                     SLSmallMatrix& P0, SLSmallMatrix& P1);
// The derived star combinations of side a of the record: stress components the traction leaves
// open (from the upwind side), the momentum star (rho v*, non-vertical facets) and the strain star
// (compliance times stress star), all with side 0's material.
void addDerivedStarCombinations(SLInterfaceStarData& record, int side, bool nonVertical);

// The law as the physics core calls it: SLInterfaceLaw(record).computeStarValues().
void runInterfaceLaw(SLInterfaceStarData& record);

}  // namespace qb

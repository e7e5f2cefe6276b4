// The error configuration of one physics: the error terms computed after a patch solve (integral
// terms over operator trees of field values, derived terms over the integrated values of other
// terms), their tolerances, normalizers and statistics requests, read from the post-solution file
// and the hp part of the sub-configuration stream; and the hp-adaptivity options.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/phyauxfunctions.h"
#include "physics/error/phyoperator.h"
#include "stats/extremumstatistics.h"

namespace qb {

// The tolerance of one term and field.
struct PhyErrorTol {
  // Lower and upper factor of the target; after the hp part they hold T*F for positive entries.
  std::array<double, 2> F{{0.8, 1.2}};
  double T = 0.0;                  // target value
  MatrixOperationType Nm = mo_L2;  // norm applied to the term
  OpEvalType eT = oe_Eval;         // evaluation level
  // The relative factors as read (F before it is scaled by T), kept so that a later T rescales the
  // bounds and the factors can be read back without dividing by a zero T.
  std::array<double, 2> relF{{0.8, 1.2}};

  // The factor relative to T: F[k]/T for positive entries (the relative factor read when T is 0),
  // F[k] itself when it is negative or zero.
  double lowerFactor() const { return factor(0); }
  double upperFactor() const { return factor(1); }
  // Sets T and rescales the positive bounds to it.
  void setTarget(double target);
  // F := T * relF for the positive entries.
  void scaleFactors();

private:
  double factor(int k) const;
};

// Words up to "}": "eT" a level name, "Nm" a norm name, "T" a double, "F" two doubles; other words
// are skipped with a note. F read here also sets relF.
std::istream& operator>>(std::istream& in, PhyErrorTol& tol);
std::ostream& operator<<(std::ostream& out, const PhyErrorTol& tol);

// The named parameters of a term.
struct PhyErrorParFixed {
  std::string name;
  double a = 2.0;
  double b = 2.0;
  double bMin = 1.0;
};
std::istream& operator>>(std::istream& in, PhyErrorParFixed& par);

// The normalizer of a term and field.
struct PhyErrorNormalizer {
  std::vector<int> simpleIndices;    // integral terms given by "Simple"
  PhyDerivedTreeNode tree;           // the normalizing expression
  MatrixOperationType norm = mo_None;
  double power_dFactorBN = 1.0;
  double power_constantBN = 0.0;
  int flgSize = -1;                  // -1 none; 0 "Direct"; n > 0 "Simple" with n indices

  PhyErrorNormalizer() = default;
  PhyErrorNormalizer(const PhyErrorNormalizer& other);
  PhyErrorNormalizer& operator=(const PhyErrorNormalizer& other);
  PhyErrorNormalizer(PhyErrorNormalizer&&) = default;
  PhyErrorNormalizer& operator=(PhyErrorNormalizer&&) = default;

  bool isSet() const { return flgSize >= 0; }
};
std::istream& operator>>(std::istream& in, PhyErrorNormalizer& normalizer);

// Number of cell kinds a facet table is indexed by (entry 0 belongs to no kind).
constexpr int kFacetKinds = 5;

// The expressions of an integral term and field.
struct PhyOpsRecord {
  std::vector<PhyOperatorTreeNode> opers;
  PhyOperatorTreeNode interior;
  // [class][kind]: class 0 facets with a time component of the normal, class 1 vertical facets.
  std::array<std::array<PhyOperatorTreeNode, kFacetKinds>, 2> facetOps;
  int interiorEval = 0;
  std::array<std::array<int, kFacetKinds>, 2> facetEval{};

  PhyOpsRecord() = default;
  PhyOpsRecord(const PhyOpsRecord& other);
  PhyOpsRecord& operator=(const PhyOpsRecord& other);
  PhyOpsRecord(PhyOpsRecord&&) = default;
  PhyOpsRecord& operator=(PhyOpsRecord&&) = default;

  // Every leaf of every tree without a field takes field.
  void setDefaultField(phyF field);
  void print(std::ostream& out) const;
};
// Reads the record; an interior or facet index below -1 or at least the count stops.
std::istream& operator>>(std::istream& in, PhyOpsRecord& record);

// The hp-adaptivity options of a physics.
struct PhyHpAdaptivityOptions {
  static constexpr int kNoLimit = 2147483647;
  int maxNumErrors2Store = kNoLimit;
  bool decreaseP4coarsen_pAdaptive = false;
  bool changeExtrusionOrder = false;
  int maxExtrusionPolyOrder = kNoLimit;
  errorMergingOptionT f2fErrorMergingOption = pa_prevSln;
  f2eErrorMergingOptionT f2eErrorMergingOption = f2e_eConservative;
  polyAdaptOptionT f2e_poly = fe2ep_pLocalEstimate;
  double f2e_poly_tol = 0.0;
  polyAdaptOptionT e2e_poly = fe2ep_pLocalEstimate;
  errorMergingOptionT e2eErrorMergingOption = pa_prevSln;
  double e2e_poly_tol = 0.0;
  bool usesLocalEstimatePoly = true;
  regularityCheckT regularity_check = reg_no;
  patchLevelT normalizationLevel = patchLT;
};
std::istream& operator>>(std::istream& in, PhyHpAdaptivityOptions& options);
std::ostream& operator<<(std::ostream& out, const PhyHpAdaptivityOptions& options);

// What reading the hp part asks of the run configuration.
struct HpConfigResult {
  bool setFrontOrderTransfer = false;  // the front-to-element order transfer must be switched on
};

class PhyPostSolutionConfig {
public:
  std::vector<std::vector<PhyErrorNormalizer>> normalizersInt;
  std::vector<std::vector<PhyOpsRecord>> phyOpsInt;
  std::vector<std::vector<PhyErrorTol>> errorVarInt;
  std::vector<PhyErrorParFixed> errorParFixedsInt;
  std::vector<std::vector<StatRequest>> statRequestsInt;
  std::vector<std::vector<PhyErrorNormalizer>> normalizersDerived;
  std::vector<std::vector<PhyDerivedTreeNode>> phyOpsDerived;
  std::vector<std::vector<PhyErrorTol>> errorVarDerived;
  std::vector<PhyErrorParFixed> postSolNamesDerived;
  std::vector<std::vector<StatRequest>> statRequestsDerived;
  int interEvalMax = 1;
  int allFacetEvalMax = 1;
  int evalMax = 1;
  std::array<std::array<int, kFacetKinds>, 2> facetEvalMax{
      {{{1, 1, 1, 1, 1}}, {{1, 1, 1, 1, 1}}}};
  int nPostSolTermsIntegrals = 0;
  int nPostSolTermsDerived = 0;
  int nPostSolTermsTotal = 0;
  int nAdaptiveTerms = 0;
  std::vector<MatrixOperationType> adaptiveNormTypes;
  std::vector<double> adaptiveDFactors;
  std::vector<double> adaptiveConstants;
  int nFieldsForTerm = 1;
  PhyHpAdaptivityOptions hpConfig;
  bool tolFromConfig = false;

  // Reads the post-solution file. frameInterior and framesPerKind (by cell kind) replace the
  // frames of the interior and facet leaves; with perField one set of terms per field of
  // fieldList.
  void readPostSolutionFile(std::istream& in, int frameInterior,
                            const std::array<int, kFacetKinds>& framesPerKind, bool perField,
                            const std::vector<phyF>& fieldList);
  // Reads the hp part (externalT negative: none; noneMode: the per-term blocks are dropped).
  HpConfigResult readHpConfig(std::istream& in, double externalT, bool noneMode);

  // Sets T of every tolerance when the tolerance came from the configuration and x >= 0.
  void setTolerance(double x);
  // Appends the tolerances of level Adap (integral terms first; borrowed, owned by this record);
  // returns countInt + countDerived.
  int collectAdaptiveTolerances(std::vector<PhyErrorTol*>& list, int& countInt,
                                int& countDerived);

  // Sets interEvalMax, facetEvalMax, allFacetEvalMax and evalMax (raising what derived terms refer
  // to first) and returns evalMax.
  int computeEvalMaxima();
  // Without an exact solution switches off every term whose expressions read exact values, and
  // every derived term that refers to one; returns hasExactSolution (nothing changes when true).
  bool disableExactDependentTerms(bool hasExactSolution);

  void print(std::ostream& out) const;

private:
  // Every record a derived expression of level Eval or Adap refers to gets at least Eval.
  void raiseReferencedLevels();
};
std::ostream& operator<<(std::ostream& out, const PhyPostSolutionConfig& config);

}  // namespace qb

// The elliptic boundary-value-problem manager of one physics. A time-harmonic (WaveHoltz) or
// steady-state problem is solved by repeated spacetime slab solves; the manager states the problem
// behind them. Its subclasses give the frequency-domain shapes (boundary values, sources, initial
// fields, exact solutions per frequency); this base turns them into time-domain values at a point
// and a time (the sum over the WaveHoltz frequencies of Re cos(w t) - Im sin(w t), or a ramped
// steady-state load), keeps the bookkeeping of which finite-element fields carry the real and the
// imaginary part of each solution field and where those parts sit in the lists sampled on the
// spatial grid, and checks its set-up data against the WaveHoltz configuration. As a time computer
// it gives the time lines the WaveHoltz filter weight times the sampled fields.
//
// Calling order: construction, initializeBVP (which runs setup), then any other operation. The
// manager keeps no run data beyond what initializeBVP sets; the per-frequency scratch maps and
// lists below only keep their storage so that a call per quadrature point allocates nothing.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "elliptic/ellipticbvpsetupdata.h"
#include "elliptic/timelines.h"
#include "elliptic/waveholtzotherpdeconfig.h"
#include "numerics/phyauxiliaryclasses.h"
#include "tensor/phytensor.h"

namespace qb {

class PPGrid;
class SpatialPt;
class TensorFieldMap;
struct PP_FldPosMap;
struct PP_CompTypes4FldPos;
struct PP_PtData;

// Per field, the 0/1 marks of the prescribed components, and per field the tensor of values.
using EllipticFlagMap = std::map<PhyFldC, vTensor<int>>;
using EllipticValueMap = std::map<PhyFldC, vTensor<double>>;

// The part index of a solution field: its real or its imaginary part.
constexpr int ri_real = 0;
constexpr int ri_imag = 1;

// Load numbers from here on encode the boundary codes of a stability analysis, one decimal digit
// per space dimension (units first); the three below it give every dimension one code.
constexpr int START_LOAD_NUMBER_STABILITY = 30000;

// One solution field of the problem.
struct EllipticBVPSln {
  // 0 real part only, 1 imaginary part only, 2 both parts.
  int kind = 0;
  // [ri_real], [ri_imag]: the finite-element fields that carry the two parts; [2 + ri]: the field
  // sampled on the grid for part ri. A field of pf_None is unset.
  PhyFldC femFld[4] = {PhyFldC(pf_None, Val), PhyFldC(pf_None, Val), PhyFldC(pf_None, Val),
                       PhyFldC(pf_None, Val)};
  // 1 when part ri is sampled as the time derivative of femFld[2 + ri], 0 as its value.
  int sampleDtFlag[2] = {0, 0};
  // Position of part ri in the sampled component list (whose leading entries are the
  // finite-element components); -1 when the part has none.
  int gridSubInd[2] = {-1, -1};
};

class Elliptic_BVP_Manager : public PP_Time_Computer {
public:
  Elliptic_BVP_Manager();
  // Deletes neither the set-up data nor the WaveHoltz configuration.
  ~Elliptic_BVP_Manager() override;

  // ---- Slots 1 to 5 (time computer) ----
  // initialize (slot 1) is inherited: initializeBVP marks the computer initialised.
  // The configuration's filter weight at the point's time times each sampled component, row 0 of
  // one row of numSampledComps entries (an entry stays empty when the point holds no tensor).
  // A sampled key that the data's field maps do not hold stops, naming the key.
  void computeTimeIntegrand(PP_PtData& point, std::vector<vTensor<double>>& result,
                            PPTimeLineData* data) override;
  // The same entries without the weight.
  void computeSpatialValues(PP_PtData& point, std::vector<vTensor<double>>& result,
                            PPTimeLineData* data) override;
  // getNumExtraGroups (slot 4) and computeExtraGroups (slot 5) are inherited.

  // ---- Slot 6 ----
  // Fills slns, fldToRateFld (or rateFldToFld), sourceFlds, sourceFactors, numSourceFlds and the
  // subclass's own members. Runs once, from initializeBVP.
  virtual void setup() = 0;

  // ---- Slot 7 ----
  // The essential boundary flags and the per-frequency value shapes at a boundary point for the
  // WaveHoltz instant `instant` of frequency w. desc is the facet's descriptor, desc2 a second
  // descriptor (a placeholder for some callers), x the spatial coordinates (x first). crdSys 0 is
  // Cartesian, 1 asks for values in the facet frame given by normal; spare is handed on
  // unchanged. useDisplacement selects the value (true) or its rate (false) as the essential
  // field. The result is not used by the base.
  virtual bool getEssentialBCShape(const GPDescriptor& desc, const GPDescriptor& desc2,
                                   const std::vector<double>& x, EllipticFlagMap& flags,
                                   EllipticValueMap& realValues, EllipticValueMap& imagValues,
                                   int crdSys, int spare, const std::vector<double>& normal,
                                   int instant, double w, bool useDisplacement) = 0;

  // ---- Slot 8 ----
  // Time-domain boundary values at (x, t). With frequencies ws (the configuration's) and the
  // homogeneous flag clear: the sum over the frequencies of the shapes times cos and sin (a rate
  // field, when rateHandling is set, receives the time derivative of that sum). Otherwise the
  // frequency-0 shape (or the stability marks) times the steady-state ramp or bump; the
  // homogeneous flag then zeroes every marked component, and rateHandling zeroes those of the rate
  // fields (steady state only). Value entries missing for a flagged field are created.
  virtual void getEssentialBCValues(const GPDescriptor& desc, const GPDescriptor& desc2,
                                    const std::vector<double>& x, double t,
                                    EllipticFlagMap& flags, EllipticValueMap& values, int crdSys,
                                    int spare, const std::vector<double>& normal,
                                    const std::vector<double>& ws, bool homogeneous,
                                    bool rateHandling);

  // ---- Slot 9 ----
  // Marks the prescribed components of a stability-analysis boundary (classifyStabilityBoundary).
  virtual void getStabilityAnalysisBC(const GPDescriptor& desc, const GPDescriptor& desc2,
                                      const std::vector<double>& x, EllipticFlagMap& flags,
                                      int crdSys, int spare,
                                      const std::vector<double>& normal) = 0;

  // ---- Slot 10 ----
  // The per-frequency source shapes at a point: realSources and imagSources get one tensor per
  // source field. True when a source was produced.
  virtual bool getSourceShape(const GPDescriptor& desc, const std::vector<double>& x,
                              std::vector<vTensor<double>>& realSources,
                              std::vector<vTensor<double>>& imagSources, int instant,
                              double w) = 0;

  // ---- Slot 11 ----
  // Time-domain sources at (x, t), numSourceFlds tensors, each scaled by its source factor.
  // Without frequencies: the frequency-0 shape and its answer. With frequencies: the sum of
  // Re cos(w t) - Im sin(w t) over the frequencies whose shape gave a source; false (sources left
  // as they are) when none did.
  virtual bool getSourceValues(const GPDescriptor& desc, const std::vector<double>& x, double t,
                               std::vector<vTensor<double>>& sources,
                               const std::vector<double>& ws);

  // ---- Slot 12 ----
  // Initial fields at a located grid point (tensors per field position, indexed by computation
  // type), with the grid's field maps; zeroFields asks for zero fields of the right shapes.
  virtual void getInitialFieldsFromGrid(const PP_PtData& gridPoint, bool zeroFields,
                                        const PP_FldPosMap& gridMaps, EllipticValueMap& out) = 0;

  // ---- Slot 13 ----
  virtual void getRenderFields(std::vector<PhyFldC>& fields) = 0;

  // ---- Slot 14 ----
  // Sizes the tensors that carry the essential and initial values of a grid point; true only when
  // it also set their values.
  virtual bool Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(
      SpatialPt& gridPoint, std::vector<vTensor<double>>& tensors, int analysisType) = 0;

  // ---- Slot 15 ----
  // Essential flags and numbers at the two ends of the unit bar; true.
  virtual bool getBarEndEssentialFlags(bool& leftFlag, bool& rightFlag, double& leftNumber,
                                       double& rightNumber) = 0;

  // ---- Slot 16 ----
  // The exact solution at x for one instant: one tensor per sln in each list. compact asks for the
  // active components only (where a subclass has such a notion). Here: nothing.
  virtual void getExactSolution(const std::vector<double>& x,
                                std::vector<vTensor<double>>& realSlns,
                                std::vector<vTensor<double>>& imagSlns, int instant, double w,
                                bool compact);

  // ---- Slot 17 ----
  // Time-domain exact values and rates at (x, t), numSlns entries each.
  virtual void computeExactSolutions(const std::vector<double>& x, double t,
                                     std::vector<vTensor<double>>& values,
                                     std::vector<vTensor<double>>& rates,
                                     const std::vector<double>& ws, bool compact);

  // ---- Slot 18 ----
  // Further fields the grid must hold: three lists of equal length (sln index, part index,
  // computation type). Here: nothing.
  virtual void getLoadLists(std::vector<int>& slnIndices, std::vector<int>& partIndices,
                            std::vector<int>& compTs);

  // ---- Slot 19 ----
  virtual bool hasExactSolution() const { return false; }

  // ---- Non-virtual operations ----

  // Configures the manager once (see the source for the steps): stores the set-up data and the
  // configuration (neither owned), reconciles them, runs setup, builds the component lists, fills
  // sampledKeys, registers the sampled components with the maps and the setting (keys receives
  // the distinct sampled keys) and decodes the stability load.
  void initializeBVP(Elliptic_BVP_Manager_EssentialSetupData* setupData, int spaceDimIn,
                     WaveHoltzOtherPDEConfig* config, bool sampleRates, PP_FldPosMap& maps,
                     PP_CompTypes4FldPos& setting, std::vector<PhyFldC>& keys,
                     int analysisTypeIn);

  // False in a stability or natural-mode analysis, else hasExactSolution.
  bool needsExactSolution() const;

  // Per component of sampledComps (sampled) or femComps, in order: its key femFld[2 + ri] and the
  // computation type sampleDtFlag[ri].
  void getComponentKeys(bool sampled, std::vector<PhyFldC>& keys,
                        std::vector<int>& compTypes) const;
  // Appends the keys of getComponentKeys that the list does not hold yet (the first always).
  void getDistinctComponentKeys(bool sampled, std::vector<PhyFldC>& keys) const;
  // Gives the distinct keys positions after those the maps held, in both maps, and asks the
  // setting for every (key, computation type) pair; keys receives the distinct keys.
  void registerGridComponents(bool sampled, PP_FldPosMap& maps, PP_CompTypes4FldPos& setting,
                              std::vector<PhyFldC>& keys) const;
  // Binds each finite-element component (and each load-list field) to the field position where the
  // grid's field map holds it for (phyi, group, subgroup 0), in both maps, and asks the setting
  // for it. A component the grid does not hold stops.
  void bindGridPositions(TensorFieldMap& gridMap, PP_FldPosMap& maps,
                         PP_CompTypes4FldPos& setting, int group, int phyi);

  // Per component position (sampled or finite-element list) the list over the instants of the
  // exact solution's real or imaginary part at x.
  void computeExactSolutionsPerFrequency(const std::vector<double>& x,
                                         std::vector<std::vector<vTensor<double>>>& out,
                                         bool sampled, bool compact);
  // Per component position the exact time-domain value (real part) or rate (imaginary part).
  void computeExactSolutionAtTime(const std::vector<double>& x, double t,
                                  std::vector<vTensor<double>>& out, bool sampled, bool compact);

  // Per sln, the grid's samples at the instants (group groupIn) to frequency components
  // (group groupOut) for physics phyi.
  void timeToFrequencyOnGrid(PPGrid& grid, int phyi, int groupOut, int groupIn) const;

  // Codes of a stability-analysis load from the set-up data's load number; sets isStabilityLoad.
  // In a stability analysis a load number that is none falls back to 29999 (all codes 0), with a
  // notice.
  bool decodeStabilityLoadNumber();
  // For a facet whose normal lies along an axis (|component| > 0.99): the axis, the side (+1 or
  // -1) and the two flags of the axis's code. False when the load is no stability load or the
  // normal lies along no axis.
  bool classifyStabilityBoundary(const std::vector<double>& normal, int& dim, int& side,
                                 bool& firstFlag, bool& secondFlag) const;

  // ---- Members ----
  Elliptic_BVP_Manager_EssentialSetupData* initializer = nullptr;
  int analysisType = 0;
  int numSlns = 0;
  int numFemComps = 0;
  int numSampledComps = 0;
  std::vector<EllipticBVPSln> slns;
  std::vector<int> slnsByKind[3];
  std::map<PhyFldC, PhyFldC> fldToRateFld;
  std::map<PhyFldC, PhyFldC> rateFldToFld;
  std::vector<std::pair<int, int>> femComps;
  std::vector<std::pair<int, int>> sampledComps;
  std::vector<std::pair<PhyFldC, int>> sampledKeys;
  int spaceDim = 0;
  pdeSlnModeT pdeSlnMode = pdet_WaveHoltz;
  WaveHoltzOtherPDEConfig* whoPDEConf = nullptr;
  bool b_factor4Residual_DT = false;
  bool useOnlyU = false;
  bool mustMaintainImaginaryParts4IC = true;
  std::vector<PhyFldC> sourceFlds;
  std::vector<double> sourceFactors;
  int numSourceFlds = 0;
  std::vector<int> stabilityBCCodes;
  bool isStabilityLoad = false;

protected:
  // The tensors of sampled component i at the point into entries (0, i) of result, times weight.
  void fillSampled(PP_PtData& point, std::vector<vTensor<double>>& result,
                   const PPTimeLineData* data, double weight) const;
  // cos_[k] = cos(ws[k] t) and sin_[k] = sin(ws[k] t), formed again only when t or ws changed.
  void formTimeFactors(const std::vector<double>& ws, double t);
  // The essential shape at the two ends of the unit bar: end 0 is x = 0 (descriptor flag 2,
  // normal -1), end 1 is x = 1 (flag 3, normal 1); flags[e] and re[e] hold what the shape gave.
  void barEndShapes(EllipticFlagMap (&flags)[2], EllipticValueMap (&re)[2]);

  // Working storage of the per-point operations, reused from call to call.
  std::vector<EllipticValueMap> bcRealShapes_;
  std::vector<EllipticValueMap> bcImagShapes_;
  std::vector<std::vector<vTensor<double>>> srcRealShapes_;
  std::vector<std::vector<vTensor<double>>> srcImagShapes_;
  std::vector<char> srcGiven_;
  std::vector<double> cos_;
  std::vector<double> sin_;
  // The time and frequencies cos_ and sin_ hold (a boundary value and a source at one time share
  // them); timeFactorsValid_ false until the first fill.
  double timeFactorsT_ = 0.0;
  std::vector<double> timeFactorsWs_;
  bool timeFactorsValid_ = false;
  std::vector<vTensor<double>> exactRe_;
  std::vector<vTensor<double>> exactIm_;
  std::vector<vTensor<double>> exactVals_;
  std::vector<vTensor<double>> exactRates_;
};

// A new manager of the physics: solids (pt_SL) and electromagnetics (pt_EM); any other physics
// stops with "Invalid formulation type".
std::unique_ptr<Elliptic_BVP_Manager> createEllipticBVPManager(physicsT type);

}  // namespace qb

// The base class of every physics object. An element holds one physics per physics of its cell and
// drives it only through these virtual operations, directly or through the dispatch tables of
// phyphysics.h. The base answers where it can (nothing to do, a default value, or a stop for what
// only a derived physics knows); the operations whose work is not available yet stop, naming
// themselves.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <map>
#include <vector>

#include "common/flagdata.h"
#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/phyfldcmap.h"
#include "physics/core/phyphysics.h"
#include "physics/core/phypseudotimemass.h"
#include "physics/core/slinterfacestar.h"
#include "physics/core/phytensorfield.h"
#include "tensor/gcoord.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyElementBase;
class PhyIntCellBASE;
class PhyPatch;
class PhySubConfigSpecific;
class PhyRefSln;
class ppComputeFlag;
struct FemAsbmlyInst;
struct PPEnergyFacetFlags;
class gLoc;
class PhySubConfigSpecific;

// The constraints that the physics of a patch register for its positivity correction (phypatch.h).
struct PhyConstraintRegistry;

// One order indicator of a physics for hp-adaptivity: the scalar of an adaptive integral term's
// total, and the value of the term's normalizing expression when it has one (flag 1).
struct PhyOrderIndicator {
  double value = 0.0;
  vTensor<double> normalizer;
  int flag = 0;
};

// The reference-solution evaluation of a point (the exact values of a physics, appended to
// values), installed by the error-estimation library; null until then. data is the
// sub-configuration's reference-solution settings, null when it has no exact solution; flags the
// comparison and norm switches of the caller (null when it gives none).
using PhyExactSolutionEvaluator = void (*)(PhyPhysics& physics, intStage intS, ptCoords& crds,
                                           int e_Index, const PhyRefSln* data,
                                           PhyIntCellBASE* cell, CellBasisValues& basisShapes,
                                           PhyFieldVals& fldVals,
                                           std::vector<vTensor<double>>& values,
                                           const ppComputeFlag* flags);
extern PhyExactSolutionEvaluator phyExactSolutionEvaluator;

// While an object of this type lives, a tensor field asked on this thread for its value alone
// computes the value without derivative rows (otherwise it makes the rows too: some callers ask
// for a value alone and read the rows afterwards). For an evaluation whose point holder serves
// values and nothing else, such as the norm values of a point. Scopes nest.
class TensorFieldValuesOnly {
public:
  TensorFieldValuesOnly();
  ~TensorFieldValuesOnly();
  TensorFieldValuesOnly(const TensorFieldValuesOnly&) = delete;
  TensorFieldValuesOnly& operator=(const TensorFieldValuesOnly&) = delete;
  // Whether a scope is open on this thread.
  static bool active();

private:
  bool previous_;
};

// The two field sets that time-sequence boundary data load, direction by direction: for direction
// i the component componentsA[i] of keyA and componentsB[i] of keyB (as many leading indices as
// the field's order are read), and the impedance product impedances[i] of that direction.
struct PhyImpedanceData {
  PhyFldC keyA{0, 0};
  PhyFldC keyB{0, 0};
  std::vector<std::array<int, 3>> componentsA;
  std::vector<std::array<int, 3>> componentsB;
  std::vector<double> impedances;
};
// How a point value that a physics computed reaches the rotated frame: it is copied there when
// it depends on the frame and the rotated frame reads it, with its derivatives when
// withDerivatives is set (else its value only).
struct PhyPointValueKinds {
  bool frameDependent = false;
  bool usedRotated = false;
  bool withDerivatives = false;
};
using PhyPointValueMap = std::map<PhyFldC, PhyPointValueKinds>;

class PhyPhysics {
public:
  PhyPseudoTimeMass adrData;
  std::vector<PhyTensorField> tensorFld;
  PhyAlphaBeta maxPhysicsOrder; // integration-order requirement of the physics
  int firstADETField = 0;       // fields from here to numTFields - 1 belong to auxiliary equations
  int numTFields = 0;
  DofLayout physicsDof;
  int phyLocInElement = 0;            // position in the element's physics list
  PhyPatch* patch = nullptr;          // borrowed
  PhyElementBase* peParent = nullptr; // the owning element, borrowed
  int subConfigIndex = 0;             // the physics' sub-configuration in the run configuration
  double scaling_val = 0.0;
  PhyPostSolAccumulators postSolAccumulators;
  PhyPostSolTensors postSolTensors;
  // Key into the sub-configuration's keyed term tables and data; -1: none (the element sets it).
  int specificIndex = -1;
  // Set on a patch (initOnPatch): the physics' patch flags and whether it answered them, the
  // run's pseudo-time kind and switch copied when it did, and whether pseudo-time is active.
  std::array<int, 4> patchInitFlags{};
  bool hasPatchInitFlags = false;
  int pdeType = 0;
  bool hasPseudoTime = false;
  bool pseudoTimeActive = false;

  PhyPhysics() = default;
  // Every element of every patch makes its physics anew: the block of a new physics is that of a
  // gone one of the same size when the run kept any.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size);
  PhyPhysics(const PhyPhysics&) = delete;
  PhyPhysics& operator=(const PhyPhysics&) = delete;
  virtual ~PhyPhysics();

  // Integration-order requirement of an integration cell of each type, raised into target.
  virtual void addFields_inflowT(intStage intS, PhyAlphaBeta& target, bool flag);
  virtual void addFields_outflowT(intStage intS, PhyAlphaBeta& target, bool flag);
  virtual void addFields_boundaryT(intStage intS, PhyAlphaBeta& target, bool flag);
  virtual void addFields_interiorT(intStage intS, PhyAlphaBeta& target, bool flag);
  virtual void addFields_Interior(intStage intS, PhyAlphaBeta& target, bool flag);

  // Interior order providers per stage (cells of PhyInteriorIntOrder).
  virtual void getInteriorFields_InitialGuess(PhyAlphaBeta& target);
  virtual void getInteriorFields_PreAssembly(PhyAlphaBeta& target);
  virtual void getInteriorFields_Assembly(PhyAlphaBeta& target);
  virtual void getInteriorFields_PostSol(PhyAlphaBeta& target);
  virtual void getInteriorFields_PostProcess(PhyAlphaBeta& target);

  // Facet order providers per stage (cells of PhyFacetIntOrder).
  virtual void getFacetFields_InitialGuess(PhyAlphaBeta& target);
  virtual void getFacetFields_PreAssembly(PhyAlphaBeta& target);
  virtual void getFacetFields_Assembly(PhyAlphaBeta& target);
  virtual void getFacetFields_PostSol(PhyAlphaBeta& target);
  virtual void getFacetFields_PostProcess(PhyAlphaBeta& target);
  // Runs the facet provider of stage intS into an empty requirement and raises target by it.
  void addFacetIntOrderForStage(intStage intS, PhyAlphaBeta& target);

  // Binding to a patch: the patch, the tensor fields (built from the makers or read from the
  // patch's restart stream) and the pseudo-time mode. False stops the patch set-up; the base
  // always answers true.
  virtual bool initOnPatch(PhyPatch* patchIn);
  // Registers the basis of every component with dofs in the element's basis list (equal bases
  // share one entry) and, when the run keeps them, the per-basis field and component lists.
  virtual bool registerTensorFieldBases();
  // The tensor fields of the physics from its sub-configuration; a text restart stream first
  // gives up the element's header words.
  void setupTensorFieldsOnPatch();

  // Weak-form terms of a stage and cell type at a point with weight w.
  virtual bool addTerms_InitialGuess_Interior(double w, int e_Index, ptCoords& crds,
                                              CellBasisValues& basisShapes,
                                              const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_InitialGuess_inflowT(double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_InitialGuess_outflowT(double w, int e_Index, ptCoords& crds,
                                              CellBasisValues& basisShapes,
                                              const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_InitialGuess_interiorT(double w, int e_Index, ptCoords& crds,
                                               CellBasisValues& basisShapes,
                                               const FacetCrdFlags& crdFlags,
                                               PhyFieldVals& fldVals);
  virtual bool addTerms_InitialGuess_boundaryT(double w, int e_Index, ptCoords& crds,
                                               CellBasisValues& basisShapes,
                                               const FacetCrdFlags& crdFlags,
                                               PhyFieldVals& fldVals);
  virtual bool addTerms_PreAssembly_Interior(double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PreAssembly_inflowT(double w, int e_Index, ptCoords& crds,
                                            CellBasisValues& basisShapes,
                                            const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PreAssembly_outflowT(double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PreAssembly_interiorT(double w, int e_Index, ptCoords& crds,
                                              CellBasisValues& basisShapes,
                                              const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PreAssembly_boundaryT(double w, int e_Index, ptCoords& crds,
                                              CellBasisValues& basisShapes,
                                              const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_Assembly_Interior(double w, int e_Index, ptCoords& crds,
                                          CellBasisValues& basisShapes,
                                          const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_Assembly_inflowT(double w, int e_Index, ptCoords& crds,
                                         CellBasisValues& basisShapes,
                                         const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_Assembly_outflowT(double w, int e_Index, ptCoords& crds,
                                          CellBasisValues& basisShapes,
                                          const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_Assembly_interiorT(double w, int e_Index, ptCoords& crds,
                                           CellBasisValues& basisShapes,
                                           const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_Assembly_boundaryT(double w, int e_Index, ptCoords& crds,
                                           CellBasisValues& basisShapes,
                                           const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PostSol_Interior(double w, int e_Index, ptCoords& crds,
                                         CellBasisValues& basisShapes,
                                         const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PostSol_inflowT(double w, int e_Index, ptCoords& crds,
                                        CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                        PhyFieldVals& fldVals);
  virtual bool addTerms_PostSol_outflowT(double w, int e_Index, ptCoords& crds,
                                         CellBasisValues& basisShapes,
                                         const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PostSol_interiorT(double w, int e_Index, ptCoords& crds,
                                          CellBasisValues& basisShapes,
                                          const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PostSol_boundaryT(double w, int e_Index, ptCoords& crds,
                                          CellBasisValues& basisShapes,
                                          const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PostProcess_Interior(double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PostProcess_inflowT(double w, int e_Index, ptCoords& crds,
                                            CellBasisValues& basisShapes,
                                            const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PostProcess_outflowT(double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PostProcess_interiorT(double w, int e_Index, ptCoords& crds,
                                              CellBasisValues& basisShapes,
                                              const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual bool addTerms_PostProcess_boundaryT(double w, int e_Index, ptCoords& crds,
                                              CellBasisValues& basisShapes,
                                              const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);

  // Reference-solution values at a point appended to values, under the comparison and norm
  // switches flags; their count.
  virtual int computeExactSolutionValues(ptCoords& crds, PhyFieldVals& fldVals, int e_Index,
                                         PhyIntCellBASE* cell, CellBasisValues& basisShapes,
                                         std::vector<vTensor<double>>& values, intStage intS,
                                         const ppComputeFlag* flags = nullptr);
  virtual int computeExactSolutionExtraValues(ptCoords& crds, PhyFieldVals& fldVals, int e_Index,
                                              PhyIntCellBASE* cell, CellBasisValues& basisShapes,
                                              std::vector<vTensor<double>>& values, intStage intS);
  // The reference-solution values at a side of the point (e_Index); their count (none in the base).
  virtual int computeExactSolutionValuesAt(ptCoords& crds, PhyFieldVals& fldVals, int e_Index,
                                           PhyIntCellBASE* cell, CellBasisValues& basisShapes,
                                           std::vector<vTensor<double>>& values, intStage intS);
  virtual int callGetFieldList(std::vector<PhyFldC>& fields);

  // ---- post-solution statistics and element energy records ----
  // After a solved patch (active 1 only, and only when the sub-configuration analyses its
  // solution and the term records are filled): every evaluated (integral term i, field k) total
  // into entry i of group k of the run's integral-term table of the sub-configuration, every
  // evaluated derived value likewise into its derived-term table, both with the caller's accepted
  // flag at location. An accepted patch then writes the stage data into the sub-configuration's
  // private stream when it keeps private output (text or binary as it says). Virtual so that the
  // element reaches it from below this library.
  virtual void updatePostSolStatistics(bool accepted, const gLoc& location, int active);
  // The element's energy-front record followed by its front values: the front flag 1 and one line
  // of five values per front term when the sub-configuration has an exact solution and asks for
  // them, else the flag 0. The stream's precision is set to 16 digits first.
  virtual std::ostream& writeStageData(std::ostream& out, bool text);
  // The element's energy record up to its exact block: location (patch id, place in the patch,
  // inflow level, the patch's earliest and latest time), facet flags (returned in flags), the SS
  // and JJ blocks, the combined outputs, and the exact-block flag with the EE block when the
  // sub-configuration has an exact solution and the set-up allows it.
  void writeEnergyFrontRecord(std::ostream& out, bool text, PPEnergyFacetFlags& flags);
  // The combined outputs of the energy set-up (its scalar terms): text "\t", the count, "\t" and
  // each value, "\n"; binary a 4-byte count and the values as doubles. A factor takes the total of
  // the first field's record of an integral term, or the first field's derived value; operation
  // Iden takes its scalar, any other its norm. A term without a value counts 0.
  void writeCombinedOutputs(std::ostream& out, bool text);

  // Factor of term termIndex of its list (1.0 unless a physics weights it).
  virtual double getTermFactor_Interior(int termIndex, double w, int e_Index, ptCoords& crds,
                                        CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,
                                        PhyFieldVals& fldVals);
  virtual double getTermFactor_inflowT_sdx(int termIndex, double w, int e_Index, ptCoords& crds,
                                           CellBasisValues& basisShapes,
                                           const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual double getTermFactor_inflowT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                           CellBasisValues& basisShapes,
                                           const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual double getTermFactor_outflowT_sdx(int termIndex, double w, int e_Index, ptCoords& crds,
                                            CellBasisValues& basisShapes,
                                            const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual double getTermFactor_outflowT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                            CellBasisValues& basisShapes,
                                            const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual double getTermFactor_interiorT_sdx(int termIndex, double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual double getTermFactor_interiorT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual double getTermFactor_boundaryT_sdx(int termIndex, double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
  virtual double getTermFactor_boundaryT_sdt(int termIndex, double w, int e_Index, ptCoords& crds,
                                             CellBasisValues& basisShapes,
                                             const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);

  // Stage hooks: false stops the element's loop over its physics.
  virtual bool beginStage_InitialGuess();
  virtual bool endStage_InitialGuess();
  virtual bool beginStage_PreAssembly();
  virtual bool endStage_PreAssembly();
  virtual bool beginStage_Assembly();
  virtual bool endStage_Assembly();
  virtual bool beginStage_PostSol();
  virtual bool endStage_PostSol();
  virtual bool beginStage_PostProcess();
  virtual bool endStage_PostProcess();

  // Field computations, the cells of PhyCompute. The solid ones do nothing here.
  virtual void Compute_Proj_Disp(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT);
  virtual void Compute_Visual_Disp(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT);
  virtual void Compute_Val_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_DT_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int e_Index, ValDValReq req, int rT);
  virtual void Compute_DX_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_StrnL(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT);
  virtual void Compute_DT_StrnL(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_plm(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_DT_plm(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_StrsL(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT);
  virtual void Compute_Div_StrsL(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_StrsElasL(ptCoords& crds, PhyFieldVals& fldVals,
                                     CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                     int rT);
  virtual void Compute_Div_StrsElasL(ptCoords& crds, PhyFieldVals& fldVals,
                                     CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                     int rT);
  virtual void Compute_Val_Rho(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_uEnergy(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT);
  virtual void Compute_Val_kEnergy(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT);
  virtual void Compute_Val_tEnergy(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT);
  virtual void Compute_Val_dampingF(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT);

  // The electromagnetic, radiative-transfer and damage ones need their physics.
  virtual void Compute_Val_EME(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMEi(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMEt(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMH(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMHi(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMHt(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMHfX(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMD(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMDi(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMDt(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMB(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMBi(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMBt(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_DT_EMD(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int e_Index, ValDValReq req, int rT);
  virtual void Compute_DT_EMDi(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_DT_EMDt(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_DT_EMB(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int e_Index, ValDValReq req, int rT);
  virtual void Compute_DT_EMBi(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_DT_EMBt(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMJE(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMJH(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Div_EMJE(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Div_EMJH(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMu(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMui(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMut(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Star_EMut(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT);
  virtual void Compute_StarMV_EMut(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT);
  virtual void Compute_Star_EMuEt(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT);
  virtual void Compute_StarMV_EMuEt(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT);
  virtual void Compute_Star_EMuHt(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT);
  virtual void Compute_StarMV_EMuHt(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT);
  virtual void Compute_Val_EMS(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMSi(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_EMSt(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                int e_Index, ValDValReq req, int rT);
  virtual void Compute_Star_EMSt(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT);
  virtual void Compute_StarMV_EMSt(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT);
  virtual void Compute_Visual_EMSt(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT);
  virtual void Compute_Visual_EMEt(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT);
  virtual void Compute_Visual_EMHt(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                   int rT);
  virtual void Compute_DTVisual_EMEt(ptCoords& crds, PhyFieldVals& fldVals,
                                     CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                     int rT);
  virtual void Compute_DTVisual_EMHt(ptCoords& crds, PhyFieldVals& fldVals,
                                     CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                     int rT);
  virtual void Compute_dS_RTEI(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);
  virtual void Compute_Val_BDM(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               int e_Index, ValDValReq req, int rT);

  // Per-stage computations; true when done.
  virtual bool Compute_Facet_inflowT_Nbr_InitialGuess(ptCoords& crds, PhyFieldVals& fldVals,
                                                      CellBasisValues& basisShapes, int e_Index,
                                                      int rT);
  virtual bool Compute_Facet_inflowT_Nbr_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                     CellBasisValues& basisShapes, int e_Index,
                                                     int rT);
  virtual bool Compute_Facet_inflowT_Nbr_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                  CellBasisValues& basisShapes, int e_Index,
                                                  int rT);
  virtual bool Compute_Facet_inflowT_Nbr_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                                 CellBasisValues& basisShapes, int e_Index, int rT);
  virtual bool Compute_Facet_inflowT_Nbr_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                     CellBasisValues& basisShapes, int e_Index,
                                                     int rT);
  virtual bool Compute_Facet_inflowT_InitialGuess(ptCoords& crds, PhyFieldVals& fldVals,
                                                  CellBasisValues& basisShapes, int e_Index, int rT,
                                                  const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_inflowT_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                                 const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_inflowT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                              CellBasisValues& basisShapes, int e_Index, int rT,
                                              const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_inflowT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                             CellBasisValues& basisShapes, int e_Index, int rT,
                                             const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_inflowT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                 CellBasisValues& basisShapes, int e_Index, int rT,
                                                 const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_outflowT_InitialGuess(ptCoords& crds, PhyFieldVals& fldVals,
                                                   CellBasisValues& basisShapes, int e_Index,
                                                   int rT, const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_outflowT_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                  CellBasisValues& basisShapes, int e_Index, int rT,
                                                  const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_outflowT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues& basisShapes, int e_Index, int rT,
                                               const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_outflowT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                              CellBasisValues& basisShapes, int e_Index, int rT,
                                              const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_outflowT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                  CellBasisValues& basisShapes, int e_Index, int rT,
                                                  const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_interiorT_InitialGuess(ptCoords& crds, PhyFieldVals& fldVals,
                                                    CellBasisValues& basisShapes, int e_Index,
                                                    int rT, const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_interiorT_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                   CellBasisValues& basisShapes, int e_Index,
                                                   int rT, const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_interiorT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                CellBasisValues& basisShapes, int e_Index, int rT,
                                                const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_interiorT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues& basisShapes, int e_Index, int rT,
                                               const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_interiorT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                   CellBasisValues& basisShapes, int e_Index,
                                                   int rT, const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_boundaryT_InitialGuess(ptCoords& crds, PhyFieldVals& fldVals,
                                                    CellBasisValues& basisShapes, int e_Index,
                                                    int rT, const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_boundaryT_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                   CellBasisValues& basisShapes, int e_Index,
                                                   int rT, const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_boundaryT_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                                CellBasisValues& basisShapes, int e_Index, int rT,
                                                const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_boundaryT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues& basisShapes, int e_Index, int rT,
                                               const FacetCrdFlags& crdFlags);
  virtual bool Compute_Facet_boundaryT_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                                   CellBasisValues& basisShapes, int e_Index,
                                                   int rT, const FacetCrdFlags& crdFlags);
  virtual bool Compute_Bndry_InitialGuess(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index, int rT,
                                          const FacetCrdFlags& crdFlags);
  virtual bool Compute_Bndry_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                         CellBasisValues& basisShapes, int e_Index, int rT,
                                         const FacetCrdFlags& crdFlags);
  virtual bool Compute_Bndry_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, int rT,
                                      const FacetCrdFlags& crdFlags);
  virtual bool Compute_Bndry_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                     CellBasisValues& basisShapes, int e_Index, int rT,
                                     const FacetCrdFlags& crdFlags);
  virtual bool Compute_Bndry_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                         CellBasisValues& basisShapes, int e_Index, int rT,
                                         const FacetCrdFlags& crdFlags);
  virtual bool Compute_Interior_InitialGuess(ptCoords& crds, PhyFieldVals& fldVals,
                                             CellBasisValues& basisShapes, int e_Index, int rT);
  virtual bool Compute_Interior_PreAssembly(ptCoords& crds, PhyFieldVals& fldVals,
                                            CellBasisValues& basisShapes, int e_Index, int rT);
  virtual bool Compute_Interior_Assembly(ptCoords& crds, PhyFieldVals& fldVals,
                                         CellBasisValues& basisShapes, int e_Index, int rT);
  virtual bool Compute_Interior_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, int rT);
  virtual bool Compute_Interior_PostProcess(ptCoords& crds, PhyFieldVals& fldVals,
                                            CellBasisValues& basisShapes, int e_Index, int rT);

  // Auxiliary differential equations.
  virtual void Compute_ADEInteriorTerms(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                        int rT);
  // Inflow data of the auxiliary fields where no neighbour supplies them: every field of the
  // physics' specific record (specificIndex; none: nothing) gets its entry at side e_Index in the
  // frames of rT (0 cVal, 1 rVal, other both), created with the record's order and dimension
  // (negative: the run's space dimension) when missing, and set to zero.
  virtual void fillFromInitialData(ptCoords& crds, PhyFieldVals& fldVals, int e_Index, int rT);

  // Star values.
  virtual bool Compute_StarValues(ptCoords& crds, PhyPhysics* otherSide, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                                  starFT starT, const FacetCrdFlags& crdFlags);
  virtual bool Compute_FacetStarValues(ptCoords& crds, PhyPhysics* otherSide, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, int rT,
                                       intStage intS, const FacetCrdFlags& crdFlags, bool& done);
  virtual bool Compute_BoundaryStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index, int rT,
                                          intStage intS, const FacetCrdFlags& crdFlags);
  virtual bool Compute_InteriorStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index, int rT,
                                          intStage intS, const FacetCrdFlags& crdFlags);
  virtual bool Compute_RiemannStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                         CellBasisValues& basisShapes, int e_Index, int rT,
                                         intStage intS, const FacetCrdFlags& crdFlags,
                                         ValDValReq req, bool& onBothSides,
                                         std::vector<PhyFldC>& producedA,
                                         std::vector<PhyFldC>& producedB);
  virtual bool Compute_InteriorStarValues_Riemann(ptCoords& crds, PhyFieldVals& fldVals,
                                                  CellBasisValues& basisShapes, int e_Index, int rT,
                                                  intStage intS, const FacetCrdFlags& crdFlags);
  virtual bool Compute_RiemannStarValuesRotated(ptCoords& crds, PhyFieldVals& fldVals,
                                                CellBasisValues& basisShapes, int e_Index, int rT,
                                                intStage intS, const FacetCrdFlags& crdFlags,
                                                ValDValReq req, bool& onBothSides,
                                                std::vector<PhyFldC>& producedA,
                                                std::vector<PhyFldC>& producedB);
  virtual bool Compute_InteriorStarValues_Riemann2(ptCoords& crds, PhyFieldVals& fldVals,
                                                   CellBasisValues& basisShapes, int e_Index,
                                                   int rT, intStage intS,
                                                   const FacetCrdFlags& crdFlags);
  virtual bool getPatchInitFlags(std::array<int, 4>& flags);
  virtual bool Compute_StarValuesMark(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, int rT,
                                      intStage intS, const FacetCrdFlags& crdFlags, ValDValReq req,
                                      std::vector<PhyFldC>& produced);
  virtual bool Compute_RigidBoundaryStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues& basisShapes, int e_Index, int rT,
                                               intStage intS, const FacetCrdFlags& crdFlags,
                                               ValDValReq req, std::vector<PhyFldC>& produced);

  // Initial and inflow values.
  virtual bool Compute_InitialCondition(const std::vector<double>& pointCoordinates,
                                        const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                        PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                        intStage intS);
  virtual bool Compute_InitialConditionPhysics(const std::vector<double>& pointCoordinates,
                                               const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                               PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                               intStage intS);
  virtual void Compute_InitialConditionPost(const std::vector<double>& pointCoordinates,
                                            const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                            PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                            intStage intS);
  virtual bool Compute_FacetInflowFromIC(const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                         PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                         int e_Index, int rT, intStage intS);
  virtual void Compute_NeighbourFieldList(PhyElementBase* neighbour,
                                          const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                          PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                          ValDValReq req, int rT);
  virtual bool Compute_Facet_inflowT_Nbr(const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                         PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                         int e_Index, int rT, intStage intS);
  virtual void getKinematicDampingFields(std::vector<PhyFldC>& fields);
  // On an inflow facet the star values are the values below it: the stage's star-value sources
  // of the inflow facet table (the row the facet's normal picks) are shared from side 1 by the
  // star entries on side 0, values only, in the frames rT selects (0 cVal, 1 rVal, else both).
  // A stage without star requests transfers nothing.
  virtual void Transfer_InflowTerms(ptCoords& crds, PhyFieldVals& fldVals, int rT,
                                    intStage intS);

  // Boundary values.
  virtual bool Compute_BoundaryValues(ptCoords& crds, const std::vector<PhyFldC>& pfcs,
                                      PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                      ValDValReq req, int rT, BndryFT bndryT, intStage intS,
                                      const FacetCrdFlags& crdFlags, int extra);
  virtual bool Compute_NonverticalBoundaryFlux(ptCoords& crds, PhyFieldVals& fldVals,
                                               CellBasisValues& basisShapes, int e_Index,
                                               ValDValReq req, int rT);
  // What time-sequence boundary data load on side e_Index (see PhyImpedanceData); only a physics
  // with such boundaries answers.
  virtual void getImpedanceData(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                                PhyImpedanceData& data);
  // The physics' boundary-condition values at a point of a boundary facet: which components of
  // the keyed quantities are prescribed (flags 1 or 2; 0 free) and their values. The caller
  // passes the facet's and the owning element's descriptors, the point, the keys it wants, the
  // two maps (the flags map holds 0 for every component it already has), the facet's load number
  // (type-4 flag data), whether the boundary values live in the facet frame, the facet kind
  // (bndryT) and the outward unit spatial normal. The physics writes only components it
  // prescribes and creates the entries it needs. The base stops: every physics with boundary
  // facets gives its own.
  virtual void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                                ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                                std::map<PhyFldC, vTensor<double>>& values,
                                std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                                bool exactAtDescriptor, int facetKind,
                                const std::vector<double>& normal);
  virtual int hasPolySolnFldAt(const GPDescriptor& desc);

  // Sources and point values.
  virtual bool Compute_SourceTerm(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                                  intStage intS, const FacetCrdFlags& crdFlags);
  virtual void prepareSourceTerm(ptCoords& crds, PhyFieldVals& fldVals, int e_Index);
  virtual bool Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                         CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                         int rT, intStage intS);
  virtual int getIntegerHookA(const GPDescriptor& desc);
  // The point values that only the electromagnetic physics computes, at side e_Index: true when
  // it computed them, each listed in computed with how it reaches the rotated frame.
  virtual bool Compute_PointValues_EM(const GPDescriptor& desc, ptCoords& crds,
                                      PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                      int e_Index, int rT, intStage intS, int kind,
                                      PhyPointValueMap& computed);

  // Material values, flags and the frames of descriptor data.
  virtual void getMatDBValues(const GPDescriptor& desc, ptCoords& crds, int component,
                              const std::vector<int>& keys, std::vector<bool>& found,
                              std::map<int, vTensor<double>>& target, int frame);
  virtual bool getMatDBScalar(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                              vTensor<double>& target, int frame, int extra);
  virtual void getMatDBValuesBase(const GPDescriptor& desc, ptCoords& crds, int kind, int frame,
                                  const std::vector<int>& keys, const std::vector<int>& keyArgs,
                                  std::vector<bool>& found, std::map<int, vTensor<double>>& target);
  virtual bool getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                                     vTensor<double>& target, int frame, int extra);
  virtual int getIntegerHookB(const GPDescriptor& desc);
  virtual bool getMatFlags(const GPDescriptor& desc, int outputFlag, int flagKey,
                           vTensor<int>& target);
  virtual bool getMatFlagsPhysics(const GPDescriptor& desc, int outputFlag, int flagDataType,
                                  const flagData<double>* record, int flagKey,
                                  vTensor<int>& target);
  virtual int hasExactSolutionAt(const GPDescriptor& desc);
  virtual int hasDescriptorDataA(const GPDescriptor& desc);
  virtual int hasDescriptorDataB(const GPDescriptor& desc);
  virtual double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option);
  // Drops what the physics keeps of the cells it was asked about for its element's life: an
  // element kept for the wave speeds of many cells is re-pointed at each one. Nothing by default.
  virtual void forgetCellValues() {}

  // The rest.
  virtual bool compareWithBase(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                               ValDValReq req, int side, int rT, compT baseCT, compT incidentCT);
  // The conserved field and its flux on a side, and the flux divergence in the post-solution
  // stage, for the conservation-law physics; true (nothing to do) in the base.
  virtual bool Compute_CLFieldValues(const GPDescriptor& desc, ptCoords& crds,
                                     PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                     int e_Index, int rT, intStage intS);
  virtual bool Compute_CLFluxDivergence(const GPDescriptor& desc, ptCoords& crds,
                                        PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                        int e_Index, int rT, intStage intS);
  virtual bool preStarHook(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, int rT, intStage intS);
  virtual bool preStarHook2(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                            int e_Index, int rT, intStage intS);
  virtual void Compute_CLTerm(PhyTensorField& field, ptCoords& crds, PhyFieldVals& fldVals,
                              CellBasisValues& basisShapes, int e_Index, ValDValReq req);
  virtual void printSubConfigFields(int option);
  virtual void printTensorFieldFlag(std::ostream& out);
  virtual void scalarInputHook(int key, double value);
  virtual int getFieldList(std::vector<PhyFldC>& fields);
  // The listed fields at a point of an integration cell on side e_Index (interior cell
  // interiorCell of the element), values only in the global frame, into values in list order;
  // with withExact and a reference solution also their reference values into exactValues. True
  // when reference values were given.
  virtual bool evaluateFieldsAtPoint(const std::vector<PhyFldC>& fields, ptCoords& crds,
                                     PhyIntCellBASE* cell, int e_Index, int interiorCell,
                                     bool withExact, std::vector<vTensor<double>>& values,
                                     std::vector<vTensor<double>>& exactValues);
  virtual void printFields(std::ostream& out);
  // The exact values of the first count listed fields at the point (material entry desc, facet
  // side) into values, given the space dimension, the point's space part and its time; true when
  // filled. The base fills nothing and answers false.
  virtual bool Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                        const GPDescriptor& desc, ptCoords& crds, int side,
                                        PhyFldCKeyedMap<vTensor<double>>& values, int spaceDim,
                                        const VECTOR& space, double time);
  virtual double getScalarParameter(int which);
  // The order decision of the adaptive criteria when the post-solution evaluation selects order
  // adaptivity: code 1 raise (or capped), 0 keep, 2 lower; the code is left alone otherwise.
  // Returns the code.
  virtual int collectFieldIndices(int& code);
  // The base writes that a derived physics must give the fields and waits for a key (on a
  // terminal only).
  virtual void printAdaptivityFields(std::ostream& out);
  virtual int getMaxAdaptiveOrder();
  // order: the base order of the first component of the first tensor field; baseOrder: the single
  // alphaB entry of that component's largest order; count: the sub-configuration's regularity
  // bound. Stops for a physics without a component.
  virtual void getOrderCounts(int& order, int& baseOrder, int& count);
  // Moves every component to the order newOrder (each keeps its offset from the first component)
  // and re-expresses its coefficients; nothing at the current order.
  virtual void transferBasis(int newOrder);
  // The positivity correction of a patch over the elements located in it. Only a physics that
  // keeps its solution positive takes part; the base does nothing. What the patch hands them:
  //   0: a scratch total, the patch's violation scalar (Eigen::VectorXd*) and null; clears the
  //      physics' violation count;
  //   1: the point count (int*), the flag (int*, cleared by a violated point) and the scalar;
  //   3: the registry, to which the physics adds its constraints;
  //   4: the gradients V (Eigen::MatrixXd*, unknowns x constraints), the values u
  //      (Eigen::VectorXd*), the data G (Eigen::MatrixXd*, space dimension x constraints) and the
  //      running constraint counter (int*): constraint k is column k of V and G and entry k of u.
  virtual void advDiffHook0(double& total, void* first, void* second);
  virtual void advDiffHook1(void* first, void* second, double value);
  virtual void advDiffHook2(PhyConstraintRegistry& record, int counter);
  virtual void advDiffHook3(PhyConstraintRegistry& record);
  virtual void advDiffHook4(void* first, void* second, void* third, void* fourth);
  // Releases the coefficient storage of every component of the tensor fields; the fields, their
  // bases and layouts stay.
  virtual void releaseFieldTensors();
  virtual void getStiffness(const GPDescriptor& desc, ptCoords& crds, vTensor<double>& stiffness);
  virtual int initSubConfigData();
  virtual FemAsbmlyInst& getTermTable();

  // The physics' convergence measure of the last solve into measure (the element keeps the
  // largest); true when it converged. The base has no measure of its own: true, measure unchanged.
  virtual bool getConvergenceMeasure(double& measure);
  // Called by the patch after each stage; the base keeps no stage records.
  virtual void updateStageRecords();
  // One side of an interface facet: the side's stiffness at the point (getStiffness) into the
  // side record, and the side's descriptor.
  virtual void setInterfaceSideData(int side, const GPDescriptor& desc, ptCoords& crds,
                                    SLInterfaceSideData& sideData);

  // ---- point operations (not virtual) ----

  // The element's ids, "numPts" and its interior-cell count, then per interior cell i
  // "interiorNum" i and per sample point (the quadrature points of orders (a, b) for kind 1;
  // kind 2, orders (c, d), is not available) "pt" n "/" total " iNo" i and printFieldsAtPoint.
  // Nothing for a physics without fields. False when a point's values differ from the reference
  // solution.
  bool printFieldsAtSamplePoints(std::ostream& out, int a, int b, int c, int d, int kind,
                                 double tolerance);
  // The point's element, patch and coordinates; for the physics of the run's printed
  // sub-configuration the listed fields on the interior (with a reference solution, each next to
  // its reference value and whether they agree within tolerance). False when one differs.
  bool printFieldsAtPoint(ptCoords& crds, std::ostream& out, int interiorCell,
                          const std::vector<PhyFldC>& fields, double tolerance);

  // Shock capturing on the owning element: from the modal energies of every component with
  // coefficients (E in all modes, L in the modes below the component's highest order), the
  // smoothness S = ln(1 - L / E) against S0 = ln(c0 (p + 1)^2) with the run's constants and the
  // ramp half-width kappa. True (viscosity 0) when none is needed: E below 1e-6, a basis of order
  // 0, or S below S0 - kappa. Otherwise false with eps0 = c1 c2 h / p (h the element's spatial
  // size) when S is above S0 + kappa, and the linear ramp eps0 / 2 ((S - S0) / kappa + 1)
  // between; with kappa 0 the ramp is its middle, eps0 / 2. An extruded basis stops.
  bool computeShockViscosity(double& viscosity);
  // The point's space coordinates (d of them), its time and the values of the physics' listed
  // fields at side e_Index, which the element computes (values only) where they are missing.
  // Binary: d as a 4-byte integer, then the coordinates, the time and every component of every
  // field as 8-byte doubles, little-endian. Text (20 digits, each value followed by a tab): with
  // labelled, "d\t" before d, "\ts" before the coordinates, "t\t" before the time and "f\t"
  // before the values; an end of line closes it.
  void writePointFieldValues(ptCoords& crds, int e_Index, PhyIntCellBASE* cell,
                             CellBasisValues& basisShapes, PhyFieldVals& fldVals,
                             std::ostream& out, bool binary, bool labelled);
  // In each nonlinear iteration: an active reaction record takes the run's pseudo-time scale as
  // its coefficient.
  void updatePseudoTimeScale();
  // The values of a point that only the electromagnetic physics computes (Compute_PointValues_EM)
  // at side e_Index. When it computed them and rT is not 0 (Cartesian only), every entry that
  // depends on the frame and is read rotated is copied from cVal into rVal at e_Index (rotated
  // with the point's local frame), with its derivatives where the entry asks for them.
  void addPointValues(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                      CellBasisValues& basisShapes, int e_Index, int rT, intStage intS, int kind,
                      ValDValReq req);
  // The advection-diffusion-reaction values of side e_Index, for a physics whose
  // sub-configuration is in the run's reaction set (extraFieldFlags); 0 without evaluation.
  // InitialGuess and PreAssembly do nothing; Assembly requests the patch's third flag pair,
  // other stages values only. A sub-configuration without an extra field takes part only on
  // interior and boundary facets. Side 1 of a boundary facet is evaluated as the boundary; side 1
  // of an inflow facet without a neighbour element gives values only. Reaction kind 4
  // (advDiffReactionKinds): on a vertical facet (interiorT, or side 0) the installed
  // electromagnetic contribution comes first; on side 0 of a boundary facet without an exact
  // solution, extra-field flag 1 copies (field 53, Val) from rVal into cVal unrotated (zero flux),
  // any other flag stops. Returns the evaluation's result.
  int computeAdvDiffReactionValues(ptCoords& crds, PhyFieldVals& fldVals,
                                   CellBasisValues& basisShapes, int e_Index, intStage intS,
                                   int rT);
  // The term list of adrData from its pairs (up to three; a pair of field 0 is absent): the
  // first two weigh 1, the third the record's coefficient. Each pair's field must be the pFld of
  // one of the physics' tensor fields, else "pFld\t" and its name go to the console and the run
  // stops. One term per component of that field with coefficients and a basis: the pair, its
  // weight, the component's basis index and dof range. numTerms counts them.
  void setUpAdvDiffReaction();
  // Incident-wave values at side `side`. For each primary field f of the sub-configuration, in
  // the frames of rT (rVal first unless rT is 0, then cVal unless rT is 1): the incident value
  // (f, incidentCT) must be present; it is added component by component to (f, baseCT), which
  // must be present, and, unless addOnly, to (f, c) for every c of targetCTs that is present.
  // The sign is +1 with addOnly (the total field before star values) and -1 otherwise (back to
  // the scattered field, star values included).
  void addIncidentFieldValues(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int side, int rT, compT baseCT, compT incidentCT,
                              const std::vector<compT>& targetCTs, bool addOnly);
  // The interface record of an interface facet point: the physics' stiffness at the point into
  // it (getStiffness with the record's stiffness), and the point's coordinates.
  void getInterfaceStiffness(int side, const GPDescriptor& desc, ptCoords& crds,
                             SLInterfaceSideData& record);
  // The spatial gradients of every tensor field at side e_Index, with the request pair of stage
  // selector intST.
  bool computeTensorFieldsDX(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                             int e_Index, int rT, int intST);
  // Exact-solution values of a facet side or the interior, for runs with an exact solution: the
  // sub-configuration's post-solution exact lists of the point's kind (facet row and cell type, or
  // the interior), computed with the descriptor of the side; a point without such requests
  // computes nothing. The four facet forms differ only in where they are called from.
  bool computeSecondaryForFacetA(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                                 int e_Index, int rT, const FacetCrdFlags& crdFlags);
  bool computeSecondaryForFacetB(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                                 int e_Index, int rT, const FacetCrdFlags& crdFlags);
  bool computeSecondaryForFacetC(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                                 int e_Index, int rT, const FacetCrdFlags& crdFlags);
  bool computeSecondaryForFacetD(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                                 int e_Index, int rT, const FacetCrdFlags& crdFlags);
  bool computeSecondaryInterior(const GPDescriptor& desc, ptCoords& crds, PhyFieldVals& fldVals,
                                int e_Index, int rT, const FacetCrdFlags& crdFlags);
  // Brings the point's coordinates up to date and asks Compute_SecondaryPhysics for the first
  // count fields with the material entry, the element's space dimension, the point's space part
  // and its time, into side's values of cVal. On success, with rotate set, every listed field is
  // copied from cVal into rVal on that side (rotated into the local frame). The physics' answer.
  bool computeSecondaryAtSide(const std::vector<PhyFldC>& fields, int count,
                              const GPDescriptor& materialEntry, ptCoords& crds,
                              PhyFieldVals& fldVals, int side, bool rotate);

  // ---- boundary-value flags, stage selectors and side values ----

  // For every field of the list (phyF 0 standing for the physics' first tensor field): the
  // field's value in interiorValues must be present, else the list, the map and the field are
  // written to the console and the run stops. flags[field] takes the value's order and shape with
  // every component flag (0: the component takes the interior value, 1 or 2: it is prescribed).
  void initBoundaryValueFlags(const std::vector<PhyFldC>& fields,
                              const PhyFldCKeyedMap<vTensor<double>>& interiorValues, int flag,
                              std::map<PhyFldC, vTensor<int>>& flags);
  // On the facet slots of cVal (frame 0) or rVal (frame 1), for every field of the list: each
  // component flagged 0 takes slot 0's value and derivative rows into slot 1 (the boundary
  // side); components flagged 1 or 2 are left alone. A field without a flags tensor, and a flag
  // other than 0, 1 and 2, stop.
  void applyBoundaryValueFlags(const std::vector<PhyFldC>& fields, PhyFieldVals& fldVals,
                               const std::map<PhyFldC, vTensor<int>>& flags, int frame);
  // The derivatives of the boundary side's (slot 1's) values of the listed fields in cVal
  // (frame 0) or rVal (frame 1): prescribed components depend on no unknown, so every dependency
  // set of slot 1 starts at zero; then each component flagged 0 takes slot 0's value and
  // derivative rows (applyBoundaryValueFlags, and the interior element's set when the point has
  // one). The flags are those of applyBoundaryValueFlags, with the same failures.
  void buildBoundaryValueDerivatives(const std::vector<PhyFldC>& fields, PhyFieldVals& fldVals,
                                     const std::map<PhyFldC, vTensor<int>>& flags, int frame);
  // The (values, derivatives) request of a stage selector: 0 the patch's first pair, 1 the
  // sub-configuration's pair, 2 the patch's third pair, 3 its fourth, 4 (true, false) without
  // reading the patch; any other selector stops with "unknown intST!\n".
  virtual ValDValReq getStageFlags(int intST);
  // The pairs as the conservation-law physics choose them: selector 2 takes the patch's second
  // pair and selector 4 stops like any other unknown one.
  ValDValReq getConservationStageFlags(int intST);
  // When the record's auxiliary equations are solved as ODEs (the record needs no spatial
  // terms): the values of its fields at side e_IndexBase are shared by their star fields at side
  // e_IndexTarget, in rVal only when the record's frame for cell type cellType is rotated, else in
  // cVal only. Any other record stops. True.
  bool transferADEValues(PhyFieldVals& fldVals, ValDValReq req, int cellType,
                         const PhySubConfigSpecific& ade, int e_IndexBase, int e_IndexTarget);
  // Output component `index` of the run's coordinate-dependent function at the point (mode -1),
  // or of its triangle-mesh form looked up from the point towards the centre of the physics'
  // element (any other mode), as the scalar target.
  void evalCrdDependentFuncValue(int index, const GPDescriptor& desc, ptCoords& crds, int mode,
                                 vTensor<double>& target);

  // ---- tensor-field updates, convergence and order changes (not virtual) ----

  // Adds a fraction of the patch's solution increment to every component with dofs: 1, except
  // (step + 1) / numSteps while step + 1 is below numSteps > 1.
  void updateTensorFields(int step, int numSteps);
  // Every tensor field's slices of the patch residual and increment within its tolerances (the
  // residual bound raised by getScalarParameter of the field); a field without a tolerance
  // record stops. True without tensor fields.
  bool checkTensorFieldConvergence();
  // Re-expresses the coefficients of every component with dofs for its order record.
  void transferTensorFieldBases();
  // Every coefficient of every component becomes 0 (storage kept).
  void zeroTensorFieldCoefficients();
  // The element's end of the post-solution stage: every active integral term's total (part 6)
  // from its present parts, then every active derived term from the totals.
  void finalizePostSolTerms();

  // ---- term loops, stage computations and post-solution terms (not virtual) ----

  // Asks the owning element for every quantity of list at side e_Index, in order; a time or
  // space flux without a dispatch cell is first formed through Compute_CLFieldValues of stage
  // intS. False when that fails, else true.
  bool evaluateTermList(const std::vector<PhyFldC>& list, ptCoords& crds, PhyFieldVals& fldVals,
                        CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                        intStage intS);
  // Evaluates every field of the auxiliary equations (firstADETField .. numTFields - 1) at side
  // (-1 the interior) as cT, in the rotated frame when the keyed data's frame of cellType (0 the
  // interior) is rotated. The number of such fields; 0, evaluating nothing, without keyed data.
  int computeADEValues(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int side, ValDValReq req, int cellType, compT cT);
  // With order adaptivity selected: one entry per adaptive integral term and field, in order, in
  // a list sized to the adaptive-term count of the post-solution operations. More adaptive
  // integral terms than that count stop.
  std::vector<PhyOrderIndicator>& collectOrderIndicators(std::vector<PhyOrderIndicator>& list);
};

// The electromagnetic reaction contribution on a vertical facet side, added before the
// advection-diffusion-reaction terms of reaction kind 4. The electromagnetics library installs
// it (null removes it; the process reset removes it too); without one such a side stops with
// "the electromagnetic reaction terms of a facet are not available\n".
using FacetReactionContributionFn = void (*)(PhyPhysics& physics, ptCoords& crds,
                                             CellBasisValues& basisShapes, PhyFieldVals& fldVals,
                                             int e_Index, intStage intS, int rT);
void setFacetReactionContribution(FacetReactionContributionFn fn);
bool hasFacetReactionContribution();

// The physics as text: its element, layout, orders and positions, then every tensor field (its
// layout, orders, frame, fields, component count, value tracker and tensor, "NULLTENSOR" for a
// field without one), then scaling_val. Each group ends with an end of line.
std::ostream& operator<<(std::ostream& out, const PhyPhysics& physics);

} // namespace qb

// The damage physics on one element: the damage variable kappa (field BDKappa), governed pointwise
// by d kappa / dt = kappaS, published as the damage BDM that degrades the solid's stress. Its
// source reads the solid's strain (strain-driven targets) or elastic stress (stress-driven
// targets) on the same element and registers its derivatives by them.
#pragma once

#include "physics/core/phyphysicsbase.h"

namespace qb {

class DMSubConfig;
class PhyDamage;
struct DamagePointValue;

class DMPhysics : public PhyPhysics {
public:
  DMPhysics() = default;
  ~DMPhysics() override;

  // 0: the pointwise ordinary differential equation; any other code is refused where it matters.
  int formulationCode = 0;

  // The default interior order provider, for the assembly and the post-solution stages alike.
  void getInteriorFields_Assembly(PhyAlphaBeta& target) override;
  void getInteriorFields_PostSol(PhyAlphaBeta& target) override;
  // BDM := kappa (computed first when missing), unclamped.
  void Compute_Val_BDM(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT) override;
  // The star value of kappa by upwinding in time: from the neighbour (side 1) when the facet's
  // time normal is negative or not a number, else from this element, on both sides.
  bool Compute_RiemannStarValues(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, int rT, intStage intS,
                                 const FacetCrdFlags& crdFlags, ValDValReq req, bool& onBothSides,
                                 std::vector<PhyFldC>& producedA,
                                 std::vector<PhyFldC>& producedB) override;
  // kappa starts at 0.
  bool Compute_InitialConditionPhysics(const std::vector<double>& pointCoordinates,
                                       const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                       PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                       intStage intS) override;
  // The base's inflow values, then the starRegT filter of the point's region block on the inflow
  // kappa and BDM.
  bool Compute_FacetInflowFromIC(const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                 PhyFieldVals& fldVals, CellBasisValues& basisShapes, int e_Index,
                                 int rT, intStage intS) override;
  // No boundary-condition values.
  void Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                        ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                        std::map<PhyFldC, vTensor<double>>& values,
                        std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                        bool exactAtDescriptor, int facetKind,
                        const std::vector<double>& normal) override;
  // kappaS into (BDKappa, Src) with its Jacobian entries, strain- or stress-driven as the target
  // of the smallest-key damage block says. True.
  bool Compute_SourceTerm(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                          int e_Index, ValDValReq req, int rT, intStage intS,
                          const FacetCrdFlags& crdFlags) override;
  // Material values and flags of the damage sub-configuration's tables; an absent entry leaves
  // the target as it is and adds nothing.
  bool getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                             vTensor<double>& target, int frame, int extra) override;
  bool getMatFlagsPhysics(const GPDescriptor& desc, int outputFlag, int flagDataType,
                          const flagData<double>* record, int flagKey,
                          vTensor<int>& target) override;
  // A pointwise equation carries no waves: a huge speed (the largest double / 8).
  double getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) override;
  // The one field (BDKappa, Val).
  int getFieldList(std::vector<PhyFldC>& fields) override;
  // Takes the formulation code (physics_options entry 0 of the sub-configuration). -1.
  int initSubConfigData() override;

  // The two sources. The Jacobian entries of (BDKappa, Src) are d kappaS / d kappa and, when the
  // run has more than one sub-configuration, d kappaS / d (strain or elastic stress) for every
  // stored component the target depends on: the derivative by that component as one variable.
  void computeSourceStrainDriven(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req);
  void computeSourceStressDriven(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req);

private:
  DMSubConfig& damageSubConfig() const;
  void strainDrivenSource(const PhyDamage& damage, ptCoords& crds, PhyFieldVals& fldVals,
                          CellBasisValues& basisShapes, int e_Index, ValDValReq req);
  void stressDrivenSource(const PhyDamage& damage, ptCoords& crds, PhyFieldVals& fldVals,
                          CellBasisValues& basisShapes, int e_Index, ValDValReq req);
  // kappa at the point (computed when missing) and the source entry (BDKappa, Src).
  double kappaAt(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                 int e_Index, ValDValReq req);
  // Stores value and, with derivatives, the Jacobian entries of (BDKappa, Src).
  void storeSource(PhyFieldVals& fldVals, int e_Index, ValDValReq req, phyF by,
                   const DamagePointValue& value, int dim);
};

// The inflow filter of a damage value by the starRegT flag: simpleFilter clamps to [0, 1] (not a
// number gives 1), simplePlus cuts below 0 (not a number gives 0), none leaves it.
double filterDamageInflow(int starRegType, double x);

// Start-up of the damage library: registers its physics maker and its sub-configuration (type DM)
// and installs what the solid reads of the damage.
void registerDMPhysics();

}  // namespace qb

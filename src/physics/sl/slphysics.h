// The solid-mechanics physics object as the factory builds it, with the member block it shares with
// the diffusion physics. Its computations are the base's until the solid physics fills them.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include <blitz/array.h>

#include "physics/core/phyphysicsbase.h"

namespace qb {

// What the projection data of a solid element is sized from: the number of its entries.
struct SLProjectionSettings {
  int count = 0;
};

// The projection data that the solid and diffusion physics set up before assembly.
class SLPhysicsData {
public:
  int mode = 1;
  std::array<std::pair<int, bool>, 5> entries{
      {{-1, true}, {-1, true}, {-1, true}, {-1, true}, {-1, true}}};
  bool flag = false;
  const SLProjectionSettings* settings = nullptr; // borrowed
  const std::vector<int>* list = nullptr;         // borrowed
  int listFirst = 0;  // the list's first entry, when given
  int listThird = 0;  // the list's third entry, when given
  blitz::Array<double, 1> values;
  blitz::Array<double, 2> matrixA;
  blitz::Array<double, 2> matrixB;
  blitz::Array<double, 2> matrixC;
  blitz::Array<int, 2> indices;
  int order = 3;
  // False when settings with no entries are given, and whenever a list is given.
  bool valid = true;

  // Both inputs are optional and borrowed. A list shorter than three entries leaves the entries
  // it lacks at 0.
  explicit SLPhysicsData(const std::vector<int>* listIn = nullptr,
                         const SLProjectionSettings* settingsIn = nullptr);
  SLPhysicsData(const SLPhysicsData&) = delete;
  SLPhysicsData& operator=(const SLPhysicsData&) = delete;
  // The arrays drop their references: storage that another array shares survives.
  ~SLPhysicsData() = default;
};

// The members the solid and diffusion physics hold after the PhyPhysics part. Destroyed in reverse
// order: the two-dimensional array, the list, then the data block.
struct SLSolidMembers {
  SLPhysicsData data;
  std::pair<int, int> pair{0, 0};
  std::vector<int> list;
  blitz::Array<double, 2> array;
  int flag = 0;
};

class SLPhysics : public PhyPhysics {
public:
  SLSolidMembers solid;

  SLPhysics() = default;
  ~SLPhysics() override;

  // ---- object, orders, field lists and material values ----

  // ---- field kernels, field computations, rigid-body projection, stress with damage ----
  // Field computations of the PhyCompute table (values and, when asked, sensitivities at side
  // e_Index in the frames rT names: 0 Cartesian, 1 rotated, 2 Cartesian then rotated).
  void Compute_Visual_Disp(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT) override;
  void Compute_DT_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, ValDValReq req, int rT) override;
  void Compute_DX_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_StrnL(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, ValDValReq req, int rT) override;
  void Compute_DT_StrnL(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                        int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_plm(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT) override;
  void Compute_DT_plm(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_StrsL(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, ValDValReq req, int rT) override;
  void Compute_Div_StrsL(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_StrsElasL(ptCoords& crds, PhyFieldVals& fldVals,
                             CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                             int rT) override;
  void Compute_Div_StrsElasL(ptCoords& crds, PhyFieldVals& fldVals,
                             CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                             int rT) override;
  void Compute_Val_Rho(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_uEnergy(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_kEnergy(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT) override;
  void Compute_Val_tEnergy(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT) override;

  // Stress from strain into (target, Val) of cVal in the Cartesian frame (copied into rVal with
  // rT 2; rT 1 stops: an anisotropic stress is only formed in the Cartesian frame).
  void computeStressCart(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, ValDValReq req, int rT, phyF target);
  // The material's stress-from-strain map on (StrnL, cT) into (target, cT) of one frame.
  void stressFieldFromStrainField(const GPDescriptor& desc, ptCoords& crds,
                                  PhyElementFields& fields, int e_Index, ValDValReq req,
                                  compT cT, phyF target);
  // The material's stress divergence: (StrsL, Div) from (Disp, DXY) of one frame.
  void stressDivergenceFromGrad2U(const GPDescriptor& desc, ptCoords& crds,
                                  PhyElementFields& fields, int e_Index, ValDValReq req);
  // 4 (anti-plane shear) when the run is anti-plane, else the material's plane mode.
  int getPlaneModeAt(const GPDescriptor& desc, ptCoords& crds, int e_Index);


  // ---- star values ----

};

// Start-up of the solid-mechanics library: registers its physics maker (type SL).
void registerSLPhysics();

}  // namespace qb

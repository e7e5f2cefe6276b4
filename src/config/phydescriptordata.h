// The descriptor data of a sub-configuration: the cell descriptors it applies to, the frames of
// its boundary values, sources and material properties, its load case, an optional generated load
// (a polynomial solution field or sine-mode load fields read from a file) and the flag-data set
// from which the physics evaluate per-descriptor data at points.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "config/flagdataset.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/sinemodefields.h"
#include "tensor/phytensor.h"

namespace qb {

class ptCoords;

// What reading a descriptor-data block takes from the run.
struct DescriptorDataRunContext {
  int spaceDim = -1;                 // the run's spatial dimension (-1: unset)
  std::string inputGeometryFileName; // the mesh file that the run opened
  // The run's cell descriptors of its spatial dimension, in set order: the descriptors of a block
  // that names none.
  std::vector<GPDescriptor> descriptorsOfSpaceDim;
  // The run's reflection boundary values and spatial boundary types, which sine-mode load fields
  // read with the boundary supplement rewrite (not owned; may be null when no block asks for it).
  std::map<int, std::vector<int>>* reflectionBndryVals = nullptr;
  std::map<int, int>* spacialBndyTypes = nullptr;
};

class PhyDescriptorData {
public:
  PhyDescriptorData() = default;
  PhyDescriptorData(const PhyDescriptorData&) = delete;
  PhyDescriptorData& operator=(const PhyDescriptorData&) = delete;
  PhyDescriptorData(PhyDescriptorData&&) = default;
  PhyDescriptorData& operator=(PhyDescriptorData&&) = default;
  ~PhyDescriptorData() = default;

  // Reads one block, "PhyDescriptorData" (frames, descriptors, generated-load kind and file) or
  // "PhyDescriptorData_v1" (frames, file, "flagDataSet" and the set, whose group number is the
  // generated-load kind and whose material-data keys are the descriptors).
  void read(std::istream& in, const DescriptorDataRunContext& run);

  void setCrdSpaceDim(int dim) { crdSpaceDim = dim; }
  fCrdSys getCrdSysBC(const GPDescriptor&) const { return crdSysBC; }
  fCrdSys getCrdSysSource(const GPDescriptor&) const { return crdSysSource; }
  fCrdSys getCrdSysMatProp(const GPDescriptor&) const { return crdSysMatProp; }

  // The entry of (dataType, key) in group; null when absent or empty.
  static const FlagDataEntry* findFlagData(const FlagDataGroup& group, flagDataKeyT dataType,
                                           int key);

  // Typed lookups: the load-case number to use for the descriptor (icbcNo when the flag-data set
  // is not active, else the group's number for the data type), and in entry the first entry found
  // along the data type's fallbacks (null: none applies).
  int getFlagDataType1(const GPDescriptor& desc, const FlagDataEntry*& entry) const; // matData
  int getFlagDataType2(const GPDescriptor& desc, const FlagDataEntry*& entry) const; // matFlag
  int getFlagDataType3(const GPDescriptor& desc, const FlagDataEntry*& entry) const; // IC
  int getFlagDataType4(const GPDescriptor& desc, const FlagDataEntry*& entry) const; // BC
  int getFlagDataType5(const GPDescriptor& desc, const FlagDataEntry*& entry) const; // Source
  int getFlagDataType6(const GPDescriptor& desc, const FlagDataEntry*& entry) const; // geom

  // True when the flag-data set is active and the data type's lookup finds an entry for desc.
  bool definesData(const GPDescriptor& desc, flagDataKeyT kind) const;

  // True when the set is active and the data type's number is 0.
  bool isFlagDataNumberZero1() const { return isNumberZero(fdk_matData); }
  bool isFlagDataNumberZero2() const { return isNumberZero(fdk_matFlag); }
  bool isFlagDataNumberZero3() const { return isNumberZero(fdk_IC); }
  bool isFlagDataNumberZero4() const { return isNumberZero(fdk_BC); }
  bool isFlagDataNumberZero5() const { return isNumberZero(fdk_Source); }

  // Evaluations of the descriptor's entry (key: its first flag) at the point.
  // Material flags into flags (values go to a scratch tensor).
  bool evaluateFlagData(const GPDescriptor& desc, ptCoords* point, int index,
                        vTensor<int>& flags, int dimension) const;
  // Material data of each item (the tensor index) into values[item]; bits gets one outcome per
  // item. Returns the number of items.
  int evaluateFlagDataList(const GPDescriptor& desc, ptCoords* point,
                           const std::vector<int>& items, std::vector<bool>& bits,
                           std::map<int, vTensor<double>>& values, int dimension) const;
  bool evaluateMatData(const GPDescriptor& desc, ptCoords* point, int index,
                       vTensor<double>& values, int dimension) const;
  // Field i of the list takes tensor index i. True when any evaluation found data.
  bool evaluateSourceFlagData(const GPDescriptor& desc, ptCoords* point,
                              const std::vector<PhyFldC>& fields,
                              std::map<PhyFldC, vTensor<double>>& values, int dimension) const;
  void evaluateICFlagData(const GPDescriptor& desc, ptCoords* point,
                          const std::vector<PhyFldC>& fields,
                          std::map<PhyFldC, vTensor<double>>& values, int dimension) const;
  void evaluateBCFlagData(const GPDescriptor& desc, ptCoords* point,
                          const std::vector<PhyFldC>& fields,
                          std::map<PhyFldC, vTensor<double>>& values,
                          std::map<PhyFldC, vTensor<int>>& flags, int dimension) const;

  std::vector<GPDescriptor> pDescriptors;
  fCrdSys crdSysBC = rotNotDecided;
  fCrdSys crdSysSource = rotNotDecided;
  fCrdSys crdSysMatProp = rotNotDecided;
  int crdSpaceDim = 0; // set by the sub-configuration before reading
  int genLoadT = 0;    // 0 none, 1 polynomial solution field, 2 sine-mode load fields
  std::unique_ptr<PolyFields> polySolnFld;
  std::unique_ptr<SineModeFields> genLoadData;
  int icbcNo = 0;
  // The load type as read, before genLoadT and icbcNo are derived from it (11 and -11 differ).
  int loadTypeNumber = 0;
  // Per-descriptor caches of the physics' material accessors; kept here, filled there.
  std::map<GPDescriptor, std::map<int, int>> matFlagsCache;
  std::map<GPDescriptor, std::map<int, double>> matValuesCache;
  FlagDataSet tensorFldDataSet;

private:
  bool isNumberZero(flagDataKeyT type) const {
    return tensorFldDataSet.active && tensorFldDataSet.group.getNumber(type) == 0;
  }
  int lookup(flagDataKeyT type, const GPDescriptor& desc, std::initializer_list<int> generalKeys,
             const FlagDataEntry*& entry) const;
  void requireActive() const;
  void setUpGeneratedLoad(int rawKind, const std::string& fileName,
                          const DescriptorDataRunContext& run);
};

// The report form: load case, dimension, generated-load kind, frame names and the descriptors.
std::ostream& operator<<(std::ostream& out, const PhyDescriptorData& data);

}  // namespace qb

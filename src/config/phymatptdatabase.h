// The material-point database of one physics sub-configuration: integer flags and real properties
// per region descriptor, each a tensor under an integer key, with the knowledge which descriptors
// are position-dependent (a tensor-field maker evaluates some properties at each point), how each
// property rotates from material to Cartesian axes and whether a descriptor's material is
// isotropic. Also its file (homogeneous flags and properties, an optional scalar database) and the
// instructions that make properties position-dependent.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "common/gpdescriptor.h"
#include "config/phymatpropertiesscalar.h"
#include "config/voigtrotation.h"
#include "numerics/phytensorfieldmakerint.h"
#include "tensor/phytensor.h"

namespace qb {

class PhySubConfig4MatDB;
class x2X;

// The material data of one descriptor, or of one integration point (a copy).
class PhyMatPtData {
public:
  PhyMatPtData() = default;
  // Both maps are copied deeply; the scalar data are shared, never owned by the copy (only the
  // point evaluation hands a copy scalar data of its own).
  PhyMatPtData(const PhyMatPtData& other);
  PhyMatPtData& operator=(const PhyMatPtData& other);
  ~PhyMatPtData();

  // Deletes owned scalar data and points at data (owned or not).
  void setScalarData(PhyMatPtDataScalar* data, bool owned);
  // The property stored under key, or null when there is none (nothing is inserted).
  vTensor<double>* find(int key);
  const vTensor<double>* find(int key) const;

  std::map<int, vTensor<int>> flags;
  std::map<int, vTensor<double>> properties;
  // False for data that belong to boundaries; lookups answer only at the matching level.
  bool cellLevel = true;
  PhyMatPtDataScalar* scalarData = nullptr;
  bool ownsScalarData = false;
  std::int32_t scalarIndex = 0;
};

// One instruction that makes a property of some descriptors position-dependent: the descriptors
// (none: all of the sub-configuration), the property key and the maker that evaluates it.
using InhomogeneousPropertyInstruction = DescriptorTensorMaker;

class PhyMatPtDatabase {
public:
  PhyMatPtDatabase() = default;
  virtual ~PhyMatPtDatabase();
  PhyMatPtDatabase(const PhyMatPtDatabase&) = delete;
  PhyMatPtDatabase& operator=(const PhyMatPtDatabase&) = delete;

  // ---- operations the physics may refine ----
  // Derives further values of one descriptor after its flags and properties are set.
  virtual void completeMaterialData(const GPDescriptor& desc, PhyMatPtData& data);
  // How the property under key rotates.
  virtual mTensorT getMaterialTensor_Type4Rotation(const GPDescriptor& desc, int key,
                                                   PhyMatPtData& data);
  // 1 isotropic, 0 anisotropic, -1 no answer.
  virtual int getIsotropy(const GPDescriptor& desc, PhyMatPtData& data);
  // target's flags become a copy of source's; the scalar data are shared with index 0.
  virtual void copyMaterialFlags(const PhyMatPtData& source, PhyMatPtData& target,
                                 const GPDescriptor& desc);
  virtual void printSpecific(std::ostream& out) const;
  // Forwarded to the owning holder (nothing, or false, without one).
  virtual void getDescriptorLists(std::vector<GPDescriptor>& first,
                                  std::vector<GPDescriptor>& second);
  virtual bool hasMaterialData(const GPDescriptor& desc, PhyMatPtData& data);
  virtual bool getMaterialDataFwd(std::vector<double>& values, const GPDescriptor& desc,
                                  PhyMatPtData& data, int flag);
  virtual bool getMaterialData(std::vector<double>& values, const GPDescriptor& desc,
                               PhyMatPtData& data, int flag);

  // ---- fill ----
  // Reads the homogeneous data (from the stream, or from the file matFileName, which the call may
  // rewrite to "inFile" or to the name the stream gives), the inhomogeneous instructions, then
  // fills every descriptor of the owner. Runs once; later calls return at once.
  void FillMaterialDataBase(int spaceDimIn, std::string& matFileName, std::istream* in,
                            const blitz::Array<int, 1>* options);
  // The database file text (homogeneous flags and properties); fileName names the source for the
  // scalar database's echo ("none" inline).
  void readDatabaseText(std::istream& in, const std::string& fileName);
  // The instructions: from the stream's naming or inline entry, or from the named file.
  void readInhomogeneousInstructions(std::istream* in);
  // "size", a count and that many instruction records.
  void readInstructionText(std::istream& in);
  void buildPointwiseMakers(const std::vector<GPDescriptor>& pDescriptors);
  void set_RotationType(const std::vector<GPDescriptor>& descs, const std::set<int>& keys);

  // ---- queries ----
  bool isHomogeneous(const GPDescriptor& desc);
  bool isIsotropic(const GPDescriptor& desc) const;
  // Evaluates the position-dependent properties at coordinates (none: no evaluation), then
  // completes the data.
  void setPointProperties(const GPDescriptor& desc, const std::vector<double>& coordinates,
                          PhyMatPtData& data);
  bool fillHomogeneousData(const GPDescriptor& desc, PhyMatPtData& data);
  bool fillPointData(std::vector<double>& values, const GPDescriptor& desc, PhyMatPtData& data);
  // The data themselves for an isotropic descriptor (created stays empty); otherwise a new
  // rotated copy, which created then holds.
  PhyMatPtData* getRotatedMaterialData(const GPDescriptor& desc, PhyMatPtData& data,
                                       const vTensorArray2<double>& rotation,
                                       std::unique_ptr<PhyMatPtData>& created);
  void rotateMaterialDataInPlace(const GPDescriptor& desc, PhyMatPtData& data);
  // The tensor under key of the descriptor at the level, or null.
  vTensor<int>* findFlag(const GPDescriptor& desc, int key, bool level);
  vTensor<double>* findProperty(const GPDescriptor& desc, int key, bool level);
  // The stored data of a descriptor, or null; nothing is inserted.
  PhyMatPtData* findData(const GPDescriptor& desc);

  // ---- data ----
  PhySubConfig4MatDB* subconfig = nullptr; // the owner, not owned
  blitz::Array<int, 1> subConfigOptions;
  std::int32_t matLoadNumber = 0;
  std::string inhomogeneousInstructionsName = "none";
  bool flagsRead = false;
  PhyMatPtScalarDatabase scalarDatabase;
  bool hasScalarDatabase = false;
  std::map<GPDescriptor, PhyMatPtData> matDatabase;
  std::vector<std::vector<int>> physicsFlags;
  std::vector<std::vector<double>> physicsProperties;
  std::vector<InhomogeneousPropertyInstruction> inhomogeneousInstructions;
  std::map<GPDescriptor, std::map<int, phyTensorFieldMakerInt>> pointwiseMakers;
  std::map<GPDescriptor, std::map<int, mTensorT>> rotationTypeByPos;
  const x2X* materialAxesTransform = nullptr; // not owned
  std::map<GPDescriptor, bool> isIsoMap;
  std::int32_t hasInhomogeneousInstructions = -1;
  bool allInhomogeneous = false;
  std::map<GPDescriptor, bool> isHomogeneousMap;
  std::int32_t spaceDim = -1;
  bool filled = false;

private:
  void readDescriptorBlock(std::istream& in);
  void linkScalarEntries();
};

// Reads the flag-property block "{ Flags sz n key k val T ... Properties sz n ... }" into data.
void readFlagPropertyBlock(std::istream& in, PhyMatPtData& data);
// The data block of the dump: flags then properties, each "pos\t" key "\tval\n" and the tensor.
void printMatPtData(std::ostream& out, const PhyMatPtData& data);
// The dump; the first line holds the owner's address.
std::ostream& printDatabase(std::ostream& out, const PhyMatPtDatabase& db);

// Installed by the run configuration: copies an input file that a material reader used into the
// run's output folder (without one nothing is copied), and names that folder, where the scalar
// database's echo goes (without one the working folder).
using MaterialInputFileCopy = void (*)(const std::string& path);
void setMaterialInputFileCopy(MaterialInputFileCopy copy);
using MaterialOutputDirectory = std::string (*)();
void setMaterialOutputDirectory(MaterialOutputDirectory lookup);

}  // namespace qb

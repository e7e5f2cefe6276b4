// The material-database holder of one physics setting: its material-point database, the names of
// the files of homogeneous data and of position-dependent instructions, and three bounds on the
// added integration order of material-dependent terms. Every sub-configuration is one; the
// physics read material flags and properties of a descriptor through its two lookups.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyMatPtData;
class PhyMatPtDatabase;

// The database class of a physics type: the solid database for solid and diffusion physics, the
// plain one for every other type.
std::unique_ptr<PhyMatPtDatabase> createMatPtDatabase(physicsT type);

// The solid physics installs the maker of its database here; without one, asking for it stops.
using SolidMatPtDatabaseMaker = std::unique_ptr<PhyMatPtDatabase> (*)();
void setSolidMatPtDatabaseMaker(SolidMatPtDatabaseMaker maker);

class PhySubConfig4MatDB {
public:
  PhySubConfig4MatDB();
  virtual ~PhySubConfig4MatDB();
  PhySubConfig4MatDB(const PhySubConfig4MatDB&) = delete;
  PhySubConfig4MatDB& operator=(const PhySubConfig4MatDB&) = delete;

  // The owner's descriptors, and those the physics treats as position-dependent; nothing here.
  virtual void getDescriptorLists(std::vector<GPDescriptor>& first,
                                  std::vector<GPDescriptor>& second);
  // Supplies the material data of a descriptor; false here.
  virtual bool getMaterialData(std::vector<double>& values, const GPDescriptor& desc,
                               PhyMatPtData& data, int flag);
  // getMaterialData with a scratch value list and flag 0.
  virtual bool hasMaterialData(const GPDescriptor& desc, PhyMatPtData& data);
  virtual bool getMaterialDataFwd(std::vector<double>& values, const GPDescriptor& desc,
                                  PhyMatPtData& data, int flag);

  // Fills the database once (null without one): owner, load number, instruction name, then the
  // fill from the stream (or the files named here).
  PhyMatPtDatabase* fillDatabase(int spaceDim, int loadNumber, std::istream* in,
                                 const blitz::Array<int, 1>* options);
  // Creates the database of the type, fills it from the stream and reads the integration-order
  // section that ends with "END_MAT_DB".
  void readMaterialDatabase(int spaceDim, physicsT type, std::istream& in,
                            const blitz::Array<int, 1>* options);
  // The integration-order section, up to and including "END_MAT_DB".
  void readIntegrationOrders(std::istream& in);
  bool hasHomogeneousFile() const { return homogeneousPropertyFlagsIn_configName != "none"; }
  // Writes the database dump to the file (replacing it); nothing for "none".
  void writeDatabase(const std::string& fileName) const;
  // The tensor under key of the descriptor at the level, or null (also without a database).
  vTensor<int>* getMatFlag(const GPDescriptor& desc, int key, bool level) const;
  vTensor<double>* getMatProperty(const GPDescriptor& desc, int key, bool level) const;

  std::unique_ptr<PhyMatPtDatabase> matPtDatabase;
  std::string homogeneousPropertyFlagsIn_configName = "none";
  std::string inhomogeneousPropertyInstructionsIn_configName = "none";
  int maxOrderConstitutiveParameters4AssemblyIntegration = 0;
  int maxAddedIntOrderInterior4AssemblyIntegration = 0;
  int maxAddedIntOrderFacet4AssemblyIntegration = 0;
};

}  // namespace qb

/*
 * Creates, fills, queries and dumps the material-point database that a sub-configuration owns. A
 * maker function installed at run time supplies the database for solid and diffusion physics; the
 * other types get the plain class. readMaterialDatabase creates a database, fills it and then
 * reads the integration orders from the same stream, whereas fillDatabase fills one that already
 * exists. The two lookups answer null until there is a database, and the material-data hooks
 * supply nothing unless a derived class overrides them.
 */
#include "config/physubconfigmatdb.h"

#include <fstream>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"
#include "config/phymatptdatabase.h"

namespace qb {

namespace {

SolidMatPtDatabaseMaker g_solidMaker = nullptr;

// Once this has run, the maker must be installed again before a solid or diffusion database can be
// created.
void resetSolidMaker() { g_solidMaker = nullptr; }
const StateResetRegistrar kResetSolidMaker("solid material-point database maker",
                                           StateScope::PerProcess, resetSolidMaker);

} // namespace

void setSolidMatPtDatabaseMaker(SolidMatPtDatabaseMaker maker) { g_solidMaker = maker; }

std::unique_ptr<PhyMatPtDatabase> createMatPtDatabase(physicsT type) {
  if (type == pt_SL || type == pt_DIFF) {
    if (g_solidMaker == nullptr) QB_FATAL("the solid material-point database is not available\n");
    return g_solidMaker();
  }
  return std::make_unique<PhyMatPtDatabase>();
}

PhySubConfig4MatDB::PhySubConfig4MatDB() = default;
PhySubConfig4MatDB::~PhySubConfig4MatDB() = default;

void PhySubConfig4MatDB::getDescriptorLists(std::vector<GPDescriptor>&,
                                            std::vector<GPDescriptor>&) {}

bool PhySubConfig4MatDB::getMaterialData(std::vector<double>&, const GPDescriptor&,
                                         PhyMatPtData&, int) {
  return false;
}

bool PhySubConfig4MatDB::hasMaterialData(const GPDescriptor& desc, PhyMatPtData& data) {
  // The answer comes from a real getMaterialData call, so an override may fill data on the way;
  // the value list is thrown away.
  std::vector<double> scratch;
  return getMaterialData(scratch, desc, data, 0);
}

bool PhySubConfig4MatDB::getMaterialDataFwd(std::vector<double>& values,
                                            const GPDescriptor& desc, PhyMatPtData& data,
                                            int flag) {
  return getMaterialData(values, desc, data, flag);
}

PhyMatPtDatabase* PhySubConfig4MatDB::fillDatabase(int spaceDim, int loadNumber, std::istream* in,
                                                   const blitz::Array<int, 1>* options) {
  if (!matPtDatabase) return nullptr;
  PhyMatPtDatabase& db = *matPtDatabase;
  db.subconfig = this;
  db.matLoadNumber = loadNumber;
  // A database already set to "inFile" keeps that name; any other name gives way to the holder's
  // before the fill starts.
  if (db.inhomogeneousInstructionsName != "inFile")
    db.inhomogeneousInstructionsName = inhomogeneousPropertyInstructionsIn_configName;
  db.FillMaterialDataBase(spaceDim, homogeneousPropertyFlagsIn_configName, in, options);
  // The holder keeps ownership: the pointer is good until the holder dies or readMaterialDatabase
  // replaces the database.
  return &db;
}

void PhySubConfig4MatDB::readMaterialDatabase(int spaceDim, physicsT type, std::istream& in,
                                              const blitz::Array<int, 1>* options) {
  // Destroys an earlier database, so pointers that fillDatabase returned for it dangle from here
  // on.
  matPtDatabase = createMatPtDatabase(type);
  matPtDatabase->subconfig = this;
  matPtDatabase->FillMaterialDataBase(spaceDim, homogeneousPropertyFlagsIn_configName, &in,
                                      options);
  // The name travels from the database to the holder, the reverse of fillDatabase, and it is
  // copied after the fill so that a name set during the fill is kept.
  inhomogeneousPropertyInstructionsIn_configName = matPtDatabase->inhomogeneousInstructionsName;
  readIntegrationOrders(in);
}

void PhySubConfig4MatDB::readIntegrationOrders(std::istream& in) {
  const BlockFailure invalid("invalid option\n", BlockStop::Fatal, "buf:\t");
  KeywordBlock section("material integration orders");
  section.delimiters("{", "END_MAT_DB")
      .opening(BlockOpen::Consumed)
      .unknownWords(invalid)
      .endOfInput(invalid)
      .key("maxAddedIntOrderConstSrcICBC4AssemblyIntegration",
           [this](std::istream& s) {
             // One number sets all three bounds: 3 gives 3, 3 and 3. A later interior or facet key
             // then replaces its own bound, so the general key has to come before the specific
             // ones.
             const int order = readValueOrFatal<int>(s);
             maxOrderConstitutiveParameters4AssemblyIntegration = order;
             maxAddedIntOrderInterior4AssemblyIntegration = order;
             maxAddedIntOrderFacet4AssemblyIntegration = order;
           })
      .alias("maxOrderConstitutiveParameters4AssemblyIntegration")
      .key("maxAddedIntOrderInterior4AssemblyIntegration",
           maxAddedIntOrderInterior4AssemblyIntegration)
      .key("maxAddedIntOrderFacet4AssemblyIntegration", maxAddedIntOrderFacet4AssemblyIntegration);
  section.read(in);
}

void PhySubConfig4MatDB::writeDatabase(const std::string& fileName) const {
  if (fileName == "none") return;
  std::ofstream out(fileName, std::ios::trunc);
  if (!out) QB_FATAL("cannot open the material database dump " + fileName + " for writing\n");
  // Without a database the file is still created and holds a single line break.
  if (matPtDatabase) printDatabase(out, *matPtDatabase);
  out << "\n";
}

vTensor<int>* PhySubConfig4MatDB::getMatFlag(const GPDescriptor& desc, int key,
                                             bool level) const {
  return matPtDatabase ? matPtDatabase->findFlag(desc, key, level) : nullptr;
}

vTensor<double>* PhySubConfig4MatDB::getMatProperty(const GPDescriptor& desc, int key,
                                                    bool level) const {
  return matPtDatabase ? matPtDatabase->findProperty(desc, key, level) : nullptr;
}

}  // namespace qb

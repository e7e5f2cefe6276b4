// Scalar material data of a physics: per-region integer flags and real properties keyed by
// integers, two bulk region descriptors and two switches (PhyMatPtDataScalar); the manager that
// gives the keys their names and meaning (PhyMatPtDataScalarManager, one subclass per physics);
// and the scalar material database, a list of entries each bound to a descriptor set, read from
// its text form and echoed into the output folder (PhyMatPtScalarDatabase).
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"

namespace qb {

class PhyMatPtDataScalarManager;

class PhyMatPtDataScalar {
public:
  PhyMatPtDataScalar() = default;
  PhyMatPtDataScalar(const PhyMatPtDataScalar&) = default;
  PhyMatPtDataScalar& operator=(const PhyMatPtDataScalar&) = default;
  PhyMatPtDataScalar(PhyMatPtDataScalar&&) = default;
  PhyMatPtDataScalar& operator=(PhyMatPtDataScalar&&) = default;
  virtual ~PhyMatPtDataScalar() = default;

  // Reads "{ keyword ... }" with the keywords ScalarFlags, ScalarProperties, interiorDesc, bulk1,
  // bulk2 and isHomog; the manager turns key and value names into integers. Every input error is
  // fatal.
  void read(std::istream& in, const PhyMatPtDataScalarManager& manager);
  // The text form read above, every line starting with indent; no line end after the last "}".
  // Names come from the manager, or the decimal numbers where it has none.
  void write(std::ostream& out, const PhyMatPtDataScalarManager& manager,
             const std::string& indent) const;

  std::map<int, int> ScalarFlags;
  std::map<int, double> ScalarProperties;
  GPDescriptor bulk1;
  GPDescriptor bulk2;
  bool interiorDesc = true;
  bool isHomog = true;
};

// What a physics makes of its scalar material data.
class PhyMatPtDataScalarManager {
public:
  virtual ~PhyMatPtDataScalarManager() = default;

  // Property key name to key; false when the name is not known.
  virtual bool isKnownKey(const std::string& keyName, int& key) const = 0;
  // Flag key and value names to integers; false when they are not known.
  virtual bool readEnumKey(const std::string& keyName, const std::string& valueName, int& key,
                           int& value) const = 0;
  // Property key to its name; false when it has none (the number is written instead).
  virtual bool setByIndex(int key, std::string& keyName) const;
  // Flag key and value to their names; false when they have none.
  virtual bool writeEnumKey(int key, int value, std::string& keyName, std::string& valueName) const;
  // Completes an entry once the whole database is read.
  virtual void read(PhyMatPtDataScalar& entry) = 0;
  // The entry for a point with the given values: a new one (made true; the caller owns it and
  // deletes it through the virtual destructor) or current (made false). The base keeps current.
  virtual PhyMatPtDataScalar* makePtData(PhyMatPtDataScalar* current,
                                         const std::vector<double>& pointValues, bool& made);
};

// Makes the manager of one physics type; the physics that has one registers it at start-up.
using ScalarMatManagerMaker = std::unique_ptr<PhyMatPtDataScalarManager> (*)();
void registerScalarMatManager(physicsT ft, ScalarMatManagerMaker maker);

class PhyMatPtScalarDatabase {
public:
  PhyMatPtScalarDatabase() = default;
  PhyMatPtScalarDatabase(const PhyMatPtScalarDatabase&) = delete;
  PhyMatPtScalarDatabase& operator=(const PhyMatPtScalarDatabase&) = delete;
  ~PhyMatPtScalarDatabase();

  // Reads the database (readScalarMatDatabase), lets the manager complete every entry and writes
  // the echo: outputDirectory + "/" + (materialFileName without its extension, or "_ft_" and the
  // physics name when materialFileName is "none") + ".scalarMatdb". Missing folders of the echo
  // are created; an echo that cannot be written is fatal, naming it.
  void readAndEcho(std::istream& in, const std::string& materialFileName,
                   const std::string& outputDirectory);
  // The path readAndEcho writes.
  std::string echoFileName(const std::string& materialFileName,
                           const std::string& outputDirectory) const;
  // The echo text.
  void writeEcho(std::ostream& out) const;

  // The first entry's data; null when there is none.
  PhyMatPtDataScalar* firstData();
  int numDescriptorSets() const { return static_cast<int>(descriptorSets.size()); }

  // The first entry is a default (its set is exactly the flag 0): later entries start as copies.
  bool defaultFirst = false;
  // Physics type whose manager interprets the keys.
  physicsT ft = pt_SLFrac;
  std::unique_ptr<PhyMatPtDataScalarManager> manager;
  int numEntries = 0;
  std::vector<GPDescriptorSet> descriptorSets;
  // Each set expanded into single-flag descriptors.
  std::vector<std::vector<GPDescriptor>> descriptorLists;
  // The entries' data, parallel to descriptorSets.
  std::vector<PhyMatPtDataScalar> data;
};

// Reads "{ ft <physics> data { descriptorSet <set> PhyMatPtDataScalar <entry> ... } }"; "ft"
// must come before "data". Every input error is fatal.
void readScalarMatDatabase(std::istream& in, PhyMatPtScalarDatabase& db);

}  // namespace qb

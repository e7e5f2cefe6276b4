#include "postprocess/phypostprocess.h"

#include <ostream>
#include <set>
#include <utility>

#include "common/processstate.h"

namespace qb {

gCrdRecord::gCrdRecord(const gCrdRecord& src)
    : basisValues(src.basisValues),
      cell(src.cell),
      valuesReady(src.valuesReady),
      secondFlag(src.secondFlag) {
  crd = src.crd;
  fieldValues = src.fieldValues;
}

gCrdRef::gCrdRef() : m_record(std::make_shared<gCrdRecord>()) {}

gCrdRef::gCrdRef(const gCrdRef& src)
    : m_record(src.m_record ? std::make_shared<gCrdRecord>(*src.m_record)
                            : std::make_shared<gCrdRecord>()) {}



namespace {

// Names of the node files opened during the run.
std::set<std::string>& openedNames() {
  static std::set<std::string> names;
  return names;
}

void resetOpenedNames() { openedNames().clear(); }

const StateResetRegistrar kOpenedNamesReset("tree printer file names", StateScope::PerRun,
                                            &resetOpenedNames);

}  // namespace

void TreePrint::printHeader(std::ostream&) {}

void TreePrint::printValue(const std::vector<int>&, std::ostream*, const void*) {}

void TreePrint::print(std::ostream&) {}

std::string TreePrint::fileNameOf(const std::vector<int>& inds) const {
  std::string name = preName;
  for (int i : inds) name += std::to_string(i);
  if (!ext.empty()) name += "." + ext;
  return name;
}

std::ostream* TreePrint::getStream(const std::vector<int>& inds) {
  if (out) return out.get();
  const std::string name = fileNameOf(inds);
  const bool again = !openedNames().insert(name).second;
  auto file = std::make_unique<std::ofstream>(name, again ? std::ios::app : std::ios::trunc);
  if (!file->is_open()) return nullptr;
  out = std::move(file);
  return out.get();
}

void TreePrint::closeStream() {
  if (!out) return;
  out->close();
  out.reset();
}


void TreevTensorVectorPrint::printHeader(std::ostream& out) {
  if (ppsPtr) out << *ppsPtr;
}

void PhySimplexProcessIntegration::setPrintObject(const ppComputeFlag* ppsIn,
                                                  bool printIndividualDataName, double measureIn,
                                                  std::string runName, std::ostream* errorOut) {
  if (ppsIn) pps = *ppsIn;
  printObject.ppsPtr = ppsIn;
  printObject.printIndividualDataName = printIndividualDataName;
  printObject.measureIn = measureIn;
  printObject.runName = std::move(runName);
  printObject.errorOut = errorOut;
}

}  // namespace qb

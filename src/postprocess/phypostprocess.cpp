#include "postprocess/phypostprocess.h"

#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "physics/error/phynorms.h"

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

void TreePrint::print(std::ostream& stream) {
  stream << "preName\t" << preName << '\n'
         << "ext\t" << ext << '\n'
         << "printTreeIndex\t" << (printTreeIndex ? 1 : 0) << '\n'
         << "headerPrinted\t" << (headerPrinted ? 1 : 0) << '\n'
         << "hasOneOutputFile\t" << (hasOneOutputFile ? 1 : 0) << '\n'
         << "out\t" << '\n';
}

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

std::string TreevTensorVectorPrint::nodeName(const std::vector<int>& inds) const {
  std::string path;
  for (std::size_t k = 0; k < inds.size(); ++k) path += (k ? "-" : "") + std::to_string(inds[k]);
  return runName + "  " + path;
}

namespace {

// The integrals of a tree node as the norm table reads them: one row per comparison slot.
class NodeNormIntegrals : public NormIntegralSource {
 public:
  ppComputeFlag::SlotValues rows;
  const ppComputeFlag::SlotValues& integratedRawValues() const override { return rows; }
};

}  // namespace

void TreevTensorVectorPrint::printValue(const std::vector<int>& inds, std::ostream* stream,
                                        const void* payload) {
  const auto& values = *static_cast<const std::vector<vTensor<double>>*>(payload);
  // The flags write nothing for an empty list, and that succeeds.
  if (!values.empty()) {
    const std::string name = nodeName(inds);
    if (ppsPtr == nullptr)
      QB_FATAL("the integrals of " + name + " have no computation flags to write them\n");
    // The norm values of a point fill the last tensor of the list: slots by norm values.
    const vTensor<double>& table = values.back();
    if (table.isEmpty() || table.getOrder() != 2)
      QB_FATAL("the integrals of " + name + " end in no table of comparison slots\n");
    const vTensorDims dims = table.data->getDimensions();
    NodeNormIntegrals integrals;
    integrals.rows.assign(static_cast<std::size_t>(dims(0)),
                          std::vector<double>(static_cast<std::size_t>(dims(1)), 0.0));
    for (int i = 0; i < dims(0); ++i)
      for (int j = 0; j < dims(1); ++j)
        integrals.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = table(i, j);
    // Without a stream the table goes nowhere, but a failed measure check is still reported.
    std::ostringstream nowhere;
    std::ostream& out = stream != nullptr ? *stream : nowhere;
    if (!ppsPtr->writeNormTableOf({&integrals}, out, printIndividualDataName, "", measureIn, name,
                                  errorOut))
      console() << "error in integration\t" << name << "\n";
  }
  if (stream) *stream << '\n';
}

void TreevTensorVectorPrint::print(std::ostream& out) {
  TreePrint::print(out);
  out << "ppsPtr\t" << static_cast<const void*>(ppsPtr) << '\n';
  if (ppsPtr) out << *ppsPtr << '\n';
  out << "printIndividualDataName\t" << (printIndividualDataName ? 1 : 0) << '\n'
      << "measureIn\t" << measureIn << '\n'
      << "runName\t" << runName << '\n'
      << "errorOut\t" << static_cast<const void*>(errorOut) << '\n';
}

void writeTensorList(std::ostream& out, const std::vector<vTensor<double>>& values) {
  out << "\nsz\t" << values.size() << '\n';
  for (const vTensor<double>& t : values) out << t << '\n';
}

std::ostream& operator<<(std::ostream& out, const dtree<std::vector<vTensor<double>>>& tree) {
  writeDTreeText(out, tree, writeTensorList);
  return out;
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

void PhySimplexProcessIntegration::accumulateIntegrals(const std::vector<int>& path,
                                                       const std::vector<vTensor<double>>& values) {
  dtree<std::vector<vTensor<double>>>* node = &treeIntegralVals;
  bool made = false;
  for (int index : path) {
    // A negative index counts as missing here; getChild stops on it.
    made = made || index < 0 || index >= node->nchild ||
           !node->children[static_cast<std::size_t>(index)];
    node = &node->getChild(index);
  }
  std::vector<vTensor<double>>& sums = node->val;
  // A node made on the way to a deeper path holds no integral yet: it starts like a new one.
  if (made || sums.empty()) {
    sums = values;
    return;
  }
  if (sums.size() < values.size())
    QB_FATAL("the integrals at " + printObject.nodeName(path) + " hold " +
             std::to_string(sums.size()) + " tensors, fewer than the " +
             std::to_string(values.size()) + " to add\n");
  for (std::size_t k = 0; k < values.size(); ++k) sums[k] += values[k];
}

void PhySimplexProcessIntegration::finalize() {
  printDTree(treeIntegralVals, printObject);
  printObject.closeStream();
}

}  // namespace qb

// The steps of the output names, the orders and the post-process choice that ask the run's
// sub-configurations.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/filenames.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"

namespace qb {

namespace {

// The sub-configurations in index order; entries that were never made are skipped.
template <class Visit>
void forEachSubConfig(const PhyConfig& config, Visit&& visit) {
  const std::size_t count =
      std::min(config.subConf.size(), static_cast<std::size_t>(std::max(config.numConfig, 0)));
  for (std::size_t i = 0; i < count; ++i)
    if (config.subConf[i] != nullptr) visit(static_cast<int>(i), *config.subConf[i]);
}

// The largest order of a sub-configuration's requirements.
int maxOrderOf(const PhySubConfig& sub) {
  PhyAlphaBeta orders, maxP;
  sub.collectMaxOrders(orders, maxP);
  return std::max(getMaxIndex(orders.alphaB), getMaxIndex(orders.beta));
}

}  // namespace

void PhyConfig::appendSubConfigNamePart(int index, std::string& name) const {
  if (index >= 0 && static_cast<std::size_t>(index) < subConf.size() && subConf[index] != nullptr)
    subConf[static_cast<std::size_t>(index)]->appendSpecificName(name);
}

void PhyConfig::copySubConfigInputFiles(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= subConf.size()) return;
  const PhySubConfig* sub = subConf[static_cast<std::size_t>(index)].get();
  if (sub == nullptr) return;
  copyToOutputDirectory(sub->m_strSubConfigFileName);
  if (sub->incidentWave != nullptr && sub->nameConfigIncWC != "none" &&
      sub->nameConfigIncWC != "None")
    copyToOutputDirectory(sub->nameConfigIncWC);
}

void PhyConfig::setUpFieldOutputRequests() {
  if (slabInstant != nullptr) {
    forEachSubConfig(*this, [](int, PhySubConfig& sub) { sub.addConfiguredFieldRequests(); });
    return;
  }
  if (selectiveFieldsOutput == nullptr) return;
  SelectiveFieldsOutput& output = *selectiveFieldsOutput;
  output.renderFileName = prerenderFileName;
  output.metaFileName = prerenderMetaFileName;
  // The meta file is written whole again when the run ends: a render file of the same name would
  // lose every cell written into it, so it takes a name of its own.
  if (std::filesystem::path(prerenderFileName).lexically_normal() ==
      std::filesystem::path(prerenderMetaFileName).lexically_normal())
    output.renderFileName = removeExtension(prerenderFileName) + "_render.txt";
  output.outputTimes = ValsBlock();
  // An elliptic run's solution is not a function of time: it is written once, at time 0 (without
  // a time the output would have none and could not start).
  output.outputTimes.insertValue(pdePseudoTimeMngr.pdeType == pdet_elliptic ? 0.0 : finalTime);
  output.fieldKeys.resize(static_cast<std::size_t>(std::max(numConfig, 0)));
  int order = -1;
  forEachSubConfig(*this, [&order](int, PhySubConfig& sub) {
    order = std::max(order, maxOrderOf(sub));
  });
  output.printOrder = order;
  if (coordMng.spaceDimMax == 3) output.printOrder = 3;
  forEachSubConfig(*this, [](int, PhySubConfig& sub) { sub.addConfiguredFieldRequests(); });
  output.setTimes();
}

void PhyConfig::writeSubConfigFiles() {
  if (numConfig <= 0 || subConf.empty()) return;
  const PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  if (steps.writeSubConfigDumps == nullptr || steps.openSubConfigOutputFiles == nullptr)
    QB_FATAL("writing the files of the sub-configurations is not available\n");
  forEachSubConfig(*this, [&steps](int i, PhySubConfig& sub) { steps.writeSubConfigDumps(sub, i); });
  forEachSubConfig(*this, [&steps](int, PhySubConfig& sub) { steps.openSubConfigOutputFiles(sub); });
}

int PhyConfig::firstSubConfigMaxOrder() const {
  if (subConf.empty() || numConfig <= 0 || subConf[0] == nullptr) return -1;
  return maxOrderOf(*subConf[0]);
}

void PhyConfig::markFieldMakerBasisTypes() {
  forEachSubConfig(*this, [this](int, PhySubConfig& sub) {
    for (const PhyBasisOrderDescPair& maker : sub.pFldMaker) {
      if (maker.descriptions.empty()) continue;
      const int type = maker.descriptions[0].type;
      if (type < 0 || type >= static_cast<int>(basisTypeUsed.size()))
        QB_FATAL("basis type " + std::to_string(type) + " of a field basis is outside 0 to 2\n");
      basisTypeUsed[static_cast<std::size_t>(type)] = 1;
    }
  });
}

void PhyConfig::setUpExactNormStudies() {
  const PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  const std::string fileBase = outputDirectory + "/analyticalNormsErrors";
  forEachSubConfig(*this, [&](int, PhySubConfig& sub) {
    if (!sub.hasExactSolution()) return;
    if (steps.exactNormStudyOn == nullptr || steps.setUpExactNormStudy == nullptr ||
        steps.postProcessSolutionTimes == nullptr)
      QB_FATAL("the exact-solution norm study is not available\n");
    if (!steps.exactNormStudyOn(sub)) return;
    std::vector<double> times;
    steps.postProcessSolutionTimes(*treePostProcessConfig, times);
    steps.setUpExactNormStudy(sub, fileBase, times);
  });
}

void PhyConfig::collectAlphaBeta(PhyAlphaBeta& out) const {
  PhyAlphaBeta working;
  forEachSubConfig(*this, [&](int, PhySubConfig& sub) { sub.collectMaxOrders(out, working); });
  if (!hp_adaptive) return;
  // Keys of out that working lacks stay.
  out = working;
}

bool PhyConfig::raiseToExactSolutionOrders(PhyAlphaBeta& ab) const {
  forEachSubConfig(*this, [&ab](int, PhySubConfig& sub) {
    if (!sub.hasExactSolution()) return;
    int initialOrder = -1, boundaryOrder = -1, sourceOrder = -1;
    const int order = sub.getExactSolutionOrders(initialOrder, boundaryOrder, sourceOrder);
    ab.raiseTo(order, 2);
  });
  return std::max(getMaxIndex(ab.beta), getMaxIndex(ab.alphaB)) >= 0;
}

}  // namespace qb

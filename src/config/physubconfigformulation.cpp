// The formulation operations of the base sub-configuration. Until they are built each one stops
// naming itself.
#include "config/physubconfig.h"

#include "common/fatalerror.h"

namespace qb {

void PhySubConfig::getDescriptorLists(std::vector<GPDescriptor>&, std::vector<GPDescriptor>&) {
  QB_FATAL("PhySubConfig::getDescriptorLists is not available\n");
}

int PhySubConfig::addConfiguredFieldRequests() {
  QB_FATAL("PhySubConfig::addConfiguredFieldRequests is not available\n");
}

void PhySubConfig::setupFormulation() {
  QB_FATAL("PhySubConfig::setupFormulation is not available\n");
}

void PhySubConfig::getFEMTerm(PhyPhysics*, int, int, phyTensorFieldMaker*&, vTensor<double>&,
                              phyF&, phyF&) {
  QB_FATAL("PhySubConfig::getFEMTerm is not available\n");
}

void PhySubConfig::setIntFacetFlags(std::vector<fCrdSys>&, fCrdSys&) {
  QB_FATAL("PhySubConfig::setIntFacetFlags is not available\n");
}

void PhySubConfig::setStatisticsFields() {
  QB_FATAL("PhySubConfig::setStatisticsFields is not available\n");
}

void PhySubConfig::addFEMTermFieldRequests() {
  QB_FATAL("PhySubConfig::addFEMTermFieldRequests is not available\n");
}

int PhySubConfig::getExactSolutionOrder(int, int&) const {
  QB_FATAL("PhySubConfig::getExactSolutionOrder is not available\n");
}

int PhySubConfig::getExactSolutionOrders(int&, int&, int&) const {
  QB_FATAL("PhySubConfig::getExactSolutionOrders is not available\n");
}

}  // namespace qb

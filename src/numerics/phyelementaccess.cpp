/*
 * Supplies the default answers for operations an element may leave unimplemented. Queries with a
 * natural empty answer return null, zero or false, which callers have to test for. Requests for
 * geometry, sub-configuration indices or Cartesian derivatives go to notOffered instead, which
 * ends the run naming the operation.
 */
#include "numerics/phyelementaccess.h"

#include <string>

#include "common/fatalerror.h"

namespace qb {

namespace {

// Being noreturn lets the callers with a result type end without a return statement.
[[noreturn]] void notOffered(const char* operation) {
  QB_FATAL(std::string("the element offers no ") + operation + "\n");
}

} // namespace

const PhyElementCellAccess* PhyElementAccess::elementCellAccess(bool, int) const {
  return nullptr;
}

void PhyElementAccess::globalToBasisCrd(const std::vector<double>&, QuadPointCrd&) const {
  notOffered("map from global to basis coordinates");
}

void PhyElementAccess::basisCrdToGlobal(const QuadPointCrd&, std::vector<double>&) const {
  notOffered("map from basis to global coordinates");
}

int PhyElementAccess::geometrySpaceDim() const { notOffered("geometry dimension"); }

double PhyElementAccess::evaluateGeometry(const std::vector<double>&, VECTOR&, double&) const {
  notOffered("geometry evaluation");
}

double PhyElementAccess::geometrySize() const { notOffered("geometry size"); }

double PhyElementAccess::geometryBaseTime() const { notOffered("base time"); }

double PhyElementAccess::geometryTimeLength() const { notOffered("length in time"); }

void PhyElementAccess::referenceSegment(std::vector<double>&, std::vector<double>&) const {
  notOffered("reference segment");
}

void PhyElementAccess::physicsSubConfigIndices(std::vector<int>&) const {
  notOffered("sub-configuration indices");
}

// Zero agrees with basisAt, which has null for every index; an element that overrides one needs
// the other too.
int PhyElementAccess::numBases() const { return 0; }

const PhyBasisElement* PhyElementAccess::basisAt(int) const { return nullptr; }

const DerivOrderFlags* PhyElementAccess::defaultDerivRequest(bool) const { return nullptr; }

// An element that answers true here must also override the two derivative methods below, since
// their defaults stop the run.
bool PhyElementAccess::cartesianBasis() const { return false; }

void PhyElementAccess::cartesianFirstDerivative(const VectorArray&, int, VECTOR&, int) const {
  notOffered("Cartesian derivative scaling");
}

void PhyElementAccess::cartesianSecondDerivative(const VectorArray2&, int, int, VECTOR&,
                                                 int) const {
  notOffered("Cartesian derivative scaling");
}

}  // namespace qb

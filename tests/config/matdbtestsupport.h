// Test owners and databases of the material-point database tests: a holder whose descriptor lists
// and material answers a test sets, and a database whose rotation types and isotropy a test sets.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/phymatptdatabase.h"
#include "config/physubconfigmatdb.h"

namespace qbtest {

class TestHolder : public qb::PhySubConfig4MatDB {
public:
  void getDescriptorLists(std::vector<qb::GPDescriptor>& first,
                          std::vector<qb::GPDescriptor>& second) override {
    first = descriptors;
    second = positionDependent;
  }
  bool getMaterialData(std::vector<double>& values, const qb::GPDescriptor& desc,
                       qb::PhyMatPtData& data, int flag) override {
    ++calls;
    lastFlag = flag;
    lastValues = values;
    if (!supplies) return false;
    // Property 1 holds the descriptor's flag, so that a test sees which descriptor was asked.
    data.properties[1].setScalar(static_cast<double>(desc.getFlag()));
    if (valuesToReturn.count(desc.getFlag()) != 0) values = valuesToReturn[desc.getFlag()];
    return true;
  }

  std::vector<qb::GPDescriptor> descriptors;
  std::vector<qb::GPDescriptor> positionDependent;
  bool supplies = true;
  std::map<int, std::vector<double>> valuesToReturn;
  int calls = 0;
  int lastFlag = -1;
  std::vector<double> lastValues;
};

class TestDatabase : public qb::PhyMatPtDatabase {
public:
  qb::mTensorT getMaterialTensor_Type4Rotation(const qb::GPDescriptor& desc, int key,
                                               qb::PhyMatPtData& data) override {
    // A key the descriptor's data do not hold does not rotate.
    if (data.properties.count(key) == 0) return qb::mtt_unrotated;
    const auto own = typesByDesc.find(desc.getFlag());
    if (own != typesByDesc.end() && own->second.count(key) != 0) return own->second.at(key);
    const auto found = types.find(key);
    return found == types.end() ? qb::mtt_unrotated : found->second;
  }
  int getIsotropy(const qb::GPDescriptor& desc, qb::PhyMatPtData&) override {
    const auto found = isotropy.find(desc.getFlag());
    return found == isotropy.end() ? -1 : found->second;
  }
  void completeMaterialData(const qb::GPDescriptor&, qb::PhyMatPtData&) override { ++completed; }

  // By key, unless typesByDesc has the descriptor's flag and the key.
  std::map<int, qb::mTensorT> types;
  std::map<int, std::map<int, qb::mTensorT>> typesByDesc;
  std::map<int, int> isotropy;
  int completed = 0;
};

inline qb::GPDescriptor desc(int flag) {
  qb::GPDescriptor d;
  d.setFlag(flag);
  return d;
}

// The rotation by theta in the plane (rows of R), and the same embedded in 3-D about axis 2.
inline qb::vTensorArray2<double> planeRotation(double theta, int dim = 2) {
  qb::vTensorArray2<double> R(dim);
  for (int i = 0; i < dim; ++i) {
    R(i).resize(dim);
    R(i) = 0.0;
    R(i)(i) = 1.0;
  }
  R(0)(0) = std::cos(theta);
  R(0)(1) = std::sin(theta);
  R(1)(0) = -std::sin(theta);
  R(1)(1) = std::cos(theta);
  return R;
}

// An orthotropic 2-D stiffness in Voigt form, as tensor text.
inline const char* orthotropicStiffness2D() {
  return "[ 3 , 3 ) 10 2 0.5  2 4 0.25  0.5 0.25 3 ]";
}

// The 2-D stiffness above rotated by the fourth-order rule C'_pqrs = Q_pa Q_qb Q_rc Q_sd C_abcd,
// written out over the Voigt pairs (0,0), (1,1), (0,1).
inline void rotateStiffness2DByRule(const double C[3][3], const qb::vTensorArray2<double>& Q,
                                    double out[3][3]) {
  const int pair[3][2] = {{0, 0}, {1, 1}, {0, 1}};
  const auto voigt = [](int i, int j) { return i == j ? i : 2; };
  const auto c4 = [&](int a, int b, int c, int d) { return C[voigt(a, b)][voigt(c, d)]; };
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) {
      const int p = pair[I][0], q = pair[I][1], r = pair[J][0], s = pair[J][1];
      double sum = 0.0;
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
          for (int c = 0; c < 2; ++c)
            for (int d = 0; d < 2; ++d)
              sum += Q(p)(a) * Q(q)(b) * Q(r)(c) * Q(s)(d) * c4(a, b, c, d);
      out[I][J] = sum;
    }
}

} // namespace qbtest

namespace qbtest {

// A scalar-data manager for tests: property and flag names are their decimal keys, and a point
// entry is made (owned by the caller) whose property 0 holds the first point value.
class TestScalarManager : public qb::PhyMatPtDataScalarManager {
public:
  bool isKnownKey(const std::string& keyName, int& key) const override {
    std::istringstream s(keyName);
    return static_cast<bool>(s >> key);
  }
  bool readEnumKey(const std::string& keyName, const std::string& valueName, int& key,
                   int& value) const override {
    std::istringstream k(keyName), v(valueName);
    return static_cast<bool>(k >> key) && static_cast<bool>(v >> value);
  }
  void read(qb::PhyMatPtDataScalar&) override {}
  qb::PhyMatPtDataScalar* makePtData(qb::PhyMatPtDataScalar* current,
                                     const std::vector<double>& pointValues,
                                     bool& made) override {
    made = true;
    auto* point = new qb::PhyMatPtDataScalar(*current);
    point->ScalarProperties[0] = pointValues.at(0);
    return point;
  }
};

inline std::unique_ptr<qb::PhyMatPtDataScalarManager> makeTestScalarManager() {
  return std::make_unique<TestScalarManager>();
}

} // namespace qbtest

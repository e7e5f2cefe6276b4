// A physics' tensor fields on an element of a patch: built from the sub-configuration's makers,
// read back from a restart stream, numbered, and their bases registered with the element.
#include <array>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/physecondaryclasses.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// A physics that may answer the patch flags.
class FlagPhysics : public PhyPhysics {
public:
  bool answersFlags = false;
  bool getPatchInitFlags(std::array<int, 4>& flags) override {
    if (!answersFlags) return false;
    flags = {1, 2, 3, 4};
    return true;
  }
};

PhyBasisOrderDesc desc(int dim, int type, int order, int maxP) {
  PhyBasisOrderDesc d;
  d.dim = dim;
  d.type = type;
  d.order = order;
  d.maxP = maxP;
  return d;
}

// binomial(p + d, d): the dof count of a complete polynomial basis, computed here on its own.
int completeDofs(int p, int d) {
  long n = 1;
  for (int i = 1; i <= d; ++i) n = n * (p + i) / i;
  return static_cast<int>(n);
}

// Every component of reader's tensor fields has the basis and, bit for bit, the coefficients of
// source's.
void expectSameComponents(const PhyPhysics& reader, const PhyPhysics& source) {
  ASSERT_EQ(reader.tensorFld.size(), source.tensorFld.size());
  for (std::size_t f = 0; f < source.tensorFld.size(); ++f) {
    ASSERT_EQ(reader.tensorFld[f].num_physicsFs, source.tensorFld[f].num_physicsFs);
    for (int c = 0; c < source.tensorFld[f].num_physicsFs; ++c) {
      const phyField& mine = reader.tensorFld[f].fieldTensor[c];
      const phyField& theirs = source.tensorFld[f].fieldTensor[c];
      EXPECT_TRUE(mine.pBasis == theirs.pBasis);
      ASSERT_EQ(mine.pCoef.extent(0), theirs.pCoef.extent(0));
      for (int i = 0; i < mine.pCoef.extent(0); ++i) EXPECT_EQ(mine.pCoef(i), theirs.pCoef(i));
    }
  }
}

// A sub-configuration whose layout leaves the components in masked unsolved in FEM term 1.
class MaskingSubConfig : public PhySubConfig {
public:
  MaskingSubConfig() : PhySubConfig(pt_CL) {}
  std::set<int> masked;
  const std::set<int>& inactiveFEMComponents(int index) const override {
    return index == 1 ? masked : PhySubConfig::inactiveFEMComponents(index);
  }
};

// A run with one sub-configuration of two tensor fields: field 9 (T), a scalar on maker 0, and
// field 1, a vector of the element's dimension on makers 1 and 0. Maker 0: the element's base
// dimension, CARTPOLY, order 2, largest order 4; maker 1: dimension 2, MONOMIALHIER, order 1, the
// run's largest order; maker 2: like maker 0 of order 1, with a second level of order 2.
class TensorFieldSetup : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigs();
    config.coordMng.setUp(true, 3, 2);
    config.geomBaseEDimOrderMax = {0, 4, 5, 6, 7};
    auto owned = std::make_unique<MaskingSubConfig>();
    sub = owned.get();
    config.subConf.emplace_back(owned.release());

    sub->pFldMaker.resize(3);
    sub->pFldMaker[0].descriptions = {desc(-1, CARTPOLY, 2, 4)};
    sub->pFldMaker[1].descriptions = {desc(2, MONOMIALHIER, 1, -1)};
    sub->pFldMaker[2].extruded = 1;
    sub->pFldMaker[2].descriptions = {desc(-1, CARTPOLY, 1, 3), desc(1, CARTPOLY, 2, -1)};

    sub->phyTenMaker.resize(2);
    phyTensorFieldMaker& scalar = sub->phyTenMaker[0];
    scalar.phyFld = static_cast<phyF>(9);
    scalar.tDim = -1;
    scalar.mappFld = 0;
    phyTensorFieldMaker& vector = sub->phyTenMaker[1];
    vector.phyFld = static_cast<phyF>(1);
    vector.tDim = 2;
    vector.tOrder = 1;
    vector.mappFldTensor.setOrderDimType(1, 2, tenFULL);
    vector.mappFldTensor[0] = 1;
    vector.mappFldTensor[1] = 0;
    sub->apFields = {9, 1};
    sub->numberOfAPFields = 2;

    element.geomPropBase.e_basisMode = naturalM;
    element.geomPropBase.baseCellDim = 2;
    element.geomPropBase.cellDim = 3;
    element.geomPropBase.crdDim = 3;
    physics = new FlagPhysics;
    physics->peParent = &element;
    physics->subConfigIndex = 0;
    element.physics = {physics};
    element.numPhysics = 1;
  }

  PhyConfig config;
  MaskingSubConfig* sub = nullptr;
  PhyElementBase element;
  FlagPhysics* physics = nullptr; // owned by the element
};

} // namespace

TEST_F(TensorFieldSetup, ComponentsBuiltFromMakersGetTheirBasisDofsAndZeroCoefficients) {
  ASSERT_TRUE(physics->initOnPatch(nullptr));
  EXPECT_EQ(physics->patch, nullptr);
  ASSERT_EQ(physics->tensorFld.size(), 2u);
  EXPECT_EQ(physics->numTFields, 2);
  EXPECT_EQ(physics->firstADETField, 2);

  const PhyTensorField& scalar = physics->tensorFld[0];
  EXPECT_EQ(scalar.pp, physics);
  EXPECT_EQ(static_cast<int>(scalar.pFld), 9);
  EXPECT_EQ(scalar.fieldTensor.getOrder(), 0);
  EXPECT_EQ(scalar.num_physicsFs, 1);
  const phyField& s = scalar.fieldTensor[0];
  // Maker 0 on the element's base dimension 2, order 2.
  EXPECT_EQ(s.pBasis.dim, 2);
  EXPECT_EQ(s.pBasis.dof, completeDofs(2, 2));
  EXPECT_EQ(s.pBasis.BASE.m_basetype, CARTPOLY);
  EXPECT_FALSE(s.pBasis.bExt);
  EXPECT_EQ(s.pTarget.alphaB, std::vector<int>{2});
  EXPECT_EQ(s.pMax.alphaB, std::vector<int>{4});
  ASSERT_EQ(s.pCoef.extent(0), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.pCoef(i), 0.0);

  const PhyTensorField& vector = physics->tensorFld[1];
  EXPECT_EQ(static_cast<int>(vector.pFld), 1);
  ASSERT_EQ(vector.num_physicsFs, 2);
  // Component 0 on maker 1: order 1 in two dimensions; its largest order is the run's for d = 2.
  EXPECT_EQ(vector.fieldTensor[0].pBasis.dof, completeDofs(1, 2));
  EXPECT_EQ(vector.fieldTensor[0].pBasis.BASE.m_basetype, MONOMIALHIER);
  EXPECT_EQ(vector.fieldTensor[0].pMax.alphaB, std::vector<int>{5});
  EXPECT_EQ(vector.fieldTensor[1].pBasis.dof, completeDofs(2, 2));
  EXPECT_EQ(vector.fieldTensor[1].pCoef.extent(0), 6);

  // Numbered as one block: 6 + 3 + 6.
  DofLayout layout;
  layout.pos.resize(1);
  layout.pos = 0;
  layout.pIndices.resize(1);
  layout.pIndices = 0;
  EXPECT_EQ(PhyTensorFieldList::numberDofs(physics->tensorFld, layout), 15);
}

TEST_F(TensorFieldSetup, ExtrusionKeysAndTheSecondLevel) {
  config.tensorFieldTimeBasisFlag = 0;
  element.geomPropBase.betaKeys = {0};
  PhyTensorField field;
  const struct {
    const char* name;
    int maker;
    int presetTargetBeta; // -1: none
    std::vector<int> target, largest;
    std::map<int, int> targetBeta, largestBeta;
    int dof;
  } cases[] = {
      // Without a second level the key takes the base orders: Q = (2; 2).
      {"one level", 0, -1, {2}, {4}, {{0, 2}}, {{0, 4}}, completeDofs(2, 2) * completeDofs(2, 1)},
      // m = 2, f2 = the run's second-level default 4, o = min(m, f2); Q = (1; 2).
      {"second level", 2, -1, {1}, {3}, {{0, 2}}, {{0, 4}},
       completeDofs(1, 2) * completeDofs(2, 1)},
      // A target that already has a beta value keeps the base order there.
      {"second level, target set", 2, 7, {1}, {3}, {{0, 1}}, {{0, 4}},
       completeDofs(1, 2) * completeDofs(2, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    phyField component;
    if (c.presetTargetBeta >= 0) component.pTarget.beta[0] = c.presetTargetBeta;
    field.setupComponent(component, sub->pFldMaker[static_cast<std::size_t>(c.maker)], element,
                         TensorFieldSource());
    EXPECT_EQ(component.pTarget.alphaB, c.target);
    EXPECT_EQ(component.pTarget.beta, c.targetBeta);
    EXPECT_EQ(component.pMax.alphaB, c.largest);
    EXPECT_EQ(component.pMax.beta, c.largestBeta);
    EXPECT_TRUE(component.pBasis.bExt);
    EXPECT_EQ(component.pBasis.numExtrusions, 1);
    EXPECT_EQ(component.pBasis.dof, c.dof);
    EXPECT_EQ(component.pCoef.extent(0), c.dof);
  }

  // The run's time flag leaves one dimension out of the base basis.
  element.geomPropBase.betaKeys.clear();
  config.tensorFieldTimeBasisFlag = 1;
  phyField lower;
  field.setupComponent(lower, sub->pFldMaker[0], element, TensorFieldSource());
  EXPECT_EQ(lower.pBasis.BASE.dim, 1);
  EXPECT_EQ(lower.pBasis.m_numzt_base, 1);
  EXPECT_EQ(lower.pBasis.dim, 2);
  EXPECT_EQ(lower.pBasis.dof, completeDofs(2, 1));
}

TEST_F(TensorFieldSetup, PseudoTimeFlags) {
  const struct {
    bool answers;
    pdeTypeT kind;
    bool hasPseudoTime;
    bool active;
  } cases[] = {
      {false, pdet_parabolic, true, false},
      {true, pdet_parabolic, true, true},
      {true, pdet_parabolic, false, false},
      {true, pdet_hyperbolic, true, false},
  };
  for (const auto& c : cases) {
    physics->answersFlags = c.answers;
    config.pdePseudoTimeMngr.pdeType = c.kind;
    config.pdePseudoTimeMngr.hasPseudoTime = c.hasPseudoTime;
    physics->pseudoTimeActive = !c.active;
    EXPECT_TRUE(physics->initOnPatch(nullptr));
    EXPECT_EQ(physics->hasPatchInitFlags, c.answers);
    EXPECT_EQ(physics->pseudoTimeActive, c.active) << c.answers << " " << c.kind;
    if (c.answers) {
      EXPECT_EQ(physics->pdeType, static_cast<int>(c.kind));
      EXPECT_EQ(physics->hasPseudoTime, c.hasPseudoTime);
      EXPECT_EQ(physics->patchInitFlags, (std::array<int, 4>{1, 2, 3, 4}));
    }
  }
}

TEST_F(TensorFieldSetup, NonCartesianSingleMakerStopsOutsideTheNaturalMode) {
  sub->pFldMaker[0].descriptions[0].type = NATURALPOLY;
  element.geomPropBase.e_basisMode = scaledCartM;
  QB_EXPECT_FATAL(physics->initOnPatch(nullptr),
                  "((pp->peParent->geomPropBase.e_basisMode != naturalM)  && "
                  "(pfMaker->pfMaker[0].basisType is not Cartesian))!\n");
  // The natural mode takes any type.
  element.geomPropBase.e_basisMode = naturalM;
  EXPECT_TRUE(physics->initOnPatch(nullptr));
}

TEST_F(TensorFieldSetup, BinaryRestartStreamRoundTrips) {
  // What a first set-up built, with coefficients, becomes the restart stream.
  ASSERT_TRUE(physics->initOnPatch(nullptr));
  std::ostringstream out(std::ios::binary);
  double value = 0.25;
  for (PhyTensorField& field : physics->tensorFld)
    for (int c = 0; c < field.num_physicsFs; ++c) {
      phyField& component = field.fieldTensor[c];
      for (int i = 0; i < component.pCoef.extent(0); ++i) component.pCoef(i) = (value += 1.0 / 3.0);
      out.put(1);
      writeTensorComponentBinary(out, component, true);
    }
  const std::string bytes = out.str();

  auto readBack = [&](const std::string& data) {
    std::istringstream in(data, std::ios::binary);
    PhyPatch patch(nullptr, 1);
    patch.inputStream = &in;
    patch.binaryIO = 1;
    FlagPhysics reader;
    reader.peParent = &element;
    reader.subConfigIndex = 0;
    EXPECT_TRUE(reader.initOnPatch(&patch));
    EXPECT_EQ(reader.patch, &patch);
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    expectSameComponents(reader, *physics);
  };
  readBack(bytes);

  // A component flagged inactive, and the stream cut anywhere in the second field.
  std::string inactive = bytes;
  inactive[0] = 0;
  EXPECT_EQ(qbtest::stopMessageOf([&] { readBack(inactive); }),
            "this component is inactive and should not be read\n");
  for (std::size_t cut = 0; cut < bytes.size(); cut += 23) {
    const std::string message =
        qbtest::stopMessageOf([&] { readBack(bytes.substr(0, cut)); });
    EXPECT_EQ(message.rfind("the restart stream ended while reading ", 0), 0u)
        << "cut at " << cut << ": " << message;
  }
  EXPECT_EQ(qbtest::stopMessageOf([&] { readBack(""); }),
            "the restart stream ended while reading the flag of a component\n");
}

TEST_F(TensorFieldSetup, TextRestartStreamConsumesTheHeaderAndRoundTrips) {
  ASSERT_TRUE(physics->initOnPatch(nullptr));
  // Two interior cells without mesh cells: their ids print as 0.
  element.interiorCellsBase = {new PhyElementBaseInterior, new PhyElementBaseInterior};
  element.numInteriorCellsBase = 2;
  std::ostringstream out;
  out << "element ID 0 0\n";
  double value = -1.0;
  for (PhyTensorField& field : physics->tensorFld)
    for (int c = 0; c < field.num_physicsFs; ++c) {
      phyField& component = field.fieldTensor[c];
      for (int i = 0; i < component.pCoef.extent(0); ++i) component.pCoef(i) = (value += 0.1);
      out << "1\t";
      writeTensorComponentText(out, component);
    }
  out << "after";
  std::istringstream in(out.str());
  PhyPatch patch(nullptr, 1);
  patch.inputStream = &in;
  FlagPhysics reader;
  reader.peParent = &element;
  reader.subConfigIndex = 0;
  ASSERT_TRUE(reader.initOnPatch(&patch));
  // Bit for bit: 0.1 steps do not survive six digits.
  expectSameComponents(reader, *physics);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "after");

  // A physics without tensor fields still takes the element's header off the stream.
  sub->numberOfAPFields = 0;
  std::istringstream headerOnly("element ID 4 5 next");
  patch.inputStream = &headerOnly;
  FlagPhysics empty;
  empty.peParent = &element;
  ASSERT_TRUE(empty.initOnPatch(&patch));
  EXPECT_TRUE(empty.tensorFld.empty());
  EXPECT_EQ(empty.patch, &patch);
  headerOnly >> word;
  EXPECT_EQ(word, "next");
}

TEST_F(TensorFieldSetup, ReadingStopsForComponentsThatMayNotBeRead) {
  PhyTensorField field;
  const PhyBasisOrderDescPair& maker = sub->pFldMaker[0];
  // A component that already has a basis is not read over.
  phyField built;
  field.setupComponent(built, maker, element, TensorFieldSource());
  std::istringstream text("1\t");
  TensorFieldSource source;
  source.restart = &text;
  EXPECT_EQ(qbtest::stopMessageOf([&] { field.setupComponent(built, maker, element, source); }),
            "update the function, basis should not be made in this case, apparently pBasisIndex "
            "is not stored and read\n");
  std::istringstream zero("0\t");
  source.restart = &zero;
  phyField fresh;
  EXPECT_EQ(qbtest::stopMessageOf([&] { field.setupComponent(fresh, maker, element, source); }),
            "this component is inactive and should not be read\n");
}

TEST_F(TensorFieldSetup, InactiveComponentsAreSkipped) {
  PhyTensorField field;
  const struct {
    const char* name;
    std::string stream; // empty: built, no stream
    bool binary;
    const char* stop;
  } cases[] = {
      {"built", "", false, nullptr},
      {"text flag 0", "0 next", false, nullptr},
      {"binary flag 0", std::string(1, '\0') + "next", true, nullptr},
      {"text flag 1", "1 next", false, "this component is inactive and should not be read\n"},
      {"binary flag 1", std::string(1, '\1'), true,
       "this component is inactive and should not be read\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.stream);
    TensorFieldSource source;
    if (!c.stream.empty()) source.restart = &in;
    source.binary = c.binary;
    phyField component;
    component.pBasisIndex = 4;
    const std::string message =
        qbtest::stopMessageOf([&] { field.skipInactiveComponent(component, source); });
    if (c.stop != nullptr) {
      EXPECT_EQ(message, c.stop);
      continue;
    }
    EXPECT_EQ(message, "(no stop)");
    EXPECT_EQ(component.pBasisIndex, -1);
    EXPECT_EQ(component.pCoef.extent(0), 0);
    if (!c.stream.empty()) {
      std::string word;
      in >> word;
      EXPECT_EQ(word, "next");
    }
  }
}

// A component the sub-configuration's layout does not solve takes no basis and no dofs; the
// others of the field and the other fields are built as without the mask, and the numbering
// counts only them (6 + 3 of the unmasked set-up, without the 6 of the masked component).
TEST_F(TensorFieldSetup, ComponentsTheLayoutDoesNotSolveTakeNoDofs) {
  sub->masked = {1};
  ASSERT_TRUE(physics->initOnPatch(nullptr));
  ASSERT_EQ(physics->tensorFld.size(), 2u);
  EXPECT_EQ(physics->tensorFld[0].fieldTensor[0].pBasis.dof, completeDofs(2, 2));
  const PhyTensorField& vector = physics->tensorFld[1];
  ASSERT_EQ(vector.num_physicsFs, 2);
  EXPECT_EQ(vector.fieldTensor[0].pBasis.dof, completeDofs(1, 2));
  EXPECT_EQ(vector.fieldTensor[1].pBasisIndex, -1);
  EXPECT_EQ(vector.fieldTensor[1].pCoef.extent(0), 0);
  DofLayout layout;
  layout.pos.resize(1);
  layout.pos = 0;
  layout.pIndices.resize(1);
  layout.pIndices = 0;
  EXPECT_EQ(PhyTensorFieldList::numberDofs(physics->tensorFld, layout), 9);
}

// The base sub-configuration leaves every component solved.
TEST(SubConfigInactiveComponents, TheBaseMasksNothing) {
  const PhySubConfig base(pt_SL);
  for (int index : {0, 1, 5}) EXPECT_TRUE(base.inactiveFEMComponents(index).empty());
}

// The integration orders of an element are made from the polynomial orders of its physics: the
// registered components give each field its largest order and the physics the largest of its
// fields; a component without dofs does not count.
TEST_F(TensorFieldSetup, RegisteredComponentsGiveTheFieldAndPhysicsOrders) {
  ASSERT_TRUE(physics->initOnPatch(nullptr));
  // Scalar field: order 2; vector field: component 0 of order 1, component 1 (order 2) inactive.
  physics->tensorFld[1].fieldTensor[1].pBasis.dof = 0;
  EXPECT_TRUE(physics->maxPhysicsOrder.alphaB.empty());
  EXPECT_TRUE(physics->registerTensorFieldBases());
  EXPECT_EQ(physics->tensorFld[0].maxTenFOrder.alphaB, std::vector<int>{2});
  EXPECT_EQ(physics->tensorFld[1].maxTenFOrder.alphaB, std::vector<int>{1});
  EXPECT_EQ(physics->maxPhysicsOrder.alphaB, std::vector<int>{2});
  // The element takes them over (its set-up registers the bases again; nothing grows).
  EXPECT_TRUE(element.setMaxElementOrder());
  EXPECT_EQ(element.maxElementOrder.alphaB, std::vector<int>{2});
  EXPECT_EQ(physics->maxPhysicsOrder.alphaB, std::vector<int>{2});
}

TEST_F(TensorFieldSetup, EqualBasesShareOneEntryAndThePerBasisListsFollowTheOption) {
  for (bool keepLists : {false, true}) {
    SCOPED_TRACE(keepLists);
    config.perBasisFieldLists = keepLists;
    element.dBasis.clear();
    element.dBasisCorrespondingFlds.clear();
    element.dBasisCorrespondingComps.clear();
    element.dBasisCorrespondingCompFlds.clear();
    // A second physics at position 1 with the same fields.
    FlagPhysics* second = new FlagPhysics;
    second->peParent = &element;
    second->phyLocInElement = 1;
    element.physics = {physics, second};
    element.numPhysics = 2;
    ASSERT_TRUE(physics->initOnPatch(nullptr));
    ASSERT_TRUE(second->initOnPatch(nullptr));
    // A component without dofs is not registered.
    second->tensorFld[1].fieldTensor[0].pBasis.dof = 0;

    EXPECT_TRUE(physics->registerTensorFieldBases());
    EXPECT_TRUE(second->registerTensorFieldBases());
    // Maker 0 (scalar, vector component 1) and maker 1 (vector component 0): two bases.
    ASSERT_EQ(element.dBasis.size(), 2u);
    for (FlagPhysics* p : {physics, second}) {
      EXPECT_EQ(p->tensorFld[0].fieldTensor[0].pBasisIndex, 0);
      EXPECT_EQ(p->tensorFld[1].fieldTensor[1].pBasisIndex, 0);
    }
    EXPECT_EQ(physics->tensorFld[1].fieldTensor[0].pBasisIndex, 1);
    EXPECT_EQ(second->tensorFld[1].fieldTensor[0].pBasisIndex, -1);
    EXPECT_TRUE(element.dBasis[0] == physics->tensorFld[0].fieldTensor[0].pBasis);
    EXPECT_TRUE(element.dBasis[1] == physics->tensorFld[1].fieldTensor[0].pBasis);

    if (!keepLists) {
      EXPECT_TRUE(element.dBasisCorrespondingFlds.empty());
      EXPECT_TRUE(element.dBasisCorrespondingComps.empty());
      EXPECT_TRUE(element.dBasisCorrespondingCompFlds.empty());
      element.physics = {physics};
      delete second;
      continue;
    }
    ASSERT_EQ(element.dBasisCorrespondingFlds.size(), 2u);
    ASSERT_EQ(element.dBasisCorrespondingFlds[0].size(), 2u);
    // Basis 0: fields 9 (component 0) and 1 (component 1) of both physics.
    for (std::size_t p = 0; p < 2; ++p) {
      const std::vector<PhyFldC>& flds = element.dBasisCorrespondingFlds[0][p];
      ASSERT_EQ(flds.size(), 2u);
      EXPECT_TRUE(flds[0].matches(9, 0));
      EXPECT_TRUE(flds[1].matches(1, 0));
      EXPECT_EQ(element.dBasisCorrespondingComps[0][p],
                (std::vector<std::vector<int>>{{0}, {1}}));
      FlagPhysics* owner = p == 0 ? physics : second;
      EXPECT_EQ(element.dBasisCorrespondingCompFlds[0][p],
                (std::vector<std::vector<phyField*>>{{&owner->tensorFld[0].fieldTensor[0]},
                                                     {&owner->tensorFld[1].fieldTensor[1]}}));
    }
    // Basis 1: only the first physics' vector component 0.
    ASSERT_EQ(element.dBasisCorrespondingFlds[1].size(), 2u);
    ASSERT_EQ(element.dBasisCorrespondingFlds[1][0].size(), 1u);
    EXPECT_TRUE(element.dBasisCorrespondingFlds[1][0][0].matches(1, 0));
    EXPECT_EQ(element.dBasisCorrespondingComps[1][0], (std::vector<std::vector<int>>{{0}}));
    EXPECT_TRUE(element.dBasisCorrespondingFlds[1][1].empty());
    element.physics = {physics};
    delete second;
  }
  element.numPhysics = 1;
}

#include "common/commonclasses.h"

#include <gtest/gtest.h>

namespace {
class ConfigMakerInstanceTest : public ::testing::Test {
protected:
  void SetUp() override { resetConfigMakerInstance(); }
  void TearDown() override { resetConfigMakerInstance(); }
};
} // namespace

TEST_F(ConfigMakerInstanceTest, NotReadGivesNothing) {
  double d = 7.0;
  configMakerInstance.groupNames = {"wmax"};
  configMakerInstance.alternatives = {"2"};
  EXPECT_EQ(configMakerInstance.getValue("wmax", d), -1);
  EXPECT_EQ(d, 7.0);
}

TEST_F(ConfigMakerInstanceTest, LooksUpGroupsByName) {
  configMakerInstance.found = true;
  configMakerInstance.groupNames = {"mesh", "order", "wmax"};
  configMakerInstance.alternatives = {"fine", "3", "2.5"};
  int order = 0;
  EXPECT_EQ(configMakerInstance.getValue("order", order), 1);
  EXPECT_EQ(order, 3);
  double wmax = 0.0;
  EXPECT_EQ(configMakerInstance.getValue("wmax", wmax), 2);
  EXPECT_EQ(wmax, 2.5);
  double mesh = -1.0;
  EXPECT_EQ(configMakerInstance.getValue("mesh", mesh), -1);
  EXPECT_EQ(mesh, -1.0);
  std::string text;
  EXPECT_EQ(configMakerInstance.getValue("mesh", text), 0);
  EXPECT_EQ(text, "fine");
  EXPECT_EQ(configMakerInstance.lookup("absent", text), -1);
  EXPECT_EQ(text, "fine");
}

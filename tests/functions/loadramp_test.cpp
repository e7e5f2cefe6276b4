#include "functions/loadramp.h"

#include <cmath>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

TEST(RampValue, ShapesHoldAndSwitchOff) {
  const double amp = 4.0, T = 2.0;
  EXPECT_DOUBLE_EQ(rampValue(0.5, rmp_Linear, T, amp, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(rampValue(1.0, rmp_3rdOrder, T, amp, 0.0), 2.0);
  EXPECT_DOUBLE_EQ(rampValue(0.5, rmp_3rdOrder, T, amp, 0.0), amp * 0.0625 * 2.5);
  EXPECT_NEAR(rampValue(1.0, rmp_InfinitelySmooth, T, amp, 0.0), 2.0, 1e-15);
  const double s = 0.3, a = std::exp(-1.0 / s), b = std::exp(-1.0 / (1.0 - s));
  EXPECT_NEAR(rampValue(s * T, rmp_InfinitelySmooth, T, amp, 0.0), amp * a / (a + b), 1e-15);
  EXPECT_EQ(rampValue(0.0, rmp_InfinitelySmooth, T, amp, 0.0), 0.0);
  for (rampT type : {rmp_None, rmp_Linear, rmp_3rdOrder, rmp_InfinitelySmooth}) {
    EXPECT_EQ(rampValue(T, type, T, amp, 0.0), amp) << type;       // full at the ramp time
    EXPECT_EQ(rampValue(100.0, type, T, amp, 0.0), amp) << type;   // endTime 0: never off
    EXPECT_EQ(rampValue(5.0, type, T, amp, 5.0), amp) << type;     // off only after endTime
    EXPECT_EQ(rampValue(5.5, type, T, amp, 5.0), 0.0) << type;
  }
  EXPECT_EQ(rampValue(0.5, rmp_None, T, amp, 0.0), amp);
  // An unknown shape fails only where a shape is used.
  EXPECT_EQ(rampValue(3.0, static_cast<rampT>(7), T, amp, 0.0), amp);
  QB_EXPECT_FATAL(rampValue(1.0, static_cast<rampT>(7), T, amp, 0.0), "type not defined\n");
}

// A ramp time of zero or less gives the held amplitude at once (no division by the ramp time), and
// still switches off after a positive end time.
TEST(RampValue, NoRampTimeHoldsAmplitude) {
  const double amp = 3.0;
  for (rampT type : {rmp_Linear, rmp_3rdOrder, rmp_InfinitelySmooth}) {
    for (double rampTime : {0.0, -1.0}) {
      for (double t : {-2.0, -0.5, 0.0, 0.25, 4.0}) {
        const double v = rampValue(t, type, rampTime, amp, 0.0);
        EXPECT_EQ(v, amp) << type << " " << rampTime << " " << t;
      }
      EXPECT_EQ(rampValue(1.0, type, rampTime, amp, 2.0), amp);
      EXPECT_EQ(rampValue(2.5, type, rampTime, amp, 2.0), 0.0);
    }
  }
}

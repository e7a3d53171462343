#include <gtest/gtest.h>

#include "protocol/UnitUtils.h"

TEST(UnitUtils, Swap16) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
}

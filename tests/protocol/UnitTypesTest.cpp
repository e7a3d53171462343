#include <gtest/gtest.h>

#include "protocol/UnitTypesRM4620.h"

TEST(UnitTypes, SixTransactions) {
  EXPECT_EQ(AllTransactions().size(), 6U);
}

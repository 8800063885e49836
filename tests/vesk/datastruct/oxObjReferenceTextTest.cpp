#include <gtest/gtest.h>

#include "datastruct/oxObjReference.h"

TEST(oxObjReferenceText, numericForm)
{
    EXPECT_EQ(oxObjReference(4, 17).toString(), "{#4-#17}");
    EXPECT_EQ(oxObjReference(42, 0xFFFFFFFEu).toString(), "{#42-#4294967294}");
    EXPECT_EQ(oxObjReference(7, 0xFFFFFFFFu).toString(), "{#7-#4294967295}");
}

TEST(oxObjReferenceText, nullAndZeroGiveZeroForm)
{
    EXPECT_TRUE(oxObjReference().isNull());
    EXPECT_EQ(oxObjReference().toString(), "{#0-#0}");
    EXPECT_EQ(oxObjReference(0, 0).toString(), "{#0-#0}");
}

/*
 * Pins the values of shared constants: the zero and all-ones IPv6 addresses, the two ends of the
 * IPv4-mapped range built from four octets, and fixed group and label strings.
 */
#include "util/oxSharedDefs.h"
#include "util/oxStringUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(SharedDefs, AddressBounds) {
    EXPECT_EQ(kIPv6Zero, oxIPv6());
    EXPECT_TRUE(kIPv6Zero.isZero());
    EXPECT_EQ(kIPv6AllOnes.toString(), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ(kIPv4MappedFirst, oxIPv6(0, 0, 0, 0));
    EXPECT_EQ(kIPv4MappedLast, oxIPv6(255, 255, 255, 255));
    EXPECT_EQ(kAdministratorsGroup, "Administrators (built-in)");
    EXPECT_EQ(kIPAMViewersGroup, "IPAM Viewers (built-in)");
    EXPECT_EQ(kDescription, "Description");
    EXPECT_TRUE(kEmptyString.empty());
}

}  // namespace

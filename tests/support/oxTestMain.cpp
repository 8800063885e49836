// The one main of every test program.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
    // Texts with local times are compared as UTC.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "util/oxFileStamp.h"

#include <gtest/gtest.h>

namespace {

struct stat statusChangedAt(std::time_t inSecond, long inNanosecond) {
    struct stat theStatus {};
    theStatus.st_ino = 7;
    theStatus.st_size = 20;
    theStatus.st_mtim = {inSecond, inNanosecond};
    theStatus.st_ctim = {inSecond, inNanosecond};
    return theStatus;
}

// Every part of the stamp tells two states of a file apart, the nanoseconds included.
TEST(oxFileStamp, AnyPartThatDiffersIsAChange) {
    const struct stat theBase = statusChangedAt(1000, 500);
    const oxFileStamp theStamp(theBase);
    EXPECT_EQ(oxFileStamp(theBase), theStamp);
    EXPECT_NE(oxFileStamp(), theStamp);
    const auto changed = [&](auto inChange) {
        struct stat theOther = theBase;
        inChange(theOther);
        return !(oxFileStamp(theOther) == theStamp);
    };
    EXPECT_TRUE(changed([](struct stat& ioStatus) { ioStatus.st_dev = 2; }));
    EXPECT_TRUE(changed([](struct stat& ioStatus) { ioStatus.st_ino = 8; }));
    EXPECT_TRUE(changed([](struct stat& ioStatus) { ioStatus.st_size = 21; }));
    EXPECT_TRUE(changed([](struct stat& ioStatus) { ioStatus.st_mtim.tv_nsec = 501; }));
    EXPECT_TRUE(changed([](struct stat& ioStatus) { ioStatus.st_ctim.tv_nsec = 501; }));
    EXPECT_TRUE(changed([](struct stat& ioStatus) { ioStatus.st_ctim.tv_sec = 1001; }));
}

// A look that began before the second after the change's second had ended may be
// followed by a change dated like the one it saw: only from two seconds on is it safe.
TEST(oxFileStamp, ALookWithinASecondOfTheChangeMayMissTheNext) {
    const oxFileStamp theStamp(statusChangedAt(1000, 999999999));
    EXPECT_TRUE(theStamp.mayChangeUnseen(999));
    EXPECT_TRUE(theStamp.mayChangeUnseen(1000));
    EXPECT_TRUE(theStamp.mayChangeUnseen(1001));
    EXPECT_FALSE(theStamp.mayChangeUnseen(1002));
    EXPECT_FALSE(oxFileStamp().mayChangeUnseen(1000));
}

}  // namespace

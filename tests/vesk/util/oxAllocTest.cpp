/*
 * Tests an owning byte buffer that holds one array and its size. `reserve` only grows the array
 * and keeps its content. `allocate` replaces the array. The bool given to the constructor,
 * `allocate` and `reserve` picks whether a failure throws `std::bad_alloc` or just returns false.
 * Failed checks inside `oxAlloc` land in the fixture's `itsReports`, so each test can assert
 * exactly which checks fired.
 */
#include "util/oxAlloc.h"

#include <gtest/gtest.h>
#include "oxAssertCapture.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Equal to 4294967296, one past the largest 32-bit value; every test here expects a request of
// this size to fail.
constexpr std::size_t kTooLarge = std::size_t{0xFFFFFFFF} + 1;

using oxAllocTest = oxtest::AssertCaptureTest;

TEST_F(oxAllocTest, ReserveKeepsContentAndNeverShrinks) {
    oxAlloc theBuffer(4, true);
    std::memcpy(theBuffer.getData(), "abcd", 4);
    // A reserve below the current size keeps size 4, and a later one to 16 copies the first 4
    // bytes across.
    EXPECT_TRUE(theBuffer.reserve(2, false));
    EXPECT_EQ(theBuffer.getSize(), 4u);
    EXPECT_TRUE(theBuffer.reserve(16, true));
    EXPECT_EQ(theBuffer.getSize(), 16u);
    EXPECT_EQ(std::memcmp(theBuffer.getData(), "abcd", 4), 0);
    EXPECT_TRUE(itsReports.empty());
}

TEST_F(oxAllocTest, OversizedAllocationFailsAndLeavesNoSize) {
    oxAlloc theBuffer(8, true);
    // A failed `allocate` leaves size 0 whether it returns false or throws, so the earlier 8 bytes
    // are gone either way.
    EXPECT_FALSE(theBuffer.allocate(kTooLarge, false));
    EXPECT_EQ(theBuffer.getSize(), 0u);
    EXPECT_THROW(theBuffer.allocate(kTooLarge, true), std::bad_alloc);
    EXPECT_EQ(theBuffer.getSize(), 0u);
    EXPECT_THROW(oxAlloc(kTooLarge, true), std::bad_alloc);
    // With the non-throwing flag the constructor yields an empty object instead of throwing.
    const oxAlloc theNull(kTooLarge, false);
    EXPECT_EQ(theNull.getSize(), 0u);
}

TEST_F(oxAllocTest, ReserveAfterAFailedAllocateReallyAllocates) {
    oxAlloc theBuffer(8, true);
    ASSERT_FALSE(theBuffer.allocate(kTooLarge, false));
    // After the failed allocate the size is 0, so reserving 10 must allocate a new array rather
    // than count on the old 8 bytes.
    ASSERT_TRUE(theBuffer.reserve(10, false));
    EXPECT_EQ(theBuffer.getSize(), 10u);
    std::memset(theBuffer.getData(), 0x5A, 10);  // the sanitizer checks the whole array exists
    EXPECT_TRUE(itsReports.empty());
}

TEST_F(oxAllocTest, FailedReserveLeavesArrayAndSize) {
    oxAlloc theBuffer(4, true);
    std::uint8_t* theData = theBuffer.getData();
    // Unlike `allocate`, a failed reserve keeps the old pointer and size 4, in both the returning
    // and the throwing form.
    EXPECT_FALSE(theBuffer.reserve(kTooLarge, false));
    EXPECT_THROW(theBuffer.reserve(kTooLarge, true), std::bad_alloc);
    EXPECT_EQ(theBuffer.getData(), theData);
    EXPECT_EQ(theBuffer.getSize(), 4u);
}

TEST_F(oxAllocTest, CopyNeverReadsANullArray) {
    oxAlloc theSource(3, true);
    std::memcpy(theSource.getData(), "xyz", 3);
    const oxAlloc theCopy(theSource, true);
    EXPECT_EQ(theCopy.getSize(), 3u);
    EXPECT_EQ(std::memcmp(theCopy.getData(), "xyz", 3), 0);
    EXPECT_NE(theCopy.getData(), theSource.getData());

    theSource.release();
    // Copying a released source must give size 0 without reading its array.
    const oxAlloc theEmptyCopy(theSource, false);
    EXPECT_EQ(theEmptyCopy.getSize(), 0u);
}

TEST_F(oxAllocTest, ReleaseAdoptAndZeroSize) {
    oxAlloc theBuffer(4, true);
    theBuffer.release();
    // A second release raises no report; only `getData` on a released buffer reports, naming
    // `itsData`.
    theBuffer.release();
    EXPECT_EQ(theBuffer.getSize(), 0u);
    EXPECT_TRUE(itsReports.empty());
    theBuffer.getData();
    ASSERT_EQ(itsReports.size(), 1u);
    EXPECT_NE(itsReports[0].find("File: util/oxAlloc, line: "), std::string::npos) << itsReports[0];
    EXPECT_NE(itsReports[0].find("Offending command: \"itsData\"."), std::string::npos);

    theBuffer.adopt(new std::uint8_t[6], 6);
    EXPECT_EQ(theBuffer.getSize(), 6u);
    theBuffer.adopt(new std::uint8_t[2], 2);  // the first array is released (the leak checker watches)
    EXPECT_EQ(theBuffer.getSize(), 2u);
    oxAlloc theAdopted(new std::uint8_t[5], 5);
    EXPECT_EQ(theAdopted.getSize(), 5u);

    itsReports.clear();
    // A zero size is itself a failed check on `inSize`.
    oxAlloc theZero(0, true);
    ASSERT_EQ(itsReports.size(), 1u);
    EXPECT_NE(itsReports[0].find("Offending command: \"inSize\"."), std::string::npos);
}

}  // namespace

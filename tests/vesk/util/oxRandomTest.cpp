/*
 * Checks oxRandom, a Mersenne Twister generator. Seeded draws must equal std::mt19937's for the
 * same seed, and an array seed must give fixed expected outputs. A draw by a default-built
 * generator XORs half of its value into gRandomSeed, an atomic shared across generators. Further
 * tests cover random text over a fixed alphabet, reals on the closed interval [0, 1], and the
 * exponential and sum-of-six draws built on them.
 */
#include "util/oxRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(oxRandom, SeededDrawsMatchTheStandardMersenneTwister) {
    // The seeds include 0 and the largest 32-bit value, the edges of the seeding arithmetic.
    for (std::uint32_t theSeed : {5489u, 0u, 1u, 0xFFFFFFFFu, 19650218u}) {
        oxRandom theRandom(theSeed);
        std::mt19937 theReference(theSeed);
        // Past two regenerations of the state.
        for (int i = 0; i < 1500; ++i) ASSERT_EQ(theRandom.next(), theReference()) << theSeed << " draw " << i;
    }
    // 5489 is std::mt19937's default seed; its first output is pinned directly.
    EXPECT_EQ(oxRandom(5489u).next(), 3499211612u);
}

TEST(oxRandom, ArraySeedGivesThePublishedOutputs) {
    const std::uint32_t kKey[] = {0x123, 0x234, 0x345, 0x456};
    oxRandom theRandom(kKey, 4);
    // The first outputs of the reference implementation's test run (mt19937ar.out).
    for (std::uint32_t theExpected : {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u}) {
        EXPECT_EQ(theRandom.next(), theExpected);
    }
}

TEST(oxRandom, EveryDrawMixesIntoTheSharedSeed) {
    const std::uint32_t theBefore = gRandomSeed.load();
    oxRandom theFirst;
    const std::uint32_t theDraw = theFirst.next();
    // For a draw d the shared seed becomes the old seed XOR (d >> 1); a draw of 0 or 1 leaves the
    // seed unchanged.
    EXPECT_EQ(gRandomSeed.load(), theBefore ^ (theDraw >> 1));
    oxRandom theSecond;
    // The shared seed moves only when the shifted draw is nonzero, so only then must a new
    // generator differ from one seeded with the old value.
    if ((theDraw >> 1) != 0) {
        EXPECT_NE(oxRandom(theBefore).next(), theSecond.next());
    }
}

TEST(oxRandom, TextUsesTheSixtyCharacterAlphabet) {
    oxRandom theRandom(42u);
    EXPECT_EQ(theRandom.randomText(0), "");
    const std::string theText = theRandom.randomText(5000);
    ASSERT_EQ(theText.size(), 5000u);
    // The alphabet has no 'w' or 'W': 25 + 25 letters + 10 digits make 60 characters.
    EXPECT_EQ(theText.find_first_not_of("abcdefghijklmnopqrstuvxyzABCDEFGHIJKLMNOPQRSTUVXYZ0123456789"),
              std::string::npos);
    EXPECT_EQ(theText.find_first_of("wW"), std::string::npos);
    // Same seed, same text.
    oxRandom theA(7u), theB(7u);
    EXPECT_EQ(theA.randomText(32), theB.randomText(32));
}

TEST(oxRandom, RealsCoverTheClosedUnitInterval) {
    // The seed whose first draw is 0 is not at hand; the scale is checked through known draws.
    oxRandom theRandom(5489u);
    // The draw is divided by 2^32 - 1, so the largest draw gives exactly 1.0 and the interval is
    // closed at both ends.
    EXPECT_DOUBLE_EQ(theRandom.nextReal(), 3499211612.0 / 4294967295.0);
    oxRandom theMany(1u);
    for (int i = 0; i < 10000; ++i) {
        const double theReal = theMany.nextReal();
        ASSERT_GE(theReal, 0.0);
        ASSERT_LE(theReal, 1.0);
    }
    oxRandom theExp(5489u);
    // The exponential draw is -log(u) / 2.0 for the next real u.
    EXPECT_DOUBLE_EQ(theExp.nextExponential(2.0), -std::log(3499211612.0 / 4294967295.0) / 2.0);
    oxRandom theSix(5489u), theSixRef(5489u);
    double theSum = 0;
    for (int i = 0; i < 6; ++i) theSum += theSixRef.nextReal();
    // Six consecutive reals from the same stream are summed; the result is 10 + 2 * (sum - 6).
    EXPECT_DOUBLE_EQ(theSix.nextSumOfSix(10.0, 2.0), 10.0 + 2.0 * (theSum - 6.0));
}

TEST(oxRandom, ConcurrentGeneratorsShareTheSeedWithoutARace) {
    std::vector<std::thread> theThreads;
    for (int t = 0; t < 4; ++t) {
        // Each thread builds and draws from fresh generators, so all of them touch the shared seed
        // at once; the test asserts only that they finish.
        theThreads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                oxRandom theRandom;
                theRandom.next();
            }
        });
    }
    for (std::thread& theThread : theThreads) theThread.join();
    SUCCEED();
}

}  // namespace

/*
 * Runs an MT19937 generator whose state comes from one of three seedings: a single word spread
 * over the state by a linear recurrence, a key mixed into a fixed starting state, or the
 * process-wide seed. next regenerates all 624 words whenever the index has passed the end, then
 * tempers the word at the index, so a new generator's first draw always regenerates first. Each
 * draw also mixes into gRandomSeed, which the default constructor reads; reals, exponential and
 * sum-of-six values and random text are all built on next.
 */
#include "util/oxRandom.h"

#include "util/oxDateTime.h"
#include "util/oxTimer.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint32_t startSeed() { return oxDateTime(true, false).get() ^ oxTimer::getTickCount(); }

constexpr char kTextAlphabet[] = "abcdefghijklmnopqrstuvxyzABCDEFGHIJKLMNOPQRSTUVXYZ0123456789";
constexpr std::uint32_t kAlphabetSize = sizeof kTextAlphabet - 1;
static_assert(kAlphabetSize == 60);

constexpr int kMiddleOffset = 397;
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr std::uint32_t kMatrix[2] = {0u, 0x9908B0DFu};

}  // namespace

// Set once during static initialisation; every draw of any generator changes it afterwards.
std::atomic<std::uint32_t> gRandomSeed{startSeed()};

oxRandom::oxRandom() { seed(gRandomSeed.load(std::memory_order_relaxed)); }

oxRandom::oxRandom(std::uint32_t inSeed) { seed(inSeed); }

oxRandom::oxRandom(const std::uint32_t* inKey, std::uint32_t inKeyLength) {
    seed(19650218u);
    std::uint32_t i = 1;
    std::uint32_t j = 0;
    // A null key counts as length 0, so the key term below adds 0 and j is reset to 0 after each
    // step.
    const std::uint32_t theLength = inKey ? inKeyLength : 0;
    // At least 624 mixing steps, more when the key is longer, so every key word is used.
    for (std::uint32_t k = std::max<std::uint32_t>(kStateSize, theLength); k > 0; --k) {
        const std::uint32_t thePrevious = itsState[i - 1];
        itsState[i] =
            (itsState[i] ^ ((thePrevious ^ (thePrevious >> 30)) * 1664525u)) + (theLength ? inKey[j] : 0u) + j;
        ++i;
        ++j;
        if (i >= kStateSize) {
            // Word 0 takes the last word and mixing restarts at 1, as the recurrence reads word i
            // - 1.
            itsState[0] = itsState[kStateSize - 1];
            i = 1;
        }
        if (j >= theLength) j = 0;
    }
    for (std::uint32_t k = kStateSize - 1; k > 0; --k) {
        const std::uint32_t thePrevious = itsState[i - 1];
        itsState[i] = (itsState[i] ^ ((thePrevious ^ (thePrevious >> 30)) * 1566083941u)) - i;
        ++i;
        if (i >= kStateSize) {
            itsState[0] = itsState[kStateSize - 1];
            i = 1;
        }
    }
    // The top bit set in word 0 keeps the state from being all zero, whatever the key.
    itsState[0] = 0x80000000u;
}

void oxRandom::seed(std::uint32_t inSeed) {
    itsState[0] = inSeed;
    for (std::uint32_t i = 1; i < kStateSize; ++i) {
        itsState[i] = 1812433253u * (itsState[i - 1] ^ (itsState[i - 1] >> 30)) + i;
    }
    // An index at the end makes the first next() regenerate before drawing.
    itsIndex = kStateSize;
}

void oxRandom::regenerate() {
    for (int k = 0; k < kStateSize; ++k) {
        // The top bit of word k joins the low 31 bits of the next word; the modulo wraps the last
        // word onto word 0, and for k from 227 on the third index reads words already renewed in
        // this pass.
        const std::uint32_t y = (itsState[k] & kUpperMask) | (itsState[(k + 1) % kStateSize] & kLowerMask);
        itsState[k] = itsState[(k + kMiddleOffset) % kStateSize] ^ (y >> 1) ^ kMatrix[y & 1u];
    }
}

std::uint32_t oxRandom::next() {
    if (itsIndex >= kStateSize) {
        regenerate();
        itsIndex = 0;
    }
    std::uint32_t y = itsState[itsIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    // Lets the next default-constructed generator start elsewhere; relaxed is enough,
    // only the mixing matters, not its order.
    gRandomSeed.fetch_xor(y >> 1, std::memory_order_relaxed);
    return y;
}

// Dividing by 2^32 - 1 makes both 0.0 (draw 0) and 1.0 (draw 0xFFFFFFFF) reachable.
double oxRandom::nextReal() { return static_cast<double>(next()) / 4294967295.0; }

double oxRandom::nextExponential(double inRate) { return -std::log(nextReal()) / inRate; }

double oxRandom::nextSumOfSix(double inOffset, double inScale) {
    double theSum = 0.0;
    for (int i = 0; i < 6; ++i) theSum += nextReal();
    // The sum lies in [0, 6], so with a positive scale the result lies in [inOffset - 6 * inScale,
    // inOffset].
    return inOffset + inScale * (theSum - 6.0);
}

std::string oxRandom::randomText(unsigned inLength) {
    std::string theText(inLength, '\0');
    // Each character is kTextAlphabet[next() % 60], a fresh draw per character.
    for (char& theChar : theText) theChar = kTextAlphabet[next() % kAlphabetSize];
    return theText;
}

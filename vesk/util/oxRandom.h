#pragma once
// The Mersenne Twister MT19937 (the draws of the reference mt19937ar) for values that
// must differ, never for secrets. Every draw also mixes into the process-wide seed from
// which default-constructed generators start, so generators made one after the other
// run different sequences.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// The process-wide seed: the local date-time XOR the millisecond tick at start-up.
extern std::atomic<std::uint32_t> gRandomSeed;

class oxRandom {
public:
    // Seeded with the current process-wide seed.
    oxRandom();
    explicit oxRandom(std::uint32_t inSeed);
    // Seeded from a key (init_by_array).
    oxRandom(const std::uint32_t* inKey, std::uint32_t inKeyLength);

    std::uint32_t next();
    // A real in [0, 1], both ends included.
    double nextReal();
    // -ln(nextReal()) / inRate.
    double nextExponential(double inRate);
    // inOffset + inScale * (sum of six nextReal() draws - 6.0).
    double nextSumOfSix(double inOffset, double inScale);
    // inLength characters of "abcdefghijklmnopqrstuvxyzABCDEFGHIJKLMNOPQRSTUVXYZ0123456789".
    std::string randomText(unsigned inLength);

private:
    static constexpr int kStateSize = 624;

    void seed(std::uint32_t inSeed);
    void regenerate();

    std::array<std::uint32_t, kStateSize> itsState{};
    int itsIndex = kStateSize;
};

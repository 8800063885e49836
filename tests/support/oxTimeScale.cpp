/*
 * Gives the factor by which the tests' deadlines grow. A valid OX_TEST_TIME_SCALE value wins and
 * is read again on every call to factor(), so a change to the variable counts at the next call.
 * Otherwise factor() returns a measured value kept in function-local statics under a mutex and
 * measured again once it is older than kRemeasure. The measure takes the larger of a spin's
 * wall-over-processor ratio and the one-minute load per online core. scaled and scaledMs multiply
 * a quiet-machine duration by the factor.
 */
#include "oxTimeScale.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace oxtest {

namespace {

int64_t nanoseconds(clockid_t inClock) {
    timespec theNow{};
    ::clock_gettime(inClock, &theNow);
    // Seconds and nanoseconds are joined into one 64-bit count, so 2 s and 500 ns give 2000000500.
    return static_cast<int64_t>(theNow.tv_sec) * 1000000000 + theNow.tv_nsec;
}

// Only the first line is read. A file that cannot be opened gives an empty string, which
// loadPerCore turns into 0.
std::string loadAverages() {
    std::ifstream theFile("/proc/loadavg");
    std::string theText;
    std::getline(theFile, theText);
    return theText;
}

}  // namespace

std::optional<double> TimeScale::fromSetting(const char* inValue) {
    if (!inValue || !*inValue) return std::nullopt;
    char* theEnd = nullptr;
    const double theValue = std::strtod(inValue, &theEnd);
    // The end pointer must reach the terminator, so "3x" is refused. "nan" and "inf" parse but
    // fail isfinite, and "0.5" or "101" lie outside [kLeast, kMostSet].
    if (*theEnd != '\0' || !std::isfinite(theValue) || theValue < kLeast || theValue > kMostSet) return std::nullopt;
    return theValue;
}

double TimeScale::fromMeasures(double inSpinRatio, double inLoadPerCore) {
    const double theLarger = std::max(inSpinRatio, inLoadPerCore);
    // A NaN or infinite measure cannot be ordered by clamp, so it counts as the largest factor.
    if (!std::isfinite(theLarger)) return kMostMeasured;
    return std::clamp(theLarger, kLeast, kMostMeasured);
}

double TimeScale::spinRatio() {
    const int64_t theSpinNs = std::chrono::nanoseconds(kSpin).count();
    const int64_t theWallStart = nanoseconds(CLOCK_MONOTONIC);
    const int64_t theProcessorStart = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    int64_t theProcessor = 0;
    // The empty loop is the spin itself: it reads this thread's processor clock until kSpin of
    // processor time has passed, so theProcessor is never below 10 ms and never zero.
    while ((theProcessor = nanoseconds(CLOCK_THREAD_CPUTIME_ID) - theProcessorStart) < theSpinNs) {
    }
    // A thread that got half a core needs about 20 ms of wall time for its 10 ms of processor
    // time, which gives 2.0.
    return static_cast<double>(nanoseconds(CLOCK_MONOTONIC) - theWallStart) / static_cast<double>(theProcessor);
}

double TimeScale::loadPerCore(const std::string& inLoadAverages, long inCores) {
    std::istringstream theFields(inLoadAverages);
    double theLoad = 0;
    // Only the first field, the one-minute average, is read. For "24.00 12.50 ..." on 8 cores it
    // gives 3.0; a core count of 0 or less gives 0.
    if (!(theFields >> theLoad) || inCores <= 0) return 0;
    return theLoad / static_cast<double>(inCores);
}

double TimeScale::measure() {
    return fromMeasures(spinRatio(), loadPerCore(loadAverages(), ::sysconf(_SC_NPROCESSORS_ONLN)));
}

double TimeScale::factor() {
    if (const auto theSet = fromSetting(std::getenv(kVariable))) return *theSet;
    static std::mutex theMutex;
    static double theFactor = 0;
    static std::chrono::steady_clock::time_point theMeasuredAt;
    const std::lock_guard<std::mutex> theLock(theMutex);
    // Zero marks "never measured"; measure() is clamped to at least kLeast, so it never returns 0.
    if (theFactor == 0 || std::chrono::steady_clock::now() - theMeasuredAt > kRemeasure) {
        // The measure runs under the lock, so concurrent callers wait for one spin instead of each
        // spinning.
        theFactor = measure();
        theMeasuredAt = std::chrono::steady_clock::now();
    }
    return theFactor;
}

std::chrono::milliseconds TimeScale::scaled(std::chrono::milliseconds inQuiet) {
    // Rounds up, so the result is never below quiet times factor: 7 ms at 1.5 gives 10.5, which
    // becomes 11 ms.
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(static_cast<double>(inQuiet.count()) * factor())));
}

int TimeScale::scaledMs(int inQuietMs) {
    return static_cast<int>(scaled(std::chrono::milliseconds(inQuietMs)).count());
}

}  // namespace oxtest

#pragma once
// How much slower than on a quiet machine a test's work goes here and now: the factor by
// which the tests' deadlines and patience grow, so that a run beside other work fails
// only where something is wrong. Measured at its first use, and again at a use when the
// last measure is older than kRemeasure (the load beside a suite changes while it runs):
// - the share of a core that this process gets: a short spin of fixed processor time,
//   timed on the monotonic clock (wall time over processor time);
// - the runnable tasks per core of the last minute (/proc/loadavg over the cores online);
// the larger of the two, at least 1 and at most kMostMeasured. OX_TEST_TIME_SCALE sets it
// instead (a number from 1 to kMostSet), for machines whose slowness these do not show.
//
// Only a bound on the test's own waiting scales. A time the code under test keeps (an
// idle limit, a pause, "came within 100 ms") does not: a test that depends on one makes
// it irrelevant (a setting, a moved clock, an event to wait for) instead.
//
// The calibration has the same rules as tests/peer/oxtimescale.py, which the Python peers
// and the end-to-end tests use.

#include <chrono>
#include <optional>
#include <string>

namespace oxtest {

class TimeScale {
public:
    static constexpr const char* kVariable = "OX_TEST_TIME_SCALE";
    static constexpr double kLeast = 1.0;
    static constexpr double kMostMeasured = 10.0;
    static constexpr double kMostSet = 100.0;
    // The processor time the spin of the calibration takes.
    static constexpr std::chrono::milliseconds kSpin{10};
    static constexpr std::chrono::seconds kRemeasure{10};

    // The factor for now: set, or measured at most kRemeasure ago (thread-safe).
    static double factor();
    // The duration that a quiet machine would need, grown by the factor.
    static std::chrono::milliseconds scaled(std::chrono::milliseconds inQuiet);
    static int scaledMs(int inQuietMs);

    // The parts of the calibration, each on its own:
    // the factor a setting of the variable gives; none for no setting, one that is no
    // number or lies outside [kLeast, kMostSet] (a typo must not shorten every deadline);
    static std::optional<double> fromSetting(const char* inValue);
    // the larger of what was measured, held to [kLeast, kMostMeasured]: wall time over
    // processor time of the spin, and runnable tasks per core;
    static double fromMeasures(double inSpinRatio, double inLoadPerCore);
    // wall time over processor time of one spin of kSpin processor time;
    static double spinRatio();
    // the one-minute load average of a text of /proc/loadavg over the cores; 0 for a text
    // that holds none.
    static double loadPerCore(const std::string& inLoadAverages, long inCores);

private:
    static double measure();
};

}  // namespace oxtest

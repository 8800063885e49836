/*
 * Manages the process's open-file limit and one spare descriptor. raiseLimit lifts the soft limit
 * as far as the hard limit or the kernel ceiling allows; holdReserve opens an eventfd only to
 * occupy a descriptor; acceptWithReserve gives it up so the listener can take and refuse up to
 * kReserveRound waiting connections. Refusal counts go to an oxLogTally whose writeLine reports
 * them.
 */
#include "net/oxDescriptorBudget.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "debug/oxInfoLog.h"
#include "net/oxNetEndpoint.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"
#include "util/oxSysUtil.h"

namespace {

unsigned long long asNumber(rlim_t inLimit) { return static_cast<unsigned long long>(inLimit); }

// The kernel refuses "unlimited" for open files: its own ceiling is the most there is.
rlim_t wantedLimit(rlim_t inHard) {
    std::string theCeiling;
    // A finite hard limit, or an unreadable ceiling file, is used as it is.
    if (inHard != RLIM_INFINITY || !oxStream::readFirstLine(oxDescriptorBudget::kOpenFilesCeilingPath, theCeiling)) {
        return inHard;
    }
    uint32_t theValue = 0;
    // A zero or unparsable ceiling falls back to RLIM_INFINITY, which raiseLimit then leaves
    // unchanged.
    if (oxStringUtils::toUInt32(oxStringUtils::trim(theCeiling).c_str(), theValue) && theValue > 0) return theValue;
    return inHard;
}

}  // namespace

oxDescriptorBudget::oxDescriptorBudget(Clock inClock) : itsLines(&oxDescriptorBudget::writeLine, std::move(inClock)) {}

oxDescriptorBudget::~oxDescriptorBudget() {
    if (itsReserve >= 0) ::close(itsReserve);
}

void oxDescriptorBudget::raiseLimit() {
    rlimit theLimit{};
    if (::getrlimit(RLIMIT_NOFILE, &theLimit) != 0) {
        oxInfoLog::log(0, "The limit of open files cannot be read: %s", oxSysUtil::getErrorText(errno).c_str());
        return;
    }
    const rlim_t theBefore = theLimit.rlim_cur;
    const rlim_t theWanted = wantedLimit(theLimit.rlim_max);
    // Soft 1024 and hard 4096 give wanted 4096, which is raised; a soft limit already at 4096 is
    // only logged.
    if (theWanted == RLIM_INFINITY || theWanted <= theBefore) {
        oxInfoLog::log(3, "Open files: up to %llu descriptors.", asNumber(theBefore));
        return;
    }
    theLimit.rlim_cur = theWanted;
    if (::setrlimit(RLIMIT_NOFILE, &theLimit) != 0) {
        oxInfoLog::log(0, "The limit of open files cannot be raised from %llu to %llu: %s", asNumber(theBefore),
                       asNumber(theWanted), oxSysUtil::getErrorText(errno).c_str());
        return;
    }
    oxInfoLog::log(3, "Open files: up to %llu descriptors (raised from %llu).", asNumber(theWanted),
                   asNumber(theBefore));
}

void oxDescriptorBudget::holdReserve() {
    // Calling it again while the reserve is held does nothing; if eventfd fails, itsReserve stays
    // negative and the next call retries.
    if (itsReserve < 0) itsReserve = ::eventfd(0, EFD_CLOEXEC);
}

uint32_t oxDescriptorBudget::acceptWithReserve(oxNetEndpoint& ioListener, const Refusal& inRefuse) {
    uint32_t theRefused = 0;
    if (itsReserve >= 0) {
        ::close(std::exchange(itsReserve, -1));
        // The connections that could not be taken wait already: no waiting for others.
        const int32_t theTimeout = std::exchange(ioListener.itsTimeout, 0);
        // Each refusal closes its connection, which leaves the descriptor to the next one.
        while (theRefused < kReserveRound) {
            // Each accepted connection is handed to inRefuse; a null endpoint ends the round
            // early.
            std::unique_ptr<oxNetEndpoint> theEndpoint = ioListener.accept();
            if (!theEndpoint) break;
            inRefuse(std::move(theEndpoint));
            ++theRefused;
        }
        // The listener's own time-out comes back once the round is over.
        ioListener.itsTimeout = theTimeout;
    }
    // Called even with 0 refused, when no reserve was held; the reserve is reopened only by
    // holdReserve.
    noteShortage(theRefused);
    return theRefused;
}

void oxDescriptorBudget::noteShortage(uint32_t inRefused) { itsLines.note(inRefused); }

void oxDescriptorBudget::writeLine(const oxLogTally::Summary& inSummary) {
    rlimit theLimit{};
    std::string theLimitText = "unknown";
    // The limit is read when the line is written, so it shows the current soft limit, or "unknown"
    // if getrlimit fails.
    if (::getrlimit(RLIMIT_NOFILE, &theLimit) == 0) theLimitText = std::to_string(asNumber(theLimit.rlim_cur));
    oxInfoLog::log(0,
                   "Out of file descriptors: %llu connection(s) refused since the last such line (open files "
                   "limited to %s).",
                   static_cast<unsigned long long>(inSummary.count), theLimitText.c_str());
}

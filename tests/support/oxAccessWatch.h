#pragma once
// Every access to a file or directory from the moment the watch is made (inotify: opened,
// read, written, its attributes changed, moved or removed), by any process: for tests
// that a daemon never touches what another user put in its way.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/oxFileDescriptor.h"

namespace oxtest {

class AccessWatch {
public:
    // The path itself: a link is watched, not what it leads to.
    explicit AccessWatch(const std::string& inPath) : itsWatch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(itsWatch.get(), inPath.c_str(), IN_ALL_EVENTS | IN_DONT_FOLLOW), 0) << inPath;
    }
    // The masks of the events seen since the last call.
    std::vector<uint32_t> events() const {
        std::vector<uint32_t> theMasks;
        alignas(struct inotify_event) char theBuffer[4096];
        ssize_t theCount;
        while ((theCount = ::read(itsWatch.get(), theBuffer, sizeof theBuffer)) > 0) {
            for (ssize_t theAt = 0; theAt < theCount;) {
                const auto* theEvent = reinterpret_cast<const struct inotify_event*>(theBuffer + theAt);
                theMasks.push_back(theEvent->mask);
                theAt += static_cast<ssize_t>(sizeof(struct inotify_event) + theEvent->len);
            }
        }
        return theMasks;
    }

private:
    oxFileDescriptor itsWatch;
};

}  // namespace oxtest

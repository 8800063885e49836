#pragma once
// Resolves one host name on its own thread while the connecting thread waits with its
// time-out and cancel event. The result slot is shared with the caller, which reads it
// only after the thread has finished.

#include <memory>
#include <string>
#include <vector>

#include "threads/oxThread.h"
#include "util/oxIPv6.h"

class oxConnectLookupThread : public oxThread {
public:
    struct Result {
        std::vector<oxIPv6> addresses;
    };

    oxConnectLookupThread(const std::string& inHostName, std::shared_ptr<Result> inResult);
    ~oxConnectLookupThread() override;

    // Stores the resolver's addresses; a failure ends the run with its error message.
    void run() override;

private:
    std::string itsHostName;
    std::shared_ptr<Result> itsResult;
};

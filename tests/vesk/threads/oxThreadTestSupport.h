#pragma once
// Helpers of the thread tests: capturing log lines and failed assertions, and a thread
// whose run is a function.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "oxLogCapture.h"
#include "threads/oxThread.h"

namespace oxthreadtest {

// The shared log capture, under the name the thread tests use.
using LogCapture = oxtest::LogCapture;

// A thread whose run is the given function.
class FunctionThread : public oxThread {
public:
    explicit FunctionThread(std::function<void(FunctionThread&)> inBody, const std::string& inName = "")
        : itsBody(std::move(inBody)) {
        setName(inName);
    }
    ~FunctionThread() override { stopAndJoin(0); }
    void run() override { itsBody(*this); }

private:
    std::function<void(FunctionThread&)> itsBody;
};

}  // namespace oxthreadtest

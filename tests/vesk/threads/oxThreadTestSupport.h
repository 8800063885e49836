#pragma once
// Helpers of the thread tests: capturing log lines and failed assertions, and a thread
// whose run is a function.

#include "oxLogCapture.h"
#include "oxTestThread.h"

namespace oxthreadtest {

// The shared log capture, under the name the thread tests use.
using LogCapture = oxtest::LogCapture;

// A thread whose run is the given function.
using FunctionThread = oxTestThread;

}  // namespace oxthreadtest

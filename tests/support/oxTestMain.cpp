// The one main of every test program.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include "threads/oxThread.h"

int main(int argc, char** argv) {
    // Texts with local times are compared as UTC.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // As in the daemons, the signal thread is the first thread: every later thread
    // inherits its blocked signal set, and SIGCHLD reaches the child-process support.
    oxThread::startSignalThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

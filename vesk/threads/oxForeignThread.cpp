/*
 * Builds the never-started object; run must never be reached.
 */
#include "threads/oxForeignThread.h"

#include "debug/oxAssert.h"

oxForeignThread::oxForeignThread() : oxThread(nullptr) { setName("foreign thread"); }

void oxForeignThread::run() { OX_ASSERT(false); }

// Cost of log entries: a disabled entry (the gate alone, no formatting), a log-once
// entry already in the cache, and a whole file line (formatted, opened, appended, closed).
#include "debug/oxInfoLog.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void disabledEntry(benchmark::State& ioState) {
    oxInfoLog::setLevel(3);
    for (auto _ : ioState) oxInfoLog::log(6, "request %d from %s", 42, "192.0.2.1");
}
BENCHMARK(disabledEntry);

void repeatedLogOnceEntry(benchmark::State& ioState) {
    oxInfoLog::setLevel(3);
    oxInfoLog::setDestination(oxLogDestination_none);
    for (auto _ : ioState) oxInfoLog::log(3 | oxInfoLog::kLogOnce, "Unknown argument option \"%s\"", "-x");
    oxInfoLog::setDestination(oxLogDestination_console);
}
BENCHMARK(repeatedLogOnceEntry);

void fileLine(benchmark::State& ioState) {
    char thePath[] = "/tmp/oxInfoLogBenchXXXXXX";
    const int theFile = ::mkstemp(thePath);
    if (theFile < 0) {
        ioState.SkipWithError("no temporary file");
        return;
    }
    ::close(theFile);
    oxInfoLog::setLevel(3);
    oxInfoLog::setDestination("bench", oxLogDestination_file, thePath);
    for (auto _ : ioState) oxInfoLog::log(3, "Listening stopped on port [%d].", 8111);
    oxInfoLog::setDestination(oxLogDestination_console);
    std::remove(thePath);
}
BENCHMARK(fileLine);

}  // namespace

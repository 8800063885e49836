// Cost of the time values on hot paths: the stamp of every log file line, reading
// date-times from requests, a GUID per net object, and a stopwatch reading per wait.
#include "datastruct/oxGUID.h"
#include "util/oxDateTime.h"
#include "util/oxTimer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void logLineStamp(benchmark::State& ioState) {
    const oxDateTime theNow(true, false);
    for (auto _ : ioState) {
        std::string theText = theNow.toString(6, false, false, true);
        benchmark::DoNotOptimize(theText.data());
    }
}
BENCHMARK(logLineStamp);

void readDateTime(benchmark::State& ioState) {
    const std::string theTexts[] = {"2024-05-07T14:03:22", "May 7, 2024 14:03:22", "7.5.2024 2:03 pm", "+90m"};
    for (auto _ : ioState) {
        for (const std::string& theText : theTexts) {
            oxDateTime theValue;
            benchmark::DoNotOptimize(oxDateTime::fromString(theText, theValue));
        }
    }
}
BENCHMARK(readDateTime);

void generateGUID(benchmark::State& ioState) {
    for (auto _ : ioState) {
        const oxGUID theGUID(true);
        std::string theText = theGUID.toString(true);
        benchmark::DoNotOptimize(theText.data());
    }
}
BENCHMARK(generateGUID);

void stopwatchReading(benchmark::State& ioState) {
    const oxTimer theTimer(1);
    for (auto _ : ioState) benchmark::DoNotOptimize(theTimer.elapsed());
}
BENCHMARK(stopwatchReading);

}  // namespace

// Cost of the case-insensitive key order that every text-keyed map uses, and of the
// strict number parser that reads every property value.
#include "util/oxStringUtils.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

// All keys share the long prefix "Server:Connection:Key", so each comparison must run past it
// before the digits decide.
std::vector<std::string> makeKeys(int inCount) {
    std::vector<std::string> theKeys;
    for (int i = 0; i < inCount; ++i) theKeys.push_back("Server:Connection:Key" + std::to_string(i * 7919));
    return theKeys;
}

void BM_NoCaseMapLookup(benchmark::State& ioState) {
    const std::vector<std::string> theKeys = makeKeys(static_cast<int>(ioState.range(0)));
    std::map<std::string, int, oxStringUtils::NoCaseLess> theMap;
    for (std::size_t i = 0; i < theKeys.size(); ++i) theMap[theKeys[i]] = static_cast<int>(i);
    // Queries are upper-case copies of the stored keys, so every find succeeds only through the
    // case-insensitive order.
    const std::vector<std::string> theQueries = [&] {
        std::vector<std::string> theUpper;
        for (const std::string& theKey : theKeys) theUpper.push_back(oxStringUtils::toUpper(theKey));
        return theUpper;
    }();
    std::size_t theNext = 0;
    for (auto _ : ioState) {
        benchmark::DoNotOptimize(theMap.find(theQueries[theNext]));
        // Queries are taken in turn and wrap at the end, so consecutive lookups look for different
        // keys.
        theNext = (theNext + 1) % theQueries.size();
    }
}
BENCHMARK(BM_NoCaseMapLookup)->Arg(16)->Arg(1024);

void BM_CompareCStrings(benchmark::State& ioState) {
    const char* theA = "Content-Type:application/json";
    // The second string is the first in upper case plus a trailing ';', so the comparison runs the
    // whole common length before the extra character decides.
    const char* theB = "CONTENT-TYPE:APPLICATION/JSON;";
    for (auto _ : ioState) benchmark::DoNotOptimize(oxStringUtils::compare(theA, theB));
}
BENCHMARK(BM_CompareCStrings);

void BM_ToUInt32(benchmark::State& ioState) {
    std::uint32_t theValue = 0;
    for (auto _ : ioState) {
        // The largest uint32 value, the highest input the parser must accept without overflow.
        benchmark::DoNotOptimize(oxStringUtils::toUInt32("4294967295", theValue));
    }
}
BENCHMARK(BM_ToUInt32);

}  // namespace

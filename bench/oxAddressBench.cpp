// Cost of reading and writing address texts and of the table-driven name check: the
// paths taken for every address and host name that crosses the wire or a request.
#include "util/oxIPv4.h"
#include "util/oxIPv6.h"
#include "util/oxValueText.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void parseIPv4(benchmark::State& ioState) {
    oxIPv4 theAddress;
    for (auto _ : ioState) benchmark::DoNotOptimize(theAddress.fromString("192.168.100.254"));
}
BENCHMARK(parseIPv4);

void parseIPv6(benchmark::State& ioState) {
    oxIPv6 theAddress;
    for (auto _ : ioState) benchmark::DoNotOptimize(theAddress.fromString("2001:db8:1234:5678::abcd:1"));
}
BENCHMARK(parseIPv6);

void writeIPv6Buffer(benchmark::State& ioState) {
    const oxIPv6 theAddress("2001:db8:0:0:1::1");
    char theBuffer[oxIPv6::kTextSize];
    for (auto _ : ioState) benchmark::DoNotOptimize(theAddress.toString(theBuffer, true));
}
BENCHMARK(writeIPv6Buffer);

void domainNameCheck(benchmark::State& ioState) {
    const char* kName = "host-17.branch.example.com.";
    const size_t theLength = std::strlen(kName);
    for (auto _ : ioState) benchmark::DoNotOptimize(oxValueText::isDomainName(kName, theLength));
}
BENCHMARK(domainNameCheck);

}  // namespace

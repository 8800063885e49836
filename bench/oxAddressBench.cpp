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

void writeMappedBuffer(benchmark::State& ioState) {
    const oxIPv6 theAddress(192, 168, 100, 254);
    char theBuffer[oxIPv6::kTextSize];
    for (auto _ : ioState) benchmark::DoNotOptimize(theAddress.toString(theBuffer, true));
}
BENCHMARK(writeMappedBuffer);

void writeIPv4Reverse(benchmark::State& ioState) {
    const oxIPv4 theAddress(192, 168, 100, 254);
    char theBuffer[oxIPv4::kArpaTextSize];
    for (auto _ : ioState) benchmark::DoNotOptimize(theAddress.arpaFormat(theBuffer));
}
BENCHMARK(writeIPv4Reverse);

// The name of an endpoint as a connection's peer is logged: once per connection.
void writeEndpointName(benchmark::State& ioState) {
    const oxIPv6 theAddress = ioState.range(0) != 0 ? oxIPv6("2001:db8::abcd:1") : oxIPv6(127, 0, 0, 1);
    for (auto _ : ioState) benchmark::DoNotOptimize(theAddress.toStringWithPort(54321));
}
BENCHMARK(writeEndpointName)->ArgName("ipv6")->Arg(0)->Arg(1);

void domainNameCheck(benchmark::State& ioState) {
    const char* kName = "host-17.branch.example.com.";
    const size_t theLength = std::strlen(kName);
    for (auto _ : ioState) benchmark::DoNotOptimize(oxValueText::isDomainName(kName, theLength));
}
BENCHMARK(domainNameCheck);

}  // namespace

// Cost of the reference conversions that the REST front end applies to every value of a
// request or answer, and of the record lookups and texts.
#include "datastruct/oxObjReference.h"
#include "datastruct/oxResourceRecord.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

// Most answer values are no reference at all: they must not pay for a lexer.
void refToRESTPathPlainValue(benchmark::State& ioState) {
    const std::string theValue = "host-17.branch.example.com.";
    for (auto _ : ioState) benchmark::DoNotOptimize(oxObjReference::refToRESTPath(theValue));
}
BENCHMARK(refToRESTPathPlainValue);

void refToRESTPathReference(benchmark::State& ioState) {
    const std::string theValue = "{#4-#1234567}";
    for (auto _ : ioState) benchmark::DoNotOptimize(oxObjReference::refToRESTPath(theValue));
}
BENCHMARK(refToRESTPathReference);

void RESTPathToRef(benchmark::State& ioState) {
    for (auto _ : ioState) benchmark::DoNotOptimize(oxObjReference::RESTPathToRef("dnsZones/1234567"));
}
BENCHMARK(RESTPathToRef);

void RESTNameLookup(benchmark::State& ioState) {
    std::uint32_t theType = 0;
    for (auto _ : ioState) benchmark::DoNotOptimize(oxObjReference::RESTNameToType("DHCPAddressPools", theType));
}
BENCHMARK(RESTNameLookup);

void recordTypeCode(benchmark::State& ioState) {
    for (auto _ : ioState) benchmark::DoNotOptimize(oxResourceRecord::getTypeCode("nsec3param"));
}
BENCHMARK(recordTypeCode);

void zoneLineMX(benchmark::State& ioState) {
    const oxResourceRecord theRecord(nullptr, "mail", "3600", 15, "10\tmx1.example.com.", "primary", 0, true);
    for (auto _ : ioState) benchmark::DoNotOptimize(theRecord.getZoneLine(false, true, '\t'));
}
BENCHMARK(zoneLineMX);

}  // namespace

// Throughput of the XML text encoding, the printer and the JSON-XML mapping.

#include <benchmark/benchmark.h>

#include <string>

#include "util/oxXMLUtil.h"

namespace {

std::string sampleJSON(int inEntries) {
    std::string theJSON = "{\"command\":\"list\",\"items\":[";
    for (int i = 0; i < inEntries; ++i) {
        if (i) theJSON += ',';
        theJSON += "{\"id\":" + std::to_string(i) + ",\"name\":\"host-" + std::to_string(i) +
                   ".example.com\",\"enabled\":true,\"comment\":\"line\\none \\u00e9\"}";
    }
    return theJSON + "]}";
}

void encodePlainText(benchmark::State& ioState) {
    // Only plain letters, none of which XML requires escaping, so this measures the pass-through
    // path.
    const std::string theText(4096, 'a');
    for (auto _ : ioState) {
        std::string theOut;
        oxXMLUtil::encodeXML(theText, theOut, false, false);
        benchmark::DoNotOptimize(theOut);
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations()) * 4096);
}
BENCHMARK(encodePlainText);

void jsonToXMLAndBack(benchmark::State& ioState) {
    // The item count comes from the argument, 10 or 1000, and throughput is counted over the input
    // JSON size.
    const std::string theJSON = sampleJSON(static_cast<int>(ioState.range(0)));
    for (auto _ : ioState) {
        // A fresh root each round keeps trees from accumulating across rounds.
        TiXmlElement theRoot("r");
        oxXMLUtil::jsonToXML(theJSON.c_str(), &theRoot, true, true);
        std::string theOut;
        oxXMLUtil::xmlToJSON(&theRoot, theOut, -1);
        benchmark::DoNotOptimize(theOut);
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations() * theJSON.size()));
}
BENCHMARK(jsonToXMLAndBack)->Arg(10)->Arg(1000);

void printTree(benchmark::State& ioState) {
    TiXmlElement theRoot("r");
    // The tree is built once, so only printing is timed.
    oxXMLUtil::jsonToXML(sampleJSON(1000).c_str(), &theRoot, true, true);
    for (auto _ : ioState) {
        std::string theOut;
        oxXMLUtil::print(&theRoot, theOut, false, false, true);
        benchmark::DoNotOptimize(theOut);
    }
}
BENCHMARK(printTree);

}  // namespace

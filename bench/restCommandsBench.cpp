// Cost of mapping a REST request path and method to a command with its path values, the
// step every REST request takes before it is relayed.
#include "rest/restCommands.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void matchRoute(benchmark::State& ioState, const std::string& inPath, httpMethod inMethod) {
    restCommands::buildRouteTree();
    for (auto _ : ioState) {
        std::string theCommand;
        restCommands::ParameterMap theParameters;
        benchmark::DoNotOptimize(restCommands::getCommand(inPath, inMethod, theCommand, theParameters));
        benchmark::DoNotOptimize(theParameters);
    }
}

BENCHMARK_CAPTURE(matchRoute, collection, std::string("dnsZones"), httpGet);
BENCHMARK_CAPTURE(matchRoute, itemChild, std::string("dnsZones/17/dnsRecords"), httpGet);
BENCHMARK_CAPTURE(matchRoute, addRecord, std::string("dnsZones/17/dnsRecords"), httpPost);
BENCHMARK_CAPTURE(matchRoute, addressRange, std::string("ranges/10.0.0.0/24/ipamRecords"), httpGet);
BENCHMARK_CAPTURE(matchRoute, twoArguments, std::string("groups/5/users/17"), httpPut);
BENCHMARK_CAPTURE(matchRoute, alias, std::string("dhcpScopes/5/optionsdefinitions"), httpGet);
BENCHMARK_CAPTURE(matchRoute, unknown, std::string("dnsZones/17/nothing"), httpGet);

}  // namespace

// CPU cost of request dispatch for one relayed command, without the network: doRequest
// from body to answer text while the central server answers in-process
// (oxScriptedCentral.h). It covers the parse, the session steps, the reshaping both ways,
// the relay's request and answer event streams and the answer text; the daemon adds its
// HTTP layer and the connection thread with the secure channel.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "debug/oxInfoLog.h"
#include "oxScriptedCentral.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "protocols/oxHTTPMessage.h"
#include "sessions/xmlSessionManager.h"

namespace {

constexpr const char* kZones =
    "<GetDNSZonesResponse><dnsZones><dnsZone><ref>{#4-#1}</ref><name>example.com.</name><dynamic>0</dynamic>"
    "<ttl>3600</ttl><customProperties><property><name>owner</name><value>ops</value></property><property>"
    "<name>site</name><value>oslo</value></property></customProperties></dnsZone><dnsZone><ref>{#4-#2}</ref>"
    "<name>2.0.192.in-addr.arpa.</name><dynamic>1</dynamic></dnsZone></dnsZones><totalResults>2</totalResults>"
    "</GetDNSZonesResponse>";

// A manager logged in once, its central server answering every command with the zones.
struct Dispatcher {
    Dispatcher() {
        oxInfoLog::setDestination(oxLogDestination_none);
        manager.setPreferences(oxProperties(std::map<std::string, std::string>{{"DefaultCentralServer", "central"}}),
                               false);
        manager.setConnectHook(oxtest::scriptedConnectHook(central, "bench"));
        manager.setCurrentWSDL(oxtest::scriptedModel(), "bench");
        central->setAnswer(kZones);
        run("{\"jsonrpc\":\"2.0\",\"method\":\"login\",\"params\":{\"loginName\":\"a\",\"password\":\"b\"},\"id\":1}");
        record.clientAddress = "192.0.2.7";
        record.apiVersion = 1;
    }
    ~Dispatcher() { manager.removeAllSessions(); }

    void run(const std::string& inBody, const std::string& inRestPath = "", int inMethod = httpPost) {
        answer.clear();
        status = 200;
        headers.clear();
        manager.doRequest(inBody.c_str(), inMethod, inRestPath, {}, formatDefault, record, answer, status, headers);
    }

    std::shared_ptr<oxtest::ScriptedCentral> central = std::make_shared<oxtest::ScriptedCentral>();
    xmlSessionManager manager;
    xmlConnection record;
    std::string answer;
    int status = 200;
    oxHTTPHeaderMap headers;
};

void relay(benchmark::State& ioState, const std::string& inBody, const std::string& inRestPath, int inMethod) {
    Dispatcher theDispatcher;
    for (auto _ : ioState) {
        theDispatcher.run(inBody, inRestPath, inMethod);
        benchmark::DoNotOptimize(theDispatcher.answer.data());
    }
    if (theDispatcher.status >= 300) ioState.SkipWithError(theDispatcher.answer.c_str());
}

BENCHMARK_CAPTURE(
    relay, jsonRPC,
    std::string("{\"jsonrpc\":\"2.0\",\"method\":\"GetDNSZones\",\"params\":{\"filter\":\"a\"},\"id\":7}"),
    std::string(), httpPost)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(relay, soap,
                  std::string("<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/"
                              "envelope/\"><soap:Body><GetDNSZones xmlns=\"http://www.kestrane.com/webservices/\">"
                              "<filter>a</filter></GetDNSZones></soap:Body></soap:Envelope>"),
                  std::string(), httpPost)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(relay, restGet, std::string(), std::string("dnsZones"), httpGet)->MeasureProcessCPUTime();

}  // namespace

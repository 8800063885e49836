// Cost of the service documents for the stand-in central server (tests/peer/central_model.py,
// read from Python once at start): "/api/swagger.json" (the description tree from the route
// tree and the model, its JSON text as the daemon serves it, and the request once the text of
// a published model has been built) and "/WSDL" (the central server's answer read into a
// tree, every port located at this service, the text printed; the exchange itself is not
// measured here).
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetRequest.h"
#include "rest/restCommands.h"
#include "sessions/xmlSessionManager.h"
#include "threads/oxExec.h"
#include "threads/oxThread.h"
#include "util/oxStringUtils.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* kBaseURL = "http://ws.example:8111/api/swagger.json";

// The bytes that a Python expression over central_model yields, as its hex text.
std::string standinBytes(const std::string& inExpression) {
    oxThread::startSignalThread();
    oxExec theExec;
    const oxExec::TextResult theResult =
        theExec.runToString({"python3", "-c",
                             "import sys; sys.path.insert(0, sys.argv[1]); import central_model; sys.stdout.write((" +
                                 inExpression + ").hex())",
                             OX_PEER_DIR},
                            60000, nullptr);
    std::string theBytes((theResult.output.size() + 1) / 2, '\0');
    std::uint32_t theCount = 0;
    if (!theResult.finished || theResult.output.empty() ||
        !oxStringUtils::hexDecode(reinterpret_cast<std::uint8_t*>(theBytes.data()), theCount, theResult.output))
        throw std::runtime_error("the stand-in's " + inExpression + " could not be read: " + theResult.output);
    theBytes.resize(theCount);
    return theBytes;
}

const std::shared_ptr<oxWSDL>& standinModel() {
    static const std::shared_ptr<oxWSDL> theModel = [] {
        const std::string theBytes = standinBytes("central_model.model_net_form()");
        auto theNew = std::make_shared<oxWSDL>();
        oxNetReader theReader(theBytes.data(), static_cast<uint32_t>(theBytes.size()));
        oxWSDL::read(theReader, *theNew);
        return theNew;
    }();
    return theModel;
}

void buildSwagger(benchmark::State& ioState) {
    const oxWSDL& theModel = *standinModel();
    restCommands::buildRouteTree();
    std::size_t theBytes = 0;
    for (auto _ : ioState) {
        TiXmlDocument theDocument;
        restCommands::getSwagger(theModel, kBaseURL, theDocument);
        std::string theJSON;
        oxXMLUtil::xmlToJSON(theDocument.RootElement(), theJSON, 0);
        theBytes = theJSON.size();
        benchmark::DoNotOptimize(theJSON);
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations() * theBytes));
    ioState.counters["json_bytes"] = static_cast<double>(theBytes);
}

// The tree alone, without the JSON text.
void buildSwaggerTree(benchmark::State& ioState) {
    const oxWSDL& theModel = *standinModel();
    restCommands::buildRouteTree();
    for (auto _ : ioState) {
        TiXmlDocument theDocument;
        restCommands::getSwagger(theModel, kBaseURL, theDocument);
        benchmark::DoNotOptimize(theDocument);
    }
}

// What the daemon does for a request once a login has published the model: the text of
// the model and base URL is built once and then handed out.
void serveSwagger(benchmark::State& ioState) {
    xmlSessionManager theManager;
    theManager.setCurrentWSDL(standinModel(), "bench");
    for (auto _ : ioState) {
        std::string theAnswer;
        theManager.writeSwagger(kBaseURL, {}, theAnswer);
        benchmark::DoNotOptimize(theAnswer);
    }
}

// GET "/WSDL": the answer of GetWSDL (the stand-in's WSDL of every namespace, as its XML
// event stream) read into the document, the ports moved, the document printed.
void serveWSDL(benchmark::State& ioState) {
    static const std::string theAnswer =
        standinBytes("central_model.document_stream(central_model.build_wsdl(['ox']))");
    xmlSessionManager theManager;
    theManager.setConnectHook(
        [](const std::string&, uint16_t, oxNetRequest& ioRequest, std::string&, bool, const oxDeadline&) {
            oxNetReader theReader(theAnswer.data(), static_cast<uint32_t>(theAnswer.size()));
            ioRequest.readFromNet(theReader);
            return xmlSession::Connection();
        });
    const xmlSessionManager::QueryMap theQuery = {{"ns", "ox"}};
    std::size_t theBytes = 0;
    for (auto _ : ioState) {
        std::string theWSDL;
        theManager.writeWSDL("http://ws.example:8111/WSDL", theQuery, theWSDL);
        theBytes = theWSDL.size();
        benchmark::DoNotOptimize(theWSDL);
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations() * theBytes));
    ioState.counters["wsdl_bytes"] = static_cast<double>(theBytes);
}

BENCHMARK(buildSwagger)->Unit(benchmark::kMicrosecond);
BENCHMARK(buildSwaggerTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(serveSwagger)->Unit(benchmark::kMicrosecond);
BENCHMARK(serveWSDL)->Unit(benchmark::kMicrosecond);

}  // namespace

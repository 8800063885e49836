// Cost of "/api/swagger.json" for the stand-in central server's model (tests/peer/
// central_model.py, fetched from Python once at start): the description tree from the
// route tree and the model, its JSON text as the daemon serves it, and the request once the
// text of a published model has been built.
#include "netobjects/oxNetReader.h"
#include "restCommands.h"
#include "threads/oxExec.h"
#include "threads/oxThread.h"
#include "util/oxStringUtils.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"
#include "xmlSessionManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* kBaseURL = "http://ws.example:8111/api/swagger.json";

// The net form of the stand-in's model, as its GetWSDLInstance answer carries it.
std::string standinNetForm() {
    oxThread::startSignalThread();
    oxExec theExec;
    const oxExec::TextResult theResult = theExec.runToString(
        {"python3", "-c",
         "import sys; sys.path.insert(0, sys.argv[1]); import central_model; "
         "sys.stdout.write(central_model.model_net_form().hex())",
         OX_PEER_DIR},
        60000, nullptr);
    std::string theBytes((theResult.output.size() + 1) / 2, '\0');
    std::uint32_t theCount = 0;
    if (!theResult.finished || theResult.output.empty() ||
        !oxStringUtils::hexDecode(reinterpret_cast<std::uint8_t*>(theBytes.data()), theCount, theResult.output))
        throw std::runtime_error("the stand-in's model could not be read: " + theResult.output);
    theBytes.resize(theCount);
    return theBytes;
}

const std::shared_ptr<oxWSDL>& standinModel() {
    static const std::shared_ptr<oxWSDL> theModel = [] {
        const std::string theBytes = standinNetForm();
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

BENCHMARK(buildSwagger)->Unit(benchmark::kMicrosecond);
BENCHMARK(buildSwaggerTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(serveSwagger)->Unit(benchmark::kMicrosecond);

}  // namespace

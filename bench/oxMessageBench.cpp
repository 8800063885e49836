// Cost of building and throwing error messages: the text of a typical message with
// parameters, and an exception's construction (its text is made once, there).
#include "messages/oxException.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void messageText(benchmark::State& ioState) {
    const oxErrorMessage theMessage(oxErr_unexpectedToken, "Error in file \"$f\" line $l. Unexpected token \"$t\".",
                                    'f', "/var/oxsuite/updater/preferences.cfg", 'l', "1234", 't', "}");
    std::string theText;
    for (auto _ : ioState) {
        theMessage.getText(theText);
        benchmark::DoNotOptimize(theText.data());
    }
}
BENCHMARK(messageText);

void exceptionConstruction(benchmark::State& ioState) {
    for (auto _ : ioState) {
        oxException theError(oxErr_openFile, "Error opening file \"$f\".", 'f', "/tmp/oxtmpAbCdEf");
        benchmark::DoNotOptimize(theError.what());
    }
}
BENCHMARK(exceptionConstruction);

}  // namespace

// The properties text form: one store, the section reader, and writing back what was read.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <sstream>
#include <string>

#include "util/oxProperties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    // The whole input is the text, with no mode byte, and empty input is read too.
    const std::string theText(reinterpret_cast<const char*>(inData), inSize);
    try {
        oxProperties theStore;
        std::istringstream theStream(theText);
        theStore.read(theStream);
        std::string theOut;
        // What the store writes is parsed back into a second store, so the writer's own output
        // goes through the reader.
        theStore.toString(theOut, true);
        oxProperties theAgain;
        theAgain.fromString(theOut.c_str());
    } catch (const std::exception&) {
    }
    // The section reader has its own try, so it runs on the same text even when the single-store
    // part throws.
    try {
        std::istringstream theStream(theText);
        std::list<oxProperties> theStores;
        oxProperties::readSections(theStream, theStores);
        std::ostringstream theOut;
        oxProperties::writeSections(theOut, theStores, true);
    } catch (const std::exception&) {
    }
    return 0;
}

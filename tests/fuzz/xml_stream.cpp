// The XML event stream: readNetXML into a document, and replay into a text writer.
#include <cstddef>
#include <cstdint>
#include <exception>

#include <tinyxml.h>

#include "netobjects/oxNetReader.h"
#include "util/oxXMLStringWriter.h"
#include "util/oxXMLTinyWriter.h"

// Each input goes through both paths, each with a fresh reader over the same bytes. A
// std::exception from either is swallowed, so only crashes and sanitizer reports count as
// findings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    try {
        oxNetReader theReader(inData, static_cast<uint32_t>(inSize));
        TiXmlDocument theDocument;
        oxXMLTinyWriter::readNetXML(theReader, &theDocument);
    } catch (const std::exception&) {
    }
    try {
        oxNetReader theReader(inData, static_cast<uint32_t>(inSize));
        oxXMLStringWriter theWriter;
        // Replays the whole event stream into text. getString is then called so that building the
        // result is exercised too.
        theWriter.replay(theReader);
        (void)theWriter.getString();
    } catch (const std::exception&) {
    }
    return 0;
}

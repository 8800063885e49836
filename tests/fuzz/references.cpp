// Reference texts and REST paths, and the XML element form of a record with its zone line.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <tinyxml.h>

#include "datastruct/oxObjReference.h"
#include "datastruct/oxResourceRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    // The whole input is the text, with no mode byte.
    const std::string theText(reinterpret_cast<const char*>(inData), inSize);
    try {
        oxObjReference theRef;
        std::string theName;
        // Each parse reuses the same reference and name, so every call overwrites what the one
        // before it left, and the constructor at the end parses the text once more.
        oxObjReference::fromString(theText, theRef, theName);
        oxObjReference::fromBracedString(theText, theRef, theName);
        (void)oxObjReference::RESTPathToRef(theText.c_str());
        (void)oxObjReference::refToRESTPath(theText);
        oxObjReference theParsed(theText);
    } catch (const std::exception&) {
    }
    try {
        TiXmlDocument theDocument;
        theDocument.Parse(theText.c_str());
        const TiXmlElement* theElement = theDocument.RootElement();
        // RootElement is null when the parse found no element, and then no record is built.
        if (theElement != nullptr) {
            // The zone line is made twice, with both flags swapped and with a space and then a tab
            // as the separator.
            oxResourceRecord theRecord(theElement);
            (void)theRecord.getZoneLine(false, true, ' ');
            (void)theRecord.getZoneLine(true, false, '\t');
        }
    } catch (const std::exception&) {
    }
    return 0;
}

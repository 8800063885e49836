// jsonToXML on any text, then xmlToJSON (both forms) of what it made.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <tinyxml.h>

#include "util/oxXMLUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    const std::string theText(reinterpret_cast<const char*>(inData + 1), inSize - 1);
    TiXmlElement theRoot("root");
    try {
        if (!oxXMLUtil::jsonToXML(theText.c_str(), &theRoot, inData[0] & 1, inData[0] & 2)) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    std::string theJSON;
    oxXMLUtil::xmlToJSON(&theRoot, theJSON, (inData[0] & 4) ? 0 : -1);
    std::string theFull;
    oxXMLUtil::xmlToJSONWithAttributes(&theRoot, theFull, inData[0] & 8);
    return 0;
}

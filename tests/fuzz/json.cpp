// jsonToXML on any text, then xmlToJSON (both forms) of what it made. The shape that the
// pass before the parse measures never falls short of the tree the mapping built: its
// elements, attributes and other nodes, and the most attributes of one element.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <tinyxml.h>

#include "util/oxXMLShape.h"
#include "util/oxXMLUtil.h"

namespace {

struct Counts {
    uint64_t elements = 0;
    uint64_t attributes = 0;
    uint64_t otherNodes = 0;
    uint32_t mostAttributes = 0;
};

void count(const TiXmlNode* inNode, Counts& ioCounts) {
    if (const TiXmlElement* theElement = inNode->ToElement()) {
        ++ioCounts.elements;
        uint32_t theAttributes = 0;
        for (const TiXmlAttribute* theAttribute = theElement->FirstAttribute(); theAttribute;
             theAttribute = theAttribute->Next())
            ++theAttributes;
        ioCounts.attributes += theAttributes;
        if (theAttributes > ioCounts.mostAttributes) ioCounts.mostAttributes = theAttributes;
    } else {
        ++ioCounts.otherNodes;
    }
    for (const TiXmlNode* theChild = inNode->FirstChild(); theChild; theChild = theChild->NextSibling())
        count(theChild, ioCounts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    const std::string theText(reinterpret_cast<const char*>(inData + 1), inSize - 1);
    TiXmlElement theRoot("root");
    try {
        if (!oxXMLUtil::jsonToXML(theText.c_str(), &theRoot, inData[0] & 1, inData[0] & 2)) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    // The root stands for the top object, which the shape counts as an element of its own.
    const oxXMLShape theShape = oxXMLShape::ofJSON(theText.c_str(), oxXMLShape::Limits());
    Counts theBuilt;
    count(&theRoot, theBuilt);
    if (theShape.verdict() != oxXMLShape::Verdict::fits || theBuilt.elements > theShape.elements() ||
        theBuilt.attributes > theShape.attributes() || theBuilt.otherNodes > theShape.otherNodes() ||
        theBuilt.mostAttributes > theShape.mostAttributes() + 1 ||
        theBuilt.mostAttributes > oxXMLUtil::kMaxAttributes + 1)
        __builtin_trap();

    std::string theJSON;
    oxXMLUtil::xmlToJSON(&theRoot, theJSON, (inData[0] & 4) ? 0 : -1);
    std::string theFull;
    oxXMLUtil::xmlToJSONWithAttributes(&theRoot, theFull, inData[0] & 8);
    return 0;
}

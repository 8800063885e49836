// A request's XML body read by its XML reader (xmlBodyReader, expat) in the character set its
// head and its declaration decide: whatever it is given, the reader either refuses it (an
// oxException, or the growth's refusal) or builds a tree within the limits it keeps, whose
// texts and names are UTF-8.
//
// Input: one byte that picks the Content-Type (of kContentTypes, by its value modulo their
// number), then the body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <tinyxml.h>

#include "messages/oxException.h"
#include "requests/xmlBodyReader.h"
#include "requests/xmlTreeGrowth.h"
#include "util/oxLatin1.h"
#include "util/oxXMLUtil.h"

namespace {

constexpr const char* kContentTypes[] = {
    "",
    "text/xml",
    "text/xml; charset=utf-8",
    "application/soap+xml; charset=\"ISO-8859-1\"",
    "text/xml; charset=us-ascii",
    "application/xml;charset=latin1",
    "text/xml; charset = utf-8",
    "text/xml; charset=utf-16",
};

// Stops the harness when the tree breaks what the reader promises.
void expect(bool inHolds) {
    if (!inHolds) std::abort();
}

void check(const TiXmlNode& inNode, int inDepth) {
    expect(inDepth <= oxXMLUtil::kMaxNesting);
    expect(oxLatin1::check(inNode.ValueStr()) != oxLatin1::Fold::notUTF8);
    if (const TiXmlElement* theElement = inNode.ToElement()) {
        expect(!theElement->ValueStr().empty());
        uint32_t theAttributes = 0;
        for (const TiXmlAttribute* theAttribute = theElement->FirstAttribute(); theAttribute;
             theAttribute = theAttribute->Next()) {
            ++theAttributes;
            expect(oxLatin1::check(theAttribute->ValueStr()) != oxLatin1::Fold::notUTF8);
        }
        expect(theAttributes <= oxXMLUtil::kMaxAttributes);
    }
    for (const TiXmlNode* theChild = inNode.FirstChild(); theChild; theChild = theChild->NextSibling()) {
        check(*theChild, inDepth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    const char* const theType = kContentTypes[inData[0] % (sizeof(kContentTypes) / sizeof(kContentTypes[0]))];
    const std::string_view theBody(reinterpret_cast<const char*>(inData + 1), inSize - 1);
    TiXmlDocument theDocument;
    xmlTreeGrowth::Bounded theGrowth(uint64_t{1} << 24);
    try {
        xmlBodyReader::read(theBody, theType, theDocument, theGrowth);
    } catch (const oxException&) {
        return 0;
    }
    expect(theDocument.RootElement() != nullptr);
    for (const TiXmlNode* theNode = theDocument.FirstChild(); theNode; theNode = theNode->NextSibling()) {
        check(*theNode, 1);
    }
    return 0;
}

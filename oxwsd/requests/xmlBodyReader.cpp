#include "requests/xmlBodyReader.h"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "requests/xmlBodyCharset.h"
#include "util/oxLatin1.h"
#include "util/oxStopCheck.h"

namespace {

// Stands between a name's namespace, local name and prefix in what expat reports: a
// character that no XML 1.0 text holds, and that expat refuses in a namespace.
constexpr XML_Char kSeparator = '\x01';
// The code of a limit of the reader's own.
constexpr int kLimitCode = oxErr_xmlParserBase + TiXmlBase::TIXML_ERROR;
constexpr std::string_view kBlanks = " \t\n\r";
constexpr std::string_view kXMLVersion = "1.0";

struct ParserFree {
    void operator()(XML_Parser inParser) const { XML_ParserFree(inParser); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

bool isBlank(char inChar) { return kBlanks.find(inChar) != std::string_view::npos; }

// A name as the client wrote it, from what expat reports: "namespace SEP local SEP prefix"
// for a prefixed name, "namespace SEP local" for one in the default namespace, else the
// name alone.
void writeName(const XML_Char* inName, std::string& outName) {
    const std::string_view theName(inName);
    const size_t theLocal = theName.find(kSeparator);
    const size_t thePrefix = theLocal == std::string_view::npos ? theLocal : theName.find(kSeparator, theLocal + 1);
    if (theLocal == std::string_view::npos) {
        outName.assign(theName);
    } else if (thePrefix == std::string_view::npos) {
        outName.assign(theName.substr(theLocal + 1));
    } else {
        outName.assign(theName.substr(thePrefix + 1));
        outName += ':';
        outName += theName.substr(theLocal + 1, thePrefix - theLocal - 1);
    }
}

// Of the attributes of a well-formed start tag (its bytes, from "<" to ">"), in the order
// written, which declare a namespace ("xmlns", "xmlns:p"). Names, "=" and quotes are ASCII
// in every set that is read.
std::vector<bool> declarationOrder(std::string_view inTag) {
    std::vector<bool> theOrder;
    size_t i = 1;
    while (i < inTag.size() && !isBlank(inTag[i]) && inTag[i] != '/' && inTag[i] != '>') ++i;
    for (;;) {
        while (i < inTag.size() && isBlank(inTag[i])) ++i;
        if (i >= inTag.size() || inTag[i] == '/' || inTag[i] == '>') return theOrder;
        const size_t theStart = i;
        while (i < inTag.size() && inTag[i] != '=' && !isBlank(inTag[i])) ++i;
        theOrder.push_back(oxXMLUtil::isNamespaceDeclaration(inTag.substr(theStart, i - theStart)));
        i = inTag.find_first_of("\"'", i);
        if (i == std::string_view::npos) return theOrder;
        i = inTag.find(inTag[i], i + 1);
        if (i == std::string_view::npos) return theOrder;
        ++i;
    }
}

// Each block that expat takes begins with its size, so that what it gives back is counted.
struct alignas(std::max_align_t) BlockHead {
    size_t size;
};

// One reading of a body: expat's handlers, which build the tree and keep the limits, and
// expat's memory, which the reading of the thread counts and charges. A handler (or an
// allocation) that fails keeps its exception and stops the parser (nothing may be thrown
// through expat); the reading throws it when expat returns.
class Reading {
public:
    Reading(std::string_view inText, const xmlBodyCharset& inCharset, TiXmlDocument& ioDocument,
            xmlTreeGrowth& ioGrowth)
        : itsText(inText),
          itsCharset(inCharset),
          itsDocument(ioDocument),
          itsGrowth(ioGrowth),
          itsMostLevels(std::max(xmlBodyReader::kFreeLevels, xmlBodyReader::kLevelsPerByte * inText.size())) {}
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    void read();

private:
    // expat's allocator: the blocks of the thread's reading are counted (none outside one).
    static const XML_Memory_Handling_Suite kMemory;
    static thread_local Reading* tlReading;
    static void* allocate(size_t inBytes);
    static void* reallocate(void* inBlock, size_t inBytes);
    static void release(void* inBlock);
    // expat's memory grows by inBytes: charged in steps; false (the failure kept) when refused.
    bool take(size_t inBytes);
    // The body is read in the set: the second bytes of its characters above 0x7F are charged
    // when it is ISO-8859-1 (once).
    void readIn(oxCharset::Set inSet);

    // Parses the text in the set of that name (null: as the body's declaration says).
    // False when the declaration names a set by a name that expat does not know:
    // itsRestart then tells the set.
    bool parse(const char* inEncoding);
    Parser makeParser(const char* inEncoding);
    [[noreturn]] void throwParseError(XML_Parser inParser) const;

    template <typename Step>
    static void guarded(void* inReading, Step inStep) {
        auto& theReading = *static_cast<Reading*>(inReading);
        if (theReading.itsFailure) return;
        try {
            inStep(theReading);
        } catch (...) {
            theReading.itsFailure = std::current_exception();
            XML_StopParser(theReading.itsParser, XML_FALSE);
        }
    }

    // The bytes of the event that expat reports now: a tag, a processing instruction.
    std::string_view eventBytes() const;
    // Refuses markup that no request holds (a document type, a processing instruction).
    [[noreturn]] static void refuseMarkup(std::string_view inMarkup);
    // Refuses a declaration of another version of XML than 1.0 (null: a declaration of
    // none), which expat reads as XML 1.0 and readers of XML 1.1 otherwise: NEL and U+2028
    // are line ends there, and a reference may name a control character.
    static void refuseOtherVersion(const XML_Char* inVersion);
    void startElement(const XML_Char* inName, const XML_Char** inAttributes);
    // The element that begins, with its namespace declarations and its inCount other
    // attributes in the order written (no name yet).
    std::unique_ptr<TiXmlElement> takeAttributes(const XML_Char** inAttributes, size_t inCount);
    void endElement();
    void characters(const XML_Char* inText, int inLength);
    void startCDATA();
    void endCDATA();
    // The text being read ends: one of blanks only goes when it is formatting between
    // elements (inElementFollows: a child element begins).
    void closeText(bool inElementFollows);
    // The blank texts that the element holds before its first child element go.
    void dropBlankTexts(TiXmlElement& ioElement);
    void addLevels(int inLevel);

    std::string_view itsText;
    const xmlBodyCharset& itsCharset;
    TiXmlDocument& itsDocument;
    xmlTreeGrowth& itsGrowth;
    const uint64_t itsMostLevels;
    uint64_t itsLiveBytes = 0;
    uint64_t itsChargedBytes = 0;
    bool itsDecodingCharged = false;
    XML_Parser itsParser = nullptr;
    std::exception_ptr itsFailure;
    std::optional<oxCharset::Set> itsRestart;
    // The element being read (null outside the root) and its depth; for each open
    // element whether it has a child element yet.
    TiXmlElement* itsCurrent = nullptr;
    int itsDepth = 0;
    std::vector<bool> itsHasElement;
    // The text or CDATA section being read, or null.
    TiXmlText* itsOpenText = nullptr;
    bool itsInCDATA = false;
    uint64_t itsLevels = 0;
    // The element about to begin, with its namespace declarations as attributes (null
    // until one comes), and their number.
    std::unique_ptr<TiXmlElement> itsDeclaring;
    size_t itsDeclarations = 0;
};

const XML_Memory_Handling_Suite Reading::kMemory = {allocate, reallocate, release};
thread_local Reading* Reading::tlReading = nullptr;

void* Reading::allocate(size_t inBytes) {
    Reading* const theReading = tlReading;
    if (theReading && !theReading->take(inBytes)) return nullptr;
    auto* theBlock = static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + inBytes));
    if (!theBlock) {
        if (theReading) theReading->itsLiveBytes -= inBytes;
        return nullptr;
    }
    theBlock->size = inBytes;
    return theBlock + 1;
}

void* Reading::reallocate(void* inBlock, size_t inBytes) {
    if (!inBlock) return allocate(inBytes);
    Reading* const theReading = tlReading;
    const size_t theOld = (static_cast<BlockHead*>(inBlock) - 1)->size;
    if (theReading && inBytes > theOld && !theReading->take(inBytes - theOld)) return nullptr;
    auto* theBlock =
        static_cast<BlockHead*>(std::realloc(static_cast<BlockHead*>(inBlock) - 1, sizeof(BlockHead) + inBytes));
    if (!theBlock) {
        if (theReading && inBytes > theOld) theReading->itsLiveBytes -= inBytes - theOld;
        return nullptr;
    }
    if (theReading && inBytes < theOld) theReading->itsLiveBytes -= theOld - inBytes;
    theBlock->size = inBytes;
    return theBlock + 1;
}

void Reading::release(void* inBlock) {
    if (!inBlock) return;
    BlockHead* const theBlock = static_cast<BlockHead*>(inBlock) - 1;
    if (Reading* const theReading = tlReading) theReading->itsLiveBytes -= theBlock->size;
    std::free(theBlock);
}

bool Reading::take(size_t inBytes) {
    itsLiveBytes += inBytes;
    if (itsLiveBytes <= itsChargedBytes) return true;
    const uint64_t theStep = std::max(itsLiveBytes - itsChargedBytes, xmlBodyReader::kChargeStep);
    try {
        itsGrowth.grow(theStep);
    } catch (...) {
        if (!itsFailure) itsFailure = std::current_exception();
        itsLiveBytes -= inBytes;
        return false;
    }
    itsChargedBytes += theStep;
    return true;
}

void Reading::readIn(oxCharset::Set inSet) {
    if (inSet != oxCharset::Set::latin1 || std::exchange(itsDecodingCharged, true)) return;
    const auto theHigh = static_cast<uint64_t>(
        std::count_if(itsText.begin(), itsText.end(), [](char inByte) { return (inByte & 0x80) != 0; }));
    itsGrowth.grow(theHigh * xmlBodyReader::kDecodedBytesPerByte);
}

void Reading::read() {
    // expat's blocks are the thread's reading's while it reads, and no longer.
    struct Counted {
        explicit Counted(Reading* inReading) { tlReading = inReading; }
        ~Counted() { tlReading = nullptr; }
    } const theCounted(this);
    const oxCharset::Set theHead = itsCharset.headSet();
    readIn(theHead);
    if (parse(theHead == oxCharset::Set::unread ? nullptr : oxCharset::nameOf(theHead))) return;
    // The declaration named the set by another name than expat's: read it by expat's.
    const oxCharset::Set theSet = *itsRestart;
    itsRestart.reset();
    if (!parse(oxCharset::nameOf(theSet))) throw oxException(oxErr_internal, "The body's set was not read.");
}

Parser Reading::makeParser(const char* inEncoding) {
    Parser theParser(XML_ParserCreate_MM(inEncoding, &kMemory, &kSeparator));
    if (!theParser) {
        if (itsFailure) std::rethrow_exception(itsFailure);
        throw std::bad_alloc();
    }
    XML_Parser const theRaw = theParser.get();
    XML_SetUserData(theRaw, this);
    XML_SetReturnNSTriplet(theRaw, XML_TRUE);
    XML_SetStartNamespaceDeclHandler(theRaw, [](void* inReading, const XML_Char* inPrefix, const XML_Char* inURI) {
        guarded(inReading, [&](Reading& ioReading) {
            if (!ioReading.itsDeclaring) ioReading.itsDeclaring = std::make_unique<TiXmlElement>("");
            const std::string theName = inPrefix ? std::string("xmlns:") + inPrefix : std::string("xmlns");
            ioReading.itsDeclaring->SetAttribute(theName.c_str(), inURI ? inURI : "");
            ++ioReading.itsDeclarations;
        });
    });
    XML_SetElementHandler(
        theRaw,
        [](void* inReading, const XML_Char* inName, const XML_Char** inAttributes) {
            guarded(inReading, [&](Reading& ioReading) { ioReading.startElement(inName, inAttributes); });
        },
        [](void* inReading, const XML_Char*) {
            guarded(inReading, [](Reading& ioReading) { ioReading.endElement(); });
        });
    XML_SetCharacterDataHandler(theRaw, [](void* inReading, const XML_Char* inText, int inLength) {
        guarded(inReading, [&](Reading& ioReading) { ioReading.characters(inText, inLength); });
    });
    XML_SetCdataSectionHandler(
        theRaw, [](void* inReading) { guarded(inReading, [](Reading& ioReading) { ioReading.startCDATA(); }); },
        [](void* inReading) { guarded(inReading, [](Reading& ioReading) { ioReading.endCDATA(); }); });
    XML_SetXmlDeclHandler(theRaw, [](void* inReading, const XML_Char* inVersion, const XML_Char* inEncoding, int) {
        guarded(inReading, [&](Reading& ioReading) {
            refuseOtherVersion(inVersion);
            ioReading.readIn(ioReading.itsCharset.judgeDeclaration(inEncoding));
        });
    });
    // Reached only for a declared name that expat does not know: a name of a set that is
    // read has the body read again under expat's name for it.
    XML_SetUnknownEncodingHandler(
        theRaw,
        [](void* inReading, const XML_Char* inName, XML_Encoding*) -> int {
            guarded(inReading,
                    [&](Reading& ioReading) { ioReading.itsRestart = ioReading.itsCharset.judgeDeclaration(inName); });
            return XML_STATUS_ERROR;
        },
        this);
    // No document type, and so no entity the text could name but XML's own.
    XML_SetStartDoctypeDeclHandler(
        theRaw, [](void* inReading, const XML_Char* inName, const XML_Char*, const XML_Char*, int) {
            guarded(inReading, [&](Reading&) { refuseMarkup(std::string("<!DOCTYPE ") + inName); });
        });
    // A processing instruction as written.
    XML_SetProcessingInstructionHandler(theRaw, [](void* inReading, const XML_Char*, const XML_Char*) {
        guarded(inReading, [](Reading& ioReading) { refuseMarkup(ioReading.eventBytes()); });
    });
    return theParser;
}

bool Reading::parse(const char* inEncoding) {
    const Parser theParser = makeParser(inEncoding);
    itsParser = theParser.get();
    // Expat reads at most INT_MAX bytes a call.
    std::string_view theRest = itsText;
    XML_Status theStatus = XML_STATUS_OK;
    do {
        const auto theLength = static_cast<int>(std::min<size_t>(theRest.size(), INT_MAX));
        const bool theLast = static_cast<size_t>(theLength) == theRest.size();
        theStatus = XML_Parse(itsParser, theRest.data(), theLength, theLast ? XML_TRUE : XML_FALSE);
        theRest.remove_prefix(static_cast<size_t>(theLength));
    } while (theStatus == XML_STATUS_OK && !theRest.empty());
    itsParser = nullptr;
    if (itsFailure) std::rethrow_exception(itsFailure);
    if (theStatus == XML_STATUS_OK) return true;
    if (itsRestart) return false;
    throwParseError(theParser.get());
}

void Reading::throwParseError(XML_Parser inParser) const {
    const XML_Error theError = XML_GetErrorCode(inParser);
    throw oxException(oxErr_xmlParserBase + static_cast<int>(theError),
                      fmt::format("{} at line {}, column {}", XML_ErrorString(theError),
                                  XML_GetCurrentLineNumber(inParser), XML_GetCurrentColumnNumber(inParser) + 1));
}

std::string_view Reading::eventBytes() const {
    const auto theStart = static_cast<size_t>(XML_GetCurrentByteIndex(itsParser));
    return itsText.substr(std::min(theStart, itsText.size()), static_cast<size_t>(XML_GetCurrentByteCount(itsParser)));
}

void Reading::refuseOtherVersion(const XML_Char* inVersion) {
    if (inVersion && std::string_view(inVersion) != kXMLVersion) {
        throw oxException(oxErr_invalidArgument, xmlBodyReader::kVersionText, 'n', oxLatin1::shown(inVersion));
    }
}

void Reading::refuseMarkup(std::string_view inMarkup) {
    throw oxException(oxErr_invalidArgument, xmlBodyReader::kMarkupText, 'n',
                      oxLatin1::shown(inMarkup.substr(0, xmlBodyReader::kShownMarkup)));
}

void Reading::addLevels(int inLevel) {
    itsLevels += static_cast<uint64_t>(inLevel);
    if (itsLevels > itsMostLevels) {
        throw oxException(kLimitCode, xmlBodyReader::kTooDeepForItsSizeText, 'i',
                          std::to_string(xmlBodyReader::kLevelsPerByte));
    }
}

void Reading::startElement(const XML_Char* inName, const XML_Char** inAttributes) {
    oxStopCheck::step();
    closeText(true);
    if (++itsDepth > oxXMLUtil::kMaxNesting) {
        throw oxException(kLimitCode, xmlBodyReader::kTooDeepText, 'i', std::to_string(oxXMLUtil::kMaxNesting));
    }
    size_t theAttributes = 0;
    while (inAttributes[2 * theAttributes]) ++theAttributes;
    if (theAttributes + itsDeclarations > oxXMLUtil::kMaxAttributes) {
        throw oxException(kLimitCode, xmlBodyReader::kTooManyAttributesText, 'i',
                          std::to_string(oxXMLUtil::kMaxAttributes));
    }
    addLevels(itsDepth);
    std::unique_ptr<TiXmlElement> theElement = takeAttributes(inAttributes, theAttributes);
    writeName(inName, oxXMLUtil::valueOf(*theElement));
    TiXmlNode* const theParent = itsCurrent ? static_cast<TiXmlNode*>(itsCurrent) : &itsDocument;
    if (itsCurrent && !itsHasElement.back()) {
        dropBlankTexts(*itsCurrent);
        itsHasElement.back() = true;
    }
    itsCurrent = theParent->LinkEndChild(theElement.release())->ToElement();
    itsHasElement.push_back(false);
}

std::unique_ptr<TiXmlElement> Reading::takeAttributes(const XML_Char** inAttributes, size_t inCount) {
    std::unique_ptr<TiXmlElement> theDeclaring = std::move(itsDeclaring);
    const size_t theDeclarations = std::exchange(itsDeclarations, 0);
    if (!theDeclaring) theDeclaring = std::make_unique<TiXmlElement>("");
    const auto theAppend = [&inAttributes](TiXmlElement& ioElement) {
        std::string theName;
        writeName(inAttributes[0], theName);
        ioElement.SetAttribute(theName.c_str(), inAttributes[1]);
        inAttributes += 2;
    };
    // The declarations stand before the other attributes, as most clients write them: the
    // others follow.
    std::vector<bool> theOrder;
    if (theDeclarations > 0 && inCount > 0) theOrder = declarationOrder(eventBytes());
    if (theOrder.size() != theDeclarations + inCount || std::is_sorted(theOrder.rbegin(), theOrder.rend())) {
        for (size_t i = 0; i < inCount; ++i) theAppend(*theDeclaring);
        return theDeclaring;
    }
    // Else each where it was written.
    auto theElement = std::make_unique<TiXmlElement>("");
    const TiXmlAttribute* theDeclaration = theDeclaring->FirstAttribute();
    for (const bool theDeclares : theOrder) {
        if (!theDeclares) {
            theAppend(*theElement);
        } else if (theDeclaration) {
            theElement->SetAttribute(theDeclaration->Name(), theDeclaration->Value());
            theDeclaration = theDeclaration->Next();
        }
    }
    return theElement;
}

void Reading::endElement() {
    closeText(false);
    itsHasElement.pop_back();
    itsCurrent = itsCurrent->Parent() ? itsCurrent->Parent()->ToElement() : nullptr;
    --itsDepth;
}

void Reading::characters(const XML_Char* inText, int inLength) {
    if (!itsCurrent) return;
    if (!itsOpenText) {
        itsOpenText = new TiXmlText("");
        itsOpenText->SetCDATA(itsInCDATA);
        itsCurrent->LinkEndChild(itsOpenText);
    }
    oxXMLUtil::valueOf(*itsOpenText).append(inText, static_cast<size_t>(inLength));
}

void Reading::startCDATA() {
    closeText(false);
    itsInCDATA = true;
    // An empty section is a node all the same.
    characters("", 0);
}

void Reading::endCDATA() {
    closeText(false);
    itsInCDATA = false;
}

void Reading::closeText(bool inElementFollows) {
    TiXmlText* const theText = std::exchange(itsOpenText, nullptr);
    if (!theText) return;
    if (oxXMLUtil::isBlankText(*theText) && (inElementFollows || itsHasElement.back())) {
        itsCurrent->RemoveChild(theText);
        return;
    }
    addLevels(itsDepth + 1);
}

void Reading::dropBlankTexts(TiXmlElement& ioElement) {
    for (TiXmlNode* theChild = ioElement.FirstChild(); theChild;) {
        TiXmlNode* const theNext = theChild->NextSibling();
        if (oxXMLUtil::isBlankText(*theChild)) ioElement.RemoveChild(theChild);
        theChild = theNext;
    }
}

}  // namespace

void xmlBodyReader::read(std::string_view inText, std::string_view inContentType, TiXmlDocument& outDocument,
                         xmlTreeGrowth& ioGrowth) {
    const xmlBodyCharset theCharset(inContentType, inText);
    Reading(inText, theCharset, outDocument, ioGrowth).read();
}

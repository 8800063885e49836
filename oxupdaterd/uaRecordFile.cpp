#include "uaRecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <vector>

#include <tinyxml.h>

#include "debug/oxInfoLog.h"
#include "util/oxReplacementFile.h"
#include "util/oxStream.h"
#include "util/oxTrustedFile.h"
#include "util/oxXMLUtil.h"

namespace {

// The record file is trusted only as far as its owner: root.
constexpr uid_t kRecordFileOwner = 0;
// The records may name the installers' arguments: for root's eyes only.
constexpr unsigned kRecordFileMode = 0600;

constexpr const char* kIndent = "    ";

// One field on a line of its own, at the depth of the record's fields; an empty value
// gives an element without text.
void appendField(std::string& ioText, const char* inName, const std::string& inValue) {
    ioText += kIndent;
    ioText += kIndent;
    ioText += '<';
    ioText += inName;
    if (inValue.empty()) {
        ioText += " />\n";
        return;
    }
    ioText += '>';
    oxXMLUtil::encodeXMLExact(inValue, ioText);
    ioText += "</";
    ioText += inName;
    ioText += ">\n";
}

void appendField(std::string& ioText, const char* inName, uint32_t inValue) {
    appendField(ioText, inName, std::to_string(inValue));
}

// How much of a field's text a line that names it shows.
constexpr size_t kShownText = 64;

// Why the field cannot be read as inWhat: empty, markup before its text, or its text.
std::string fieldFault(const TiXmlElement* inField, const char* inWhat) {
    const std::string theName = std::string("its \"") + inField->Value() + "\"";
    const TiXmlNode* theFirst = inField->FirstChild();
    if (theFirst == nullptr) return theName + " is empty";
    if (theFirst->ToText() == nullptr) return theName + " holds markup before its text";
    std::string theText = oxStringUtils::makePrintable(theFirst->ValueStr(), oxStringUtils::kLogLine);
    if (theText.size() > kShownText) theText = theText.substr(0, kShownText) + "...";
    return theName + " \"" + theText + "\" is " + inWhat;
}

// The number of the field, white space around it no part of it (the agent before read
// numbers so: a status edited by hand, say); else why not.
std::string readNumber(const TiXmlElement* inRecord, const char* inName, uint32_t& outValue) {
    const TiXmlElement* theField = inRecord->FirstChildElement(inName);
    if (theField == nullptr) return std::string("it has no \"") + inName + "\"";
    if (oxXMLUtil::readUInt(theField, outValue, oxStringUtils::kWhiteSpace)) return std::string();
    return fieldFault(theField, "no whole number from 0 to 4294967295");
}

// The text of a field that a record cannot do without; else why not.
std::string readNeededText(const TiXmlElement* inRecord, const char* inName, std::string& outText) {
    const TiXmlElement* theField = inRecord->FirstChildElement(inName);
    if (theField == nullptr) return std::string("it has no \"") + inName + "\"";
    if (oxXMLUtil::readText(theField, outText) && !outText.empty()) return std::string();
    return fieldFault(theField, "empty");
}

// The record that the element holds; else why it cannot be read.
std::string readRecord(const TiXmlElement* inElement, uaUpdateInfo& outRecord) {
    uint32_t theType = 0;
    uint32_t theStatus = 0;
    for (std::string theWhy :
         {readNumber(inElement, "updateType", theType), readNumber(inElement, "fileSize", outRecord.fileSize),
          readNumber(inElement, "updateStatus", theStatus),
          readNeededText(inElement, "originalFileName", outRecord.originalFileName),
          readNeededText(inElement, "signature", outRecord.signature)}) {
        if (!theWhy.empty()) return theWhy;
    }
    oxXMLUtil::readText(inElement->FirstChildElement("additionalArgs"), outRecord.additionalArgs);
    oxXMLUtil::readText(inElement->FirstChildElement("tmpFileName"), outRecord.tmpFileName);
    oxXMLUtil::readText(inElement->FirstChildElement("tmpDirName"), outRecord.tmpDirName);
    outRecord.updateType = static_cast<int>(theType);
    outRecord.updateStatus = static_cast<int>(theStatus);
    return std::string();
}

// The files that an element which cannot be read as a record may name.
std::vector<std::string> namedPaths(const TiXmlElement* inElement) {
    std::vector<std::string> thePaths;
    for (const char* theName : {"tmpFileName", "tmpDirName"}) {
        std::string thePath;
        if (oxXMLUtil::readText(inElement->FirstChildElement(theName), thePath)) thePaths.push_back(thePath);
    }
    return thePaths;
}

// The name of the start tag that begins the text (after its '<'), as TinyXML reads names:
// letters, digits, '_', '-', '.', ':' and any byte from 127 up.
std::string_view tagName(std::string_view inTag) {
    size_t theEnd = 1;
    for (; theEnd < inTag.size(); ++theEnd) {
        const unsigned char theChar = static_cast<unsigned char>(inTag[theEnd]);
        const bool theNameChar = theChar >= 127 || std::isalnum(theChar) != 0 || theChar == '_' || theChar == '-' ||
                                 theChar == '.' || theChar == ':';
        if (!theNameChar) break;
    }
    return inTag.substr(1, theEnd - 1);
}

// The elements right below the document's first element named "updates", each as it
// stands in the document, in their order. They are found from the markup that the walk
// before TinyXML's parse sees (parse), so that the document is walked once; what is found
// is checked against what TinyXML read from it. The walk also counts the elements at the
// document's top level and the deepest nesting: a walk ends markup where TinyXML does or
// before, so it sees every element that TinyXML reads, and its count and depth are never
// below TinyXML's.
class RecordElements {
public:
    explicit RecordElements(const std::string& inDocument) : itsDocument(inDocument) {}

    // The next markup of the document, a view into it.
    void see(std::string_view inTag) {
        if (inTag.size() >= 2 && inTag[1] == '/') {
            close(inTag);
            return;
        }
        // Comments, CDATA sections, declarations and markup TinyXML does not know open and
        // close nothing.
        if (!oxXMLUtil::startsTag(itsDocument, static_cast<size_t>(inTag.data() - itsDocument.data()))) return;
        const bool theEmpty = inTag.size() > 2 && inTag[inTag.size() - 2] == '/';
        if (itsDepth == 0) {
            ++itsTopElements;
            if (!itsFoundUpdates && tagName(inTag) == "updates") {
                itsFoundUpdates = true;
                itsInUpdates = !theEmpty;
            }
        } else if (itsInUpdates && itsDepth == 1) {
            itsStart = static_cast<size_t>(inTag.data() - itsDocument.data());
            if (theEmpty) itsElements.push_back(inTag);
        }
        if (!theEmpty) itsDeepest = std::max(itsDeepest, ++itsDepth);
    }
    const std::vector<std::string_view>& elements() const { return itsElements; }
    // Whether an element named "updates" stands at the top level.
    bool foundUpdates() const { return itsFoundUpdates; }
    // How many elements stand at the top level.
    size_t topElements() const { return itsTopElements; }
    // The deepest nesting of elements.
    int deepest() const { return itsDeepest; }

private:
    void close(std::string_view inTag) {
        if (itsDepth == 0) return;
        --itsDepth;
        if (itsInUpdates && itsDepth == 1) {
            itsElements.emplace_back(itsDocument.data() + itsStart, endOf(inTag) - itsStart);
        } else if (itsInUpdates && itsDepth == 0) {
            itsInUpdates = false;
        }
    }
    size_t endOf(std::string_view inTag) const {
        return static_cast<size_t>(inTag.data() - itsDocument.data()) + inTag.size();
    }

    const std::string& itsDocument;
    std::vector<std::string_view> itsElements;
    bool itsFoundUpdates = false;
    bool itsInUpdates = false;
    size_t itsTopElements = 0;
    // The elements open here, "updates" among them while it is.
    int itsDepth = 0;
    int itsDeepest = 0;
    // Where the record element open now starts.
    size_t itsStart = 0;
};

// Reads the document as the records are written: white space in the texts is data,
// whatever TinyXML's setting for the process (which the agent leaves for the documents it
// is sent), and a reference stands for one byte. The walk that prepares the document for
// TinyXML shows ioElements, when given, where the records stand. False when it is not XML.
bool parse(const std::string& inContent, TiXmlDocument& outDocument, RecordElements* ioElements = nullptr) {
    const std::string theReferenced = oxXMLUtil::referenceTextWhiteSpace(
        inContent, ioElements != nullptr ? [ioElements](std::string_view inTag) { ioElements->see(inTag); }
                                         : oxXMLUtil::MarkupSeen());
    // TinyXML's parse goes one call deeper for each level: a document nested deeper than
    // the limit is not parsed (the walk's depth is never below TinyXML's).
    if (ioElements != nullptr && ioElements->deepest() > oxXMLUtil::kMaxNesting) return false;
    outDocument.Parse(theReferenced.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return !outDocument.Error();
}

// Whether two nodes and all below them are the same as TinyXML read them, to the nesting
// limit: a record's part of the file alone reads as the element that the document holds.
bool sameTree(const TiXmlNode& inA, const TiXmlNode& inB, int inDepth = 0) {
    if (inDepth > oxXMLUtil::kMaxNesting || inA.Type() != inB.Type() || inA.ValueStr() != inB.ValueStr()) return false;
    if (const TiXmlText* theText = inA.ToText(); theText != nullptr && theText->CDATA() != inB.ToText()->CDATA()) {
        return false;
    }
    if (const TiXmlDeclaration* theDeclaration = inA.ToDeclaration()) {
        const TiXmlDeclaration* theOther = inB.ToDeclaration();
        if (std::string(theDeclaration->Version()) != theOther->Version() ||
            std::string(theDeclaration->Encoding()) != theOther->Encoding() ||
            std::string(theDeclaration->Standalone()) != theOther->Standalone()) {
            return false;
        }
    }
    if (const TiXmlElement* theElement = inA.ToElement()) {
        const TiXmlAttribute* theA = theElement->FirstAttribute();
        const TiXmlAttribute* theB = inB.ToElement()->FirstAttribute();
        for (; theA != nullptr && theB != nullptr; theA = theA->Next(), theB = theB->Next()) {
            if (theA->NameTStr() != theB->NameTStr() || theA->ValueStr() != theB->ValueStr()) return false;
        }
        if (theA != nullptr || theB != nullptr) return false;
    }
    const TiXmlNode* theA = inA.FirstChild();
    const TiXmlNode* theB = inB.FirstChild();
    for (; theA != nullptr && theB != nullptr; theA = theA->NextSibling(), theB = theB->NextSibling()) {
        if (!sameTree(*theA, *theB, inDepth + 1)) return false;
    }
    return theA == nullptr && theB == nullptr;
}

// The one element that a record's part of the file, alone below "updates", reads as; null
// when it reads as none or more than one. outDocument holds it.
const TiXmlElement* soleElement(const std::string& inText, TiXmlDocument& outDocument) {
    if (!parse("<updates>" + inText + "</updates>", outDocument)) return nullptr;
    const TiXmlElement* theUpdates = outDocument.RootElement();
    const TiXmlElement* theElement = theUpdates != nullptr ? theUpdates->FirstChildElement() : nullptr;
    const bool theSole = theElement != nullptr && theElement->NextSiblingElement() == nullptr &&
                         theUpdates->NextSiblingElement() == nullptr;
    return theSole ? theElement : nullptr;
}

// A record's part of the file as it stands in the document: its element with the blanks
// before it on its line and the line end after it, as the file has them (a file indented
// with tabs, with CRLF line ends or without any keeps its form). Parts so never take
// bytes of one another, and together no more than the file.
std::string standingPart(const std::string& inDocument, std::string_view inElement) {
    const size_t theStart = static_cast<size_t>(inElement.data() - inDocument.data());
    size_t theIndent = theStart;
    while (theIndent > 0 && (inDocument[theIndent - 1] == ' ' || inDocument[theIndent - 1] == '\t')) --theIndent;
    const size_t theEnd = theStart + inElement.size();
    size_t theLineEnd = theEnd;
    if (inDocument.compare(theLineEnd, 2, "\r\n") == 0) {
        theLineEnd += 2;
    } else if (theLineEnd < inDocument.size() && inDocument[theLineEnd] == '\n') {
        ++theLineEnd;
    }
    return inDocument.substr(theIndent, theLineEnd - theIndent);
}

// Whether the record's part of the file, alone below "updates", reads as exactly the
// element that the document holds: its bytes stand for it, and a save may write them.
bool standsAs(const std::string& inText, const TiXmlElement& inElement) {
    TiXmlDocument theDocument;
    const TiXmlElement* theElement = soleElement(inText, theDocument);
    return theElement != nullptr && sameTree(*theElement, inElement);
}

// Why a document that TinyXML read without an error cannot be taken for the record file:
// TinyXML stops reading at text, or a declaration it cannot read, at the top level (with
// no error), and reads the records of the first "updates" alone, so a file whose records
// are not all in the one element that TinyXML read to its end would lose the rest at the
// next save. Empty when it can be taken.
std::string documentFault(const TiXmlDocument& inDocument, const RecordElements& inWalk) {
    size_t theTop = 0;
    for (const TiXmlElement* theElement = inDocument.FirstChildElement(); theElement != nullptr;
         theElement = theElement->NextSiblingElement()) {
        ++theTop;
    }
    if (theTop > 1 || inWalk.topElements() > 1) return "it holds more than one element at its top level";
    if (inDocument.FirstChildElement("updates") != nullptr) return std::string();
    if (inWalk.foundUpdates()) {
        return "its \"updates\" element is not read: what stands before it (text, or a declaration that cannot be "
               "read) ends what is read";
    }
    return theTop > 0 ? "its top element is no \"updates\" element" : std::string();
}

// The lines of the document where its parts begin, counted once from the start whatever
// the number of parts asked for (in their order).
class LineCounter {
public:
    explicit LineCounter(const std::string& inDocument) : itsDocument(inDocument) {}
    // The line (from 1) where the part, a view into the document after the one asked for
    // before, begins.
    size_t lineOf(std::string_view inPart) {
        const auto theStart = static_cast<size_t>(inPart.data() - itsDocument.data());
        const auto theFrom = itsDocument.begin() + static_cast<std::ptrdiff_t>(itsCounted);
        itsLine +=
            static_cast<size_t>(std::count(theFrom, itsDocument.begin() + static_cast<std::ptrdiff_t>(theStart), '\n'));
        itsCounted = theStart;
        return itsLine;
    }

private:
    const std::string& itsDocument;
    size_t itsCounted = 0;
    size_t itsLine = 1;
};

}  // namespace

void uaRecordFile::setDirectory(std::shared_ptr<oxHeldDirectory> inDirectory) { itsDirectory = std::move(inDirectory); }

std::string uaRecordFile::getPath() const {
    return itsDirectory ? oxStream::joinPath(itsDirectory->getPath(), kName) : std::string();
}

oxHeldDirectory::Handle uaRecordFile::reach(std::string& outWhy) const {
    if (!itsDirectory) {
        outWhy = "the agent has no data directory";
        return nullptr;
    }
    const oxDirectoryChain::Result theWay = itsDirectory->check();
    if (!theWay.isSafe()) {
        outWhy = "\"" + theWay.directory + "\" " + theWay.reason();
        return nullptr;
    }
    oxHeldDirectory::Handle theDirectory = itsDirectory->open();
    if (!theDirectory) outWhy = "the data directory cannot be opened";
    return theDirectory;
}

uaRecordFile::Outcome uaRecordFile::load(RecordMap& ioRecords, Parts* outParts) {
    std::string theWhy;
    const oxHeldDirectory::Handle theDirectory = reach(theWhy);
    if (!theDirectory) return Outcome::unreachable;
    std::string theContent;
    const oxTrustedFile::Result theFile =
        oxTrustedFile(kRecordFileOwner).read(theDirectory->get(), kName, kMaxSize, theContent);
    if (theFile.isMissing()) return Outcome::missing;
    if (!theFile.isTrusted()) {
        oxInfoLog::log(0, "The update records \"%s\" are not used: it %s.", getPath().c_str(),
                       theFile.reason().c_str());
        return Outcome::refused;
    }
    TiXmlDocument theDocument;
    // Each record's part as it stands in the file: a save writes it as the start read it
    // wherever it reads back alone as that record, and always one that cannot be read.
    RecordElements theRecordElements(theContent);
    if (!parse(theContent, theDocument, &theRecordElements)) {
        const std::string theWhy =
            theRecordElements.deepest() > oxXMLUtil::kMaxNesting
                ? "elements nested deeper than " + std::to_string(oxXMLUtil::kMaxNesting) + " levels"
                : std::string(theDocument.ErrorDesc());
        oxInfoLog::log(2, "Update records in \"%s\" ignored: %s", getPath().c_str(), theWhy.c_str());
        return Outcome::refused;
    }
    if (const std::string theFault = documentFault(theDocument, theRecordElements); !theFault.empty()) {
        oxInfoLog::log(0, "The update records \"%s\" are not used: %s.", getPath().c_str(), theFault.c_str());
        return Outcome::refused;
    }
    const TiXmlElement* theUpdates = theDocument.FirstChildElement("updates");
    if (theUpdates == nullptr) return Outcome::loaded;
    const std::vector<std::string_view>& theElements = theRecordElements.elements();
    RecordMap theRecords;
    Parts theParts;
    // The key of the record read last: the place of one that cannot be read.
    std::string theAfter;
    LineCounter theLines(theContent);
    size_t theIndex = 0;
    for (const TiXmlElement* theElement = theUpdates->FirstChildElement(); theElement != nullptr;
         theElement = theElement->NextSiblingElement(), ++theIndex) {
        const std::string theText =
            theIndex < theElements.size() ? standingPart(theContent, theElements[theIndex]) : std::string();
        uaUpdateInfo theRecord;
        const std::string theFault = readRecord(theElement, theRecord);
        if (theFault.empty()) {
            if (!theText.empty() && readsBackAs(theText, theRecord)) {
                theParts.texts[theRecord.signature] = theText;
            } else {
                theParts.texts.erase(theRecord.signature);
            }
            theAfter = theRecord.signature;
            theRecords[theRecord.signature] = std::move(theRecord);
            continue;
        }
        const size_t theLine = theIndex < theElements.size() ? theLines.lineOf(theElements[theIndex]) : 0;
        if (theText.empty() || !standsAs(theText, *theElement)) {
            oxInfoLog::log(0,
                           "The update records \"%s\" are not used: record %zu (line %zu) cannot be read (%s), nor "
                           "kept as it stands.",
                           getPath().c_str(), theIndex + 1, theLine, theFault.c_str());
            return Outcome::refused;
        }
        oxInfoLog::log(2,
                       "The update record %zu of \"%s\" (line %zu) cannot be read: %s. It is kept in the file as it "
                       "stands, and no package is matched to it.",
                       theIndex + 1, getPath().c_str(), theLine, theFault.c_str());
        theParts.unreadable.push_back({theAfter, theText, namedPaths(theElement)});
    }
    for (auto& [theKey, theRecord] : theRecords) ioRecords[theKey] = std::move(theRecord);
    if (outParts != nullptr) {
        for (auto& [theKey, theText] : theParts.texts) outParts->texts[theKey] = std::move(theText);
        for (const auto& [theKey, theRecord] : theRecords) {
            if (theParts.texts.count(theKey) == 0) outParts->texts.erase(theKey);
        }
        std::move(theParts.unreadable.begin(), theParts.unreadable.end(), std::back_inserter(outParts->unreadable));
    }
    return Outcome::loaded;
}

bool uaRecordFile::readsBackAs(const std::string& inText, const uaUpdateInfo& inRecord) {
    TiXmlDocument theDocument;
    const TiXmlElement* theElement = soleElement(inText, theDocument);
    uaUpdateInfo theRecord;
    return theElement != nullptr && readRecord(theElement, theRecord).empty() && theRecord == inRecord;
}

std::string uaRecordFile::changedText(const uaUpdateInfo& inRecord, const uaUpdateInfo& inBefore,
                                      const std::string& inBeforeText) {
    if (inRecord == inBefore) return inBeforeText;
    uaUpdateInfo theStatusChanged = inBefore;
    theStatusChanged.updateStatus = inRecord.updateStatus;
    if (!(theStatusChanged == inRecord)) return recordText(inRecord);
    constexpr std::string_view kOpen = "<updateStatus>";
    const size_t theValue = inBeforeText.find(kOpen);
    const size_t theClose = theValue == std::string::npos ? theValue : inBeforeText.find('<', theValue + kOpen.size());
    if (theClose == std::string::npos) return recordText(inRecord);
    std::string theText = inBeforeText.substr(0, theValue + kOpen.size());
    theText += std::to_string(static_cast<uint32_t>(inRecord.updateStatus));
    theText.append(inBeforeText, theClose, std::string::npos);
    return readsBackAs(theText, inRecord) ? theText : recordText(inRecord);
}

std::string uaRecordFile::recordText(const uaUpdateInfo& inRecord) {
    // The layout that TinyXML gives a document: four blanks a level, one element a line.
    std::string theText = kIndent;
    theText += "<update>\n";
    appendField(theText, "updateType", static_cast<uint32_t>(inRecord.updateType));
    appendField(theText, "originalFileName", inRecord.originalFileName);
    appendField(theText, "additionalArgs", inRecord.additionalArgs);
    appendField(theText, "signature", inRecord.signature);
    appendField(theText, "fileSize", inRecord.fileSize);
    appendField(theText, "updateStatus", static_cast<uint32_t>(inRecord.updateStatus));
    appendField(theText, "tmpFileName", inRecord.tmpFileName);
    appendField(theText, "tmpDirName", inRecord.tmpDirName);
    theText += kIndent;
    theText += "</update>\n";
    return theText;
}

size_t uaRecordFile::documentSize(size_t inRecordBytes) {
    return inRecordBytes == 0 ? kEmptyDocument.size() : kHead.size() + inRecordBytes + kTail.size();
}

std::string uaRecordFile::toText(const RecordMap& inRecords) {
    if (inRecords.empty()) return std::string(kEmptyDocument);
    std::string theText(kHead);
    for (const auto& [theKey, theRecord] : inRecords) theText += recordText(theRecord);
    theText += kTail;
    return theText;
}

std::string uaRecordFile::tooLarge(size_t inSize) {
    return "they would take " + std::to_string(inSize) + " bytes, more than the " + std::to_string(kMaxSize) +
           " that a start reads";
}

uaRecordFile::Saved uaRecordFile::save(const RecordMap& inRecords) {
    std::vector<std::string> theTexts;
    std::vector<std::string_view> theParts;
    size_t theBytes = 0;
    theTexts.reserve(inRecords.size());
    for (const auto& [theKey, theRecord] : inRecords) {
        theTexts.push_back(recordText(theRecord));
        theBytes += theTexts.back().size();
        theParts.emplace_back(theTexts.back());
    }
    return saveRecords(theParts, theBytes);
}

uaRecordFile::Saved uaRecordFile::saveRecords(const std::vector<std::string_view>& inRecordTexts,
                                              size_t inRecordBytes) {
    Saved theFailed{Saved::State::failed, std::string()};
    const size_t theSize = documentSize(inRecordBytes);
    if (theSize > kMaxSize) {
        theFailed.why = tooLarge(theSize);
        return theFailed;
    }
    const oxHeldDirectory::Handle theDirectory = reach(theFailed.why);
    if (!theDirectory) return theFailed;
    oxFileDescriptor theOld;
    const oxTrustedFile::Result theFile =
        oxTrustedFile(kRecordFileOwner).openToRead(theDirectory->get(), kName, theOld);
    if (!theFile.isTrusted() && !theFile.isMissing()) {
        theFailed.why = "it " + theFile.reason();
        return theFailed;
    }
    std::vector<std::string_view> theParts;
    if (inRecordTexts.empty()) {
        theParts.push_back(kEmptyDocument);
    } else {
        theParts.reserve(inRecordTexts.size() + 2);
        theParts.push_back(kHead);
        theParts.insert(theParts.end(), inRecordTexts.begin(), inRecordTexts.end());
        theParts.push_back(kTail);
    }
    oxReplacementFile theNew(theDirectory->get(), kName, kRecordFileMode);
    theNew.setFlushCall(itsFlushCall);
    if (theNew.isOpen() && theNew.writeParts(theParts) && theNew.commit()) return Saved();
    std::string theWhy = std::string("it cannot be written: ") + std::strerror(theNew.getError());
    if (theNew.getPutBackError() != 0) {
        theWhy += std::string("; the file before is back in its place, but that could not be flushed to disk: ") +
                  std::strerror(theNew.getPutBackError());
    }
    return {theNew.isInPlace() ? Saved::State::unsettled : Saved::State::failed, std::move(theWhy)};
}

void uaRecordFile::removeLeftovers() {
    std::string theWhy;
    const oxHeldDirectory::Handle theDirectory = reach(theWhy);
    if (theDirectory) oxReplacementFile::removeLeftovers(theDirectory->get(), kName, kRecordFileOwner);
}

#include "uaRecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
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

// A number of a record, read as the agent before read it: white space around it (a status
// edited by hand, say) is no part of it, as the texts' white space is elsewhere.
bool readNumber(const TiXmlElement* inElement, uint32_t& outValue) {
    std::string theText;
    return inElement != nullptr && oxXMLUtil::readText(inElement, theText) &&
           oxStringUtils::toUInt32(oxStringUtils::trim(theText).c_str(), outValue);
}

bool readRecord(const TiXmlElement* inElement, uaUpdateInfo& outRecord) {
    uint32_t theType = 0;
    uint32_t theStatus = 0;
    if (!readNumber(inElement->FirstChildElement("updateType"), theType) ||
        !readNumber(inElement->FirstChildElement("fileSize"), outRecord.fileSize) ||
        !readNumber(inElement->FirstChildElement("updateStatus"), theStatus)) {
        return false;
    }
    if (!oxXMLUtil::readText(inElement->FirstChildElement("originalFileName"), outRecord.originalFileName) ||
        !oxXMLUtil::readText(inElement->FirstChildElement("signature"), outRecord.signature)) {
        return false;
    }
    oxXMLUtil::readText(inElement->FirstChildElement("additionalArgs"), outRecord.additionalArgs);
    oxXMLUtil::readText(inElement->FirstChildElement("tmpFileName"), outRecord.tmpFileName);
    oxXMLUtil::readText(inElement->FirstChildElement("tmpDirName"), outRecord.tmpDirName);
    outRecord.updateType = static_cast<int>(theType);
    outRecord.updateStatus = static_cast<int>(theStatus);
    return !outRecord.originalFileName.empty() && !outRecord.signature.empty();
}

// Reads the document as the records are written: white space in the texts is data,
// whatever TinyXML's setting for the process (which the agent leaves for the documents it
// is sent), and a reference stands for one byte. False when it is not XML.
bool parse(const std::string& inContent, TiXmlDocument& outDocument) {
    outDocument.Parse(oxXMLUtil::referenceTextWhiteSpace(inContent).c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return !outDocument.Error();
}

// The name of the tag that starts the text (after its '<').
std::string_view tagName(std::string_view inTag) {
    const size_t theEnd = inTag.find_first_of(" \t\r\n/>", 1);
    return inTag.substr(1, (theEnd == std::string_view::npos ? inTag.size() : theEnd) - 1);
}

// The elements right below the document's first element named "updates", each as it
// stands in the document, in their order. The document is one that TinyXML read; what
// this finds is checked against what TinyXML read from it.
std::vector<std::string_view> recordElements(const std::string& inDocument) {
    std::vector<std::string_view> theElements;
    bool theInUpdates = false;
    // The elements open here, "updates" among them once it is found.
    int theDepth = 0;
    size_t theStart = 0;
    for (size_t thePos = inDocument.find('<'); thePos != std::string::npos; thePos = inDocument.find('<', thePos)) {
        const size_t theFrom = thePos;
        thePos = oxXMLUtil::markupEnd(inDocument, theFrom);
        const std::string_view theTag(inDocument.data() + theFrom, thePos - theFrom);
        // Comments, CDATA sections and declarations open and close nothing.
        if (theTag.size() < 2 || theTag[1] == '!' || theTag[1] == '?') continue;
        if (theTag[1] == '/') {
            --theDepth;
            if (theInUpdates && theDepth == 1) {
                theElements.emplace_back(inDocument.data() + theStart, thePos - theStart);
            } else if (theInUpdates && theDepth == 0) {
                break;
            }
            continue;
        }
        const bool theEmpty = theTag.size() > 2 && theTag[theTag.size() - 2] == '/';
        if (!theInUpdates && theDepth == 0 && tagName(theTag) == "updates") {
            if (theEmpty) break;
            theInUpdates = true;
            theDepth = 1;
            continue;
        }
        if (theInUpdates && theDepth == 1) {
            theStart = theFrom;
            if (theEmpty) theElements.emplace_back(theTag);
        }
        if (!theEmpty) ++theDepth;
    }
    return theElements;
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

uaRecordFile::Outcome uaRecordFile::load(RecordMap& ioRecords, TextMap* outTexts) {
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
    if (!parse(theContent, theDocument)) {
        oxInfoLog::log(2, "Update records in \"%s\" ignored: %s", getPath().c_str(), theDocument.ErrorDesc());
        return Outcome::refused;
    }
    const TiXmlElement* theUpdates = theDocument.FirstChildElement("updates");
    if (theUpdates == nullptr) return Outcome::loaded;
    // Each record's part as it stands in the file, wherever it reads back alone as that
    // record: a save then writes it as the start read it.
    const std::vector<std::string_view> theElements =
        outTexts != nullptr ? recordElements(theContent) : std::vector<std::string_view>();
    size_t theIndex = 0;
    for (const TiXmlElement* theElement = theUpdates->FirstChildElement(); theElement != nullptr;
         theElement = theElement->NextSiblingElement(), ++theIndex) {
        uaUpdateInfo theRecord;
        if (!readRecord(theElement, theRecord)) continue;
        ioRecords[theRecord.signature] = theRecord;
        if (outTexts == nullptr) continue;
        const std::string theText =
            theIndex < theElements.size() ? standingPart(theContent, theElements[theIndex]) : std::string();
        if (!theText.empty() && readsBackAs(theText, theRecord)) {
            (*outTexts)[theRecord.signature] = std::move(theText);
        } else {
            outTexts->erase(theRecord.signature);
        }
    }
    return Outcome::loaded;
}

bool uaRecordFile::readsBackAs(const std::string& inText, const uaUpdateInfo& inRecord) {
    TiXmlDocument theDocument;
    if (!parse("<updates>" + inText + "</updates>", theDocument)) return false;
    const TiXmlElement* theUpdates = theDocument.RootElement();
    const TiXmlElement* theElement = theUpdates != nullptr ? theUpdates->FirstChildElement() : nullptr;
    uaUpdateInfo theRecord;
    return theElement != nullptr && theElement->NextSiblingElement() == nullptr &&
           theUpdates->NextSiblingElement() == nullptr && readRecord(theElement, theRecord) && theRecord == inRecord;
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

bool uaRecordFile::save(const RecordMap& inRecords, std::string& outWhy) {
    std::vector<std::string> theTexts;
    std::vector<std::string_view> theParts;
    size_t theBytes = 0;
    theTexts.reserve(inRecords.size());
    for (const auto& [theKey, theRecord] : inRecords) {
        theTexts.push_back(recordText(theRecord));
        theBytes += theTexts.back().size();
        theParts.emplace_back(theTexts.back());
    }
    return saveRecords(theParts, theBytes, outWhy) == Saved::saved;
}

uaRecordFile::Saved uaRecordFile::saveRecords(const std::vector<std::string_view>& inRecordTexts, size_t inRecordBytes,
                                              std::string& outWhy) {
    const size_t theSize = documentSize(inRecordBytes);
    if (theSize > kMaxSize) {
        outWhy = tooLarge(theSize);
        return Saved::failed;
    }
    const oxHeldDirectory::Handle theDirectory = reach(outWhy);
    if (!theDirectory) return Saved::failed;
    oxFileDescriptor theOld;
    const oxTrustedFile::Result theFile =
        oxTrustedFile(kRecordFileOwner).openToRead(theDirectory->get(), kName, theOld);
    if (!theFile.isTrusted() && !theFile.isMissing()) {
        outWhy = "it " + theFile.reason();
        return Saved::failed;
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
    if (theNew.isOpen() && theNew.writeParts(theParts) && theNew.commit()) return Saved::saved;
    outWhy = std::string("it cannot be written: ") + std::strerror(theNew.getError());
    return theNew.isInPlace() ? Saved::unsettled : Saved::failed;
}

void uaRecordFile::removeLeftovers() {
    std::string theWhy;
    const oxHeldDirectory::Handle theDirectory = reach(theWhy);
    std::vector<std::string> theNames;
    if (!theDirectory || !oxStream::listEntries(theDirectory->get(), theNames)) return;
    for (const std::string& theName : theNames) {
        struct stat theStat {};
        if (oxReplacementFile::isTemporaryOf(theName, kName) &&
            ::fstatat(theDirectory->get(), theName.c_str(), &theStat, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(theStat.st_mode) && theStat.st_uid == kRecordFileOwner) {
            ::unlinkat(theDirectory->get(), theName.c_str(), 0);
        }
    }
}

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

bool readRecord(const TiXmlElement* inElement, uaUpdateInfo& outRecord) {
    uint32_t theType = 0;
    uint32_t theStatus = 0;
    if (!oxXMLUtil::readUInt(inElement->FirstChildElement("updateType"), theType) ||
        !oxXMLUtil::readUInt(inElement->FirstChildElement("fileSize"), outRecord.fileSize) ||
        !oxXMLUtil::readUInt(inElement->FirstChildElement("updateStatus"), theStatus)) {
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

uaRecordFile::Outcome uaRecordFile::load(RecordMap& ioRecords) {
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
    // White space in the texts is data, whatever TinyXML's setting for the process (which
    // the agent leaves for the documents it is sent), and a reference stands for one byte,
    // as the records are written.
    TiXmlDocument theDocument;
    theDocument.Parse(oxXMLUtil::referenceTextWhiteSpace(theContent).c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (theDocument.Error()) {
        oxInfoLog::log(2, "Update records in \"%s\" ignored: %s", getPath().c_str(), theDocument.ErrorDesc());
        return Outcome::refused;
    }
    const TiXmlElement* theUpdates = theDocument.FirstChildElement("updates");
    if (theUpdates == nullptr) return Outcome::loaded;
    for (const TiXmlElement* theElement = theUpdates->FirstChildElement(); theElement != nullptr;
         theElement = theElement->NextSiblingElement()) {
        uaUpdateInfo theRecord;
        if (readRecord(theElement, theRecord)) ioRecords[theRecord.signature] = theRecord;
    }
    return Outcome::loaded;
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
    return saveRecords(theParts, theBytes, outWhy);
}

bool uaRecordFile::saveRecords(const std::vector<std::string_view>& inRecordTexts, size_t inRecordBytes,
                               std::string& outWhy) {
    const size_t theSize = documentSize(inRecordBytes);
    if (theSize > kMaxSize) {
        outWhy = tooLarge(theSize);
        return false;
    }
    const oxHeldDirectory::Handle theDirectory = reach(outWhy);
    if (!theDirectory) return false;
    oxFileDescriptor theOld;
    const oxTrustedFile::Result theFile =
        oxTrustedFile(kRecordFileOwner).openToRead(theDirectory->get(), kName, theOld);
    if (!theFile.isTrusted() && !theFile.isMissing()) {
        outWhy = "it " + theFile.reason();
        return false;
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
    if (theNew.isOpen() && theNew.writeParts(theParts) && theNew.commit()) return true;
    outWhy = std::string("it cannot be written: ") + std::strerror(theNew.getError());
    return false;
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

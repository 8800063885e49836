#include "uaRecordFile.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <tinyxml.h>

#include "debug/oxInfoLog.h"
#include "util/oxStream.h"
#include "util/oxTrustedFile.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

// The record file is trusted only as far as its owner: root.
constexpr uid_t kRecordFileOwner = 0;
// A record file beyond this is not ours.
constexpr size_t kMaxRecordFileSize = 64 * 1024 * 1024;
// The records may name the installers' arguments: for root's eyes only.
constexpr unsigned kRecordFileMode = 0600;

// The statuses as they survive a restart: an upload in progress failed, an installation in
// progress is taken as done (the installer may have stopped the agent to replace it).
int savedStatus(int inStatus) {
    if (inStatus == uaUpdateStatus_installing) return uaUpdateStatus_installed;
    if (inStatus == uaUpdateStatus_uploading) return uaUpdateStatus_none;
    return inStatus;
}

void writeField(oxXMLTinyWriter& ioWriter, const char* inName, const std::string& inValue) {
    ioWriter.startElement(inName);
    if (!inValue.empty()) ioWriter.writeText(inValue.c_str(), false);
    ioWriter.endElement();
}

void writeField(oxXMLTinyWriter& ioWriter, const char* inName, uint32_t inValue) {
    writeField(ioWriter, inName, std::to_string(inValue));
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
    // A record written while its step was running is taken as failed.
    const bool theRunning = theStatus == uaUpdateStatus_uploading || theStatus == uaUpdateStatus_installing;
    outRecord.updateStatus = theRunning ? uaUpdateStatus_none : static_cast<int>(theStatus);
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
        oxTrustedFile(kRecordFileOwner).read(theDirectory->get(), kName, kMaxRecordFileSize, theContent);
    if (theFile.isMissing()) return Outcome::missing;
    if (!theFile.isTrusted()) {
        oxInfoLog::log(0, "The update records \"%s\" are not used: it %s.", getPath().c_str(), theFile.reason().c_str());
        return Outcome::refused;
    }
    TiXmlDocument theDocument;
    theDocument.Parse(theContent.c_str());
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

void uaRecordFile::remove() {
    std::string theWhy;
    const oxHeldDirectory::Handle theDirectory = reach(theWhy);
    if (!theDirectory) return;
    oxFileDescriptor theFile;
    if (!oxTrustedFile(kRecordFileOwner).openToRead(theDirectory->get(), kName, theFile).isTrusted()) return;
    ::unlinkat(theDirectory->get(), kName, 0);
}

std::string uaRecordFile::toText(const RecordMap& inRecords) {
    TiXmlDocument theDocument;
    oxXMLTinyWriter theWriter(&theDocument);
    theWriter.writeDeclaration("1.0", "utf-8", nullptr);
    theWriter.startElement("updates");
    for (const auto& [theKey, theRecord] : inRecords) {
        theWriter.startElement("update");
        writeField(theWriter, "updateType", static_cast<uint32_t>(theRecord.updateType));
        writeField(theWriter, "originalFileName", theRecord.originalFileName);
        writeField(theWriter, "additionalArgs", theRecord.additionalArgs);
        writeField(theWriter, "signature", theRecord.signature);
        writeField(theWriter, "fileSize", theRecord.fileSize);
        writeField(theWriter, "updateStatus", static_cast<uint32_t>(savedStatus(theRecord.updateStatus)));
        writeField(theWriter, "tmpFileName", theRecord.tmpFileName);
        writeField(theWriter, "tmpDirName", theRecord.tmpDirName);
        theWriter.endElement();
    }
    theWriter.endElement();
    std::string theText;
    if (!oxXMLUtil::printDocument(&theDocument, theText)) theText.clear();
    return theText;
}

bool uaRecordFile::save(const RecordMap& inRecords) {
    std::string theWhy;
    const oxHeldDirectory::Handle theDirectory = reach(theWhy);
    if (theDirectory) {
        oxFileDescriptor theOld;
        const oxTrustedFile::Result theFile =
            oxTrustedFile(kRecordFileOwner).openToRead(theDirectory->get(), kName, theOld);
        const std::string theText = toText(inRecords);
        if (!theFile.isTrusted() && !theFile.isMissing()) {
            theWhy = "it " + theFile.reason();
        } else if (theText.empty()) {
            theWhy = "they cannot be printed";
        } else if (oxStream::writeFileAtomic(theDirectory->get(), kName, theText, kRecordFileMode)) {
            return true;
        } else {
            theWhy = "it cannot be written";
        }
    }
    oxInfoLog::log(0, "Unable to save the update records to \"%s\": %s.", getPath().c_str(), theWhy.c_str());
    return false;
}

#include "uaUpdateManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml.h>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "threads/oxStMutex.h"
#include "uaFileWriting.h"
#include "uaSignature.h"
#include "util/oxHeldDirectory.h"
#include "util/oxStream.h"
#include "util/oxTrustedFile.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

// The record file is trusted only as far as its owner: root.
constexpr uid_t kRecordFileOwner = 0;
// A record file beyond this is not ours.
constexpr size_t kMaxRecordFileSize = 64 * 1024 * 1024;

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

// Reads the file only when it is one root may trust (oxTrustedFile), its owner root.
bool readTrustedFile(const std::string& inPath, std::string& outContent) {
    const oxHeldDirectory::Handle theDirectory = oxHeldDirectory::directoryOf(inPath)->open();
    if (!theDirectory) return false;
    const oxTrustedFile::Result theFile = oxTrustedFile(kRecordFileOwner).read(
        theDirectory->get(), oxStream::getFileName(inPath), kMaxRecordFileSize, outContent);
    if (!theFile.isTrusted() && !theFile.isMissing()) {
        oxInfoLog::log(2, "Update records in \"%s\" ignored: it %s.", inPath.c_str(), theFile.reason().c_str());
    }
    return theFile.isTrusted();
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

uaUpdateManager::uaUpdateManager(Settings inSettings)
    : itsSettings(std::move(inSettings)),
      itsTempDirectory(itsSettings.tempDirectory.empty() ? oxStream::getTempDirectory() : itsSettings.tempDirectory) {}

uaUpdateManager::~uaUpdateManager() = default;

// ---- Records ----

void uaUpdateManager::storeUpdateInfo(const uaUpdateInfo& inRecord) {
    if (oxStringUtils::trim(inRecord.signature).empty()) {
        OX_ASSERT(false);
        return;
    }
    std::vector<uaUpdateInfo> theReplaced;
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        // A newer package of the same name replaces the older one and its files.
        for (auto theIt = itsUpdateInfos.begin(); theIt != itsUpdateInfos.end();) {
            const bool theSameName = theIt->second.originalFileName == inRecord.originalFileName;
            if (theSameName && !oxStringUtils::equalString(theIt->first, inRecord.signature)) {
                theReplaced.push_back(std::move(theIt->second));
                theIt = itsUpdateInfos.erase(theIt);
            } else {
                ++theIt;
            }
        }
        putUpdateInfo(inRecord);
    }
    // Outside the map lock: a status query never waits for files to be removed.
    for (const uaUpdateInfo& theOld : theReplaced) removePackageFiles(theOld, inRecord);
}

void uaUpdateManager::putUpdateInfo(const uaUpdateInfo& inRecord) {
    oxStMutex theLock(itsUpdateInfoMutex);
    itsUpdateInfos.erase(inRecord.signature);
    itsUpdateInfos.emplace(inRecord.signature, inRecord);
}

bool uaUpdateManager::getUpdateInfo(const std::string& inSignature, uaUpdateInfo& outRecord) {
    oxStMutex theLock(itsUpdateInfoMutex);
    const auto theIt = itsUpdateInfos.find(inSignature);
    if (theIt == itsUpdateInfos.end()) {
        outRecord.updateStatus = uaUpdateStatus_none;
        return false;
    }
    outRecord = theIt->second;
    return true;
}

void uaUpdateManager::setUpdateStatus(const std::string& inSignature, int inStatus) {
    oxStMutex theLock(itsUpdateInfoMutex);
    const auto theIt = itsUpdateInfos.find(inSignature);
    if (theIt != itsUpdateInfos.end()) theIt->second.updateStatus = inStatus;
}

uaUpdateManager::RecordMap uaUpdateManager::getUpdateInfos() {
    oxStMutex theLock(itsUpdateInfoMutex);
    return itsUpdateInfos;
}

void uaUpdateManager::removePackageFiles(const uaUpdateInfo& inRecord, const uaUpdateInfo& inKept) {
    // A record from before may name files elsewhere (an older agent kept them in the shared
    // temporary directory): those are not the agent's to remove.
    if (inRecord.tmpFileName != inKept.tmpFileName && itsWorkDirectory.contains(inRecord.tmpFileName)) {
        itsWorkDirectory.removeFile(oxStream::getFileName(inRecord.tmpFileName));
    }
    if (inRecord.tmpDirName != inKept.tmpDirName && itsWorkDirectory.contains(inRecord.tmpDirName)) {
        itsWorkDirectory.removeTree(oxStream::getFileName(inRecord.tmpDirName));
    }
}

// ---- The record file ----

std::string uaUpdateManager::getRecordFilePath() const { return oxStream::joinPath(itsTempDirectory, kRecordFileName); }

void uaUpdateManager::loadUpdateInfos(RecordMap& ioRecords) {
    std::string theContent;
    if (!readTrustedFile(getRecordFilePath(), theContent)) return;
    TiXmlDocument theDocument;
    theDocument.Parse(theContent.c_str());
    if (theDocument.Error()) {
        oxInfoLog::log(2, "Update records in \"%s\" ignored: %s", getRecordFilePath().c_str(), theDocument.ErrorDesc());
        return;
    }
    const TiXmlElement* theUpdates = theDocument.FirstChildElement("updates");
    if (theUpdates == nullptr) return;
    for (const TiXmlElement* theElement = theUpdates->FirstChildElement(); theElement != nullptr;
         theElement = theElement->NextSiblingElement()) {
        uaUpdateInfo theRecord;
        if (readRecord(theElement, theRecord)) ioRecords[theRecord.signature] = theRecord;
    }
}

void uaUpdateManager::saveUpdateInfos(const RecordMap& inRecords) {
    if (inRecords.empty()) return;
    try {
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
        // The temporary directory is shared: a link planted at the record file's name
        // must be replaced, not written through.
        if (oxXMLUtil::printDocument(&theDocument, theText) && uaReplaceFile(getRecordFilePath(), theText)) {
            return;
        }
    } catch (const std::exception& inException) {
        oxInfoLog::log(0, "Unable to save the update records: %s", inException.what());
        return;
    }
    oxInfoLog::log(0, "Unable to save the update records to \"%s\".", getRecordFilePath().c_str());
}

void uaUpdateManager::removeUpdateInfoFile() {
    const std::string thePath = getRecordFilePath();
    if (oxStream::fileExists(thePath)) oxStream::removeFile(thePath);
}

void uaUpdateManager::loadAndRemoveRecordFile() {
    try {
        RecordMap theRecords;
        loadUpdateInfos(theRecords);
        oxStMutex theLock(itsUpdateInfoMutex);
        for (auto& [theKey, theRecord] : theRecords) itsUpdateInfos[theKey] = theRecord;
    } catch (const std::exception& inException) {
        oxInfoLog::log(2, "Unable to load the update records: %s", inException.what());
    }
    removeUpdateInfoFile();
}

void uaUpdateManager::saveRecordFile() { saveUpdateInfos(getUpdateInfos()); }

// ---- Settings ----

std::string uaUpdateManager::getSigningKey() const {
    return itsSettings.signingKey ? itsSettings.signingKey() : std::string(kDefaultUpdateSigningKey);
}

std::string uaUpdateManager::getLocalPackageDirectory() const {
    return itsSettings.localPackageDirectory ? itsSettings.localPackageDirectory() : itsTempDirectory;
}

bool uaUpdateManager::openWorkDirectory(const std::string& inPath, oxErrorMessage& ioError) {
    return itsWorkDirectory.open(inPath, ioError);
}

std::string uaUpdateManager::getWorkDirectoryPath() { return itsWorkDirectory.getPath(); }

bool uaUpdateManager::ensureWorkDirectory(oxErrorMessage& ioError) { return itsWorkDirectory.use(ioError); }

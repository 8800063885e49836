#include "uaServer.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxNetResCrashDump.h"
#include "netobjects/uaNResConnect.h"
#include "netobjects/uaNResGetServiceVersion.h"
#include "netobjects/uaNResLogin.h"
#include "netobjects/uaNResUpdate.h"
#include "netobjects/uaNResUpdateServer.h"
#include "netobjects/uaNResUploadPackageInfo.h"
#include "netobjects/uaNResUploadToServer.h"
#include "threads/oxStMutex.h"
#include "threads/oxTimerThread.h"
#include "uaCentralBinding.h"
#include "uaSignature.h"
#include "uaWorkDirectory.h"
#include "util/oxDirectoryChain.h"
#include "util/oxStream.h"
#include "util/oxSystemRoot.h"

namespace {

template <typename Response>
void registerFactory(oxServer::ResponseFactoryMap& ioTable, uint16_t inType, const char* inAssertText) {
    if (!oxInfoLog::isLevelDisabled(6)) OX_ASSERT_TEXT(ioTable.find(inType) == ioTable.end(), inAssertText);
    // The connection handler that calls the factory owns the object.
    ioTable[inType] = [](uint16_t) -> oxNetObject* { return new Response(); };
}

}  // namespace

oxProcessNames uaServer::makeNames() { return oxProcessNames{kDisplayName, kDisplayName, kServiceName}; }

uaServer::uaServer(const oxProcessNames& inNames, uint16_t inPort, int inMaxConnections)
    : oxServer(inNames, inPort, inMaxConnections) {
    const std::string theMark = fmt::format("[{}.{}]", kAgentMajor, kAgentMinor);
    itsVersion += theMark;
    itsFullVersion += theMark;

    uaUpdateManager::Settings theSettings;
    theSettings.stopEvent = getStopEvent();
    // No key while the preference file cannot be read: no package is installed then.
    theSettings.signingKey = [this] {
        return getPreferenceText(kSigningKeyPreference, kDefaultUpdateSigningKey).value_or(std::string());
    };
    theSettings.localPackageDirectory = [this] {
        return getPreferenceText(kLocalPackageDirectoryPreference, oxStream::getTempDirectory())
            .value_or(oxStream::getTempDirectory());
    };
    // The records are read once the data directory is known and held (preRun).
    itsUpdates = std::make_unique<uaUpdateManager>(std::move(theSettings));
}

uaServer::~uaServer() {
    try {
        saveUpdateInfos();
    } catch (...) {
        // Saving is logged inside; nothing may leave a destructor.
    }
}

uaServer* uaServer::instance() { return dynamic_cast<uaServer*>(oxProcess::instance()); }

uaServer& uaServer::requireInstance() {
    uaServer* theServer = instance();
    if (theServer == nullptr) throw oxException(oxErr_internal, "The update agent is not running.");
    return *theServer;
}

int uaServer::run(int argc, char** argv) { return oxServer::run(argc, argv); }

bool uaServer::handleOptions(OptionList& ioOptions) { return oxServer::handleOptions(ioOptions); }

void uaServer::printUsage() {
    oxProcess::printUsage();
    const std::string& theName = oxStream::getApplicationName();
    const std::string theText = "usage: " + theName + " [-ll <level>][-p <port>][-v][-h]\n" +
                                "where:  ll <level> Sets log level. Possible levels from 0 - 5 (default 3).\n"
                                "                   Log level 0 logs only errors, level 5 logs everything.\n"
                                "        v          Prints out version information.\n"
                                "        h          Prints this help screen.\n"
                                "\n"
                                "example: " +
                                theName + " -ll 5\n\n";
    std::fwrite(theText.data(), 1, theText.size(), stdout);
    std::fflush(stdout);
}

void uaServer::preRun() {
    if (getUid() != 0) throw oxException(oxErr_environment, "$n must be run as root", 'n', kDisplayName);
    setupDataDirectory();
    // Nothing is changed or made in the data directory before it is known that its path
    // leads where it did when it was checked: a user who could change a directory on the
    // way could turn it to any directory (chmod would make /etc private). From here on its
    // files are reached below the directory held, and none while the way is not safe.
    const bool theDataSafe = checkDataDirectory();
    if (theDataSafe) {
        makeDataPrivate();
    } else {
        leaveDataDirectoryAlone();
    }
    oxServer::preRun();
    // The packages and their records lie where only root can reach them, below the data
    // directory held: never in the shared temporary directory, where another user could
    // put a directory or a link of their own in their place. Below a data directory that
    // is not safe nothing is made or read, and checkDataDirectory has said why.
    oxErrorMessage theError;
    if (!itsUpdates->openDataDirectory(itsDataDirectory, theError) && theDataSafe) {
        oxInfoLog::log(0, "%s Uploads and installations are refused until it is repaired.", theError.getText().c_str());
    }
    loadUpdateInfos();
    // Installers that an agent before left running are looked at now and then, so that
    // their packages' records and directories are settled without waiting for a request.
    if (itsUpdates->watchesInstallers()) {
        startWorkerThread(new oxTimerThread([this] { itsUpdates->checkInstallers(); }, kInstallerCheckMs),
                          "InstallerWatchThread");
    }
    const std::optional<std::string> theKey = getPreferenceText(kSigningKeyPreference, kDefaultUpdateSigningKey);
    if (!theKey) {
        oxInfoLog::log(0,
                       "The preference file has not been read: there is no \"%s\" until it is, and every "
                       "package will be refused.",
                       kSigningKeyPreference);
    } else if (!uaIsValidSigningKey(*theKey)) {
        oxInfoLog::log(0, "The preference \"%s\" holds no RSA public key: every package will be refused.",
                       kSigningKeyPreference);
    }
    // A preference file that cannot be read now says at start that no peer gets in.
    itsAllowedAddresses.read(getPreferences());
    registerResponseFactories();
}

void uaServer::postRun() {
    stopListening();
    if (!itsRequestsUnderWay->waitUntilNone(kStopAnswerMs)) {
        oxInfoLog::log(2, "The stop did not wait longer for the answers of %zu upload(s) or installation(s).",
                       itsRequestsUnderWay->count());
    }
    oxServer::postRun();
}

bool uaServer::checkDataDirectory() {
    const oxDirectoryChain::Result theChain = holdDataDirectory();
    if (theChain.isSafe()) return true;
    oxInfoLog::log(0,
                   "The data directory \"%s\" is not safe: \"%s\" %s. Nothing is read, made or written in it, and "
                   "logins, uploads and installations are refused until it is repaired.",
                   getDataPath().c_str(), theChain.directory.c_str(), theChain.reason().c_str());
    return false;
}

void uaServer::backupAppliance(bool inFull, uaBackupFile& outFile) {
    uaApplianceBackup(itsBackupMutex).backup(inFull, outFile);
}

void uaServer::restoreAppliance(const std::vector<uaBackupFile>& inFiles) {
    uaApplianceBackup(itsBackupMutex).restore(inFiles);
}

std::optional<std::string> uaServer::getPreferenceText(const char* inKey, const std::string& inDefault) {
    oxPreferences& thePreferences = getPreferences();
    oxStMutex theLock(thePreferences.itsMutex);
    // While the file cannot be read the settings read last stand; when none ever were (the
    // file damaged or not one root may trust from the start, the data directory not safe),
    // nothing is known, not even that the default applies.
    if (!thePreferences.readStore()) return std::nullopt;
    std::string theValue;
    return thePreferences.itsStore.getProperty(inKey, theValue) && !theValue.empty() ? theValue : inDefault;
}

bool uaServer::isPeerAllowed(const oxIPv6& inPeer) {
    const std::optional<std::string> theList = itsAllowedAddresses.read(getPreferences());
    return theList && uaCentralBinding::isAddressAllowed(*theList, inPeer);
}

void uaServer::registerResponseFactories() {
    ResponseFactoryMap& theTable = getResponseFactory();
    registerFactory<uaNResLogin>(theTable, uaNResLogin::uaNResLogin_type,
                                 "itsResponseFactory.find(uaNResLogin::uaNResLogin_type) == itsResponseFactory.end()");
    registerFactory<uaNResConnect>(
        theTable, uaNResConnect::uaNResConnect_type,
        "itsResponseFactory.find(uaNResConnect::uaNResConnect_type) == itsResponseFactory.end()");
    registerFactory<oxNetResCrashDump>(theTable, oxNOT_CrashDump,
                                       "itsResponseFactory.find(oxNetResCrashDump::oxNetResCrashDump_type) == "
                                       "itsResponseFactory.end()");
    registerFactory<uaNResUpdate>(
        theTable, uaNResUpdate::uaNResUpdate_type,
        "itsResponseFactory.find(uaNResUpdate::uaNResUpdate_type) == itsResponseFactory.end()");
    registerFactory<uaNResUploadToServer>(
        theTable, uaNResUploadToServer::uaNResUploadToServer_type,
        "itsResponseFactory.find(uaNResUploadToServer::uaNResUploadToServer_type) == itsResponseFactory.end()");
    registerFactory<uaNResUploadPackageInfo>(
        theTable, uaNResUploadPackageInfo::uaNResUploadPackageInfo_type,
        "itsResponseFactory.find(uaNResUploadPackageInfo::uaNResUploadPackageInfo_type) == itsResponseFactory.end()");
    registerFactory<uaNResUpdateServer>(
        theTable, uaNResUpdateServer::uaNResUpdateServer_type,
        "itsResponseFactory.find(uaNResUpdateServer::uaNResUpdateServer_type) == itsResponseFactory.end()");
    registerFactory<uaNResGetServiceVersion>(
        theTable, uaNResGetServiceVersion::uaNResGetServiceVersion_type,
        "itsResponseFactory.find(uaNResGetServiceVersion::uaNResGetServiceVersion_type) == itsResponseFactory.end()");
}

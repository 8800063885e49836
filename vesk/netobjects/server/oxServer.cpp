#include "netobjects/server/oxServer.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "debug/oxAssert.h"
#include "debug/oxDumper.h"
#include "debug/oxInfoLog.h"
#include "debug/oxLogTally.h"
#include "debug/oxLogTallyWriter.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "messages/oxMessage.h"
#include "messages/oxResourceError.h"
#include "net/oxNetEndpoint.h"
#include "net/oxSecureTCPEndpoint.h"
#include "net/oxServedConnection.h"
#include "netobjects/oxNetObjectHandler.h"
#include "threads/oxStMutex.h"
#include "threads/oxThread.h"
#include "threads/oxTimerThread.h"
#include "util/oxBuildInfo.h"
#include "util/oxClock.h"
#include "util/oxDirectoryChain.h"
#include "util/oxFileDescriptor.h"
#include "util/oxProperties.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"
#include "util/oxSysUtil.h"
#include "util/oxSystemRoot.h"
#include "util/oxTrustedFile.h"

namespace {

constexpr unsigned kDataDirectoryMode = 0755;
constexpr uint32_t kMaxLogLevel = 7;
constexpr uint32_t kMaxLogDestination = 3;
constexpr uint32_t kNoUpperLimit = 0xFFFFFFFF;
// Connect and Login are small: a peer needs no large packet before its login.
constexpr uint32_t kDefaultMaxPacketSizeBeforeLogin = 64 * 1024;
constexpr uint32_t kMinPacketSizeBeforeLogin = 1024;
constexpr uint32_t kDefaultLoginGraceTime = 60;
constexpr uint32_t kMaxLoginGraceTime = 86400;
constexpr uint32_t kDefaultConnectGraceTime = 10;
// Allocations from this size on are mappings of their own.
constexpr uint32_t kLargeBlockSize = 256 * 1024;
// Keys whose values never reach a log line in clear: the named secrets of both daemons,
// and any key whose name says it holds a password, secret, fingerprint, community or the
// web daemon's password key pieces ("CryptorKeyPieceA", "CryptorFixedIV").
constexpr std::array<const char*, 5> kSecretKeys = {"FingerPrint", "Password", "AzureClientSecret", "DatabasePassword",
                                                    "RADIUSSharedSecret"};
constexpr std::array<const char*, 5> kSecretKeyParts = {"PASSWORD", "SECRET", "FINGERPRINT", "COMMUNITY", "CRYPTOR"};

uint32_t readMaxCurrentConnections(const oxProperties& inStore, uint32_t inDefault) {
    return inStore.getUInt("MaxCurrentConnections", inDefault, 1, kNoUpperLimit);
}

uint32_t readPerAddressBeforeLogin(const oxProperties& inStore) {
    return inStore.getUInt(oxServer::kPerAddressBeforeLoginKey, oxServer::kDefaultPerAddressBeforeLogin, 1,
                           kNoUpperLimit);
}

}  // namespace

oxServer::oxServer(const oxProcessNames& inNames, uint16_t inPort, int32_t inMaxConnections)
    : oxDaemon(inNames), itsMaxConnections(inMaxConnections), itsPort(inPort) {}

oxServer::~oxServer() {
    // A thread object stops and joins its thread when deleted.
    for (auto theThread = itsWorkerThreads.rbegin(); theThread != itsWorkerThreads.rend(); ++theThread) {
        delete *theThread;
    }
    for (oxThread* theThread : itsConnectionThreads) delete theThread;
    // Both read this object's preference file.
    if (itsChannelSettingsInstalled) oxSecureTCPEndpoint::setSettingsSource(nullptr);
    if (itsDumperSettingsInstalled) gDumper.setSettings({});
}

// ------------------------------------------------------------------ options

bool oxServer::handleOptions(OptionList& ioOptions) {
    for (auto theOption = ioOptions.begin(); theOption != ioOptions.end(); ++theOption) {
        const std::string& theWord = theOption->word;
        if (theOption->used || theWord.size() < 2 || theWord[0] != '-') continue;
        switch (oxStringUtils::toUpper(theWord[1])) {
            case '4':
                theOption->used = true;
                itsAddressFamily = 2;
                break;
            case '6':
                theOption->used = true;
                itsAddressFamily = 10;
                break;
            case 'A':
                if (!handleAddressOption(ioOptions, theOption)) return false;
                break;
            case 'D': {
                // "-dl<level>" is the generic debug-level option.
                if (theWord.size() == 4 && oxStringUtils::toUpper(theWord[2]) == 'L') break;
                std::string theDirectory;
                if (!getOptionArgument(2, ioOptions, theOption, theDirectory)) {
                    logMissingArgument("d");
                    return false;
                }
                // Absolute from the start: the directory checks take no relative path,
                // and the daemon's working directory may change.
                itsDataPath = oxStream::makeAbsolutePath(theDirectory);
                break;
            }
            case 'P':
                if (!handlePortOption(ioOptions, theOption)) return false;
                break;
            default:
                break;
        }
    }
    return oxProcess::handleOptions(ioOptions);
}

bool oxServer::handleAddressOption(OptionList& ioList, OptionList::iterator& ioCurrent) {
    std::string theText;
    if (!getOptionArgument(2, ioList, ioCurrent, theText)) {
        logMissingArgument("a");
        return false;
    }
    oxIPv6 theAddress;
    if (theText.empty() || !theAddress.fromString(theText) || !theAddress.isLegal()) {
        logIncorrectArgument("a");
        return false;
    }
    itsAddress = theAddress;
    return true;
}

bool oxServer::handlePortOption(OptionList& ioList, OptionList::iterator& ioCurrent) {
    std::string theText;
    if (!getOptionArgument(2, ioList, ioCurrent, theText)) {
        logMissingArgument("p");
        return false;
    }
    uint16_t thePort = 0;
    if (!oxStringUtils::toUInt16(theText.c_str(), thePort) || thePort == 0) {
        logIncorrectArgument("p");
        return false;
    }
    itsPort = thePort;
    return true;
}

// ------------------------------------------------------------------ settings

template <typename Result, typename Read>
Result oxServer::readPreference(Read inRead, Result inUnreadable) {
    oxStMutex theLock(itsPreferences.itsMutex);
    if (!itsPreferences.readPreferences()) return inUnreadable;
    return inRead(itsPreferences.itsStore);
}

bool oxServer::isUpdatable() {
    if (isForeground()) return false;
    return readPreference<bool>([](const oxProperties& inStore) { return inStore.getBool("Updatable", true); }, true);
}

bool oxServer::isCrashDumpEnabled() {
    return readPreference<bool>([](const oxProperties& inStore) { return inStore.getBool("CrashDumpEnabled", true); },
                                true);
}

std::string oxServer::getCrashDumpDirectory() {
    // Not from a file that another user may have written: the data directory, which the
    // dumper then refuses as unsafe.
    if (itsDataLeftAlone) return itsDataPath;
    return readPreference<std::string>(
        [this](const oxProperties& inStore) { return inStore.getString("CrashDumpDirectory", itsDataPath); },
        itsDataPath);
}

oxDumpRetention::Limits oxServer::getCrashDumpLimits() {
    const oxDumpRetention::Limits theDefaults;
    return readPreference<oxDumpRetention::Limits>(
        [&theDefaults](const oxProperties& inStore) {
            oxDumpRetention::Limits theLimits;
            theLimits.maxCount = inStore.getUInt("CrashDumpMaxCount", theDefaults.maxCount, 1, kNoUpperLimit);
            theLimits.maxBytes =
                inStore.getUInt("CrashDumpMaxSize", static_cast<uint32_t>(theDefaults.maxBytes), 1, kNoUpperLimit);
            return theLimits;
        },
        theDefaults);
}

uint32_t oxServer::getCrashDumpLevel() {
    return readPreference<uint32_t>(
        [](const oxProperties& inStore) { return inStore.getUInt("CrashDumpLevel", 0, 0, kNoUpperLimit); }, 0);
}

std::string oxServer::getCAFile() {
    return readPreference<std::string>(
        [](const oxProperties& inStore) { return inStore.getString("CAFile", std::string()); }, std::string());
}

uint32_t oxServer::getMaxCurrentConnections() {
    const auto theDefault = static_cast<uint32_t>(itsMaxConnections);
    return readPreference<uint32_t>(
        [theDefault](const oxProperties& inStore) { return readMaxCurrentConnections(inStore, theDefault); },
        theDefault);
}

oxServer::HandlerLimits oxServer::getHandlerLimits() {
    const auto theRead = [](const oxProperties& inStore) {
        return HandlerLimits{
            inStore.getUInt("MaxPacketSize", oxNetPacketLayer::kDefaultMaxPacketSize, 1, kNoUpperLimit),
            inStore.getUInt("MaxPacketSizeBeforeLogin", kDefaultMaxPacketSizeBeforeLogin, kMinPacketSizeBeforeLogin,
                            kNoUpperLimit),
            inStore.getUInt("LoginGraceTime", kDefaultLoginGraceTime, 1, kMaxLoginGraceTime),
            inStore.getUInt("ConnectGraceTime", kDefaultConnectGraceTime, 1, kMaxLoginGraceTime)};
    };
    return readPreference<HandlerLimits>(theRead, theRead(oxProperties()));
}

uint32_t oxServer::readCountingPrefix(const oxProperties& inStore) {
    return inStore.getUInt(kIPv6PrefixLengthKey, oxIPv6::kDefaultCountedPrefixLength, 1, 128);
}

void oxServer::readSlotMeasures(const oxProperties& inStore, oxSlotPolicy::Limits& ioLimits) {
    constexpr auto kDefaultSeconds = static_cast<uint32_t>(oxSlotPolicy::kDefaultLongWaitMs / 1000);
    ioLimits.longWaitMs =
        int64_t{inStore.getUInt(kIdleConnectionTimeKey, kDefaultSeconds, 1, kMaxIdleConnectionTime)} * 1000;
}

void oxServer::noteLogin(const oxIPv6& inPeer) { itsAdmission.noteLogin(inPeer); }

void oxServer::noteFailureBeforeLogin(const oxIPv6& inPeer, EarlyFailure inFailure, const std::string& inCause) {
    itsAdmission.noteFailureBeforeLogin(inPeer, inFailure, inCause);
}

void oxServer::noteEndBeforeLogin(const oxIPv6& inPeer, EarlyEnd inEnd, int64_t inHeldMs) {
    itsAdmission.noteEndBeforeLogin(inPeer, inEnd, inHeldMs);
}

std::string oxServer::getDefaultDataDirectory() { return kDataDirectory; }

void oxServer::applyLogPreferences() {
    // What the file says of the log, read in one look; nothing while it cannot be read or is
    // not there.
    struct LogSettings {
        std::optional<uint32_t> level;
        std::optional<std::string> fileName;
        std::optional<uint32_t> destination;
    };
    std::lock_guard theLock(itsLogSettingsMutex);
    const LogSettings theRead = readPreference<LogSettings>(
        [](const oxProperties& inStore) {
            LogSettings theSettings;
            if (uint32_t theValue = 0; inStore.getProperty("LogLevel", theValue)) theSettings.level = theValue;
            if (std::string theText; inStore.getProperty("LogFileName", theText)) theSettings.fileName = theText;
            if (uint32_t theValue = 0; inStore.getProperty("LogDestination", theValue)) {
                theSettings.destination = theValue;
            }
            return theSettings;
        },
        LogSettings{});
    if (theRead.level && *theRead.level <= kMaxLogLevel && static_cast<int32_t>(*theRead.level) != itsLogLevel) {
        itsLogLevel = static_cast<int32_t>(*theRead.level);
        oxInfoLog::setLevel(static_cast<oxLogLevel>(*theRead.level));
    }
    // A file that another user may have written does not name the file the log goes to.
    if (!itsDataLeftAlone && theRead.fileName && oxStringUtils::compare(*theRead.fileName, itsLogFileName) != 0) {
        itsLogFileName = *theRead.fileName;
        oxInfoLog::setLogFileName(*theRead.fileName);
    }
    if (theRead.destination && *theRead.destination <= kMaxLogDestination &&
        static_cast<int32_t>(*theRead.destination) != itsLogDestination) {
        itsLogDestination = static_cast<int32_t>(*theRead.destination);
        oxInfoLog::setDestination(itsLogDestination);
    }
}

void oxServer::logCheckerCallback() {
    // A data directory held nowhere (its way was not safe) is taken up once it is repaired,
    // so that its files are read again: each judged then as root may trust it.
    if (itsDataDirectory && itsDataDirectory->isHeld() && !itsDataDirectory->open() &&
        itsDataDirectory->check().isSafe()) {
        oxInfoLog::log(1, "The data directory \"%s\" is safe now: its files are read from it again.",
                       itsDataDirectory->getPath().c_str());
    }
    applyLogPreferences();
}

bool oxServer::isSecretKey(const std::string& inKey) {
    for (const char* theKey : kSecretKeys) {
        if (oxStringUtils::compare(inKey, theKey) == 0) return true;
    }
    const std::string theUpper = oxStringUtils::toUpper(inKey);
    return std::any_of(kSecretKeyParts.begin(), kSecretKeyParts.end(),
                       [&theUpper](const char* inPart) { return theUpper.find(inPart) != std::string::npos; });
}

bool oxServer::getMaskedPreferenceText(std::string& outText) {
    oxProperties theCopy;
    if (!itsPreferences.getProperties(theCopy)) return false;
    std::string theKey;
    std::string theValue;
    for (int theIndex = 0; theCopy.getItem(static_cast<unsigned>(theIndex), theKey, theValue); ++theIndex) {
        if (isSecretKey(theKey)) theCopy.setProperty(theKey, kMaskedValue);
    }
    return theCopy.toString(outText, true);
}

// ------------------------------------------------------------------ start-up

void oxServer::makeDataDirectory(const std::string& inParent, const std::string& inName) {
    const std::string thePath = oxStream::joinPath(inParent, inName);
    // Made below the parent held open, and only when no other user could turn the way to
    // it elsewhere.
    oxFileDescriptor theParent;
    const oxDirectoryChain::Result theWay = oxDirectoryChain(::geteuid()).check(inParent, &theParent);
    if (theWay.isSafe()) {
        if (::mkdirat(theParent.get(), inName.c_str(), kDataDirectoryMode) == 0 || errno == EEXIST) return;
    } else if (theWay.fault != oxDirectoryChain::Fault::unreachable &&
               theWay.fault != oxDirectoryChain::Fault::notDirectory) {
        // One that is there already is left to the check of the data directory.
        struct stat theStat {};
        if (::lstat(thePath.c_str(), &theStat) == 0) return;
        throw oxException(oxErr_createDirectory, "Error creating directory \"$f\": \"$d.", 'f', thePath, 'd',
                          theWay.directory + "\" " + theWay.reason());
    }
    throw oxException(oxErr_createDirectory, "Error creating directory \"$f\".", 'f', thePath);
}

void oxServer::setupDataDirectory() {
    if (itsDataPath.empty()) {
        const std::string theBase = oxSystemRoot::path(kDataDirectory);
        makeDataDirectory(oxStream::getDirectory(theBase), oxStream::getFileName(theBase));
        itsDataPath = theBase;
        if (!itsServiceName.empty()) {
            makeDataDirectory(theBase, itsServiceName);
            itsDataPath = oxStream::joinPath(theBase, itsServiceName);
        }
    }
    // Called again by the frame's start-up after a server's own: a directory held stays.
    const std::string theDirectory = oxStream::removeTrailingSeparator(itsDataPath);
    if (!itsDataDirectory || itsDataDirectory->getPath() != theDirectory) {
        itsDataDirectory = std::make_shared<oxHeldDirectory>(theDirectory);
    }
    itsPreferences.setPath(oxStream::joinPath(itsDataPath, itsPreferenceFileName), itsDataDirectory);
}

oxDirectoryChain::Result oxServer::holdDataDirectory() { return itsDataDirectory->hold(::geteuid()); }

oxDirectoryChain::Result oxServer::checkDataDirectoryWay() {
    return itsDataDirectory ? itsDataDirectory->check() : oxDirectoryChain::Result();
}

void oxServer::makeDataPrivate() {
    const std::string theDirectory = oxStream::removeTrailingSeparator(getDataPath());
    // The directory held; unheld, a link in the directory's place is not followed: it
    // could lead to any directory.
    const oxHeldDirectory::Handle theOpened =
        itsDataDirectory->isHeld() ? itsDataDirectory->open()
                                   : std::make_shared<const oxFileDescriptor>(
                                         ::open(theDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!theOpened || !theOpened->isOpen() || ::fchmod(theOpened->get(), kPrivateDirectoryMode) != 0) {
        oxInfoLog::log(0, "Unable to make the data directory \"%s\" private.", theDirectory.c_str());
        if (!theOpened || !theOpened->isOpen()) return;
    }
    // Created empty when missing, so that the first write keeps its mode. One that root
    // may not trust (another user's, or a second name of one) is left as it is: the
    // preference file names it when it is read.
    const std::string thePath = oxStream::joinPath(theDirectory, itsPreferenceFileName);
    oxFileDescriptor theFile;
    const oxTrustedFile::Result theTrust =
        oxTrustedFile(::geteuid())
            .open(theOpened->get(), itsPreferenceFileName, O_RDONLY | O_CREAT, kPrivateFileMode, theFile);
    if (!theTrust.isTrusted()) {
        if (theTrust.fault == oxTrustedFile::Fault::unreachable) {
            oxInfoLog::log(0, "Unable to make the preference file \"%s\" private.", thePath.c_str());
        }
        return;
    }
    if (::fchmod(theFile.get(), kPrivateFileMode) != 0) {
        oxInfoLog::log(0, "Unable to make the preference file \"%s\" private.", thePath.c_str());
    }
}

void oxServer::leaveDataDirectoryAlone() {
    itsDataLeftAlone = true;
    itsPreferences.setReadOnly();
}

void oxServer::logSystemRoot() {
    // Pid file, data directory and the fixed paths all lie below it: the operator must be
    // able to see that in the log.
    const std::string theRoot = oxSystemRoot::getPrefix();
    if (theRoot.empty()) return;
    oxInfoLog::log(1, "System root moved to \"%s\" (%s): the fixed system paths lie below it.", theRoot.c_str(),
                   oxSystemRoot::kVariable);
}

void oxServer::logStartupLines() {
    oxInfoLog::log(5, "Starting %s, version %s", itsName.c_str(), itsFullVersion.c_str());
    oxInfoLog::log(5, "Build date: %s", oxBuildInfo::getBuildDate().c_str());
    oxInfoLog::log(5, "Platform: %s", oxSysUtil::getPlatformText().c_str());
    oxInfoLog::log(5, "Data path: \"%s\"", itsDataPath.c_str());
    oxInfoLog::log(5, "Preference file: \"%s\"", itsPreferences.getPath().c_str());
}

void oxServer::logPreferenceDump() {
    if (oxInfoLog::isLevelDisabled(5)) return;
    if (!itsPreferences.exists()) {
        oxInfoLog::log(5, "Preference file does not exist");
        return;
    }
    std::string theText;
    if (!getMaskedPreferenceText(theText)) {
        oxInfoLog::log(5, "Preference file unable to read content");
        return;
    }
    oxInfoLog::logLines(5, "Preference file content: \n%s", theText.c_str());
}

void oxServer::applyArgumentsPreference() {
    std::string theArguments;
    const bool theHasArguments = readPreference<bool>(
        [&theArguments](const oxProperties& inStore) { return inStore.getProperty("Arguments", theArguments); }, false);
    if (!theHasArguments) return;
    OptionList theOptions;
    for (const std::string& theWord : oxStringUtils::splitWords(theArguments)) {
        theOptions.push_back(Option{theWord, false});
    }
    // A refused option has logged its reason; start-up goes on either way.
    handleOptions(theOptions);
    for (const Option& theOption : theOptions) {
        if (theOption.used) continue;
        oxInfoLog::logMessage(
            0, oxMessage("Unknown argument option \"$a\" found in preference file.", 'a', theOption.word));
    }
}

void oxServer::preRun() {
    // The buffers of large packets are mapped on their own and go back to the system when
    // freed. Without a fixed threshold the allocator raises it to the largest block freed
    // so far, and the arenas of the connection threads then keep such blocks for good.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockSize));
    setupDataDirectory();
    installChannelSettings();
    {
        std::lock_guard theLock(itsLogSettingsMutex);
        itsLogLevel = oxInfoLog::getLevel();
        itsLogDestination = oxInfoLog::getDestination();
        itsLogFileName = oxInfoLog::getLogFileName();
    }
    applyLogPreferences();
    logStartupLines();
    logSystemRoot();
    logPreferenceDump();
    // Options from a file that another user may have written could move the data
    // directory or the log anywhere.
    if (!itsDataLeftAlone) applyArgumentsPreference();
    oxDescriptorBudget::raiseLimit();
    // One prefix counts sources from the first connection to the last.
    fixCountingPrefix(
        readPreference<oxProperties>([](const oxProperties& inStore) { return inStore; }, oxProperties()));
    if (!itsDataLeftAlone) {
        itsPreferences.removeLeftovers();
        itsAdmission.loginAddresses().bindFile(oxStream::joinPath(itsDataPath, kLoginAddressesFileName),
                                               itsDataDirectory);
    }
    // The crash dumper learns from this server's preference file whether it is on and
    // where dumps go.
    gDumper.setSettings({[this] { return isCrashDumpEnabled(); }, [this] { return getCrashDumpDirectory(); },
                         [this] { return getCrashDumpLimits(); }});
    itsDumperSettingsInstalled = true;
    gDumper.initialize();
    startWorkerThread(new oxTimerThread([this] { logCheckerCallback(); }, kLogCheckIntervalMs), "LogCheckerThread");
    // Every counted line of the process is written when its second is over.
    startWorkerThread(new oxLogTallyWriter(), "LogTallyThread");
    // The memory that ended connections left goes back to the system at most once a second,
    // off the accepting thread.
    startWorkerThread(
        new oxTimerThread([this] { itsEnded.trimWhenDue(); }, static_cast<int32_t>(oxEndedThreads::kTrimIntervalMs)),
        "MemoryTrimThread");
}

void oxServer::installChannelSettings() {
    // Every handshake, served or made, reads the secure channel's settings from this
    // server's preference file, so a changed file counts from the next connection on.
    oxSecureTCPEndpoint::setSettingsSource([this] { return oxSecureTCPEndpoint::settingsFrom(itsPreferences); });
    itsChannelSettingsInstalled = true;
}

void oxServer::mainLoop() {
    itsAcceptWake.addEvent(itsStopEvent);
    itsAcceptWake.addEvent(&itsThreadEnded);
    startListening();
    // A source under penalty is turned away as its connection is accepted, before any of
    // the work below.
    itsListener->setAcceptScreen([this](const oxIPv6& inPeer) { return itsAdmission.isSourceAdmitted(inPeer); });
    int theFailuresInARow = 0;
    while (!isStopping()) {
        itsAdmission.descriptors().holdReserve();
        // Taken before the wait, which a thread that ends cuts short: connections that end
        // one after the other must not keep the waiting ones from being accepted.
        removeEndedConnections();
        itsAdmission.lookAtWaitingNewcomers();
        itsAdmission.lookAtRefused();
        std::unique_ptr<oxNetEndpoint> theEndpoint = acceptNext();
        if (!theEndpoint) {
            if (isStopping()) break;
            if (removeEndedConnections()) continue;
            // The wait ended without a connection and without a failure: its time was up (a
            // look is due, which the next round does), or every connection that
            // waited was turned away. Nothing to say, nothing to wait for.
            if (itsListener->getLastError() == 0) continue;
            handleFailedAccept();
            // A failure that lasts (no descriptor left) leaves the listener readable: without
            // a pause the loop would spin and flood the log. The stop, or a connection that
            // ends and so gives descriptors back, ends the pause.
            if (++theFailuresInARow > 1) oxThread::waitUntilSet(kAcceptRetryPauseMs, &itsAcceptWake);
            continue;
        }
        theFailuresInARow = 0;
        handleRound(std::move(theEndpoint));
    }
    itsAdmission.settleAtStop();
}

bool oxServer::removeEndedConnections() {
    if (!itsThreadEnded.testAndReset()) return false;
    removeFinishedWorkers();
    itsAdmission.noteSlotFreed();
    return true;
}

int32_t oxServer::msUntilDue() const { return itsAdmission.msUntilDue(oxClock::monotonicMilliseconds()); }

std::unique_ptr<oxNetEndpoint> oxServer::acceptNext() {
    std::unique_ptr<oxNetEndpoint> theEndpoint = acceptWithin(msUntilDue(), true);
    // A connection thread that ends cuts the wait short, and with many ending one after the
    // other it would do so every time: a connection that waits already is taken all the same.
    if (!theEndpoint && itsThreadEnded.isSet() && !isStopping()) theEndpoint = acceptWithin(0, false);
    return theEndpoint;
}

std::unique_ptr<oxNetEndpoint> oxServer::acceptWithin(int32_t inMs, bool inWakeable) {
    const int32_t theTimeout = itsListener->itsTimeout;
    if (inMs >= 0) itsListener->itsTimeout = inMs;
    if (!inWakeable) itsListener->setCancelEvent(nullptr);
    std::unique_ptr<oxNetEndpoint> theEndpoint = itsListener->accept();
    if (!inWakeable) itsListener->setCancelEvent(&itsAcceptWake);
    itsListener->itsTimeout = theTimeout;
    // An accepted endpoint starts with the listener's time-out.
    if (theEndpoint) theEndpoint->itsTimeout = theTimeout;
    return theEndpoint;
}

void oxServer::handleFailedAccept() {
    if (!oxResourceError::isDescriptorShortage(itsListener->getLastError())) {
        oxInfoLog::logText(1,
                           std::string("Unexpected error while accepting endpoint. Unable to establish a connection."));
        return;
    }
    itsAdmission.descriptors().acceptWithReserve(*itsListener, [this](std::unique_ptr<oxNetEndpoint> inEndpoint) {
        const std::string thePeer = inEndpoint->itsRemoteAddress.toString(true);
        refuseForShortage(std::move(inEndpoint), thePeer, oxResourceError::descriptors());
    });
}

void oxServer::startListening() {
    const std::string thePort = std::to_string(itsPort);
    oxInfoLog::logMessage(4, oxMessage("Starting listening on port [$p].", 'p', thePort));
    auto theListener = std::make_unique<oxSecureTCPEndpoint>(&itsAcceptWake, -1, itsCompression);
    theListener->itsAddressFamily = itsAddressFamily;
    // A burst of connections (peers that never log in among them) must not fill a short
    // queue: a central server's connection beyond it would wait for its retransmissions.
    // The system's limit (net.core.somaxconn) decides how long it is.
    theListener->itsListenBacklog = oxIPEndpoint::kLargestListenBacklog;
    oxSecureTCPEndpoint& theSecureListener = *theListener;
    itsListener = std::move(theListener);
    const uint16_t theResult = theSecureListener.startListen(itsPort, itsAddress);
    if (theResult == oxErr_cryptoInit) {
        throw oxException(oxErr_cryptoInit, "Unable to initialize crypting library. Random device not readable.");
    }
    if (theResult != oxErr_noError)
        throw oxException(oxErr_netConnect, "Unable to create endpoint. Port might be in use.");
    noteListeningStarted(1, theSecureListener);
    logListeningStack(theSecureListener.itsAddressFamily);
}

void oxServer::noteListeningStarted(oxLogLevel inLevel, const oxIPEndpoint& inListener) {
    std::string theAddresses;
    for (const std::string& theAddress : inListener.getListenAddresses()) {
        theAddresses += (theAddresses.empty() ? "[" : ", [") + theAddress + "]";
    }
    oxInfoLog::logMessage(inLevel, oxMessage("Listening started on port [$p]. Addresses: $a.", 'p',
                                             std::to_string(itsPort), 'a', theAddresses));
    itsListening = true;
}

void oxServer::logListeningStack(int32_t inFamily) {
    if (inFamily == AF_INET) {
        oxInfoLog::logText(5, std::string("Endpoint is listening to IPv4 only."));
    } else if (inFamily == AF_INET6) {
        oxInfoLog::logText(5, std::string("Endpoint is listening to IPv6 only."));
    } else {
        oxInfoLog::logText(5, std::string("Endpoint is not listening to any specific IP stack, presumably listening "
                                          "to both IPv4 and IPv6"));
    }
}

oxSlotPolicy::Limits oxServer::getSlotLimits() {
    // Asked for every accepted connection: the preference file is looked at once.
    const auto theDefault = static_cast<uint32_t>(itsMaxConnections);
    oxSlotPolicy::Limits theLimits = readPreference<oxSlotPolicy::Limits>(
        [theDefault](const oxProperties& inStore) {
            oxSlotPolicy::Limits theRead{readMaxCurrentConnections(inStore, theDefault),
                                         readPerAddressBeforeLogin(inStore)};
            readSlotMeasures(inStore, theRead);
            return theRead;
        },
        {theDefault, kDefaultPerAddressBeforeLogin});
    theLimits.reserved = oxSlotPolicy::tenthReserved(theLimits.total);
    theLimits.ipv6PrefixLength = getCountingPrefix();
    theLimits.beforeLogin = &itsAdmission.loginSlotChoice();
    return theLimits;
}

oxSlotPolicy::Peer oxServer::describePeer(const oxIPv6& inPeer) {
    return {inPeer, itsAdmission.loginAddresses().contains(inPeer), false};
}

bool oxServer::isPeerAllowed(const oxIPv6&) { return true; }

void oxServer::visitConnectionThreads(const std::function<void(oxThread*)>& inVisit) {
    oxStMutex theLock(itsMutex);
    for (oxThread* theThread : itsConnectionThreads) inVisit(theThread);
}

void oxServer::handleRound(std::unique_ptr<oxNetEndpoint> inFirst) {
    std::vector<std::unique_ptr<oxNetEndpoint>> theAccepted;
    theAccepted.push_back(std::move(inFirst));
    // Every connection that waits by now is taken: none waits unseen in the listening queue
    // behind the work for the others.
    while (theAccepted.size() < kAcceptRound) {
        std::unique_ptr<oxNetEndpoint> theNext = acceptWithin(0, false);
        if (!theNext) break;
        theAccepted.push_back(std::move(theNext));
    }
    itsAdmission.admitRound(std::move(theAccepted));
}

void oxServer::refuseOnThread(std::unique_ptr<oxNetEndpoint> inEndpoint, const std::string& inPeerText) {
    const ThreadMaker theMaker = [&] { return makeRefusalThread(std::move(inEndpoint)); };
    if (std::unique_ptr<oxThread> theRefusal = makeThread(theMaker, inEndpoint, inPeerText)) {
        addAndStart(std::move(theRefusal));
    }
}

void oxServer::serveConnection(oxAdmission::Newcomer&& inNewcomer) {
    oxAdmission::Newcomer theNewcomer = std::move(inNewcomer);
    const ThreadMaker theMaker = [&] { return makeConnectionThread(theNewcomer); };
    std::unique_ptr<oxThread> theThread = makeThread(theMaker, theNewcomer.endpoint, theNewcomer.peerText);
    if (!theThread) return;
    oxInfoLog::logMessage(itsConnectionLogLevel,
                          oxMessage("Starting net handler for [$d].", 'd', theNewcomer.peerText));
    addAndStart(std::move(theThread));
}

std::unique_ptr<oxThread> oxServer::makeThread(const ThreadMaker& inMaker, std::unique_ptr<oxNetEndpoint>& ioEndpoint,
                                               const std::string& inPeerText) {
    try {
        return inMaker();
    } catch (const oxException& inError) {
        // The maker leaves the endpoint here when the thread gets no descriptor.
        if (!oxResourceError::isDescriptorError(inError.errorMessage) || !ioEndpoint) throw;
        refuseForShortage(std::move(ioEndpoint), inPeerText, inError);
        itsAdmission.descriptors().noteShortage(1);
        return nullptr;
    }
}

void oxServer::refuseForShortage(std::unique_ptr<oxNetEndpoint> inEndpoint, const std::string& inPeerText,
                                 const oxException& inError) {
    oxInfoLog::logMessage(itsConnectionLogLevel,
                          oxMessage("Connection request from [$d] refused: $e", 'd', inPeerText, 'e', inError.what()));
    refuseForResources(std::move(inEndpoint), inError);
}

void oxServer::refuseForResources(std::unique_ptr<oxNetEndpoint>, const oxException&) {}

void oxServer::addAndStart(std::unique_ptr<oxThread> inThread) {
    oxThread& theStarted = *inThread;
    // A connection that ends wakes the accept loop, which removes it at once.
    if (auto* theConnection = dynamic_cast<oxServedConnection*>(&theStarted)) {
        theConnection->setEndHook([this] { itsThreadEnded.set(); });
        // A client can break its connections off at will: counted, not a line each.
        theConnection->setBrokenHook([this](const oxIPv6& inClient, const std::string& inCause) {
            itsAdmission.refusals().note(oxRefusalLog::Kind::brokenByClient, inClient, inCause);
        });
    }
    addWorkerThread(inThread.release());
    if (auto* theHandler = dynamic_cast<oxNetObjectHandler*>(&theStarted)) {
        theHandler->setIncomingDisabled(itsIncomingDisabled);
    }
    try {
        theStarted.start();
    } catch (...) {
        // A thread that never ran is never found finished: it would hold its slot for good.
        removeWorkerThread(&theStarted);
        delete &theStarted;
        throw;
    }
}

std::unique_ptr<oxNetObjectHandler> oxServer::makeNetObjectHandler(std::unique_ptr<oxNetEndpoint>&& inEndpoint) {
    auto theHandler = std::make_unique<oxNetObjectHandler>(oxThread::getCurrentThread(), std::move(inEndpoint),
                                                           itsCompression, oxNetObjectHandler::kDefaultMaxPacket);
    // The secure handshake runs on the connection's own thread, so that a silent client
    // never holds up the accept loop.
    theHandler->setServerHandshake(true);
    const HandlerLimits theLimits = getHandlerLimits();
    theHandler->setMaxIncomingPacketSize(theLimits.maxPacketSize);
    theHandler->setLoginLimits(theLimits.maxPacketSizeBeforeLogin,
                               static_cast<int32_t>(theLimits.loginGraceTime * 1000),
                               static_cast<int32_t>(theLimits.connectGraceTime * 1000));
    theHandler->setServerSettings(this);
    // The handshake waits on the handler's own stop, not on the accept loop's wake-up:
    // another connection that ends must not cut it off.
    if (oxNetEndpoint* theEndpoint = theHandler->getNetEndpoint())
        theEndpoint->setCancelEvent(theHandler->getStopEvent());
    return theHandler;
}

std::unique_ptr<oxThread> oxServer::makeConnectionThread(oxAdmission::Newcomer& ioNewcomer) {
    std::unique_ptr<oxNetObjectHandler> theHandler = makeNetObjectHandler(std::move(ioNewcomer.endpoint));
    theHandler->setFactoryTable(itsResponseFactory);
    return theHandler;
}

std::unique_ptr<oxThread> oxServer::makeRefusalThread(std::unique_ptr<oxNetEndpoint>&& inEndpoint) {
    std::unique_ptr<oxNetObjectHandler> theHandler = makeNetObjectHandler(std::move(inEndpoint));
    theHandler->setRefusal(oxErr_tooManyConnections);
    return theHandler;
}

void oxServer::setIncomingDisabled(bool inDisabled) {
    oxStMutex theLock(itsMutex);
    itsIncomingDisabled = inDisabled;
    for (oxThread* theThread : itsConnectionThreads) {
        auto* theHandler = dynamic_cast<oxNetObjectHandler*>(theThread);
        OX_ASSERT(theHandler != nullptr);
        if (theHandler) theHandler->setIncomingDisabled(inDisabled);
    }
}

void oxServer::postRun() {
    stopWorkerThreads();
    if (itsListening)
        oxInfoLog::logMessage(1, oxMessage("Listening stopped on port [$p].", 'p', std::to_string(itsPort)));
    stopConnectionThreads();
    itsListener.reset();
    itsAdmission.closeRefused();
    // Nothing notes any more: what every tally of the process has counted is written now.
    oxLogTally::writeDueLines(true);
}

void oxServer::stopListening() {
    if (itsListening)
        oxInfoLog::logMessage(1, oxMessage("Listening stopped on port [$p].", 'p', std::to_string(itsPort)));
    itsListening = false;
    itsListener.reset();
}

bool oxServer::waitForConnections(int64_t inDeadlineMs) {
    for (;;) {
        const int64_t theNow = oxClock::monotonicMilliseconds();
        itsAdmission.lookAtLingering(theNow);
        // Reset before the look: a thread that ends after it sets the event again.
        itsThreadEnded.testAndReset();
        bool theEnded = false;
        {
            oxStMutex theLock(itsMutex);
            theEnded = std::all_of(itsConnectionThreads.begin(), itsConnectionThreads.end(), hasThreadEnded);
        }
        if (theEnded && itsAdmission.lingering() == 0) return true;
        if (theNow >= inDeadlineMs) return theEnded;
        int64_t theWait = inDeadlineMs - theNow;
        if (const int32_t theLook = itsAdmission.msUntilLingeringLook(theNow); theLook >= 0)
            theWait = std::min<int64_t>(theWait, theLook);
        oxThread::waitUntilSet(static_cast<int32_t>(std::min<int64_t>(theWait, INT32_MAX)), &itsThreadEnded);
    }
}

void oxServer::preListen() {}

bool oxServer::isCompressionAllowed() { return false; }

// ------------------------------------------------------------------ worker threads

void oxServer::startWorkerThread(oxThread* inThread, const char* inName) {
    OX_ASSERT(inThread);
    if (inThread == nullptr) return;
    {
        oxStMutex theLock(itsMutex);
        OX_ASSERT(std::find(itsWorkerThreads.begin(), itsWorkerThreads.end(), inThread) == itsWorkerThreads.end());
        itsWorkerThreads.push_back(inThread);
        inThread->setName(inName);
    }
    oxInfoLog::log(5, "Starting %s", inName);
    inThread->start();
    oxInfoLog::log(5, "%s started", inName);
}

void oxServer::stopWorkerThreads() {
    std::vector<oxThread*> theWorkers = takeThreads(itsWorkerThreads);
    std::reverse(theWorkers.begin(), theWorkers.end());
    stopAndDelete(theWorkers);
    oxStMutex theLock(itsMutex);
    OX_ASSERT(itsWorkerThreads.empty());
}

std::vector<oxThread*> oxServer::takeThreads(std::vector<oxThread*>& ioList) {
    std::vector<oxThread*> theThreads;
    oxStMutex theLock(itsMutex);
    theThreads.swap(ioList);
    return theThreads;
}

void oxServer::stopAndDelete(const std::vector<oxThread*>& inThreads) {
    // Outside itsMutex: a thread that asks the server something on its way out must not
    // wait for the thread that waits for it.
    for (oxThread* theThread : inThreads) {
        theThread->stopAndJoin(0);
        delete theThread;
    }
}

size_t oxServer::getBackgroundWorkerCount() {
    oxStMutex theLock(itsMutex);
    return itsWorkerThreads.size();
}

void oxServer::addWorkerThread(oxThread* inThread) {
    OX_ASSERT(inThread);
    if (inThread == nullptr) return;
    oxStMutex theLock(itsMutex);
    itsConnectionThreads.push_back(inThread);
}

bool oxServer::hasThreadEnded(const oxThread* inThread) {
    // A connection says so itself (it has ended before its thread is stopped); any other
    // thread by its finished event.
    const auto* theConnection = dynamic_cast<const oxServedConnection*>(inThread);
    return theConnection != nullptr ? theConnection->hasEnded() : inThread->getFinishedEvent()->isSet();
}

uint32_t oxServer::getWorkerCount() {
    oxStMutex theLock(itsMutex);
    return static_cast<uint32_t>(itsConnectionThreads.size());
}

void oxServer::removeFinishedWorkers() {
    std::vector<oxThread*> theEnded;
    {
        oxStMutex theLock(itsMutex);
        // Sorted into two new lists (the running ones in their order): plain appends, no
        // partition of the list in place.
        std::vector<oxThread*> theRunning;
        theRunning.reserve(itsConnectionThreads.size());
        for (oxThread* theThread : itsConnectionThreads) {
            (hasThreadEnded(theThread) ? theEnded : theRunning).push_back(theThread);
        }
        itsConnectionThreads.swap(theRunning);
    }
    if (theEnded.empty()) return;
    const int64_t theNow = oxClock::monotonicMilliseconds();
    for (oxThread* theThread : theEnded) {
        if (const auto* theConnection = dynamic_cast<const oxServedConnection*>(theThread)) {
            itsAdmission.noteConnectionEnded(*theConnection, theNow);
        }
    }
    // Joined and deleted here: a worker that deleted them for this thread would fall behind a
    // flood and hold their parent's list of children, which every thread start and end walks,
    // ever longer. What they left goes back to the system on the worker.
    itsEnded.take(std::move(theEnded));
    itsEnded.deleteTaken(false);
}

bool oxServer::removeWorkerThread(oxThread* inThread) {
    oxStMutex theLock(itsMutex);
    auto theEntry = std::find(itsConnectionThreads.begin(), itsConnectionThreads.end(), inThread);
    if (theEntry == itsConnectionThreads.end()) return false;
    itsConnectionThreads.erase(theEntry);
    return true;
}

void oxServer::stopConnectionThreads() { stopAndDelete(takeThreads(itsConnectionThreads)); }

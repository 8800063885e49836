#include "xmlServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/oxCryptor.h"
#include "debug/oxInfoLog.h"
#include "front/mySimpleHandler.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "messages/oxMessage.h"
#include "net/oxStopLinger.h"
#include "net/oxTCPEndpoint.h"
#include "protocols/oxNegotiateAuth.h"
#include "requests/xmlRefusal.h"
#include "sessions/xmlSessionManager.h"
#include "threads/oxStMutex.h"
#include "threads/oxThread.h"
#include "util/oxAllowListSetting.h"
#include "util/oxClock.h"
#include "util/oxProperties.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"
#include "util/oxSystemRoot.h"

namespace {

constexpr const char* kListeningText = "Starting listening on port [$p].";
constexpr const char* kListenFailedText = "Unable to create endpoint. Port might be in use.";

// A comma-separated list of the preferences into its parser; items that it refuses are
// logged as errors, and start-up goes on without them. A list that cannot be read allows
// no one (an empty text).
template <typename List>
void readList(const oxProperties& inPreferences, bool inReadable, const char* inKey, const char* inDefault,
              const char* inRefusalTemplate, const char* inName, List& outList) {
    const std::string theText = oxAllowListSetting(inKey, inDefault).take(inReadable, inPreferences).value_or("");
    std::vector<std::string> theRefused;
    outList.parse(theText, theRefused);
    for (const std::string& theItem : theRefused) oxInfoLog::logMessage(0, oxMessage(inRefusalTemplate, 'a', theItem));
    oxInfoLog::log(5, "%s: \"%s\"", inName, theText.c_str());
}

}  // namespace

oxProcessNames xmlServer::makeNames() { return oxProcessNames{kDisplayName, kDisplayName, kServiceName}; }

xmlServer::xmlServer(const oxProcessNames& inNames, uint16_t inPort, int32_t inMaxConnections)
    : oxServer(inNames, inPort, inMaxConnections), itsHandlerSettings(std::make_shared<myHTTPHandler::Settings>()) {
    itsConnectionLogLevel = 5;
}

std::string xmlServer::getLocalSocketPath() { return oxSystemRoot::path(kLocalSocketPath); }

// ------------------------------------------------------------------ options and usage

bool xmlServer::handleOptions(OptionList& ioOptions) {
    for (auto theOption = ioOptions.begin(); theOption != ioOptions.end(); ++theOption) {
        const std::string& theWord = theOption->word;
        if (theOption->used || theWord.size() < 2 || theWord[0] != '-') continue;
        switch (oxStringUtils::toUpper(theWord[1])) {
            case 'H':
                if (!oxStringUtils::equalString(theWord, "-http")) break;
                itsHTTPMode = true;
                theOption->used = true;
                break;
            case 'W': {
                if (!oxStringUtils::equalString(theWord, "-web")) break;
                std::string theDirectory;
                if (!getOptionArgument(theWord.size(), ioOptions, theOption, theDirectory)) {
                    logMissingArgument("web");
                    return false;
                }
                itsWebDirectory = theDirectory;
                break;
            }
            case 'A':
                if (!oxStringUtils::equalString(theWord, "-all")) break;
                itsAllAdapters = true;
                theOption->used = true;
                break;
            case 'P':
                takeLocalPortOption(ioOptions, theOption);
                break;
            default:
                break;
        }
    }
    return oxServer::handleOptions(ioOptions);
}

bool xmlServer::takeLocalPortOption(OptionList& ioOptions, OptionList::iterator& ioCurrent) {
    // Looked at without taking anything: every other port is the frame's.
    auto theArgument = ioCurrent;
    std::string theText = ioCurrent->word.substr(2);
    if (theText.empty()) {
        theArgument = std::next(ioCurrent);
        if (theArgument == ioOptions.end() || theArgument->used) return false;
        theText = theArgument->word;
    }
    uint16_t thePort = 1;
    if (!oxStringUtils::toUInt16(theText.c_str(), thePort) || thePort != 0) return false;
    itsPort = 0;
    ioCurrent->used = true;
    theArgument->used = true;
    ioCurrent = theArgument;
    return true;
}

void xmlServer::printUsage() {
    oxProcess::printUsage();
    const std::string& theName = oxStream::getApplicationName();
    const std::string theText = "usage: " + theName +
                                " [-ll <level>][-p <port>][-4|-6][-http][-all][-u<user>][-g<group>][-v][-h]\n"
                                "\n"
                                "where:  ll<level> Sets log level. Possible levels from 0 - 5 (default 3).\n"
                                "                  Log level 0 logs only errors, level 5 logs everything.\n"
                                "        p<port>   Set port number to listen to.\n"
                                "        4         IPv4 only.\n"
                                "        6         IPv6 only.\n"
                                "        u<user>   Specifies the user name or user id that the program should\n"
                                "                  run as.\n"
                                "        g<group>  Specifies the group name or group id that the program should\n"
                                "                  run as.\n"
                                "        http      Run as HTTP/1.1 server.\n"
                                "        all       Listen on all adapters, not just on localhost.\n"
                                "        v         Prints out version information.\n"
                                "        h         Prints this help screen.\n"
                                "\n"
                                "example: " +
                                theName +
                                " -p 9876 -http\n"
                                "\n";
    std::fwrite(theText.data(), 1, theText.size(), stdout);
    std::fflush(stdout);
}

// ------------------------------------------------------------------ start-up

void xmlServer::preRun() {
    setupDataDirectory();
    // The preference file may hold the key pieces of the stored passwords.
    makeDataPrivate();
    oxServer::preRun();

    itsDocumentationPath = oxStream::joinPath(getDataPath(), "doc");
    if (!oxStream::isDirectory(itsDocumentationPath)) itsDocumentationPath.clear();
    oxInfoLog::log(5, "Documentation path: \"%s\"", itsDocumentationPath.c_str());

    std::string theUser;
    std::string theRealm;
    std::string thePrincipal;
    if (oxNegotiateAuth::getCurrentUser(theUser, theRealm, thePrincipal)) {
        oxInfoLog::log(5, "Current user: \"%s@%s\" <%s>", theUser.c_str(), theRealm.c_str(), thePrincipal.c_str());
    }
    std::string theHost;
    if (oxNegotiateAuth::getHostName(theHost)) oxInfoLog::log(5, "Current hostname: \"%s\"", theHost.c_str());

    oxProperties thePreferences;
    const bool theReadable = getPreferences().getProperties(thePreferences);
    // A key piece that is not 64 hex digits ends the start-up: passwords stored under
    // other keys would not read.
    oxCryptor::applyPreferences(thePreferences);
    readSettings(thePreferences, theReadable, theHost + "/" + theUser);
}

void xmlServer::readSettings(const oxProperties& inPreferences, bool inReadable,
                             const std::string& inDefaultPrincipal) {
    itsBasePath = inReadable ? inPreferences.getString(kBasePathKey, std::string()) : std::string();
    if (!itsBasePath.empty() && itsBasePath.back() == '/') itsBasePath.pop_back();

    readAuthorizationMethods(inReadable ? inPreferences.getString(kAuthorizationMethodsKey, "Basic") : "Basic");
    oxInfoLog::log(5, "Authorization: \"%s\"", itsAuthenticateHeader.c_str());

    itsPrincipalName = inReadable ? inPreferences.getString(kPrincipalNameKey, inDefaultPrincipal) : inDefaultPrincipal;
    oxInfoLog::log(5, "Principal name: \"%s\"", itsPrincipalName.c_str());

    itsMaxHeaderSizeKB = inReadable
                             ? inPreferences.getUInt(kMaxHeaderSizeKey, kDefaultMaxHeaderSizeKB, 1, kMaxHeaderSizeKB)
                             : kDefaultMaxHeaderSizeKB;
    oxInfoLog::log(5, "Maximum allowed header size: %iK", static_cast<int>(itsMaxHeaderSizeKB));
    itsMaxContentSizeKB =
        inReadable ? inPreferences.getUInt(kMaxContentSizeKey, kDefaultMaxContentSizeKB, 1, kMaxContentSizeKB)
                   : kDefaultMaxContentSizeKB;
    oxInfoLog::log(5, "Maximum allowed content size: %iK", static_cast<int>(itsMaxContentSizeKB));
    itsStopTimeout = inReadable ? inPreferences.getUInt(kStopTimeoutKey, kDefaultStopTimeout, 0, kMaxStopTimeout)
                                : kDefaultStopTimeout;
    oxInfoLog::log(5, "Stop time-out: %u s", static_cast<unsigned>(itsStopTimeout));
    itsMaxConnectionsPerAddress =
        inReadable ? inPreferences.getUInt(kMaxConnectionsPerAddressKey, kDefaultMaxConnectionsPerAddress, 0,
                                           static_cast<uint32_t>(itsMaxConnections))
                   : kDefaultMaxConnectionsPerAddress;
    oxInfoLog::log(5, "Maximum connections per address: %u", static_cast<unsigned>(itsMaxConnectionsPerAddress));
    itsSlotMeasures = oxSlotPolicy::Limits{};
    if (inReadable) readSlotMeasures(inPreferences, itsSlotMeasures);
    const uint32_t theBudgetMB = inReadable
                                     ? inPreferences.getUInt(kRequestMemoryBudgetKey, kDefaultRequestMemoryBudgetMB,
                                                             kMinRequestMemoryBudgetMB, kMaxRequestMemoryBudgetMB)
                                     : kDefaultRequestMemoryBudgetMB;
    // A tree larger than the whole budget could never be built.
    const uint32_t theTreeMB = std::min(
        theBudgetMB, inReadable
                         ? inPreferences.getUInt(kMaxRequestTreeSizeKey, kDefaultMaxRequestTreeSizeMB, 1, theBudgetMB)
                         : kDefaultMaxRequestTreeSizeMB);
    oxInfoLog::log(5, "Request memory: %u MB for all requests at once, %u MB for one request's tree", theBudgetMB,
                   theTreeMB);

    auto theSettings = std::make_shared<myHTTPHandler::Settings>();
    theSettings->basePath = itsBasePath;
    theSettings->basicEnabled = itsBasicEnabled;
    theSettings->negotiateEnabled = itsNegotiateEnabled;
    theSettings->documentationPath = itsDocumentationPath;
    theSettings->authenticateHeader = itsAuthenticateHeader;
    theSettings->maxHeaderSizeKB = itsMaxHeaderSizeKB;
    theSettings->maxContentSizeKB = itsMaxContentSizeKB;
    // Strangers share by address as the slots count them: an IPv6 network as one.
    theSettings->requestBudget = std::make_shared<xmlRequestBudget>(uint64_t{theBudgetMB} << 20, getCountingPrefix());
    theSettings->maxRequestTreeBytes = uint64_t{theTreeMB} << 20;
    // A user's known bodies to come keep as many slots as one address may hold.
    theSettings->knownUploads = std::make_shared<xmlUserShare>(itsMaxConnectionsPerAddress);
    // A user's new connections go before strangers' within its share of the slots, as its
    // requests take their part of the request budget: an eighth.
    theSettings->userSlots = std::make_shared<xmlUserShare>(userSlotShare());
    theSettings->goneClients = std::make_shared<xmlGoneClients>();
    readList(inPreferences, inReadable, xmlTrustedProxies::kPreferenceKey, xmlTrustedProxies::kDefault,
             "Unknown trusted proxy \"$a\" defined in preference file.", "Trusted proxies",
             theSettings->trustedProxies);
    readList(inPreferences, inReadable, xmlOriginCheck::kPreferenceKey, "",
             "Unknown allowed origin \"$a\" defined in preference file.", "Allowed origins",
             theSettings->allowedOrigins);
    itsHandlerSettings = std::move(theSettings);
    // Failed logins count by address as the slots do: an IPv6 network as one.
    xmlSessionManager::instance().setPreferences(inPreferences, itsNegotiateEnabled, getCountingPrefix());
    itsNewcomerJudge = std::make_shared<xmlNewcomerJudge>(itsHandlerSettings, xmlSessionManager::instance());
    handNewcomerJudge();
}

void xmlServer::setHTTPMode(bool inHTTP) {
    itsHTTPMode = inHTTP;
    handNewcomerJudge();
}

void xmlServer::handNewcomerJudge() { setNewcomerJudge(itsHTTPMode ? itsNewcomerJudge : nullptr); }

void xmlServer::readAuthorizationMethods(const std::string& inMethods) {
    std::vector<std::string> theChallenges;
    itsBasicEnabled = false;
    for (const std::string_view theItem : oxStringUtils::listItems(inMethods, ',', oxStringUtils::kWhiteSpace)) {
        const std::string theMethod(theItem);
        if (oxStringUtils::equalString(theMethod, "Basic")) {
            theChallenges.push_back(kBasicChallenge);
            itsBasicEnabled = true;
        } else if (!oxStringUtils::equalString(theMethod, "Kerberos") &&
                   !oxStringUtils::equalString(theMethod, "NTLM")) {
            // Kerberos and NTLM need integrated authentication, which this platform lacks.
            oxInfoLog::logMessage(
                0, oxMessage("Unknown Authorization method \"$a\" defined in preference file.", 'a', theMethod));
        }
    }
    itsNegotiateEnabled = false;
    itsAuthenticateHeader = oxStringUtils::join(theChallenges, ',');
}

// ------------------------------------------------------------------ serving

void xmlServer::mainLoop() {
    preListen();
    oxServer::mainLoop();
}

void xmlServer::startListening() {
    // The process stop, or a connection that ended and is to be removed.
    auto theListener = std::make_unique<oxTCPEndpoint>(&itsAcceptWake, -1);
    // Clients open their kept-alive connections in bursts (a browser six at once, a load
    // balancer dozens): connections beyond a short queue would wait for a retransmission.
    theListener->itsListenBacklog = SOMAXCONN;
    uint16_t theResult = oxErr_noError;
    if (itsPort == 0) {
        const std::string thePath = getLocalSocketPath();
        oxInfoLog::logMessage(5, oxMessage(kListeningText, 'p', thePath));
        theResult = theListener->startListen(thePath.c_str());
        if (theResult != oxErr_noError) {
            oxInfoLog::log(0, "Unable to listen on the local socket \"%s\": %s", thePath.c_str(),
                           std::strerror(theListener->getLastError()));
        }
    } else {
        oxInfoLog::logMessage(5, oxMessage(kListeningText, 'p', std::to_string(itsPort)));
        theListener->itsAddressFamily = itsAddressFamily;
        // Without "-all" a family alone means its loopback address.
        oxIPv6 theAddress;
        if (!itsAllAdapters && itsAddressFamily == 2) theAddress = oxIPv6(127, 0, 0, 1);
        if (!itsAllAdapters && itsAddressFamily == 10) theAddress.fromString("::1");
        // The endpoint names each address it cannot listen on.
        theResult = theListener->startListen(itsPort, theAddress);
    }
    if (theResult != oxErr_noError) throw oxException(oxErr_netConnect, kListenFailedText);
    noteListeningStarted(3, *theListener);
    itsListener = std::move(theListener);
}

oxSlotPolicy::Limits xmlServer::getSlotLimits() {
    oxSlotPolicy::Limits theLimits = itsSlotMeasures;
    theLimits.ipv6PrefixLength = getCountingPrefix();
    theLimits.total = static_cast<uint32_t>(itsMaxConnections);
    theLimits.perAddress = itsMaxConnectionsPerAddress;
    theLimits.reserved = 0;
    theLimits.newcomerWaitMs = kNewcomerWaitMs;
    return theLimits;
}

oxSlotPolicy::Peer xmlServer::describePeer(const oxIPv6& inPeer) {
    return {inPeer, false, itsHandlerSettings->trustedProxies.isTrusted(inPeer)};
}

std::unique_ptr<oxThread> xmlServer::makeConnectionThread(oxAdmission::Newcomer& ioNewcomer) {
    // Each connection waits on its own thread's stop event: hundreds of connections that
    // register with one shared event at every read queue on its lock. postRun stops them
    // all at once when the daemon stops.
    ioNewcomer.endpoint->setCancelEvent(nullptr);
    if (!itsHTTPMode) {
        return std::make_unique<mySimpleHandler>(oxThread::getCurrentThread(), std::move(ioNewcomer.endpoint));
    }
    auto theHandler = std::make_unique<myHTTPHandler>(oxThread::getCurrentThread(), std::move(ioNewcomer.endpoint),
                                                      itsWebDirectory, itsHandlerSettings);
    // What the judge found goes with the connection: a known client's request seen waiting
    // keeps the slot it is given however long its thread takes to read it, and its place in
    // its user's share is the connection's from now on.
    if (ioNewcomer.peer.known) theHandler->noteKnownRequestWaiting();
    theHandler->holdUserPlace(xmlNewcomerJudge::takeUserPlace(ioNewcomer));
    return theHandler;
}

uint32_t xmlServer::userSlotShare() const {
    return std::max<uint32_t>(1, static_cast<uint32_t>(itsMaxConnections) / xmlRequestBudget::kClientShareDivisor);
}

void xmlServer::refuseForResources(std::unique_ptr<oxNetEndpoint> inEndpoint, const oxException& inError) {
    if (!itsHTTPMode) {
        oxServer::refuseForResources(std::move(inEndpoint), inError);
        return;
    }
    oxHTTPHandler::answerWithoutThread(std::move(inEndpoint), xmlSessionManager::kOutOfResourcesStatus,
                                       inError.errorMessage.getText());
}

void xmlServer::postRun() {
    // No new connection from now on: the system refuses them.
    stopListening();
    std::vector<oxThread*> theThreads;
    {
        // The accept loop is over: only this thread changes the list.
        oxStMutex theLock(itsMutex);
        theThreads = itsConnectionThreads;
    }
    // What reached the central server is answered; every other request is answered 503 by
    // its thread, now stopped, whose client still sending its body reads that answer as long
    // as the stop lasts.
    const int64_t theNow = oxClock::monotonicMilliseconds();
    const int64_t theEndMs = theNow + int64_t{itsStopTimeout} * 1000;
    // A refused client still sending its body holds the stop for a short while at most.
    const int64_t theLingerEndMs = oxStopLinger::endOf(theNow, theEndMs);
    uint32_t theAtCentral = 0;
    for (oxThread* theThread : theThreads) {
        auto* theHandler = dynamic_cast<oxHTTPHandler*>(theThread);
        if (!theHandler) {
            theThread->stop(0);
        } else if (!theHandler->closeForStop(theLingerEndMs) && !theHandler->isEnding()) {
            ++theAtCentral;
        }
    }
    if (theAtCentral > 0) {
        oxInfoLog::log(1, "The stop waits up to %u s for the answers to %u request(s) at the central server.",
                       static_cast<unsigned>(itsStopTimeout), static_cast<unsigned>(theAtCentral));
    }
    if (!waitForConnections(theEndMs)) {
        // Still at the central server: cut off, counted below.
        for (oxThread* theThread : theThreads) theThread->stop(0);
    }
    xmlSessionManager::instance().removeAllSessions();
    // A request that the stop cut off is no failure: one line says how many there were.
    uint32_t theCut = 0;
    for (oxThread* theThread : theThreads) {
        theThread->join(false);
        const auto* theHandler = dynamic_cast<const oxHTTPHandler*>(theThread);
        if (theHandler && theHandler->wasCutByStop()) ++theCut;
    }
    if (theCut > 0) oxInfoLog::log(2, "The stop cut off %u request(s) under way.", static_cast<unsigned>(theCut));
    oxServer::postRun();
}

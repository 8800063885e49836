// The connecting side of oxNetObjectHandler: one address, several addresses in parallel,
// and requests that block until they are answered.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "messages/oxResourceError.h"
#include "net/oxIPEndpoint.h"
#include "net/oxSecureTCPEndpoint.h"
#include "netobjects/oxMultiConnector.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetReqConnect.h"
#include "netobjects/oxServerInfo.h"
#include "netobjects/oxServerSettings.h"
#include "threads/oxMainThread.h"
#include "threads/oxMultiEvent.h"
#include "util/oxSysUtil.h"
#include "util/oxTimer.h"

namespace {

constexpr const char* kNotLocatedText = "Unable to locate the server \"$s\".";
constexpr const char* kCannotConnectText = "Unable to connect to the server \"$s\".";
constexpr const char* kTooManyText = "Unable to connect to the server \"$s\". Too many open connections.";
constexpr const char* kServerNewerText = "The server is a newer version. Please download a new program from Kestrane.";
constexpr const char* kClientNewerText =
    "The client is a newer version than the server \"$s\". Please download a new program from Kestrane.";

struct ConnectSeams {
    std::mutex mutex;
    oxNetObjectHandler::EndpointFactory factory;
    uint32_t slotMs = 5000;
    uint32_t overallMs = 60000;
    uint32_t answerMs = oxNetObjectHandler::kConnectTimeoutMs;
};

ConnectSeams& seams() {
    static ConnectSeams theSeams;
    return theSeams;
}

// The endpoint of a connect: its TCP connect waits no longer than the deadline allows, and
// a secure endpoint's handshake ends by the deadline too.
std::unique_ptr<oxNetEndpoint> makeEndpoint(oxEvent* inCancelEvent, bool inCompression, const oxDeadline& inDeadline) {
    oxNetObjectHandler::EndpointFactory theFactory;
    {
        std::lock_guard<std::mutex> theLock(seams().mutex);
        theFactory = seams().factory;
    }
    const int32_t theTimeout = inDeadline.cap(oxNetObjectHandler::kConnectTimeoutMs);
    std::unique_ptr<oxNetEndpoint> theEndpoint =
        theFactory ? theFactory(inCancelEvent, theTimeout, inCompression)
                   : std::make_unique<oxSecureTCPEndpoint>(inCancelEvent, theTimeout, inCompression);
    if (auto* theSecure = dynamic_cast<oxSecureTCPEndpoint*>(theEndpoint.get())) {
        theSecure->setConnectDeadline(inDeadline);
    }
    return theEndpoint;
}

oxException serverError(int inCode, const char* inText, const std::string& inServerName) {
    return oxException(inCode, inText, 's', inServerName);
}

// A step that ended with the caller's deadline behind it: the connect ran out of the
// caller's time, whatever the step itself reports.
void throwIfPast(const oxDeadline& inDeadline, const std::string& inServerName) {
    if (inDeadline.hasPassed()) {
        throw serverError(oxErr_timeout, oxNetObjectHandler::kConnectTimeoutText, inServerName);
    }
}

// Stops the handler's thread and lets it go (with its endpoint).
void dropHandler(std::unique_ptr<oxNetObjectHandler>& ioHandler) {
    if (!ioHandler) return;
    ioHandler->stopAndJoin(0);
    ioHandler.reset();
}

std::string forServer(const char* inWhat, const std::string& inServerName) {
    return std::string(inWhat) + " to connect to the server \"" + inServerName + "\"";
}

// The error of a connect that found no descriptor for its socket: the daemon's shortage,
// named in the log, never a failure of the server.
oxException descriptorShortage(const oxNetEndpoint& inEndpoint, const std::string& inServerName) {
    const auto* theSocket = dynamic_cast<const oxIPEndpoint*>(&inEndpoint);
    const int theErrno = theSocket && theSocket->getLastError() != 0 ? theSocket->getLastError() : EMFILE;
    oxInfoLog::logText(0, oxResourceError::describe("file descriptors", forServer("a socket", inServerName), theErrno,
                                                    oxSysUtil::getErrorText(theErrno)));
    return oxResourceError::descriptors();
}

// Makes a thread with inMake; one that gets no wake descriptor is named in the log as the
// shortage it is, as a socket that cannot be had is.
template <typename Make>
auto makeConnectingThread(const std::string& inServerName, Make inMake) {
    try {
        return inMake();
    } catch (const oxException& inError) {
        if (oxResourceError::isDescriptorError(inError.errorMessage)) {
            oxInfoLog::logText(0, "Out of file descriptors: " + forServer("a thread", inServerName) +
                                      " could not have its wake descriptor.");
        }
        throw;
    }
}

void checkVersion(uint16_t inOwn, uint16_t inServer, const std::string& inServerName) {
    if (inOwn == 0 || inOwn == inServer) return;
    if (inServer > inOwn) throw oxException(oxErr_versionMismatch, kServerNewerText);
    throw serverError(oxErr_versionMismatch, kClientNewerText, inServerName);
}

// Sends a Connect on the handler and waits for it with the cancel event, at most the
// answer time (and what is left of the deadline): a server that only answers keep-alives
// would hold the caller for ever. Cancels the request when the wait ends early. True when
// the answer came.
bool exchangeConnect(oxNetObjectHandler& ioHandler, oxServerInfo& outInfo, oxEvent* inCancelEvent,
                     const oxDeadline& inDeadline) {
    uint32_t theAnswerMs = 0;
    {
        std::lock_guard<std::mutex> theLock(seams().mutex);
        theAnswerMs = seams().answerMs;
    }
    const int32_t theWaitMs = inDeadline.cap(static_cast<int32_t>(std::min<uint32_t>(theAnswerMs, INT32_MAX)));
    oxServerSettings* theServer = ioHandler.getServerSettings();
    oxNetReqConnect theConnect(theServer != nullptr && theServer->isCompressionAllowed());
    theConnect.setServerInfo(&outInfo);
    try {
        theConnect.send(&ioHandler);
    } catch (const oxException&) {
        return false;  // the connection ended already
    }
    if (!theConnect.waitForCompletion(theWaitMs, inCancelEvent)) {
        theConnect.cancel();
        theConnect.waitForCompletion(-1, nullptr);
    }
    return theConnect.succeeded();
}

// The addresses of a server given by name. The resolver waits no longer than a connect's
// own bound and what is left of the deadline, nor past the cancel event: a name service
// that does not answer holds the caller no longer than a silent server would. A lookup that
// the deadline ends is a time-out (258); one that fails or ends by its own bound, no server
// located (518).
std::vector<oxIPv6> lookUp(const std::string& inHostName, const std::string& inServerName, oxEvent* inCancelEvent,
                           const oxDeadline& inDeadline) {
    std::vector<oxIPv6> theAddresses;
    const uint16_t theResult = oxIPEndpoint::lookUp(inHostName, inDeadline.cap(oxNetObjectHandler::kConnectTimeoutMs),
                                                    inCancelEvent, theAddresses);
    if (theResult == oxErr_stopped) throw oxException(oxErr_stopped, "");
    if (theResult != oxErr_noError) {
        throwIfPast(inDeadline, inServerName);
        throw serverError(oxErr_hostNotFound, kNotLocatedText, inServerName);
    }
    return theAddresses;
}

}  // namespace

void oxNetObjectHandler::setEndpointFactory(EndpointFactory inFactory) {
    std::lock_guard<std::mutex> theLock(seams().mutex);
    seams().factory = std::move(inFactory);
}

void oxNetObjectHandler::setConnectTimes(uint32_t inSlotMs, uint32_t inOverallMs, uint32_t inAnswerMs) {
    std::lock_guard<std::mutex> theLock(seams().mutex);
    seams().slotMs = inSlotMs;
    seams().overallMs = inOverallMs;
    seams().answerMs = inAnswerMs;
}

std::unique_ptr<oxNetObjectHandler> oxNetObjectHandler::connectToServer(
    const std::string& inHostName, const oxIPv6& inAddress, uint16_t inPort, const std::string& inServerName,
    oxEvent* inCancelEvent, uint16_t inProtocolVersion, oxServerInfo& outServerInfo, bool inCompression) {
    return connectToServer(inHostName, inAddress, inPort, inServerName, inCancelEvent, inProtocolVersion, outServerInfo,
                           inCompression, oxDeadline());
}

std::unique_ptr<oxNetObjectHandler> oxNetObjectHandler::connectToServer(
    const std::string& inHostName, const oxIPv6& inAddress, uint16_t inPort, const std::string& inServerName,
    oxEvent* inCancelEvent, uint16_t inProtocolVersion, oxServerInfo& outServerInfo, bool inCompression,
    const oxDeadline& inDeadline) {
    throwIfPast(inDeadline, inServerName);
    std::unique_ptr<oxNetEndpoint> theEndpoint = makeEndpoint(inCancelEvent, inCompression, inDeadline);
    oxIPv6 theAddress = inAddress;
    if (!theAddress.isLegal()) theAddress = oxIPv6(inHostName);
    const uint16_t theResult = theAddress.isLegal() ? theEndpoint->connect(theAddress, inPort)
                                                    : theEndpoint->connect(inHostName.c_str(), inPort);
    if (theResult == oxErr_hostNotFound) throw serverError(oxErr_hostNotFound, kNotLocatedText, inServerName);
    if (theResult == oxErr_resFull) throw descriptorShortage(*theEndpoint, inServerName);
    if (theResult != oxErr_noError || !theEndpoint->isOpen()) {
        if (theResult != oxErr_stopped) throwIfPast(inDeadline, inServerName);
        throw serverError(oxErr_netConnect, kCannotConnectText, inServerName);
    }

    bool theCompression = inCompression;
    if (const auto* theSecure = dynamic_cast<const oxSecureTCPEndpoint*>(theEndpoint.get())) {
        theCompression = theSecure->isCompressing();
    }
    auto theHandler = makeConnectingThread(inServerName, [&] {
        return std::make_unique<oxNetObjectHandler>(oxThread::getMainThread(), std::move(theEndpoint), theCompression,
                                                    kDefaultMaxPacket);
    });
    theHandler->start();
    try {
        const bool theAnswered = exchangeConnect(*theHandler, outServerInfo, inCancelEvent, inDeadline);
        if (inCancelEvent && inCancelEvent->isSet()) throw oxException(oxErr_stopped, "");
        if (!theAnswered) {
            theHandler->stopAndJoin(0);
            if (theHandler->getErrorMessage().getErrorValue() == oxErr_tooManyConnections) {
                throw serverError(oxErr_tooManyConnections, kTooManyText, inServerName);
            }
            throwIfPast(inDeadline, inServerName);
            throw serverError(oxErr_netConnect, kCannotConnectText, inServerName);
        }
        checkVersion(inProtocolVersion, outServerInfo.itsProtocolVersion, inServerName);
    } catch (...) {
        dropHandler(theHandler);
        throw;
    }
    return theHandler;
}

std::unique_ptr<oxNetObjectHandler> oxNetObjectHandler::connectToAnyServer(
    const std::string& inHostName, const oxIPv6& inAddress, uint16_t inPort, const std::string& inServerName,
    oxEvent* inCancelEvent, uint16_t inProtocolVersion, oxServerInfo& outServerInfo, bool inCompression) {
    return connectToAnyServer(inHostName, inAddress, inPort, inServerName, inCancelEvent, inProtocolVersion,
                              outServerInfo, inCompression, oxDeadline());
}

std::unique_ptr<oxNetObjectHandler> oxNetObjectHandler::connectToAnyServer(
    const std::string& inHostName, const oxIPv6& inAddress, uint16_t inPort, const std::string& inServerName,
    oxEvent* inCancelEvent, uint16_t inProtocolVersion, oxServerInfo& outServerInfo, bool inCompression,
    const oxDeadline& inDeadline) {
    const oxIPv6 theLiteral(inHostName);
    if (inAddress.isLegal() || theLiteral.isLegal()) {
        return connectToServer(std::string(), inAddress.isLegal() ? inAddress : theLiteral, inPort, inServerName,
                               inCancelEvent, inProtocolVersion, outServerInfo, inCompression, inDeadline);
    }
    // A link-local address with its zone is connected to by its text, which keeps the link.
    oxIPv6 theZoned;
    if (uint32_t theZone = 0; oxIPEndpoint::readNumericHost(inHostName, theZoned, theZone) && theZone != 0) {
        return connectToServer(inHostName, oxIPv6(), inPort, inServerName, inCancelEvent, inProtocolVersion,
                               outServerInfo, inCompression, inDeadline);
    }
    uint32_t theSlotMs = 0;
    uint32_t theOverallMs = 0;
    {
        std::lock_guard<std::mutex> theLock(seams().mutex);
        theSlotMs = seams().slotMs;
        theOverallMs = seams().overallMs;
    }
    const oxTimer theOverall(1);
    const std::vector<oxIPv6> theAddresses = lookUp(inHostName, inServerName, inCancelEvent, inDeadline);
    if (theAddresses.size() == 1) {
        return connectToServer(std::string(), theAddresses[0], inPort, inServerName, inCancelEvent, inProtocolVersion,
                               outServerInfo, inCompression, inDeadline);
    }
    if (theAddresses.size() == 2 && theAddresses[0].isLegal() && theAddresses[1].isLegal() &&
        theAddresses[0].isIPv4() != theAddresses[1].isIPv4()) {
        return connectToServer(inHostName, inAddress, inPort, inServerName, inCancelEvent, inProtocolVersion,
                               outServerInfo, inCompression, inDeadline);
    }
    // What is left of the deadline bounds the attempts as a whole.
    theOverallMs =
        static_cast<uint32_t>(inDeadline.cap(static_cast<int32_t>(std::min<uint32_t>(theOverallMs, INT32_MAX))));

    // Candidates ordered by their raw address bytes; duplicates collapse.
    struct RawLess {
        bool operator()(const oxIPv6& inA, const oxIPv6& inB) const { return inA.getBytes() < inB.getBytes(); }
    };
    std::map<oxIPv6, std::unique_ptr<oxMultiConnector>, RawLess> theCandidates;
    for (const oxIPv6& theAddress : theAddresses) theCandidates.emplace(theAddress, nullptr);

    std::unique_ptr<oxNetObjectHandler> theResult;
    // A candidate that failed for lack of descriptors or threads: the error for the caller
    // when no candidate gets through.
    std::optional<oxErrorMessage> theShortage;
    oxTimer theSlot(0);  // expired: the first slot starts at once
    while (!theResult) {
        if (inCancelEvent && inCancelEvent->isSet()) break;
        if (theOverall.elapsed() > theOverallMs) break;
        if (theSlot.elapsed() >= theSlotMs) {
            for (auto& [theAddress, theConnector] : theCandidates) {
                if (theConnector) continue;
                oxInfoLog::log(6, "oxNetObjectHandler::connectToAnyServer connecting to %s",
                               theAddress.toString(true).c_str());
                // Named apart: clang before 16 refuses a lambda that captures a structured binding.
                const oxIPv6& theTarget = theAddress;
                theConnector = makeConnectingThread(inServerName, [&] {
                    return std::make_unique<oxMultiConnector>(theTarget, inPort, inServerName, inProtocolVersion,
                                                              inCompression, inDeadline);
                });
                theConnector->start();
            }
            theSlot.start();
        }
        oxMultiEvent theWait(inCancelEvent);
        for (auto& [theAddress, theConnector] : theCandidates) {
            if (theConnector && !theConnector->isMarked()) theWait.addEvent(theConnector->getFinishedEvent());
        }
        const uint32_t theSlotTime = theSlot.elapsed();
        const uint32_t theTotal = theOverall.elapsed();
        const uint32_t theSlotLeft = theSlotTime >= theSlotMs ? 0 : theSlotMs - theSlotTime;
        const uint32_t theTotalLeft = theTotal >= theOverallMs ? 0 : theOverallMs - theTotal;
        oxThread::waitForEvent(static_cast<int32_t>(std::min(theSlotLeft, theTotalLeft)), &theWait);

        for (auto& [theAddress, theConnector] : theCandidates) {
            if (!theConnector || theConnector->getThreadState() != oxThread::State::stopped) continue;
            oxNetObjectHandler* theHandler = theConnector->getHandler();
            if (!theHandler || !theHandler->isConnected()) {
                if (theConnector->getErrorMessage().getErrorValue() == oxErr_resFull) {
                    theShortage = theConnector->getErrorMessage();
                }
                theConnector.reset();
                continue;
            }
            bool theHealthy = !theConnector->getServerInfo().itsSecondFlag;
            if (!theHealthy && !theConnector->isMarked()) {
                theConnector->setMarked(true);
                continue;
            }
            if (!theHealthy) {
                oxInfoLog::log(6, "oxNetObjectHandler::connectToAnyServer re-checking %s",
                               theAddress.toString(true).c_str());
                exchangeConnect(*theHandler, theConnector->getServerInfo(), inCancelEvent, inDeadline);
                theHealthy = !theConnector->getServerInfo().itsSecondFlag;
            }
            if (!theHealthy) continue;
            oxInfoLog::log(6, "oxNetObjectHandler::connectToAnyServer found a healthy connection at %s",
                           theAddress.toString(true).c_str());
            outServerInfo = theConnector->getServerInfo();
            theResult = theConnector->takeHandler();
            break;
        }
    }
    theCandidates.clear();  // stops and deletes every other connector with its connection
    if (theResult) return theResult;
    if (inCancelEvent && inCancelEvent->isSet()) throw oxException(oxErr_stopped, "");
    if (theShortage) throw oxException(*theShortage);
    throwIfPast(inDeadline, inServerName);
    throw serverError(oxErr_netConnect, kCannotConnectText, inServerName);
}

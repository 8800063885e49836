#include "netobjects/uaNResLogin.h"

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxServerSettings.h"
#include "uaCentralBinding.h"
#include "uaServer.h"

uint16_t uaNResLogin::readFromNet(oxNetReader& ioReader) {
    std::string theLoginName;
    std::string theFingerprint;
    uint32_t theKeepAlive = 0;
    uint32_t theReceiveTimeout = 0;
    try {
        theLoginName = ioReader.getConstString();
        ioReader.getConstString();
        theFingerprint = ioReader.getConstString();
        theKeepAlive = ioReader.getUInt32();
        theReceiveTimeout = ioReader.getUInt32();
    } catch (const std::exception&) {
        // A login that ends early is refused below without touching the binding.
        theFingerprint.clear();
    }
    oxInfoLog::logMessage(4, oxMessage("Login request from [$d].", 'd', getPeerDescription()));
    if (!oxInfoLog::isLevelDisabled(6)) OX_ASSERT(ioReader.good() && (ioReader.count() == ioReader.size()));

    oxNetObjectHandler* theHandler = getNetObjectHandler();
    oxServerSettings* theServer = theHandler != nullptr ? theHandler->getServerSettings() : nullptr;
    if (theServer == nullptr) {
        setError(oxErr_internal, "Login without a connection or server.");
        return getErrorCode();
    }
    if (!uaServer::requireInstance().getCentralBinding().accept(theFingerprint, theHandler->getPeerAddress(),
                                                                theHandler->getPeer(), errorMessage())) {
        // A binding that cannot be stored, the agent's own fault, is logged as an error at
        // once (uaCentralBinding); as a refused login it is one like the others.
        theHandler->noteFailedLogin(uaCentralBinding::refusalForLog(getErrorMessage()), 2);
        return getErrorCode();
    }

    if (!theHandler->setAuthorised(true)) {
        // The accept loop closed the connection to make room a moment before: it ends
        // without a login, and the peer finds a slot on its next connection.
        setError(oxErr_tooManyConnections, kClosedForRoomText);
        return getErrorCode();
    }
    if (const int32_t theMs = uaCentralBinding::loginTime(theKeepAlive); theMs != 0) {
        theHandler->setKeepAliveInterval(theMs);
    }
    if (const int32_t theMs = uaCentralBinding::loginTime(theReceiveTimeout); theMs != 0) {
        theHandler->setReceiveTimeout(theMs);
    }
    theHandler->setUser(theLoginName, std::string(), 0);
    itsBody.reset();
    oxInfoLog::logMessage(4, oxMessage("Logged in from [$d].", 'd', getPeerDescription()));
    return 0;
}

#pragma once
// The thread that runs one connection of the net object protocol. It owns the
// connection's packet layer and through it the endpoint; it gives outgoing requests
// their ids, creates the answering objects for incoming requests through its factory
// table, sends every object's data packet by packet, receives packets and hands them to
// their objects, keeps a silent connection alive, notices a dead one, and fails every
// outstanding object when the connection ends.
//
// Other threads use only submitRequest, cancelRequest, scheduleObject, setAuthorised,
// setUser, setIncomingDisabled, the text getters and the stop of the thread: they queue
// work under the mutex "oxNetObjectHandler" and set the wake event, which is part of the
// endpoint's cancel event while the handler waits for data. A cancel also sets the cancel
// event, which with the stop is the endpoint's cancel event while the handler sends. The
// send and delayed queues belong to the handler thread alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/oxServedConnection.h"
#include "netobjects/oxLoginAttempts.h"
#include "netobjects/oxLoginMilestones.h"
#include "netobjects/oxNetObject.h"
#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxNetPacketBuffer.h"
#include "netobjects/oxNetPacketLayer.h"
#include "netobjects/oxServerSettings.h"
#include "threads/oxMemMutex.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxSingleEvent.h"
#include "threads/oxThread.h"
#include "util/oxDeadline.h"
#include "util/oxIPv6.h"
#include "util/oxTimer.h"

class oxEvent;
class oxMessage;
class oxNetEndpoint;
class oxNetRequest;
class oxServerInfo;

class oxNetObjectHandler : public oxThread, public oxServedConnection {
public:
    static constexpr uint32_t kDefaultMaxPacket = 30000;
    static constexpr int32_t kDefaultKeepAliveMs = 30000;
    static constexpr int32_t kDefaultReceiveTimeoutMs = 240000;
    static constexpr int32_t kConnectTimeoutMs = 60000;
    static constexpr uint16_t kLastRequestId = 0xFFFE;
    // Incoming objects that a peer may keep open before it has logged in.
    static constexpr size_t kMaxAnonymousIncoming = 16;

    static constexpr const char* kNotRunningText = "Unable to complete operation. Netobject handler not running.";
    static constexpr const char* kNotRegisteredText = "Object not registered.";
    static constexpr const char* kNetworkErrorText = "Network error \"$e\" occurred.";
    // The log line of a network error names the peer and, after a colon, the cause.
    static constexpr const char* kNetworkErrorLogText = "Network error \"$e\" occurred with [$d]";
    static constexpr const char* kBrokenText = "Network connection was unexpectedly broken.";
    static constexpr const char* kSendCutText =
        "The connection was closed: the peer did not take what was sent when a request was cancelled.";
    static constexpr const char* kHeaderMismatchText = "Message header mismatch. Please contact Kestrane services.";
    static constexpr const char* kNotSupportedText =
        "Request of type \"$t\" is not supported. The server and the client might be incompatible.";
    static constexpr const char* kInvalidAuthorityText = "Invalid authority for user \"$u\".";
    static constexpr const char* kIncomingDisabledText =
        "Incoming requests have been disabled on this server. Please select a server that is in a mode that "
        "accepts incoming requests and try again.";
    static constexpr const char* kTooManyAnonymousText = "Too many requests are open before login.";
    static constexpr const char* kAnswerTimeoutText = "No answer to the request \"$n\" came in time.";
    static constexpr const char* kConnectTimeoutText = "The server \"$s\" did not answer in time.";
    static constexpr const char* kSourceName = "shared/vesk/netobjects/oxNetObjectHandler";

    // A child thread of inParent over the endpoint, which the handler owns from now on.
    // The thread is started by the creator. When the thread gets no wake descriptor the
    // constructor throws 260 and leaves the endpoint with the caller.
    oxNetObjectHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint, bool inCompression,
                       uint32_t inMaxPacket);
    // Stops and joins the thread; the packet layer deletes the endpoint.
    ~oxNetObjectHandler() override;

    void run() override;
    // Marks the handler stopped, fails every registered object and closes the endpoint.
    void postRun() override;
    void handleException(const std::exception& inException) override;

    // --- Any thread --------------------------------------------------------------------
    // Registers a request (id 1 to 0xFFFE) and queues it. Throws oxException 773 when the
    // connection is not open and 261 when no id is free (the request is then in state 5).
    virtual void submitRequest(oxNetObject* inRequest);
    // Queues the cancel of a registered request; 774 for a null or foreign request. The
    // handler acts on it at its next turn: a send that then waits for the peer to take
    // bytes ends, and with it the connection, for part of a packet has gone and the stream
    // can carry nothing more (every object on it fails with 514, kSendCutText). So a cancel
    // never waits behind a peer that stopped reading.
    virtual void cancelRequest(oxNetObject* inRequest);
    virtual void setIncomingDisabled(bool inDisabled);
    virtual bool isAuthorised() const;
    // Authorising a connection that a server accepted tells the server that a peer at its
    // address has logged in (oxServerSettings::noteLogin). A login and a close to make room
    // exclude each other: false when the connection was closed to make room first, and the
    // peer then stays unauthorised (its login must fail). Taking the authority back (false)
    // always succeeds.
    virtual bool setAuthorised(bool inAuthorised);
    // Files a registered object again after another thread changed its next state.
    virtual void scheduleObject(oxNetObject* inObj);

    // Replaces the factory table (under the mutex).
    void setFactoryTable(oxNetObjectFactoryTable inTable);
    oxNetObjectFactoryTable getFactoryTable() const;
    void setKeepAliveInterval(int32_t inMs) { itsKeepAliveInterval.store(inMs); }
    void setReceiveTimeout(int32_t inMs) { itsReceiveTimeout.store(inMs); }
    int32_t getKeepAliveInterval() const { return itsKeepAliveInterval.load(); }
    int32_t getReceiveTimeout() const { return itsReceiveTimeout.load(); }
    // The silence after which the connection is given up (773), when it is to differ from
    // the receive time-out that the connection's Login tells the peer: a side whose
    // requests wait less for their answers than the link may stay quiet. 0 (the default):
    // the receive time-out. Silence counts from the later of the last packet received and
    // the last request that began to go out, so a peer always has the whole of it to answer
    // a request, however quiet the link was before.
    void setSilenceLimit(int32_t inMs) { itsSilenceLimit.store(inMs); }
    int32_t getSilenceLimit() const;
    // Largest packet accepted from the peer (announced or inflated). Before start.
    void setMaxIncomingPacketSize(uint32_t inBytes) { itsMaxIncomingPacket = inBytes; }
    // Before start, for a connection that a server accepted: until the peer is authorised
    // its packets are accepted only up to inMaxPacket bytes (when that is the smaller
    // limit), and a peer that is not authorised inGraceMs after the thread started (the
    // handshake included), or that has opened neither a Connect nor a Login request
    // inIntroductionMs after its handshake, gets a connection error 258 and is closed.
    // 0: no such limit.
    void setLoginLimits(uint32_t inMaxPacket, int32_t inGraceMs, int32_t inIntroductionMs = 0);
    // Most bytes of object data that one outgoing packet carries.
    uint32_t getMaxPacketData() const { return itsMaxPacket; }
    // Stores user and user value; a non-empty peer replaces the peer text.
    void setUser(const std::string& inUser, const std::string& inPeer, int32_t inUserValue);
    std::string getUser() const;
    int32_t getUserValue() const { return itsUserValue.load(); }
    std::string getPeer() const;
    // "anonymous <peer>" until setUser, then "<user> <peer>".
    std::string getDescription() const;
    // When the endpoint is open: sends a connection error (type 5, id 0, status 0x01,
    // the code) and closes the endpoint. For refusing a connection before the thread runs.
    void sendError(uint16_t inCode);
    // Sends a keep-alive header (0x08, with 0x01 when requester side). Handler thread or
    // before start.
    void sendKeepAlive(bool inRequesterSide);
    static void logMessage(uint8_t inLevel, const oxMessage& inMessage);
    uint8_t getConnectOption() const { return itsConnectOption.load(); }
    void setConnectOption(uint8_t inOption) { itsConnectOption.store(inOption); }
    bool isIncomingDisabled() const { return itsIncomingDisabled.load(); }
    bool isStopped() const { return itsStopped.load(); }
    // The endpoint is open (tracked by the handler, so any thread may ask).
    bool isConnected() const { return itsConnected.load(); }
    // The endpoint; for the handler thread and for set-up before start.
    oxNetEndpoint* getNetEndpoint() const { return itsPacketLayer.getNetEndpoint(); }
    bool isCompressionAllowed() const { return itsPacketLayer.isCompressionAllowed(); }
    // Before start: the thread first runs the server side of the endpoint's handshake and
    // takes the compression agreed there.
    void setServerHandshake(bool inPending) { itsServerHandshake = inPending; }
    // Before start: the thread only sends a connection error with the code and ends.
    void setRefusal(uint16_t inCode) { itsRefusal = inCode; }
    // Handler thread: a login on this connection was refused. Before login on a server's
    // connection the server counts it (oxServerSettings::noteFailureBeforeLogin); after a
    // login it goes into the connection's one line about its refused logins (inLevel: that
    // line's level). The refusal that uses up the connection's attempts
    // (oxLoginAttempts::kMaxFailures) writes that line, is answered, then the connection
    // gets error 770 and is closed.
    void noteFailedLogin(const oxErrorMessage& inReason, uint8_t inLevel);

    // --- What the server frame asks (any thread)
    const oxIPv6& getPeerAddress() const override { return itsPeerAddress; }
    bool hasLoggedIn() const override { return isAuthorised(); }
    bool isRefusal() const override { return itsRefusal != 0; }
    // Closed to make room, or past its run.
    bool isEnding() const override { return itsStanding.load() == Standing::closing || hasEnded(); }
    // Past its run (its thread may still be finishing).
    bool hasEnded() const override { return isStopped() || getThreadState() == State::stopped; }
    // Before its login a connection waits for it, whatever it sends. The time of its last
    // move is that of its peer's last step toward the login (oxLoginMilestones): its
    // acceptance, its handshake done, its Connect answered, its Login received, each
    // counted once; no other packet either way moves it.
    Activity getActivity() const override { return Activity::waiting; }
    // Stops the thread of a connection whose peer has not logged in (setAuthorised then
    // fails); the connection ends without a word.
    bool closeToMakeRoom() override;
    // Before start: the server whose connection this is (not owned); null on connections
    // this process made.
    void setServerSettings(oxServerSettings* inSettings) { itsServerSettings = inSettings; }
    oxServerSettings* getServerSettings() const { return itsServerSettings; }

    // --- Connecting ----------------------------------------------------------------------
    // Connects one address (the host name when the address is not legal) over the secure
    // channel, starts a handler and runs the Connect exchange with the version check
    // (inProtocolVersion 0: none); a Connect not answered within kConnectTimeoutMs fails
    // like a refused one (515). Throws oxException.
    static std::unique_ptr<oxNetObjectHandler> connectToServer(const std::string& inHostName, const oxIPv6& inAddress,
                                                               uint16_t inPort, const std::string& inServerName,
                                                               oxEvent* inCancelEvent, uint16_t inProtocolVersion,
                                                               oxServerInfo& outServerInfo, bool inCompression);
    // The same within the caller's deadline: the TCP connect, the secure channel's
    // handshake and the Connect exchange each wait no longer than what is left of it, and
    // a connect that the deadline ends fails with 258 (kConnectTimeoutText). Each step's
    // own bound (kConnectTimeoutMs, the handshake's, the Connect answer's) stays where it
    // is shorter, and ends its step as it always has. No deadline (not set): as above.
    static std::unique_ptr<oxNetObjectHandler> connectToServer(const std::string& inHostName, const oxIPv6& inAddress,
                                                               uint16_t inPort, const std::string& inServerName,
                                                               oxEvent* inCancelEvent, uint16_t inProtocolVersion,
                                                               oxServerInfo& outServerInfo, bool inCompression,
                                                               const oxDeadline& inDeadline);
    // As connectToServer for a name with several addresses: parallel attempts in 5000 ms
    // slots, 60000 ms in all; the first healthy connection wins. A link-local address with
    // its zone ("fe80::1%eth0") is reached through that link.
    static std::unique_ptr<oxNetObjectHandler> connectToAnyServer(const std::string& inHostName,
                                                                  const oxIPv6& inAddress, uint16_t inPort,
                                                                  const std::string& inServerName,
                                                                  oxEvent* inCancelEvent, uint16_t inProtocolVersion,
                                                                  oxServerInfo& outServerInfo, bool inCompression);
    // The same within the caller's deadline, as connectToServer with one: the name's
    // look-up, every attempt and the whole of them end by it (258). The look-up waits no
    // longer than kConnectTimeoutMs either, and ends with the cancel event; one that fails
    // or ends by that bound fails with 518.
    static std::unique_ptr<oxNetObjectHandler> connectToAnyServer(const std::string& inHostName,
                                                                  const oxIPv6& inAddress, uint16_t inPort,
                                                                  const std::string& inServerName,
                                                                  oxEvent* inCancelEvent, uint16_t inProtocolVersion,
                                                                  oxServerInfo& outServerInfo, bool inCompression,
                                                                  const oxDeadline& inDeadline);
    // Sends the request and blocks until it is answered; throws when it failed. A stop of
    // the calling thread cancels the request and throws oxException 257.
    void executeRequest(oxNetRequest* inRequest);
    // The same with one deadline for the whole exchange, whatever else the peer sends
    // meanwhile (-1: none): an answer that does not come in time cancels the request and
    // throws oxException 258. The deadline and the stop hold while the request is still
    // being sent too: a send that the peer does not take ends with the cancel (see
    // cancelRequest).
    void executeRequest(oxNetRequest* inRequest, int32_t inTimeoutMs);
    // Stops and joins the handler's thread; the caller still owns the handler.
    static void disconnect(oxNetObjectHandler* inHandler);

    // --- Seams for tests; the defaults are the production values -------------------------
    // Called after the secure endpoint is built and before it connects.
    using EndpointFactory =
        std::function<std::unique_ptr<oxNetEndpoint>(oxEvent* inCancelEvent, int32_t inTimeoutMs, bool inCompression)>;
    static void setEndpointFactory(EndpointFactory inFactory);
    // Slot and overall time of connectToAnyServer, and how long a Connect request waits
    // for its answer.
    static void setConnectTimes(uint32_t inSlotMs, uint32_t inOverallMs, uint32_t inAnswerMs = kConnectTimeoutMs);
    // Called by a login (setAuthorised) and by a close to make room between reading the
    // connection's standing and changing it: another thread's change may come in there,
    // and the compare-and-swap that follows must see it. Before start; none by default.
    void setStandingPause(std::function<void()> inPause) { itsStandingPause = std::move(inPause); }

protected:
    // --- Handler thread only -------------------------------------------------------------
    virtual oxNetObject* createObject(uint16_t inId, uint16_t inType);
    virtual void sendCancels();
    virtual void startDelayedObjects();
    virtual void sendNextObject();
    virtual void CheckReading(int32_t inWaitMs);
    virtual void fileObject(oxNetObject* inObj);
    virtual void failAllObjects();

    void changeObjectState(oxNetObject* inObj, int inState);
    void setPeerError(oxNetObject* inObj, uint16_t inCode);
    void sendHeader(bool inRequesterSide, uint16_t inId, uint16_t inType, uint16_t inError, uint8_t inStatus);
    void sendErrorReply(bool inRequesterSide, uint16_t inId, uint16_t inType, uint16_t inError,
                        const oxErrorMessage* inMessage, uint8_t inStatus);

    // The fixed text of a code, only when the message is empty.
    static void applyDefaultText(oxErrorMessage& ioMessage);
    // oxException keeps its message unless the codes are equal; out_of_range 772,
    // bad_alloc 259, others 261.
    static void exceptionToErrorMessage(const std::exception& inException, oxErrorMessage& ioMessage);

private:
    using ObjectMap = std::map<uint16_t, oxNetObject*>;
    using ObjectList = std::list<oxNetObject*>;
    // Whether the peer has logged in or the connection was closed to make room: the one
    // that comes first by compare-and-swap excludes the other.
    enum class Standing : uint8_t { open, authorised, closing };

    // Delivers one received packet to its object (step 6 of reading).
    void dispatch(const oxNetObjectHeader& inHeader, oxNetObject* inObj, const uint8_t* inData, uint32_t inLength,
                  bool inFromRequester);
    void handleReadFailure(const std::exception& inException, const oxNetObjectHeader& inHeader, oxNetObject* inObj,
                           bool inFromRequester);
    // Takes the object out of the send or delayed queue.
    void unqueue(oxNetObject* inObj);
    // The receive wait of the next turn (step 5 of the loop).
    int32_t computeWait();
    // Milliseconds of silence that count toward the silence limit (getSilenceLimit).
    uint32_t msSilent() const;
    uint32_t buildHeader(bool inRequesterSide, uint16_t inId, uint16_t inType, uint16_t inError, uint8_t inStatus);
    // Sends the packet in itsPacket: its waits end with the stop and with a cancel. A send
    // that a cancel ended closes the connection and stops the thread (cutConnection); after
    // it nothing more is sent (257).
    uint16_t sendPacket(uint32_t inLength);
    void cutConnection();
    uint16_t sendOrThrowUnspecified(uint32_t inLength);
    void closeConnection();
    // The largest packet the peer may send now.
    uint32_t incomingPacketLimit() const;
    // Milliseconds left of the login grace time; -1 when none applies (no limit set, or
    // the peer is authorised).
    int32_t loginTimeLeft() const;
    // Milliseconds left for the peer's Connect or Login after the handshake; -1 when none
    // applies (no limit set, or the peer has opened one).
    int32_t introductionTimeLeft() const;
    // When a grace time before login is over: says so, sends connection error 258 and
    // returns true (the connection then ends).
    bool endIfGraceIsOver();
    // Open -> inTo, the one change that excludes the other; false when the standing was
    // no longer open (outFound: what it was).
    bool leaveOpenStanding(Standing inTo, Standing& outFound);
    void runServerHandshake(oxNetEndpoint& ioEndpoint);
    // Tells the server of a handshake that failed (with the endpoint's cause).
    void noteHandshakeFailure(uint16_t inCode, const std::string& inCause);
    // A read that broke the connection: a level-0 line that names the peer and the cause,
    // or, before login on a server's connection, a failure the server counts.
    void reportNetworkError(uint16_t inCode);
    // What a stranger can repeat at will writes no line of its own: before login on a
    // server's connection the server counts it with the cause (true); otherwise (false)
    // the caller writes its line.
    bool countBeforeLogin(oxServerSettings::EarlyFailure inFailure, const std::string& inCause);
    // How a connection that ends before its login ended, for the server's penalties:
    // orderly when its peer closed it between two packets and nothing failed before.
    oxServerSettings::EarlyEnd earlyEnd() const;
    // "[<peer>]: <text>", a cause that names the peer.
    std::string aboutPeer(const std::string& inText) const;
    void logUnknownPacket(const oxNetObjectHeader& inHeader);
    static std::string makePeerText(const oxNetEndpoint* inEndpoint);

    ObjectMap itsOutgoing;
    ObjectMap itsIncoming;
    ObjectList itsCancelQueue;
    ObjectList itsFileQueue;
    ObjectList itsSendQueue;
    ObjectList itsDelayedQueue;
    oxNetPacketLayer itsPacketLayer;
    oxNetObjectFactoryTable itsFactoryTable;
    mutable oxMemMutex itsMutex{"oxNetObjectHandler"};
    oxSingleEvent itsWakeEvent;
    // Set while a cancel waits to be acted on; with the stop it ends the waits of a send.
    oxSingleEvent itsCancelEvent;
    oxMultiEvent itsStopOrCancel{getStopEvent(), &itsCancelEvent};
    // A send was cut in the middle of a packet: the stream carries nothing more.
    bool itsSendCut = false;
    uint32_t itsIdCounter = 0;
    std::atomic<Standing> itsStanding{Standing::open};
    std::function<void()> itsStandingPause;
    mutable std::mutex itsTextMutex;
    std::string itsUser;
    std::atomic<int32_t> itsUserValue{0};
    std::string itsPeer;
    // The endpoint's remote address, fixed at construction.
    oxIPv6 itsPeerAddress;
    std::string itsDescription;
    uint32_t itsMaxPacket;
    oxNetPacketBuffer itsPacket;
    std::atomic<int32_t> itsKeepAliveInterval{kDefaultKeepAliveMs};
    std::atomic<int32_t> itsReceiveTimeout{kDefaultReceiveTimeoutMs};
    std::atomic<int32_t> itsSilenceLimit{0};
    // Started when a request's first packet goes out (handler thread only).
    oxTimer itsLastRequestStart;
    std::atomic<bool> itsStopped{false};
    std::atomic<uint8_t> itsConnectOption{0};
    std::atomic<bool> itsIncomingDisabled{false};
    std::atomic<bool> itsConnected{false};
    bool itsServerHandshake = false;
    uint16_t itsRefusal = 0;
    oxServerSettings* itsServerSettings = nullptr;
    uint32_t itsMaxIncomingPacket = oxNetPacketLayer::kDefaultMaxPacketSize;
    uint32_t itsMaxPacketBeforeLogin = 0;
    int32_t itsLoginGraceMs = 0;
    // Started when the thread starts: the login grace time runs from there.
    oxTimer itsLoginTimer;
    int32_t itsIntroductionMs = 0;
    // Started when the handshake is through; the peer has opened a Connect or a Login since.
    oxTimer itsIntroductionTimer;
    bool itsIntroduced = false;
    // Before login: a failure was told to the server (so its end is a fault), and the peer
    // closed the connection between two packets.
    bool itsFailedBeforeLogin = false;
    bool itsClosedByPeer = false;
    oxLoginMilestones itsMilestones{getTrafficClock()};
    oxLoginAttempts itsLoginAttempts;
};

#pragma once
// The process object of the web services daemon oxwsd: the server frame with the
// daemon's options ("-http", "-web", "-all", and "-p 0" for the local socket), its usage
// text, its preference keys, a plain HTTP listener on TCP or on the local socket, and one
// myHTTPHandler thread per connection, at most 200 at a time and "MaxConnectionsPerAddress"
// from one address (IPv6: network; trusted proxies excepted). When a limit is reached a
// connection gives its slot up in the order of oxSlotPolicy (one that merely waits first;
// one whose request is relayed, or that answered within the last second, never); with
// none such the new connection waits up to kNewcomerWaitMs for a slot, held by the accept
// loop, and when none frees hears 503 with Retry-After once its request's head has come
// (one refused before its head came is kept a whole exchange's time for it, and one that
// sent no whole head by then is closed without a word); a known client's request goes
// before strangers', and behind a trusted proxy a connection counts as the client its head
// names. A
// connection that finds the daemon out of descriptors is answered 503 with the reason (in
// the length-prefixed mode it is closed without an answer).
//
// The stop (postRun) answers what it started: the listener closes at once (the system
// refuses new connections from then on), a request that has reached the central server is
// answered when its answer comes, with "Connection: close", for up to "StopTimeout"
// seconds, and every other request whose head is whole, on a connection or waiting for a
// slot, hears 503 with "Connection: close" in its form (xmlRefusal::stopping); idle
// connections close without a word. Then every login session ends and the frame stops
// what is left.
//
// The settings that connections read (myHTTPHandler::Settings) are made once by preRun
// and shared with every connection thread; they never change afterwards.

#include <cstdint>
#include <memory>
#include <string>

#include "front/myHTTPHandler.h"
#include "front/xmlNewcomerJudge.h"
#include "netobjects/server/oxServer.h"

class xmlServer : public oxServer {
public:
    static constexpr const char* kDisplayName = "Kestrane Web Services";
    static constexpr const char* kServiceName = "web_services";
    static constexpr uint16_t kDefaultPort = 8111;
    static constexpr int32_t kMaxConnections = 200;
    // Where the daemon listens when its port is 0 (below the system root).
    static constexpr const char* kLocalSocketPath = "/tmp/.oxxmlint";
    static constexpr const char* kBasicChallenge = "Basic realm=\"Tavelin\"";

    static constexpr const char* kBasePathKey = "BasePath";
    static constexpr const char* kAuthorizationMethodsKey = "AuthorizationMethods";
    static constexpr const char* kPrincipalNameKey = "PrincipalName";
    static constexpr const char* kMaxHeaderSizeKey = "MaxHeaderSize";
    static constexpr const char* kMaxContentSizeKey = "MaxContentSize";
    static constexpr uint32_t kDefaultMaxHeaderSizeKB = 16;
    static constexpr uint32_t kMaxHeaderSizeKB = 100;
    static constexpr uint32_t kDefaultMaxContentSizeKB = 30720;
    static constexpr uint32_t kMaxContentSizeKB = 512000;
    // The memory of the bodies and trees of all requests at once, in MB, and the largest tree
    // that one request of a known client may build, in MB (xmlRequestAdmission).
    static constexpr const char* kRequestMemoryBudgetKey = "RequestMemoryBudget";
    static constexpr uint32_t kDefaultRequestMemoryBudgetMB = xmlRequestBudget::kDefaultMB;
    static constexpr uint32_t kMinRequestMemoryBudgetMB = 16;
    static constexpr uint32_t kMaxRequestMemoryBudgetMB = 1048576;
    static constexpr const char* kMaxRequestTreeSizeKey = "MaxRequestTreeSize";
    static constexpr uint32_t kDefaultMaxRequestTreeSizeMB = xmlRequestAdmission::kDefaultMaxTreeMB;
    // Connections one address may hold (0: no limit); peers in "TrustedProxies" have none.
    static constexpr const char* kMaxConnectionsPerAddressKey = "MaxConnectionsPerAddress";
    static constexpr uint32_t kDefaultMaxConnectionsPerAddress = 32;
    // How long a newcomer for which no connection may be closed waits for a slot: long
    // enough for a connection kept alive to pass its second, or to answer its next request
    // and close, on a busy host too; short beside the time a head may take.
    static constexpr int64_t kNewcomerWaitMs = 5000;
    // Seconds the stop waits for the answers of requests at the central server (0: none is
    // waited for); then what is still there is cut off.
    static constexpr const char* kStopTimeoutKey = "StopTimeout";
    static constexpr uint32_t kDefaultStopTimeout = 60;
    static constexpr uint32_t kMaxStopTimeout = 3600;

    static oxProcessNames makeNames();

    xmlServer(const oxProcessNames& inNames, uint16_t inPort, int32_t inMaxConnections);

    // "-http", "-web <directory>", "-all" and a port of 0, then the frame's options.
    bool handleOptions(OptionList& ioOptions) override;
    void printUsage() override;
    // The frame's start-up, then the daemon's own preference keys and the session settings.
    void preRun() override;
    // The frame's accept loop over this server's listener and connection threads.
    void mainLoop() override;
    // Stops listening, answers what reached the central server (up to "StopTimeout"
    // seconds) and refuses the rest, then every session ends and the frame stops what is
    // left.
    void postRun() override;

    // preRun's reading of the daemon's own keys from a copy of the preference file
    // (inReadable false: the file could not be read, every key takes its default), the
    // connection settings made of them, and the session manager's preferences. The one
    // counting prefix that the frame fixed at its start (fixCountingPrefix) counts IPv6
    // clients for the slots, the request budget's shares and the failed-login penalty alike.
    void readSettings(const oxProperties& inPreferences, bool inReadable, const std::string& inDefaultPrincipal);
    // What preRun decided for the connections (the defaults before it ran).
    std::shared_ptr<const myHTTPHandler::Settings> getHandlerSettings() const { return itsHandlerSettings; }
    const std::string& getWebDirectory() const { return itsWebDirectory; }
    bool isHTTPMode() const { return itsHTTPMode; }
    // Whether connections speak HTTP (the default) or the length-prefixed mode; only in the
    // HTTP mode are newcomers judged by their bytes (xmlNewcomerJudge).
    void setHTTPMode(bool inHTTP);
    bool isAllAdapters() const { return itsAllAdapters; }
    const std::string& getPrincipalName() const { return itsPrincipalName; }
    const std::string& getBasePath() const { return itsBasePath; }
    bool isBasicEnabled() const { return itsBasicEnabled; }
    const std::string& getAuthenticateHeader() const { return itsAuthenticateHeader; }
    uint32_t getMaxHeaderSizeKB() const { return itsMaxHeaderSizeKB; }
    uint32_t getMaxContentSizeKB() const { return itsMaxContentSizeKB; }
    uint32_t getStopTimeout() const { return itsStopTimeout; }
    // kLocalSocketPath below the system root.
    static std::string getLocalSocketPath();

protected:
    // Plain TCP on the port (the loopback address with "-4" or "-6" unless "-all"), or the
    // local socket for port 0.
    void startListening() override;
    // The constructor's limit ("MaxCurrentConnections" is not consulted),
    // "MaxConnectionsPerAddress" and the frame's slot measures, as preRun read them; no
    // slots are kept for known addresses (nobody logs in on an HTTP connection); a
    // newcomer waits up to kNewcomerWaitMs for a slot.
    oxSlotPolicy::Limits getSlotLimits() override;
    // Trusted proxies, by their own address, are exempt: behind one, every client has its
    // address, so neither its newcomers nor its connections count toward an address's share.
    oxSlotPolicy::Peer describePeer(const oxIPv6& inPeer) override;
    // Either handler leaves the endpoint on the newcomer when its thread cannot be made. An
    // HTTP connection takes what the judge found of its newcomer: a known client's request
    // seen waiting (myHTTPHandler counts it as a known client's until it has read it) and
    // the place in its user's share (xmlNewcomerJudge::takeUserPlace).
    std::unique_ptr<oxThread> makeConnectionThread(oxAdmission::Newcomer& ioNewcomer) override;
    // The slots within which a user's new connections go before strangers' (beyond them they
    // stand as strangers' do): an eighth of the limit, as a user's part of the request budget
    // (25 of 200), one at least.
    uint32_t userSlotShare() const;
    // The judge of newcomers that readSettings made, handed to the frame in the HTTP mode;
    // null before readSettings.
    const std::shared_ptr<xmlNewcomerJudge>& getNewcomerJudge() const { return itsNewcomerJudge; }
    // 503 with the error's text as reason, from the accepting thread; in the length-prefixed
    // mode, whose clients read no HTTP, the connection is closed without an answer.
    void refuseForResources(std::unique_ptr<oxNetEndpoint> inEndpoint, const oxException& inError) override;

private:
    // "-p 0" (or "-p0"): the frame's "-p" takes no port 0, this daemon's local socket needs it.
    bool takeLocalPortOption(OptionList& ioOptions, OptionList::iterator& ioCurrent);
    void readAuthorizationMethods(const std::string& inMethods);
    // Hands the judge of newcomers to the frame in the HTTP mode, none in the length-prefixed
    // mode (its newcomers' bytes tell nothing, and none is answered without a thread).
    void handNewcomerJudge();

    bool itsHTTPMode = true;
    bool itsAllAdapters = false;
    std::string itsWebDirectory;
    std::string itsDocumentationPath;
    std::string itsBasePath;
    bool itsBasicEnabled = false;
    bool itsNegotiateEnabled = false;
    std::string itsAuthenticateHeader;
    std::string itsNegotiateMechanisms;
    std::string itsPrincipalName;
    uint32_t itsMaxHeaderSizeKB = 0;
    uint32_t itsMaxContentSizeKB = 0;
    uint32_t itsStopTimeout = kDefaultStopTimeout;
    uint32_t itsMaxConnectionsPerAddress = kDefaultMaxConnectionsPerAddress;
    // "IdleConnectionTime" (oxServer::readSlotMeasures).
    oxSlotPolicy::Limits itsSlotMeasures;
    std::shared_ptr<const myHTTPHandler::Settings> itsHandlerSettings;
    // What newcomers' first bytes tell and how they are answered, by the settings of preRun.
    std::shared_ptr<xmlNewcomerJudge> itsNewcomerJudge;
};

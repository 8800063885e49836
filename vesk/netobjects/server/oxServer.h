#pragma once
// The base of both daemons' server classes: the network service's configuration (port,
// connection limit, bind address and family, data directory), the preference file and
// its typed settings, the log settings taken from the preference file and re-applied once
// a second by the "LogCheckerThread" (the accept loop looks at no file, however many
// connections come), the start-up step preRun, the accept loop, and two thread lists
// under one mutex: background workers (the log checker) and connection threads (only
// these count toward the connection limit).
//
// The accept loop serves any kind of connection: a server chooses its listener
// (startListening) and the thread that serves a connection (makeConnectionThread), and
// what a connection past the limit gets (makeRefusalThread). The defaults are the update
// agent's: the secure channel, one net object handler per connection, error 1030.
//
// What becomes of each accepted connection (its slot, its wait, its refusal) and what the
// frame counts of the peers on the way (penalties, known addresses, refusals) is the
// admission's (oxAdmission), which the accept loop calls; it asks the daemon what a
// newcomer's bytes tell and how to answer one that gets no slot through the judge that the
// daemon hands in (oxNewcomerJudge). The net object handlers of accepted connections have a
// small packet limit, a grace time for their Connect or Login after the handshake and one
// until their login.
//
// Descriptors: preRun raises the soft limit of open files to the hard limit. When the
// process has no descriptor left, the accept loop still takes the waiting connections with a
// descriptor it keeps in reserve (the admission's oxDescriptorBudget), and refuses them as it
// refuses a connection whose thread gets no descriptor (refuseForResources), so the client
// learns that the daemon is out of resources rather than waiting in the queue; the log has at
// most one line a second of it. The listener takes every connection that waits at each wake,
// and closes those that the admission turns away without another call.
//
// Counted lines (oxRefusalLog, oxLogTally) are written when their second is over by the
// "LogTallyThread" (oxLogTallyWriter), and what is pending at the stop.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "debug/oxDumpRetention.h"
#include "net/oxDescriptorBudget.h"
#include "net/oxTCPEndpoint.h"
#include "netobjects/oxNetObject.h"
#include "netobjects/oxServerSettings.h"
#include "netobjects/server/oxAdmission.h"
#include "netobjects/server/oxEndedThreads.h"
#include "netobjects/server/oxNewcomerJudge.h"
#include "netobjects/server/oxSlotPolicy.h"
#include "threads/oxDaemon.h"
#include "threads/oxMemMutex.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxSingleEvent.h"
#include "util/oxDirectoryChain.h"
#include "util/oxHeldDirectory.h"
#include "util/oxIPv6.h"
#include "util/oxPreferences.h"
#include "util/oxSysUtil.h"

class oxException;
class oxNetObjectHandler;
class oxProperties;
class oxServedConnection;
class oxThread;

class oxServer : public oxDaemon, public oxServerSettings, private oxAdmission::Frame {
public:
    // Request type -> the factory of its answering object (copied into every connection).
    using ResponseFactory = oxNetObjectFactory;
    using ResponseFactoryMap = oxNetObjectFactoryTable;

    // How often the log checker applies the log settings of the preference file (a change
    // counts within about a second) and looks at a data directory that was not held.
    static constexpr int32_t kLogCheckIntervalMs = 1000;
    // Pause of the accept loop after the second failed accept in a row (a round of
    // connections refused with the reserve descriptor counts as one).
    static constexpr int32_t kAcceptRetryPauseMs = 50;
    // The most connections the accept loop takes from the listening queue in one round,
    // before it looks at those that wait and at the refused ones again.
    static constexpr size_t kAcceptRound = 256;
    static constexpr const char* kDataDirectory = "/var/oxsuite";
    static constexpr const char* kPreferenceFileName = "preferences.cfg";
    // Replaces the value of a secret key in the start-up dump of the preferences.
    static constexpr const char* kMaskedValue = "*****";
    // Modes of a data directory and preference file that hold secrets (makeDataPrivate).
    static constexpr unsigned kPrivateDirectoryMode = 0700;
    static constexpr unsigned kPrivateFileMode = 0600;
    // The addresses of the last logins, in the data directory.
    static constexpr const char* kLoginAddressesFileName = "loginAddresses.txt";
    // "MaxConnectionsPerAddressBeforeLogin": slots one address may hold with connections
    // that have not logged in.
    static constexpr const char* kPerAddressBeforeLoginKey = "MaxConnectionsPerAddressBeforeLogin";
    static constexpr uint32_t kDefaultPerAddressBeforeLogin = 5;
    // "IPv6PrefixLength": IPv6 peers of one network of this prefix count as one address
    // for the limits per address (128: each address alone).
    static constexpr const char* kIPv6PrefixLengthKey = "IPv6PrefixLength";
    // "IdleConnectionTime": seconds without a byte moving after which a connection counts
    // as long idle: an answer stalled so long no longer keeps its connection, and the
    // address holding the most slots gives up its long idle ones first.
    static constexpr const char* kIdleConnectionTimeKey = "IdleConnectionTime";
    static constexpr uint32_t kMaxIdleConnectionTime = 3600;

    oxServer(const oxProcessNames& inNames, uint16_t inPort, int32_t inMaxConnections);
    // Deletes threads still listed (each stops and joins its thread); postRun normally
    // leaves none.
    ~oxServer() override;

    // "-4", "-6", "-a", "-d", "-p", then the generic options.
    bool handleOptions(OptionList& ioOptions) override;
    // Also sets the allocator's policy for large blocks (mapped on their own, so that
    // freeing one gives it back to the system), and fixes the counting prefix from the
    // preference file (fixCountingPrefix).
    void preRun() override;
    // Listens (startListening) and serves every accepted connection on a thread of its
    // own until the process is asked to stop.
    void mainLoop() override;
    // Workers (last first), "Listening stopped on port [$p]." when listening, connection
    // threads (in order), then the listener and the answered newcomers that still linger.
    void postRun() override;
    // Called by a listener of its own before it creates the endpoint.
    virtual void preListen();
    // Closes the listener, with "Listening stopped on port [$p].": from now on the system
    // refuses new connections. postRun does it at its end when the server has not.
    void stopListening();
    // Once the accept loop is over: waits until every connection thread has ended and the
    // newcomers answered at the stop have lingered until their clients have their answers,
    // or until inDeadlineMs (monotonic milliseconds) passes; true when every connection
    // thread has ended.
    bool waitForConnections(int64_t inDeadlineMs);
    // False in both daemons.
    bool isCompressionAllowed() override;

    // --- Settings from the preference file; an unreadable file gives the fallback.
    // "Updatable" (default true); false in the foreground.
    bool isUpdatable() override;
    bool isCrashDumpEnabled() override;
    std::string getCrashDumpDirectory();
    // "CrashDumpMaxCount" (10 by default, 1 at least) and "CrashDumpMaxSize" (bytes in
    // all, 16 MiB by default): the dumps on request that the crash-dump directory keeps.
    oxDumpRetention::Limits getCrashDumpLimits();
    uint32_t getCrashDumpLevel();
    std::string getCAFile();
    uint32_t getMaxCurrentConnections();
    // What a net object handler of an accepted connection is held to.
    struct HandlerLimits {
        // "MaxPacketSize": the largest packet accepted from a peer (16 MiB by default).
        uint32_t maxPacketSize;
        // "MaxPacketSizeBeforeLogin": the largest packet accepted from a peer that has not
        // logged in yet (64 KiB by default, 1 KiB at least).
        uint32_t maxPacketSizeBeforeLogin;
        // "LoginGraceTime": seconds in which a peer must log in on a connection it opened
        // (60 by default, 1 to 86400).
        uint32_t loginGraceTime;
        // "ConnectGraceTime": seconds after its handshake in which a peer must open a
        // Connect or a Login request (10 by default, 1 to 86400).
        uint32_t connectGraceTime;
    };
    // The handler limits, read from the preference file at once (for every connection).
    HandlerLimits getHandlerLimits();
    // The measure of the slot policy that both daemons read alike from their preference
    // file: "IdleConnectionTime" (10 by default, 1 to kMaxIdleConnectionTime).
    static void readSlotMeasures(const oxProperties& inStore, oxSlotPolicy::Limits& ioLimits);
    // "IPv6PrefixLength" (64 by default, 1 to 128).
    static uint32_t readCountingPrefix(const oxProperties& inStore);
    // The admission's (oxAdmission): known addresses, the refusal log, the penalties.
    void noteLogin(const oxIPv6& inPeer) override;
    void noteFailureBeforeLogin(const oxIPv6& inPeer, EarlyFailure inFailure, const std::string& inCause) override;
    void noteEndBeforeLogin(const oxIPv6& inPeer, EarlyEnd inEnd, int64_t inHeldMs) override;
    // "LogLevel", "LogFileName", "LogDestination" when they changed since last applied: one
    // look at the file for the three.
    void applyLogPreferences();
    // The log checker's callback: a data directory whose way was not safe held once it
    // is (checkDataDirectoryWay), then applyLogPreferences.
    void logCheckerCallback();
    std::string getDefaultDataDirectory();
    void setupDataDirectory();
    // Makes the secure channel read "AllowUnencryptedChannel" and "CentralServerKeyPin"
    // from this server's preference file (preRun does it once the file is bound; the
    // destructor takes the source away again).
    void installChannelSettings();

    // The preference file's entries as the start-up dump shows them: secret values
    // replaced by kMaskedValue, one entry a line. False when the file cannot be read.
    bool getMaskedPreferenceText(std::string& outText);
    // Whether a key's value is a secret that never reaches a log line in clear.
    static bool isSecretKey(const std::string& inKey);

    // --- Background workers
    // Adds the thread (owned from now on), names it and starts it.
    void startWorkerThread(oxThread* inThread, const char* inName);
    // Stops, joins and deletes every worker, the last added first.
    void stopWorkerThreads();

    // --- Connection threads; each takes itsMutex
    void addWorkerThread(oxThread* inThread);
    uint32_t getWorkerCount() override;
    // Deletes every thread that has ended or is ending (a net object handler past its run),
    // keeping the order of the others; joins and deletes outside itsMutex. The memory they
    // left goes back to the system on the "MemoryTrimThread" (oxEndedThreads). The slots of
    // connections that ended are noted as freed (oxSlotTurnover): only the accept loop calls
    // it while it runs.
    void removeFinishedWorkers();
    // Takes the thread out of the list without deleting it; true when found.
    bool removeWorkerThread(oxThread* inThread);
    // Stops, joins and deletes every connection thread in list order; itsMutex is held
    // only to take the list, never while joining.
    void stopConnectionThreads();
    // Stores the flag and hands it to every connection handler.
    void setIncomingDisabled(bool inDisabled);
    // The daemon's judge of newcomers (oxNewcomerJudge; none: the frame's defaults). Set
    // before the accept loop runs.
    void setNewcomerJudge(std::shared_ptr<oxNewcomerJudge> inJudge) { itsAdmission.setJudge(std::move(inJudge)); }

    uint16_t getPort() const { return itsPort; }
    int32_t getAddressFamily() const { return itsAddressFamily; }
    const oxIPv6& getAddress() const { return itsAddress; }
    const std::string& getDataPath() const { return itsDataPath; }
    int32_t getMaxConnections() const { return itsMaxConnections; }
    oxPreferences& getPreferences() override { return itsPreferences; }
    ResponseFactoryMap& getResponseFactory() { return itsResponseFactory; }
    size_t getBackgroundWorkerCount();

protected:
    // --- What a server chooses for its accept loop
    // Creates itsListener and makes it listen, logging what it does, and sets
    // itsListening; throws oxException when it cannot listen. The default: the secure
    // channel endpoint on itsPort, itsAddress and itsAddressFamily. The listener's cancel
    // event must be itsAcceptWake: the process stop, or a connection thread that ended.
    virtual void startListening();
    // "Listening started on port [$p]. Addresses: [..], [..]." at the level, naming every
    // address the listener listens on (a local socket's path); sets itsListening.
    void noteListeningStarted(oxLogLevel inLevel, const oxIPEndpoint& inListener);
    // The limits for the next connection: "MaxCurrentConnections" in all,
    // "MaxConnectionsPerAddressBeforeLogin" per address, a tenth of the limit (one at
    // least, none for a limit of one) kept for addresses that have logged in before, the
    // measure of readSlotMeasures, the counting prefix fixed at the start, and the choice by
    // the steps toward the login (the admission's oxLoginSlotChoice).
    oxSlotPolicy::Limits getSlotLimits() override;
    // Fixes the one IPv6 prefix length by which everything of this server counts sources:
    // the slots, the penalties and the slots' turnover ("IPv6PrefixLength" of inStore). Once,
    // at the start (preRun), before any connection's thread runs; it never changes after.
    void fixCountingPrefix(const oxProperties& inStore) { itsAdmission.fixCountingPrefix(readCountingPrefix(inStore)); }
    uint32_t getCountingPrefix() const { return itsAdmission.getCountingPrefix(); }
    // A peer as the slot policy sees it, a newcomer or one that holds a slot: known when
    // a peer from its address has logged in before; no address is exempt.
    oxSlotPolicy::Peer describePeer(const oxIPv6& inPeer) override;
    // Whether a peer from the address may connect at all; the connection of any other is
    // closed as it is accepted. The default allows every address.
    bool isPeerAllowed(const oxIPv6& inPeer) override;
    // The thread that serves the newcomer's connection, not started, made with what was found
    // of the newcomer (its peer, what the judge noted on it: oxNewcomerJudge). It takes the
    // newcomer's endpoint once the thread exists: when the thread gets no descriptor
    // (oxResourceError), the maker throws and leaves the endpoint on the newcomer, and the
    // caller refuses the connection on it. The default: a net object handler with a copy of
    // the response factory table.
    virtual std::unique_ptr<oxThread> makeConnectionThread(oxAdmission::Newcomer& ioNewcomer);
    // What a connection past the limit gets, not started: a thread that refuses it (the
    // default: a net object handler that answers error 1030), or null, which closes the
    // connection at once without an answer. It takes the endpoint once the thread exists, as
    // makeConnectionThread does.
    virtual std::unique_ptr<oxThread> makeRefusalThread(std::unique_ptr<oxNetEndpoint>&& inEndpoint);
    // A connection that cannot be served for lack of descriptors (inError says so): one
    // taken with the reserve descriptor, or one whose thread got no descriptor. It is
    // refused on the accepting thread without a thread of its own, and must not hold that
    // thread for more than a few milliseconds. The default closes it: the secure channel
    // needs a thread for its handshake before it can say anything.
    virtual void refuseForResources(std::unique_ptr<oxNetEndpoint> inEndpoint, const oxException& inError);
    // A net object handler for an accepted connection of this server, not started: it
    // runs the secure handshake on its own thread and takes the largest packet, the limits
    // before login and this server's settings. It takes the endpoint as
    // makeConnectionThread does.
    std::unique_ptr<oxNetObjectHandler> makeNetObjectHandler(std::unique_ptr<oxNetEndpoint>&& inEndpoint);
    // The data directory readable by this user only and the preference file created
    // (when missing) and kept so: for a server whose preferences hold secrets. Both are
    // reached through the directory opened without following a link in its place. Call
    // after setupDataDirectory; failures are logged.
    void makeDataPrivate();
    // For a data directory that another user could change (its path might lead anywhere):
    // from now on nothing is made or written in it. The preference file is still read but
    // never written, and the addresses of logins are kept in memory only. Since another
    // user may have written it, its "Arguments", "LogFileName" and "CrashDumpDirectory" are
    // not applied: they could move the data directory, the log or the dumps anywhere. Call
    // before preRun.
    void leaveDataDirectoryAlone();
    // From now on the data directory's files are reached below the directory held open,
    // and only while no other user could change it or a directory above it (see
    // oxHeldDirectory); what the check found. Call after setupDataDirectory.
    oxDirectoryChain::Result holdDataDirectory();
    // Whether the way to the data directory is still safe and leads to the directory held
    // (held only now when it had not been safe before); safe when it is not held.
    oxDirectoryChain::Result checkDataDirectoryWay();
    // Locks the preference file, brings it up to date and reads with inRead; the
    // fallback when the file cannot be read.
    template <typename Result, typename Read>
    Result readPreference(Read inRead, Result inUnreadable);

    std::vector<oxThread*> itsWorkerThreads;
    int32_t itsLogLevel = 0;
    int32_t itsLogDestination = 0;
    std::string itsLogFileName;
    bool itsListening = false;
    bool itsCompression = true;
    int32_t itsMaxConnections;
    uint16_t itsPort;
    int32_t itsAddressFamily = 0;
    oxIPv6 itsAddress;
    std::string itsDataPath;
    oxPreferences itsPreferences{false, true};
    // Created by the loop that listens; deleted by postRun.
    std::unique_ptr<oxTCPEndpoint> itsListener;
    std::vector<oxThread*> itsConnectionThreads;
    ResponseFactoryMap itsResponseFactory;
    bool itsIncomingDisabled = false;
    bool itsChannelSettingsInstalled = false;
    bool itsDumperSettingsInstalled = false;
    // Set by leaveDataDirectoryAlone.
    bool itsDataLeftAlone = false;
    // The data directory that the preference file and the addresses of the last logins are
    // reached below; unheld (opened by its path) unless holdDataDirectory held it.
    std::shared_ptr<oxHeldDirectory> itsDataDirectory;
    // Level of the lines the accept loop writes for each connection.
    uint8_t itsConnectionLogLevel = 4;
    oxMemMutex itsMutex{oxSysUtil::makeLocationName(__FILE__, __LINE__)};
    std::string itsPreferenceFileName = kPreferenceFileName;
    // Set by a connection thread of this server when it ends, so that the accept loop
    // removes it (and gives its descriptors back) at once rather than at the next connection.
    oxSingleEvent itsThreadEnded;
    // The process stop or itsThreadEnded.
    oxMultiEvent itsAcceptWake;

private:
    // Makes a thread of the maker's kind for the endpoint that it takes once the thread exists.
    using ThreadMaker = std::function<std::unique_ptr<oxThread>()>;

    bool handleAddressOption(OptionList& ioList, OptionList::iterator& ioCurrent);
    bool handlePortOption(OptionList& ioList, OptionList::iterator& ioCurrent);
    void logStartupLines();
    // Level 1 when the fixed system paths were moved below another root.
    void logSystemRoot();
    void logListeningStack(int32_t inFamily);

    // --- What the admission asks (oxAdmission::Frame)
    void visitConnectionThreads(const std::function<void(oxThread*)>& inVisit) override;
    // When a connection thread has ended since the last call: removes the ended ones (a slot
    // is free now) and says so.
    bool removeEndedConnections() override;
    // A thread that refuses the connection (makeRefusalThread); when it gets no descriptor the
    // connection is refused for the shortage.
    void refuseOnThread(std::unique_ptr<oxNetEndpoint> inEndpoint, const std::string& inPeerText) override;
    bool isStopBegun() override { return isStopping(); }
    uint8_t getConnectionLogLevel() override { return itsConnectionLogLevel; }
    // Whether a connection thread is past its work (its connection closed).
    static bool hasThreadEnded(const oxThread* inThread);
    // Waits for the next connection; while a trim of the allocator's memory or a look at
    // waiting newcomers is due, no longer than until then.
    std::unique_ptr<oxNetEndpoint> acceptNext();
    // The next connection within inMs (-1: the listener's time-out); inWakeable: the wait
    // ends when the process stops or a connection thread ends.
    std::unique_ptr<oxNetEndpoint> acceptWithin(int32_t inMs, bool inWakeable);
    // Milliseconds until the trim that waits or the next look at waiting newcomers is due;
    // -1 when neither is.
    int32_t msUntilDue() const;
    // After an accept that failed: with no descriptor left, the connections that wait are
    // refused with the reserve descriptor; any other failure is logged.
    void handleFailedAccept();
    // Takes every connection that waits in the listening queue by now, up to kAcceptRound,
    // inFirst being the first of them, and hands them to the admission (admitRound).
    void handleRound(std::unique_ptr<oxNetEndpoint> inFirst);
    // Makes (makeConnectionThread) and starts the newcomer's thread. A thread that cannot be
    // started throws, as addAndStart says.
    void serveConnection(oxAdmission::Newcomer&& inNewcomer) override;
    // The thread that inMaker makes for the connection of ioEndpoint; when the thread gets no
    // descriptor, the connection is refused (refuseForShortage) and the result is null.
    std::unique_ptr<oxThread> makeThread(const ThreadMaker& inMaker, std::unique_ptr<oxNetEndpoint>& ioEndpoint,
                                         const std::string& inPeerText);
    // Refuses a connection for want of descriptors: a line at the connection's level,
    // then refuseForResources. The shortage line is the caller's.
    void refuseForShortage(std::unique_ptr<oxNetEndpoint> inEndpoint, const std::string& inPeerText,
                           const oxException& inError);
    // Lists the thread as a connection thread and starts it; a thread that cannot be
    // started is taken out again and the exception passed on.
    void addAndStart(std::unique_ptr<oxThread> inThread);
    void logPreferenceDump();
    void applyArgumentsPreference();
    // Makes the directory of that name below the parent, which no other user may change.
    void makeDataDirectory(const std::string& inParent, const std::string& inName);
    // Empties the list under itsMutex and returns what it held.
    std::vector<oxThread*> takeThreads(std::vector<oxThread*>& ioList);
    // Stops, joins and deletes each thread in the given order, with no lock held.
    static void stopAndDelete(const std::vector<oxThread*>& inThreads);

    // The log checker and the start-up both apply the log settings.
    std::mutex itsLogSettingsMutex;
    // Connection threads that ended, and the trim of the memory they left (the
    // "MemoryTrimThread" started by preRun).
    oxEndedThreads itsEnded;
    // What becomes of each accepted connection; asks this server back (oxAdmission::Frame).
    oxAdmission itsAdmission{*this};
};

#pragma once
// The base of both daemons' server classes: the network service's configuration (port,
// connection limit, bind address and family, data directory), the preference file and
// its typed settings, the log settings taken from the preference file and re-applied by
// the "LogCheckerThread", the start-up step preRun, and two thread lists under one
// mutex: background workers (the log checker) and connection threads (only these count
// toward the connection limit).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/oxTCPEndpoint.h"
#include "netobjects/oxNetObject.h"
#include "threads/oxDaemon.h"
#include "threads/oxMemMutex.h"
#include "util/oxIPv6.h"
#include "util/oxPreferences.h"
#include "util/oxSysUtil.h"

class oxNetObjectHandler;
class oxProperties;
class oxThread;

class oxServer : public oxDaemon {
public:
    // Request type -> the factory of its answering object (copied into every connection).
    using ResponseFactory = oxNetObjectFactory;
    using ResponseFactoryMap = oxNetObjectFactoryTable;

    static constexpr int32_t kLogCheckIntervalMs = 30000;
    // Pause of the accept loop after the second failed accept in a row.
    static constexpr int32_t kAcceptRetryPauseMs = 50;
    static constexpr const char* kDataDirectory = "/var/oxsuite";
    static constexpr const char* kPreferenceFileName = "preferences.cfg";
    // Replaces the value of a secret key in the start-up dump of the preferences.
    static constexpr const char* kMaskedValue = "*****";

    oxServer(const oxProcessNames& inNames, uint16_t inPort, int32_t inMaxConnections);
    // Deletes threads still listed (each stops and joins its thread); postRun normally
    // leaves none.
    ~oxServer() override;

    // "-4", "-6", "-a", "-d", "-p", then the generic options.
    bool handleOptions(OptionList& ioOptions) override;
    void preRun() override;
    // Waits until the process is asked to stop.
    void mainLoop() override;
    // Workers (last first), "Listening stopped on port [$p]." when listening, connection
    // threads (in order), then the listener.
    void postRun() override;
    // Called by a loop of its own before it creates its listener.
    virtual void preListen();
    virtual bool isCompressionAllowed();

    // --- Settings from the preference file; an unreadable file gives the fallback.
    // "Updatable" (default true); false without a server process or in the foreground.
    static bool isUpdatable();
    bool isCrashDumpEnabled();
    std::string getCrashDumpDirectory();
    uint32_t getCrashDumpLevel();
    std::string getCAFile();
    uint32_t getMaxCurrentConnections();
    // "MaxPacketSize": the largest packet accepted from a peer (16 MiB by default).
    uint32_t getMaxPacketSize();
    // "LogLevel", "LogFileName", "LogDestination" when they changed since last applied.
    void applyLogPreferences();
    // applyLogPreferences of the process object; the log checker's callback.
    static void logCheckerCallback();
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
    uint32_t getWorkerCount();
    // Deletes every stopped thread, keeping the order of the others.
    void removeFinishedWorkers();
    // Takes the thread out of the list without deleting it; true when found.
    bool removeWorkerThread(oxThread* inThread);
    // Stops, joins and deletes every connection thread in list order; itsMutex is held
    // only to take the list, never while joining.
    void stopConnectionThreads();
    // Stores the flag and hands it to every connection handler.
    void setIncomingDisabled(bool inDisabled);

    uint16_t getPort() const { return itsPort; }
    int32_t getAddressFamily() const { return itsAddressFamily; }
    const oxIPv6& getAddress() const { return itsAddress; }
    const std::string& getDataPath() const { return itsDataPath; }
    int32_t getMaxConnections() const { return itsMaxConnections; }
    oxPreferences& getPreferences() { return itsPreferences; }
    ResponseFactoryMap& getResponseFactory() { return itsResponseFactory; }
    size_t getBackgroundWorkerCount();

protected:
    // The handler thread of an accepted connection, not started yet.
    virtual std::unique_ptr<oxNetObjectHandler> makeConnectionHandler(std::unique_ptr<oxNetEndpoint> inEndpoint,
                                                                      bool inCompression);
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
    oxMemMutex itsMutex{oxSysUtil::makeLocationName(__FILE__, __LINE__)};
    std::string itsPreferenceFileName = kPreferenceFileName;

private:
    bool handleAddressOption(OptionList& ioList, OptionList::iterator& ioCurrent);
    bool handlePortOption(OptionList& ioList, OptionList::iterator& ioCurrent);
    void logStartupLines();
    void logListeningStack(int32_t inFamily);
    // Starts the handler thread of an accepted connection, or one that refuses it.
    void handleConnection(std::unique_ptr<oxNetEndpoint> inEndpoint);
    void logPreferenceDump();
    void applyArgumentsPreference();
    void makeDataDirectory(const std::string& inDirectory);
    // Empties the list under itsMutex and returns what it held.
    std::vector<oxThread*> takeThreads(std::vector<oxThread*>& ioList);
    // Stops, joins and deletes each thread in the given order, with no lock held.
    static void stopAndDelete(const std::vector<oxThread*>& inThreads);

    // The log checker and the accept loop both apply the log settings.
    std::mutex itsLogSettingsMutex;
};

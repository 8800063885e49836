#pragma once
// The process object of the update agent daemon oxupdaterd: the server frame with the
// agent's update packages (uaUpdateManager: the update lock, the record map and its
// lock), the backup lock with the appliance's configuration backup and restore, the root
// check and the eight response factories.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "appliance/uaApplianceBackup.h"
#include "netobjects/server/oxServer.h"
#include "threads/oxMemMutex.h"
#include "uaCentralBinding.h"
#include "uaRequestsUnderWay.h"
#include "uaUpdateManager.h"
#include "util/oxAllowListSetting.h"
#include "util/oxSystemRoot.h"

class uaServer : public oxServer, public uaApplianceBackupHost {
public:
    static constexpr const char* kDisplayName = "Kestrane Updater";
    static constexpr const char* kServiceName = "updater";
    static constexpr uint16_t kDefaultPort = 4603;
    static constexpr int kMaxConnections = 100;
    // "[3.1]", appended to the version text.
    static constexpr int kAgentMajor = 3;
    static constexpr int kAgentMinor = 1;
    // How often the installers that an agent before left running are looked at.
    static constexpr int32_t kInstallerCheckMs = 1000;
    // How long the stop waits for the answers of the uploads and installations under way
    // (uaRequestsUnderWay) before it closes the connections.
    static constexpr int32_t kStopAnswerMs = 10000;
    // The public key that signs packages (hexadecimal DER SubjectPublicKeyInfo); its
    // default is kDefaultUpdateSigningKey, which holds only for a preference file that is
    // not there or was read without the key: none while an existing one was never read.
    static constexpr const char* kSigningKeyPreference = "UpdateSigningKey";
    // Packages named by path (uploads without data) must lie below it; default: the
    // temporary directory.
    static constexpr const char* kLocalPackageDirectoryPreference = "LocalPackageDirectory";
    // The environment variable that moves the fixed system paths (read by main).
    static constexpr const char* kSystemRootVariable = oxSystemRoot::kVariable;

    static oxProcessNames makeNames();

    uaServer(const oxProcessNames& inNames, uint16_t inPort, int inMaxConnections);
    // Writes the update records to the record file when it lacks a change.
    ~uaServer() override;

    int run(int argc, char** argv) override;
    bool handleOptions(OptionList& ioOptions) override;
    void printUsage() override;
    // Refuses to run unless root (263), then the frame's start-up, a private data
    // directory and preference file, and the response factories. The data directory is
    // held open (holdDataDirectory) and its files are reached below it. A data directory
    // that another user could change (oxDirectoryChain, ACLs included) is left as it is:
    // nothing is read, made or written in it, a level-0 line names the directory at fault,
    // and logins, uploads and installations are refused until it is repaired; the agent
    // runs on.
    void preRun() override;
    // A stop answers what it started: no new connection from now on, and the uploads and
    // installations under way end (their commands end at the stop; an installer not yet
    // started does not start) and are answered within kStopAnswerMs; then the frame's end.
    void postRun() override;

    // The process object as the agent; null in a process of another kind.
    static uaServer* instance();
    // The same; throws 261 when the process is no agent.
    static uaServer& requireInstance();

    // --- Records, upload and installation (see uaUpdateManager)
    void storeUpdateInfo(const uaUpdateInfo& inRecord) { itsUpdates->storeUpdateInfo(inRecord); }
    bool getUpdateInfo(const std::string& inSignature, uaUpdateInfo& outRecord) {
        return itsUpdates->getUpdateInfo(inSignature, outRecord);
    }
    void setUpdateStatus(const std::string& inSignature, int inStatus) {
        itsUpdates->setUpdateStatus(inSignature, inStatus);
    }
    void uaUpdateThread(uaUploadBody& ioBody, std::string& outSignature, oxErrorMessage& ioError) {
        itsUpdates->uaUpdateThread(ioBody, outSignature, ioError);
    }
    void installUpdate(const std::string& inSignature, oxErrorMessage& ioError) {
        itsUpdates->installUpdate(inSignature, ioError);
    }
    uaUpdateManager& getUpdateManager() { return *itsUpdates; }
    // An upload or installation begins its work: it is under way, for the stop to answer,
    // while the mark lives (the request's object holds it until it goes).
    uaRequestsUnderWay::Mark beginRequest() { return uaRequestsUnderWay::Mark(itsRequestsUnderWay); }
    // Which central server may log in.
    uaCentralBinding& getCentralBinding() { return itsCentralBinding; }

    // --- Appliance configuration backup and restore, one at a time under the backup lock
    void backupAppliance(bool inFull, uaBackupFile& outFile) override;
    void restoreAppliance(const std::vector<uaBackupFile>& inFiles) override;

    // A preference text under the preference lock, as the file holds it now or, while it
    // cannot be read, as it was read last: the default when the file lacks the key (or
    // holds it empty) or was never there; nothing when an existing file was never read
    // (damaged or not one root may trust since the start, or the data directory not safe).
    std::optional<std::string> getPreferenceText(const char* inKey, const std::string& inDefault);

protected:
    // The agent's eight response types; the appliance handlers are not among them.
    void registerResponseFactories();
    // With "AllowedCentralAddresses" set, a peer from any other address is turned away as
    // its connection is accepted, before the secure handshake. While the preference file
    // cannot be read the list read last stands; before one was read, no peer gets in.
    bool isPeerAllowed(const oxIPv6& inPeer) override;

private:
    // At start, once the data directory is held: the records of the record file become the
    // agent's and what a crash left is finished or undone; the file stays.
    void loadUpdateInfos() { itsUpdates->loadRecordFile(); }
    // At the end: the records, when the file lacks a change.
    void saveUpdateInfos() { itsUpdates->saveRecordFile(); }

    oxMemMutex itsBackupMutex{"uaServer::itsBackupMutex"};
    // Whether nothing in the data directory can be changed by another user; logs the
    // directory at fault when something can.
    bool checkDataDirectory();

    oxAllowListSetting itsAllowedAddresses{uaCentralBinding::kAllowedAddressesKey, "",
                                           &uaCentralBinding::isAddressEntry};
    // Logins are refused while the way to the data directory is not safe.
    uaCentralBinding itsCentralBinding{itsPreferences, [this] { return checkDataDirectoryWay(); }};
    std::unique_ptr<uaUpdateManager> itsUpdates;
    // Shared with the marks: a request's object may outlive the server's members.
    std::shared_ptr<uaRequestsUnderWay> itsRequestsUnderWay = std::make_shared<uaRequestsUnderWay>();
};

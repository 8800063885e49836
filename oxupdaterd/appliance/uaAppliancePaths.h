#pragma once
// Where the appliance's fixed paths (its configuration scripts, the data partition
// marker file and the default data partition) are found. Production uses them as they
// are; a root folder set here places every one of them below it, so a whole appliance
// can be laid out in a temporary folder.

#include <string>

class uaAppliancePaths {
public:
    uaAppliancePaths() = delete;

    // The fixed paths, as the appliance has them.
    static constexpr const char* kServicesScript = "/opt/ox/update_services";
    static constexpr const char* kSNMPScript = "/usr/local/bin/update_snmp";
    static constexpr const char* kNetworkGetScript = "/usr/local/sbin/oxNetGet.py";
    static constexpr const char* kNetworkSetScript = "/usr/local/sbin/oxNetSet.py";
    static constexpr const char* kNTPGetScript = "/usr/local/sbin/oxNTPGet.py";
    static constexpr const char* kNTPSetScript = "/usr/local/sbin/oxNTPSet.py";
    static constexpr const char* kSupportInfoScript = "/opt/ox/oxCreateSupportInfo.sh";
    static constexpr const char* kWebServerGetScript = "/usr/local/sbin/oxWebGet.py";
    static constexpr const char* kWebServerSetScript = "/usr/local/sbin/oxWebSet.py";
    static constexpr const char* kRemoteAccessGetScript = "/usr/local/sbin/oxGetAccessStatus.py";
    static constexpr const char* kRemoteAccessSetScript = "/usr/local/sbin/oxSetRemoteAccess.py";
    static constexpr const char* kAnycastScript = "/usr/local/sbin/oxAnyCast.py";
    static constexpr const char* kRemoteLoggingGetScript = "/usr/local/sbin/oxGetRemoteLogging.py";
    static constexpr const char* kRemoteLoggingSetScript = "/usr/local/sbin/oxSetRemoteLogging.py";
    static constexpr const char* kBackupScript = "/opt/ox/backup/oxDeltaBackup.sh";
    static constexpr const char* kRestoreScript = "/opt/ox/backup/oxDeltaRestore.sh";
    static constexpr const char* kDataMarkerFile = "/opt/.ox_data";
    static constexpr const char* kDefaultDataPartition = "/mnt/sda1";

    // The root below which the fixed paths lie; empty (the file system's root) by default.
    static void setRoot(const std::string& inRoot);
    static std::string getRoot();
    // A fixed path as it is reached under the current root.
    static std::string resolve(const char* inFixedPath);
};

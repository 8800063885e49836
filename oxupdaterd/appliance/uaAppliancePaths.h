#pragma once
// Where the appliance's fixed paths (its configuration scripts, the data partition
// marker file and the default data partition) are found. They lie below the daemon's
// system root (oxSystemRoot), as its other fixed paths do: empty in production, so the
// paths are used as written; a whole appliance can be laid out in a temporary folder.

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

    // A fixed path as it is reached below the system root.
    static std::string resolve(const char* inFixedPath);
};

#pragma once
// The appliance handlers: threaded responses with which the central server reads and
// changes the configuration of the appliance the agent runs on, almost all through one
// of the appliance's scripts. The agent's factory table registers none of them; each is
// complete, so registering one takes a factory and nothing else.
//
// Every handler logs "Request from [$d]." when it starts (level 4, or 3 when it read a
// document) and "Request from [$d] done." at level 5 when it succeeded, each with its
// short name; failures are thrown as oxException and become the error answer.

#include <cstdint>
#include <string>

#include "netobjects/oxThreadedNetResponse.h"

class oxMessage;

// Logs "%s: %s" with the handler's short name and the message text.
void logRequestMessage(oxThreadedNetResponse& inHandler, int inLevel, const oxMessage& inMessage);
// "Request from [$d]." with the handler's peer description, at the level given.
void logRequestStart(oxThreadedNetResponse& inHandler, int inLevel);
// "Request from [$d] done." at level 5.
void logRequestDone(oxThreadedNetResponse& inHandler);
// The request must have been read exactly; a failure is only reported (level 6 and up).
void checkWholeRead(const oxNetReader& inReader);

// GetServices (0x8000): the services script's switches.
class uaNResGetServices : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetServices_type = 0x8000;

    ~uaNResGetServices() override = default;
    uint16_t getType() const override { return uaNResGetServices_type; }
    std::string getTypeName() const override { return "uaNOT_GetServices"; }
    std::string getName() const override { return "GetServices"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// SetServices (0x8001): changes switches through the services script.
class uaNResSetServices : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResSetServices_type = 0x8001;

    ~uaNResSetServices() override = default;
    uint16_t getType() const override { return uaNResSetServices_type; }
    std::string getTypeName() const override { return "uaNOT_SetServices"; }
    std::string getName() const override { return "SetServices"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// GetSNMPConfig (0x8002): the SNMP agent and trap settings.
class uaNResGetSNMPConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetSNMPConfig_type = 0x8002;

    ~uaNResGetSNMPConfig() override = default;
    uint16_t getType() const override { return uaNResGetSNMPConfig_type; }
    std::string getTypeName() const override { return "uaNOT_GetSNMPConfig"; }
    std::string getName() const override { return "GetSNMPConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// SetSNMPConfig (0x8003): changes the SNMP settings.
class uaNResSetSNMPConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResSetSNMPConfig_type = 0x8003;

    ~uaNResSetSNMPConfig() override = default;
    uint16_t getType() const override { return uaNResSetSNMPConfig_type; }
    std::string getTypeName() const override { return "uaNOT_SetSNMPConfig"; }
    std::string getName() const override { return "SetSNMPConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// GetNetworkConfig (0x8004): the network configuration document.
class uaNResGetNetworkConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetNetworkConfig_type = 0x8004;

    ~uaNResGetNetworkConfig() override = default;
    uint16_t getType() const override { return uaNResGetNetworkConfig_type; }
    std::string getTypeName() const override { return "uaNOT_GetNetworkConfig"; }
    std::string getName() const override { return "GetNetworkConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// SetNetworkConfig (0x8005): hands a network configuration document to its script.
class uaNResSetNetworkConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResSetNetworkConfig_type = 0x8005;

    ~uaNResSetNetworkConfig() override = default;
    uint16_t getType() const override { return uaNResSetNetworkConfig_type; }
    std::string getTypeName() const override { return "uaNOT_SetNetworkConfig"; }
    std::string getName() const override { return "SetNetworkConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// GetWebServerConfig (0x8006): the web server configuration document.
class uaNResGetWebServerConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetWebServerConfig_type = 0x8006;

    ~uaNResGetWebServerConfig() override = default;
    uint16_t getType() const override { return uaNResGetWebServerConfig_type; }
    std::string getTypeName() const override { return "uaNOT_GetWebServerConfig"; }
    std::string getName() const override { return "GetWebServerConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// SetWebServerConfig (0x8007): hands a web server configuration document to its script.
class uaNResSetWebServerConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResSetWebServerConfig_type = 0x8007;

    ~uaNResSetWebServerConfig() override = default;
    uint16_t getType() const override { return uaNResSetWebServerConfig_type; }
    std::string getTypeName() const override { return "uaNOT_SetWebServerConfig"; }
    std::string getName() const override { return "SetWebServerConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// RemoteAccessConfig (0x8008): the remote access configuration document.
class uaNResGetRemoteAccessConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetRemoteAccessConfig_type = 0x8008;

    ~uaNResGetRemoteAccessConfig() override = default;
    uint16_t getType() const override { return uaNResGetRemoteAccessConfig_type; }
    std::string getTypeName() const override { return "uaNOT_GetRemoteAccessConfig"; }
    std::string getName() const override { return "RemoteAccessConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// GetSupportInfo (0x800b): a support-information archive.
class uaNResGetSupportInfo : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetSupportInfo_type = 0x800b;

    ~uaNResGetSupportInfo() override = default;
    uint16_t getType() const override { return uaNResGetSupportInfo_type; }
    std::string getTypeName() const override { return "uaNOT_GetSupportInfo"; }
    std::string getName() const override { return "GetSupportInfo"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// GetNTPConfig (0x800c): the time-server configuration document.
class uaNResGetNTPConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetNTPConfig_type = 0x800c;

    ~uaNResGetNTPConfig() override = default;
    uint16_t getType() const override { return uaNResGetNTPConfig_type; }
    std::string getTypeName() const override { return "uaNOT_GetNTPConfig"; }
    std::string getName() const override { return "GetNTPConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// SetNTPConfig (0x800d): hands a time-server configuration document to its script.
class uaNResSetNTPConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResSetNTPConfig_type = 0x800d;

    ~uaNResSetNTPConfig() override = default;
    uint16_t getType() const override { return uaNResSetNTPConfig_type; }
    std::string getTypeName() const override { return "uaNOT_SetNTPConfig"; }
    std::string getName() const override { return "SetNTPConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// SetRemoteAccessConfig (0x800e): hands a remote access configuration document to its script.
class uaNResSetRemoteAccessConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResSetRemoteAccessConfig_type = 0x800e;

    ~uaNResSetRemoteAccessConfig() override = default;
    uint16_t getType() const override { return uaNResSetRemoteAccessConfig_type; }
    std::string getTypeName() const override { return "uaNOT_SetRemoteAccessConfig"; }
    std::string getName() const override { return "SetRemoteAccessConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// ApplianceRebootOrShutdown (0x8015): accepted and answered; performs no action on the host.
class uaNResApplianceRebootOrShutdown : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResApplianceRebootOrShutdown_type = 0x8015;

    ~uaNResApplianceRebootOrShutdown() override = default;
    uint16_t getType() const override { return uaNResApplianceRebootOrShutdown_type; }
    std::string getTypeName() const override { return "uaNOT_ApplianceRebootOrShutdown"; }
    std::string getName() const override { return "ApplianceRebootOrShutdown"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// GetAnycastConfig (0x8030): the anycast configuration document.
class uaNResGetAnycastConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetAnycastConfig_type = 0x8030;

    ~uaNResGetAnycastConfig() override = default;
    uint16_t getType() const override { return uaNResGetAnycastConfig_type; }
    std::string getTypeName() const override { return "uaNOT_GetAnycastConfig"; }
    std::string getName() const override { return "GetAnycastConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// SetAnycastConfig (0x8031): hands an anycast configuration document to its script.
class uaNResSetAnycastConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResSetAnycastConfig_type = 0x8031;

    ~uaNResSetAnycastConfig() override = default;
    uint16_t getType() const override { return uaNResSetAnycastConfig_type; }
    std::string getTypeName() const override { return "uaNOT_SetAnycastConfig"; }
    std::string getName() const override { return "SetAnycastConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// GetAnycastStatus (0x8032): the anycast status text.
class uaNResGetAnycastStatus : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetAnycastStatus_type = 0x8032;

    ~uaNResGetAnycastStatus() override = default;
    uint16_t getType() const override { return uaNResGetAnycastStatus_type; }
    std::string getTypeName() const override { return "uaNOT_GetAnycastStatus"; }
    std::string getName() const override { return "GetAnycastStatus"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// GetAnycastState (0x8033): whether BGP and OSPF anycast are enabled.
class uaNResGetAnycastState : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetAnycastState_type = 0x8033;

    ~uaNResGetAnycastState() override = default;
    uint16_t getType() const override { return uaNResGetAnycastState_type; }
    std::string getTypeName() const override { return "uaNOT_GetAnycastState"; }
    std::string getName() const override { return "GetAnycastState"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// RemoteLoggingConfig (0x8040): the remote logging configuration document.
class uaNResGetRemoteLoggingConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResGetRemoteLoggingConfig_type = 0x8040;

    ~uaNResGetRemoteLoggingConfig() override = default;
    uint16_t getType() const override { return uaNResGetRemoteLoggingConfig_type; }
    std::string getTypeName() const override { return "uaNOT_GetRemoteLoggingConfig"; }
    std::string getName() const override { return "RemoteLoggingConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

// SetRemoteLoggingConfig (0x8041): hands a remote logging configuration document to its script.
class uaNResSetRemoteLoggingConfig : public oxThreadedNetResponse {
public:
    static constexpr uint16_t uaNResSetRemoteLoggingConfig_type = 0x8041;

    ~uaNResSetRemoteLoggingConfig() override = default;
    uint16_t getType() const override { return uaNResSetRemoteLoggingConfig_type; }
    std::string getTypeName() const override { return "uaNOT_SetRemoteLoggingConfig"; }
    std::string getName() const override { return "SetRemoteLoggingConfig"; }
    uint16_t execute(oxNetReader& ioReader) override;
};

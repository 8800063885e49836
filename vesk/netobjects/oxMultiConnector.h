#pragma once
// One candidate address of a multi-address connect: its thread runs connectToServer for
// the address, within the caller's deadline, and keeps the running connection until the
// caller takes it.

#include <memory>
#include <string>

#include "netobjects/oxServerInfo.h"
#include "threads/oxThread.h"
#include "util/oxDeadline.h"
#include "util/oxIPv6.h"

class oxNetObjectHandler;

class oxMultiConnector : public oxThread {
public:
    oxMultiConnector(const oxIPv6& inAddress, uint16_t inPort, const std::string& inServerName,
                     uint16_t inProtocolVersion, bool inCompression, const oxDeadline& inDeadline = oxDeadline());
    // Stops and joins the thread, then a connection not taken goes with it.
    ~oxMultiConnector() override;

    void run() override;

    const oxIPv6& getAddress() const { return itsAddress; }
    // Read only after the thread has finished.
    oxNetObjectHandler* getHandler() const { return itsHandler.get(); }
    std::unique_ptr<oxNetObjectHandler> takeHandler();
    oxServerInfo& getServerInfo() { return itsServerInfo; }
    bool isMarked() const { return itsMarked; }
    void setMarked(bool inMarked) { itsMarked = inMarked; }

private:
    oxIPv6 itsAddress;
    uint16_t itsPort;
    std::string itsServerName;
    uint16_t itsProtocolVersion;
    oxServerInfo itsServerInfo;
    bool itsCompression;
    oxDeadline itsDeadline;
    std::unique_ptr<oxNetObjectHandler> itsHandler;
    bool itsMarked = false;
};

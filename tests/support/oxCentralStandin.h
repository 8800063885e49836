#pragma once
// The stand-in central server of tests/peer/central_standin.py as a child process: its
// protocol port, a control connection to drive its fault controls and read back what it
// received, and a logged-in or plain connection handler to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "oxPeerProcess.h"

class oxNetObjectHandler;
class oxServerInfo;

namespace oxtest {

class CentralStandin {
public:
    // Starts the stand-in with further command-line words (fault options, fixtures).
    explicit CentralStandin(const std::vector<std::string>& inArguments = {});
    ~CentralStandin();
    CentralStandin(const CentralStandin&) = delete;
    CentralStandin& operator=(const CentralStandin&) = delete;

    uint16_t port() const { return itsPort; }
    // Sends one control line and returns the JSON answer line (throws when none comes).
    std::string control(const std::string& inLine);
    // The same answer as XML (oxXMLUtil::jsonToXML, arrays wrapped in "item" elements)
    // under the document's root element "answer".
    void controlXML(const std::string& inLine, TiXmlDocument& outAnswer);
    // The raw body of the newest recorded request of that name ("Login", "XMLCommand", ...);
    // empty when there is none.
    std::string lastBody(const std::string& inName);
    // Every recorded request's name, oldest first.
    std::vector<std::string> requestNames();
    // What became of every recorded request of that name, oldest first ("answered",
    // "refused 1037", "dropped", "cut", ...), once every request has its outcome.
    std::vector<std::string> outcomes(const std::string& inName);

    // A connection with the Connect exchange done (the server information goes to
    // outInfo when given), compression as asked.
    std::unique_ptr<oxNetObjectHandler> connect(oxServerInfo* outInfo = nullptr, bool inCompression = true);

private:
    // Calls inVisit with every recorded entry ("requests"), oldest first.
    void forEachRecord(const std::function<void(const TiXmlElement&)>& inVisit);

    PeerProcess itsPeer;
    uint16_t itsPort = 0;
    int itsControl = -1;
    std::string itsPending;
};

// Bytes from a hex text ("00ff..."); stops at the first pair that is not hex.
std::string fromHex(const std::string& inHex);

}  // namespace oxtest

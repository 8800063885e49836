#pragma once
// An appliance laid out in a temporary folder: the fixed script paths resolve below it,
// and fake scripts placed there record their arguments, standard input and working
// directory for each call, print a chosen output and exit with a chosen code.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "netobjects/oxDynamicNetWriter.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"

class TiXmlDocument;

class ApplianceFixture : public ::testing::Test {
protected:
    ApplianceFixture();
    ~ApplianceFixture() override;

    // What one call of a fake script received.
    struct Call {
        std::vector<std::string> arguments;
        std::string input;
        std::string directory;
    };

    // A fake script at the fixed path: prints inOutput (exact bytes) and exits inExitCode.
    void fakeScript(const char* inFixedPath, const std::string& inOutput, int inExitCode = 0);
    // A script at the fixed path with the given shell body; "$REC" names its record folder.
    void shellScript(const char* inFixedPath, const std::string& inBody);
    // The calls of the script at the fixed path, in order.
    std::vector<Call> calls(const char* inFixedPath) const;
    // The arguments of each call.
    std::vector<std::vector<std::string>> argumentsOf(const char* inFixedPath) const;
    // The path below the appliance root.
    std::string rooted(const std::string& inFixedPath) const;

public:
    // Log lines (level, text) written while the test ran, at any level up to 7; other
    // threads (the signal thread among them) log too.
    std::vector<std::pair<unsigned, std::string>> logLines() const { return itsLog.lines(); }
    void clearLog() { itsLog.clear(); }
    bool logged(unsigned inLevel, const std::string& inText) const { return itsLog.has(inLevel, inText); }
    bool loggedAnywhere(const std::string& inText) const { return itsLog.contains(inText); }

protected:
    oxtest::TempDir itsRoot;
    oxtest::TempDir itsRecords;

private:
    std::string recordFolder(const char* inFixedPath) const;
    oxtest::LogCapture itsLog;
    int itsSavedLevel;
};

// The bytes a writer holds.
std::string bytesOf(const oxNetWriter& inWriter);
// The body that a handler wrote, through a subclass that may see it.
template <typename Handler>
class Probe : public Handler {
public:
    using Handler::Handler;
    std::string body() const { return bytesOf(this->itsBody); }
};
// An XML event stream read back into a document and printed compactly.
std::string eventsAsXML(const std::string& inBytes);
// The event stream of a document given as XML text (a request body).
std::string eventsOfXML(const std::string& inXML);

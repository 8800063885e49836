/*
 * Gives each test an appliance root in a temporary folder, with fake shell scripts placed below
 * it. A script written by shellScript numbers each run by counting the args files already in its
 * record folder. It then stores its arguments and working directory under that number before its
 * body runs, and calls reads those files back from 1 upward. The helpers at the end convert
 * between XML text and the binary event stream that the handlers read and write.
 */
#include "uaApplianceFixture.h"

#include <sys/stat.h>

#include <tinyxml.h>

#include <filesystem>

#include "debug/oxInfoLog.h"
#include "netobjects/oxNetReader.h"
#include "util/oxSystemRoot.h"
#include "util/oxXMLNetWriter.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

// Flattens a fixed script path into a single folder name, so "/etc/a" becomes "_etc_a" and each
// script path gets a record folder of its own.
std::string folderName(const char* inFixedPath) {
    std::string theName = inFixedPath;
    for (char& theChar : theName) {
        if (theChar == '/') theChar = '_';
    }
    return theName;
}

// Wraps text in single quotes for /bin/sh. An embedded quote closes the string, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& inText) {
    std::string theText = "'";
    for (const char theChar : inText) {
        if (theChar == '\'') {
            theText += "'\\''";
        } else {
            theText.push_back(theChar);
        }
    }
    return theText + "'";
}

}  // namespace

// The level is saved before the prefix and level change, so the destructor can put both back
// before the next test starts.
ApplianceFixture::ApplianceFixture() : itsSavedLevel(oxInfoLog::getLevel()) {
    oxSystemRoot::setPrefix(itsRoot.str());
    oxInfoLog::setLevel(7);
}

ApplianceFixture::~ApplianceFixture() {
    oxInfoLog::setLevel(static_cast<oxLogLevel>(itsSavedLevel));
    oxSystemRoot::setPrefix(std::string());
}

std::string ApplianceFixture::rooted(const std::string& inFixedPath) const { return itsRoot.str() + inFixedPath; }

std::string ApplianceFixture::recordFolder(const char* inFixedPath) const {
    return itsRecords.file(folderName(inFixedPath));
}

// Both folders are created first, because the script header lists the record folder on every run.
void ApplianceFixture::shellScript(const char* inFixedPath, const std::string& inBody) {
    const std::string thePath = rooted(inFixedPath);
    const std::string theRecords = recordFolder(inFixedPath);
    std::filesystem::create_directories(std::filesystem::path(thePath).parent_path());
    std::filesystem::create_directories(theRecords);
    // Each call records into its own numbered files before the body runs.
    const std::string theText =
        "#!/bin/sh\n"
        "REC=" +
        quoted(theRecords) +
        "\n"
        "n=$(ls \"$REC\" | grep -c '^args\\.')\n"
        "n=$((n+1))\n"
        "pwd > \"$REC/cwd.$n\"\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$REC/args.$n\"\n" +
        inBody + "\n";
    // Mode 0755 lets the code under test run the script directly rather than through a shell.
    oxtest::writeFile(thePath, theText);
    ::chmod(thePath.c_str(), 0755);
}

// The output sits in a file beside the record folder, not inside the script text. That way any
// bytes, zeros included, come out unchanged, and the file is not counted as a record.
void ApplianceFixture::fakeScript(const char* inFixedPath, const std::string& inOutput, int inExitCode) {
    const std::string theOutputFile = recordFolder(inFixedPath) + ".out";
    std::filesystem::create_directories(std::filesystem::path(theOutputFile).parent_path());
    oxtest::writeFile(theOutputFile, inOutput);
    shellScript(inFixedPath,
                "cat > \"$REC/input.$n\"\ncat " + quoted(theOutputFile) + "\nexit " + std::to_string(inExitCode));
}

// Stops at the first missing args file, so runs must be numbered from 1 without gaps. The input is
// optional because a shellScript body need not save standard input.
std::vector<ApplianceFixture::Call> ApplianceFixture::calls(const char* inFixedPath) const {
    std::vector<Call> theCalls;
    const std::string theRecords = recordFolder(inFixedPath);
    for (int n = 1;; ++n) {
        const std::string theArgs = theRecords + "/args." + std::to_string(n);
        if (!std::filesystem::exists(theArgs)) break;
        Call theCall;
        theCall.arguments = oxtest::splitLines(oxtest::readFile(theArgs));
        const std::string theInput = theRecords + "/input." + std::to_string(n);
        if (std::filesystem::exists(theInput)) theCall.input = oxtest::readFile(theInput);
        // Holds pwd's output as the script wrote it, line end included.
        theCall.directory = oxtest::readFile(theRecords + "/cwd." + std::to_string(n));
        theCalls.push_back(theCall);
    }
    return theCalls;
}

std::vector<std::vector<std::string>> ApplianceFixture::argumentsOf(const char* inFixedPath) const {
    std::vector<std::vector<std::string>> theArguments;
    for (const Call& theCall : calls(inFixedPath)) theArguments.push_back(theCall.arguments);
    return theArguments;
}

// Only the first count() bytes of the buffer belong to the stream; the buffer itself may be
// larger.
std::string bytesOf(const oxNetWriter& inWriter) {
    return std::string(reinterpret_cast<const char*>(inWriter.getBuffer()), inWriter.count());
}

// Fails the test when the reader stops before the last byte, so trailing events cannot pass
// unnoticed.
std::string eventsAsXML(const std::string& inBytes) {
    oxNetReader theReader(inBytes.data(), static_cast<uint32_t>(inBytes.size()));
    TiXmlDocument theDocument;
    oxXMLTinyWriter::readNetXML(theReader, &theDocument);
    EXPECT_EQ(theReader.count(), theReader.size()) << "bytes after the event stream";
    return oxXMLUtil::print(&theDocument, false, false, false);
}

std::string eventsOfXML(const std::string& inXML) {
    TiXmlDocument theDocument;
    // The parsed document goes through oxXMLNetWriter into a writer that starts at 256 bytes,
    // giving the request body that a handler reads.
    theDocument.Parse(inXML.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    oxDynamicNetWriter theWriter(256);
    oxXMLNetWriter::writeNetXML(theWriter, &theDocument);
    return bytesOf(theWriter);
}

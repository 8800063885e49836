/*
 * Finds the version and build number of a service by running its program with "-vv" and reading
 * the answer. query checks the name, builds the program path below the system root, runs the
 * program with a time limit and the caller's stop event, and passes only the output of a finished
 * run to parse. parse splits the trimmed output at ':': the first part is the version, and the
 * second part is the build number.
 */
#include "uaServiceVersion.h"

#include <vector>

#include "threads/oxExec.h"
#include "uaFileNames.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"
#include "util/oxSystemRoot.h"

namespace {

// Letters, digits, '.', '_' and '-' only, so a space or '/' anywhere ends the check.
bool isServiceNameCharacter(char inChar) {
    return (inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z') || (inChar >= '0' && inChar <= '9') ||
           inChar == '.' || inChar == '_' || inChar == '-';
}

}  // namespace

// A name must pass both the plain-file-name test and the character test: "mail-relay" passes,
// while "mail relay" fails at the space.
bool uaServiceVersion::isValidServiceName(const std::string& inName) {
    if (!uaIsPlainFileName(inName)) return false;
    for (char theChar : inName) {
        if (!isServiceNameCharacter(theChar)) return false;
    }
    return true;
}

// The suffix "d" is appended to the name: "relay" becomes the program "relayd" in
// kProgramDirectory, as oxSystemRoot::path places that directory.
std::string uaServiceVersion::programPath(const std::string& inName) {
    return oxSystemRoot::path(kProgramDirectory) + inName + "d";
}

// Outputs are cleared first, so every early return leaves an empty version and build 0.
void uaServiceVersion::parse(const std::string& inOutput, std::string& outVersion, uint32_t& outBuild) {
    outVersion.clear();
    outBuild = 0;
    const std::string theOutput = oxStringUtils::trim(inOutput);
    if (theOutput.empty()) return;
    const std::vector<std::string> theParts = oxStringUtils::split(theOutput, ':');
    const std::string theVersion = oxStringUtils::trim(theParts.front());
    // This marker returns with the version still empty, as for empty output.
    if (theVersion == "InternalVersion") return;
    if (theVersion.empty()) {
        outVersion = kUnknownVersion;
        return;
    }
    // Each dot-separated piece of the version must be all digits: "10.5.0" passes, while "10.x"
    // gives kUnknownVersion with build 0, because the return comes before the build is read.
    for (const std::string& thePiece : oxStringUtils::split(theVersion, '.')) {
        if (!oxStringUtils::isDigits(thePiece.c_str())) {
            outVersion = kUnknownVersion;
            return;
        }
    }
    outVersion = theVersion;
    // For "10.5.0:1234" the build is 1234, with 0 when the text does not convert; parts after the
    // second are not read.
    if (theParts.size() >= 2) outBuild = oxStringUtils::toUInt32(theParts[1].c_str(), 0u);
}

void uaServiceVersion::query(const std::string& inName, oxEvent* inStopEvent, std::string& outVersion,
                             uint32_t& outBuild) {
    outVersion.clear();
    outBuild = 0;
    if (!isValidServiceName(inName)) return;
    const std::string theProgram = programPath(inName);
    if (!oxStream::fileExists(theProgram)) return;
    oxExec theExec(oxExec::kChunkSize, oxExec::kChunkSize);
    const oxExec::TextResult theResult = theExec.runToString({theProgram, "-vv"}, kTimeoutMs, inStopEvent);
    // A run that did not finish, including one ended by the stop event or the time limit, leaves
    // the cleared outputs.
    if (theResult.finished) parse(theResult.output, outVersion, outBuild);
}

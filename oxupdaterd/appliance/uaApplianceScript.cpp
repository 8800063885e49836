/*
 * Runs appliance scripts by their resolved path with their arguments as separate words through
 * oxExec, using the fixed pipe sizes, the timeout and the calling thread's stop event, and reports
 * the outcome as a Result. run and runDiscardingOutput share runScript and differ only in whether
 * output is captured; execute goes through oxExec::execute and passes no input. checkRun and
 * checkRunWithOutput turn an unsuccessful Result into an oxException and do nothing for a
 * successful one.
 */
#include "appliance/uaApplianceScript.h"

#include "appliance/uaAppliancePaths.h"
#include "messages/oxException.h"
#include "threads/oxExec.h"
#include "threads/oxThread.h"
#include "util/oxStringUtils.h"

#include <sstream>

namespace {

// Returns null when the calling thread has no oxThread object; otherwise it returns that thread's
// stop event for oxExec.
oxEvent* currentStopEvent() {
    oxThread* theThread = oxThread::getCurrentThread();
    return theThread != nullptr ? theThread->getStopEvent() : nullptr;
}

// The resolved script path is the first word, followed by the arguments in order. For example,
// run(kBackupScript, {"full", folder}) produces three words.
std::vector<std::string> commandWords(const char* inFixedPath, const std::vector<std::string>& inArguments) {
    std::vector<std::string> theWords;
    theWords.reserve(inArguments.size() + 1);
    theWords.push_back(uaAppliancePaths::resolve(inFixedPath));
    theWords.insert(theWords.end(), inArguments.begin(), inArguments.end());
    return theWords;
}

uaApplianceScript::Result runScript(const char* inFixedPath, const std::vector<std::string>& inArguments,
                                    const std::string& inInput, bool inCapture) {
    oxExec theExec(uaApplianceScript::kPipeSize, uaApplianceScript::kPipeSize);
    std::ostringstream theOutput;
    uaApplianceScript::Result theResult;
    // Without capture, a null stream is passed, so Result.output stays empty.
    const bool theRan = theExec.run(commandWords(inFixedPath, inArguments), inInput, inCapture ? &theOutput : nullptr,
                                    uaApplianceScript::kTimeoutMs, currentStopEvent());
    theResult.exitCode = theExec.getExitCode();
    // The exit code is recorded even when the run itself failed. Success needs both a completed
    // run and an exit code of 0, so a zero exit code alone is not enough.
    theResult.succeeded = theRan && theResult.exitCode == 0;
    theResult.output = theOutput.str();
    return theResult;
}

}  // namespace

uaApplianceScript::Result uaApplianceScript::run(const char* inFixedPath, const std::vector<std::string>& inArguments,
                                                 const std::string& inInput) {
    return runScript(inFixedPath, inArguments, inInput, true);
}

uaApplianceScript::Result uaApplianceScript::runDiscardingOutput(const char* inFixedPath,
                                                                 const std::vector<std::string>& inArguments,
                                                                 const std::string& inInput) {
    return runScript(inFixedPath, inArguments, inInput, false);
}

uaApplianceScript::Result uaApplianceScript::execute(const char* inFixedPath,
                                                     const std::vector<std::string>& inArguments) {
    oxExec theExec(kPipeSize, kPipeSize);
    Result theResult;
    const bool theRan = theExec.execute(commandWords(inFixedPath, inArguments), kTimeoutMs, currentStopEvent());
    theResult.exitCode = theExec.getExitCode();
    theResult.succeeded = theRan && theResult.exitCode == 0;
    return theResult;
}

std::string uaApplianceScript::exitCodeText(int inExitCode) { return oxStringUtils::toHexString(inExitCode); }

void uaApplianceScript::checkRun(const Result& inResult, const char* inTemplate) {
    if (inResult.succeeded) return;
    throw oxException(oxErr_commandFailed, inTemplate, 'i', exitCodeText(inResult.exitCode));
}

// The script's own trimmed output becomes the error message. Only when the output is empty or all
// whitespace does it fall back to the template with the exit code.
void uaApplianceScript::checkRunWithOutput(const Result& inResult, const char* inTemplate) {
    if (inResult.succeeded) return;
    const std::string theMessage = oxStringUtils::trim(inResult.output);
    if (!theMessage.empty()) throw oxException(oxErr_commandFailed, theMessage);
    checkRun(inResult, inTemplate);
}

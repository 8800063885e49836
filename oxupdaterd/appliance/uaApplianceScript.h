#pragma once
// Runs one of the appliance's configuration scripts the way every appliance handler
// does: its fixed path resolved through uaAppliancePaths, its arguments as separate
// words (never through a shell), pipes of 10240 bytes, 120000 ms and the calling
// thread's stop event. Also turns a failed run into the handlers' error 262.

#include <string>
#include <vector>

class uaApplianceScript {
public:
    static constexpr int kTimeoutMs = 120000;
    static constexpr unsigned kPipeSize = 10240;

    // One finished or failed run.
    struct Result {
        bool succeeded = false;  // started, ended in time and exit code 0
        int exitCode = 0;
        std::string output;  // standard output and standard error, when captured
    };

    // inFixedPath is the script's appliance path; its output is captured into the result.
    static Result run(const char* inFixedPath, const std::vector<std::string>& inArguments, const std::string& inInput);
    // The same with the output discarded.
    static Result runDiscardingOutput(const char* inFixedPath, const std::vector<std::string>& inArguments,
                                      const std::string& inInput);
    // Output to nowhere through oxExec::execute (no input at all).
    static Result execute(const char* inFixedPath, const std::vector<std::string>& inArguments);

    // The exit code as "$i" of the 262 templates: upper-case hexadecimal, no leading zeros.
    static std::string exitCodeText(int inExitCode);
    // Throws 262 with the template and the exit code as "$i" when the run failed.
    static void checkRun(const Result& inResult, const char* inTemplate);
    // Throws when the run failed: 262 with the trimmed output as the message when the
    // script printed anything, else with the template and the exit code as "$i".
    static void checkRunWithOutput(const Result& inResult, const char* inTemplate);
};

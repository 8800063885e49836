#pragma once
// Runs one child process: a command line through "/bin/sh" "-c", or a program with an
// argument vector and no shell (the form for any program whose arguments come from
// outside; a single outside word that must go into a shell line goes through
// oxStringUtils::shellQuote). It can feed the child an input text, collect its standard
// output and standard error with line ends folded to "\n", and wait for it with a
// time-out and a stop event. Ended children are reaped by a SIGCHLD handler on the
// signal thread, which must be running before the first object is constructed.
//
// A child has no descriptor of the caller's but its standard streams, and its standard
// input is /dev/null unless the caller feeds it: an input text (the full run), the
// caller-driven run, an input pipe made before startExec, or setStandardInput.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "threads/oxSingleEvent.h"

class oxEvent;

class oxExec {
public:
    // Written first into the child's standard input; the child execs only after reading it.
    static constexpr char kSyncByte = '+';
    static constexpr int kSyncTimeoutMs = 10000;
    static constexpr uint32_t kChunkSize = 10240;
    static constexpr uint32_t kMinimumBufferSize = 64;
    // The exit code while no ended child has been seen.
    static constexpr int kNotEnded = -1;

    // What a run reads into a text.
    struct TextResult {
        bool finished = false;
        std::string output;
    };

    explicit oxExec(uint32_t inReadBufferSize = kChunkSize, uint32_t inWriteBufferSize = kChunkSize);
    virtual ~oxExec();
    oxExec(const oxExec&) = delete;
    oxExec& operator=(const oxExec&) = delete;

    // Before a start: the child's standard input becomes this open descriptor (not owned,
    // left open) instead of the input pipe; -1 (the default) keeps the pipe. The child
    // shares its file offset.
    void setStandardInput(int inFd) { itsStandardInput = inFd; }
    // Before a start: the child changes into this open directory (not owned, left open)
    // before it execs, so that a relative program path and the child's own work are found
    // below the directory held, whatever its name leads to by then; -1 (the default)
    // keeps the caller's working directory.
    void setWorkingDirectory(int inDirectory) { itsWorkingDirectory = inDirectory; }
    // Before a start: called with the child's pid once it is forked and before it execs
    // (the pid and its start time are then those of the program it runs). When it returns
    // false the child ends with exit code 1 without running the program.
    using ForkedHook = std::function<bool(pid_t)>;
    void setForkedHook(ForkedHook inHook) { itsForkedHook = std::move(inHook); }
    // --- Starting. The shell form runs "command arguments" through /bin/sh -c; the argv
    // form runs inArgv[0] (a path, or a name looked up in PATH) with inArgv as arguments,
    // as a shell runs a program: the kernel reads a script's "#!" line, and a file that
    // the kernel cannot run (ENOEXEC: a script without that line) runs under /bin/sh
    // with its path as $0. The child execs only once the start-up byte reached it: a
    // start that cannot send it (no pipe, a child already gone) is false, its errno the
    // exit code, and the child runs nothing.
    bool startExec(const std::string& inCommand, const std::string& inArguments);
    bool startExec(const std::vector<std::string>& inArgv);

    // --- Run forms. Time-outs are milliseconds (-1: none) and bound the whole run; on a
    // time-out the child is killed and the result is false. A set stop event ends the
    // run early with false, leaving the child running.

    // Output to /dev/null; true when the child ended.
    bool execute(const std::string& inCommand, const std::string& inArguments, int inTimeoutMs, oxEvent* inStopEvent);
    bool execute(const std::vector<std::string>& inArgv, int inTimeoutMs, oxEvent* inStopEvent);
    // Output into a file created (or truncated) with mode 0744.
    bool runToFile(const std::string& inCommand, const std::string& inArguments, const std::string& inPath,
                   int inTimeoutMs, oxEvent* inStopEvent);
    bool runToFile(const std::vector<std::string>& inArgv, const std::string& inPath, int inTimeoutMs,
                   oxEvent* inStopEvent);
    // Output into a text; finished tells whether the child ended in time.
    TextResult runToString(const std::string& inCommand, const std::string& inArguments, int inTimeoutMs,
                           oxEvent* inStopEvent);
    TextResult runToString(const std::vector<std::string>& inArgv, int inTimeoutMs, oxEvent* inStopEvent);
    // Creates both pipes and starts; the caller then writes, reads and waits itself.
    bool run(const std::string& inCommand, const std::string& inArguments);
    bool run(const std::vector<std::string>& inArgv);
    // The full run: writes the input and copies the output to inOut (discarded when null)
    // in one poll loop, then waits for the child. True when the child ended in time.
    bool run(const std::string& inCommand, const std::string& inArguments, const std::string& inInput,
             std::ostream* inOut, int inTimeoutMs, oxEvent* inStopEvent);
    bool run(const std::vector<std::string>& inArgv, const std::string& inInput, std::ostream* inOut, int inTimeoutMs,
             oxEvent* inStopEvent);

    // --- Checking and waiting
    bool isProcessActive();
    // True when the child has ended (or none was started, or the stop event is set);
    // false on time-out, after the child has been killed.
    bool waitForExit(int inTimeoutMs, oxEvent* inStopEvent);
    // Closes all descriptors, then waitForExit.
    bool closeAndWait(int inTimeoutMs, oxEvent* inStopEvent);

    // --- Output and input of the caller-driven form
    // Reads one chunk into inBuffer (ioLength bytes on entry, delivered bytes on return),
    // line ends folded. With inLookFirst it does not block: no data yet gives length 0
    // and true. End of output or a failure gives false.
    bool readChunk(char* inBuffer, uint32_t& ioLength, bool inLookFirst);
    // Copies the output to the stream until its end; false after inTimeoutMs of silence
    // or when the stop event is set.
    bool readAll(std::ostream& outStream, int inTimeoutMs, oxEvent* inStopEvent);
    // One write to the child's standard input; true when all bytes were written.
    bool writeInput(const void* inData, uint32_t inLength);

    bool createOutputPipe();
    bool createInputPipe();
    void closeInput();
    void closeAll();
    static void closeFd(int& ioDescriptor);

    // The child's exit status (0-255), 128 + the signal number when a signal ended it,
    // -1 while no end has been seen, or the errno of a failed start.
    int getExitCode() const { return itsExitCode.load(); }
    // The errno of the last start when it failed before its program could run: no pipe or
    // process to be had, no output file, or a child gone before the start-up byte reached
    // it. 0 when the child went on (or a forked hook held it back).
    int getStartError() const { return itsStartError; }
    std::string getCommandLine() const { return itsCommandLine; }
    int getPid() const { return itsPid; }
    oxSingleEvent& getDoneEvent() { return itsDoneEvent; }

    // The SIGCHLD handler: reaps every ended child and completes the object that started it.
    static void signalCHLD(int inSignal);
    // The exit code a wait status stands for.
    static int exitCodeFromStatus(int inStatus);
    // Folds "\r\n", "\n\r" and lone "\r" to "\n" in place; returns the new length.
    // ioPending carries a line end that closed the previous chunk, so that a pair split
    // across two chunks still gives one "\n". Start each output with 0.
    static uint32_t foldLineEnds(char* ioBuffer, uint32_t inLength, char& ioPending);

private:
    struct Launch;
    class Pump;

    static Launch shellLaunch(const std::string& inCommand, const std::string& inArguments);
    static Launch programLaunch(const std::vector<std::string>& inArgv);
    // The words as the vector that exec takes, ended by null; valid while the words live.
    static std::vector<char*> execArgv(const std::vector<std::string>& inWords);

    // inFeedsInput: the input pipe is the child's standard input, for the caller to feed;
    // otherwise the child reads /dev/null.
    bool start(const Launch& inLaunch, bool inFeedsInput);
    // Whether the caller made the input pipe before the start (to feed the child).
    bool inputPrepared() const;
    // The child's side between fork and exec: async-signal-safe calls only. inShellArgv:
    // what /bin/sh runs when the program is no file the kernel can run (null: nothing).
    // inDescriptorLimit: the descriptor table size, taken before the fork.
    [[noreturn]] void runChild(const char* inPath, char* const* inArgv, char* const* inShellArgv, bool inVerbose,
                               int inDescriptorLimit);
    // Lets the child go on to exec; false with errno set when the byte was not written.
    bool sendSyncByte();
    // Records a start that failed before its program could run: the exit code and the
    // start's error become the errno. Returns false.
    bool startFailed(int inErrno);
    bool startRun(const Launch& inLaunch, bool inFeedsInput);
    bool execute(const Launch& inLaunch, int inTimeoutMs, oxEvent* inStopEvent);
    bool runToFile(const Launch& inLaunch, const std::string& inPath, int inTimeoutMs, oxEvent* inStopEvent);
    TextResult runToString(const Launch& inLaunch, int inTimeoutMs, oxEvent* inStopEvent);
    bool runFull(const Launch& inLaunch, const std::string& inInput, std::ostream* inOut, int inTimeoutMs,
                 oxEvent* inStopEvent);
    // Records a wait status reaped for this object's child.
    void recordEnd(int inStatus);
    // waitpid(WNOHANG) for this object's child; true when it has ended or is gone.
    bool checkEnded();
    // Stops observing the last child, so that its end no longer reaches this object; with
    // inKill (after a time-out) the child is killed first when it has not been reaped.
    void stopWatching(bool inKill);

    std::atomic<int> itsExitCode{0};
    int itsStartError = 0;
    std::string itsCommandLine;
    int itsOutputWrite = -1;
    int itsInputRead = -1;
    int itsInputWrite = -1;
    int itsOutputRead = -1;
    int itsStandardInput = -1;
    // Whether the last child reads the input pipe (else /dev/null or itsStandardInput).
    bool itsFeedsInput = false;
    int itsWorkingDirectory = -1;
    ForkedHook itsForkedHook;
    uint32_t itsReadPipeSize;
    uint32_t itsWritePipeSize;
    pid_t itsPid = -1;
    // The child whose end is still expected (registered in the process map).
    bool itsWatching = false;
    char itsPendingLineEnd = 0;
    oxSingleEvent itsDoneEvent;
};

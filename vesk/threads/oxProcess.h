#pragma once
// The frame of every daemon program: names and version texts, the process stop event,
// the exit code, user, group and root-directory settings and the command-line words.
// run() goes through one fixed sequence: options, signal thread, stop handlers, init,
// network layer, status query or root change, user switch, then preRun, mainLoop and
// postRun under guards that turn failures into exit codes.

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class oxEvent;

// Display name, description and service name, in this order.
struct oxProcessNames {
    const char* name;
    const char* description;
    const char* serviceName;
};

class oxProcess {
public:
    // One word of the option list; handlers mark the words they consume.
    struct Option {
        std::string word;
        bool used = false;
    };
    using OptionList = std::vector<Option>;

    // A service's state as a control script reports it.
    enum class serviceStatus : int32_t { undetermined = 0, running = 1, stopped = 2, exited = 3, fatal = 4 };

    // Exit codes of the work steps.
    static constexpr int kExitWorkFailed = 100;
    static constexpr int kExitWorkFailedForeign = 101;
    static constexpr int kExitCleanupFailedForeign = 102;

    explicit oxProcess(const oxProcessNames& inNames);
    virtual ~oxProcess();

    oxProcess(const oxProcess&) = delete;
    oxProcess& operator=(const oxProcess&) = delete;

    virtual int run(int argc, char** argv);
    virtual bool isStopping();
    // Consumes the generic options; false when an option was refused or usage or version
    // text was printed (the caller then ends with the current exit code).
    virtual bool handleOptions(OptionList& ioOptions);
    virtual void printUsage();
    virtual int getStatus();
    virtual bool init();
    virtual void preRun();
    virtual void mainLoop() = 0;
    virtual void postRun();
    virtual void handleException(const std::exception& inException);
    // Sets the process stop event.
    virtual void stop();

    // The process object, or null.
    static oxProcess* instance();

    // How the network layer is started and stopped around the work; the network layer
    // registers itself before main. Without it run starts nothing.
    using NetworkSwitch = bool (*)();
    static void setNetworkLayer(NetworkSwitch inStart, NetworkSwitch inStop);

    bool switchUser();
    bool changeRoot();
    // preRun, mainLoop and postRun with their exception guards.
    void execute();
    // Handler of SIGINT and SIGTERM; runs on the signal thread.
    static void signalHandler(int inSignal);

    // The argument rule: the rest of the word from inPosition on, else the next word
    // unless it is missing, empty or begins with '-'. Marks what it takes as used.
    static bool getOptionArgument(size_t inPosition, OptionList& ioList, OptionList::iterator& ioCurrent,
                                  std::string& outArgument);
    // Logs "Option "$a" requires an argument." / "Incorrect argument for option "$a"." at level 0.
    static void logMissingArgument(const std::string& inOption);
    static void logIncorrectArgument(const std::string& inOption);

    // Service control through a control script ("<script> status [argument]").
    static serviceStatus getServiceStatus(const std::string& inScript, const std::string& inArgument);
    static void setServiceStatus(const std::string& inScript, const std::string& inArgument,
                                 serviceStatus inServiceStatus);
    // The status that a control script's "status" output names; undetermined when none.
    static serviceStatus parseServiceStatus(const std::string& inOutput);

    // The version lines of "-v" and the usage banner, as written to standard output.
    std::string getVersionLines() const;
    std::string getUsageBanner() const;

    const std::string& getName() const { return itsName; }
    const std::string& getDescription() const { return itsDescription; }
    const std::string& getServiceName() const { return itsServiceName; }
    const std::string& getVersion() const { return itsVersion; }
    const std::string& getFullVersion() const { return itsFullVersion; }
    oxEvent* getStopEvent() const { return itsStopEvent; }
    int getExitCode() const { return itsExitCode; }
    bool isForeground() const { return itsForeground; }
    uint32_t getUid() const { return itsUid; }
    uint32_t getGid() const { return itsGid; }

protected:
    // Copies the command-line words argv[1..] into itsOptions; with inSkipFrameWords the
    // foreground and status words are left out (the status word sets outStatus).
    void collectOptions(int argc, char** argv, bool inSkipFrameWords, bool& outStatus);
    // The first word no handler marked used, or null.
    static const Option* firstUnusedOption(const OptionList& inOptions);
    // Logs "Unknown option "$a"." at level 0.
    static void logUnknownOption(const std::string& inWord);
    // True for "-f" and "-debug" (ignoring case).
    static bool isForegroundWord(const std::string& inWord);
    static bool isStatusWord(const std::string& inWord);
    // Sends the log to the destination under this program's name, with the log file's
    // path when one is given.
    void setLogDestination(int inDestination, const std::string* inLogFile = nullptr) const;

    std::string itsName;
    std::string itsDescription;
    std::string itsServiceName;
    std::string itsVersion;
    std::string itsFullVersion;
    oxEvent* itsStopEvent = nullptr;
    int32_t itsExitCode = 0;
    std::string itsUser;
    std::string itsGroup;
    std::string itsRootDirectory;
    bool itsForeground = false;
    uint32_t itsUid = 0;
    uint32_t itsGid = 0;
    uint32_t itsUserGid = 0;
    // Whether itsUserGid came from the password entry of the "-u" user.
    bool itsUserGidKnown = false;
    // The login name of that entry (initgroups needs a name also for a numeric "-u").
    std::string itsUserEntryName;
    OptionList itsOptions;

private:
    bool handleUserOption(OptionList& ioList, OptionList::iterator& ioCurrent);
    bool handleGroupOption(OptionList& ioList, OptionList::iterator& ioCurrent);
    bool handleLogLevelOption(OptionList& ioList, OptionList::iterator& ioCurrent);
    void handleLogFileOption(OptionList& ioList, OptionList::iterator& ioCurrent);
    bool handleDebugLevelOption(OptionList& ioList, OptionList::iterator& ioCurrent, bool inFileFlag);
    bool callInit();
    // The registered network layer's start and stop; true without one.
    static bool startNetworkLayer();
    static void stopNetworkLayer();
    void callWorkSteps();
    void callPostRun();
    bool setGroupId(uint32_t inGid);
};

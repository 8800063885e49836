#pragma once
// The process's crash dumper: once initialised it writes a dump file into the crash-dump
// directory when the process crashes (with crash dumps enabled), and it writes a dump of
// the running process on request and tells where that went. gDumper is the one dumper
// of the process.

#include <atomic>
#include <mutex>
#include <string>

class oxDumper {
public:
    oxDumper() = default;
    virtual ~oxDumper() = default;

    oxDumper(const oxDumper&) = delete;
    oxDumper& operator=(const oxDumper&) = delete;

    // Marks the dumper initialised.
    virtual void initialize();
    // Writes a dump of the running process now; false in the base.
    virtual bool writeDump();
    // writeDump when there is a server process with crash dumps enabled; else false.
    virtual bool writeDumpIfEnabled();
    // The path of the last dump written on request; true when there is one.
    virtual bool getDumpPath(std::string& outPath);

    bool isInitialized() const { return itsInitialized.load(); }
    std::string getDumpDirectory() const;

protected:
    void setDumpPath(const std::string& inPath);
    void setDumpDirectory(const std::string& inDirectory);
    void setInitialized() { itsInitialized.store(true); }

private:
    // Guards the two texts: the dump path is written by the thread that asked for a dump
    // and read by the one that reports it.
    mutable std::mutex itsTextMutex;
    std::string itsDumpPath;
    std::string itsDumpDirectory;
    std::atomic<bool> itsInitialized{false};
};

// The process's one dumper (an oxDumperLinux).
extern oxDumper& gDumper;

#pragma once
// The process's crash dumper: once initialised it writes a dump file into the crash-dump
// directory when the process crashes (with crash dumps enabled), and it writes a dump of
// the running process on request and tells where that went. gDumper is the one dumper
// of the process.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "debug/oxDumpRetention.h"

class oxDumper {
public:
    // What the server hands in from its preference file: whether crash dumps are on
    // (asked at initialise and at every dump on request), the directory they go to
    // (taken once at initialise) and how many dumps on request it keeps (asked after each;
    // unset: the defaults of oxDumpRetention::Limits).
    struct Settings {
        std::function<bool()> isEnabled;
        std::function<std::string()> getDirectory;
        std::function<oxDumpRetention::Limits()> getLimits;
    };

    oxDumper() = default;
    virtual ~oxDumper() = default;

    oxDumper(const oxDumper&) = delete;
    oxDumper& operator=(const oxDumper&) = delete;

    // Replaces the settings; empty settings (the default) mean no server.
    void setSettings(Settings inSettings);

    // Marks the dumper initialised.
    virtual void initialize();
    // Writes a dump of the running process now, then holds the dumps on request to their
    // limits; false in the base.
    virtual bool writeDump();
    // writeDump when the settings say crash dumps are on; false without settings.
    virtual bool writeDumpIfEnabled();
    // The path of the last dump written on request; true when there is one.
    virtual bool getDumpPath(std::string& outPath);

    bool isInitialized() const { return itsInitialized.load(); }
    std::string getDumpDirectory() const;

protected:
    // A copy of the settings, taken under the lock.
    Settings getSettings() const;
    oxDumpRetention::Limits getLimits() const;
    void setDumpPath(const std::string& inPath);
    void setDumpDirectory(const std::string& inDirectory);
    void setInitialized() { itsInitialized.store(true); }

private:
    // Guards the settings and the two texts: the dump path is written by the thread that
    // asked for a dump and read by the one that reports it.
    mutable std::mutex itsMutex;
    Settings itsSettings;
    std::string itsDumpPath;
    std::string itsDumpDirectory;
    std::atomic<bool> itsInitialized{false};
};

// The process's one dumper (an oxDumperLinux).
extern oxDumper& gDumper;

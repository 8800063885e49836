#pragma once
// The abstract named mutex. The name only identifies the mutex in deadlock reports.

#include <string>

class oxMutex {
public:
    // A null name gives the empty name.
    explicit oxMutex(const char* inName);
    explicit oxMutex(const std::string& inName);
    virtual ~oxMutex();

    oxMutex(const oxMutex&) = delete;
    oxMutex& operator=(const oxMutex&) = delete;

    // Takes one level for the calling thread; true when the caller owns the mutex afterwards.
    virtual bool lock() = 0;
    // Gives up one level of the calling thread.
    virtual void unlock() = 0;
    // True when any thread (the caller included) owns the mutex.
    virtual bool isLocked() = 0;

    const std::string& getName() const { return itsName; }

protected:
    const std::string itsName;
};

#pragma once
// An open file descriptor owned by one scope: closed when the owner goes.

#include <unistd.h>

#include <utility>

class uaFileDescriptor {
public:
    uaFileDescriptor() = default;
    explicit uaFileDescriptor(int inFd) : itsFd(inFd) {}
    ~uaFileDescriptor() { reset(); }
    uaFileDescriptor(uaFileDescriptor&& ioOther) noexcept : itsFd(std::exchange(ioOther.itsFd, -1)) {}
    uaFileDescriptor& operator=(uaFileDescriptor&& ioOther) noexcept {
        if (this != &ioOther) {
            reset();
            itsFd = std::exchange(ioOther.itsFd, -1);
        }
        return *this;
    }
    uaFileDescriptor(const uaFileDescriptor&) = delete;
    uaFileDescriptor& operator=(const uaFileDescriptor&) = delete;

    int get() const { return itsFd; }
    bool isOpen() const { return itsFd >= 0; }
    // Hands the descriptor over; the object no longer closes it.
    int release() { return std::exchange(itsFd, -1); }
    void reset() {
        if (itsFd >= 0) ::close(itsFd);
        itsFd = -1;
    }

private:
    int itsFd = -1;
};

#pragma once
// An open file descriptor owned by one scope: closed when the owner goes.

#include <unistd.h>

#include <utility>

class oxFileDescriptor {
public:
    oxFileDescriptor() = default;
    explicit oxFileDescriptor(int inFd) : itsFd(inFd) {}
    ~oxFileDescriptor() { reset(); }
    oxFileDescriptor(oxFileDescriptor&& ioOther) noexcept : itsFd(std::exchange(ioOther.itsFd, -1)) {}
    oxFileDescriptor& operator=(oxFileDescriptor&& ioOther) noexcept {
        if (this != &ioOther) {
            reset();
            itsFd = std::exchange(ioOther.itsFd, -1);
        }
        return *this;
    }
    oxFileDescriptor(const oxFileDescriptor&) = delete;
    oxFileDescriptor& operator=(const oxFileDescriptor&) = delete;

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

#pragma once
// A network namespace of the calling thread's own for a flood or many-address test: its
// sockets, and the processes it starts from then on, see only a loopback device (up), on
// which every 127.0.0.0/8 address and ::1 are local; nothing outside sees their traffic.
// The thread goes back to the namespace it was in when the object goes. Entering needs
// root (CAP_SYS_ADMIN); where it fails, isEntered says so and the test skips.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "util/oxFileDescriptor.h"

namespace oxtest {

class NetworkNamespace {
public:
    NetworkNamespace() : itsFormer(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        if (!itsFormer.isOpen() || ::unshare(CLONE_NEWNET) != 0) return;
        itsEntered = true;
        itsUp = bringLoopbackUp();
    }
    ~NetworkNamespace() {
        if (itsEntered) ::setns(itsFormer.get(), CLONE_NEWNET);
    }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // In a namespace of its own with the loopback device up.
    bool isEntered() const { return itsEntered && itsUp; }

private:
    static bool bringLoopbackUp() {
        const oxFileDescriptor theSocket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ifreq theRequest{};
        std::strncpy(theRequest.ifr_name, "lo", IFNAMSIZ - 1);
        if (!theSocket.isOpen() || ::ioctl(theSocket.get(), SIOCGIFFLAGS, &theRequest) != 0) return false;
        theRequest.ifr_flags = static_cast<short>(theRequest.ifr_flags | IFF_UP);
        return ::ioctl(theSocket.get(), SIOCSIFFLAGS, &theRequest) == 0;
    }

    oxFileDescriptor itsFormer;
    bool itsEntered = false;
    bool itsUp = false;
};

}  // namespace oxtest

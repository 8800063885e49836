#pragma once
// A network namespace of the calling thread's own for a flood or many-address test: its
// sockets, and the processes it starts from then on, see only a loopback device (up), on
// which every 127.0.0.0/8 address and ::1 are local, and the IPv6 addresses a test adds;
// nothing outside sees their traffic. Threads it starts meanwhile share it; the thread goes
// back to the namespace it was in when the object goes. Entering needs root
// (CAP_SYS_ADMIN); where it fails, isEntered says so and the test skips.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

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

    // Adds the IPv6 address with its network's prefix length to the loopback device, ready
    // at once (no duplicate address detection); false when it cannot.
    bool addIPv6Address(const std::string& inAddress, unsigned inPrefixLength) const {
        in6_addr theAddress{};
        if (!isEntered() || ::inet_pton(AF_INET6, inAddress.c_str(), &theAddress) != 1) return false;
        const oxFileDescriptor theSocket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (!theSocket.isOpen()) return false;
        struct {
            nlmsghdr header;
            ifaddrmsg message;
            alignas(NLMSG_ALIGNTO) char attribute[RTA_SPACE(sizeof(in6_addr))];
        } theRequest{};
        theRequest.header.nlmsg_len = sizeof(theRequest);
        theRequest.header.nlmsg_type = RTM_NEWADDR;
        theRequest.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
        theRequest.header.nlmsg_seq = 1;
        theRequest.message.ifa_family = AF_INET6;
        theRequest.message.ifa_prefixlen = static_cast<unsigned char>(inPrefixLength);
        theRequest.message.ifa_flags = IFA_F_NODAD;
        theRequest.message.ifa_index = ::if_nametoindex("lo");
        auto* theAttribute = reinterpret_cast<rtattr*>(theRequest.attribute);
        theAttribute->rta_type = IFA_ADDRESS;
        theAttribute->rta_len = RTA_LENGTH(sizeof(in6_addr));
        std::memcpy(RTA_DATA(theAttribute), &theAddress, sizeof(theAddress));
        sockaddr_nl theKernel{};
        theKernel.nl_family = AF_NETLINK;
        if (::sendto(theSocket.get(), &theRequest, sizeof(theRequest), 0, reinterpret_cast<sockaddr*>(&theKernel),
                     sizeof(theKernel)) != static_cast<ssize_t>(sizeof(theRequest))) {
            return false;
        }
        // The kernel's acknowledgement: an error message whose code 0 says it was done.
        alignas(nlmsghdr) char theAnswer[512];
        const ssize_t theSize = ::recv(theSocket.get(), theAnswer, sizeof(theAnswer), 0);
        const auto* theHeader = reinterpret_cast<const nlmsghdr*>(theAnswer);
        if (theSize < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) || theHeader->nlmsg_type != NLMSG_ERROR) {
            return false;
        }
        return static_cast<const nlmsgerr*>(NLMSG_DATA(theHeader))->error == 0;
    }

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

#pragma once
// A network namespace of the calling thread's own for a flood or many-address test: its
// sockets, and the processes it starts from then on, see only a loopback device (up), on
// which every 127.0.0.0/8 address and ::1 are local, and the IPv6 addresses and prefixes
// a test adds; nothing outside sees their traffic. Threads it starts meanwhile share it;
// the thread goes back to the namespace it was in when the object goes. Entering needs
// root (CAP_SYS_ADMIN); where it fails, isEntered says so and the test skips.
//
// An address added is ready when addIPv6Address returns: the kernel makes it usable (its
// local route) on a work queue of its own, which on a busy machine runs late, and until then
// a connection to it goes nowhere; so the kernel's notice of that route is awaited.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "oxTimeScale.h"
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

    // Adds the IPv6 address with its network's prefix length to the loopback device (no
    // duplicate address detection) and waits until the kernel has made it usable: false when
    // it cannot, or did not within a scaled deadline.
    bool addIPv6Address(const std::string& inAddress, unsigned inPrefixLength) const {
        in6_addr theAddress{};
        if (!isEntered() || ::inet_pton(AF_INET6, inAddress.c_str(), &theAddress) != 1) return false;
        struct {
            nlmsghdr header;
            ifaddrmsg message;
            alignas(NLMSG_ALIGNTO) char attribute[RTA_SPACE(sizeof(in6_addr))];
        } theRequest{};
        theRequest.message.ifa_family = AF_INET6;
        theRequest.message.ifa_prefixlen = static_cast<unsigned char>(inPrefixLength);
        theRequest.message.ifa_flags = IFA_F_NODAD;
        theRequest.message.ifa_index = ::if_nametoindex("lo");
        putAttribute(theRequest.attribute, IFA_ADDRESS, &theAddress, sizeof(theAddress));
        // Listening before the address is added: its route's notice cannot come before.
        const oxFileDescriptor theRoutes = listenTo(RTMGRP_IPV6_ROUTE);
        return theRoutes.isOpen() && send(theRequest.header, RTM_NEWADDR, sizeof(theRequest)) &&
               awaitLocalRoute(theRoutes.get(), theAddress);
    }

    // Makes every address of the IPv6 prefix local (a local route on the loopback device),
    // as a host that answers for a whole network: a socket binds one of them with
    // IP_FREEBIND, and what is sent to it comes back. False when it cannot.
    bool addLocalIPv6Prefix(const std::string& inPrefix, unsigned inLength) const {
        in6_addr thePrefix{};
        if (!isEntered() || ::inet_pton(AF_INET6, inPrefix.c_str(), &thePrefix) != 1) return false;
        const int theDevice = static_cast<int>(::if_nametoindex("lo"));
        struct {
            nlmsghdr header;
            rtmsg message;
            alignas(NLMSG_ALIGNTO) char destination[RTA_SPACE(sizeof(in6_addr))];
            alignas(NLMSG_ALIGNTO) char device[RTA_SPACE(sizeof(int))];
        } theRequest{};
        theRequest.message.rtm_family = AF_INET6;
        theRequest.message.rtm_dst_len = static_cast<unsigned char>(inLength);
        theRequest.message.rtm_table = RT_TABLE_LOCAL;
        theRequest.message.rtm_protocol = RTPROT_BOOT;
        theRequest.message.rtm_scope = RT_SCOPE_HOST;
        theRequest.message.rtm_type = RTN_LOCAL;
        putAttribute(theRequest.destination, RTA_DST, &thePrefix, sizeof(thePrefix));
        putAttribute(theRequest.device, RTA_OIF, &theDevice, sizeof(theDevice));
        return send(theRequest.header, RTM_NEWROUTE, sizeof(theRequest));
    }

private:
    static void putAttribute(char* outPlace, unsigned short inType, const void* inData, size_t inSize) {
        auto* theAttribute = reinterpret_cast<rtattr*>(outPlace);
        theAttribute->rta_type = inType;
        theAttribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(inSize));
        std::memcpy(RTA_DATA(theAttribute), inData, inSize);
    }

    // Sends a request of inSize bytes (its header first) that makes something new to the
    // kernel's routing socket; true when the kernel acknowledged it as done.
    static bool send(nlmsghdr& ioRequest, unsigned short inType, size_t inSize) {
        ioRequest.nlmsg_len = static_cast<uint32_t>(inSize);
        ioRequest.nlmsg_type = inType;
        ioRequest.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
        ioRequest.nlmsg_seq = 1;
        const oxFileDescriptor theSocket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (!theSocket.isOpen()) return false;
        sockaddr_nl theKernel{};
        theKernel.nl_family = AF_NETLINK;
        if (::sendto(theSocket.get(), &ioRequest, inSize, 0, reinterpret_cast<sockaddr*>(&theKernel),
                     sizeof(theKernel)) != static_cast<ssize_t>(inSize)) {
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

    // A routing socket that the kernel's notices of the groups reach.
    static oxFileDescriptor listenTo(uint32_t inGroups) {
        oxFileDescriptor theSocket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        sockaddr_nl theLocal{};
        theLocal.nl_family = AF_NETLINK;
        theLocal.nl_groups = inGroups;
        if (!theSocket.isOpen() ||
            ::bind(theSocket.get(), reinterpret_cast<sockaddr*>(&theLocal), sizeof(theLocal)) != 0) {
            return oxFileDescriptor();
        }
        return theSocket;
    }

    // Waits on the socket of route notices until the address's local route is in place (the
    // kernel notices a route once it is in its table): then it is no longer tentative, and a
    // connection to it arrives. False when none came within a scaled deadline.
    static bool awaitLocalRoute(int inSocket, const in6_addr& inAddress) {
        using namespace std::chrono;
        const auto theEnd = steady_clock::now() + TimeScale::scaled(seconds(10));
        alignas(nlmsghdr) char theNotices[16384];
        for (;;) {
            const auto theLeft = duration_cast<milliseconds>(theEnd - steady_clock::now()).count();
            pollfd theItem{inSocket, POLLIN, 0};
            if (theLeft <= 0 || ::poll(&theItem, 1, static_cast<int>(theLeft)) != 1) return false;
            const ssize_t theSize = ::recv(inSocket, theNotices, sizeof(theNotices), 0);
            // Notices lost for want of room (ENOBUFS) may have held it: none is awaited in vain.
            if (theSize < 0) return false;
            int theRest = static_cast<int>(theSize);
            for (const auto* theNotice = reinterpret_cast<const nlmsghdr*>(theNotices); NLMSG_OK(theNotice, theRest);
                 theNotice = NLMSG_NEXT(theNotice, theRest)) {
                if (isLocalRouteTo(*theNotice, inAddress)) return true;
            }
        }
    }

    static bool isLocalRouteTo(const nlmsghdr& inNotice, const in6_addr& inAddress) {
        if (inNotice.nlmsg_type != RTM_NEWROUTE) return false;
        const auto* theRoute = static_cast<const rtmsg*>(NLMSG_DATA(&inNotice));
        if (theRoute->rtm_family != AF_INET6 || theRoute->rtm_type != RTN_LOCAL || theRoute->rtm_dst_len != 128) {
            return false;
        }
        int theRest = static_cast<int>(RTM_PAYLOAD(&inNotice));
        for (const auto* theAttribute = RTM_RTA(theRoute); RTA_OK(theAttribute, theRest);
             theAttribute = RTA_NEXT(theAttribute, theRest)) {
            if (theAttribute->rta_type == RTA_DST && RTA_PAYLOAD(theAttribute) == sizeof(in6_addr) &&
                std::memcmp(RTA_DATA(theAttribute), &inAddress, sizeof(in6_addr)) == 0) {
                return true;
            }
        }
        return false;
    }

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

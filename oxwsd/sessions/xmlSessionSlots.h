#pragma once
// The session limits: at most MaxUserSessions sessions per user (login name ignoring
// ASCII case, and the kind of credentials) and at most a fixed number in all.
//
// The setting counts a user its own way, as operators have it: a Basic session and one of a
// login count apart, and the sessions on every central server together. The daemon's own
// shares (the request budget, the slots, xmlSessionManager::userOf) count the person whom
// its sessions are: one login name at one central server, whichever kind of credentials, so
// that no second kind of credentials doubles a share and a name at one central server takes
// nothing of the same name's at another.
//
// Only stored sessions take slots. A login under way takes none: a password that the
// central server has not yet checked must not take a share that the user needs. A login
// takes its slot when the central server has accepted it, in the step that stores its
// session, through a Reservation: when storing fails the reservation gives the slot back,
// when it succeeds the slot passes to the stored session, which gives it back when it
// leaves the session map. Parallel logins of one user therefore never pass the limit
// together; those that find it reached once accepted are refused then.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class xmlSessionSlots {
public:
    // The kind of credentials (an xmlSession::authentication) and the lower-case login name.
    using UserKey = std::pair<int32_t, std::string>;
    enum class Refusal { none, userLimit, totalLimit };

    // A slot taken for a login under way; given back on destruction unless kept.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& ioOther) noexcept;
        Reservation& operator=(Reservation&& ioOther) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation() { giveBack(); }

        bool holdsSlot() const { return itsSlots != nullptr; }
        // The slot now belongs to a session in the map; release gives it back when the
        // session leaves the map.
        void keep() { itsSlots = nullptr; }

    private:
        friend class xmlSessionSlots;
        void giveBack();

        xmlSessionSlots* itsSlots = nullptr;
        UserKey itsKey;
    };

    explicit xmlSessionSlots(std::size_t inMaxTotal, uint32_t inMaxPerUser);
    xmlSessionSlots(const xmlSessionSlots&) = delete;
    xmlSessionSlots& operator=(const xmlSessionSlots&) = delete;

    void setMaxPerUser(uint32_t inMax) { itsMaxPerUser.store(inMax); }
    uint32_t getMaxPerUser() const { return itsMaxPerUser.load(); }

    // Which limit, if any, would refuse a slot for the user now; outUserCount and outTotal
    // are the counts it found. Takes nothing.
    Refusal check(const UserKey& inKey, std::size_t& outUserCount, std::size_t& outTotal) const;
    // Takes a slot for the user into outReservation when both limits allow one; otherwise
    // says which limit refused. outUserCount and outTotal are the counts it found.
    Refusal reserve(const UserKey& inKey, Reservation& outReservation, std::size_t& outUserCount,
                    std::size_t& outTotal);
    // Gives a slot of the user back: its stored session has left the session map.
    void release(const UserKey& inKey);
    std::size_t countUser(const UserKey& inKey) const;
    std::size_t countTotal() const;

private:
    // check, with itsMutex held.
    Refusal refusalLocked(const UserKey& inKey, std::size_t& outUserCount, std::size_t& outTotal) const;

    const std::size_t itsMaxTotal;
    std::atomic<uint32_t> itsMaxPerUser;
    mutable std::mutex itsMutex;
    std::map<UserKey, std::size_t> itsPerUser;
    std::size_t itsTotal = 0;
};

#pragma once
// What the users' requests or connections hold of a pool, counted by user (a user as
// xmlSessionManager::userOf names it), against a share that one user holds at most: a user's
// sessions on many addresses would otherwise hold what is there for everyone. Each holding is
// a ticket, given back when it goes. Two pools count so:
// - the known clients' requests whose bodies are still to come or arriving: such a request
//   keeps its connection's slot for newcomers (oxHTTPHandler::noteKnownClient) only while its
//   user holds fewer of them than the share (take); its further ones are weighed as
//   strangers' are;
// - the connections that carry a user's requests (hold): a known client's new connection
//   goes before strangers' only while its user holds fewer of them than the share, its place
//   taken as it goes first (take) and kept by its connection; beyond it, its new connections
//   stand as strangers' do.
// Safe from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class xmlUserShare {
    using Held = std::map<std::string, uint32_t>;

public:
    // One holding of a user; given back when it is destroyed. It names its user's entry,
    // which lives as long as any holding of the user does: nothing is copied per holding.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& ioOther) noexcept;
        Ticket& operator=(Ticket&& ioOther) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { giveBack(); }

        bool isHeld() const { return itsShare != nullptr; }
        // The user it counts for (empty when it holds nothing).
        const std::string& user() const;

    private:
        friend class xmlUserShare;
        void giveBack();

        xmlUserShare* itsShare = nullptr;
        Held::iterator itsEntry;
    };

    // inShare: how many one user may hold at once (0: no limit).
    explicit xmlUserShare(uint32_t inShare) : itsShare(inShare) {}
    xmlUserShare(const xmlUserShare&) = delete;
    xmlUserShare& operator=(const xmlUserShare&) = delete;

    uint32_t share() const { return itsShare; }
    // A ticket of the user (its name's case ignored), or an empty one when the user holds
    // its share already.
    Ticket take(const std::string& inUser);
    // A ticket of the user whatever it holds: the holding is counted, not bounded. An empty
    // user holds nothing.
    Ticket hold(const std::string& inUser);

private:
    // A ticket of the user, when inBounded only within its share.
    Ticket count(const std::string& inUser, bool inBounded);
    void giveBack(Held::iterator inEntry);

    const uint32_t itsShare;
    std::mutex itsMutex;
    Held itsHeld;
};

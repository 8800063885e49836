#pragma once
// The known clients' requests whose bodies are still to come or arriving, counted by user.
// Such a request keeps its connection's slot for newcomers (oxHTTPHandler::noteKnownClient)
// only while its user holds fewer of them than a share of the slots: a user's sessions on
// many addresses would otherwise hold every slot with heads whose bodies trickle or never
// come. A user's further requests are weighed as strangers' are. Safe from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class xmlKnownUploads {
public:
    // One of the user's requests counted; given back when it is destroyed.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& ioOther) noexcept;
        Ticket& operator=(Ticket&& ioOther) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { giveBack(); }

        bool isHeld() const { return itsUploads != nullptr; }

    private:
        friend class xmlKnownUploads;
        void giveBack();

        xmlKnownUploads* itsUploads = nullptr;
        std::string itsUser;
    };

    // inShare: how many one user may hold at once (0: no limit).
    explicit xmlKnownUploads(uint32_t inShare) : itsShare(inShare) {}
    xmlKnownUploads(const xmlKnownUploads&) = delete;
    xmlKnownUploads& operator=(const xmlKnownUploads&) = delete;

    // A ticket for a request of the user (a login name, whatever its case), or an empty
    // one when the user holds its share already.
    Ticket take(const std::string& inUser);

private:
    void giveBack(const std::string& inUser);

    const uint32_t itsShare;
    std::mutex itsMutex;
    std::map<std::string, uint32_t> itsHeld;
};

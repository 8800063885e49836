#pragma once
// What one request of a connection may cost, decided from what arrived, against the
// daemon's request budget (xmlRequestBudget):
// - A stranger (a client that holds no session and whose credentials the central server
//   has not accepted) sends a body of kStrangerContentSize bytes at most: a login needs no
//   more. A larger one gets the answer of a body over the content limit, unread; only a
//   form that may name its session in the body (SOAP, JSON-RPC) is read further, as long as
//   the strangers' part of its address has room, to find that session. One announced larger
//   than that part is a known client's when its first kStrangerContentSize bytes name a live
//   session (sessionAtStart, as the look at a newcomer reads a body), and is refused once
//   they have come otherwise (SessionNotAtStart): a client that names its session only
//   further on is told where to name it.
// - A body is charged to the budget as its buffer grows with the bytes that arrive, never
//   for a length it announced; the tree that its parse will build (measured by oxXMLShape,
//   REST XML bodies twice as they are copied) before that is built, and the copies that
//   resolving SOAP multi-references makes as they are made (xmlTreeGrowth).
// - A session that the body names makes the request a known client's when it lives. A
//   known client's request takes the share of its user, whichever of its sessions it runs
//   under.
// - A tree beyond the request's limit gets the answer of a body over the content limit: a
//   known client's limit is the setting's, a stranger's that brings Basic credentials for
//   its command kStrangerTreeSize, any other stranger's (a login, a pre-login request) what
//   a login needs (kLoginTreeSize). That other stranger, and one whose body is over
//   kStrangerContentSize without naming a live session, gets the verdict strangerTooLarge
//   instead, nothing relayed: a client that answers a challenge sends its credentials
//   then. A budget without room now is busy. The answers to all are the handler's
//   (xmlRefusal).
// - A measurement whose client has gone is abandoned: it asks every megabyte whether the
//   client has ended its side of the connection (a client that only ends its sending counts
//   as gone there too, as nginx counts it) or the connection broke.
// Whether a client is a stranger is asked only where the answer matters: for a body that
// may be larger than a stranger's, a tree larger than a login's, or a stranger's part of
// the budget that is spent; who the client is by its head, is the session layer's to tell
// (xmlClientIdentity). The memory goes back when the request has been answered.
//
// One per connection, used by its thread alone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "admission/xmlRequestBudget.h"
#include "base/oxWSExceptions.h"
#include "protocols/oxHTTP.h"
#include "requests/xmlTreeGrowth.h"
#include "util/oxIPv6.h"

class xmlRequestAdmission : public xmlTreeGrowth {
public:
    // The largest body of a stranger, the largest tree of a stranger's request that brings
    // credentials for its command, and of one that brings none (a login's few parameters).
    static constexpr uint32_t kStrangerContentSize = 65536;
    static constexpr uint64_t kStrangerTreeSize = 32 * uint64_t{kStrangerContentSize};
    static constexpr uint64_t kLoginTreeSize = 65536;
    static constexpr uint32_t kDefaultMaxTreeMB = kDefaultTreeLimit >> 20;

    // strangerTooLarge: a request larger than a stranger without credentials may send (a
    // body over kStrangerContentSize, a tree over kLoginTreeSize) that names no live session.
    enum class Verdict { admitted, tooLarge, busy, clientGone, strangerTooLarge };
    // The budget has no room for a body now (error 260).
    using Busy = ox::ws::RequestsBusy;
    // A body announced larger than a stranger may send whose start names no live session.
    using SessionNotAtStart = ox::ws::SessionNotAtStart;

    // Who sent a request, as far as its head tells.
    struct Client {
        // The address whose strangers' part a stranger's request takes.
        oxIPv6 address;
        // The live session the request runs under by its head (its query, its Basic
        // credentials, its connection's last request), empty for none. Asked at most once
        // a request, and only where the answer matters.
        std::function<std::string()> session;
        // It carries Basic credentials, which its command logs in with.
        bool credentials = false;
        // Its form may name its session in the body (SOAP, JSON-RPC).
        bool sessionInBody = false;
    };
    // The user whose share the requests of a session id take (xmlSessionManager::getSessionUser),
    // empty when the id names no live session.
    using SessionUser = std::function<std::string(const std::string&)>;

    // inBudget null: nothing is charged; inMaxTree: the largest tree of a known client's
    // request; inUserOf tells whose a session is that the body or the head names (null: a
    // body's names none that lives, a head's is its own user).
    xmlRequestAdmission(std::shared_ptr<xmlRequestBudget> inBudget, uint64_t inMaxTree, SessionUser inUserOf = {});

    // A head was read, a request begins: the content limit of its body, inLimit or a
    // stranger's.
    uint32_t admitBody(const oxHTTPMessage& inHead, uint32_t inLimit, Client inClient);
    // The body's buffer is to hold inBytes, inRead the body's bytes that it holds so far:
    // charged, else throws Busy, or oxHTTP::ContentTooLarge when it could never fit. Where the
    // start of the body decides whose it is, it does so once kStrangerContentSize bytes came:
    // throws SessionNotAtStart when they name no live session.
    void reserveBody(uint64_t inBytes, std::string_view inRead = {});
    // What the parse of the body will build in the request's form (an
    // xmlRequestForm::requestForm, which xmlRequestForm::ofBody tells) is measured and charged.
    // inBody is the body as it came, which is parsed. inGone is asked every
    // oxXMLShape::kProbeInterval bytes of the measurement.
    Verdict admitTree(const char* inBody, int inForm, const std::function<bool()>& inGone);
    // The tree grows beyond what was measured: charged, else throws Refused (busy when the
    // budget has no room now, else too large).
    void grow(uint64_t inBytes) override;
    // The request was answered (or its connection ends): its memory goes back.
    void endRequest();

    uint64_t getCharged() const { return itsCharge.bytes(); }

    // Ends the request when it goes out of scope.
    class Scope {
    public:
        explicit Scope(xmlRequestAdmission& ioAdmission) : itsAdmission(ioAdmission) {}
        ~Scope() { itsAdmission.endRequest(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        xmlRequestAdmission& itsAdmission;
    };

    // Whether the body that the head announces may be larger than a stranger's under the
    // content limit: one of a longer length, or one in chunks, whose length nobody knows yet.
    // Only then does it matter who sent it.
    static bool mayExceedStrangers(const oxHTTPMessage& inHead, uint32_t inLimit);
    // The session that a SOAP or JSON-RPC body names in its first kStrangerContentSize bytes
    // (xmlBodySession, as a stranger's tree may measure them), however long the body is;
    // empty when they name none.
    static std::string sessionAtStart(std::string_view inBody);

private:
    // The request holds inBytes in all: the strangers' part first, unless the client is
    // known; a stranger's part that is spent or too small asks whether it is.
    xmlRequestBudget::Outcome chargeTo(uint64_t inBytes);
    // Whether the client holds a live session: one the body names (once measured), else
    // its head's. Its charge moves to the part of the session's user once it does.
    bool isKnown();
    // The largest tree the request may build: asks who the client is only for a tree larger
    // than a login's.
    uint64_t treeLimit(uint64_t inTree);
    // Too large for this client: a stranger without credentials hears strangerTooLarge.
    Verdict tooLargeVerdict();
    // Notes the refusal of the verdict for the log; the verdict.
    Verdict refuse(Verdict inVerdict);

    std::shared_ptr<xmlRequestBudget> itsBudget;
    const uint64_t itsMaxTree;
    const SessionUser itsUserOf;
    xmlRequestBudget::Charge itsCharge;
    Client itsClient;
    // The session that the body names, once measured.
    std::string itsNamedSession;
    // The body was announced larger than a stranger may send, and its first bytes are to
    // name the session it runs under.
    bool itsSessionAtStart = false;
    // The session the request runs under once asked, empty for a stranger.
    std::optional<std::string> itsSession;
    // The tree charged so far: measured, and grown since.
    uint64_t itsTree = 0;
};

#pragma once
// What one request of a connection may cost, decided before its body is read and before
// its tree is built, against the daemon's request budget (xmlRequestBudget):
// - A stranger (a client that holds no session and whose credentials the central server
//   has not accepted) sends a body of kStrangerContentSize bytes at most: a login needs no
//   more. A larger one gets the answer of a body over the content limit, unread.
// - A body is charged to the budget before it is read, the tree that its parse will build
//   (measured by oxXMLShape, with the copies that the request's form adds) before that is
//   built. A tree beyond the request's limit (a stranger's: kStrangerTreeSize), or one that
//   could never fit the budget, is too large; a budget without room now is busy. The
//   answers to both are the handler's (xmlRefusal).
// - A measurement whose client has gone is abandoned: it asks every megabyte whether the
//   client has ended its side of the connection (a client that only ends its sending counts
//   as gone there too, as nginx counts it) or the connection broke.
// Whether a client is a stranger is asked only where the answer matters: for a body that
// may be larger than a stranger's, a tree larger than a stranger's, or a stranger's share
// of the budget that is spent. The memory goes back when the request has been answered.
//
// One per connection, used by its thread alone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "messages/oxException.h"
#include "protocols/oxHTTP.h"
#include "xmlRequestBudget.h"

class xmlConnection;
class xmlSessionManager;

class xmlRequestAdmission {
public:
    // The largest body of a stranger, and the largest tree its request may build.
    static constexpr uint32_t kStrangerContentSize = 65536;
    static constexpr uint64_t kStrangerTreeSize = 32 * uint64_t{kStrangerContentSize};
    // The largest tree of a known client's request unless the settings name another: a
    // JSON string as long as the default content limit is read within it.
    static constexpr uint32_t kDefaultMaxTreeMB = 192;

    enum class Verdict { admitted, tooLarge, busy, clientGone };
    // The budget has no room for a body now (error 260).
    class Busy : public oxException {
    public:
        Busy();
    };
    using Question = std::function<bool()>;

    // inBudget null: nothing is charged; inMaxTree: the largest tree of a known client's request.
    xmlRequestAdmission(std::shared_ptr<xmlRequestBudget> inBudget, uint64_t inMaxTree);

    // A head was read, a request begins: the content limit of its body, inLimit or a
    // stranger's. inKnown tells whether the client holds a session; it is asked during
    // this request only.
    uint32_t admitBody(const oxHTTPMessage& inHead, uint32_t inLimit, Question inKnown);
    // The body's buffer is to hold inBytes: charged, else throws Busy, or
    // oxHTTP::ContentTooLarge when it could never fit.
    void reserveBody(uint64_t inBytes);
    // The body was read: what its parse will build is measured and charged. inREST: a
    // REST request (whose XML body is built twice); inGone is asked every
    // oxXMLShape::kProbeInterval bytes of the measurement.
    Verdict admitTree(const char* inBody, bool inREST, const Question& inGone);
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

    // Whether the client of a request holds a session: the query names a live one, the
    // request's Basic credentials are those of one (inRequest: as the request carries
    // them, with the client's address and kind), or, without credentials, the connection's
    // last request ran under one. With inMayLogIn, Basic credentials that match no session
    // are taken to the central server now: the session it opens for them belongs to the
    // connection, as one that the request's command opens; one it refuses leaves a stranger.
    static bool holdsSession(xmlConnection inRequest, const oxHTTP::QueryMap& inQuery, xmlConnection& ioConnection,
                             xmlSessionManager& ioManager, bool inMayLogIn);

private:
    // The request holds inBytes in all: the strangers' share first, unless the client is
    // known; a stranger's share that is spent or too small asks whether it is.
    xmlRequestBudget::Outcome chargeTo(uint64_t inBytes);
    bool isKnown();

    std::shared_ptr<xmlRequestBudget> itsBudget;
    const uint64_t itsMaxTree;
    xmlRequestBudget::Charge itsCharge;
    Question itsKnownQuestion;
    std::optional<bool> itsKnown;
};

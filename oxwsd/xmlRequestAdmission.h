#pragma once
// What one request of a connection may cost, decided before its body is read and before
// its tree is built, against the daemon's request budget (xmlRequestBudget):
// - A stranger (a client that holds no session and whose credentials the central server
//   has not accepted) sends a body of kStrangerContentSize bytes at most: a login needs no
//   more. A larger one gets the answer of a body over the content limit, unread.
// - A body is charged to the budget before it is read, the tree that its parse will build
//   (measured by oxXMLShape, with the copies that the request's form adds) before that is
//   built. A tree beyond the request's limit (a stranger's: kStrangerTreeSize), or one that
//   could never fit the budget, gets the answer of a body over the content limit; a budget
//   without room now, the busy answer in the request's form (503, Retry-After).
// - A measurement whose client has gone is abandoned: it asks every megabyte whether the
//   client has ended its side of the connection (a client that only ends its sending counts
//   as gone there too, as nginx counts it) or the connection broke.
// Whether a client is a stranger is asked only where the answer matters: for a body that
// may be larger than a stranger's, a tree larger than a stranger's, or a stranger's share
// of the budget that is spent; who the client is, is the session layer's to tell
// (xmlClientIdentity). The memory goes back when the request has been answered.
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

class xmlRequestAdmission {
public:
    // The largest body of a stranger, and the largest tree its request may build.
    static constexpr uint32_t kStrangerContentSize = 65536;
    static constexpr uint64_t kStrangerTreeSize = 32 * uint64_t{kStrangerContentSize};
    // The largest tree of a known client's request unless the settings name another: a
    // JSON string as long as the default content limit is read within it.
    static constexpr uint32_t kDefaultMaxTreeMB = 192;
    static constexpr int kBusyStatus = 503;
    static constexpr int kRetryAfterSeconds = 2;
    static constexpr const char* kBusyText = "The daemon is busy: the memory for requests is spent. Try again later.";

    // strangerTooLarge: a tree larger than a stranger's request may build (a known client's
    // may build it).
    enum class Verdict { admitted, tooLarge, busy, clientGone, strangerTooLarge };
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
    // The body's buffer is to hold inBytes: charged, else throws Busy, or the reader's
    // failure of a body over the content limit when it could never fit.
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

    // Whether the body that the head announces may be larger than a stranger's under the
    // content limit: one of a longer length, or one in chunks, whose length nobody knows yet.
    // Only then does it matter who sent it.
    static bool mayExceedStrangers(const oxHTTPMessage& inHead, uint32_t inLimit);
    // The busy answer in the request's form: a SOAP fault, a JSON-RPC error or a REST
    // error with error 260. inBody null: the body was not read, the route decides the form
    // (inSOAPRoute, inRestPath and the answer format that the request asks for).
    static void writeBusyAnswer(const char* inBody, bool inSOAPRoute, const std::string& inRestPath,
                                int inResponseFormat, int inHttpMethod, std::string& outAnswer);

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

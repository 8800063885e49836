#pragma once
// What the sessions opened with the same credentials learn together: the central server's
// refusal of them. A user may hold many sessions opened with one password; once the central
// server refuses that password (changed, or the account locked, since), at one session's
// re-login or at a login, no other session sends it again at its own re-login: it ends with
// that refusal.
//
// A session takes the mark of its credentials as it is stored (markOf): one mark for every
// session of the user with the same login name as sent and password, kept here by their
// keyed digest (xmlCredentialDigest) under the user, so that nothing of the password is kept
// beyond what the sessions keep already. A refusal (noteRefused) is written into the mark,
// which every session holding it reads at its re-login. Credentials the central server
// accepts again later (the account unlocked) get a new mark; the sessions of the refused one
// keep theirs. A mark lives as long as a session holds it: the entries here point to them
// weakly, and those whose marks are gone are swept as the table grows, so that it never
// holds many more entries than there are sessions. Thread-safe.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "admission/xmlCredentialDigest.h"
#include "messages/oxErrorMessage.h"

class xmlRefusedCredentials {
public:
    using Credentials = xmlCredentialDigest::Credentials;
    // Entries kept before the first sweep of those whose marks are gone.
    static constexpr size_t kFirstSweep = 64;

    // What the sessions opened with one set of credentials share.
    class Mark {
    public:
        // The central server's refusal of the credentials, once one came.
        std::optional<oxErrorMessage> refusal() const;

    private:
        friend class xmlRefusedCredentials;
        mutable std::mutex itsMutex;
        std::optional<oxErrorMessage> itsRefusal;
    };
    using MarkPtr = std::shared_ptr<const Mark>;

    xmlRefusedCredentials() = default;
    xmlRefusedCredentials(const xmlRefusedCredentials&) = delete;
    xmlRefusedCredentials& operator=(const xmlRefusedCredentials&) = delete;

    // The mark for a session whose credentials the central server has just accepted: the
    // one its other sessions with these credentials hold, or a new one when none holds one
    // or theirs was refused.
    MarkPtr markOf(const std::string& inUser, const Credentials& inCredentials);
    // The central server refused the user's credentials with inRefusal: every session that
    // holds their mark ends with it at its re-login. False when their mark held a refusal
    // already: the central server refused them to another session's re-login or a login
    // while this one was under way, which met the same refusal.
    bool noteRefused(const std::string& inUser, const Credentials& inCredentials, const oxErrorMessage& inRefusal);
    // Entries kept, those whose marks are gone and not yet swept included.
    size_t size() const;

private:
    struct Entry {
        xmlCredentialDigest::Digest digest;
        std::weak_ptr<Mark> mark;
    };

    // The live mark of the user's credentials, with itsMutex held; null when there is none.
    std::shared_ptr<Mark> findMark(const std::string& inUser, const xmlCredentialDigest::Digest& inDigest);
    // Entries whose marks are gone leave, with itsMutex held, once the table has grown to
    // twice what was left at the last sweep.
    void sweep();

    xmlCredentialDigest itsDigest;
    mutable std::mutex itsMutex;
    std::map<std::string, std::vector<Entry>> itsUsers;
    size_t itsCount = 0;
    size_t itsSweepAt = kFirstSweep;
};

#pragma once
// Credentials that a request carried and that the daemon did not use, which anyone can send
// again and again: counted and written as at most one line a second of each kind (level 2,
// oxLogTally), never a line each.
// - Basic credentials without a colon (the text may be a password sent without its name:
//   the line tells only the length of the last one):
//
//     Basic credentials without a colon not used: 20 since the last such line; the last: 3 characters.
//
// - credentials that a page of another origin sent (xmlOriginCheck), with the client
//   addresses seen most often and the last login name given:
//
//     Credentials not used, a page of another origin sent the request: 40 since the last
//     such line, most from [192.0.2.7] (40); the last: "someone" from [192.0.2.7:52385].
//
// Any thread may use it.

#include <cstddef>
#include <string>

#include "debug/oxLogTally.h"
#include "util/oxIPv6.h"

class xmlUnusedCredentials {
public:
    // The system's monotonic clock unless a test brings its own.
    explicit xmlUnusedCredentials(const oxLogTally::Clock& inClock = oxLogTally::Clock());

    // Basic credentials of inLength characters held no colon.
    void noteWithoutColon(size_t inLength);
    // A page of another origin sent the credentials of the login name; inClient: the client's
    // address, inClientText: as logged.
    void noteForeignPage(const oxIPv6& inClient, const std::string& inClientText, const std::string& inLoginName);

private:
    oxLogTally itsWithoutColon;
    oxLogTally itsForeignPage;
};

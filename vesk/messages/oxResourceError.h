#pragma once
// What the daemons say when the system gives them no more file descriptors or threads:
// error 260 with a text that tells the client the daemon is out of resources, so that a
// shortage never passes for a failure of a peer, a device or the network. Nothing here
// logs: the caller that finds the shortage decides what the log says (the server frame's
// accept loop, for one, writes at most one line a second however many connections it
// refuses).

#include <string>

#include "messages/oxException.h"

class oxResourceError {
public:
    static constexpr const char* kText = "The daemon is out of resources: $e. Try again later.";
    static constexpr const char* kNoDescriptorText = "no file descriptor is left";
    static constexpr const char* kNoThreadText = "no thread can be started";

    oxResourceError() = delete;

    // EMFILE (this process's limit) or ENFILE (the system's).
    static bool isDescriptorShortage(int inErrno);
    // The client's error for a descriptor shortage.
    static oxException descriptors();
    // Whether an error is that one.
    static bool isDescriptorError(const oxErrorMessage& inError);
    // The client's error for a thread that the system refused.
    static oxException threads();
    // A log line's text for a shortage: "Out of <inKind>: <inWhat> could not be had
    // (EMFILE 24, <inErrnoText>)."
    static std::string describe(const char* inKind, const std::string& inWhat, int inErrno,
                                const std::string& inErrnoText);
};

#pragma once
// What the daemons say when the system gives them no more file descriptors or threads:
// one line in the log that names the shortage (EMFILE, ENFILE) and what could not be
// had, and error 260 with a text that tells the client the daemon is out of resources,
// so that a shortage never passes for a failure of a peer, a device or the network.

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
    // Logs the shortage at level 0 ("a socket", "a wake descriptor": what could not be
    // opened) and returns the client's error.
    static oxException descriptors(int inErrno, const std::string& inWhat);
    // The same for a thread that the system refused (pthread_create's error number).
    static oxException threads(int inError, const std::string& inWhat);

private:
    // The client's error for a descriptor shortage.
    static oxException descriptorError();
};

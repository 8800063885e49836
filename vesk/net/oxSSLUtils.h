#pragma once
// Helpers around the TLS and crypto library: per-thread clean-up at the end of every
// thread (further TLS helpers join this class).

class oxSSLUtils {
public:
    // Releases the calling thread's state of the TLS and crypto library. Reports nothing;
    // harmless on a thread that never used the library. Called at the end of every thread.
    static void cleanupThread();
    // End hook of the main thread object; the library cleans up the main thread itself.
    static void cleanupMainThread();
};

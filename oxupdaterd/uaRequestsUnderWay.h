#pragma once
// The agent's requests whose work has begun (an upload, an installation) and whose answers
// have not yet gone: the stop waits for them, within a bound, before it closes the
// connections, so that what it started is answered (an installation that the stop ended
// before its installer started is answered with the stop's error). A request is under way
// from the start of its work until its object goes, answered or failed with its
// connection.
//
// Any thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class uaRequestsUnderWay {
public:
    // One request under way while it lives; it keeps the count it is in.
    class Mark {
    public:
        Mark() = default;
        explicit Mark(std::shared_ptr<uaRequestsUnderWay> inRequests);
        ~Mark();
        Mark(Mark&& ioOther) noexcept = default;
        Mark& operator=(Mark&& ioOther) noexcept;
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        void release();

        std::shared_ptr<uaRequestsUnderWay> itsRequests;
    };

    // Waits until no request is under way or inMs have passed; whether none is.
    bool waitUntilNone(int32_t inMs);
    size_t count();

private:
    void begin();
    void end();

    std::mutex itsMutex;
    std::condition_variable itsNoneLeft;
    size_t itsCount = 0;
};

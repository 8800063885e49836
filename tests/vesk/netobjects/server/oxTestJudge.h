#pragma once
// A judge of newcomers for the frame's tests, as a daemon's would judge them: a request that
// begins with "KNOWN" is a known client's, and a newcomer is answered (kNoRoom, kStopping)
// once its request's head is whole.

#include <cstdint>
#include <string>

#include "net/oxNetEndpoint.h"
#include "netobjects/server/oxNewcomerJudge.h"

namespace oxtest {

class HeadJudge : public oxNewcomerJudge {
public:
    static inline const std::string kNoRoom = "503 no room";
    static inline const std::string kStopping = "503 stopping";

    void lookAtBytes(oxWaitingNewcomers::Newcomer& ioNewcomer) override {
        ioNewcomer.peer.known = waitingOn(ioNewcomer).rfind("KNOWN", 0) == 0;
    }
    bool answerNoRoom(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t) override {
        return answer(ioNewcomer, kNoRoom);
    }
    bool answerStopping(oxWaitingNewcomers::Newcomer& ioNewcomer) override { return answer(ioNewcomer, kStopping); }

private:
    static std::string waitingOn(oxWaitingNewcomers::Newcomer& ioNewcomer) {
        std::string theWaiting;
        ioNewcomer.endpoint->peekInput(theWaiting, 65536);
        return theWaiting;
    }
    static bool answer(oxWaitingNewcomers::Newcomer& ioNewcomer, const std::string& inAnswer) {
        if (waitingOn(ioNewcomer).find("\r\n\r\n") == std::string::npos) return false;
        ioNewcomer.endpoint->write(inAnswer.data(), static_cast<uint32_t>(inAnswer.size()));
        return true;
    }
};

}  // namespace oxtest

#pragma once
// Checks dotted IPv4 texts (octets 0 to 255, leading zeros allowed), optionally also
// the reverse name d.c.b.a.in-addr.arpa. or a trailing '*' in place of the last octet.

#include "util/oxStateMachine.h"

class oxIPAddressStateMachine : public oxStateMachine {
public:
    oxIPAddressStateMachine(bool understandArpa, bool allowWildcard);

    bool step(char inChar) override;
    bool isAccepted() override;

    // A non-empty beginning of a dotted quad: an accepting state and fewer than four dots
    // ('10', '10.1', '1.2.3.*'), whatever the two flags say.
    bool isPartialAddress();
    bool isArpaFormat();
    bool isWildcardFormat();

    static constexpr int32_t kNumStates = 21;
    static constexpr int32_t kNumTokens = 20;
    static constexpr uint32_t kNumLegalEnds = 7;
    static constexpr uint8_t kArpaEndState = 19;
    static constexpr uint8_t kWildcardState = 20;

private:
    bool itsUnderstandArpaFormatFlag;
    bool itsAllowWildcardFlag;
    uint32_t itsDotCount = 0;
};

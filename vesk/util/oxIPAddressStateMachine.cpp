/*
 * Drives oxStateMachine with a constant transition table of 21 states and 20 input tokens. kInputs
 * first maps each character to a token. The table decides which texts are well formed. step()
 * counts dots alongside, because the table returns to state 1 after every octet and cannot tell
 * the fourth dot from the first. isAccepted() then chooses by end state: the reverse-name end, the
 * wildcard state, or any octet state with exactly three dots.
 */
#include "util/oxIPAddressStateMachine.h"

#include "debug/oxAssert.h"

#include <array>

namespace {

// Characters with no token of their own, upper-case letters included, map to kOther, and no state
// has a transition on kOther.
enum Token : uint8_t {
    kOther = 0,
    kI = 1,
    kN = 2,
    kHyphen = 3,
    kDot = 4,
    kStar = 5,
    kA = 6,
    kD = 7,
    kR = 8,
    kP = 9,
    // The ten digits take tokens 10 to 19, so kNumTokens is 20.
    kDigit0 = 10
};

constexpr std::array<uint8_t, 256> makeInputs() {
    std::array<uint8_t, 256> theInputs{};
    theInputs['i'] = kI;
    theInputs['n'] = kN;
    theInputs['-'] = kHyphen;
    theInputs['.'] = kDot;
    theInputs['*'] = kStar;
    theInputs['a'] = kA;
    theInputs['d'] = kD;
    theInputs['r'] = kR;
    theInputs['p'] = kP;
    for (int d = 0; d <= 9; ++d) theInputs['0' + d] = static_cast<uint8_t>(kDigit0 + d);
    return theInputs;
}

using Table = std::array<uint8_t, oxIPAddressStateMachine::kNumStates * oxIPAddressStateMachine::kNumTokens>;

// Row-major layout: the next state for state s and token t sits at s * kNumTokens + t, and every
// entry left unset stays 0.
constexpr Table makeTable() {
    constexpr int32_t kWidth = oxIPAddressStateMachine::kNumTokens;
    Table theTable{};
    auto set = [&theTable](int inState, int inToken, uint8_t inNext) { theTable[inState * kWidth + inToken] = inNext; };
    auto setDigits = [&set](int inState, int inFrom, int inTo, uint8_t inNext) {
        for (int d = inFrom; d <= inTo; ++d) set(inState, kDigit0 + d, inNext);
    };
    // 1: start of an octet.
    set(1, kI, 7);
    set(1, kStar, 20);
    // '0' and '1' go to state 3, which takes any second digit, and state 4 then takes any third,
    // so leading zeros pass: "099" runs 1, 3, 4, 6.
    setDigits(1, 0, 1, 3);
    setDigits(1, 2, 2, 2);
    setDigits(1, 3, 9, 4);
    // 2: after '2'.
    setDigits(2, 0, 4, 4);
    // After "25" only 0 to 5 lead on, so "256" finds no entry for '6'; state 6 takes no digit at
    // all, which caps an octet at three digits.
    setDigits(2, 5, 5, 5);
    setDigits(2, 6, 9, 6);
    // 3: after '0' or '1'.
    setDigits(3, 0, 9, 4);
    // 4: two digits, or one digit 3 to 9.
    setDigits(4, 0, 9, 6);
    // 5: after '25'.
    setDigits(5, 0, 5, 6);
    // A dot after any octet state returns to state 1; the dot count is kept by step(), not by the
    // table.
    for (int theState = 2; theState <= 6; ++theState) set(theState, kDot, 1);
    // 7 to 18: the letters of "in-addr.arpa.", ending in 19.
    constexpr int kSuffix[] = {kN, kHyphen, kA, kD, kD, kR, kDot, kA, kR, kP, kA, kDot};
    // 'i' at the start of any octet enters state 7, each further letter of the suffix advances one
    // state, and the final dot reaches 19.
    for (int i = 0; i < 12; ++i) set(7 + i, kSuffix[i], static_cast<uint8_t>(8 + i));
    return theTable;
}

constexpr std::array<uint8_t, 256> kInputs = makeInputs();
constexpr Table kTable = makeTable();
// 20 is the state after '*' and has no transitions, so the wildcard can only end the text.
constexpr std::array<uint8_t, oxIPAddressStateMachine::kNumLegalEnds> kLegalEnds = {2, 3, 4, 5, 6, 19, 20};

}  // namespace

oxIPAddressStateMachine::oxIPAddressStateMachine(bool understandArpa, bool allowWildcard)
    : itsUnderstandArpaFormatFlag(understandArpa), itsAllowWildcardFlag(allowWildcard) {
    // A machine takes the reverse names or the wildcard, not both.
    OX_ASSERT(!itsUnderstandArpaFormatFlag || !itsAllowWildcardFlag);
    init(kTable.data(), kInputs.data(), kLegalEnds.data(), kNumStates, kNumTokens, kNumLegalEnds);
}

bool oxIPAddressStateMachine::step(char inChar) {
    // Counted before the base step, whatever that step returns.
    if (inChar == '.') ++itsDotCount;
    return oxStateMachine::step(inChar);
}

bool oxIPAddressStateMachine::isAccepted() {
    switch (getState()) {
        case kArpaEndState:
            // "4.3.2.1.in-addr.arpa." has four dots in its octets and two in the suffix, hence 6;
            // "2.1.in-addr.arpa." reaches the same state with 4 dots and is refused.
            return itsUnderstandArpaFormatFlag && itsDotCount == 6;
        case kWildcardState:
            // Three dots or fewer, so "*", "10.*" and "1.2.3.*" all pass.
            return itsAllowWildcardFlag && itsDotCount < 4;
        default:
            // A legal end alone is not enough: "1.2" and "1.2.3.4.5" end in octet states but have
            // 1 and 4 dots.
            return isLegalEnd() && itsDotCount == 3;
    }
}

bool oxIPAddressStateMachine::isPartialAddress() { return getStepCount() > 0 && isLegalEnd() && itsDotCount < 4; }

bool oxIPAddressStateMachine::isArpaFormat() { return isAccepted() && getState() == kArpaEndState; }

bool oxIPAddressStateMachine::isWildcardFormat() { return isAccepted() && getState() == kWildcardState; }

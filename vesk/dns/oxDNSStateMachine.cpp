/*
 * Builds three character-to-token maps and two transition tables at compile time, and each machine
 * hands its base the pair its options pick. The machines share these read-only tables, and none
 * are built at run time.
 */
#include "dns/oxDNSStateMachine.h"

#include "debug/oxAssert.h"

#include <array>

namespace {

enum Token : uint8_t { kOther = 0, kLetter = 1, kDigit = 2, kHyphen = 3, kDot = 4, kStar = 5 };

// Where '-', '/' and '_' go among the tokens.
enum class HyphenRule { kPlain, kUnderscoreLikeHyphen, kRelaxed };

constexpr std::array<uint8_t, 256> makeInputs(HyphenRule inRule) {
    // Characters not set here stay kOther, as '_' does under kPlain; no state has a kOther
    // transition, so such a character leads to state 0.
    std::array<uint8_t, 256> theInputs{};
    for (int c = 'A'; c <= 'Z'; ++c) theInputs[c] = kLetter;
    for (int c = 'a'; c <= 'z'; ++c) theInputs[c] = kLetter;
    for (int c = '0'; c <= '9'; ++c) theInputs[c] = kDigit;
    theInputs['.'] = kDot;
    theInputs['*'] = kStar;
    switch (inRule) {
        case HyphenRule::kRelaxed:
            theInputs['-'] = theInputs['/'] = theInputs['_'] = kLetter;
            break;
        case HyphenRule::kUnderscoreLikeHyphen:
            theInputs['-'] = theInputs['/'] = theInputs['_'] = kHyphen;
            break;
        case HyphenRule::kPlain:
            theInputs['-'] = theInputs['/'] = kHyphen;
            break;
    }
    return theInputs;
}

using Table = std::array<uint8_t, oxDNSStateMachine::kNumStates * oxDNSStateMachine::kNumTokens>;

constexpr Table makeTable(bool inMayStartWithHyphen) {
    constexpr int32_t kWidth = oxDNSStateMachine::kNumTokens;
    // The table starts zero-filled, so every transition not set leads to state 0, which has no
    // transitions of its own and is not among kLegalEnds.
    Table theTable{};
    auto set = [&theTable](int inState, Token inToken, uint8_t inNext) {
        // There is one row per state with kWidth tokens per row: state 3 on kDigit is entry 3 * 6
        // + 2 = 20.
        theTable[inState * kWidth + inToken] = inNext;
    };
    // A '-' at state 1 or 4 goes to 2 when labels may start with it, so '-x' passes; otherwise it
    // goes to 0.
    const uint8_t theLabelStart = inMayStartWithHyphen ? 2 : 0;
    // 1: start of the name; 4: after a '.'.
    for (int theState : {1, 4}) {
        set(theState, kLetter, 2);
        set(theState, kDigit, 2);
        set(theState, kHyphen, theLabelStart);
        set(theState, kStar, 5);
    }
    // 2: in a label after a letter or digit.
    set(2, kLetter, 2);
    set(2, kDigit, 2);
    set(2, kHyphen, 3);
    set(2, kDot, 4);
    // 3: in a label after '-' or '/'.
    set(3, kLetter, 2);
    set(3, kDigit, 2);
    set(3, kHyphen, 3);
    // 5: after a '*' label.
    set(5, kDot, 4);
    return theTable;
}

constexpr std::array<uint8_t, 256> kPlainInputs = makeInputs(HyphenRule::kPlain);
constexpr std::array<uint8_t, 256> kUnderscoreInputs = makeInputs(HyphenRule::kUnderscoreLikeHyphen);
constexpr std::array<uint8_t, 256> kRelaxedInputs = makeInputs(HyphenRule::kRelaxed);
constexpr Table kStrictTable = makeTable(false);
constexpr Table kHyphenStartTable = makeTable(true);
// A name ends in 2 after a label, 4 after a final dot, or 5 after '*'; 'a-' ends in 3, and 'a.*x'
// reaches 0.
constexpr std::array<uint8_t, oxDNSStateMachine::kNumLegalEnds> kLegalEnds = {2, 4, 5};

}  // namespace

oxDNSStateMachine::oxDNSStateMachine(bool allowUnderscore, bool relaxHyphenRules, bool mayStartWithUnderscore) {
    setupTables(allowUnderscore, relaxHyphenRules, mayStartWithUnderscore);
}

void oxDNSStateMachine::setupTables(bool allowUnderscore, bool relaxHyphenRules, bool mayStartWithUnderscore) {
    OX_ASSERT(allowUnderscore || !mayStartWithUnderscore);
    // relaxHyphenRules takes precedence over allowUnderscore, since it already makes '_' a letter.
    const uint8_t* theInputs = relaxHyphenRules  ? kRelaxedInputs.data()
                               : allowUnderscore ? kUnderscoreInputs.data()
                                                 : kPlainInputs.data();
    const uint8_t* theTable = mayStartWithUnderscore ? kHyphenStartTable.data() : kStrictTable.data();
    init(theTable, theInputs, kLegalEnds.data(), kNumStates, kNumTokens, kNumLegalEnds);
}

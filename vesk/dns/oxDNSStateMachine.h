#pragma once
// Checks host and domain names: labels of letters, digits, '-' and '/' joined by single
// dots with an optional final dot; '*' only as a whole label. The options decide where
// '-', '/' and '_' may stand. Each option set has its own constant tables, so machines
// with different options never see each other's settings.

#include "util/oxStateMachine.h"

class oxDNSStateMachine : public oxStateMachine {
public:
    // allowUnderscore: '_' is treated like '-'. relaxHyphenRules: '-', '/' and '_' count as
    // letters. mayStartWithUnderscore: a '-', '/' (or '_' with allowUnderscore) may begin a label.
    oxDNSStateMachine(bool allowUnderscore, bool relaxHyphenRules, bool mayStartWithUnderscore);

    static constexpr int32_t kNumStates = 6;
    static constexpr int32_t kNumTokens = 6;
    static constexpr uint32_t kNumLegalEnds = 3;

private:
    void setupTables(bool allowUnderscore, bool relaxHyphenRules, bool mayStartWithUnderscore);
};

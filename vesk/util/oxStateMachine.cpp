/*
 * Binds the constant tables once and walks them one byte at a time. Step maps the byte to a token,
 * looks up the next state in the current state's row, and turns any refusal into state 0, which
 * every later step keeps. Run drives step over a text and ends with the acceptance test.
 */
#include "util/oxStateMachine.h"

#include "debug/oxAssert.h"

void oxStateMachine::init(const uint8_t* theTable, const uint8_t* theInputs, const uint8_t* theLegalEnds,
                          int32_t numStates, int32_t numTokens, uint32_t numLegalEnds) {
    OX_ASSERT(itsTable == 0);
    OX_ASSERT((theTable != 0) && (theInputs != 0) && (theLegalEnds != 0));
    OX_ASSERT((numStates > 0) && (numTokens > 0) && (numLegalEnds > 0));
    itsTable = theTable;
    itsInputs = theInputs;
    itsLegalEnds = theLegalEnds;
    itsNumStates = numStates;
    itsNumTokens = numTokens;
    itsNumLegalEnds = numLegalEnds;
}

bool oxStateMachine::step(char inChar) {
    // A refused machine stays refused and no longer counts steps.
    if (itsState == 0) return false;
    // An unbound machine refuses instead of reading through null tables.
    if (itsTable == 0 || itsInputs == 0) {
        OX_ASSERT(itsTable != 0);
        itsState = 0;
        return false;
    }
    // The count includes the step that refuses the text.
    ++itsStepCount;
    const uint8_t theToken = itsInputs[static_cast<unsigned char>(inChar)];
    // Row-major lookup: with 5 tokens, state 2 and token 3 read entry 2*5+3 = 13.
    const int32_t theIndex = itsState * itsNumTokens + theToken;
    // Tables that do not fit their declared sizes refuse as well.
    itsState = (theToken < itsNumTokens && itsState < itsNumStates) ? itsTable[theIndex] : 0;
    return itsState != 0;
}

bool oxStateMachine::run(const char* inText, size_t inLength) {
    if (itsTable == 0) {
        OX_ASSERT(itsTable != 0);
        itsState = 0;
        return false;
    }
    for (size_t i = 0; i < inLength; ++i) {
        if (!step(inText[i])) return false;
    }
    return isAccepted();
}

bool oxStateMachine::isLegalEnd() const {
    if (itsLegalEnds == 0) return false;
    for (uint32_t i = 0; i < itsNumLegalEnds; ++i) {
        if (itsLegalEnds[i] == itsState) return true;
    }
    return false;
}

bool oxStateMachine::isAccepted() { return isLegalEnd(); }

uint32_t oxStateMachine::getStepCount() { return itsStepCount; }

#pragma once
// A small deterministic automaton over bytes, driven by constant tables: a token for
// each byte value, a transition table (row per state, column per token) and the list
// of accepting states. State 0 refuses for good. A machine checks one text; a new
// text needs a new machine.

#include <cstddef>
#include <cstdint>

class oxStateMachine {
public:
    oxStateMachine() = default;
    virtual ~oxStateMachine() = default;
    oxStateMachine(const oxStateMachine&) = default;
    oxStateMachine& operator=(const oxStateMachine&) = default;

    // One transition; false once the text is refused.
    virtual bool step(char inChar);
    // Every character through step, then the acceptance test; stops at the first refusal.
    virtual bool run(const char* inText, size_t inLength);
    // The current state is one of the accepting states.
    virtual bool isAccepted();
    // Transitions taken since construction.
    virtual uint32_t getStepCount();

    uint8_t getState() const { return itsState; }

protected:
    // Binds the tables; meant to be called once, by the subclass constructor.
    void init(const uint8_t* theTable, const uint8_t* theInputs, const uint8_t* theLegalEnds, int32_t numStates,
              int32_t numTokens, uint32_t numLegalEnds);
    // The acceptance test of the base, for subclasses that refine it.
    bool isLegalEnd() const;

private:
    const uint8_t* itsTable = nullptr;
    const uint8_t* itsInputs = nullptr;
    const uint8_t* itsLegalEnds = nullptr;
    int32_t itsNumStates = 0;
    int32_t itsNumTokens = 0;
    uint32_t itsNumLegalEnds = 0;
    uint32_t itsStepCount = 0;
    uint8_t itsState = 1;
};

#pragma once
// A composite event, set when any of its members is set. Members are not owned and must
// outlive the composite; the member list must not change while threads wait on it.

#include <vector>

#include "threads/oxEvent.h"

class oxMultiEvent : public oxEvent {
public:
    // Each non-null argument becomes a member, in argument order.
    explicit oxMultiEvent(oxEvent* inEvent1 = nullptr, oxEvent* inEvent2 = nullptr, oxEvent* inEvent3 = nullptr,
                          oxEvent* inEvent4 = nullptr);
    ~oxMultiEvent() override = default;

    void addEvent(oxEvent* inEvent);
    void removeEvent(oxEvent* inEvent);
    bool containsEvent(oxEvent* inEvent) const;

    bool isSet() override;
    oxEvent* getSetEvent() override;
    void set() override;
    // Clears every member; true when any of them was set.
    bool testAndReset() override;
    void reset() override;
    int eventCount() override;
    int changeCount() override;
    void addWaiter(oxThread* inThread) override;
    void removeWaiter(oxThread* inThread) override;

private:
    std::vector<oxEvent*> itsEvents;
};

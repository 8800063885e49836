/*
 * Keeps up to kMaxHooks function pointers per moment in constant-initialised atomic slots. add
 * fills the first empty slot with a compare-exchange and never clears it, so the slots fill front
 * to back, and run calls them in that order up to the first empty one.
 */
#include "threads/oxThreadHooks.h"

#include <array>
#include <atomic>

namespace {

constexpr size_t kMomentCount = 3;

using Slots = std::array<std::atomic<oxThreadHooks::Hook>, oxThreadHooks::kMaxHooks>;

// Constant-initialised: usable by static initialisers of any unit, and nothing to destroy.
constinit std::array<Slots, kMomentCount> gHooks{};

Slots& slotsOf(oxThreadHooks::Moment inMoment) { return gHooks[static_cast<size_t>(inMoment)]; }

}  // namespace

bool oxThreadHooks::add(Moment inMoment, Hook inHook) {
    if (inHook == nullptr) return false;
    for (std::atomic<Hook>& theSlot : slotsOf(inMoment)) {
        Hook theFound = nullptr;
        // A failed exchange leaves the slot's hook in theFound, so the same hook found in an
        // earlier slot returns true without taking a second slot.
        if (theSlot.compare_exchange_strong(theFound, inHook) || theFound == inHook) return true;
    }
    return false;
}

void oxThreadHooks::run(Moment inMoment) {
    for (std::atomic<Hook>& theSlot : slotsOf(inMoment)) {
        Hook theHook = theSlot.load();
        if (theHook == nullptr) return;
        theHook();
    }
}

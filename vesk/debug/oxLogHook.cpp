#include "debug/oxLogHook.h"

#include <atomic>

namespace {

// Plain function pointers in atomics: installable at any time, readable from any thread,
// and nothing to destroy at exit.
std::atomic<oxLogHook::Writer> gWriter{nullptr};
std::atomic<oxLogHook::LevelTest> gLevelTest{nullptr};

}  // namespace

void oxLogHook::install(Writer inWriter, LevelTest inIsLevelDisabled) {
    gLevelTest.store(inIsLevelDisabled);
    gWriter.store(inWriter);
}

oxLogHook::Writer oxLogHook::getWriter() { return gWriter.load(); }

oxLogHook::LevelTest oxLogHook::getLevelTest() { return gLevelTest.load(); }

bool oxLogHook::isLevelDisabled(uint8_t inLevel) {
    if (!gWriter.load()) return true;
    LevelTest theTest = gLevelTest.load();
    return theTest ? theTest(inLevel) : false;
}

void oxLogHook::write(uint8_t inLevel, const std::string& inText) {
    if (Writer theWriter = gWriter.load()) theWriter(inLevel, inText);
}

// The shared pre-login information, on a clock the test moves: one fetch a second for each
// key, its answer or its failure shared, callers that come while the next is under way served
// by the latest at once (by the one under way when there is none), and a fetch cut off by its
// caller's stop leaving its waiters to fetch anew.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "oxTestSupport.h"
#include "oxTestThread.h"
#include "sessions/xmlPreLoginCache.h"

namespace {

// The answer element's children as text.
std::string textOf(const TiXmlElement& inAnswer) {
    std::string theText;
    for (const TiXmlNode* theChild = inAnswer.FirstChild(); theChild; theChild = theChild->NextSibling()) {
        TiXmlPrinter thePrinter;
        thePrinter.SetStreamPrinting();
        theChild->Accept(&thePrinter);
        theText += thePrinter.Str();
    }
    return theText;
}

// A fetch that says when the first of it has begun and answers "slow" once the test opens it.
class HeldFetch {
public:
    xmlPreLoginCache::Fetch fetch() {
        return [this](TiXmlElement& ioAnswer) {
            if (++itsCount == 1) itsStarted.set_value();
            itsOpen.wait();
            ioAnswer.LinkEndChild(new TiXmlElement("slow"));
        };
    }
    void waitUntilStarted() { itsStarted.get_future().wait(); }
    void open() { itsGate.set_value(); }
    int count() const { return itsCount.load(); }

private:
    std::promise<void> itsStarted;
    std::promise<void> itsGate;
    std::shared_future<void> itsOpen = itsGate.get_future().share();
    std::atomic<int> itsCount{0};
};

class xmlPreLoginCacheTest : public ::testing::Test {
protected:
    // A fetch that answers with the number of fetches so far.
    xmlPreLoginCache::Fetch counting() {
        return [this](TiXmlElement& ioAnswer) {
            const int theNumber = ++itsFetches;
            ioAnswer.LinkEndChild(new TiXmlElement("fetch" + std::to_string(theNumber)));
        };
    }
    // What a caller gets for the key: its answer's text, or "error <code>".
    std::string get(const std::string& inKey, const xmlPreLoginCache::Fetch& inFetch) {
        TiXmlElement theAnswer("Body");
        try {
            itsCache.get(inKey, theAnswer, inFetch);
        } catch (const oxException& inError) {
            return "error " + std::to_string(inError.errorMessage.getErrorValue());
        }
        return textOf(theAnswer);
    }

    std::atomic<int64_t> itsNow{1000000};
    std::atomic<int> itsFetches{0};
    xmlPreLoginCache itsCache{[this] { return itsNow.load(); }};
};

TEST_F(xmlPreLoginCacheTest, oneFetchASecondForEachKeyIsShared) {
    EXPECT_EQ(get("a 1", counting()), "<fetch1 />");
    itsNow += 999;
    EXPECT_EQ(get("a 1", counting()), "<fetch1 />");
    // Another server or API version has its own.
    EXPECT_EQ(get("b 1", counting()), "<fetch2 />");
    EXPECT_EQ(get("a 2", counting()), "<fetch3 />");
    itsNow += 1;
    EXPECT_EQ(get("a 1", counting()), "<fetch4 />");
    EXPECT_EQ(itsFetches.load(), 4);
}

TEST_F(xmlPreLoginCacheTest, aFailureIsSharedForItsSecondToo) {
    const auto theFailing = [this](TiXmlElement&) {
        ++itsFetches;
        throw oxException(oxErr_netBroken);
    };
    EXPECT_EQ(get("a 1", theFailing), "error 514");
    EXPECT_EQ(get("a 1", theFailing), "error 514");
    EXPECT_EQ(itsFetches.load(), 1);
    itsNow += xmlPreLoginCache::kLifetimeMs;
    EXPECT_EQ(get("a 1", counting()), "<fetch2 />");
}

// Clients may name any central server: the keys kept are bounded. A new key takes the
// place of the one fetched longest ago; when every key kept has a fetch under way, a new
// key's caller fetches for itself alone.
TEST_F(xmlPreLoginCacheTest, theKeysKeptAreBounded) {
    for (size_t i = 0; i < xmlPreLoginCache::kMaxKeys; ++i) {
        get("s" + std::to_string(i), counting());
        itsNow += 1;
    }
    const std::string theNew = "<fetch" + std::to_string(xmlPreLoginCache::kMaxKeys + 1) + " />";
    EXPECT_EQ(get("new", counting()), theNew);
    EXPECT_EQ(get("s1", counting()), "<fetch2 />");
    EXPECT_EQ(get("s0", counting()), "<fetch" + std::to_string(xmlPreLoginCache::kMaxKeys + 2) + " />");

    std::promise<void> theGate;
    const std::shared_future<void> theOpen = theGate.get_future().share();
    std::atomic<size_t> theStarted{0};
    const xmlPreLoginCache::Fetch theHeld = [&](TiXmlElement&) {
        ++theStarted;
        theOpen.wait();
    };
    std::vector<std::unique_ptr<oxTestThread>> theFetchers;
    for (size_t i = 0; i < xmlPreLoginCache::kMaxKeys; ++i) {
        const std::string theKey = "p" + std::to_string(i);
        theFetchers.push_back(std::make_unique<oxTestThread>([&, theKey] { get(theKey, theHeld); }));
        theFetchers.back()->start();
    }
    EXPECT_TRUE(oxtest::waitUntil([&] { return theStarted.load() == xmlPreLoginCache::kMaxKeys; }));
    const int theBefore = itsFetches.load();
    get("q", counting());
    get("q", counting());
    EXPECT_EQ(itsFetches.load(), theBefore + 2);
    theGate.set_value();
    for (auto& theFetcher : theFetchers) theFetcher->join(false);
    // Room again: the key is kept and shared.
    get("q", counting());
    get("q", counting());
    EXPECT_EQ(itsFetches.load(), theBefore + 3);
}

TEST_F(xmlPreLoginCacheTest, callersThatComeWhileAFetchIsUnderWayWaitForIt) {
    HeldFetch theSlow;
    std::string theFirst;
    oxTestThread theFetcher([&] { theFirst = get("a 1", theSlow.fetch()); });
    theFetcher.start();
    theSlow.waitUntilStarted();
    // Ten more come within its second (meanwhile, or just after it): with no answer before,
    // the fetch under way serves them.
    itsNow += xmlPreLoginCache::kLifetimeMs - 1;
    std::vector<std::string> theOthers(10);
    std::vector<std::unique_ptr<oxTestThread>> theWaiters;
    for (std::string& theOther : theOthers) {
        theWaiters.push_back(std::make_unique<oxTestThread>([&] { theOther = get("a 1", theSlow.fetch()); }));
        theWaiters.back()->start();
    }
    theSlow.open();
    theFetcher.join(false);
    for (auto& theWaiter : theWaiters) theWaiter->join(false);
    EXPECT_EQ(theFirst, "<slow />");
    EXPECT_EQ(theOthers, std::vector<std::string>(10, "<slow />"));
    EXPECT_EQ(theSlow.count(), 1);
}

TEST_F(xmlPreLoginCacheTest, whileTheNextAnswerIsFetchedCallersGetTheLatestAtOnce) {
    EXPECT_EQ(get("a 1", counting()), "<fetch1 />");
    itsNow += xmlPreLoginCache::kLifetimeMs;
    HeldFetch theSlow;
    std::string theFirst;
    oxTestThread theFetcher([&] { theFirst = get("a 1", theSlow.fetch()); });
    theFetcher.start();
    theSlow.waitUntilStarted();
    // The central server takes its time: the others do not wait for it, nor ask it again.
    auto theOther = std::async(std::launch::async, [&] { return get("a 1", counting()); });
    EXPECT_EQ(theOther.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "it waited";
    theSlow.open();
    EXPECT_EQ(theOther.get(), "<fetch1 />");
    theFetcher.join(false);
    EXPECT_EQ(theFirst, "<slow />");
    EXPECT_EQ(get("a 1", counting()), "<slow />");
    EXPECT_EQ(itsFetches.load(), 1);
    // An answer older than the longest use is not handed out while the next is fetched.
    itsNow += xmlPreLoginCache::kLongestUseMs;
    EXPECT_EQ(get("a 1", counting()), "<fetch2 />");
}

// A fetch cut off by its caller's stop (closed to make room) serves nobody, and the next
// one begins only a second after it began: however often callers are closed, the central
// server is asked once a second. Meanwhile callers get the latest answer, or 514 when there
// is none.
TEST_F(xmlPreLoginCacheTest, aFetchCutOffByItsCallersStopIsFollowedByTheNextASecondLater) {
    std::atomic<int> theStarted{0};
    // The fetch ends as its caller's stop ends a central exchange: 257.
    const auto theCut = [&](TiXmlElement&) {
        ++itsFetches;
        ++theStarted;
        oxThread::waitUntilSet(-1, oxThread::getCurrentThread()->getStopEvent());
        throw oxException(oxErr_stopped);
    };
    const auto cutOneFetch = [&](std::string& outWaiter) {
        const int theBefore = theStarted.load();
        std::string theFirst;
        oxTestThread theFetcher([&] { theFirst = get("a 1", theCut); });
        theFetcher.start();
        EXPECT_TRUE(oxtest::waitUntil([&] { return theStarted.load() > theBefore; }));
        oxTestThread theWaiter([&] { outWaiter = get("a 1", counting()); });
        theWaiter.start();
        // The waiter waits for the fetch under way (on its stop event among others), or has
        // the latest answer at once; then the fetcher's caller is closed to make room.
        auto* theWaiterStop = static_cast<oxSingleEvent*>(theWaiter.getStopEvent());
        EXPECT_TRUE(oxtest::waitUntil([&] {
            return theWaiterStop->hasWaiter(&theWaiter) || theWaiter.getThreadState() == oxThread::State::stopped;
        }));
        theFetcher.stopAndJoin(0);
        theWaiter.join(false);
        EXPECT_EQ(theFirst, "error 257");
    };
    std::string theWaiter;
    cutOneFetch(theWaiter);
    EXPECT_EQ(theWaiter, "error 514");
    itsNow += xmlPreLoginCache::kLifetimeMs - 1;
    EXPECT_EQ(get("a 1", counting()), "error 514");
    EXPECT_EQ(itsFetches.load(), 1);
    itsNow += 1;
    EXPECT_EQ(get("a 1", counting()), "<fetch2 />");

    // With an answer known, a cut fetch leaves it to the callers of its second.
    itsNow += xmlPreLoginCache::kLifetimeMs;
    cutOneFetch(theWaiter);
    EXPECT_EQ(theWaiter, "<fetch2 />");
    EXPECT_EQ(get("a 1", counting()), "<fetch2 />");
    EXPECT_EQ(itsFetches.load(), 3);
    itsNow += xmlPreLoginCache::kLifetimeMs;
    EXPECT_EQ(get("a 1", counting()), "<fetch4 />");
}

TEST_F(xmlPreLoginCacheTest, aWaiterThatIsToldToStopLeavesWith257) {
    HeldFetch theSlow;
    std::string theFirst;
    oxTestThread theFetcher([&] { theFirst = get("a 1", theSlow.fetch()); });
    theFetcher.start();
    theSlow.waitUntilStarted();
    std::string theSecond;
    oxTestThread theWaiter([&] { theSecond = get("a 1", theSlow.fetch()); });
    theWaiter.start();
    ASSERT_TRUE(oxtest::waitUntil([&] { return theWaiter.getThreadState() == oxThread::State::running; }));
    // It leaves while the fetch is still held (a waiter deaf to its stop would leave only
    // with the answer, below).
    theWaiter.stop(0);
    EXPECT_TRUE(oxtest::waitUntil([&] { return theWaiter.getFinishedEvent()->isSet(); }));
    theSlow.open();
    theWaiter.join(false);
    EXPECT_EQ(theSecond, "error 257");
    theFetcher.join(false);
    EXPECT_EQ(theFirst, "<slow />");
}

}  // namespace

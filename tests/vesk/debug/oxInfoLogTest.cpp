/*
 * Checks the process-wide info log: how lines are formatted for the console and for a file at
 * different levels, the log-once cache and its limit, the cutting of long texts, the replacement
 * of bytes that could break or steer a line, listeners, and how a log file or directory that other
 * users could change is refused in favour of the system log. The wall clock is held at a fixed
 * time and the console goes to a file, so each test compares exact text; listeners and the
 * system-log writer are free functions storing into globals. The fixture resets all of this in
 * SetUp and TearDown because the log's state outlives each test.
 */
#include "debug/oxInfoLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "debug/oxAssert.h"
#include "messages/oxMessage.h"
#include "oxAccessListBytes.h"
#include "oxTestSupport.h"
#include "threads/oxThread.h"
#include "util/oxClock.h"

namespace {

// 2024-05-07 14:03:22 (the tests run with TZ=UTC).
std::time_t fixedClock() { return 1715090602; }

// A sample line for tests where only the formatting around it matters.
const std::string kText = "Listening stopped on port [8111].";

using oxtest::splitLines;

// What a listener saw.
struct Seen {
    unsigned level;
    std::string text;
};
// Globals because listeners are plain function pointers with no context; gTake is what
// recordingListener returns, and true keeps the line from the destination.
std::vector<Seen> gSeen;
bool gTake = false;

// Builds the text from pointer and length, not up to a terminating null, so embedded bytes are
// kept as given.
bool recordingListener(unsigned inLevel, size_t inLength, const char* inText) {
    gSeen.push_back({inLevel, std::string(inText, inLength)});
    return gTake;
}

// Never takes a line; registered only to show that removing one listener leaves the other.
bool otherListener(unsigned, size_t, const char*) { return false; }

// What went to the system log: priority and text.
std::vector<std::pair<int, std::string>> gSystemLog;
// Set as the system-log writer in SetUp; entries are compared with syslog priorities such as
// LOG_ERR.
void systemLogWriter(int inPriority, size_t inLength, const char* inText) {
    gSystemLog.emplace_back(inPriority, std::string(inText, inLength));
}

// The monotonic clock of the log's checks, moved on by the tests.
int64_t gMonotonicSeconds = 1000;
// Handed to ScopedMonotonicSource; tests move gMonotonicSeconds forward by whole seconds to pass
// the once-a-second recheck.
void heldClock(int64_t& outSeconds, int64_t& outMicroseconds) {
    outSeconds = gMonotonicSeconds;
    outMicroseconds = 0;
}

// The log is process-wide: every test starts from the defaults with the console
// redirected into a file and the clock held still, and puts everything back.
class oxInfoLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        oxInfoLog::plugIn();
        oxInfoLog::setLevel(3);
        oxInfoLog::setDestination(std::string(), oxLogDestination_console);
        oxInfoLog::clearLogOnceCache();
        itsConsolePath = itsDir.file("console.txt");
        // O_APPEND puts each line at the end of console.txt, so console() reads everything written
        // so far in order.
        itsConsole = ::open(itsConsolePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(itsConsole, 0);
        oxInfoLog::setConsoleDescriptor(itsConsole);
        // Every line of every test shows the same time, 14:03:22, so expectations can be exact.
        oxClock::setWallSource(&fixedClock);
        oxInfoLog::setSystemLogWriter(&systemLogWriter);
        gSystemLog.clear();
        gSeen.clear();
        gTake = false;
    }

    // stderr is restored before the test's descriptor is closed, so the log never keeps a closed
    // descriptor.
    void TearDown() override {
        oxInfoLog::removeListener(&recordingListener);
        oxInfoLog::removeListener(&otherListener);
        oxInfoLog::setConsoleDescriptor(STDERR_FILENO);
        oxInfoLog::setDestination(std::string(), oxLogDestination_console);
        // Restores the file name that useFile, setDestination or setLogFileName changed.
        oxInfoLog::setLogFileName(oxInfoLog::kDefaultFileName);
        oxInfoLog::setLevel(3);
        oxInfoLog::clearLogOnceCache();
        oxClock::setWallSource(nullptr);
        oxInfoLog::setSystemLogWriter(nullptr);
        ::close(itsConsole);
    }

    std::string console() const { return oxtest::readFile(itsConsolePath); }

    // The empty first argument leaves out a program name, so file lines have none.
    void useFile() {
        itsLogPath = itsDir.file("info.log");
        oxInfoLog::setDestination(std::string(), oxLogDestination_file, itsLogPath);
    }
    std::string logFile() const { return oxtest::readFile(itsLogPath); }

    // Builds the bracketed thread id and name with a space on each side, as lines carry it at
    // higher levels.
    static std::string threadPart() {
        const oxThread* theThread = oxThread::getCurrentThread();
        return " [" + oxThread::idToString(theThread->getThreadID()) + " " + theThread->getName() + "] ";
    }

    oxtest::TempDir itsDir;
    std::string itsConsolePath;
    std::string itsLogPath;
    int itsConsole = -1;
};

// Level 4 is above the default 3 and is dropped; console lines carry only the time and the text.
TEST_F(oxInfoLogTest, ConsoleLinesAtTheDefaultLevel) {
    oxInfoLog::logText(1, kText);
    oxInfoLog::log(3, "level %d", 3);
    oxInfoLog::log(4, "level %d", 4);
    EXPECT_EQ(console(), "14:03:22 " + kText + "\n14:03:22 level 3\n");
}

// The thread part is followed by a second space before the text, hence "main thread]  Listening".
TEST_F(oxInfoLogTest, ConsoleLinesCarryTheThreadAboveLevelFour) {
    oxInfoLog::setLevel(6);
    oxInfoLog::logText(1, kText);
    EXPECT_EQ(console(), "14:03:22" + threadPart() + " " + kText + "\n");
    EXPECT_NE(console().find("main thread]  Listening"), std::string::npos) << console();
}

// The file form adds month, day and a level name: logText level 1 shows as notice, 0 as error and
// 2 as warning; the program name with a colon appears once set, and the thread part only while the
// level is 6.
TEST_F(oxInfoLogTest, FileLinesAtLevelsThreeAndSix) {
    useFile();
    oxInfoLog::logText(1, kText);
    oxInfoLog::setLevel(6);
    oxInfoLog::logText(1, kText);
    oxInfoLog::setDestination("oxwsd", oxLogDestination_file);
    oxInfoLog::logText(0, "x");
    oxInfoLog::setLevel(3);
    oxInfoLog::logText(2, "y");
    const std::vector<std::string> theLines = splitLines(logFile());
    ASSERT_EQ(theLines.size(), 4u) << logFile();
    EXPECT_EQ(theLines[0], "May 7 14:03:22 notice  " + kText);
    EXPECT_EQ(theLines[1], "May 7 14:03:22 notice " + threadPart() + " " + kText);
    EXPECT_EQ(theLines[2], "May 7 14:03:22 error oxwsd: " + threadPart() + " x");
    EXPECT_EQ(theLines[3], "May 7 14:03:22 warning oxwsd:  y");
    EXPECT_TRUE(console().empty());
}

// Levels 3 and 4 both print info and 5 to 7 debug.
TEST_F(oxInfoLogTest, WriteFileNamesEveryLevelAndRefusesUnknownOnes) {
    useFile();
    for (unsigned theLevel = 0; theLevel < 8; ++theLevel) {
        oxInfoLog::writeFile(static_cast<oxLogLevel>(theLevel), 1, "t", std::string(), false);
    }
    const std::vector<std::string> theLines = splitLines(logFile());
    const char* kNames[] = {"error", "notice", "warning", "info", "info", "debug", "debug", "debug"};
    ASSERT_EQ(theLines.size(), 8u);
    for (unsigned theLevel = 0; theLevel < 8; ++theLevel) {
        EXPECT_EQ(theLines[theLevel], std::string("May 7 14:03:22 ") + kNames[theLevel] + "  t");
    }
    try {
        // Level 9 passes no gate at level 3; once the level is 9, looking up its name throws
        // std::out_of_range.
        oxInfoLog::logText(9, "nine");  // passes no gate
        oxInfoLog::setLevel(9);
        oxInfoLog::logText(9, "nine");
        FAIL() << "no exception";
    } catch (const std::out_of_range& inError) {
        EXPECT_STREQ(inError.what(), "Value (9) not found in map");
    }
    const std::string theOther = itsDir.file("other.log");
    // Given a path and true, writeFile writes that other file; the 6 brings the thread part
    // although the log level is 3.
    oxInfoLog::writeFile(3, 6, "forced", theOther, true);
    EXPECT_EQ(oxtest::readFile(theOther), "May 7 14:03:22 info " + threadPart() + " forced\n");
}

// The cache compares exact text, so ONCE is new, and a call without kLogOnce is written whatever
// the cache holds.
TEST_F(oxInfoLogTest, LogOnceWritesATextOnceCaseSensitively) {
    oxInfoLog::logText(3 | oxInfoLog::kLogOnce, "once");
    oxInfoLog::logText(3 | oxInfoLog::kLogOnce, "once");
    oxInfoLog::logText(3 | oxInfoLog::kLogOnce, "ONCE");
    oxInfoLog::logText(3, "once");
    EXPECT_EQ(console(), "14:03:22 once\n14:03:22 ONCE\n14:03:22 once\n");
}

TEST_F(oxInfoLogTest, TheCacheIsClearedPastItsLimitAfterANotice) {
    oxInfoLog::addListener(&recordingListener, 3);
    // With the limit of 5000 that the last expected text shows, texts 0 to 4999 fill the cache,
    // and text 5000 brings the level-2 notice, empties the cache and is written after it, so the
    // listener sees limit + 2 lines.
    for (size_t theIndex = 0; theIndex < oxInfoLog::kLogOnceCacheLimit + 1; ++theIndex) {
        oxInfoLog::log(3 | oxInfoLog::kLogOnce, "text %zu", theIndex);
    }
    ASSERT_EQ(gSeen.size(), oxInfoLog::kLogOnceCacheLimit + 2);
    const Seen& theNotice = gSeen[oxInfoLog::kLogOnceCacheLimit];
    EXPECT_EQ(theNotice.level, 2u);
    EXPECT_EQ(theNotice.text,
              "Clearing all messages from the log_once cache as the maximum size of cache has been reached.");
    EXPECT_EQ(theNotice.text.size(), 92u);
    EXPECT_EQ(gSeen.back().text, "text 5000");
    // The first text can be written once more.
    oxInfoLog::logText(3 | oxInfoLog::kLogOnce, "text 0");
    EXPECT_EQ(gSeen.back().text, "text 0");
}

TEST_F(oxInfoLogTest, NoNoticeBelowLevelTwoButTheCacheIsEmptiedAllTheSame) {
    // At level 1 the level-2 notice is not written, yet the cache is still emptied.
    oxInfoLog::setLevel(1);
    for (size_t theIndex = 0; theIndex < oxInfoLog::kLogOnceCacheLimit + 1; ++theIndex) {
        oxInfoLog::log(1 | oxInfoLog::kLogOnce, "t%zu", theIndex);
    }
    const std::string theConsole = console();
    EXPECT_EQ(theConsole.find("Clearing"), std::string::npos);
    EXPECT_EQ(splitLines(theConsole).size(), oxInfoLog::kLogOnceCacheLimit + 1);
    // The cache keys on the formatted text: "t%d" with 0 gives "t0" as the earlier "t%zu" did, and
    // it is written again.
    oxInfoLog::log(1 | oxInfoLog::kLogOnce, "t%d", 0);
    EXPECT_EQ(splitLines(console()).back(), "14:03:22 t0");
}

TEST_F(oxInfoLogTest, FormattedTextsAreCutAndMalformedFormatsReported) {
    oxInfoLog::addListener(&recordingListener, 3);
    const std::string theLong(3000, 'x');
    // A 3000-character argument shows that formatted text is cut to 2046 characters.
    oxInfoLog::log(3, "%s", theLong.c_str());
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].text, std::string(2046, 'x'));
    // A wide character that the C locale cannot convert makes vsnprintf fail.
    oxInfoLog::log(3, "%ls", L"\x00e9t\x00e9");
    ASSERT_EQ(gSeen.size(), 2u);
    // The malformed template itself is quoted in the replacement line.
    EXPECT_EQ(gSeen[1].text, "Failing to log a message because it was malformed. Message template was (%ls)");
}

// Each $-letter placeholder takes the value given with that letter.
TEST_F(oxInfoLogTest, MessagesAreLoggedWithTheirParameters) {
    oxInfoLog::logMessage(3, oxMessage("Starting $s, version $v", 's', "oxwsd", 'v', "1.2"));
    EXPECT_EQ(console(), "14:03:22 Starting oxwsd, version 1.2\n");
}

TEST_F(oxInfoLogTest, EveryEntryIsOneLineWhateverItsTextHolds) {
    // Values from outside reach entries through every entry point; none may start a line.
    useFile();
    oxInfoLog::addListener(&recordingListener, 7);
    // NEL and U+2028 end a line for some readers, CSI steers a terminal, and bytes that are
    // no UTF-8 show as either: each becomes one '.', a character of several bytes included.
    const std::string kForged =
        "x\nMay 7 14:03:22 error  forged\r\x1b[2J\x7f\t\x01"
        "\xc2\x85NEL\xe2\x80\xa8LS\xc2\x9b"
        "2J\x85\xc0\xaf";
    const std::string kSafe = "x.May 7 14:03:22 error  forged..[2J....NEL.LS.2J...";
    oxInfoLog::log(3, "<%s>", kForged.c_str());
    // The embedded null becomes a dot too, so logText takes the whole length, not the text up to
    // the null.
    oxInfoLog::logText(3, kForged + std::string(1, '\0') + "end");
    oxInfoLog::logMessage(3, oxMessage("user $u", 'u', kForged));
    // The log-once path filters its text the same way.
    oxInfoLog::log(3 | oxInfoLog::kLogOnce, "%s", kForged.c_str());
    // UTF-8 stays readable.
    oxInfoLog::logText(3,
                       "Gr\xc3\xbc\xc3\x9f"
                       "e \xe2\x82\xac");
    const std::vector<std::string> theLines = splitLines(logFile());
    ASSERT_EQ(theLines.size(), 5u) << logFile();
    EXPECT_EQ(theLines[0], "May 7 14:03:22 info  <" + kSafe + ">");
    EXPECT_EQ(theLines[1], "May 7 14:03:22 info  " + kSafe + ".end");
    EXPECT_EQ(theLines[2], "May 7 14:03:22 info  user " + kSafe);
    EXPECT_EQ(theLines[3], "May 7 14:03:22 info  " + kSafe);
    EXPECT_EQ(theLines[4],
              "May 7 14:03:22 info  Gr\xc3\xbc\xc3\x9f"
              "e \xe2\x82\xac");
    // Listeners get the same text as the destination.
    ASSERT_EQ(gSeen.size(), 5u);
    EXPECT_EQ(gSeen[2].text, "user " + kSafe);

    // A dump that is meant to span lines keeps its line breaks, nothing else.
    oxInfoLog::logLines(3, "Preference file content: \n%s", "<A value=\"1\" />\r\n<B value=\"\x1b\xe2\x80\xa9\" />\n");
    EXPECT_EQ(logFile().substr(logFile().find("Preference")),
              "Preference file content: \n<A value=\"1\" />.\n<B value=\"..\" />\n\n");
}

TEST_F(oxInfoLogTest, ListenersSeeLevelsAboveTheCurrentOne) {
    // A listener at 7 opens levels up to 7, so isLevelDisabled(6) is false although the log level
    // is 3, while 8 stays disabled.
    oxInfoLog::addListener(&recordingListener, 7);
    EXPECT_FALSE(oxInfoLog::isLevelDisabled(6));
    EXPECT_TRUE(oxInfoLog::isLevelDisabled(8));
    oxInfoLog::logText(6, "six");
    gTake = true;
    // With gTake true the listener takes both lines and neither reaches the console, not even
    // level 2, which is within the log level.
    oxInfoLog::logText(6, "taken");
    oxInfoLog::logText(2, "two, taken");
    ASSERT_EQ(gSeen.size(), 3u);
    EXPECT_EQ(gSeen[0].level, 6u);
    EXPECT_EQ(gSeen[0].text, "six");
    // Not taken: the destination gets it although level 6 is above the current level.
    EXPECT_EQ(console(), "14:03:22 six\n");
}

TEST_F(oxInfoLogTest, RemovingAListenerRemovesEveryRegistration) {
    oxInfoLog::addListener(&recordingListener, 6);
    oxInfoLog::addListener(&otherListener, 4);
    oxInfoLog::addListener(&recordingListener, 7);
    // Both registrations of recordingListener go; otherListener at 4 keeps level 4 open but not 5,
    // and its removal closes 4 as well.
    oxInfoLog::removeListener(&recordingListener);
    oxInfoLog::logText(4, "four");
    oxInfoLog::logText(5, "five");
    EXPECT_TRUE(gSeen.empty());
    EXPECT_TRUE(oxInfoLog::isLevelDisabled(5));
    EXPECT_FALSE(oxInfoLog::isLevelDisabled(4));
    oxInfoLog::removeListener(&otherListener);
    EXPECT_TRUE(oxInfoLog::isLevelDisabled(4));
}

TEST_F(oxInfoLogTest, FailedAssertionsAreLoggedAtLevelFiveWhenSixIsOn) {
    // At the default level 3 the failed assertion leaves no line; at level 6 it appears with this
    // file's unit path.
    OX_ASSERT(1 + 1 == 3);
    EXPECT_TRUE(console().empty());
    oxInfoLog::setLevel(6);
    OX_ASSERT(1 + 1 == 3);
    const std::string theConsole = console();
    EXPECT_NE(theConsole.find("Assertion failed.  File: debug/oxInfoLogTest, line: "), std::string::npos);
    EXPECT_NE(theConsole.find("Offending command: \"1 + 1 == 3\"."), std::string::npos);
}

TEST_F(oxInfoLogTest, AnUnwritableLogFileLosesLinesQuietly) {
    // A file in a directory that does not exist loses its line with nothing on the console;
    // destination none and the unknown value 7 drop lines too.
    oxInfoLog::setDestination(std::string(), oxLogDestination_file, itsDir.file("missing/dir/info.log"));
    oxInfoLog::logText(0, "lost");
    EXPECT_TRUE(console().empty());
    oxInfoLog::setDestination(oxLogDestination_none);
    oxInfoLog::logText(0, "nowhere");
    oxInfoLog::setDestination(7);
    oxInfoLog::logText(0, "nowhere either");
    EXPECT_TRUE(console().empty());
}

// The log file is the daemon's own: created 0640, and written only while it is a regular
// file of root or the daemon's user with one link that no one else may write. A link or
// a second name in its place (one that a user who could write its directory put there,
// pointing at a file of root's) is not written: the entries go to the system log, the
// first after one level-0 line there that says why, until the file is usable again.
TEST_F(oxInfoLogTest, AFileRootMayNotTrustIsNotWrittenAndTheSystemLogTakesItsLines) {
    useFile();
    oxInfoLog::logText(1, "first");
    // A new log file is created with mode 0640.
    EXPECT_EQ(oxtest::modeOf(itsLogPath), 0640u);
    const std::string theSecret = itsDir.file("secret");
    oxtest::writeFile(theSecret, "secret\n");
    ::chmod(theSecret.c_str(), 0600);
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::string reason;
    } theCases[] = {
        {"a symbolic link", [&] { std::filesystem::create_symlink(theSecret, itsLogPath); }, "is a symbolic link"},
        {"a second name", [&] { ASSERT_EQ(::link(theSecret.c_str(), itsLogPath.c_str()), 0); },
         "has more than one link"},
        {"a file others may write",
         [&] {
             // Recreated as an ordinary file, then made writable by all.
             oxtest::writeFile(itsLogPath, "");
             ::chmod(itsLogPath.c_str(), 0666);
         },
         "can be written by other users"},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // Each case starts from no file, so spoil puts its own entry in place.
        std::filesystem::remove(itsLogPath);
        ASSERT_NO_FATAL_FAILURE(theCase.spoil());
        // The content before logging is compared afterwards to show that nothing was appended
        // through the entry.
        const std::string theBefore = oxtest::readFile(itsLogPath);
        gSystemLog.clear();
        oxInfoLog::logText(1, "second");
        oxInfoLog::logText(2, "third");
        EXPECT_EQ(oxtest::readFile(itsLogPath), theBefore);
        EXPECT_EQ(oxtest::readFile(theSecret), "secret\n");
        // The reason comes first at LOG_ERR, then each line at the priority of its level: 1 as
        // LOG_NOTICE and 2 as LOG_WARNING.
        const std::vector<std::pair<int, std::string>> theExpected = {
            {LOG_ERR, "The log file \"" + itsLogPath + "\" is not written: \"" + itsLogPath + "\" " + theCase.reason +
                          ". Its lines go to the system log until it can be written again."},
            {LOG_NOTICE, "second"},
            {LOG_WARNING, "third"}};
        EXPECT_EQ(gSystemLog, theExpected);

        // Once the bad entry is gone, the next line creates a new file, and the notice that it is
        // written again goes only to the system log.
        std::filesystem::remove(itsLogPath);
        gSystemLog.clear();
        oxInfoLog::logText(1, "fourth");
        EXPECT_EQ(gSystemLog, (std::vector<std::pair<int, std::string>>{
                                  {LOG_NOTICE, "The log file \"" + itsLogPath + "\" is written again."}}));
        EXPECT_EQ(logFile(), "May 7 14:03:22 notice  fourth\n");
    }
    EXPECT_TRUE(console().empty());
}

// A log directory that another user may change (an ACL on it or above it) is not used at
// all: its way is checked again once a second, and the file is written again once it is
// safe. The descriptor held between the checks keeps the lines in the directory that was
// checked, wherever its path leads meanwhile.
TEST_F(oxInfoLogTest, ALogDirectoryThatAnotherUserCanChangeIsNotUsed) {
    // Holds the monotonic clock so the directory is checked again only when the test moves
    // gMonotonicSeconds.
    const oxtest::ScopedMonotonicSource theClock(&heldClock);
    const std::string theLogs = itsDir.file("logs");
    std::filesystem::create_directory(theLogs);
    ::chmod(theLogs.c_str(), 0755);
    itsLogPath = theLogs + "/info.log";
    oxInfoLog::setDestination(std::string(), oxLogDestination_file, itsLogPath);
    oxInfoLog::logText(1, "first");

    // Gives user 65534 write access to the logs directory; removeAccessAcl and chmod 0755 take it
    // back later.
    ASSERT_TRUE(oxtest::grantUserWrite(theLogs, 0755, 65534));
    // Within the second of the last check: the directory checked then still takes them.
    std::filesystem::rename(theLogs, itsDir.file("moved"));
    std::filesystem::create_directory(theLogs);
    oxInfoLog::logText(1, "second");
    EXPECT_EQ(oxtest::readFile(itsDir.file("moved") + "/info.log"),
              "May 7 14:03:22 notice  first\nMay 7 14:03:22 notice  second\n");
    EXPECT_TRUE(gSystemLog.empty());
    // The original directory returns under its path, still writable by the other user, for the
    // next check.
    std::filesystem::remove(theLogs);
    std::filesystem::rename(itsDir.file("moved"), theLogs);

    // One second on, the check runs again and finds the other user's access, so this line and the
    // next go to the system log after the reason line.
    gMonotonicSeconds += 1;
    oxInfoLog::logText(1, "third");
    oxInfoLog::logText(1, "fourth");
    EXPECT_EQ(gSystemLog, (std::vector<std::pair<int, std::string>>{
                              {LOG_ERR, "The log file \"" + itsLogPath + "\" is not written: \"" + theLogs +
                                            "\" can be written by other users. Its lines go to the system log until it "
                                            "can be written again."},
                              {LOG_NOTICE, "third"},
                              {LOG_NOTICE, "fourth"}}));
    ASSERT_TRUE(oxtest::removeAccessAcl(theLogs));
    ::chmod(theLogs.c_str(), 0755);
    gMonotonicSeconds += 1;
    gSystemLog.clear();
    // With the access removed and another second passed, fifth goes to the file again, and a
    // single system-log entry is expected.
    oxInfoLog::logText(1, "fifth");
    EXPECT_EQ(gSystemLog.size(), 1u);
    EXPECT_EQ(oxtest::readFile(itsLogPath),
              "May 7 14:03:22 notice  first\nMay 7 14:03:22 notice  second\nMay 7 14:03:22 notice  fifth\n");
}

TEST_F(oxInfoLogTest, RelativeLogFileNamesAreMadeAbsolute) {
    // The relative name is made absolute and keeps its relative part at the end; setDestination
    // with a program name and a path switches to the file destination.
    oxInfoLog::setLogFileName("logs/a.log");
    const std::string theName = oxInfoLog::getLogFileName();
    EXPECT_EQ(theName.front(), '/');
    EXPECT_EQ(theName.substr(theName.size() - 11), "/logs/a.log");
    oxInfoLog::setDestination("prog", "/var/log/b.log");
    EXPECT_EQ(oxInfoLog::getLogFileName(), "/var/log/b.log");
    EXPECT_EQ(oxInfoLog::getDestination(), oxLogDestination_file);
    EXPECT_EQ(oxInfoLog::getProgramName(), "prog");
}

TEST_F(oxInfoLogTest, ConcurrentFileLinesStayWhole) {
    useFile();
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> theThreads;
    // Each thread writes 200 lines with a fill of its own letter and length, 100 + 37 per thread
    // index, so thread 7 writes 359 'h's.
    for (int theThread = 0; theThread < kThreads; ++theThread) {
        theThreads.emplace_back([theThread] {
            const std::string theFill(100 + theThread * 37, static_cast<char>('a' + theThread));
            for (int theLine = 0; theLine < kLines; ++theLine) {
                oxInfoLog::log(3, "%d:%d:%s", theThread, theLine, theFill.c_str());
            }
        });
    }
    for (std::thread& theThread : theThreads) theThread.join();
    const std::vector<std::string> theLines = splitLines(logFile());
    ASSERT_EQ(theLines.size(), static_cast<size_t>(kThreads * kLines));
    const std::regex kLine(R"(May 7 14:03:22 info  (\d):(\d+):([a-h]+))");
    std::vector<int> theCounts(kThreads, 0);
    for (const std::string& theLine : theLines) {
        std::smatch theMatch;
        // Every line must match whole with its own thread's fill, and every thread must count 200,
        // so no write split or merged another.
        ASSERT_TRUE(std::regex_match(theLine, theMatch, kLine)) << theLine;
        const int theThread = std::stoi(theMatch[1]);
        EXPECT_EQ(theMatch[3].str(), std::string(100 + theThread * 37, static_cast<char>('a' + theThread)));
        ++theCounts[theThread];
    }
    for (int theCount : theCounts) EXPECT_EQ(theCount, kLines);
}

}  // namespace

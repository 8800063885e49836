// The server frame in process: the option chain, the settings read from the preference
// file, the log settings, the preference dump and the two thread lists.
#include "netobjects/server/oxServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "debug/oxInfoLog.h"
#include "net/oxSecureTCPEndpoint.h"
#include "oxTestSupport.h"
#include "threads/oxThread.h"
#include "util/oxSystemRoot.h"

namespace {

// Exposes the frame's protected members for checking and leaves its loop empty, so nothing the
// tests call runs an accept loop. Port 4999 is the port a refused option leaves in place. The 3 is
// what getMaxCurrentConnections and the slot limits' total fall back to when the preference file
// gives nothing.
class TestServer : public oxServer {
public:
    TestServer() : oxServer(oxProcessNames{"Test Server", "", "testserver"}, 4999, 3) {}
    // An empty loop, so any path through the frame that reaches mainLoop returns at once.
    void mainLoop() override {}

    using oxServer::fixCountingPrefix;
    using oxServer::getSlotLimits;
    using oxServer::itsAddressFamily;
    using oxServer::itsDataPath;
    using oxServer::itsExitCode;
    using oxServer::itsGroup;
    using oxServer::itsMutex;
    using oxServer::itsRootDirectory;
    using oxServer::itsUid;
    using oxServer::itsUser;
    using oxServer::makeDataPrivate;
};

// Level-0 entries that the option handlers log.
std::mutex gSeenMutex;
// Filled only by recordErrors under gSeenMutex; cleared by SetUp, and by any test that checks more
// than one batch of messages.
std::vector<std::string> gSeen;

// Copies exactly inLength bytes of inText, so each entry holds one message as the log handed it
// over.
bool recordErrors(unsigned, size_t inLength, const char* inText) {
    std::lock_guard theLock(gSeenMutex);
    gSeen.emplace_back(inText, inLength);
    return true;
}

// The log belongs to the whole process: each test starts from the defaults and puts
// them back.
class oxServerTest : public ::testing::Test {
protected:
    // The log goes back to its defaults before the listener is added, and gSeen is emptied, so a
    // test sees only the level-0 entries it caused itself.
    void SetUp() override {
        resetLog();
        {
            std::lock_guard theLock(gSeenMutex);
            gSeen.clear();
        }
        oxInfoLog::addListener(&recordErrors, 0);
    }
    // The listener is removed first, so it does not outlive the test that relies on gSeen.
    void TearDown() override {
        oxInfoLog::removeListener(&recordErrors);
        resetLog();
    }
    // Level 3, console output and the default file name are the values the log tests expect back
    // when a preference is refused.
    static void resetLog() {
        oxInfoLog::setLevel(3);
        oxInfoLog::setDestination(std::string(), oxLogDestination_console);
        oxInfoLog::setLogFileName(oxInfoLog::kDefaultFileName);
    }
    static std::vector<std::string> seen() {
        std::lock_guard theLock(gSeenMutex);
        return gSeen;
    }
    // Every word starts unused; an option handler marks the words it consumes, and the tests read
    // that back through usedFlags.
    static oxProcess::OptionList options(const std::vector<std::string>& inWords) {
        oxProcess::OptionList theList;
        for (const std::string& theWord : inWords) theList.push_back({theWord, false});
        return theList;
    }
    // The used flags in list order, so one vector comparison shows which words a call consumed.
    static std::vector<bool> usedFlags(const oxProcess::OptionList& inList) {
        std::vector<bool> theFlags;
        for (const auto& theOption : inList) theFlags.push_back(theOption.used);
        return theFlags;
    }

    // A fresh directory for each test, used as the data directory or as the place for links and
    // files.
    oxtest::TempDir itsDir;
};

// The position is the option's length, dash included: with 2, "-uroot" yields "root" from its own
// word. With "-u" alone, the next word is taken and marked used, but not when it starts with a
// dash, is empty or is missing. The option word itself is always marked used.
TEST_F(oxServerTest, ArgumentRuleTakesTheRestOfTheWordOrTheNextWord) {
    struct Case {
        std::vector<std::string> words;
        size_t position;
        bool found;
        std::string argument;
        std::vector<bool> used;
    };
    const Case theCases[] = {
        {{"-uroot"}, 2, true, "root", {true}},
        {{"-ll5"}, 3, true, "5", {true}},
        {{"-u", "root", "-x"}, 2, true, "root", {true, true, false}},
        {{"-u", "-x"}, 2, false, "", {true, false}},
        {{"-u", ""}, 2, false, "", {true, false}},
        {{"-u"}, 2, false, "", {true}},
    };
    // Each case gets its own list, with the iterator on the option word, so a case's used flags
    // cannot leak into the next.
    for (const Case& theCase : theCases) {
        auto theList = options(theCase.words);
        auto theCurrent = theList.begin();
        std::string theArgument;
        EXPECT_EQ(oxProcess::getOptionArgument(theCase.position, theList, theCurrent, theArgument), theCase.found)
            << theCase.words[0];
        EXPECT_EQ(theArgument, theCase.argument);
        EXPECT_EQ(usedFlags(theList), theCase.used) << theCase.words[0];
    }
}

// Covers attached and separate arguments alike. "-ll 5x" is accepted as level 5, while "-p 80x" is
// refused in the next test. "Console" picks console output for "-lf", and "-dl3" takes its level
// from its own word.
TEST_F(oxServerTest, ServerAndGenericOptionsSetTheirFields) {
    TestServer theServer;
    auto theList = options({"-p", "9000", "-6", "-a", "::1", "-d/srv/data", "-t", "/jail", "-u", "1000", "-ll", "5x",
                            "-lf", "Console", "-dl3", "plain", "-"});
    EXPECT_TRUE(theServer.handleOptions(theList));
    EXPECT_EQ(theServer.getPort(), 9000);
    EXPECT_EQ(theServer.itsAddressFamily, 10);
    EXPECT_EQ(theServer.getAddress().toString(), "::1");
    EXPECT_EQ(theServer.itsDataPath, "/srv/data");
    EXPECT_EQ(theServer.itsRootDirectory, "/jail");
    EXPECT_EQ(theServer.itsUser, "1000");
    EXPECT_EQ(theServer.itsUid, 1000u);
    EXPECT_EQ(oxInfoLog::getLevel(), 5);
    EXPECT_EQ(oxInfoLog::getDestination(), oxLogDestination_console);
    // Words that are no options, and the lone "-", are left to the caller.
    EXPECT_EQ(usedFlags(theList), (std::vector<bool>{true, true, true, true, true, true, true, true, true, true, true,
                                                     true, true, true, true, false, false}));
    // None of the accepted options logged anything at level 0.
    EXPECT_TRUE(seen().empty());
}

// With no word after it, "-lf" switches to a log file and gives the log the first of the process
// names as the program name.
TEST_F(oxServerTest, LogFileOptionWithoutArgumentSelectsTheLogFile) {
    TestServer theServer;
    auto theList = options({"-lf"});
    EXPECT_TRUE(theServer.handleOptions(theList));
    EXPECT_EQ(oxInfoLog::getDestination(), oxLogDestination_file);
    EXPECT_EQ(oxInfoLog::getProgramName(), "Test Server");
}

// Syntax errors leave exit code 0; only the unknown user sets 1. Both "-ld" and "-dl" report their
// error as "dl". Unlike "-p", a bare "-ll" reports an incorrect argument, not a missing one.
TEST_F(oxServerTest, RefusedOptionsLogTheirMessageAndStopTheWalk) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
        int exitCode;
    };
    const Case theCases[] = {
        {{"-p", "-x"}, "Option \"p\" requires an argument.", 0},
        {{"-p", "0"}, "Incorrect argument for option \"p\".", 0},
        {{"-p", "65536"}, "Incorrect argument for option \"p\".", 0},
        {{"-p", "80x"}, "Incorrect argument for option \"p\".", 0},
        {{"-a", "0.0.0.0"}, "Incorrect argument for option \"a\".", 0},
        {{"-a", "no.address"}, "Incorrect argument for option \"a\".", 0},
        {{"-a"}, "Option \"a\" requires an argument.", 0},
        {{"-d"}, "Option \"d\" requires an argument.", 0},
        {{"-t"}, "Option \"t\" requires an argument.", 0},
        {{"-u"}, "Option \"u\" requires an argument.", 0},
        {{"-g"}, "Option \"g\" requires an argument.", 0},
        {{"-ll9"}, "Incorrect argument for option \"ll\".", 0},
        {{"-ll"}, "Incorrect argument for option \"ll\".", 0},
        {{"-ld", "6"}, "Incorrect argument for option \"dl\".", 0},
        {{"-dl9"}, "Incorrect argument for option \"dl\".", 0},
        {{"-u", "no-such-user-ox"}, "error: user \"no-such-user-ox\" unknown.", 1},
    };
    // Emptied for each case, because each case expects exactly one message.
    for (const Case& theCase : theCases) {
        {
            std::lock_guard theLock(gSeenMutex);
            gSeen.clear();
        }
        // A new server for each case, so the port and root directory checked below start from the
        // constructor's values.
        TestServer theServer;
        auto theList = options(theCase.words);
        // A valid "-t" placed after the refused option: if the walk went on, it would be marked
        // used and would set the root directory.
        theList.push_back({"-t/after", false});
        EXPECT_FALSE(theServer.handleOptions(theList)) << theCase.words[0];
        EXPECT_EQ(seen(), std::vector<std::string>{theCase.message}) << theCase.words[0];
        EXPECT_EQ(theServer.itsExitCode, theCase.exitCode) << theCase.words[0];
        EXPECT_EQ(theServer.getPort(), 4999);
        // The walk ended at the refusal: the word behind it was not looked at.
        EXPECT_FALSE(theList.back().used) << theCase.words[0];
        EXPECT_EQ(theServer.itsRootDirectory, "");
        // Puts back any log setting the case may have changed before the next case runs, as
        // TearDown does between tests.
        resetLog();
    }
}

// A numeric user is taken as the uid without a lookup, so handleOptions accepts it. The missing
// password entry is reported only by switchUser, with exit code 1 and the same message as an
// unknown name.
TEST_F(oxServerTest, NumericUserWithoutPasswordEntryIsRefusedAtTheSwitch) {
    TestServer theServer;
    auto theList = options({"-u", "3999999999"});
    ASSERT_TRUE(theServer.handleOptions(theList));
    EXPECT_EQ(theServer.itsUid, 3999999999u);
    EXPECT_FALSE(theServer.switchUser());
    EXPECT_EQ(theServer.itsExitCode, 1);
    EXPECT_EQ(seen(), std::vector<std::string>{"error: user \"3999999999\" unknown."});
}

// Setting up a missing directory leaves it missing. The preference path is still the directory
// plus "/preferences.cfg", and every getter falls back to its default, with the crash-dump
// directory following the data path.
TEST_F(oxServerTest, DataDirectoryOptionLeavesTheDirectoryAlone) {
    TestServer theServer;
    const std::string theMissing = itsDir.file("missing");
    auto theList = options({"-d", theMissing});
    ASSERT_TRUE(theServer.handleOptions(theList));
    theServer.setupDataDirectory();
    EXPECT_FALSE(std::filesystem::exists(theMissing));
    EXPECT_EQ(theServer.getPreferences().getPath(), theMissing + "/preferences.cfg");
    // Every setting takes its value for an unreadable file.
    EXPECT_TRUE(theServer.isCrashDumpEnabled());
    EXPECT_EQ(theServer.getCrashDumpDirectory(), theMissing);
    EXPECT_EQ(theServer.getMaxCurrentConnections(), 3u);
    EXPECT_EQ(theServer.getCrashDumpLevel(), 0u);
    EXPECT_EQ(theServer.getCAFile(), "");
}

// A relative data directory is made absolute as the option is read: the checks of a
// directory's way from "/" (the crash dumper's, the agent's) take absolute paths alone,
// and the crash-dump directory defaults to the data directory.
TEST_F(oxServerTest, RelativeDataDirectoryIsMadeAbsolute) {
    // The current directory is read once here, so every relative case is checked against the
    // directory the test runs in.
    const std::string theCurrent = std::filesystem::current_path().string();
    const std::pair<std::vector<std::string>, std::string> theCases[] = {
        {{"-d", "rel/data"}, theCurrent + "/rel/data"},
        {{"-ddata"}, theCurrent + "/data"},
        {{"-d", "/srv/data"}, "/srv/data"},
    };
    // The crash-dump directory must equal the absolute data path in each case, the attached form
    // "-ddata" included.
    for (const auto& [theWords, theExpected] : theCases) {
        SCOPED_TRACE(theWords.back());
        TestServer theServer;
        auto theList = options(theWords);
        ASSERT_TRUE(theServer.handleOptions(theList));
        theServer.setupDataDirectory();
        EXPECT_EQ(theServer.getDataPath(), theExpected);
        EXPECT_EQ(theServer.getCrashDumpDirectory(), theExpected);
    }
}

// The data directory and its preference file are made private through the directory
// opened without following a link: a link in its place, which could lead to any
// directory (/etc), leaves where it leads as it was.
TEST_F(oxServerTest, DataDirectoryIsMadePrivateNeverThroughALink) {
    // Both passes use the same target directory: a plain directory in the first pass, the
    // destination of a link in the second.
    const std::string theTarget = itsDir.file("target");
    for (const bool theLink : {false, true}) {
        SCOPED_TRACE(theLink ? "link" : "directory");
        std::filesystem::remove_all(theTarget);
        std::filesystem::create_directory(theTarget);
        ::chmod(theTarget.c_str(), 0755);
        std::string theData = theTarget;
        if (theLink) {
            theData = itsDir.file("link");
            std::filesystem::remove(theData);
            std::filesystem::create_directory_symlink(theTarget, theData);
        }
        TestServer theServer;
        auto theList = options({"-d", theData});
        ASSERT_TRUE(theServer.handleOptions(theList));
        theServer.setupDataDirectory();
        theServer.makeDataPrivate();
        // Through the link: the target keeps 0755, no preference file is created in it, and one
        // message names the link's path.
        EXPECT_EQ(oxtest::modeOf(theTarget), theLink ? 0755u : 0700u);
        EXPECT_EQ(std::filesystem::exists(theTarget + "/preferences.cfg"), !theLink);
        if (!theLink) {
            EXPECT_EQ(oxtest::modeOf(theTarget + "/preferences.cfg"), 0600u);
        }
        EXPECT_EQ(seen(),
                  theLink ? std::vector<std::string>{"Unable to make the data directory \"" + theData + "\" private."}
                          : std::vector<std::string>{});
        // Emptied so the second pass compares only its own messages.
        std::lock_guard theLock(gSeenMutex);
        gSeen.clear();
    }
}

// The data path is the system-root prefix plus "/var/oxsuite/" plus the third process name. It is
// created with mode 0755, while getDefaultDataDirectory reports the path without the prefix.
TEST_F(oxServerTest, DefaultDataDirectoryIsMadeBelowTheSystemRoot) {
    std::filesystem::create_directory(itsDir.file("var"));
    oxSystemRoot::setPrefix(itsDir.str());
    TestServer theServer;
    theServer.setupDataDirectory();
    // Cleared right after the call it affects, so no later code in the process sees the temporary
    // prefix.
    oxSystemRoot::setPrefix("");
    EXPECT_EQ(theServer.getDataPath(), itsDir.str() + "/var/oxsuite/testserver");
    EXPECT_TRUE(std::filesystem::is_directory(theServer.getDataPath()));
    EXPECT_EQ(std::filesystem::status(theServer.getDataPath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0755));
    EXPECT_EQ(theServer.getDefaultDataDirectory(), "/var/oxsuite");
}

// Every test here uses itsDir as the data directory, so writePreferences writes the file the
// server reads.
class oxServerPreferenceTest : public oxServerTest {
protected:
    void SetUp() override {
        oxServerTest::SetUp();
        auto theList = options({"-d", itsDir.str()});
        ASSERT_TRUE(itsServer.handleOptions(theList));
        itsServer.setupDataDirectory();
    }
    void writePreferences(const std::string& inText) {
        // A new modification second, so the file is read again.
        const std::string thePath = itsDir.file("preferences.cfg");
        oxtest::writeFile(thePath, inText);
        // itsTick grows by one on each call, so successive writes are dated 1 s, 2 s and so on
        // ahead of now, and no two share a time.
        std::filesystem::last_write_time(
            thePath, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++itsTick));
    }
    TestServer itsServer;
    int itsTick = 0;
};

// A limit of 0 is raised to 1, and setting names match whatever their case. In the second file,
// settings left out return to their defaults (crash dumps on, dumps written to the data
// directory), not to the values of the first file.
TEST_F(oxServerPreferenceTest, SettingsAreReadWithDefaultsAndRanges) {
    writePreferences(
        "<MaxCurrentConnections value=\"0\" />\n<CrashDumpEnabled value=\"0\" />\n"
        "<CrashDumpDirectory value=\"/dumps\" />\n<CrashDumpLevel value=\"2\" />\n<CAFile value=\"/ca.pem\" />\n");
    EXPECT_EQ(itsServer.getMaxCurrentConnections(), 1u);
    EXPECT_FALSE(itsServer.isCrashDumpEnabled());
    EXPECT_EQ(itsServer.getCrashDumpDirectory(), "/dumps");
    EXPECT_EQ(itsServer.getCrashDumpLevel(), 2u);
    EXPECT_EQ(itsServer.getCAFile(), "/ca.pem");

    writePreferences("<maxcurrentconnections value=\"250\" />\n");
    EXPECT_EQ(itsServer.getMaxCurrentConnections(), 250u);
    EXPECT_TRUE(itsServer.isCrashDumpEnabled());
    EXPECT_EQ(itsServer.getCrashDumpDirectory(), itsDir.str());
}

// The slot limits of the next connection, as the accept loop reads them: both daemons
// read the prefix and the long wait alike (the web daemon once, at its start). The prefix
// that counts sources is the one fixed at the start: a file changed since counts nothing
// otherwise.
TEST_F(oxServerPreferenceTest, SlotLimitsAreReadWithDefaultsAndRanges) {
    // Fields in order: total, per address, reserved, IPv6 prefix length and long wait in ms. With
    // 100 slots, 10 are reserved. Zero is raised to 1 per address, to prefix 10 and to 1000 ms,
    // 129 is lowered to 128, and 99999 s is capped at 3600000 ms. Otherwise seconds become
    // milliseconds (2 becomes 2000).
    struct Case {
        std::string file;
        oxSlotPolicy::Limits expected;
    };
    const Case kCases[] = {
        {"", {3, 5, 1, 64, 10000}},
        {"<MaxCurrentConnections value=\"100\" />\n<MaxConnectionsPerAddressBeforeLogin value=\"0\" />\n"
         "<ipv6prefixlength value=\"0\" />\n<IdleConnectionTime value=\"0\" />\n",
         {100, 1, 10, 1, 1000}},
        {"<IPv6PrefixLength value=\"129\" />\n<IdleConnectionTime value=\"99999\" />\n", {3, 5, 1, 128, 3600000}},
        {"<IPv6PrefixLength value=\"48\" />\n<IdleConnectionTime value=\"2\" />\n", {3, 5, 1, 48, 2000}},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.file);
        writePreferences(theCase.file);
        oxProperties theStore;
        ASSERT_TRUE(itsServer.getPreferences().getProperties(theStore));
        // Fixes the prefix from the first file, which is the prefix getSlotLimits must report.
        itsServer.fixCountingPrefix(theStore);
        // The 77 appended here must never show up: the fixed prefix wins over the file read
        // afterwards.
        writePreferences(theCase.file + "<IPv6PrefixLength value=\"77\" />\n");
        const oxSlotPolicy::Limits theLimits = itsServer.getSlotLimits();
        EXPECT_EQ(theLimits.total, theCase.expected.total);
        EXPECT_EQ(theLimits.perAddress, theCase.expected.perAddress);
        EXPECT_EQ(theLimits.reserved, theCase.expected.reserved);
        EXPECT_EQ(theLimits.ipv6PrefixLength, theCase.expected.ipv6PrefixLength);
        EXPECT_EQ(theLimits.longWaitMs, theCase.expected.longWaitMs);
    }
}

// Before installChannelSettings the endpoint keeps its default and ignores the file. Afterwards,
// the second write is picked up without installing again, so the settings follow the file as it
// changes.
TEST_F(oxServerPreferenceTest, SecureChannelReadsItsSettingsFromThePreferenceFile) {
    writePreferences("<AllowUnencryptedChannel value=\"1\" />\n");
    EXPECT_FALSE(oxSecureTCPEndpoint::getSettings().allowUnencrypted);
    itsServer.installChannelSettings();
    EXPECT_TRUE(oxSecureTCPEndpoint::getSettings().allowUnencrypted);
    EXPECT_EQ(oxSecureTCPEndpoint::getSettings().keyPin, "");

    writePreferences("<AllowUnencryptedChannel value=\"0\" />\n<CentralServerKeyPin value=\"AB12\" />\n");
    const oxSecureTCPEndpoint::ChannelSettings theSettings = oxSecureTCPEndpoint::getSettings();
    EXPECT_FALSE(theSettings.allowUnencrypted);
    EXPECT_EQ(theSettings.keyPin, "AB12");
}

// Once the server that installed the source is destroyed, the endpoint reports its defaults again.
TEST_F(oxServerTest, ChannelSettingsSourceEndsWithItsServer) {
    {
        TestServer theServer;
        theServer.installChannelSettings();
    }
    // The defaults again; a source left behind would read a destroyed server.
    const oxSecureTCPEndpoint::ChannelSettings theSettings = oxSecureTCPEndpoint::getSettings();
    EXPECT_FALSE(theSettings.allowUnencrypted);
    EXPECT_EQ(theSettings.keyPin, "");
}

// The preference alone makes the server updatable; once run has put it in the foreground,
// isUpdatable is false although the file still says 1.
TEST_F(oxServerPreferenceTest, UpdatableIsFalseInTheForeground) {
    writePreferences("<Updatable value=\"1\" />\n");
    EXPECT_TRUE(itsServer.isUpdatable());
    // Writable arrays and a closing null pointer, shaped as main receives its arguments, since run
    // takes char*.
    char theName[] = "server";
    char theForeground[] = "-status";
    char* theArgv[] = {theName, theForeground, nullptr};
    // "-status" runs the frame in the foreground up to the status query.
    EXPECT_EQ(itsServer.run(2, theArgv), 0);
    EXPECT_TRUE(itsServer.isForeground());
    EXPECT_FALSE(itsServer.isUpdatable());
}

// A level of 9 and a destination of 4 are both ignored, leaving level 3 and the console in place.
TEST_F(oxServerPreferenceTest, LogSettingsApplyOnlyWhenChangedAndInRange) {
    writePreferences("<LogLevel value=\"9\" />\n<LogDestination value=\"4\" />\n");
    itsServer.applyLogPreferences();
    EXPECT_EQ(oxInfoLog::getLevel(), 3);
    EXPECT_EQ(oxInfoLog::getDestination(), oxLogDestination_console);

    const std::string theLogFile = itsDir.file("frame.log");
    writePreferences("<LogLevel value=\"5\" />\n<LogFileName value=\"" + theLogFile +
                     "\" />\n<LogDestination value=\"3\" />\n");
    itsServer.applyLogPreferences();
    EXPECT_EQ(oxInfoLog::getLevel(), 5);
    EXPECT_EQ(oxInfoLog::getLogFileName(), theLogFile);
    EXPECT_EQ(oxInfoLog::getDestination(), oxLogDestination_file);

    // A setting changed by other means is restored only when the preference changes.
    oxInfoLog::setLevel(2);
    itsServer.applyLogPreferences();
    EXPECT_EQ(oxInfoLog::getLevel(), 2);
    writePreferences("<LogLevel value=\"4\" />\n");
    itsServer.applyLogPreferences();
    EXPECT_EQ(oxInfoLog::getLevel(), 4);
}

// Masked or not, whatever the key's case: fingerprint, password, secret, community and key-piece
// values become "*****", while GUID and Port keep their values.
TEST_F(oxServerPreferenceTest, PreferenceDumpMasksSecretKeysIgnoringCase) {
    writePreferences(
        "<fingerPrint value=\"AA:BB\" />\n<PASSWORD value=\"pw\" />\n<AzureClientSecret value=\"az\" />\n"
        "<DatabasePassword value=\"db\" />\n<radiusSharedSecret value=\"rs\" />\n"
        "<SNMPCommunity value=\"public\" />\n<cryptorKeyPieceA value=\"0011\" />\n"
        "<GUID value=\"{00000000-0000-0000-0000-000000000001}\" />\n<Port value=\"4603\" />\n");
    std::string theText;
    ASSERT_TRUE(itsServer.getMaskedPreferenceText(theText));
    EXPECT_EQ(theText,
              "<fingerPrint value=\"*****\" />\n<PASSWORD value=\"*****\" />\n"
              "<AzureClientSecret value=\"*****\" />\n<DatabasePassword value=\"*****\" />\n"
              "<radiusSharedSecret value=\"*****\" />\n<SNMPCommunity value=\"*****\" />\n"
              "<cryptorKeyPieceA value=\"*****\" />\n"
              "<GUID value=\"{00000000-0000-0000-0000-000000000001}\" />\n<Port value=\"4603\" />\n");
    // Only the dump is masked; the file on disk still holds the real value.
    EXPECT_TRUE(oxtest::readFile(itsDir.file("preferences.cfg")).find("AA:BB") != std::string::npos);
}

// A worker that records when it is told to stop.
class RecordingThread : public oxThread {
public:
    // Keeps references to the caller's vector and mutex, which must outlive the thread; the
    // destructor's stopAndJoin makes sure of that for threads the test deletes.
    RecordingThread(std::vector<std::string>& ioStops, std::mutex& inMutex) : itsStops(ioStops), itsMutex(inMutex) {}
    ~RecordingThread() override { stopAndJoin(0); }
    // Waits only for its stop event, then records its name, so the vector shows the order in which
    // the threads were stopped.
    void run() override {
        while (!needsToStop()) waitForEvent(-1, getStopEvent());
        std::lock_guard theLock(itsMutex);
        itsStops.push_back(getName());
    }

private:
    std::vector<std::string>& itsStops;
    std::mutex& itsMutex;
};

// The threads are handed over with new; the server is left to end and release them in postRun.
TEST_F(oxServerTest, WorkersStopLastFirstAndConnectionThreadsInOrder) {
    std::vector<std::string> theStops;
    std::mutex theMutex;
    TestServer theServer;
    // Named background workers started by the server itself, as opposed to connection threads,
    // which are added and then started by the caller.
    theServer.startWorkerThread(new RecordingThread(theStops, theMutex), "First worker");
    theServer.startWorkerThread(new RecordingThread(theStops, theMutex), "Second worker");
    for (const char* theName : {"Connection 1", "Connection 2"}) {
        auto* theThread = new RecordingThread(theStops, theMutex);
        theThread->setName(theName);
        theServer.addWorkerThread(theThread);
        theThread->start();
    }
    // Background workers never count as connections.
    EXPECT_EQ(theServer.getWorkerCount(), 2u);
    EXPECT_EQ(theServer.getBackgroundWorkerCount(), 2u);

    theServer.postRun();
    // Background workers stop in reverse order of starting; connection threads follow in the order
    // they were added. Both counts are zero afterwards.
    EXPECT_EQ(theStops, (std::vector<std::string>{"Second worker", "First worker", "Connection 1", "Connection 2"}));
    EXPECT_EQ(theServer.getWorkerCount(), 0u);
    EXPECT_EQ(theServer.getBackgroundWorkerCount(), 0u);
}

// A connection thread that, on its way out, notes whether another thread holds the
// server's list mutex, as one that asked the server for its count would block on it.
class ListLockProbeThread : public oxThread {
public:
    // run reads its state after its stop event, while the server is stopping the connection
    // threads.
    ListLockProbeThread(const oxMemMutex& inMutex, std::atomic<bool>& outHeld) : itsMutex(inMutex), itsHeld(outHeld) {}
    ~ListLockProbeThread() override { stopAndJoin(0); }
    void run() override {
        while (!needsToStop()) waitForEvent(-1, getStopEvent());
        itsHeld = itsMutex.getLockingThreadID() != std::thread::id{};
    }

private:
    const oxMemMutex& itsMutex;
    std::atomic<bool>& itsHeld;
};

TEST_F(oxServerTest, ConnectionThreadsAreJoinedWithoutTheListLock) {
    // Starts true, so the test fails unless run reached its check and found the mutex free.
    std::atomic<bool> theHeld{true};
    TestServer theServer;
    auto* theThread = new ListLockProbeThread(theServer.itsMutex, theHeld);
    theServer.addWorkerThread(theThread);
    theThread->start();
    // Joining must happen with the list mutex released; otherwise the probe would find it held.
    theServer.stopConnectionThreads();
    EXPECT_FALSE(theHeld.load());
    EXPECT_EQ(theServer.getWorkerCount(), 0u);
}

// Threads 0 and 2 are stopped by the test itself and record first. removeFinishedWorkers drops
// only those two, leaving 1 and 3.
TEST_F(oxServerTest, FinishedConnectionThreadsAreRemovedKeepingTheOrder) {
    std::vector<std::string> theStops;
    std::mutex theMutex;
    TestServer theServer;
    std::vector<RecordingThread*> theThreads;
    for (int theIndex = 0; theIndex < 4; ++theIndex) {
        auto* theThread = new RecordingThread(theStops, theMutex);
        theThread->setName("Connection " + std::to_string(theIndex));
        theServer.addWorkerThread(theThread);
        theThread->start();
        theThreads.push_back(theThread);
    }
    theThreads[0]->stopAndJoin(0);
    theThreads[2]->stopAndJoin(0);
    theServer.removeFinishedWorkers();
    EXPECT_EQ(theServer.getWorkerCount(), 2u);

    // The second removal fails because the thread is gone from the list. The test then owns and
    // deletes it, and its destructor records "Connection 3" before thread 1 is stopped with the
    // rest.
    EXPECT_TRUE(theServer.removeWorkerThread(theThreads[3]));
    EXPECT_FALSE(theServer.removeWorkerThread(theThreads[3]));
    delete theThreads[3];
    theServer.stopConnectionThreads();
    EXPECT_EQ(theStops, (std::vector<std::string>{"Connection 0", "Connection 2", "Connection 3", "Connection 1"}));
}

}  // namespace

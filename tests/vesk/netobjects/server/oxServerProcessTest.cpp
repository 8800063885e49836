// The server frame as a process: the test daemon is started as a child, stopped with
// SIGTERM, and its exit code, output, log and files are checked.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "oxAccessListBytes.h"
#include "oxDaemonRunner.h"
#include "oxTestSupport.h"
#include "util/oxBuildInfo.h"

namespace {

using oxtest::DaemonEnd;
using oxtest::DaemonProcess;

// True when inPart occurs anywhere in inText. An empty inPart always matches, so a case that
// expects "" on a stream passes whatever that stream holds.
bool contains(const std::string& inText, const std::string& inPart) { return inText.find(inPart) != std::string::npos; }

// Each test gets a fresh temporary directory holding "data" and "root". The root is passed to the
// daemon as OX_TEST_SYSTEM_ROOT, and every system path the tests check (the pid file, the default
// data directory) is built under it.
class oxServerProcessTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before the first test starts any daemon.
    static void SetUpTestSuite() { DaemonProcess::adoptOrphans(); }

    // "var/run" must exist below the root so the daemon can create its pid directory there. The
    // data directory is made in advance so that "-d itsData" names an existing path.
    void SetUp() override {
        itsData = itsDir.file("data");
        itsRoot = itsDir.file("root");
        std::filesystem::create_directories(itsData);
        std::filesystem::create_directories(itsRoot + "/var/run");
    }

    // The script name selects the daemon's behaviour through OX_TEST_SCRIPT. The default "wait" is
    // used by the tests that stop the daemon themselves with SIGTERM once its main loop has begun.
    std::map<std::string, std::string> environment(const std::string& inScript = "wait") const {
        return {{"OX_TEST_SYSTEM_ROOT", itsRoot}, {"OX_TEST_SCRIPT", inScript}};
    }

    // Starts the daemon and waits until its main loop has begun (the line names the port).
    static bool waitForMainLoop(const std::function<std::string()>& inLog) {
        // inLog is called again on every poll, so it sees text written since the last check. The
        // result is false if waitUntil gives up before the port line appears.
        return oxtest::waitUntil([&] { return contains(inLog(), "Test daemon on port"); });
    }

    // The pid file sits in a directory of its own below "var/run". The fallback test places a
    // plain file at that directory's path.
    std::string pidFile() const { return itsRoot + "/var/run/ox_test_daemon/ox_test_daemon.pid"; }

    oxtest::TempDir itsDir;
    std::string itsData;
    std::string itsRoot;
};

// With "-f" the daemon stays in the foreground and logs to standard error. Without "-p", the port
// line shows port 4999, family 0.
TEST_F(oxServerProcessTest, ForegroundDaemonLogsStartUpAndStopsOnSigterm) {
    DaemonProcess theDaemon(itsDir, {"-f", "-d", itsData, "-ll5"}, environment());
    ASSERT_TRUE(waitForMainLoop([&] { return theDaemon.err(); })) << theDaemon.err();
    // This is checked only after the main loop has begun, so any pid file a foreground start wrote
    // would already exist.
    EXPECT_FALSE(oxtest::fileExists(pidFile()));

    // SIGTERM ends the main loop normally: exit code 0 and the "main loop ended" line. The log is
    // read only afterwards, so it is complete.
    theDaemon.signal(SIGTERM);
    const DaemonEnd theEnd = theDaemon.wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_EQ(theEnd.exitCode, 0);

    const std::string theLog = theDaemon.err();
    EXPECT_TRUE(contains(theLog, "Starting Test Daemon, version " + oxBuildInfo::getFullVersion())) << theLog;
    EXPECT_TRUE(contains(theLog, "Build date: " + oxBuildInfo::getBuildDate()));
    EXPECT_TRUE(contains(theLog, "Platform: "));
    EXPECT_TRUE(contains(theLog, "Data path: \"" + itsData + "\""));
    EXPECT_TRUE(contains(theLog, "Preference file: \"" + itsData + "/preferences.cfg\""));
    EXPECT_TRUE(contains(theLog, "Preference file does not exist"));
    EXPECT_TRUE(contains(theLog, "LogCheckerThread started"));
    EXPECT_TRUE(contains(theLog, "Test daemon on port 4999, family 0"));
    EXPECT_TRUE(contains(theLog, "Test daemon main loop ended"));
}

// Without "-f" the start detaches. The process started here returns 0 while another process
// carries on as the daemon, so the log is sent to a file with "-lf" rather than to this process's
// standard error.
TEST_F(oxServerProcessTest, DetachingStartWritesPidFileAndParentReturnsZero) {
    const std::string theLogFile = itsDir.file("daemon.log");
    DaemonProcess theParent(itsDir, {"-d", itsData, "-lf", theLogFile, "-ll5"}, environment());
    const DaemonEnd theParentEnd = theParent.wait();
    ASSERT_TRUE(theParentEnd.ended);
    EXPECT_EQ(theParentEnd.exitCode, 0);

    std::string thePidText;
    // Waiting for the trailing newline ensures the whole number has been written. A partial read
    // such as "12" of "1234\n" would name the wrong process.
    ASSERT_TRUE(oxtest::waitUntil([&] {
        thePidText = oxtest::readIfExists(pidFile());
        return !thePidText.empty() && thePidText.back() == '\n';
    }));
    const pid_t theChild = std::stoi(thePidText);
    // The file holds only the decimal pid and one newline. For pid 1234 that is exactly "1234\n".
    EXPECT_EQ(thePidText, std::to_string(theChild) + "\n");
    // A different pid shows that the daemon runs in a process other than the one started by the
    // test.
    EXPECT_NE(theChild, theParent.pid());
    ASSERT_TRUE(waitForMainLoop([&] { return oxtest::readIfExists(theLogFile); }));

    ::kill(theChild, SIGTERM);
    // The daemon is not a child of the test process, so its end is observed through waitForEnd on
    // the pid rather than through DaemonProcess.
    const DaemonEnd theChildEnd = oxtest::waitForEnd(theChild);
    ASSERT_TRUE(theChildEnd.ended);
    // An exit code exists only when the end was reaped. Otherwise only the fact that the process
    // ended is checked.
    if (theChildEnd.reaped) {
        EXPECT_EQ(theChildEnd.exitCode, 0);
    }
    // A clean stop removes the pid file it wrote.
    EXPECT_FALSE(oxtest::fileExists(pidFile()));
    const std::string theLog = oxtest::readIfExists(theLogFile);
    EXPECT_TRUE(contains(theLog, "Starting Test Daemon")) << theLog;
    EXPECT_TRUE(contains(theLog, "Test daemon main loop ended"));
}

TEST_F(oxServerProcessTest, PidFileFallsBackToTheRunDirectory) {
    // A file where the pid directory should be: neither it nor the pid file inside it opens.
    oxtest::writeFile(itsRoot + "/var/run/ox_test_daemon", "");
    // The fallback is a file directly in "var/run", named after the pid directory plus ".pid".
    const std::string theFallback = itsRoot + "/var/run/ox_test_daemon.pid";
    const std::string theLogFile = itsDir.file("daemon.log");
    DaemonProcess theParent(itsDir, {"-d", itsData, "-lf", theLogFile}, environment());
    // Failing to create the pid directory does not fail the start: the parent still returns 0.
    EXPECT_EQ(theParent.wait().exitCode, 0);

    std::string thePidText;
    ASSERT_TRUE(oxtest::waitUntil([&] {
        thePidText = oxtest::readIfExists(theFallback);
        return !thePidText.empty() && thePidText.back() == '\n';
    }));
    ASSERT_TRUE(waitForMainLoop([&] { return oxtest::readIfExists(theLogFile); }));
    const pid_t theChild = std::stoi(thePidText);
    ::kill(theChild, SIGTERM);
    ASSERT_TRUE(oxtest::waitForEnd(theChild).ended);
    // The fallback pid file is also removed when the daemon stops on SIGTERM.
    EXPECT_FALSE(oxtest::fileExists(theFallback));
}

// Without "-d", the data path is "var/oxsuite/testdaemon" below the system root. Both missing
// levels are created, since SetUp made only "var/run".
TEST_F(oxServerProcessTest, DefaultDataDirectoryIsCreatedBelowTheSystemRoot) {
    DaemonProcess theDaemon(itsDir, {"-f", "-ll5"}, environment());
    ASSERT_TRUE(waitForMainLoop([&] { return theDaemon.err(); })) << theDaemon.err();
    const std::string theDataPath = itsRoot + "/var/oxsuite/testdaemon";
    EXPECT_TRUE(std::filesystem::is_directory(theDataPath));
    EXPECT_TRUE(contains(theDaemon.err(), "Data path: \"" + theDataPath + "\""));
    theDaemon.signal(SIGTERM);
    EXPECT_EQ(theDaemon.wait().exitCode, 0);
}

// The default data directory is made below a parent that no other user can change (an
// ACL included), never by a path another user could turn elsewhere: under one that can,
// the start ends as for one that cannot be made, naming the directory at fault, and
// nothing is made there.
TEST_F(oxServerProcessTest, DefaultDataDirectoryIsMadeOnlyBelowASafeParent) {
    // The chmod gives "var" a known mode with no group or other write bit. After that, only the
    // grant made on the next line lets another user write to it.
    const std::string theVar = itsRoot + "/var";
    ASSERT_EQ(::chmod(theVar.c_str(), 0755), 0);
    ASSERT_TRUE(oxtest::grantUserWrite(theVar, 0755, 65534));
    DaemonProcess theDaemon(itsDir, {"-f"}, environment());
    const DaemonEnd theEnd = theDaemon.wait();
    ASSERT_TRUE(theEnd.ended);
    // The unsafe parent ends the start with the same exit code, 100, as a directory that cannot be
    // made at all.
    EXPECT_EQ(theEnd.exitCode, 100);
    EXPECT_TRUE(contains(theDaemon.err(), "Error creating directory \"" + theVar + "/oxsuite\": \"" + theVar +
                                              "\" can be written by other users."))
        << theDaemon.err();
    EXPECT_FALSE(std::filesystem::exists(theVar + "/oxsuite"));
}

// The root is set to a plain file, so nothing can be created beneath it. The message names the
// full path and ends with a bare "." instead of a reason.
TEST_F(oxServerProcessTest, UncreatableDataDirectoryEndsWithExitCode100) {
    // A file where the data directory's parent should be.
    oxtest::writeFile(itsDir.file("fileroot"), "x");
    auto theEnvironment = environment();
    theEnvironment["OX_TEST_SYSTEM_ROOT"] = itsDir.file("fileroot");
    DaemonProcess theDaemon(itsDir, {"-f"}, theEnvironment);
    const DaemonEnd theEnd = theDaemon.wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_EQ(theEnd.exitCode, 100);
    EXPECT_TRUE(contains(theDaemon.err(), "Error creating directory \"" + itsDir.file("fileroot") + "/var/oxsuite\"."))
        << theDaemon.err();
}

// One row per script. needsStop marks scripts that reach the main loop and must be stopped with
// SIGTERM. exitCode and logged are the expected exit status and a text that must appear on
// standard error.
struct ScriptCase {
    const char* script;
    bool needsStop;
    int exitCode;
    const char* logged;
};

// GoogleTest uses this to print the parameter, so a failing case is reported under its script
// name.
void PrintTo(const ScriptCase& inCase, std::ostream* outStream) { *outStream << inCase.script; }

class oxServerExitCodeTest : public oxServerProcessTest, public ::testing::WithParamInterface<ScriptCase> {};

// Level 6 is used so the log contains the failure texts and the LogCheckerThread line checked
// below.
TEST_P(oxServerExitCodeTest, WorkStepFailuresBecomeExitCodes) {
    const ScriptCase& theCase = GetParam();
    DaemonProcess theDaemon(itsDir, {"-f", "-d", itsData, "-ll6"}, environment(theCase.script));
    // The "throw" scripts fail on their own and end without a signal. The "postrun" scripts fail
    // only in the clean-up step, which runs after SIGTERM ends the main loop.
    if (theCase.needsStop) {
        ASSERT_TRUE(waitForMainLoop([&] { return theDaemon.err(); })) << theDaemon.err();
        theDaemon.signal(SIGTERM);
    }
    const DaemonEnd theEnd = theDaemon.wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_EQ(theEnd.exitCode, theCase.exitCode);
    EXPECT_TRUE(contains(theDaemon.err(), theCase.logged)) << theDaemon.err();
    // postRun runs after a failed main loop, too.
    EXPECT_TRUE(contains(theDaemon.err(), "LogCheckerThread")) << theDaemon.err();
}

// A standard exception in the work step gives 100 and any other exception 101. During clean-up, a
// standard failure still gives 0 and a foreign one gives 102.
INSTANTIATE_TEST_SUITE_P(Scripts, oxServerExitCodeTest,
                         ::testing::Values(ScriptCase{"throw-std", false, 100, "scripted failure"},
                                           ScriptCase{"throw-foreign", false, 101,
                                                      "An internal error occurred in \"threads/oxProcess\""},
                                           ScriptCase{"postrun-std", true, 0, "scripted clean-up failure"},
                                           ScriptCase{"postrun-foreign", true, 102, "Offending command: \"false\""}));

// One row per command line. An empty logged or printed text accepts any output on that stream.
struct OptionCase {
    std::vector<std::string> arguments;
    int exitCode;
    const char* logged;   // on standard error
    const char* printed;  // on standard output
};

// Prints the arguments separated by spaces, with a trailing space, so each case is reported by its
// command line.
void PrintTo(const OptionCase& inCase, std::ostream* outStream) {
    for (const std::string& theWord : inCase.arguments) *outStream << theWord << ' ';
}

class oxServerOptionProcessTest : public oxServerProcessTest, public ::testing::WithParamInterface<OptionCase> {};

// Every case ends the start before the main loop. No port line and no pid file may appear,
// whatever the exit code.
TEST_P(oxServerOptionProcessTest, OptionsEndTheStartWithTheirExitCode) {
    const OptionCase& theCase = GetParam();
    DaemonProcess theDaemon(itsDir, theCase.arguments, environment());
    const DaemonEnd theEnd = theDaemon.wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_EQ(theEnd.exitCode, theCase.exitCode);
    EXPECT_TRUE(contains(theDaemon.err(), theCase.logged)) << theDaemon.err();
    EXPECT_TRUE(contains(theDaemon.out(), theCase.printed)) << theDaemon.out();
    EXPECT_FALSE(contains(theDaemon.err(), "Test daemon on port"));
    EXPECT_FALSE(oxtest::fileExists(pidFile()));
}

// Unknown options end with 1. A missing or out-of-range argument ("-ll9") ends with 0, as does
// "-status". An unknown user or group ends with 1.
INSTANTIATE_TEST_SUITE_P(Refusals, oxServerOptionProcessTest,
                         ::testing::Values(
                             // The word after "-p" begins with '-': refused, exit code 0, the word is not taken.
                             OptionCase{{"-f", "-p", "-4"}, 0, "Option \"p\" requires an argument.", ""},
                             OptionCase{{"-p", "-x"}, 1, "Unknown option \"-x\".", ""},
                             OptionCase{{"-f", "-ll9"}, 0, "Incorrect argument for option \"ll\".", ""},
                             OptionCase{{"-f", "-x"}, 1, "Unknown option \"-x\".", ""},
                             // The status query ends the start before the work steps, without a fork.
                             OptionCase{{"-status"}, 0, "", ""},
                             OptionCase{{"-u", "no-such-user-ox"}, 1, "error: user \"no-such-user-ox\" unknown.", ""},
                             OptionCase{
                                 {"-g", "no-such-group-ox"}, 1, "error: group \"no-such-group-ox\" unknown.", ""},
                             // "-h" stops the walk: in the detaching start the level option is left unused.
                             OptionCase{{"-h", "-ll", "5"}, 1, "Unknown option \"-ll\".", "Frame test daemon."},
                             OptionCase{{"-f", "-h", "-ll", "5"}, 0, "", "Frame test daemon."}));

// Each block starts a separate process and waits for it, so the two outputs are checked
// independently.
TEST_F(oxServerProcessTest, VersionWordsPrintTheirTexts) {
    {
        // "-VV" is not "-vv": case counts there, so it prints the version lines.
        DaemonProcess theDaemon(itsDir, {"-VV"}, environment());
        EXPECT_EQ(theDaemon.wait().exitCode, 0);
        const std::string theOut = theDaemon.out();
        // rfind with position 0 is a prefix test. Only the start of the output is fixed, because
        // the text after "Platform: " is not compared.
        EXPECT_EQ(theOut.rfind("Test Daemon, version " + oxBuildInfo::getFullVersion() +
                                   "\nBuild date: " + oxBuildInfo::getBuildDate() + "\nPlatform: ",
                               0),
                  0u)
            << theOut;
    }
    {
        // "-vv" prints exactly one line: the version-and-build string followed by a newline.
        DaemonProcess theDaemon(itsDir, {"-vv"}, environment());
        EXPECT_EQ(theDaemon.wait().exitCode, 0);
        EXPECT_EQ(theDaemon.out(), oxBuildInfo::getVersionAndBuild() + "\n");
    }
}

TEST_F(oxServerProcessTest, ArgumentsPreferenceAppliesOptionsAndLogsUnknownWords) {
    // The Arguments value is split into words and applied as options, so "-p 9000 -6" yields port
    // 9000, family 10. The unknown "-bogus" is logged but does not stop the start.
    oxtest::writeFile(itsData + "/preferences.cfg",
                      "<Arguments value=\"-p 9000 -6 -bogus\" />\n<fingerPrint value=\"0123456789ABCDEF\" />\n"
                      "<Name value=\"visible\" />\n");
    DaemonProcess theDaemon(itsDir, {"-f", "-d", itsData, "-ll5"}, environment());
    ASSERT_TRUE(waitForMainLoop([&] { return theDaemon.err(); })) << theDaemon.err();
    theDaemon.signal(SIGTERM);
    EXPECT_EQ(theDaemon.wait().exitCode, 0);

    const std::string theLog = theDaemon.err();
    EXPECT_TRUE(contains(theLog, "Test daemon on port 9000, family 10")) << theLog;
    EXPECT_TRUE(contains(theLog, "Unknown argument option \"-bogus\" found in preference file."));
    // In the logged dump the fingerPrint value is replaced by "*****", while other entries such as
    // Name are shown as written.
    EXPECT_TRUE(contains(theLog, "<fingerPrint value=\"*****\" />"));
    EXPECT_TRUE(contains(theLog, "<Name value=\"visible\" />"));
    EXPECT_FALSE(contains(theLog, "0123456789ABCDEF"));
    // The dump never changes the file.
    EXPECT_TRUE(contains(oxtest::readFile(itsData + "/preferences.cfg"), "0123456789ABCDEF"));
}

// At level 4 none of the "Preference file" lines appear, although a preference file exists.
TEST_F(oxServerProcessTest, LowLogLevelSkipsThePreferenceDump) {
    oxtest::writeFile(itsData + "/preferences.cfg", "<Name value=\"visible\" />\n");
    DaemonProcess theDaemon(itsDir, {"-f", "-d", itsData, "-ll4"}, environment());
    ASSERT_TRUE(waitForMainLoop([&] { return theDaemon.err(); })) << theDaemon.err();
    theDaemon.signal(SIGTERM);
    EXPECT_EQ(theDaemon.wait().exitCode, 0);
    EXPECT_FALSE(contains(theDaemon.err(), "Preference file"));
}

// Returns the entries directly in inDirectory whose file name starts with inPrefix, in the order
// directory_iterator yields them. The search does not descend into subdirectories, and an empty
// prefix matches every entry.
std::vector<std::filesystem::path> dumpFiles(const std::string& inDirectory, const std::string& inPrefix) {
    std::vector<std::filesystem::path> theFiles;
    for (const auto& theEntry : std::filesystem::directory_iterator(inDirectory)) {
        if (theEntry.path().filename().string().rfind(inPrefix, 0) == 0) theFiles.push_back(theEntry.path());
    }
    return theFiles;
}

TEST_F(oxServerProcessTest, FaultLeavesACrashDumpAndEndsTheProcess) {
    // The "crash" script makes the daemon fault. The process ends by SIGSEGV rather than with an
    // exit code, after writing a dump into the data directory.
    DaemonProcess theDaemon(itsDir, {"-f", "-d", itsData}, environment("crash"));
    const DaemonEnd theEnd = theDaemon.wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_EQ(theEnd.signal, SIGSEGV);

    const auto theDumps = dumpFiles(itsData, "crash-");
    // Exactly one dump is expected: a second file would mean the handler ran twice or an old dump
    // was left behind.
    ASSERT_EQ(theDumps.size(), 1u) << theDaemon.err();
    struct stat theStatus {};
    ASSERT_EQ(::stat(theDumps[0].c_str(), &theStatus), 0);
    // Only the permission bits are compared: the dump must be readable and writable by its owner
    // alone.
    EXPECT_EQ(theStatus.st_mode & 0777, 0600u);
    const std::string theDump = oxtest::readFile(theDumps[0].string());
    // The dump starts with two fixed header lines. The sections checked below are located by the
    // newline before each heading.
    EXPECT_EQ(theDump.rfind("Crash dump\nprogram: Test Daemon\n", 0), 0u) << theDump.substr(0, 200);
    EXPECT_TRUE(contains(theDump, "\nsignal: 11\n"));
    EXPECT_TRUE(contains(theDump, "\nfault address: 0x"));
    EXPECT_TRUE(contains(theDump, "\nbacktrace:\n"));
    EXPECT_TRUE(contains(theDump, "\nmaps:\n"));
    EXPECT_TRUE(contains(theDump, "\nstatus:\nName:"));
}

TEST_F(oxServerProcessTest, StackOverflowOnAWorkerThreadLeavesACrashDump) {
    // The sanitizers give every thread an alternate stack of their own: switch that off
    // so the daemon's own provision is what is tested.
    auto theEnvironment = environment("thread-overflow");
    // Both sanitizers receive the option, since either runtime may be present in the build.
    theEnvironment["ASAN_OPTIONS"] = "use_sigaltstack=0";
    theEnvironment["UBSAN_OPTIONS"] = "use_sigaltstack=0";
    DaemonProcess theDaemon(itsDir, {"-f", "-d", itsData}, theEnvironment);
    const DaemonEnd theEnd = theDaemon.wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_EQ(theEnd.signal, SIGSEGV);
    const auto theDumps = dumpFiles(itsData, "crash-");
    ASSERT_EQ(theDumps.size(), 1u) << theDaemon.err();
    EXPECT_TRUE(contains(oxtest::readFile(theDumps[0].string()), "\nsignal: 11\n"));
}

TEST_F(oxServerProcessTest, DisabledCrashDumpsLeaveNoDump) {
    // With CrashDumpEnabled set to 0, the faulting process still ends with a non-zero status but
    // leaves no "crash-" file.
    oxtest::writeFile(itsData + "/preferences.cfg", "<CrashDumpEnabled value=\"0\" />\n");
    DaemonProcess theDaemon(itsDir, {"-f", "-d", itsData}, environment("crash"));
    const DaemonEnd theEnd = theDaemon.wait();
    ASSERT_TRUE(theEnd.ended);
    EXPECT_NE(theEnd.exitCode, 0);
    EXPECT_TRUE(dumpFiles(itsData, "crash-").empty());
}

TEST_F(oxServerProcessTest, DumpOnRequestGoesToTheConfiguredDirectory) {
    // The configured dump directory is made before the start and lies outside the data directory.
    // Finding the dump there shows that the CrashDumpDirectory preference is followed.
    const std::string theDumpDirectory = itsDir.file("dumps");
    std::filesystem::create_directories(theDumpDirectory);
    oxtest::writeFile(itsData + "/preferences.cfg", "<CrashDumpDirectory value=\"" + theDumpDirectory + "\" />\n");
    DaemonProcess theDaemon(itsDir, {"-f", "-d", itsData}, environment("dump"));
    ASSERT_TRUE(waitForMainLoop([&] { return theDaemon.err(); })) << theDaemon.err();
    theDaemon.signal(SIGTERM);
    EXPECT_EQ(theDaemon.wait().exitCode, 0);

    // Dumps on request are named with the "dump-" prefix, not "crash-", and start with "Dump on
    // request". The daemon logs the path it wrote, which must equal the file found here.
    const auto theDumps = dumpFiles(theDumpDirectory, "dump-");
    ASSERT_EQ(theDumps.size(), 1u);
    EXPECT_TRUE(contains(theDaemon.err(), "Dump written: 1, path known: 1, path: " + theDumps[0].string()))
        << theDaemon.err();
    EXPECT_EQ(oxtest::readFile(theDumps[0].string()).rfind("Dump on request\n", 0), 0u);
}

}  // namespace

/*
 * Tests that oxProcess reads a service's state from the keywords in a control script's output, and
 * drives that script with status, start and stop. The parse cases run a table of outputs through
 * parseServiceStatus. The script cases write a small shell script into a temporary directory. That
 * script records its arguments to a file and echoes a chosen text with a chosen exit code, so each
 * test can check both the result and the exact argument line the script received. A non-zero exit,
 * or an empty script path for setServiceStatus, is expected to raise oxException with a specific
 * error value.
 */
#include "threads/oxProcess.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "messages/oxException.h"
#include "oxTestSupport.h"

namespace {

using Status = oxProcess::serviceStatus;

// Each row pairs an output with the status expected. The rows show that keyword matching ignores
// case and that a keyword preceded by "not" is read differently from the bare keyword.
TEST(oxProcessTest, ServiceStatusIsTheFirstKeywordOfTheOutput) {
    struct Case {
        const char* output;
        Status status;
    };
    const Case theCases[] = {
        {"service is running", Status::running},
        {"oxupdaterd is RUNNING...", Status::running},
        {"service is stopped", Status::stopped},
        {"slot unused", Status::stopped},
        {"service exited", Status::exited},
        {"fatal error", Status::fatal},
        {"service is not running", Status::stopped},
        {"no access: not access", Status::stopped},
        // After "not" the next word is consumed whatever it is.
        {"not exited", Status::undetermined},
        {"not\nthere, but running", Status::running},
        {"nothing to see", Status::undetermined},
        {"", Status::undetermined},
        {"not", Status::undetermined},
    };
    // The output is streamed with each failure so the failing row can be told apart.
    for (const Case& theCase : theCases) {
        EXPECT_EQ(oxProcess::parseServiceStatus(theCase.output), theCase.status) << theCase.output;
    }
}

// Gives each test a fresh temporary directory, which holds the control script and the file that
// the script writes its arguments to.
class oxServiceScriptTest : public ::testing::Test {
protected:
    // A control script that prints its arguments, then the text, and exits with the code.
    std::string makeScript(const std::string& inText, int inExitCode) {
        const std::string thePath = itsDir.file("control.sh");
        // The args file is overwritten on every run, so arguments() shows only the latest call.
        // inText is placed between single quotes, so it must not contain one.
        oxtest::writeFile(thePath, "#!/bin/sh\necho \"args: $*\" > '" + itsDir.file("args") + "'\necho '" + inText +
                                       "'\nexit " + std::to_string(inExitCode) + "\n");
        ::chmod(thePath.c_str(), 0700);
        return thePath;
    }
    std::string arguments() const { return oxtest::readFile(itsDir.file("args")); }

    oxtest::TempDir itsDir;
};

TEST_F(oxServiceScriptTest, StatusComesFromTheScriptOutput) {
    // An empty script path yields undetermined here, whereas setServiceStatus with an empty path
    // throws below.
    EXPECT_EQ(oxProcess::getServiceStatus("", "x"), Status::undetermined);
    const std::string theScript = makeScript("dhcpd is not running", 0);
    // Exit code 0 with "not running" in the output parses to stopped.
    EXPECT_EQ(oxProcess::getServiceStatus(theScript, "dhcpd; rm -rf /"), Status::stopped);
    // The argument reaches the script as one word, never through a shell.
    EXPECT_EQ(arguments(), "args: status dhcpd; rm -rf /\n");
    // An empty service name adds no argument, so the script sees only "status".
    EXPECT_EQ(oxProcess::getServiceStatus(theScript, ""), Status::stopped);
    EXPECT_EQ(arguments(), "args: status\n");
}

TEST_F(oxServiceScriptTest, FailedScriptsRaise262) {
    const std::string theScript = makeScript("broken", 10);
    try {
        oxProcess::getServiceStatus(theScript, "");
        // Reached only if no exception escaped the call.
        FAIL() << "no exception";
    } catch (const oxException& theException) {
        EXPECT_EQ(theException.errorMessage.getErrorValue(), 262);
        EXPECT_EQ(std::string(theException.what()),
                  "Error while retrieving service status for \"" + theScript + "\". Got Error: A.");
    }
    try {
        // The start argument reaches the script even though the script then fails, as the args
        // check below shows.
        oxProcess::setServiceStatus(theScript, "dns", Status::running);
        FAIL() << "no exception";
    } catch (const oxException& theException) {
        EXPECT_EQ(theException.errorMessage.getErrorValue(), 262);
    }
    EXPECT_EQ(arguments(), "args: start dns\n");
    try {
        oxProcess::setServiceStatus("", "dns", Status::stopped);
        FAIL() << "no exception";
    } catch (const oxException& theException) {
        // An empty script path fails with a different error value from a script that exits
        // non-zero.
        EXPECT_EQ(theException.errorMessage.getErrorValue(), 12289);
    }
}

// A zero exit lets setServiceStatus return normally; running maps to the start argument and
// stopped to stop.
TEST_F(oxServiceScriptTest, SettingTheStatusRunsStartOrStop) {
    const std::string theScript = makeScript("ok", 0);
    oxProcess::setServiceStatus(theScript, "", Status::stopped);
    EXPECT_EQ(arguments(), "args: stop\n");
    oxProcess::setServiceStatus(theScript, "web", Status::running);
    EXPECT_EQ(arguments(), "args: start web\n");
}

}  // namespace

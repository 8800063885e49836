#include "util/oxAllowListSetting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "oxLogCapture.h"
#include "oxTestSupport.h"
#include "util/oxDate.h"
#include "util/oxIPv6.h"
#include "util/oxPreferences.h"
#include "util/oxProperties.h"
#include "util/oxStream.h"
#include "util/oxTime.h"

namespace {

constexpr const char* kKey = "AllowedCentralAddresses";
const std::string kNeverRead =
    "The preference file cannot be read and \"AllowedCentralAddresses\" was never read from it: the list allows no "
    "one until it can.";
const std::string kKeptLast =
    "The preference file cannot be read: \"AllowedCentralAddresses\" keeps the list read last until it can.";
const std::string kReadAgain = "The preference file can be read again: \"AllowedCentralAddresses\" is read from it.";

// The file in each state, read over and over: a list that cannot be read keeps the one
// read last, or allows no one when none was read; each change of state leaves one line.
TEST(oxAllowListSettingTest, AListThatCannotBeReadFailsClosed) {
    enum class File { damaged, list, missing, noKey };
    struct Step {
        File file;
        std::optional<std::string> list;
        std::vector<std::string> errors;   // level 0
        std::vector<std::string> notices;  // level 1
    };
    const std::vector<Step> theSteps = {
        {File::damaged, std::nullopt, {kNeverRead}, {}},
        {File::list, "10.0.0.1, 10.0.0.2", {}, {kReadAgain}},
        {File::damaged, "10.0.0.1, 10.0.0.2", {kKeptLast}, {}},
        {File::list, "10.0.0.1, 10.0.0.2", {}, {kReadAgain}},
        // Gone after it was read: no empty file, the list read last stands.
        {File::missing, "10.0.0.1, 10.0.0.2", {kKeptLast}, {}},
        {File::noKey, "any", {}, {kReadAgain}},
        {File::damaged, "any", {kKeptLast}, {}},
    };
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("preferences.cfg");
    oxPreferences thePreferences(false, false);
    thePreferences.setPath(thePath);
    oxAllowListSetting theSetting(kKey, "any");
    {
        // A file that was never there is an empty one: the default, without a line.
        oxPreferences theFresh(false, false);
        theFresh.setPath(thePath);
        const oxtest::LogCapture theLog;
        EXPECT_EQ(oxAllowListSetting(kKey, "any").read(theFresh), std::optional<std::string>("any"));
        EXPECT_TRUE(theLog.linesAt(0).empty());
        EXPECT_TRUE(theLog.linesAt(1).empty());
    }
    int theDay = 1;
    for (const Step& theStep : theSteps) {
        SCOPED_TRACE(theDay);
        std::filesystem::remove(thePath);
        const char* kTexts[] = {"<LogLevel value=\"5\" />\nedited by hand\n",
                                "<AllowedCentralAddresses value=\"10.0.0.1, 10.0.0.2\" />\n", nullptr,
                                "<LogLevel value=\"5\" />\n"};
        if (const char* theText = kTexts[static_cast<int>(theStep.file)]) {
            oxtest::writeFile(thePath, theText);
            // A new time, as an edit of another day: the file is read again.
            ASSERT_TRUE(oxStream::setFileTime(thePath, oxDate(theDay, 3, 2024), oxTime(10, 0, 0)));
        }
        ++theDay;
        const oxtest::LogCapture theLog;
        // Asked for again and again, as at each connection: the lines come once.
        for (int theTime = 0; theTime < 3; ++theTime) EXPECT_EQ(theSetting.read(thePreferences), theStep.list);
        EXPECT_EQ(theLog.linesAt(0), theStep.errors);
        EXPECT_EQ(theLog.linesAt(1), theStep.notices);
    }
    // Never written: the damaged file stays as the operator left it.
    oxtest::writeFile(thePath, "edited by hand\n");
    ASSERT_TRUE(oxStream::setFileTime(thePath, oxDate(28, 3, 2024), oxTime(10, 0, 0)));
    EXPECT_EQ(theSetting.read(thePreferences), std::optional<std::string>("any"));
    EXPECT_EQ(oxtest::readFile(thePath), "edited by hand\n");
}

// With an entry check, each entry of a newly read list that the check does not understand
// is named in a level-0 line: once per list read, however often the list is asked for. It
// stays in the list, where it matches no one.
TEST(oxAllowListSettingTest, EntriesNotUnderstoodAreNamedOncePerListRead) {
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("preferences.cfg");
    oxPreferences thePreferences(false, false);
    thePreferences.setPath(thePath);
    oxAllowListSetting theSetting(kKey, "", [](const std::string& inEntry) { return oxIPv6().fromString(inEntry); });
    const auto theLine = [](const std::string& inEntry) {
        return "The entry \"" + inEntry + "\" of \"AllowedCentralAddresses\" is not understood and lets no one in.";
    };
    const struct {
        std::string list;
        std::vector<std::string> named;
    } kLists[] = {
        // "::ffff:127.0.0.1" is an address: 127.0.0.1 in its IPv4-mapped form.
        {"127.0.0.1, 127.1 ::ffff:127.0.0.1,10.0.0.0/8,::1,,", {theLine("127.1"), theLine("10.0.0.0/8")}},
        {"127.0.0.1, 127.1", {theLine("127.1")}},
        {"127.0.0.1 ::1", {}},
    };
    int theDay = 1;
    for (const auto& theList : kLists) {
        SCOPED_TRACE(theList.list);
        oxtest::writeFile(thePath, "<AllowedCentralAddresses value=\"" + theList.list + "\" />\n");
        ASSERT_TRUE(oxStream::setFileTime(thePath, oxDate(theDay++, 3, 2024), oxTime(10, 0, 0)));
        const oxtest::LogCapture theLog;
        for (int theTime = 0; theTime < 3; ++theTime) EXPECT_EQ(theSetting.read(thePreferences), theList.list);
        EXPECT_EQ(theLog.linesAt(0), theList.named);
    }
}

// A store read before: the start-up of a daemon that reads its lists once.
TEST(oxAllowListSettingTest, AStoreThatCouldNotBeReadAllowsNoOne) {
    const oxProperties theStore(std::map<std::string, std::string>{{kKey, "10.0.0.1"}});
    const oxtest::LogCapture theLog;
    EXPECT_EQ(oxAllowListSetting(kKey, "any").take(false, theStore), std::nullopt);
    EXPECT_EQ(theLog.linesAt(0), std::vector<std::string>{kNeverRead});
    EXPECT_EQ(oxAllowListSetting(kKey, "any").take(true, theStore), std::optional<std::string>("10.0.0.1"));
    EXPECT_EQ(oxAllowListSetting(kKey, "any").take(true, oxProperties()), std::optional<std::string>("any"));
    EXPECT_EQ(theLog.lines().size(), 1u);
}

}  // namespace

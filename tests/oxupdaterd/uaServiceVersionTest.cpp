// Service versions from the "-vv" output of a service program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "oxTestSupport.h"
#include "uaServiceVersion.h"
#include "util/oxSystemRoot.h"

namespace {

TEST(ServiceVersion, ParsesTheVersionOutput) {
    const struct {
        const char* output;
        const char* version;
        uint32_t build;
    } theCases[] = {
        {"10.5.0:1234", "10.5.0", 1234},
        {"  10.5.0:1234\n", "10.5.0", 1234},
        {"10.5.0", "10.5.0", 0},
        {"10.5.0-rc1:1234", "9.2", 0},
        {"InternalVersion:0", "", 0},
        {" InternalVersion :7", "", 0},
        {"", "", 0},
        {"\n\t", "", 0},
        {"10..5:3", "9.2", 0},
        {":12", "9.2", 0},
        {"7:x", "7", 0},
        {"8:99999999999", "8", 0},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.output);
        std::string theVersion = "old";
        uint32_t theBuild = 77;
        uaServiceVersion::parse(theCase.output, theVersion, theBuild);
        EXPECT_EQ(theVersion, theCase.version);
        EXPECT_EQ(theBuild, theCase.build);
    }
}

TEST(ServiceVersion, AcceptsOnlyPlainServiceNames) {
    for (const char* theName : {"named", "dhcp-server", "a.b_c", "X9"})
        EXPECT_TRUE(uaServiceVersion::isValidServiceName(theName));
    for (const char* theName : {"", ".", "..", "../bin/sh", "a/b", "a b", "a;b", "$(id)", "a\nb"}) {
        EXPECT_FALSE(uaServiceVersion::isValidServiceName(theName)) << theName;
    }
}

class ServiceProgram : public ::testing::Test {
protected:
    ServiceProgram() {
        oxSystemRoot::setPrefix(itsDir.str());
        std::filesystem::create_directories(itsDir.str() + uaServiceVersion::kProgramDirectory);
    }
    ~ServiceProgram() override { oxSystemRoot::setPrefix(""); }

    void writeProgram(const std::string& inName, const std::string& inScript) {
        const std::string thePath = itsDir.str() + uaServiceVersion::kProgramDirectory + inName;
        oxtest::writeFile(thePath, "#!/bin/sh\n" + inScript);
        ::chmod(thePath.c_str(), 0755);
    }

    oxtest::TempDir itsDir;
};

TEST_F(ServiceProgram, RunsTheProgramWithVvWithoutAShell) {
    writeProgram("namedd", "[ \"$1\" = -vv ] && [ $# -eq 1 ] && echo '10.5.0:1234'\n");
    EXPECT_EQ(uaServiceVersion::programPath("named"), itsDir.str() + "/usr/sbin/namedd");
    std::string theVersion;
    uint32_t theBuild = 0;
    uaServiceVersion::query("named", nullptr, theVersion, theBuild);
    EXPECT_EQ(theVersion, "10.5.0");
    EXPECT_EQ(theBuild, 1234u);
}

TEST_F(ServiceProgram, MissingProgramOrForbiddenNameGivesAnEmptyVersion) {
    writeProgram("evild", "echo 1.0:1\n");
    // "evild" exists, so "../sbin/evil" would reach a real program through the parent directory,
    // and "evil;" holds a shell separator; the empty result therefore comes from the name check. A
    // missing program likewise resets both outputs, overwriting "old" and 5.
    for (const char* theName : {"missing", "../sbin/evil", "evil;"}) {
        SCOPED_TRACE(theName);
        std::string theVersion = "old";
        uint32_t theBuild = 5;
        uaServiceVersion::query(theName, nullptr, theVersion, theBuild);
        EXPECT_EQ(theVersion, "");
        EXPECT_EQ(theBuild, 0u);
    }
}

}  // namespace

// How run.sh is started, by the first bytes of the file: the shell that its "#!" line
// names (or /bin/sh for a file without one) reads the held file with the path as $0;
// anything else runs as the held file itself, under the path.

#include "uaInstallerLaunch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kPath = "/var/oxsuite/updater/packages/unpackAb12Cd/pkg/run.sh";
const std::vector<std::string> kArguments = {"one", "two words"};

TEST(uaInstallerLaunch, TheFirstLineChoosesTheShellThatReadsTheHeldFile) {
    const std::vector<std::string> kRead = {"-c", ". /dev/fd/3", kPath, "one", "two words"};
    const auto shell = [&](std::vector<std::string> inStart) {
        inStart.insert(inStart.end(), kRead.begin(), kRead.end());
        return inStart;
    };
    const std::vector<std::string> kItself = {kPath, "one", "two words"};
    const struct {
        std::string head;
        std::vector<std::string> argv;
        bool itself;
    } kCases[] = {
        {"#!/bin/sh\necho hi\n", shell({"/bin/sh"}), false},
        {"#!/bin/bash -e\n", shell({"/bin/bash", "-e"}), false},
        {"#! /usr/bin/dash  -eu \t\nset -x\n", shell({"/usr/bin/dash", "-eu"}), false},
        {"#!/usr/bin/env bash\n", shell({"/usr/bin/env", "bash"}), false},
        {"#!/bin/ksh", shell({"/bin/ksh"}), false},
        // No "#!" line: the shell runs such a file itself.
        {"echo hi\n", shell({"/bin/sh"}), false},
        {"", shell({"/bin/sh"}), false},
        // Another interpreter, or a program: the file itself.
        {"#!/usr/bin/python3\nprint(1)\n", kItself, true},
        {"#!/usr/bin/env python3\n", kItself, true},
        {"#!/usr/bin/env -S bash -e\n", kItself, true},
        {"#!/bin/sh\r\n", kItself, true},  // the kernel looks for "/bin/sh\r"
        {"\x7f" "ELF\x02\x01\x01", kItself, true},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.head);
        const uaInstallerLaunch theLaunch = uaInstallerLaunch::forInstaller(theCase.head, kPath, kArguments);
        EXPECT_EQ(theLaunch.argv, theCase.argv);
        EXPECT_EQ(theLaunch.runsHeldFile, theCase.itself);
    }
    // Only the head counts: a "#!" line longer than it is cut where the kernel cuts it.
    const std::string theLong = "#!/bin/sh " + std::string(uaInstallerLaunch::kHeadSize, 'x') + "\n";
    const uaInstallerLaunch theLaunch = uaInstallerLaunch::forInstaller(theLong, kPath, {});
    EXPECT_EQ(theLaunch.argv.at(1), std::string(uaInstallerLaunch::kHeadSize - 10, 'x'));
}

}  // namespace

/*
 * Chooses how an installer is started from the first bytes of its file. A "#!" line that names a
 * known shell, directly or through env, or a head that is neither "#!" nor ELF, gives a shell
 * command that sources the held file at descriptor 3 with the path as $0. Otherwise the held file
 * itself is run, with the path as argv[0]. The package's arguments always come last.
 */
#include "uaInstallerLaunch.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 7> kShells = {"sh", "bash", "dash", "ash", "ksh", "mksh", "zsh"};
constexpr std::string_view kELFMagic = "\x7f" "ELF";
constexpr std::string_view kBlanks = " \t";

bool isShell(std::string_view inProgram) {
    const size_t theSlash = inProgram.rfind('/');
    // Only the last path part is compared, so "/bin/bash" and "bash" both match.
    const std::string_view theName = theSlash == std::string_view::npos ? inProgram : inProgram.substr(theSlash + 1);
    return std::find(kShells.begin(), kShells.end(), theName) != kShells.end();
}

std::string_view trimmed(std::string_view inText) {
    const size_t theFirst = inText.find_first_not_of(kBlanks);
    if (theFirst == std::string_view::npos) return {};
    // Strips blanks and tabs at both ends: " sh -e " gives "sh -e"; an all-blank text gives an
    // empty view.
    return inText.substr(theFirst, inText.find_last_not_of(kBlanks) - theFirst + 1);
}

}  // namespace

uaInstallerLaunch uaInstallerLaunch::forInstaller(const std::string& inHead, const std::string& inPath,
                                                  const std::vector<std::string>& inArguments) {
    const std::string_view theHead(inHead.data(), std::min(inHead.size(), kHeadSize));
    uaInstallerLaunch theLaunch;
    std::vector<std::string> theShell;
    if (theHead.substr(0, 2) == "#!") {
        // As the kernel reads it: the interpreter up to a blank, and the rest of the line,
        // if any, as one argument.
        const std::string_view theLine = trimmed(theHead.substr(2, theHead.find('\n') - 2));
        // "#!/usr/bin/env bash" gives the line "/usr/bin/env bash", the interpreter "/usr/bin/env"
        // and the argument "bash".
        const std::string_view theInterpreter = theLine.substr(0, theLine.find_first_of(kBlanks));
        const std::string_view theArgument = trimmed(theLine.substr(theInterpreter.size()));
        // env counts as a shell launcher only when its one argument is a bare shell name:
        // "/usr/bin/env bash -e" has a blank in its argument, so the held file is run instead.
        const bool theEnvShell = theInterpreter.ends_with("/env") && !theArgument.empty() &&
                                 theArgument.find_first_of(kBlanks) == std::string_view::npos && isShell(theArgument);
        if (isShell(theInterpreter) || theEnvShell) {
            // Through env, argv starts "/usr/bin/env bash"; the shell then comes from env's
            // argument.
            theShell.emplace_back(theInterpreter);
            if (!theArgument.empty()) theShell.emplace_back(theArgument);
        }
    } else if (theHead.substr(0, kELFMagic.size()) != kELFMagic) {
        theShell.emplace_back(kDefaultShell);
    }
    if (theShell.empty()) {
        // ELF, or a "#!" line for an interpreter that is not a known shell.
        theLaunch.runsHeldFile = true;
        theLaunch.argv.push_back(inPath);
    } else {
        theLaunch.argv = std::move(theShell);
        // The script after -c is the source command, and the word after it becomes $0, so the path
        // is what the installer sees as its name.
        theLaunch.argv.insert(theLaunch.argv.end(), {"-c", kReadHeldFile, inPath});
    }
    theLaunch.argv.insert(theLaunch.argv.end(), inArguments.begin(), inArguments.end());
    return theLaunch;
}

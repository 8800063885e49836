#pragma once
// How the agent starts a package's installer "run.sh": by its absolute path as the
// program's name ($0), in the agent's own working directory, with the package's
// arguments, as a shell started on that path would run it; while what runs is the file
// the agent holds open, the one unpacked from the package it verified, whatever the path
// leads to by then. The first bytes of the file decide how:
//
//   - a first line "#!<shell> [argument]" (sh, bash, dash, ash, ksh, mksh, zsh, also
//     through "/usr/bin/env <shell>"), or no "#!" line and no program (the shell runs such
//     a file itself): that shell (or /bin/sh) reads the held file, handed to it as
//     descriptor 3:  <shell> [argument] -c '. /dev/fd/3' <path> <arguments...>
//     so that $0 is the path and "$@" the arguments;
//   - a program (ELF) or a script for another interpreter: the held file itself is run
//     (fexecve) with the path as its name; the kernel hands another interpreter
//     "/dev/fd/3" as the script's path.

#include <string>
#include <vector>

struct uaInstallerLaunch {
    // The bytes of the file's head that decide (the kernel reads no more of a "#!" line).
    static constexpr size_t kHeadSize = 256;
    // What the shell is told to run: the held file, at the descriptor the child finds it.
    static constexpr const char* kReadHeldFile = ". /dev/fd/3";
    static constexpr const char* kDefaultShell = "/bin/sh";

    // What to start for the installer whose file begins with inHead (at most kHeadSize
    // bytes), found at the absolute inPath.
    static uaInstallerLaunch forInstaller(const std::string& inHead, const std::string& inPath,
                                          const std::vector<std::string>& inArguments);

    // The program and its arguments (argv[0] the program's name).
    std::vector<std::string> argv;
    // Whether the held file itself is run (else argv[0] is the shell to run).
    bool runsHeldFile = false;
};

#pragma once
// Static file-system helpers. Paths are byte strings with '/' as the only separator;
// nothing is normalised ('.', '..' and repeated '/' stay) and directory parts keep their
// trailing '/'. Only makeAbsolutePath and getCurrentDirectory look at the file system.

#include <string>

class oxStream {
public:
    oxStream() = delete;

    // --- Path texts ---
    static bool isSeparator(char inChar);
    // Not empty and beginning with '/'.
    static bool isAbsolute(const std::string& inPath);
    // The two parts with exactly one '/' at the seam; an empty part gives the other.
    static std::string joinPath(const std::string& inFirst, const std::string& inSecond);
    // A path beginning with '/' placed below a non-empty root; any other path unchanged.
    static std::string makeRootedPath(const std::string& inRoot, const std::string& inPath);
    // inPath less its inBase prefix (ASCII case ignored), keeping a leading '/'.
    static std::string makeRelativePath(const std::string& inBase, const std::string& inPath);
    // A relative or empty path joined below the current working directory.
    static std::string makeAbsolutePath(const std::string& inPath);
    // A copy without one trailing '/'.
    static std::string removeTrailingSeparator(const std::string& inPath);
    // Splits at the last '/' that is neither the first nor the last character; the
    // directory keeps its '/'. Without such a '/' the whole path is the name.
    static void splitPath(const std::string& inPath, std::string& outDirectory, std::string& outName);
    // splitPath of the path without one trailing '/'.
    static void splitTrimmedPath(const std::string& inPath, std::string& outDirectory, std::string& outName);
    static std::string getDirectory(const std::string& inPath);
    static std::string getFileName(const std::string& inPath);
    // Splits at the last '.' anywhere in the path (the directory part included).
    static void splitExtension(const std::string& inPath, std::string& outBase, std::string& outExtension);
    static std::string getExtension(const std::string& inPath);

    // --- File names ---
    // An ASCII letter or digit, or one of " -.$()_".
    static bool isFileNameCharacter(char inChar);
    static bool isValidFileName(const std::string& inText);
    // In place: every character that is not a file-name character becomes '$'.
    static void makeValidFileName(std::string& ioText);

    // --- The running program ---
    // Stores the path and its splitPath parts; set at start-up, read afterwards.
    static void setApplicationPath(const std::string& inPath);
    static const std::string& getApplicationPath();
    static const std::string& getApplicationDirectory();
    static const std::string& getApplicationName();

    // --- Directories ---
    // The working directory; empty (and a failed assertion reported) when it cannot be read.
    static std::string getCurrentDirectory();
};

#pragma once
// Static file-system helpers. Paths are byte strings with '/' as the only separator;
// nothing is normalised ('.', '..' and repeated '/' stay) and directory parts keep their
// trailing '/'. Only makeAbsolutePath and getCurrentDirectory look at the file system.

#include "util/oxDate.h"
#include "util/oxTime.h"

#include <cstdint>
#include <string>
#include <vector>

// The result of oxStream::getDiskSpace: the directory measured and its byte counts.
struct oxDiskSpace {
    std::string directory;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::uint64_t available = 0;
};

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

    // --- Files ---
    // The modification time of a file, in UTC with milliseconds 0.
    struct FileTime {
        oxDate date;
        oxTime time;
        bool ok = false;
    };

    // The path can be opened read-only (a readable directory counts, an unreadable file
    // does not). Never blocks, not even on a FIFO.
    static bool fileExists(const std::string& inPath);
    static bool removeFile(const std::string& inPath);
    static bool renameFile(const std::string& inFrom, const std::string& inTo);
    // Modification time (links followed) in UTC; false and both untouched when stat fails.
    static bool getFileTime(const std::string& inPath, oxDate& outDate, oxTime& outTime);
    static FileTime getFileTime(const std::string& inPath);
    // The same for the entry of that name below the open directory; a link is not followed.
    static FileTime getFileTime(int inDirectory, const std::string& inName);
    // Sets access and modification time to the UTC date and time of day.
    static bool setFileTime(const std::string& inPath, const oxDate& inDate, const oxTime& inTime);
    // Renames source over target; with a backup name the old target is kept under it.
    // The new target keeps the modification time of the file it replaced.
    static bool replaceFile(const std::string& inSource, const std::string& inTarget, const std::string& inBackup);
    static bool readSymbolicLink(const std::string& inPath, std::string& outTarget);
    static bool isSymbolicLink(const std::string& inPath);
    static bool makeSymbolicLink(const std::string& inLinkPath, const std::string& inTarget);
    // The whole file; false (content untouched) when it cannot be opened.
    static bool readFile(const std::string& inPath, std::string& outContent, bool inBinary);
    // The whole file; throws oxException 1538 when it cannot be opened.
    static std::string readFile(const std::string& inPath, bool inBinary);
    // The rest of an open file; false (content untouched) on a read error.
    static bool readOpenFile(int inDescriptor, std::string& outContent);
    // Creates or truncates the file and writes the whole content.
    static bool writeFile(const std::string& inPath, const std::string& inContent);
    // Writes the content to a new temporary file in the target's directory, flushes it to
    // disk and renames it over the target, so readers see the old or the new file, never a
    // half-written one. An existing target's permissions are kept; a new file gets 0644.
    // A symbolic link stays a link: the file it leads to is the one replaced.
    static bool writeFileAtomic(const std::string& inPath, const std::string& inContent);
    // The same for the file of that name below the open directory; a symbolic link in its
    // place is replaced, never followed. A new file gets inNewFileMode.
    static bool writeFileAtomic(int inDirectory, const std::string& inName, const std::string& inContent,
                                unsigned inNewFileMode = 0644);
    // Writes every byte to the open file, going on after a short write or an
    // interruption; false on the first error, and (errno EIO) on a write that took no
    // byte.
    static bool writeAll(int inFile, const char* inData, size_t inLength);
    // Up to the first '\n' (dropped; a '\r' before it stays); false when empty or unreadable.
    static bool readFirstLine(const std::string& inPath, std::string& outLine);
    // Same size and bytes (binary mode). Files that cannot be opened count as empty.
    static bool contentsEqual(const std::string& inPath1, const std::string& inPath2);
    // Same characters, read in text mode. Files that cannot be opened count as empty.
    static bool textContentsEqual(const std::string& inPath1, const std::string& inPath2);
    // The file holds the text: exactly, or after both are converted to '\n' line ends.
    // Throws oxException 1538 when the file cannot be opened.
    static bool fileContentEquals(const std::string& inPath, const std::string& inText, bool inExact);
    // Copies the bytes (binary), with inKeepTime also the modification time; false when
    // either file cannot be opened or any step of the copy fails.
    static bool copyFile(const std::string& inSource, const std::string& inTarget, bool inKeepTime);
    // Creates a new file from the template ("oxtmpXXXXXX" when empty) in the directory and
    // returns its path; the caller removes it. Empty when no file could be created.
    static std::string makeTempFile(const std::string& inDirectory, const std::string& inNameTemplate);
    // TMPDIR when set (even empty), else "/tmp".
    static std::string getTempDirectory();

    // --- Directories ---
    // The working directory; empty (and a failed assertion reported) when it cannot be read.
    static std::string getCurrentDirectory();
    // chdir; an empty name changes nothing, reports a failed check and gives true.
    static bool changeDirectory(const std::string& inDirName);
    // The path (without one trailing '/') opens as a directory.
    static bool isDirectory(const std::string& inPath);
    // mkdir of the path without one trailing '/'; false when it exists already.
    static bool makeDirectory(const std::string& inPath, unsigned inMode);
    // Creates the directory and its missing parents with mode 0755.
    static bool makeDirectories(const std::string& inPath);
    // Removes a file or a whole tree in-process, never following symbolic links (a link is
    // removed, not its target). True when the path is gone afterwards or never existed.
    static bool removeTree(const std::string& inPath);
    // Appends the full paths of the regular files whose names match the fnmatch pattern,
    // searching subdirectories where they are met when inRecursive.
    // The names of the entries of an open directory (any descriptor of it, O_PATH too),
    // "." and ".." left out, read through a descriptor of its own; false when it cannot be
    // listed. For work below a directory held open, never reached by its name again.
    static bool listEntries(int inDirectory, std::vector<std::string>& outNames);
    static void findFiles(const std::string& inDirectory, const char* inPattern, std::vector<std::string>& ioFiles,
                          bool inRecursive);
    // Sizes of the file system holding the path's directory (or the working directory).
    static bool getDiskSpace(const std::string& inPath, oxDiskSpace& outSpace);
    // Copies the tree below source to target (directories 0755, files without their times).
    static bool copyTree(const std::string& inSource, const std::string& inTarget);

    // --- Scope guards ---
    // Works in another directory for the length of a scope. The working directory belongs
    // to the whole process, so use it only where no other thread depends on it.
    class autoDirectory {
    public:
        // Throws oxException 263 when the directory cannot be entered; empty: no change.
        explicit autoDirectory(const std::string& inDirectory);
        virtual ~autoDirectory();
        autoDirectory(const autoDirectory&) = delete;
        autoDirectory& operator=(const autoDirectory&) = delete;

    private:
        std::string itsSavedDirectory;
    };

    // Deletes a path (a whole tree when it is a directory) at the end of a scope.
    class autoDeleter {
    public:
        explicit autoDeleter(const std::string& inPath);
        virtual ~autoDeleter();
        autoDeleter(const autoDeleter&) = delete;
        autoDeleter& operator=(const autoDeleter&) = delete;

    private:
        std::string itsPath;
    };
};

#pragma once
// The update packages of the agent: their records (uaUpdateRecords: every change written
// to the record file "oxUpdateInfo.xml" in the data directory before the call that made
// it returns), the upload with its signature check, and the installation through tar and
// the package's "run.sh".
//
// Packages are stored in the agent's private work directory (uaWorkDirectory: "packages"
// in the data directory, mode 0700), each file created exclusively with mode 0600, and
// every step reaches them through the directory's held descriptor, after a check that no
// other user can change it or a directory above it. An upload's data goes there while it
// arrives, before the upload runs (uaUploadBody). An installation opens the package once
// and checks its signature and unpacks it from that one open file, into a directory that
// tar enters by its descriptor; run.sh starts by its path from the directory it unpacked,
// which only root can change, once the way to it is checked. One upload or installation
// runs at a time (the update lock); the records have their own locks, always taken after
// the update lock; the work directory has a lock of its own, taken last and never held
// for long.
//
// What a crash at any moment leaves, a start finishes or undoes (loadRecordFile): the
// record file names a package's file before the file gets that name, a file that a change
// drops keeps its name until the record file holds the change (no record on disk names
// it any more) but gets a second one first, of a kind that the start removes with the
// names it shares a file with, and an installation is recorded as running ("installing")
// before run.sh starts: when that mark cannot be saved, or a stop was asked for before
// run.sh starts (while the mark was saved, say), run.sh does not start and the mark is
// taken back. What
// prepares run.sh (its unpacked directory, tar, its note) comes before the mark: when it
// fails the package stays uploaded. A package's data and name are flushed to disk before
// a record says it is uploaded. No step is answered as done before its record is saved:
// an upload whose record cannot be saved is refused and its file goes, an installation
// whose installer ran and whose record cannot be saved is answered with an error that
// says so (its record stays "installed" in memory and is saved at the next change or the
// stop). run.sh's process is noted beside its unpacked directory before it execs
// (uaInstallerProcess): an installer that the agent's end left running keeps its
// installation "installing" until it ends (uaInstallerWatch).

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorMessage.h"
#include "threads/oxExec.h"
#include "threads/oxMemMutex.h"
#include "uaInstallerWatch.h"
#include "uaRecordFile.h"
#include "uaUpdateInfo.h"
#include "uaUpdateRecords.h"
#include "uaUploadBody.h"
#include "uaWorkDirectory.h"
#include "util/oxFileDescriptor.h"
#include "util/oxHeldDirectory.h"
#include "util/oxStringUtils.h"

class oxEvent;

class uaUpdateManager {
public:
    using RecordMap = uaRecordFile::RecordMap;
    using IfUnsaved = uaUpdateRecords::IfUnsaved;
    using Saved = uaUpdateRecords::Saved;

    static constexpr uint32_t kMaxPackageSize = 0x4B00000;
    static constexpr int kCommandTimeoutMs = 600000;
    static constexpr const char* kInstallerName = "run.sh";
    // The work directory's names for unpacked packages, and for files on their way out,
    // begin so.
    static constexpr const char* kUnpackPrefix = "unpack";
    // A package whose name is taken in the work directory goes to this prefix, random
    // characters and its name.
    static constexpr const char* kPlaceholderPrefix = "oxtmp";
    // 1541, at the upload and again before unpacking.
    static constexpr const char* kVerificationFailedText = "Error updating file \"$f\". Verification failed.";
    // 1538 and 1541: a package file that cannot be created or written.
    static constexpr const char* kOpenText = "Error opening file \"$f\" error: $e.";
    static constexpr const char* kWriteText = "Error writing to file \"$f\".";
    // 772: a package file outside the directory it must lie in.
    static constexpr const char* kNotLocalText =
        "Error updating file \"$f\". The file is not in the package directory.";
    // 1541: a step whose record could not be saved ($r the record file, $e why): an
    // upload refused, an installation not started, an installer that ran.
    static constexpr const char* kUploadNotSavedText =
        "Error updating file \"$f\". Unable to save the update records to \"$r\": $e.";
    static constexpr const char* kInstallNotSavedText =
        "The installation of \"$f\" is not started. Unable to save the update records to \"$r\": $e.";
    static constexpr const char* kInstalledNotSavedText =
        "The installer of \"$f\" ran, but its installation cannot be recorded. Unable to save the update records to "
        "\"$r\": $e.";

    // The level of the one line that a refused upload or installation writes (errors
    // returned in ioError): a warning, as the central server asked for what cannot be done;
    // failures of the work itself (thrown) are errors.
    static constexpr oxLogLevel kRefusalLogLevel = 2;

    // What the manager depends on; every default is the production value.
    struct Settings {
        // Ends the wait for tar and the installer (the process's stop event); may be null.
        oxEvent* stopEvent = nullptr;
        int commandTimeoutMs = kCommandTimeoutMs;
        // The hexadecimal DER public key that signs packages, asked at every check;
        // unset: kDefaultUpdateSigningKey.
        std::function<std::string()> signingKey;
        // The directory under which a package named without data must lie; unset: the
        // temporary directory.
        std::function<std::string()> localPackageDirectory;
        // The flushes of the record file's saves (oxReplacementFile::FlushCall); unset:
        // fsync(2).
        oxReplacementFile::FlushCall recordFlush;
    };

    explicit uaUpdateManager(Settings inSettings);
    ~uaUpdateManager();
    uaUpdateManager(const uaUpdateManager&) = delete;
    uaUpdateManager& operator=(const uaUpdateManager&) = delete;

    // --- Records, each change saved to the record file before the call returns, which
    // says whether it is on disk (uaUpdateRecords::Saved)
    // Stores a copy under its signature. A blank signature stores nothing. Older records
    // with the same original file name are replaced; their files are removed unless they
    // have the same signature (or are the new record's own files), once the record file
    // holds the change (the change made: saved, or kept unsaved and saved later). Called
    // under the update lock, or while no upload or
    // installation runs: the records must not change between the look-up of those it
    // replaces and the change.
    Saved storeUpdateInfo(const uaUpdateInfo& inRecord, IfUnsaved inIfUnsaved = IfUnsaved::keep);
    // A copy of the record (signature letter case ignored); false with the status 0 else.
    bool getUpdateInfo(const std::string& inSignature, uaUpdateInfo& outRecord);
    // Nothing when there is no such record.
    Saved setUpdateStatus(const std::string& inSignature, int inStatus);
    RecordMap getUpdateInfos();

    // --- The record file, in the data directory (openDataDirectory)
    std::string getRecordFilePath() const { return itsRecords.file().getPath(); }
    // At start, once the data directory is open: the records of the file become the
    // manager's, and what a crash left is finished or undone. An upload still "uploading"
    // goes with its package file; a package "uploaded" whose file is gone from the work
    // directory becomes failed, with a warning that names it; an installation still
    // "installing" becomes failed, with
    // a warning that names the package (its installer's outcome is unknown), and keeps its
    // package and unpacked directory for the central server to decide, unless its installer
    // still runs: then it stays "installing", with its directory, until the installer has
    // ended (checkInstallers), and then becomes failed in the same way, its unpacked
    // directory removed. Upload data ("oxupload..."), unpacked directories and second
    // names of files on their way out ("unpack...") and placeholder names ("oxtmp...") that
    // no record names are removed, with the files that such a second name shares, as are
    // new record files that a save cut off. The file stays; it is written again when the
    // start changed a record.
    void loadRecordFile();
    // At the stop: saves the records when the file lacks a change.
    void saveRecordFile();
    // Whether the start found installers still running (loadRecordFile).
    bool watchesInstallers();
    // How many records' dropped files wait until the record file holds the changes that
    // dropped them (one entry a record at most).
    size_t countRetired();
    // Records the installations whose installer that ran on from an agent before has ended
    // now as failed and removes their unpacked directories; under the update lock (it
    // waits for an upload or installation under way). Uploads and installations do it
    // first by themselves.
    void checkInstallers();

    // --- Upload and installation
    // Checks the upload body that arrived, gives its data the package's name (or copies
    // the package named by path), checks the signature and records the package as ready to
    // install. Failures go into ioError (its code 0 on success) and leave outSignature
    // unchanged; a body that ended inside its fields throws std::out_of_range.
    void uaUpdateThread(uaUploadBody& ioBody, std::string& outSignature, oxErrorMessage& ioError);
    // Installs the package recorded under the signature. Refusals go into ioError (one of
    // a package that is not uploaded, its installer from an agent before still running
    // included, leaves its record as it is, as do the failures of what prepares run.sh (its
    // unpacked directory, tar (logged), its note), the system's failures at its checks
    // (1540, logged: opening or reading the package, looking for run.sh), 1541 when its
    // "installing" mark cannot be saved and 257 when a stop was asked for before run.sh
    // started, and then run.sh does not start; later ones leave it failed, but for 1541
    // when its installer ran and the record "installed" cannot be saved: it stays so in
    // memory); a package without its run.sh, failures of checks before run.sh starts and
    // of the installer are logged and thrown as oxException.
    void installUpdate(const std::string& inSignature, oxErrorMessage& ioError);

    std::string getSigningKey() const;
    std::string getLocalPackageDirectory() const;
    // At start: the data directory, held open by its owner, where the record file lies and
    // the work directory is made and opened. False with ioError set when the work
    // directory is not private, and then every upload is refused until it is.
    bool openDataDirectory(std::shared_ptr<oxHeldDirectory> inData, oxErrorMessage& ioError);
    // The same for the directory at the path, held from now on.
    bool openDataDirectory(const std::string& inPath, oxErrorMessage& ioError);
    // The work directory's path (made absolute) as openWorkDirectory was given it,
    // unchecked; empty before.
    std::string getWorkDirectoryPath();
    // Checks that the work directory is open and that no other user can change it or a
    // directory above it; false with ioError set (1546) else. Any thread.
    bool ensureWorkDirectory(oxErrorMessage& ioError);
    // The work directory itself: uploads make their data files there, through its descriptor.
    uaWorkDirectory& workDirectory() { return itsWorkDirectory; }

private:
    // --- Upload steps (under the update lock)
    // A package named by path comes back open in outLocalSource.
    bool checkUpload(const uaUpdateInfo& inHeader, uint64_t inDataSize, oxFileDescriptor& outLocalSource,
                     oxErrorMessage& ioError);
    bool isDuplicate(const std::string& inSignature);
    // Chooses the package file's name, records it in ioRecord (saved, "uploading") and
    // then gives the body's data (ioData) that name, or copies the local source into a
    // file of that name when ioData is null; the data and the name flushed to disk.
    bool storePackage(uaUpdateInfo& ioRecord, uaUploadBody* ioData, const oxFileDescriptor& inLocalSource,
                      oxErrorMessage& ioError);
    bool placeUploadedData(const std::string& inName, uaUploadBody& ioData, const std::string& inPath,
                           oxErrorMessage& ioError);
    // A package named by path: copied from the open source into a new file of that name,
    // flushed to disk.
    bool copyLocalPackage(const std::string& inName, const oxFileDescriptor& inSource, const std::string& inPath,
                          oxErrorMessage& ioError);
    // The package file's name in the work directory: the name itself, or when that exists a
    // fresh placeholder name with the name appended. Checks the work directory first.
    bool choosePackageName(const std::string& inName, std::string& outName, oxErrorMessage& ioError);
    // The stored package's signature, read from the file that the work directory holds.
    bool verifyStoredPackage(const std::string& inPath, const std::string& inSignature);
    // The package file of the work directory at the path, opened for reading when root may
    // trust it (uaWorkDirectory::openFile); else closed, with a level-0 line that names it
    // and says why it cannot be used for inUse ("installed").
    oxFileDescriptor openPackageFile(const std::string& inPath, const char* inUse);

    // --- Installation steps (under the update lock)
    // Of a package recorded as uploaded (2), inUploaded its record: its unpacked
    // directory, tar and run.sh's note first, then status 3 (saved with the unpacked
    // directory before run.sh starts), then 4; refusals in ioError, failures of checks and
    // of run.sh thrown. Whether a refusal is to leave the record failed: false when run.sh
    // was not started for want of what prepares it (its directory, tar, its note, the
    // "installing" mark: the record stays as it was uploaded) and when the installer ran
    // and "installed" could not be saved (the record stays so).
    bool runInstallation(const uaUpdateInfo& inUploaded, oxErrorMessage& ioError);
    // Unpacks the package into the open directory (inRecord names it) and makes run.sh's
    // note there: the note, closed with ioError set when tar failed, the system failed to
    // look for run.sh (checkFailed) or the note could not be made. A package without its
    // run.sh throws 262 (logged).
    oxFileDescriptor prepareInstaller(const uaUpdateInfo& inRecord, const oxFileDescriptor& inPackage,
                                      const oxFileDescriptor& inUnpacked, const std::string& inPackageName,
                                      bool inCompressed, oxErrorMessage& ioError);
    // The record's package file, opened once for the check and the unpacking: a file of
    // the work directory that root may trust, which carries its signature, rewound for
    // tar; closed with ioError set otherwise. outFailing: whether the package is to be
    // failed (outside the work directory, gone, not trusted, not signed so); not when the
    // system failed to open or read it (checkFailed). Only after ensureWorkDirectory.
    oxFileDescriptor openCheckedPackage(const uaUpdateInfo& inRecord, oxErrorMessage& ioError, bool& outFailing);
    // The error of a check of the package or its installer that the system failed (1540:
    // the path, the call and its error text), logged at level 0.
    static oxErrorMessage checkFailed(const uaUpdateInfo& inRecord, const std::string& inPath, const char* inCall,
                                      int inErrno);
    // tar reads the archive from the open package, in the open directory; false with
    // ioError set (262, logged, with what tar said first) when it failed.
    bool unpack(const uaUpdateInfo& inRecord, const oxFileDescriptor& inPackage, const oxFileDescriptor& inDirectory,
                bool inCompressed, oxErrorMessage& ioError);
    // run.sh of the package's directory below the open unpacked directory, started by
    // inInstaller, its absolute path (also its $0), in the agent's own working directory,
    // once the way to the unpacked directory is safe and leads to the one held (else 1546,
    // logged and thrown); its process fills in the note (ioNote) before it execs. False
    // with ioError set when run.sh did not start: a stop was asked for before it (257), the
    // system could not start its process (260), or the note could not be filled in; a
    // failing run.sh throws 262 (logged).
    bool runInstaller(const uaUpdateInfo& inRecord, const oxFileDescriptor& inUnpacked, const std::string& inInstaller,
                      const std::vector<std::string>& inArguments, oxFileDescriptor& ioNote, oxErrorMessage& ioError);
    // What a look for run.sh in the package's directory found.
    struct InstallerLook {
        // 0: it is there, neither of them a link, a regular file that someone may execute.
        // Else the errno of the failure: the package lacks it (no such name, a link or one
        // of another kind; EACCES for a file of another kind or without an execute bit),
        // or, with call, the system failed.
        int error = 0;
        // The call that the system failed, or null.
        const char* call = nullptr;
        // Whether the failure was at the package's directory rather than at run.sh.
        bool atDirectory = false;
    };
    static InstallerLook lookForInstaller(const oxFileDescriptor& inUnpacked, const std::string& inPackage);
    // The unpacked directory of an installation that was not recorded goes, with its
    // note; its package stays.
    void removeUnpacked(const uaUpdateInfo& inRecord);
    // The error of run.sh's note that could not be made or filled in (1541).
    oxErrorMessage noteNotWritten(const uaUpdateInfo& inRecord, int inErrno);
    // A command of the installation and what it is handed.
    struct Command {
        std::vector<std::string> argv;
        // Its standard input: an open file, or nothing (-1).
        int input = -1;
        // The open directory it starts in, or the agent's own working directory (-1).
        int directory = -1;
        // Told the child's pid before it execs (oxExec::setForkedHook); may be empty.
        oxExec::ForkedHook forked;
        // Gets the first bytes of its output; null: the output is discarded.
        std::string* output = nullptr;
    };
    // Runs the command; true when it ended with exit code 0. A set stop event throws 257.
    // outStartError: the errno of a start that failed before the command could run (no pipe
    // or process to be had, or its child gone before it), else 0.
    bool runCommand(const uaUpdateInfo& inRecord, const Command& inCommand, int& outExitCode, int& outStartError);
    // The error of run.sh that the system could not start (260: no pipe or process to be
    // had, or its child gone before it ran), logged at level 0.
    static oxErrorMessage startFailed(const uaUpdateInfo& inRecord, const std::string& inInstaller, int inErrno);
    // Whether the process's stop event is set.
    bool isStopAsked() const;
    // The stop's error for the installation of the package (257).
    static oxErrorMessage stoppedError(const uaUpdateInfo& inRecord);
    // A package file that a change drops, and the second names it got.
    struct RetiredFile {
        std::string path;
        std::vector<std::string> secondNames;
    };
    // What changes drop of one record (its key): its package file and unpacked directory,
    // where they lie in the work directory, the agent's own, and the change does not keep
    // them (the new record's own).
    struct Retired {
        std::string key;
        std::vector<RetiredFile> files;
        std::vector<std::string> directories;
        bool isEmpty() const { return files.empty() && directories.empty(); }
        // Adds what a later change dropped of the same record.
        void add(Retired&& inMore);
    };
    // Before a change that drops the record (or its files) is saved: its package file,
    // unless inKept uses it, gets a second name of the unpacked directories' kind (flushed
    // to disk) and keeps its own, so that a crash before the change is saved leaves the
    // record with its file, and one after it leaves only names that a start removes (an
    // unpacked directory has such a name already).
    Retired retireFiles(const uaUpdateInfo& inRecord, const uaUpdateInfo& inKept = uaUpdateInfo());
    // Once the change is made (inDropped: saved, or kept unsaved) the files go, their
    // second names last, as soon as no record on disk may name them: once the file holds
    // every change (removeRetiredOnceSaved). When it was taken back only the second names
    // go.
    void settleRetired(Retired inRetired, bool inDropped);
    // Removes the files that changes dropped once the record file holds every change, and
    // so no record on disk names them; a file that a record names again stays. A package
    // file whose own name could not be removed keeps its second name for the next start.
    // Called after every change: the first save that succeeds empties the list.
    void removeRetiredOnceSaved();
    // Stores the record under its signature without replacing records of the same name.
    // inRemoveOld: the files of a record of that signature before go, unless it uses them.
    Saved storeUnderSignatureOnly(const uaUpdateInfo& inRecord, bool inRemoveOld = false,
                                  IfUnsaved inIfUnsaved = IfUnsaved::keep);
    // The error of a step whose record could not be saved: code 1541, the template with
    // the file ($f), the record file ($r) and why ($e).
    oxErrorMessage notSavedError(const char* inText, const std::string& inFile, const Saved& inSaved) const;
    // At start: records "uploaded" whose package file is gone from the work directory
    // become failed, each with a warning. Returns whether any did.
    bool settleMissingPackages(RecordMap& ioRecords);
    // At start: upload data, unpacked directories, second names and placeholder names
    // that no record names, and files that no record names which share their file with
    // such a second name.
    void removeUnnamedEntries();
    // The warning of a start for an installation that had not ended; it says whether its
    // package is still there.
    void warnUnfinished(const uaUpdateInfo& inRecord);
    // At start: the records "installing" whose installer still runs leave ioRecords for
    // the watch; returned with the records.
    RecordMap takeRunningInstallations(RecordMap& ioRecords);
    // checkInstallers under the update lock (held).
    void settleEndedInstallers();

    Settings itsSettings;
    uaUpdateRecords itsRecords;
    // Uploads make their data files there while they arrive.
    uaWorkDirectory itsWorkDirectory;
    // Held for one whole upload or installation.
    oxMemMutex itsUpdateMutex;
    // Installers from an agent before that still ran at start (update lock).
    uaInstallerWatch itsInstallers;
    // Files that changes dropped, waiting until the record file holds those changes: one
    // entry a record at most (under its key), holding what the record named. The first
    // save that succeeds empties it, and the agent gives a record files only once a save
    // succeeded (an upload's "uploading", an installation's mark): it never holds more
    // records than the record file held at its last save that succeeded, however long
    // saves fail.
    std::mutex itsRetiredMutex;
    std::map<std::string, Retired, oxStringUtils::NoCaseLess> itsRetired;
};

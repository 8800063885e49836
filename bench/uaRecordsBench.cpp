// The update agent's upload and installation beside a history of records: 0, 2,000 and
// 20,000 records of packages installed before (one per name, as packages whose names
// carry their versions leave them), each change saved to the record file before it is
// answered. The data directory lies in the temporary directory (TMPDIR chooses it): put it
// on a disk, where a flush costs what it costs the agent, not on a tmpfs.
//
//   build/bench/bench/uaRecordsBench --benchmark_filter=Upload

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "oxTestSupport.h"
#include "threads/oxThread.h"
#include "uaRecordFile.h"
#include "uaTestPackages.h"
#include "uaUpdateManager.h"
#include "uaUploadBody.h"
#include "util/oxHeldDirectory.h"

namespace {

constexpr int kChanges = 20;

// A record as a package installed long ago leaves it: its name carries its version.
uaUpdateInfo installedRecord(int inIndex) {
    uaUpdateInfo theRecord;
    theRecord.updateType = 1;
    theRecord.originalFileName =
        "ddi-tools-" + std::to_string(inIndex) + ".4.2-" + std::to_string(inIndex % 97) + ".tgz";
    theRecord.additionalArgs = "--quiet --target /opt/ddi";
    theRecord.signature = uatest::sha256Hex(theRecord.originalFileName) + std::string(448, '0');
    theRecord.fileSize = 2400000;
    theRecord.updateStatus = uaUpdateStatus_installed;
    return theRecord;
}

// A manager whose data directory holds a record file of inCount installed packages.
class History {
public:
    explicit History(int inCount) {
        // Children (tar, run.sh) are reaped on the signal thread.
        oxThread::startSignalThread();
        itsDir = std::make_unique<oxtest::TempDir>();
        const std::string theData = itsDir->file("data");
        std::filesystem::create_directories(theData);
        std::filesystem::permissions(theData, std::filesystem::perms::owner_all);
        uaRecordFile::RecordMap theRecords;
        for (int theIndex = 0; theIndex < inCount; ++theIndex) {
            const uaUpdateInfo theRecord = installedRecord(theIndex);
            theRecords[theRecord.signature] = theRecord;
        }
        uaRecordFile theFile;
        auto theHeld = std::make_shared<oxHeldDirectory>(theData);
        theHeld->hold(::geteuid());
        theFile.setDirectory(theHeld);
        const uaRecordFile::Saved theSaved = theFile.save(theRecords);
        if (!theSaved.isSaved()) throw std::runtime_error(theSaved.why);

        uaUpdateManager::Settings theSettings;
        theSettings.signingKey = [] { return uatest::Signer::instance().publicKeyHex(); };
        itsManager = std::make_unique<uaUpdateManager>(theSettings);
        oxErrorMessage theError;
        if (!itsManager->openDataDirectory(theData, theError)) throw std::runtime_error(theError.getText());
        itsManager->loadRecordFile();
        itsFileSize = std::filesystem::file_size(itsManager->getRecordFilePath());
    }

    uaUpdateManager& manager() { return *itsManager; }
    uint64_t fileSize() const { return itsFileSize; }

    // The upload body of a new signed package (its run.sh does nothing).
    std::string newPackage() {
        const std::string theName = "bench-" + std::to_string(itsPackages++) + ".tar";
        const std::string thePackage = uatest::makePackage(itsDir->str(), theName, "#!/bin/sh\nexit 0\n");
        return uatest::uploadBody(1, theName, "--quiet", uatest::Signer::instance().sign(thePackage),
                                  static_cast<uint32_t>(thePackage.size()), thePackage);
    }
    // Runs the upload of the body; its signature, empty when it failed.
    std::string upload(const std::string& inBody) {
        uaUploadBody theBody(*itsManager);
        theBody.take(reinterpret_cast<const uint8_t*>(inBody.data()), static_cast<uint32_t>(inBody.size()));
        std::string theSignature;
        oxErrorMessage theError;
        itsManager->uaUpdateThread(theBody, theSignature, theError);
        return theError.getErrorValue() == 0 ? theSignature : std::string();
    }

private:
    std::unique_ptr<oxtest::TempDir> itsDir;
    std::unique_ptr<uaUpdateManager> itsManager;
    uint64_t itsFileSize = 0;
    int itsPackages = 0;
};

void setCounters(benchmark::State& ioState, const History& inHistory) {
    ioState.counters["records"] = static_cast<double>(ioState.range(0));
    ioState.counters["file_MB"] = static_cast<double>(inHistory.fileSize()) / 1e6;
}

// An upload: the package's data is in its file when it runs (as it arrives before), then
// its record is saved as uploading, the data takes the package's name, the signature is
// checked and the record is saved as uploaded.
void BM_UploadBesideRecords(benchmark::State& ioState) {
    History theHistory(static_cast<int>(ioState.range(0)));
    std::vector<std::string> theBodies;
    for (int theIndex = 0; theIndex < kChanges; ++theIndex) theBodies.push_back(theHistory.newPackage());
    size_t theNext = 0;
    for (auto theStep : ioState) {
        if (theHistory.upload(theBodies.at(theNext++)).empty()) ioState.SkipWithError("upload failed");
    }
    setCounters(ioState, theHistory);
}
BENCHMARK(BM_UploadBesideRecords)->Arg(0)->Arg(2000)->Arg(20000)->Iterations(kChanges)->Unit(benchmark::kMillisecond);

// An installation of a package uploaded before: the record saved as installing, tar and
// run.sh, the record saved as installed, the files removed.
void BM_InstallBesideRecords(benchmark::State& ioState) {
    History theHistory(static_cast<int>(ioState.range(0)));
    std::vector<std::string> theSignatures;
    for (int theIndex = 0; theIndex < kChanges; ++theIndex) {
        theSignatures.push_back(theHistory.upload(theHistory.newPackage()));
    }
    size_t theNext = 0;
    for (auto theStep : ioState) {
        oxErrorMessage theError;
        theHistory.manager().installUpdate(theSignatures.at(theNext++), theError);
        if (theError.getErrorValue() != 0) ioState.SkipWithError("installation failed");
    }
    setCounters(ioState, theHistory);
}
BENCHMARK(BM_InstallBesideRecords)->Arg(0)->Arg(2000)->Arg(20000)->Iterations(kChanges)->Unit(benchmark::kMillisecond);

}  // namespace

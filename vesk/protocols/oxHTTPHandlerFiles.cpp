// Static files of oxHTTPHandler: the answer with a file, a directory redirect or 404.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxNetEndpoint.h"
#include "protocols/oxHTTPHandler.h"
#include "util/oxStream.h"

namespace {

// The lookup in getContentType halves this table, which only works while the rows are sorted by
// extension; a row added out of order stops the build here instead of failing lookups at run time.
static_assert(std::is_sorted(std::begin(oxHTTPHandler::kContentTypes), std::end(oxHTTPHandler::kContentTypes),
                             [](const auto& inA, const auto& inB) { return inA.extension < inB.extension; }),
              "kContentTypes is searched by halves");

// At the throw in sendFile, the 'f' argument puts the resolved path in place of $f.
constexpr const char* kReadFailedText = "Error reading file \"$f\".";

enum class PathKind { missing, file, directory };

// What a path names once its links are followed.
struct ServedPath {
    // The default of missing is what every early return of lookUp hands back, and sendFile answers
    // it with 404.
    PathKind kind = PathKind::missing;
    std::string resolved;
    uint64_t size = 0;
};

// Compares text only; both paths come in canonical form. A separator is added before the prefix
// test, so root "/srv/web" takes "/srv/web/a" and "/srv/web" but not "/srv/webx/a". A root of "/"
// already ends in "/" and is used as it is.
bool liesInside(const std::string& inPath, const std::string& inDirectory) {
    if (inPath == inDirectory) return true;
    const std::string thePrefix = inDirectory.back() == '/' ? inDirectory : inDirectory + "/";
    return inPath.compare(0, thePrefix.size(), thePrefix) == 0;
}

// The file or directory at the path; missing also for anything else, and with inRoot set
// for whatever does not lie inside it.
ServedPath lookUp(const std::string& inPath, const std::string& inRoot) {
    ServedPath theResult;
    // sendStaticFile passes an empty path for a refused request, which ends here as missing.
    if (inPath.empty()) return theResult;
    std::error_code theError;
    // canonical follows every link and fails for a path that does not exist, so a link that leads
    // out of the root is judged by where it leads.
    const std::string theResolved = std::filesystem::canonical(inPath, theError).string();
    if (theError) return theResult;
    // An empty root turns off the containment test.
    if (!inRoot.empty()) {
        // The root is resolved as well, so a root that is itself a link still contains the files
        // under its target.
        const std::string theRoot = std::filesystem::canonical(inRoot, theError).string();
        if (theError || !liesInside(theResolved, theRoot)) return theResult;
    }
    struct stat theStatus {};
    if (::stat(theResolved.c_str(), &theStatus) != 0) return theResult;
    // A path that is neither a directory nor a regular file (a socket, a device) keeps kind
    // missing and size 0.
    if (S_ISDIR(theStatus.st_mode)) {
        theResult.kind = PathKind::directory;
    } else if (S_ISREG(theStatus.st_mode)) {
        theResult.kind = PathKind::file;
        theResult.size = static_cast<uint64_t>(theStatus.st_size);
    }
    theResult.resolved = theResolved;
    return theResult;
}

}  // namespace

// Refuses NUL, any backslash and any segment that is exactly "..". "a/../b" is refused, while
// "a..b" and "./x" pass. The loop splits at each "/": with no "/" left, substr takes the rest, so
// a last segment ".." is caught before the break.
bool oxHTTPHandler::isSafeRequestPath(std::string_view inPath) {
    if (inPath.find('\0') != std::string_view::npos || inPath.find('\\') != std::string_view::npos) return false;
    while (!inPath.empty()) {
        const size_t theSlash = inPath.find('/');
        if (inPath.substr(0, theSlash) == "..") return false;
        if (theSlash == std::string_view::npos) break;
        inPath.remove_prefix(theSlash + 1);
    }
    return true;
}

// Binary search in the sorted table that wants an exact match. Callers pass the extension already
// lower-cased, and any extension not in the table gets kDefaultContentType.
std::string_view oxHTTPHandler::getContentType(std::string_view inExtension) {
    const auto theRow =
        std::lower_bound(std::begin(kContentTypes), std::end(kContentTypes), inExtension,
                         [](const ContentType& inRow, std::string_view inKey) { return inRow.extension < inKey; });
    return theRow != std::end(kContentTypes) && theRow->extension == inExtension ? theRow->type : kDefaultContentType;
}

// The web directory is both the base of the join and the root for lookUp, so a path that resolves
// outside it is answered as missing.
void oxHTTPHandler::sendStaticFile(const oxHTTPMessage& inMessage, oxHTTPHeaderMap& ioResponseHeaders,
                                   const std::string& inWebDirectory) {
    // A refused path is answered like a missing file.
    const std::string theFilePath =
        isSafeRequestPath(inMessage.path) ? oxStream::joinPath(inWebDirectory, inMessage.path) : std::string();
    sendFile(theFilePath, inMessage, ioResponseHeaders, inWebDirectory);
}

void oxHTTPHandler::sendFile(const std::string& inFilePath, const oxHTTPMessage& inMessage,
                             oxHTTPHeaderMap& ioResponseHeaders, const std::string& inRoot) {
    ServedPath theServed = lookUp(inFilePath, inRoot);
    int theStatus = 404;
    if (theServed.kind == PathKind::file) {
        theStatus = 200;
    } else if (theServed.kind == PathKind::directory) {
        // A directory named with a trailing "/" is served through its index.html, with 404 when
        // that is missing. Without the "/", a 301 sends the client to the same name with "/"
        // added.
        if (inFilePath.back() == '/') {
            theServed = lookUp(oxStream::joinPath(inFilePath, "index.html"), inRoot);
            theStatus = theServed.kind == PathKind::file ? 200 : 404;
        } else {
            // Relative to the requested URL: its last segment with "/" added.
            std::string theName = inMessage.path.substr(inMessage.path.rfind('/') + 1);
            ioResponseHeaders.set("Location", urlEncode(theName) + "/");
            theStatus = 301;
        }
    }
    std::ifstream theFile;
    if (theStatus == 200) {
        theFile.open(theServed.resolved, std::ios::in | std::ios::binary);
        // A file that cannot be opened is answered 404, which is still possible because nothing
        // has been written yet.
        if (!theFile) theStatus = 404;
    }

    std::string_view theType = kDefaultContentType;
    // The type comes from the extension of the requested path, lower-cased, for both 200 and 301;
    // a 404 keeps the default.
    if (theStatus != 404) theType = getContentType(oxStringUtils::toLower(oxStream::getExtension(inFilePath)));
    // Only a 200 has a body; 301 and 404 go out with Content-Length 0.
    const uint64_t theSize = theStatus == 200 ? theServed.size : 0;
    ioResponseHeaders.set("Content-Type", theType);
    ioResponseHeaders.set("Access-Control-Allow-Origin", "*");
    ioResponseHeaders.set("Content-Length", std::to_string(theSize));
    // With an empty reason, the status line takes its phrase from the table in oxHTTPWrite.cpp.
    writeStatusLine(theStatus, "");
    writeHeaders(ioResponseHeaders);

    // The file goes out in pieces; the first one holds what the log shows of it.
    std::vector<char> thePiece(static_cast<size_t>(std::min<uint64_t>(theSize, kFilePieceSize)));
    for (uint64_t theSent = 0; theSent < theSize;) {
        const auto theLength = static_cast<uint32_t>(std::min<uint64_t>(theSize - theSent, thePiece.size()));
        // A short read throws after the status line and headers are already sent, with the full
        // Content-Length announced.
        if (!theFile.read(thePiece.data(), theLength))
            throw oxException(oxErr_readFile, kReadFailedText, 'f', theServed.resolved);
        // The data is logged once, with the first piece and the whole file size; logDataOf shows
        // at most kLogDataLimit bytes of it.
        if (theSent == 0) logDataOf(false, thePiece.data(), theSize);
        check(itsEndpoint->write(thePiece.data(), theLength));
        theSent += theLength;
    }
    // An empty body still leaves a "length: 0" line in the log.
    if (theSize == 0) logData(false, nullptr, 0);
    flush();
}

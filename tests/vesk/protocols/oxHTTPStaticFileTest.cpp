// Static files from a web directory, over a real connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "oxHTTPTestSupport.h"
#include "oxTestSupport.h"

namespace {

using oxhttptest::Answer;
using oxhttptest::Conversation;
using oxhttptest::EchoHandler;

// A web directory beside files that must not be reached from it.
class HTTPStaticFiles : public ::testing::Test {
protected:
    // Builds a web directory inside the temporary root with files of several kinds, a docs
    // directory that has an index.html and an empty one that has none. Beside web it puts a
    // secret.txt and a private directory that requests must never reach.
    void SetUp() override {
        itsWeb = itsRoot.file("web");
        std::filesystem::create_directories(itsWeb + "/css");
        std::filesystem::create_directories(itsWeb + "/docs");
        std::filesystem::create_directories(itsWeb + "/empty");
        std::filesystem::create_directories(itsRoot.file("private"));
        oxtest::writeFile(itsWeb + "/css/site.CSS", "body{}");
        oxtest::writeFile(itsWeb + "/docs/index.html", "<h1>docs</h1>");
        oxtest::writeFile(itsWeb + "/data.xml", "<x/>");
        oxtest::writeFile(itsWeb + "/readme", "read me");
        oxtest::writeFile(itsWeb + "/photo.jpeg", "jpeg");
        oxtest::writeFile(itsWeb + "/empty.txt", "");
        oxtest::writeFile(itsRoot.file("secret.txt"), "secret");
        oxtest::writeFile(itsRoot.file("private/file.txt"), "private");
        // A relative link resolved from its own directory, so it points at data.xml and stays
        // inside web; it is expected to answer like data.xml itself.
        std::filesystem::create_symlink("data.xml", itsWeb + "/inside.xml");
        // Resolves to the secret.txt one level above web, so following it leaves the directory;
        // the path test expects 404 for it.
        std::filesystem::create_symlink("../secret.txt", itsWeb + "/outside.txt");
        // An absolute link to a directory outside web, so /private/ and /private/file.txt must be
        // refused although they look as if they were inside.
        std::filesystem::create_symlink(itsRoot.file("private"), itsWeb + "/private");
        // A name that starts with two dots without being a ".." segment, so it must still be
        // served.
        oxtest::writeFile(itsWeb + "/empty/..x", "dots in a name");
    }
    // The answers of the GET requests, sent one after the other on one connection.
    std::vector<Answer> get(const std::vector<std::string>& inTargets) {
        // All requests go into one string and one exchange, so they are pipelined on a single
        // connection; each carries a Host header as HTTP/1.1 requires.
        std::string theRequests;
        for (const std::string& theTarget : inTargets)
            theRequests += "GET " + theTarget + " HTTP/1.1\r\nHost: h\r\n\r\n";
        Conversation<EchoHandler> theConversation(itsWeb);
        std::vector<Answer> theAnswers = oxhttptest::splitAnswers(theConversation.exchange(theRequests));
        // A count mismatch is only reported; resizing then trims the list or pads it with empty
        // answers, so callers can index the result by the position of each target.
        EXPECT_EQ(theAnswers.size(), inTargets.size());
        theAnswers.resize(inTargets.size());
        return theAnswers;
    }

    // Holds both the web directory and the files outside it.
    oxtest::TempDir itsRoot;
    // Path of the web directory, set in SetUp and served by every conversation that get opens.
    std::string itsWeb;
};

// Every answer, redirects and 404s too, must carry Content-Type, Access-Control-Allow-Origin set
// to * and a Content-Length equal to the body size, so a 404 has length 0.
TEST_F(HTTPStaticFiles, FilesDirectoriesAndMissingFiles) {
    const std::string kNotFound = "HTTP/1.1 404 Not Found";
    struct Case {
        std::string target, statusLine, type, body, location;
    };
    // A directory without a trailing slash is redirected with a relative Location ("/docs" to
    // "docs/"). The query in "/docs/?x=1" is ignored, %61 is decoded before the lookup, and a file
    // with a trailing slash is not found. Names without a known extension, such as readme or
    // photo.jpeg, fall back to text/html. The 301 line ends in a space because that status has no
    // reason phrase here.
    const Case kCases[] = {
        {"/css/site.CSS", "HTTP/1.1 200 OK", "text/css", "body{}", ""},
        {"/docs", "HTTP/1.1 301 ", "text/html", "", "docs/"},
        {"/docs/", "HTTP/1.1 200 OK", "text/html", "<h1>docs</h1>", ""},
        {"/docs/?x=1", "HTTP/1.1 200 OK", "text/html", "<h1>docs</h1>", ""},
        {"/empty/", kNotFound, "text/html", "", ""},
        {"/data.xml", "HTTP/1.1 200 OK", "application/vnd.ms-excel", "<x/>", ""},
        {"/readme", "HTTP/1.1 200 OK", "text/html", "read me", ""},
        {"/photo.jpeg", "HTTP/1.1 200 OK", "text/html", "jpeg", ""},
        {"/empty.txt", "HTTP/1.1 200 OK", "text/plain", "", ""},
        {"/missing.txt", kNotFound, "text/html", "", ""},
        {"/data.xml/", kNotFound, "text/html", "", ""},
        {"/inside.xml", "HTTP/1.1 200 OK", "application/vnd.ms-excel", "<x/>", ""},
        {"/d%61ta.xml", "HTTP/1.1 200 OK", "application/vnd.ms-excel", "<x/>", ""},
        {"/empty/..x", "HTTP/1.1 200 OK", "text/html", "dots in a name", ""},
        {"", "HTTP/1.1 301 ", "text/html", "", "/"},
        {"/", kNotFound, "text/html", "", ""},  // no index.html at the top
    };
    std::vector<std::string> theTargets;
    for (const Case& theCase : kCases) theTargets.push_back(theCase.target);
    const std::vector<Answer> theAnswers = get(theTargets);
    for (size_t i = 0; i < theAnswers.size(); ++i) {
        const Case& theCase = kCases[i];
        const Answer& theAnswer = theAnswers[i];
        EXPECT_EQ(theAnswer.statusLine, theCase.statusLine) << theCase.target;
        // at throws when the header is absent, and the test then reports that as a failure.
        EXPECT_EQ(theAnswer.headers.at("Content-Type"), theCase.type) << theCase.target;
        EXPECT_EQ(theAnswer.headers.at("Access-Control-Allow-Origin"), "*") << theCase.target;
        EXPECT_EQ(theAnswer.headers.at("Content-Length"), std::to_string(theCase.body.size())) << theCase.target;
        EXPECT_EQ(theAnswer.body, theCase.body) << theCase.target;
        // An absent Location reads as an empty string, so rows with an empty location demand that
        // no redirect target is given.
        const auto theLocation = theAnswer.headers.find("Location");
        EXPECT_EQ(theLocation == theAnswer.headers.end() ? "" : theLocation->second, theCase.location)
            << theCase.target;
    }
}

// Although the request is HTTP/1.0 without a Host, the answer line says HTTP/1.1 and a Connection:
// close is added. The headers come in name order, and the length 6 is that of "body{}".
TEST_F(HTTPStaticFiles, TheWholeAnswerOfAFile) {
    Conversation<EchoHandler> theConversation(itsWeb);
    EXPECT_EQ(theConversation.exchange("GET /css/site.CSS HTTP/1.0\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: 6\r\n"
              "Content-Type: text/css\r\nDate: Dec 12, 2026 13:47:35\r\nServer: oxHTTPServer/1.1\r\n\r\nbody{}");
}

TEST_F(HTTPStaticFiles, PathsOutOfTheDirectoryAreNotFound) {
    // Gives "/sub/../" a real directory to climb out of, so its refusal is not just a missing
    // path.
    std::filesystem::create_directories(itsWeb + "/sub");
    // Covers literal and percent-encoded dots in either case, an encoded slash or backslash, a NUL
    // before a fake extension, a doubled slash, both escaping links, and the root's own path
    // placed after the slash. Each must give 404 with no body and, unlike "/docs", no redirect.
    const std::string kTargets[] = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E%2fsecret.txt",
        "/sub/../../secret.txt",
        "/sub/%2e%2e/data.xml",  // inside after all, but refused for its ".." segment
        "/..",
        "/outside.txt",
        "/private/file.txt",
        "/private/",
        "/sub%5c..%5c..%5csecret.txt",
        "/data.xml%00.png",
        "//etc/passwd",
        "/" + itsRoot.file("secret.txt"),
    };
    const std::vector<Answer> theAnswers = get(std::vector<std::string>(std::begin(kTargets), std::end(kTargets)));
    for (size_t i = 0; i < theAnswers.size(); ++i) {
        EXPECT_EQ(theAnswers[i].statusLine, "HTTP/1.1 404 Not Found") << kTargets[i];
        EXPECT_EQ(theAnswers[i].body, "") << kTargets[i];
        EXPECT_EQ(theAnswers[i].headers.count("Location"), 0U) << kTargets[i];
    }
}

// Each extension becomes a file named f.<extension> whose content is the extension, so each body
// shows which file answered. "f." tests an empty extension, while "tar.gz" and "woff3" test names
// close to known ones.
TEST_F(HTTPStaticFiles, ContentTypesByExtension) {
    // Every extension the daemon knows, then some it does not; the case of the name does
    // not matter.
    const std::pair<std::string, std::string> kTypes[] = {
        {"bin", "application/octet-stream"},
        {"css", "text/css"},
        {"csv", "application/vnd.ms-excel"},
        {"doc", "application/msword"},
        {"dot", "application/msword"},
        {"eot", "application/vnd.ms-fontobject"},
        {"gif", "image/gif"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"jpg", "image/jpeg"},
        {"js", "application/javascript"},
        {"json", "application/json"},
        {"log", "text/plain"},
        {"md", "text/markdown"},
        {"png", "image/png"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"text", "text/plain"},
        {"ttf", "font/ttf"},
        {"txt", "text/plain"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"xlsx", "application/vnd.ms-excel"},
        {"xml", "application/vnd.ms-excel"},
        {"zip", "application/zip"},
        {"PNG", "image/png"},
        {"Json", "application/json"},
        {"jpeg", "text/html"},
        {"exe", "text/html"},
        {"", "text/html"},
        {"tar.gz", "text/html"},
        {"woff3", "text/html"},
    };
    std::vector<std::string> theTargets;
    for (const auto& [theExtension, theType] : kTypes) {
        const std::string theName = "f." + theExtension;
        oxtest::writeFile(itsWeb + "/" + theName, theExtension);
        theTargets.push_back("/" + theName);
    }
    const std::vector<Answer> theAnswers = get(theTargets);
    for (size_t i = 0; i < theAnswers.size(); ++i) {
        EXPECT_EQ(theAnswers[i].statusLine, "HTTP/1.1 200 OK") << theTargets[i];
        EXPECT_EQ(theAnswers[i].headers.at("Content-Type"), kTypes[i].second) << theTargets[i];
        // For example, /f.PNG must answer with the body PNG, and its type image/png shows that the
        // lookup ignores case.
        EXPECT_EQ(theAnswers[i].body, kTypes[i].first);
    }
}

TEST_F(HTTPStaticFiles, LargeFilesGoOutWhole) {
    // Each byte is i*31 mod 251, so values from 0 to 250, NUL included, recur in a shifting order
    // (i = 9 gives 279 mod 251 = 28); a lost, doubled or reordered chunk changes the body.
    std::string theContent(300000, '\0');
    for (size_t i = 0; i < theContent.size(); ++i) theContent[i] = static_cast<char>(i * 31 % 251);
    oxtest::writeFile(itsWeb + "/large.bin", theContent);
    // The short file after the large one checks that the large answer ends exactly at its
    // Content-Length and leaves the connection in step.
    const std::vector<Answer> theAnswers = get({"/large.bin", "/readme"});
    EXPECT_EQ(theAnswers[0].headers.at("Content-Length"), "300000");
    // Compares with == inside EXPECT_TRUE, so a failure does not print both 300000-byte strings.
    EXPECT_TRUE(theAnswers[0].body == theContent);
    EXPECT_EQ(theAnswers[1].body, "read me");
}

// Calls the check directly. A whole ".." segment makes a path unsafe, anywhere and with or without
// a leading slash, while ".." inside a longer segment such as "a..b" or "..." does not. Any
// backslash or NUL is unsafe too, and the NUL path is built with an explicit length because a
// literal would end at the NUL.
TEST(HTTPStaticFilePaths, SafeRequestPaths) {
    const std::pair<std::string, bool> kPaths[] = {
        {"/a/b.txt", true}, {"", true},       {"/", true},      {"/a..b", true},
        {"/...", true},     {"/..", false},   {"/../x", false}, {"/a/../b", false},
        {"..", false},      {"/a/..", false}, {"a\\b", false},  {std::string("/a\0b", 4), false},
    };
    for (const auto& [thePath, theSafe] : kPaths)
        EXPECT_EQ(oxHTTPHandler::isSafeRequestPath(thePath), theSafe) << thePath;
}

}  // namespace

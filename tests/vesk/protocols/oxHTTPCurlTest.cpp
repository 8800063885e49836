// The handler as curl sees it, through a real TCP listener.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oxHTTPTestSupport.h"
#include "oxTestSupport.h"
#include "oxTestThread.h"
#include "threads/oxExec.h"
#include "threads/oxSingleEvent.h"

namespace {

using oxhttptest::EchoHandler;

// A loopback listener whose accept loop gives every connection its own EchoHandler over
// the web directory; the stop event ends the loop and every handler's wait.
class TestServer {
public:
    // The listener starts on port 0 on the loopback address, so the system picks a free port,
    // which url() reads back. The accept thread starts only after the listen.
    explicit TestServer(std::string inWebDirectory)
        : itsWebDirectory(std::move(inWebDirectory)), itsAcceptor([this] { acceptLoop(); }, "TestServer") {
        EXPECT_EQ(itsListener.startListen(0, oxtest::kLoopback), oxErr_noError);
        itsAcceptor.start();
    }
    ~TestServer() {
        // Setting the stop first wakes the blocked accept, because the listener waits on itsStop.
        // The accept loop is then joined before the handlers are cleared, so none are added during
        // the clear.
        itsStop.set();
        itsAcceptor.join(false);
        const std::lock_guard theLock(itsMutex);
        itsHandlers.clear();  // each stops and joins its thread
    }
    std::string url(const std::string& inPath) const {
        return "http://127.0.0.1:" + std::to_string(itsListener.getListenPort()) + inPath;
    }
    int connections() const { return itsConnections.load(); }

private:
    void acceptLoop() {
        while (!itsStop.isSet()) {
            std::unique_ptr<oxNetEndpoint> theEndpoint = itsListener.accept();
            // accept gives no endpoint when woken without a connection, for example by the stop,
            // so the loop checks the stop again.
            if (!theEndpoint) continue;
            // Each accepted connection is counted, and the tests read the count to prove that curl
            // reused one connection.
            ++itsConnections;
            auto theHandler = std::make_unique<EchoHandler>(nullptr, std::move(theEndpoint), itsWebDirectory);
            theHandler->start();
            const std::lock_guard theLock(itsMutex);
            itsHandlers.push_back(std::move(theHandler));
        }
    }

    std::string itsWebDirectory;
    oxSingleEvent itsStop;
    oxTCPEndpoint itsListener{&itsStop, -1};
    std::atomic<int> itsConnections{0};
    std::mutex itsMutex;
    std::vector<std::unique_ptr<EchoHandler>> itsHandlers;
    // Declared last, so it is constructed after every member its loop uses.
    oxTestThread itsAcceptor;
};

class HTTPCurl : public ::testing::Test {
protected:
    void SetUp() override {
        itsWeb = itsFiles.file("web");
        std::filesystem::create_directories(itsWeb + "/docs");
        oxtest::writeFile(itsWeb + "/a.txt", "first file");
        oxtest::writeFile(itsWeb + "/b.txt", "second file");
        oxtest::writeFile(itsWeb + "/docs/index.html", "<p>docs</p>");
        oxtest::writeFile(itsFiles.file("secret.txt"), "secret");
        itsServer = std::make_unique<TestServer>(itsWeb);
    }
    void TearDown() override { itsServer.reset(); }
    // curl's output (standard output and error); its exit code must be 0.
    std::string curl(std::vector<std::string> inArguments) {
        // "-sS" hides progress but keeps errors in the output. curl's own 60-second limit ends
        // before the 90000 bound given to oxExec, so curl exits by itself first.
        inArguments.insert(inArguments.begin(), {"curl", "-sS", "--max-time", "60"});
        oxExec theExec;
        const oxExec::TextResult theResult = theExec.runToString(inArguments, 90000, nullptr);
        EXPECT_TRUE(theResult.finished);
        EXPECT_EQ(theExec.getExitCode(), 0) << theResult.output;
        return theResult.output;
    }
    std::string file(const std::string& inName) const { return itsFiles.file(inName); }

    oxtest::TempDir itsFiles;
    std::string itsWeb;
    std::unique_ptr<TestServer> itsServer;
};

TEST_F(HTTPCurl, TwoURLsShareOneConnection) {
    const std::string theOutput = curl({"-o", file("one"), "-o", file("two"), "-w", "%{num_connects} %{http_code}\n",
                                        itsServer->url("/a.txt"), itsServer->url("/b.txt")});
    // The first transfer opens one connection and the second reuses it, so it reports 0 new
    // connects.
    EXPECT_EQ(theOutput, "1 200\n0 200\n");
    EXPECT_EQ(oxtest::readFile(file("one")), "first file");
    EXPECT_EQ(oxtest::readFile(file("two")), "second file");
    EXPECT_EQ(itsServer->connections(), 1);
}

TEST_F(HTTPCurl, AnHTTP10ClientGetsItsAnswerAndTheClose) {
    curl({"--http1.0", "-D", file("head"), "-o", file("body"), itsServer->url("/a.txt")});
    const std::string theHead = oxtest::readFile(file("head"));
    // 17 is the length of "HTTP/1.1 200 OK\r\n". An HTTP/1.0 request still gets a 1.1 status line.
    EXPECT_EQ(theHead.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_NE(theHead.find("\r\nConnection: close\r\n"), std::string::npos) << theHead;
    // 10 is the size of "first file".
    EXPECT_NE(theHead.find("\r\nContent-Length: 10\r\n"), std::string::npos) << theHead;
    EXPECT_EQ(oxtest::readFile(file("body")), "first file");
}

TEST_F(HTTPCurl, AChunkedUploadArrivesWhole) {
    std::string theUpload(200000, '\0');
    // i * 7 % 256 runs through every byte value, NUL included. The empty "Expect:" header stops
    // curl from waiting for 100 Continue.
    for (size_t i = 0; i < theUpload.size(); ++i) theUpload[i] = static_cast<char>(i * 7 % 256);
    oxtest::writeFile(file("upload"), theUpload);
    const std::string theOutput =
        curl({"-H", "Expect:", "-H", "Transfer-Encoding: chunked", "--data-binary", "@" + file("upload"), "-o",
              file("echo"), "-w", "%{http_code}", itsServer->url("/upload")});
    EXPECT_EQ(theOutput, "200");
    // Comparing with == keeps a failure from printing 200000 bytes.
    EXPECT_TRUE(oxtest::readFile(file("echo")) == theUpload);
}

TEST_F(HTTPCurl, PathsOutOfTheWebDirectoryAreNotFound) {
    for (const std::string thePath :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/docs/../../secret.txt", "/.%2E/secret.txt"}) {
        // "--path-as-is" sends the dot segments unchanged, plain and percent-encoded, so the
        // handler itself must refuse them. The output file stays empty.
        EXPECT_EQ(curl({"--path-as-is", "-o", file("out"), "-w", "%{http_code}", itsServer->url(thePath)}), "404")
            << thePath;
        EXPECT_EQ(oxtest::readFile(file("out")), "");
    }
    // The directory redirect is relative and leads curl to the index.
    EXPECT_EQ(curl({"-L", "-o", file("index"), "-w", "%{http_code} %{num_redirects}", itsServer->url("/docs")}),
              "200 1");
    // "-L" follows the redirect from "/docs", so the one redirect ends at the index page.
    EXPECT_EQ(oxtest::readFile(file("index")), "<p>docs</p>");
}

}  // namespace

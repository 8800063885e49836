// A daemon on the server frame for the frame tests. It runs the frame as the real
// daemons do; only its work steps follow a script named by the environment:
//   OX_TEST_SYSTEM_ROOT   root below which "/var/run/" and "/var/oxsuite/" are taken
//   OX_TEST_SCRIPT        what mainLoop and postRun do:
//     wait (default)      log the port and wait for the stop event
//     serve               the accept loop with a few net object types registered:
//                         1 a login that every peer passes, 2 Connect, 3 reversed data
//                         (no login), 0x8014 reversed data (needs a login), 0x8015 XML
//                         event stream read and written back
//     serve-broken        serve, and shut the listening socket down once it is there,
//                         so that every later accept fails
//     serve-failing-start serve; the first connection's thread cannot be started
//     serve-early-ends    serve on a listener whose every other wait ends at once without a
//                         connection and without a failure (as a wait whose time is up)
//     throw-std           mainLoop throws a std::exception            (exit code 100)
//     throw-foreign       mainLoop throws something else              (exit code 101)
//     postrun-std         postRun throws a std::exception             (exit code stays 0)
//     postrun-foreign     postRun throws something else               (exit code 102)
//     dump                write a dump on request, log its path, then wait
//     crash               touch an inaccessible page
//     thread-overflow     overflow the stack of a worker thread
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <tinyxml.h>
#include "debug/oxDumper.h"
#include "debug/oxInfoLog.h"

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxSecureTCPEndpoint.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/server/oxServer.h"
#include "oxNetTestObjects.h"
#include "threads/oxThread.h"
#include "threads/oxTimerThread.h"
#include "util/oxSystemRoot.h"
#include "util/oxXMLNetWriter.h"
#include "util/oxXMLTinyWriter.h"

namespace {

class TestXMLEcho : public oxNetResponse {
public:
    uint16_t getType() const override { return 0x8015; }
    bool needsAuthority() const override { return false; }
    uint16_t readFromNet(oxNetReader& ioReader) override {
        TiXmlDocument theDocument;
        oxXMLTinyWriter::readNetXML(ioReader, &theDocument);
        oxXMLNetWriter::writeNetXML(itsBody, &theDocument);
        return 0;
    }
};

// A login that every peer passes: its connection is authorised from then on.
class TestOpenLogin : public oxNetResponse {
public:
    uint16_t getType() const override { return oxNOT_Login; }
    bool needsAuthority() const override { return false; }
    uint16_t readFromNet(oxNetReader&) override {
        getNetObjectHandler()->setAuthorised(true);
        return 0;
    }
};

std::string scriptName() {
    const char* theScript = std::getenv("OX_TEST_SCRIPT");
    return theScript != nullptr ? theScript : "wait";
}

class oxTestDaemon : public oxServer {
public:
    oxTestDaemon() : oxServer(oxProcessNames{"Test Daemon", "Frame test daemon", "testdaemon"}, 4999, 3) {}

    void mainLoop() override {
        const std::string theScript = scriptName();
        oxInfoLog::log(1, "Test daemon on port %u, family %d, data path \"%s\"", static_cast<unsigned>(itsPort),
                       static_cast<int>(itsAddressFamily), itsDataPath.c_str());
        if (theScript == "throw-std") throw std::runtime_error("scripted failure");
        if (theScript == "throw-foreign") throw 42;
        if (theScript == "dump") logDumpOnRequest();
        if (theScript == "crash") touchInaccessiblePage();
        if (theScript == "thread-overflow") overflowWorkerStack();
        if (theScript == "serve-broken") {
            const uint16_t thePort = itsPort;
            startWorkerThread(new oxTimerThread([thePort] { shutDownListener(thePort); }, 50), "ListenerBreaker");
        }
        if (theScript == "serve" || theScript == "serve-broken" || theScript == "serve-failing-start" ||
            theScript == "serve-early-ends") {
            serve();
        } else {
            while (!isStopping()) oxThread::waitForEvent(-1, itsStopEvent);
        }
        oxInfoLog::log(1, "Test daemon main loop ended");
    }

    void postRun() override {
        oxServer::postRun();
        const std::string theScript = scriptName();
        if (theScript == "postrun-std") throw std::runtime_error("scripted clean-up failure");
        if (theScript == "postrun-foreign") throw 43;
    }

protected:
    void startListening() override {
        if (scriptName() != "serve-early-ends") return oxServer::startListening();
        auto theListener = std::make_unique<EarlyEndingListener>(&itsAcceptWake, -1, itsCompression);
        if (theListener->startListen(itsPort, itsAddress) != oxErr_noError) {
            throw oxException(oxErr_netConnect, "Unable to create endpoint. Port might be in use.");
        }
        noteListeningStarted(1, *theListener);
        itsListener = std::move(theListener);
    }

    std::unique_ptr<oxThread> makeConnectionThread(oxAdmission::Newcomer& ioNewcomer) override {
        if (scriptName() != "serve-failing-start" || itsFailedStarts++ > 0) {
            return oxServer::makeConnectionThread(ioNewcomer);
        }
        return std::make_unique<UnstartableHandler>(std::move(ioNewcomer.endpoint), itsCompression);
    }

private:
    class EarlyEndingListener : public oxSecureTCPEndpoint {
    public:
        using oxSecureTCPEndpoint::oxSecureTCPEndpoint;
        std::unique_ptr<oxNetEndpoint> accept() override {
            itsEndsEarly = !itsEndsEarly;
            return itsEndsEarly ? nullptr : oxSecureTCPEndpoint::accept();
        }

    private:
        bool itsEndsEarly = false;
    };

    // As when no thread is to be had.
    class UnstartableHandler : public oxNetObjectHandler {
    public:
        UnstartableHandler(std::unique_ptr<oxNetEndpoint> inEndpoint, bool inCompression)
            : oxNetObjectHandler(oxThread::getCurrentThread(), std::move(inEndpoint), inCompression,
                                 oxNetObjectHandler::kDefaultMaxPacket) {}
        bool preStart() override { throw oxException(oxErr_resFull); }
    };

    int itsFailedStarts = 0;

    void serve() {
        using oxnettest::ReverseResponse;
        itsResponseFactory[oxNOT_Connect] = [](uint16_t) -> oxNetObject* { return new oxnettest::TestConnectResponse; };
        itsResponseFactory[oxNOT_Login] = [](uint16_t) -> oxNetObject* { return new TestOpenLogin; };
        itsResponseFactory[3] = [](uint16_t inType) -> oxNetObject* { return new ReverseResponse(inType, false); };
        itsResponseFactory[0x8014] = [](uint16_t inType) -> oxNetObject* { return new ReverseResponse(inType, true); };
        itsResponseFactory[0x8015] = [](uint16_t) -> oxNetObject* { return new TestXMLEcho; };
        oxServer::mainLoop();
    }

    // Found by its port among the process's descriptors: the frame keeps it to itself.
    static void shutDownListener(uint16_t inPort) {
        for (int theDescriptor = 3; theDescriptor < 1024; ++theDescriptor) {
            int theListening = 0;
            socklen_t theLength = sizeof(theListening);
            if (::getsockopt(theDescriptor, SOL_SOCKET, SO_ACCEPTCONN, &theListening, &theLength) != 0 ||
                theListening == 0) {
                continue;
            }
            sockaddr_storage theAddress{};
            socklen_t theAddressLength = sizeof(theAddress);
            if (::getsockname(theDescriptor, reinterpret_cast<sockaddr*>(&theAddress), &theAddressLength) != 0)
                continue;
            const auto* theIPv4 = reinterpret_cast<const sockaddr_in*>(&theAddress);
            const auto* theIPv6 = reinterpret_cast<const sockaddr_in6*>(&theAddress);
            const uint16_t thePort = ntohs(theAddress.ss_family == AF_INET6 ? theIPv6->sin6_port : theIPv4->sin_port);
            if (thePort == inPort) ::shutdown(theDescriptor, SHUT_RDWR);
        }
    }

    static void logDumpOnRequest() {
        std::string thePath;
        const bool theWritten = gDumper.writeDump();
        const bool theHasPath = gDumper.getDumpPath(thePath);
        oxInfoLog::log(1, "Dump written: %d, path known: %d, path: %s", theWritten ? 1 : 0, theHasPath ? 1 : 0,
                       thePath.c_str());
    }

    // Recurses until the thread's stack is gone; only the alternate signal stack lets
    // the crash handler run after that.
    class OverflowThread : public oxThread {
    public:
        void run() override { descend(0); }

    private:
        // Never cleared: it only keeps the compiler from calling the recursion endless.
        static inline volatile bool sDeeper = true;

        static int descend(int inDepth) {
            volatile char theFrame[1024];
            theFrame[0] = static_cast<char>(inDepth);
            if (!sDeeper) return theFrame[0];
            return descend(inDepth + 1) + theFrame[0];
        }
    };

    static void overflowWorkerStack() {
        OverflowThread theThread;
        theThread.start();
        theThread.join(false);
    }

    static void touchInaccessiblePage() {
        void* thePage = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (thePage == MAP_FAILED) return;
        *static_cast<volatile char*>(thePage) = 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const char* theRoot = std::getenv("OX_TEST_SYSTEM_ROOT")) oxSystemRoot::setPrefix(theRoot);
    oxTestDaemon theDaemon;
    return theDaemon.run(argc, argv);
}

#pragma once
// The thread that runs one threaded response's work. Its name is the response's short
// name followed by " (", the id of the creating (handler) thread and ")".

#include "threads/oxThread.h"

class oxThreadedNetResponse;

class oxResponseThread : public oxThread {
public:
    // The response is not owned; the creating thread becomes the parent.
    explicit oxResponseThread(oxThreadedNetResponse* inResponse);
    ~oxResponseThread() override;

    // prepare and execute over the collected request.
    void run() override;
    // Moves a thread error into the response, queues the answer and hands the
    // response back to its handler.
    void postRun() override;

private:
    oxThreadedNetResponse* itsResponse;
};

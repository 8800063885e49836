#pragma once
// What the web server decided at start-up and every connection's handler reads: shared,
// and never changed once the server has started.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "admission/xmlRequestAdmission.h"
#include "admission/xmlRequestBudget.h"
#include "admission/xmlTrustedProxies.h"
#include "admission/xmlUserShare.h"
#include "front/xmlGoneClients.h"
#include "front/xmlOriginCheck.h"
#include "protocols/oxHTTP.h"

struct myHTTPSettings {
    std::string basePath;            // "BasePath", without its last "/"
    bool basicEnabled = false;       // "AuthorizationMethods" names Basic
    bool negotiateEnabled = false;   // integrated authentication (never on this platform)
    std::string documentationPath;   // "doc" in the data directory, empty when missing
    std::string authenticateHeader;  // the "WWW-Authenticate" value of a 401 answer
    uint32_t maxHeaderSizeKB = 16;
    uint32_t maxContentSizeKB = 30720;
    xmlTrustedProxies trustedProxies;  // peers whose forwarding headers are believed
    xmlOriginCheck allowedOrigins;     // pages of other origins that may use Basic credentials
    // The memory of all requests' bodies and trees at once (null: not counted), and the
    // largest tree of one known client's request.
    std::shared_ptr<xmlRequestBudget> requestBudget;
    uint64_t maxRequestTreeBytes = uint64_t{xmlRequestAdmission::kDefaultMaxTreeMB} << 20;
    // The known clients' bodies to come that keep their slots, a share per user (null:
    // no share).
    std::shared_ptr<xmlUserShare> knownUploads;
    // The connections that carry each user's requests, and the share of the slots within
    // which a user's new connections go before strangers' (null: not counted).
    std::shared_ptr<xmlUserShare> userSlots;
    // The requests not relayed because their clients had gone (null: not counted).
    std::shared_ptr<xmlGoneClients> goneClients;

    // The longest line of a request head that the reader takes (oxHTTP::itsBufferSize):
    // "MaxHeaderSize" of 1 to 100 KB, else the reader's default.
    uint32_t lineSize() const {
        return maxHeaderSizeKB >= 1 && maxHeaderSizeKB <= kMostHeaderSizeKB ? maxHeaderSizeKB * 1024
                                                                            : oxHTTP::kDefaultBufferSize;
    }
    // The largest whole head (oxHTTP::itsMaxHeadSize): four lines of the longest length, and
    // never less than the reader's default.
    uint32_t headSize() const { return std::max(oxHTTP::kDefaultMaxHeadSize, 4 * lineSize()); }

    static constexpr uint32_t kMostHeaderSizeKB = 100;
};

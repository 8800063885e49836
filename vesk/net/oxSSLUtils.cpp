#include "net/oxSSLUtils.h"

#include <openssl/crypto.h>

void oxSSLUtils::cleanupThread() { OPENSSL_thread_stop(); }

void oxSSLUtils::cleanupMainThread() {}

#include "util/oxDateFormatSource.h"

#include <atomic>

namespace {

std::uint16_t defaultPreference() { return 1; }

std::atomic<oxDateFormatSource::Provider> gProvider{&defaultPreference};

}  // namespace

std::uint16_t oxDateFormatSource::current() { return gProvider.load(std::memory_order_acquire)(); }

void oxDateFormatSource::setProvider(Provider inProvider) {
    gProvider.store(inProvider ? inProvider : &defaultPreference, std::memory_order_release);
}

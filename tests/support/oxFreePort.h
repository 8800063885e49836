#pragma once
// Daemons under test listen on a loopback port that the system named free a moment
// before they start. Another process may take the port in between: a start that finds
// its port taken is tried again with another one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace oxtest {

// What a daemon of the server frame logs before it ends when its port is taken.
inline constexpr const char* kPortInUseText = "Unable to create endpoint. Port might be in use.";

enum class PortStart { listening, portTaken, failed };

// A loopback TCP port that was free a moment ago.
uint16_t pickFreePort();

// Calls inStart with free ports until a start does not find its port taken, five times
// at most. The port of the start that listens, or 0 when none did.
uint16_t startOnFreePort(const std::function<PortStart(uint16_t inPort)>& inStart);

// Polls until the daemon listens (inListening) or has ended (inEnded), at most for
// inPatience grown by the machine's TimeScale: an end whose log (inLog) names the port as taken is portTaken, any other
// end or the patience running out is failed.
PortStart awaitListening(const std::function<bool()>& inListening, const std::function<bool()>& inEnded,
                         const std::function<std::string()>& inLog, std::chrono::milliseconds inPatience);

}  // namespace oxtest

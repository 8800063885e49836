#pragma once
// The TCP endpoint of every net object connection: right after the TCP connection a short
// handshake runs in which the server offers its RSA public key, the client answers with 64
// random bytes encrypted under it (RSA-OAEP, SHA-1), and from then on both directions run
// through AES-128 in CFB mode (full-block feedback) keyed from those bytes. The handshake
// also settles whether the packet layer compresses (feature byte b3).
//
// Client side: connect runs the handshake at once. Server side: accept hands out the
// connection with the listener's keys and without the handshake; the connection's own
// thread runs acceptHandshake before anything else, so one silent client never stalls the
// accepting thread. Reads and writes before that handshake are refused with 515.
//
// The whole handshake has one deadline, kHandshakeTimeout, not one per read:
// a peer that hands out its bytes slowly is dropped when it is over. A client whose own
// wait ends sooner (setConnectDeadline) ends its handshake then.
//
// The channel is not downgraded silently: when this side wants encryption and the peer
// does not, the handshake fails with 515 unless the setting AllowUnencryptedChannel is on.
// A client pins the server's key when the setting CentralServerKeyPin holds the SHA-256 hex
// of the key text.
//
// A recorded session sent again is refused: the listener's key pair stays the same for
// many connections and the server adds no randomness of its own, so the handshake refuses
// key material that the pair has accepted before (oxSessionKeys). Once that record is full
// the listener makes a new key pair before it hands out the next connection.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/oxRSACryptor.h"
#include "net/oxSecureHeader.h"
#include "net/oxSessionKeys.h"
#include "net/oxTCPEndpoint.h"
#include "util/oxDeadline.h"
#include "util/oxTimer.h"

class oxPreferences;

class oxSecureTCPEndpoint : public oxTCPEndpoint {
public:
    static constexpr int32_t kHandshakeTimeout = 15000;
    static constexpr uint16_t kMaxHandshakeData = 2048;
    static constexpr uint16_t kKeyBits = 2048;
    static constexpr size_t kKeyMaterialSize = 64;
    static constexpr size_t kFeatureEncryption = 2;
    static constexpr size_t kFeatureCompression = 3;

    // The settings of the channel, read at every handshake.
    struct ChannelSettings {
        bool allowUnencrypted = false;  // "AllowUnencryptedChannel"
        std::string keyPin;             // "CentralServerKeyPin": SHA-256 hex of the server key text
    };
    using SettingsSource = std::function<ChannelSettings()>;
    // Installs where the settings come from; an empty function restores the defaults.
    static void setSettingsSource(SettingsSource inSource);
    static ChannelSettings getSettings();
    // The two keys of a preference file (defaults when it cannot be read).
    static ChannelSettings settingsFrom(oxPreferences& inPreferences);

    // Features b0 = 1, b1 = 0, b2 = 1, b3 = inCompression; unbuffered until the handshake ends.
    oxSecureTCPEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs, bool inCompression);
    ~oxSecureTCPEndpoint() override;

    using oxIPEndpoint::connect;
    using oxIPEndpoint::startListen;
    // TCP connect, then the client handshake; a failed handshake closes the endpoint.
    uint16_t connect(const oxIPv6& inAddress, uint16_t inPort) override;
    // A client connect that must end by the deadline: the TCP connect waits at most what
    // is left of it, and so does the handshake where that is shorter than its own bound
    // (kHandshakeTimeout). A step that the deadline ends fails with 258. Before connect.
    void setConnectDeadline(const oxDeadline& inDeadline) { itsConnectDeadline = inDeadline; }
    // Makes the key pair at the first listen (272 when that fails), then listens.
    uint16_t startListen(uint16_t inPort, const oxIPv6& inAddress) override;
    // The next connection with the listener's keys and its record of the sessions they
    // accepted; its handshake is still to run. A full record gets a new key pair first.
    std::unique_ptr<oxNetEndpoint> accept() override;
    std::unique_ptr<oxSecureTCPEndpoint> acceptSecure();
    // Sessions a key pair accepts before the listener makes a new one; before startListen.
    void setSessionCapacity(size_t inSessions) { itsSessionCapacity = inSessions; }
    // The server handshake on a connected endpoint (key pair made when there is none);
    // closes the endpoint when it fails, and getFailure says why. It logs no refusal of
    // its own: a stranger can fail handshakes at will, and the owner counts them.
    uint16_t acceptHandshake() override;
    std::unique_ptr<oxNetEndpoint> newEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs) override;
    uint16_t netWrite(const void* inData, uint32_t inLength) override;
    uint16_t netRead(void* outBuffer, uint32_t& ioLength) override;

    // The feature bytes; after the handshake those agreed with the peer.
    const std::array<uint8_t, 4>& getFeatures() const { return itsFeatures; }
    bool isCompressing() const { return itsFeatures[kFeatureCompression] == 1; }
    bool isEncrypting() const { return itsEncrypting; }
    bool isHandshakePending() const { return itsHandshakePending; }

    // Writes one header (unbuffered while the handshake runs).
    uint16_t writeHeader(const oxSecureHeader& inHeader);
    // Reads one header; 515 for a wrong magic.
    uint16_t readHeader(oxSecureHeader& outHeader);

    oxRSACryptor itsCryptor;

private:
    struct Ciphers;
    class HandshakeDeadline;

    // While the handshake runs: lowers the time-out to what is left of its deadline;
    // false when nothing is left.
    bool capToHandshakeDeadline(int32_t& ioTimeout);
    uint16_t clientHandshake();
    uint16_t serverHandshake();
    // Refuses a channel that ends up without the encryption this side asked for, unless
    // allowed (getFailure says so).
    uint16_t checkDowngrade(bool inWanted, bool inAgreed);
    // Refuses a server key that does not match the pin.
    uint16_t checkServerKey(const std::string& inKeyText);
    // Keys the ciphers when encryption is agreed, and raises the buffer size.
    void setupCiphers();
    // A fresh key pair and an empty record of sessions; false (nothing changed) when no
    // pair can be made.
    bool makeKeyPair();

    std::array<uint8_t, kKeyMaterialSize> itsKeyMaterial{};
    std::array<uint8_t, 4> itsFeatures{1, 0, 1, 0};
    bool itsEncrypting = false;
    bool itsHandshakePending = false;
    bool itsHandshaking = false;
    oxTimer itsHandshakeTimer;
    // The time of the handshake under way: kHandshakeTimeout, or less for a client whose
    // connect deadline ends sooner.
    int32_t itsHandshakeLimit = kHandshakeTimeout;
    oxDeadline itsConnectDeadline;
    std::vector<uint8_t> itsCipherBuffer;
    std::unique_ptr<Ciphers> itsCiphers;
    // The sessions that the key pair has accepted: shared by a listener and the
    // endpoints it accepted with that pair.
    std::shared_ptr<oxSessionKeys> itsSessionKeys;
    size_t itsSessionCapacity = oxSessionKeys::kDefaultCapacity;
};

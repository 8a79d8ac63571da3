#pragma once
// Every constant of the wire protocol in one place, each with why it has its value.
// The phones speak exactly these numbers and strings: change none of them alone.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavro::wire {

// Frame header: the body length as an unsigned 32-bit big-endian integer.
inline constexpr std::size_t kFrameHeaderSize = 4;
// Largest body we accept: an 8 MiB upload payload plus room for the sealed overhead.
inline constexpr std::uint32_t kMaxFrameLength = 8'388'672;
// A receive buffer starts this small and grows only as bytes really arrive, so a
// peer that announces a large frame and sends nothing costs next to nothing.
inline constexpr std::size_t kInitialReceiveBuffer = 64 * 1024;

// Sealed body = AES-GCM ciphertext of (type byte + payload) followed by the tag.
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kTypeSize = 1;
inline constexpr std::size_t kSealedOverhead = kTypeSize + kTagSize;
// Largest payload one data frame can carry under the receive limit.
inline constexpr std::size_t kMaxUploadPayload = kMaxFrameLength - kSealedOverhead;

// Frame types inside a sealed body.
inline constexpr std::uint8_t kFrameMessage = 1; // UTF-8 JSON of one message
inline constexpr std::uint8_t kFrameData = 2;    // the next raw bytes of the upload

// AES-256-GCM: 32-byte keys, 12-byte nonces of four zero bytes then the 64-bit counter.
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;

// P-256: uncompressed X9.63 public key (0x04 || X || Y); the shared secret is X.
inline constexpr std::size_t kPublicKeySize = 65;
inline constexpr std::uint8_t kUncompressedPointTag = 0x04;
inline constexpr std::size_t kSharedSecretSize = 32;

// Nonces carried in messages: "hello"/"hello_ok" contribute 32 fresh bytes each
// to the session salt; the pairing box is sealed under a 12-byte GCM nonce.
inline constexpr std::size_t kHelloNonceSize = 32;
inline constexpr std::size_t kPairNonceSize = 12;

// HKDF-SHA256 labels. The pairing salt is shared with the phone app at build time.
inline constexpr std::string_view kPairingSalt = "quxel-bond-w9";
inline constexpr std::string_view kPairingInfo = "pair";
inline constexpr std::string_view kSendInfo = "tavro-s2c-v1";    // Mac to phone
inline constexpr std::string_view kReceiveInfo = "tavro-c2s-v1"; // phone to Mac

// Before the peer is known: the first frame is a small JSON handshake, and
// nothing larger is read.
inline constexpr std::uint32_t kMaxPlainFrame = 65'536;
// "hello" carries only the phone's id, which travels in the clear: until its
// first sealed frame opens, a peer may not make the Mac hold a whole data
// frame. 1 MiB still takes a "check" of some 15,000 hashes.
inline constexpr std::uint32_t kMaxFirstSealedFrame = 1'048'576;
// Hashes answered from one "check"; the rest of a longer list is ignored, so
// one message costs the index a bounded lookup.
inline constexpr std::size_t kMaxChecked = 500;

} // namespace tavro::wire

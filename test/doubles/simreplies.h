#pragma once

// Payloads of the simulated device's replies to the host's commands, built
// byte by byte from the reply layouts (all multi-byte values little-endian),
// and the small part of the protobuf wire format that the client-id and
// network-mutex exchanges need. The payloads are framed by simframing.h.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velnor::sim {

// Networks the replies travel on.
namespace netid {
inline constexpr uint16_t Arvex = 0;
inline constexpr uint16_t Main51 = 11;
inline constexpr uint16_t ResetStatus = 54;
inline constexpr uint16_t ReadSettings = 60;
inline constexpr uint16_t LogicalDiskInformation = 187;
inline constexpr uint16_t ExtendedCommand = 240;
inline constexpr uint16_t DeviceStatus = 513;
} // namespace netid

// One-byte commands the simulated device knows by name.
namespace command {
inline constexpr uint8_t EnableNetworkCommunication = 0x07;
inline constexpr uint8_t NetworkCommunicationKeepAlive = 0x09;
inline constexpr uint8_t RequestSerialNumber = 0xA1;
inline constexpr uint8_t GetMainVersion = 0xA3;
inline constexpr uint8_t SetSettings = 0xA4;
inline constexpr uint8_t SaveSettings = 0xA6;
inline constexpr uint8_t UpdateLEDState = 0xA7;
inline constexpr uint8_t SetDefaultSettings = 0xA8;
inline constexpr uint8_t GetSecondaryVersion = 0xA9;
inline constexpr uint8_t GetHardwareInfo = 0xB7;
inline constexpr uint8_t GetLogicalDiskInfo = 0xBB;
inline constexpr uint8_t RequestStatusUpdate = 0xBC;
inline constexpr uint8_t ReadSettings = 0xC7;
inline constexpr uint8_t ExtendedCommand = 0xF0;
} // namespace command

namespace extended {
inline constexpr uint16_t GenericReturn = 0x00;
inline constexpr uint16_t GetComponentVersions = 0x1A;
inline constexpr uint16_t LiveData = 0x35;
inline constexpr uint16_t ProtobufAPI = 0x41;
} // namespace extended

struct AppVersion {
	uint8_t major = 0;
	uint8_t minor = 0;
};

// One 16-byte entry of the component-versions reply.
struct ComponentVersionEntry {
	bool valid = true;        // byte 0
	uint8_t entryByte1 = 0;   // byte 1
	uint8_t entryByte2 = 0;   // byte 2
	uint8_t entryByte3 = 0;   // byte 3
	uint32_t identifier = 0;  // bytes 4..7
	uint32_t version = 0;     // bytes 8..11
	uint32_t entryWord12 = 0; // bytes 12..15
};

// Reply to GetHardwareInfo, 11 bytes with the command byte.
struct HardwareInfoFields {
	uint8_t replyByte1 = 0;
	uint32_t replyWord2 = 0;
	uint8_t replyByte6 = 0;
	uint8_t replyByte7 = 0;
	uint8_t replyByte8 = 0;
	uint8_t revisionMajor = 1;
	uint8_t revisionMinor = 0;
};

// Reply to GetLogicalDiskInfo, 14 bytes; the disk holds
// replyWord2 x replyWord10 bytes.
struct LogicalDiskInfoFields {
	uint16_t connected = 1;
	uint32_t replyWord2 = 0;
	uint32_t replyWord6 = 0;
	uint32_t replyWord10 = 0;
};

// The 32-bit number of a serial text: six base-36 characters, or decimal
// digits when the text starts with two of them (or is one digit). 0 when the
// text is neither.
uint32_t serialNumberFromText(const std::string& serial);

std::vector<uint8_t> main51Reply(uint8_t commandByte, const std::vector<uint8_t>& data = {});
// [A1][u32 serial][u32 0], then the MAC (6 bytes) and the board serial
// (16 bytes) when given; a board serial without a MAC sends a zero MAC.
std::vector<uint8_t> serialNumberReply(uint32_t serial, const std::optional<std::array<uint8_t, 6>>& mac,
                                       const std::optional<std::array<uint8_t, 16>>& boardSerial);
std::vector<uint8_t> mainVersionReply(AppVersion version);
// [A9], then per entry [present][major][minor].
std::vector<uint8_t> secondaryVersionsReply(const std::vector<std::optional<AppVersion>>& versions);
std::vector<uint8_t> hardwareInfoReply(const HardwareInfoFields& fields);
std::vector<uint8_t> logicalDiskInfoReply(const LogicalDiskInfoFields& fields);

// [result][9 bytes the host skips][image].
std::vector<uint8_t> settingsReply(uint8_t resultCode, const std::vector<uint8_t>& image);
// A settings image as the host reads it: [u16 version][4 header bytes][structure].
std::vector<uint8_t> makeSettingsImage(const std::vector<uint8_t>& structure, uint16_t version = 5);

// [u16 id][u16 body length][body], sent on NetID 240.
std::vector<uint8_t> extendedReply(uint16_t id, const std::vector<uint8_t>& body);
// The generic answer: extended id 0 naming the command answered and its code.
std::vector<uint8_t> genericReturnReply(uint16_t answeredCommand, int32_t returnCode);
std::vector<uint8_t> componentVersionsReply(const std::vector<ComponentVersionEntry>& entries);
// The status record of a live-data request: [u32 version 1][u32 command 0 (result)]
// [u32 handle][u32 command answered][u32 status].
std::vector<uint8_t> liveDataResultReply(uint32_t handle, uint32_t answeredCommand, uint32_t status);

// Protobuf wire format, as far as these exchanges need it.
namespace proto {

inline constexpr uint32_t ProtoIdNetworkMutex = 3;
inline constexpr uint32_t ProtoIdGetClientId = 4;
inline constexpr uint32_t ApiCommandGet = 1;
inline constexpr uint32_t ApiCommandPut = 2;

void appendVarint(std::vector<uint8_t>& out, uint64_t value);
// Reads a varint at `at`, advancing it; empty when it runs past the end or
// is longer than ten bytes.
std::optional<uint64_t> readVarint(const std::vector<uint8_t>& bytes, size_t& at);

// A request of ExtendedCommand ProtobufAPI: [varint h][header][varint m][body].
struct Request {
	uint32_t protoId = 0;
	std::optional<uint32_t> apiCommand;
	std::vector<uint8_t> body;
};
std::optional<Request> parseRequest(const std::vector<uint8_t>& payload);

struct NetworkMutexFields {
	std::vector<uint16_t> networks;
	std::optional<uint32_t> clientId;
	std::optional<uint32_t> priority;
	std::optional<uint32_t> ttl;
	std::optional<uint32_t> type;
	bool global = false;
	bool release = false;
	std::optional<uint32_t> event; // Released 0, Expired 1, Preempted 2, Queued 3, Acquired 4
};
std::optional<NetworkMutexFields> parseNetworkMutex(const std::vector<uint8_t>& body);
std::vector<uint8_t> encodeNetworkMutex(const NetworkMutexFields& fields);

// Extended replies with id 0x41 carrying [varint h][header][varint m][body].
std::vector<uint8_t> clientIdReply(std::optional<uint32_t> clientId);
std::vector<uint8_t> networkMutexReply(const NetworkMutexFields& fields);

} // namespace proto

} // namespace velnor::sim

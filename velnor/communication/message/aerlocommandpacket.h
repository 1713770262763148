#pragma once

#include "velnor/communication/message/message.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velnor {

// A fixed-point value of the device's script engine, sent as its 8 bytes.
struct ScrivoFixedPointValue {
	std::array<uint8_t, 8> bytes{};
};

namespace Aerlo {

enum class SignalType : uint16_t {
	SleepRequest = 0x6D,
	VINEnabled = 0x7D,
};

// One capture the wireless module holds for upload, as the module sends it:
//   0 u16 captureWord, 2 captureFlags (bits 0-3 flags, bits 4-6 uploads - 1,
//   bit 7 upload stack overflowed), 3 captureNibble (bits 0-3), 4 u32
//   captureValue, 18 and 28 two upload entries of 10 bytes: [u32 first]
//   [u32 second][bit 0: present][1 byte].
struct CaptureInfo {
	static constexpr size_t Size = 38;
	static constexpr size_t UploadEntries = 2;

	std::array<uint8_t, Size> bytes{};

	uint16_t captureWord() const;
	uint8_t captureFlags() const { return bytes[2]; }
	uint8_t captureNibble() const { return bytes[3] & 0x0F; }
	uint32_t captureValue() const;
	bool overflowed() const { return captureFlags() & 0x80; }
	// What the capture claims, 1 to 8; only two entries exist.
	unsigned uploadCount() const { return ((captureFlags() >> 4) & 7) + 1; }
	bool uploadPresent(size_t entry) const { return bytes[UploadOffset(entry) + 8] & 0x01; }
	uint32_t uploadFirst(size_t entry) const;
	uint32_t uploadSecond(size_t entry) const;

private:
	static size_t UploadOffset(size_t entry) { return 18 + 10 * entry; }
};

// The module's state, the content of a GetAll reply.
struct ModuleStatus {
	uint8_t statusFlags = 0; // bit 0: the module asks to let the device sleep
	uint16_t sleepValue = 0;
	std::vector<CaptureInfo> captures;
	uint8_t vinFlags = 0; // bit 0: a VIN is available
};

// The module's answer to one request record.
class ResponseMessage : public Message {
public:
	ResponseMessage() : Message(Type::AerloCommandResponse) {}

	bool success = true;
	// The record word of the request answered.
	std::optional<uint16_t> responseTo;
	std::optional<uint32_t> value;
	std::optional<ModuleStatus> status;
	std::optional<std::string> vin;
};

// Request records for the wireless module, sent as the arguments of
// Command::AerloCommand, and the decoder of its replies (NetID AERLO_COMMAND).
// Records are [u16 record word][u16 body length][body], little-endian.
class CommandPacket {
public:
	enum class Command : uint16_t {
		GetAll = 0x0010,
		ClearUploads = 0x0011,
		SetSignal = 0x0012,
		GetSignal = 0x0013,
		Result = 0x0014, // replies only
		GetVIN = 0x0016,
	};

	struct GetAllHeader {
		static std::vector<uint8_t> Encode();
	};
	struct ClearUploads {
		// One mask byte per capture: bit j for its upload entry j.
		static std::vector<uint8_t> Encode(const std::vector<uint8_t>& uploadMasks);
	};
	struct SetSignal {
		static std::vector<uint8_t> Encode(SignalType signal, ScrivoFixedPointValue value);
	};
	struct GetSignal {
		static std::vector<uint8_t> Encode(SignalType signal);
	};
	struct GetVIN {
		static std::vector<uint8_t> Encode();
	};

	// Null for a record too short for its word, or of a word no reply has.
	static std::shared_ptr<ResponseMessage> DecodeToMessage(const std::vector<uint8_t>& bytes);
};

} // namespace Aerlo
} // namespace velnor

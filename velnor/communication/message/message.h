#pragma once

#include "velnor/communication/message/network.h"

#include <cstdint>
#include <vector>

namespace velnor {

class RawMessage;

// Root of every decoded and every transmitted message; messages travel as std::shared_ptr<Message>.
class Message {
public:
	// Values below 0x8000 are bus traffic; internal kinds have bit 15 set.
	enum class Type : uint16_t {
		Frame = 0,
		CANError = 0x100,

		// Carried by no message: the wildcard of a filter.
		Invalid = 0x8000,
		RawMessage = 0x8001,
		ReadSettings = 0x8002,
		ResetStatus = 0x8003,
		DeviceVersion = 0x8004,
		Main51 = 0x8005,
		FlexRayControl = 0x8006,
		EthernetPhyRegister = 0x8007,
		LogicalDiskInfo = 0x8008,
		ExtendedResponse = 0x8009,
		AerloCommandResponse = 0x800A,
		ScriptStatus = 0x800B,
		ComponentVersions = 0x800C,
		SupportedFeatures = 0x800D,
		GenericBinaryStatus = 0x800E,
		LiveData = 0x800F,
		HardwareInfo = 0x8010,
		TC10Status = 0x8011,
		AppError = 0x8012,
		GPTPStatus = 0x8013,
		EthernetStatus = 0x8014,
		LogData = 0x8015,
		NetworkMutex = 0x8016,
		ClientId = 0x8017,
	};

	explicit Message(Type messageType) : type(messageType) {}
	virtual ~Message() = default;

	// The message with its network and bytes, or null for one without them.
	// Filters ask this of every message the read thread dispatches, where a
	// dynamic_cast would walk the class tree and compare its names each time.
	virtual const RawMessage* asRawMessage() const { return nullptr; }

	Type type;
	// Bus traffic: nanoseconds since 2007-01-01 00:00 UTC; 0 when not set.
	uint64_t timestamp = 0;
};

// A message that belongs to a network and carries payload bytes; by itself, an undecoded packet.
class RawMessage : public Message {
public:
	RawMessage() : Message(Type::RawMessage) {}

	const RawMessage* asRawMessage() const override { return this; }

	Network network;
	std::vector<uint8_t> data;

protected:
	explicit RawMessage(Type messageType) : Message(messageType) {}
};

// Base of every bus frame.
class Frame : public RawMessage {
public:
	Frame() : RawMessage(Type::Frame) {}

	// User tag carried in the device's frame records.
	uint16_t description = 0;
	// The device's own transmission, echoed back.
	bool transmitted = false;
	// The device flagged the frame as erroneous.
	bool error = false;
};

} // namespace velnor

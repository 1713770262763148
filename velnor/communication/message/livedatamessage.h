#pragma once

#include "velnor/communication/message/message.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// The command word of a live-data request or reply.
enum class LiveDataCommand : uint32_t {
	Result = 0,
	Subscribe = 1,
	Unsubscribe = 2,
	Response = 3,
	ClearAll = 4,
	SetValue = 5,
};

// The status word of a Result.
enum class LiveDataStatus : uint32_t {
	Success = 0,
	Failure = 1,
	InvalidHandle = 2,
	InvalidHandleAlso = 3,
	MaxSignalsReached = 4,
};

// A signal the device computes; the device defines what the bytes mean.
struct LiveDataSignal {
	std::array<uint8_t, 14> bytes{};
};

// One value: signed fixed point with 32 fractional bits.
struct LiveDataValue {
	// As the device sends it; never sent by the library.
	uint32_t header = 0;
	int64_t value = 0;
};

// Every live-data message travels on EXTENDED_COMMAND.
class LiveDataMessage : public RawMessage {
public:
	LiveDataMessage() : RawMessage(Type::LiveData) { network = Network(Network::NetID::EXTENDED_COMMAND); }

	// 0: none yet; a subscribe or set-value request then gets a new one.
	uint32_t handle = 0;
	LiveDataCommand command = LiveDataCommand::Result;
};

class LiveDataCommandMessage : public LiveDataMessage {
public:
	// Passed to the device as they are.
	uint32_t parameterA = 0;
	uint32_t parameterB = 0;
	std::vector<std::shared_ptr<LiveDataSignal>> signals;
};

class LiveDataSetValueMessage : public LiveDataMessage {
public:
	std::vector<std::shared_ptr<LiveDataSignal>> signals;
	// One per signal, in the same order.
	std::vector<std::shared_ptr<LiveDataValue>> values;
};

class LiveDataStatusMessage : public LiveDataMessage {
public:
	// The command this answers.
	uint32_t requestedCommand = 0;
	LiveDataStatus status = LiveDataStatus::Success;
};

class LiveDataValueMessage : public LiveDataMessage {
public:
	// As many values as the device announced.
	uint32_t count = 0;
	std::vector<std::shared_ptr<LiveDataValue>> values;
};

} // namespace velnor

/*
 * Builds live-data requests and reads the replies to them. Encoding picks a builder by the
 * message's command, makes its checks first and only then fills a zeroed buffer from Request, so a
 * refused message leaves the output buffer and the handle as they were. Decoding checks id and
 * version, then chooses a status or a value message by the reply's command. Failures in both
 * directions go through Fail, which raises an Error event when there is a reporter, and end in
 * false or null.
 */
#include "velnor/communication/message/hardwarelivedatapacket.h"

#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/livedatautil.h"

#include <algorithm>
#include <limits>

namespace velnor {

namespace {

using Type = APIEvent::Type;

constexpr uint8_t CommandLongForm = 0x0B;
constexpr uint8_t ExtendedCommandByte = 0xF0;
constexpr uint16_t LiveDataId = 0x35;
constexpr uint32_t Version = 1;
// Bytes before the body: form, u16 length, command, u16 id, u16 body length.
constexpr size_t RequestHeaderSize = 8;
// The command long length counts the body and ten more bytes.
constexpr size_t LengthExtra = 10;
// Keeps body + 10 within the u16 length field: 65535 - 10 = 65525 bytes.
constexpr size_t MaxBody = std::numeric_limits<uint16_t>::max() - LengthExtra;
constexpr size_t SignalSize = 14;
// 14 signal bytes, a u16 value size, two bytes left zero and a 64-bit value: 14 + 2 + 2 + 8 = 26.
constexpr size_t SetValueEntrySize = 26;
constexpr uint16_t ValueSize = 8;
constexpr size_t ReplyHeaderSize = 16;
constexpr size_t ResultSize = 24;
constexpr size_t ResponseFixedSize = 20;
constexpr size_t ValueEntrySize = 12;

// Returns false so that an encoder can report and refuse in one statement; without a reporter the
// refusal is silent.
bool Fail(const EventReporter& report, Type type) {
	if (report)
		report(type, APIEvent::Severity::Error);
	return false;
}

std::shared_ptr<Message> Refuse(const EventReporter& report, Type type) {
	Fail(report, type);
	return nullptr;
}

// [0B][u16 B + 10][F0][u16 0x35][u16 B][u32 version][u32 command], the rest of
// the body zero for the caller to fill.
std::vector<uint8_t> Request(LiveDataCommand command, size_t body) {
	// The length at byte 1 is the whole request plus two: one subscribed signal makes B = 38, a
	// request of 46 bytes and a length of 48.
	std::vector<uint8_t> bytes(RequestHeaderSize + body, 0);
	bytes[0] = CommandLongForm;
	littleendian::Write(bytes, 1, uint16_t(body + LengthExtra));
	bytes[3] = ExtendedCommandByte;
	littleendian::Write(bytes, 4, LiveDataId);
	littleendian::Write(bytes, 6, uint16_t(body));
	littleendian::Write(bytes, 8, Version);
	littleendian::Write(bytes, 12, uint32_t(command));
	return bytes;
}

bool AnyNull(const auto& entries) {
	return std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return !entry; });
}

bool EncodeSubscribe(LiveDataCommandMessage& message, std::vector<uint8_t>& bytes, const EventReporter& report) {
	const size_t n = message.signals.size();
	if (n == 0)
		return Fail(report, Type::LiveDataInvalidArgument);
	if (AnyNull(message.signals))
		return Fail(report, Type::RequiredParameterNull);
	// Dividing gives the largest count that fits, (65525 - 24) / 14 = 4678, and also keeps the
	// uint16_t casts in Request from truncating.
	if (n > (MaxBody - 24) / SignalSize)
		return Fail(report, Type::MessageMaxLengthExceeded);
	// A handle of zero stands for none. The new one stays in the message, where the caller can
	// read it for a later unsubscribe.
	if (message.handle == 0)
		message.handle = LiveDataUtil::getNewHandle();
	bytes = Request(LiveDataCommand::Subscribe, 24 + SignalSize * n);
	littleendian::Write(bytes, 16, message.handle);
	littleendian::Write(bytes, 20, uint32_t(n));
	littleendian::Write(bytes, 24, message.parameterA);
	littleendian::Write(bytes, 28, message.parameterB);
	// Signals start at 32, after the 8-byte request header and 24 fixed body bytes; the second one
	// is at 46.
	for (size_t i = 0; i < n; i++)
		std::copy(message.signals[i]->bytes.begin(), message.signals[i]->bytes.end(),
		          bytes.begin() + static_cast<std::ptrdiff_t>(32 + SignalSize * i));
	return true;
}

bool EncodeSetValue(LiveDataSetValueMessage& message, std::vector<uint8_t>& bytes, const EventReporter& report) {
	const size_t n = message.signals.size();
	// Values pair with signals by index; surplus values are allowed and neither checked nor sent.
	if (n == 0 || message.values.size() < n)
		return Fail(report, Type::LiveDataInvalidArgument);
	if (AnyNull(message.signals) ||
	    std::any_of(message.values.begin(), message.values.begin() + static_cast<std::ptrdiff_t>(n),
	                [](const auto& value) { return !value; }))
		return Fail(report, Type::RequiredParameterNull);
	if (n > (MaxBody - 16) / SetValueEntrySize)
		return Fail(report, Type::MessageMaxLengthExceeded);
	if (message.handle == 0)
		message.handle = LiveDataUtil::getNewHandle();
	bytes = Request(LiveDataCommand::SetValue, 16 + SetValueEntrySize * n);
	littleendian::Write(bytes, 16, message.handle);
	littleendian::Write(bytes, 20, uint32_t(n));
	for (size_t i = 0; i < n; i++) {
		const size_t at = 24 + SetValueEntrySize * i;
		std::copy(message.signals[i]->bytes.begin(), message.signals[i]->bytes.end(),
		          bytes.begin() + static_cast<std::ptrdiff_t>(at));
		// The two bytes after the value size stay zero from Request, so the value starts 18 bytes
		// into the entry: at 42 for the first.
		littleendian::Write(bytes, at + SignalSize, ValueSize);
		littleendian::Write(bytes, at + SignalSize + 4, uint64_t(message.values[i]->value));
	}
	return true;
}

} // namespace

bool HardwareLiveDataPacket::EncodeFromMessage(LiveDataMessage& message, std::vector<uint8_t>& bytes,
                                               const EventReporter& report) {
	switch (message.command) {
		case LiveDataCommand::Subscribe: {
			// The command alone does not prove the object's type; a message whose class does not
			// match is refused instead of being read as the wrong type.
			auto* subscribe = dynamic_cast<LiveDataCommandMessage*>(&message);
			return subscribe ? EncodeSubscribe(*subscribe, bytes, report) : Fail(report, Type::MessageFormattingError);
		}
		case LiveDataCommand::SetValue: {
			auto* setValue = dynamic_cast<LiveDataSetValueMessage*>(&message);
			return setValue ? EncodeSetValue(*setValue, bytes, report) : Fail(report, Type::MessageFormattingError);
		}
		case LiveDataCommand::Unsubscribe:
			bytes = Request(LiveDataCommand::Unsubscribe, 12);
			littleendian::Write(bytes, 16, message.handle);
			return true;
		case LiveDataCommand::ClearAll:
			bytes = Request(LiveDataCommand::ClearAll, 12);
			return true;
		default:
			return Fail(report, Type::LiveDataInvalidCommand);
	}
}

std::shared_ptr<Message> HardwareLiveDataPacket::DecodeToMessage(const std::vector<uint8_t>& bytes,
                                                                 const EventReporter& report) {
	// Covers the reads up to the handle at bytes 12 to 15; the cases below check the size again
	// before reading further.
	if (bytes.size() < ReplyHeaderSize)
		return Refuse(report, Type::RequiredParameterNull);
	if (littleendian::Read<uint16_t>(bytes, 0) != LiveDataId)
		return Refuse(report, Type::LiveDataInvalidCommand);
	if (littleendian::Read<uint32_t>(bytes, 4) != Version)
		return Refuse(report, Type::LiveDataVersionMismatch);
	const uint32_t handle = littleendian::Read<uint32_t>(bytes, 12);
	switch (LiveDataCommand(littleendian::Read<uint32_t>(bytes, 8))) {
		case LiveDataCommand::Result: {
			if (bytes.size() < ResultSize)
				return Refuse(report, Type::RequiredParameterNull);
			auto status = std::make_shared<LiveDataStatusMessage>();
			status->handle = handle;
			status->command = LiveDataCommand::Result;
			status->requestedCommand = littleendian::Read<uint32_t>(bytes, 16);
			status->status = LiveDataStatus(littleendian::Read<uint32_t>(bytes, 20));
			return status;
		}
		case LiveDataCommand::Response: {
			if (bytes.size() < ResponseFixedSize)
				return Refuse(report, Type::RequiredParameterNull);
			// The bytes received bound the count before memory is reserved: 44 bytes hold (44 -
			// 20) / 12 = 2 entries, so a count of 3 is refused.
			const uint32_t count = littleendian::Read<uint32_t>(bytes, 16);
			// Divided rather than multiplied, so a large count cannot wrap.
			if (count > (bytes.size() - ResponseFixedSize) / ValueEntrySize)
				return Refuse(report, Type::RequiredParameterNull);
			auto values = std::make_shared<LiveDataValueMessage>();
			values->handle = handle;
			values->command = LiveDataCommand::Response;
			values->count = count;
			values->values.reserve(count);
			for (size_t i = 0; i < count; i++) {
				const size_t at = ResponseFixedSize + ValueEntrySize * i;
				auto value = std::make_shared<LiveDataValue>();
				value->header = littleendian::Read<uint32_t>(bytes, at);
				value->value = static_cast<int64_t>(littleendian::Read<uint64_t>(bytes, at + 4));
				values->values.push_back(std::move(value));
			}
			return values;
		}
		default:
			return Refuse(report, Type::LiveDataInvalidCommand);
	}
}

} // namespace velnor

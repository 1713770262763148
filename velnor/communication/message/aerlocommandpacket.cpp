/*
 * Builds little-endian request records and decodes reply records into a ResponseMessage. The
 * encoders assemble a body and pass it to Record, which puts the word and length in front.
 * DecodeToMessage goes the other way: it picks a layout by the record word, checks the size that
 * layout needs and fills only the matching optional fields. GetAll replies, whose length varies,
 * go through DecodeStatus, and the CaptureInfo accessors read the copied captures later on demand.
 */
#include "velnor/communication/message/aerlocommandpacket.h"

#include "velnor/communication/message/littleendian.h"

#include <algorithm>

namespace velnor::Aerlo {

namespace {

namespace le = littleendian;

constexpr size_t HeaderSize = 4;
constexpr size_t GetAllMinimum = 10;
constexpr size_t GetSignalMinimum = 14;
constexpr size_t ResultMinimum = 8;
constexpr size_t GetVINMinimum = 22;
constexpr size_t GetAllBodySize = 6;
constexpr size_t GetVINBodySize = 18;

// The length counts the body alone and has 16 bits, so a body must stay within 65535 bytes.
// GetSignal for SleepRequest gives 13 00 02 00 6D 00.
std::vector<uint8_t> Record(CommandPacket::Command word, const std::vector<uint8_t>& body) {
	std::vector<uint8_t> record;
	le::Append<uint16_t>(record, uint16_t(word));
	le::Append<uint16_t>(record, uint16_t(body.size()));
	record.insert(record.end(), body.begin(), body.end());
	return record;
}

// The caller must have checked for GetAllMinimum bytes, as the fixed fields are read without a
// test.
std::optional<ModuleStatus> DecodeStatus(const std::vector<uint8_t>& bytes) {
	ModuleStatus status;
	status.statusFlags = bytes[5];
	status.sleepValue = le::Read<uint16_t>(bytes, 6);
	const size_t count = le::Read<uint16_t>(bytes, 8);
	const size_t capturesEnd = GetAllMinimum + CaptureInfo::Size * count;
	// Checked before the resize, so a large count cannot allocate more than the record really
	// carries. Two captures end at 10 + 2 * 38 = 86, and the VIN flags then need 88 bytes.
	if (bytes.size() < capturesEnd)
		return std::nullopt;
	status.captures.resize(count);
	for (size_t i = 0; i < count; i++) {
		const auto from = bytes.begin() + std::ptrdiff_t(GetAllMinimum + CaptureInfo::Size * i);
		std::copy(from, from + CaptureInfo::Size, status.captures[i].bytes.begin());
	}
	// The VIN flags are followed by one more byte the host does not read.
	status.vinFlags = bytes.size() >= capturesEnd + 2 ? bytes[capturesEnd] : 0;
	return status;
}

} // namespace

uint16_t CaptureInfo::captureWord() const {
	return le::Read<uint16_t>(bytes, 0);
}

uint32_t CaptureInfo::captureValue() const {
	return le::Read<uint32_t>(bytes, 4);
}

uint32_t CaptureInfo::uploadFirst(size_t entry) const {
	// Entry 0 starts at 18 and entry 1 at 28. The entry must be below UploadEntries, even when
	// uploadCount claims more, because entry 2 would start at 38, past the end of the array.
	return le::Read<uint32_t>(bytes, UploadOffset(entry));
}

uint32_t CaptureInfo::uploadSecond(size_t entry) const {
	return le::Read<uint32_t>(bytes, UploadOffset(entry) + 4);
}

std::vector<uint8_t> CommandPacket::GetAllHeader::Encode() {
	return Record(Command::GetAll, std::vector<uint8_t>(GetAllBodySize, 0));
}

std::vector<uint8_t> CommandPacket::ClearUploads::Encode(const std::vector<uint8_t>& uploadMasks) {
	return Record(Command::ClearUploads, uploadMasks);
}

std::vector<uint8_t> CommandPacket::SetSignal::Encode(SignalType signal, ScrivoFixedPointValue value) {
	std::vector<uint8_t> body;
	le::Append<uint16_t>(body, uint16_t(signal));
	body.insert(body.end(), value.bytes.begin(), value.bytes.end());
	return Record(Command::SetSignal, body);
}

std::vector<uint8_t> CommandPacket::GetSignal::Encode(SignalType signal) {
	std::vector<uint8_t> body;
	le::Append<uint16_t>(body, uint16_t(signal));
	return Record(Command::GetSignal, body);
}

std::vector<uint8_t> CommandPacket::GetVIN::Encode() {
	return Record(Command::GetVIN, std::vector<uint8_t>(GetVINBodySize, 0));
}

std::shared_ptr<ResponseMessage> CommandPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	if (bytes.size() < HeaderSize)
		return nullptr;
	auto message = std::make_shared<ResponseMessage>();
	const auto word = Command(le::Read<uint16_t>(bytes, 0));
	switch (word) {
		case Command::GetAll:
			if (bytes.size() < GetAllMinimum)
				return nullptr;
			message->status = DecodeStatus(bytes);
			if (!message->status)
				return nullptr;
			break;
		case Command::GetSignal:
			if (bytes.size() < GetSignalMinimum)
				return nullptr;
			// The value occupies bytes 10 to 13, hence the minimum of 14.
			message->value = le::Read<uint32_t>(bytes, 10);
			break;
		case Command::Result:
			if (bytes.size() < ResultMinimum)
				return nullptr;
			// A Result names the request it answers in its body, so it returns here, before the
			// shared ending would overwrite responseTo with the Result word.
			message->responseTo = le::Read<uint16_t>(bytes, 4);
			message->success = le::Read<uint16_t>(bytes, 6) != 0;
			return message;
		case Command::GetVIN: {
			if (bytes.size() < GetVINMinimum)
				return nullptr;
			const auto text = bytes.begin() + HeaderSize;
			// The text ends at the first zero byte, or at the end of the record if there is none.
			message->vin = std::string(text, std::find(text, bytes.end(), uint8_t(0)));
			break;
		}
		default:
			return nullptr;
	}
	// These replies repeat the word of their request, so it serves as responseTo; success keeps
	// its default of true.
	message->responseTo = uint16_t(word);
	return message;
}

} // namespace velnor::Aerlo

// Feeds arbitrary receive records to every bus codec, and encodes again what
// they decode: no input may read outside the record or yield a message that
// contradicts the record's limits.
#include "fuzz/fuzzcheck.h"
#include "velnor/communication/message/hardwarecanpacket.h"
#include "velnor/communication/message/hardwareethernetpacket.h"
#include "velnor/communication/message/hardwareflexraypacket.h"
#include "velnor/communication/message/hardwarelinpacket.h"
#include "velnor/communication/message/receiveheader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using fuzz::Check;

const velnor::EventReporter IgnoreEvents = [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {};

void FuzzCAN(const std::vector<uint8_t>& record) {
	auto message = velnor::HardwareCANPacket::DecodeToMessage(record);
	// A record too short for the receive header must give no message at all; a longer one may also
	// give none, or one that is not a CAN frame, which the cast below turns into null.
	if (record.size() < velnor::ReceiveHeader::Size) {
		Check(message == nullptr);
		return;
	}
	auto frame = std::dynamic_pointer_cast<velnor::CANMessage>(message);
	if (!frame)
		return;
	Check(frame->data.size() <= 64);
	// Extended identifiers have 29 bits, standard ones 11.
	Check(frame->arbitrationId <= (frame->extended ? 0x1FFFFFFFu : 0x7FFu));
	std::vector<uint8_t> out;
	// The result is left unchecked; the call only exercises the encoder on whatever was decoded.
	velnor::HardwareCANPacket::EncodeFromMessage(*frame, out, IgnoreEvents);
}

void FuzzLIN(const std::vector<uint8_t>& record) {
	auto message = velnor::HardwareLINPacket::DecodeToMessage(record);
	if (!message)
		return;
	Check(message->data.size() <= 8);
	std::vector<uint8_t> out;
	// A message whose kind was decoded must also encode; NotSet is left out.
	if (message->kind != velnor::LINMessageKind::NotSet)
		Check(velnor::HardwareLINPacket::EncodeFromMessage(*message, out, IgnoreEvents));
}

void FuzzFlexRay(const std::vector<uint8_t>& record) {
	auto message = velnor::HardwareFlexRayPacket::DecodeToMessage(record);
	if (!message)
		return;
	Check(message->data.size() <= 254);
	// Payload bytes must come from the record behind 28 other bytes, so 254 bytes need a record of
	// at least 282. An empty payload is accepted at any record size.
	Check(message->data.empty() || message->data.size() + 28 <= record.size());
	std::vector<uint8_t> out;
	// The FlexRay encoder has to refuse every decoded message, hence the negation.
	Check(!velnor::HardwareFlexRayPacket::EncodeFromMessage(*message, out, IgnoreEvents));
}

void FuzzEthernet(const std::vector<uint8_t>& record) {
	auto message = velnor::HardwareEthernetPacket::DecodeToMessage(record);
	if (!message)
		return;
	// A frame check sequence is kept apart from the data, so its 4 bytes are added: 60 data bytes
	// with one need a record of 92.
	Check(message->data.size() + (message->fcs ? 4 : 0) + 28 <= record.size());
	std::vector<uint8_t> out;
	velnor::HardwareEthernetPacket::EncodeFromMessage(*message, out, IgnoreEvents);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	// The copy has exactly the input's size, so that a read past the record can be caught.
	const std::vector<uint8_t> record(data, data + size);
	FuzzCAN(record);
	FuzzLIN(record);
	FuzzFlexRay(record);
	FuzzEthernet(record);
	return 0;
}

// Feeds arbitrary device bytes to every decoder of the internal replies, the
// status messages and the FlexRay control reply, and checks that what they
// decode stays within the bytes they were given.
#include "fuzz/fuzzcheck.h"
#include "velnor/communication/message/clientidmessage.h"
#include "velnor/communication/message/diskdatamessage.h"
#include "velnor/communication/message/ethernetstatusmessage.h"
#include "velnor/communication/message/extendeddatamessage.h"
#include "velnor/communication/message/extendedresponsepacket.h"
#include "velnor/communication/message/flashmemorymessage.h"
#include "velnor/communication/message/flexraycontrolmessage.h"
#include "velnor/communication/message/genericbinarystatusmessage.h"
#include "velnor/communication/message/gptpstatus.h"
#include "velnor/communication/message/logdatamessage.h"
#include "velnor/communication/message/main51message.h"
#include "velnor/communication/message/readsettingsmessage.h"
#include "velnor/communication/message/resetstatusmessage.h"
#include "velnor/communication/message/scriptstatusmessage.h"
#include "velnor/communication/message/serialnumbermessage.h"
#include "velnor/communication/message/tc10statusmessage.h"
#include "velnor/communication/message/teskreadmemorysdmessage.h"
#include "velnor/communication/message/varint.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using fuzz::Check;

} // namespace

// Runs the decoders in turn on one shared copy. Where a decoded size is bound by the input's
// length the two are compared; the rest are run for the reads they make.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	// An exact-sized copy, so that any read past the reply is caught.
	const std::vector<uint8_t> bytes(data, data + size);
	using namespace velnor;

	// The data is one byte shorter than the reply. For an empty reply size - 1 wraps, so accepting
	// one would fail the check.
	if (const auto main51 = Main51Message::DecodeToMessage(bytes))
		Check(main51->data.size() == size - 1);
	SerialNumberMessage::DecodeToMessage(bytes);
	if (const auto settings = ReadSettingsMessage::DecodeToMessage(bytes))
		Check(settings->data.size() <= size);
	ResetStatusMessage::DecodeToMessage(bytes);
	FlashMemoryMessage::DecodeToMessage(bytes);
	TeskReadMemorySDMessage::DecodeToMessage(bytes);
	if (const auto response = ExtendedResponsePacket::DecodeToMessage(bytes))
		Check(response->data.size() <= size);
	if (const auto chunk = ExtendedDataMessage::DecodeToMessage(bytes)) {
		// The header may claim more than MaxChunkSize; the data is then expected to stop at that
		// limit.
		Check(chunk->data.size() == std::min<size_t>(chunk->header.length, ExtendedDataMessage::MaxChunkSize));
		// The chunk follows 16 other bytes, so a 40-byte reply carries at most 24.
		Check(chunk->data.size() <= size - 16);
	}

	// Two bytes make one character and an odd last byte is dropped: 7 bytes give 3.
	if (const auto log = LogDataMessage::DecodeToMessage(bytes))
		Check(log->text.size() == size / 2);
	TC10StatusMessage::DecodeToMessage(bytes);
	const auto gptp = GPTPStatus::DecodeToMessage(bytes, nullptr);
	// Unlike the decoders above, this one must return a message for whatever it is given, even no
	// bytes at all. A reply under 149 bytes has to be marked shortReply.
	Check(gptp != nullptr);
	Check(gptp->shortReply || size >= 4 + 145);
	EthernetStatusMessage::DecodeToMessage(bytes);
	ClientIdMessage::DecodeToMessage(bytes);
	ScriptStatus::DecodeToMessage(bytes);
	GenericBinaryStatusPacket::DecodeToMessage(bytes);

	// Built directly from a packet, so success shows in the decoded member instead of a null
	// result. After 2 bytes come 4-byte words: 11 bytes give 2 words, and the last byte is left
	// over.
	const FlexRayControlMessage control(Packet{Network(Network::NetID::FLEXRAY_CONTROL, false), bytes});
	if (control.decoded)
		Check(control.registerWords.size() == (size - 2) / 4);

	// ReadDelimited moves offset itself, and the loop ends at its first failure.
	size_t offset = 0;
	while (Varint::ReadDelimited(bytes, offset))
		Check(offset <= size);

	// Last: the disk-data decoder takes its payload over.
	DiskDataMessage::DecodeToMessage(std::vector<uint8_t>(bytes));
	return 0;
}

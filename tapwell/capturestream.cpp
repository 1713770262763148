/*
 * Turns received messages into pcapng blocks and hands each block to a sink as one piece. The
 * section block has to go first, then the interface blocks, then frames, because a frame names its
 * interface by the position of that interface's block in the section. Blocks are built one at a
 * time in a single shared buffer, so the public writing methods hold the mutex from building a
 * block until the sink has answered. A block the sink drops is lost but the stream goes on; once
 * the sink reports its end, or the stream is closed, nothing more is written.
 */
#include "tapwell/capturestream.h"

#include "tapwell/pcapng.h"
#include "tapwell/version.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/ethernetmessage.h"
#include "velnor/communication/message/flexraymessage.h"
#include "velnor/communication/message/linmessage.h"

#include <algorithm>
#include <cmath>
#include <spdlog/spdlog.h>
#include <typeinfo>
#include <vector>

namespace {

// Link-layer type numbers of the pcap formats; they tell the reader how to decode an interface's
// packets.
constexpr uint16_t link_ethernet = 1;
constexpr uint16_t link_flexray = 210;
constexpr uint16_t link_lin = 212;
constexpr uint16_t link_socketcan = 227;

// SocketCAN's identifier word: bit 31 marks an extended id, bit 30 a remote frame. The extended id
// 0x18DAF110 becomes 0x98DAF110.
uint32_t can_identifier_word(const velnor::CANMessage& can) {
	uint32_t word = can.arbitrationId;
	if (can.extended)
		word |= 0x80000000;
	if (can.remote)
		word |= 0x40000000;
	return word;
}

// SocketCAN's FD flags. An FD frame with bit rate switching gives 0x05; a classic frame without
// either of the other two flags gives 0.
uint8_t can_flags(const velnor::CANMessage& can) {
	uint8_t flags = 0;
	if (can.bitRateSwitch)
		flags |= 0x01;
	if (can.errorStateIndicator)
		flags |= 0x02;
	if (can.canFd)
		flags |= 0x04;
	return flags;
}

uint8_t lin_errors(const velnor::LINMessage& lin) {
	uint8_t errors = 0;
	if (lin.checksumError)
		errors |= 0x08;
	// A header that nobody answered has no data, which the LIN link type reports as a missing
	// slave response.
	if (lin.data.empty())
		errors |= 0x01;
	return errors;
}

// The symbol's length in 100 ns units, low 8 bits. A length that is not a
// number or out of range gives 0 instead of an undefined conversion.
uint8_t flexray_symbol_length(double seconds) {
	const double units = std::trunc(seconds * 1e7);
	// Written as a negation so that NaN, which fails both comparisons, is caught as well. The
	// upper bound is 2^64, the first value that uint64_t cannot hold.
	if (!(units >= 0 && units < 18446744073709551616.0))
		return 0;
	// Only the low byte is kept: 300 units give 44.
	return uint8_t(uint64_t(units));
}

// The decoder's own classes are what arrives, frame after frame. Comparing
// the exact class costs one comparison where a cast walks the class tree; a
// class derived from them still gets the cast.
template <class Wanted>
const Wanted* exactly_or_cast(const velnor::RawMessage& message) {
	if (typeid(message) == typeid(Wanted))
		return static_cast<const Wanted*>(&message);
	return dynamic_cast<const Wanted*>(&message);
}

// The stream writes frames only and picks their networks itself; the default
// filter would cast every message on the read thread to find its network.
class frames_only : public velnor::MessageFilter {
public:
	bool match(const std::shared_ptr<velnor::Message>& message) const override {
		return message && message->type == velnor::Message::Type::Frame;
	}
};

} // namespace

capture_stream::capture_stream(network_selection selection, sink out)
    : selection(std::move(selection)), out(std::move(out)), buffer(std::make_unique<uint8_t[]>(buffer_size)) {}

std::optional<uint16_t> capture_stream::link_type(velnor::Network::Type type) {
	switch (type) {
		case velnor::Network::Type::CAN:
			return link_socketcan;
		case velnor::Network::Type::LIN:
			return link_lin;
		case velnor::Network::Type::FlexRay:
			return link_flexray;
		case velnor::Network::Type::Ethernet:
		case velnor::Network::Type::AutomotiveEthernet:
			return link_ethernet;
		default:
			return std::nullopt;
	}
}

// An empty selection means every network.
bool capture_stream::selected(velnor::Network::NetID netid) const {
	return selection.empty() || selection.contains(netid);
}

// Expects the mutex to be held and a finished block in the first `size` bytes of the buffer. An
// end reported by the sink is remembered in `gone`, so the sink is not called again.
fifo_writer::push_result capture_stream::emit() {
	if (closed || gone)
		return fifo_writer::push_result::ended;
	const auto result = out(buffer.get(), size);
	if (result == fifo_writer::push_result::ended)
		gone = true;
	return result;
}

// `dropped` is the total, `dropping` the length of the current run of losses. Only the first loss
// of a run is logged; write_message resets the run when a frame is queued again.
void capture_stream::count_drop() {
	dropped++;
	if (dropping++ == 0)
		spdlog::warn("the reader does not keep up: frames are dropped");
}

bool capture_stream::write_section(std::string_view hardware) {
	std::lock_guard lock(mutex);
	// `size` goes in as the room in the buffer and comes back as the block's length, so it must be
	// reset before each block.
	size = buffer_size;
	if (!pcapng::generate_shb(hardware, "none", tapwell_version, buffer.get(), size))
		return false;
	return emit() == fifo_writer::push_result::queued;
}

bool capture_stream::announce_one(const velnor::Network& network, uint16_t link) {
	const char* name = velnor::Network::GetDisplayNameOfNetID(network.getNetID());
	size = buffer_size;
	// A block that was not written takes no interface id, so that the ids of
	// the frames stay those of the interfaces the reader saw.
	if (!pcapng::generate_idb(link, name, name, buffer.get(), size) || emit() != fifo_writer::push_result::queued)
		return false;
	// A network listed twice keeps its first id, yet the counter still advances, because the
	// reader counts both blocks. For A, A, B the ids are 0 for A and 2 for B.
	interfaces.try_emplace(network.getNetID(), next_interface);
	next_interface++;
	return true;
}

bool capture_stream::announce(const std::vector<velnor::Network>& networks) {
	std::lock_guard lock(mutex);
	for (const auto& network : networks) {
		const auto link = link_type(network.getType());
		// A block that was merely dropped does not stop the loop: interface_for tries again when
		// the network's first frame arrives.
		if (link && selected(network.getNetID()) && !announce_one(network, *link) && (closed || gone))
			return false;
	}
	// Selected networks that the device did not list, or whose block was dropped above, get their
	// interface here, in order of their id.
	std::vector<velnor::Network::NetID> unlisted;
	for (const auto netid : selection) {
		if (!interfaces.contains(netid))
			unlisted.push_back(netid);
	}
	std::sort(unlisted.begin(), unlisted.end());
	for (const auto netid : unlisted) {
		const velnor::Network network(netid);
		const auto link = link_type(network.getType());
		if (link && !announce_one(network, *link) && (closed || gone))
			return false;
	}
	return !gone;
}

// Empty when the type has no link type, the network is not selected, or its interface block was
// not queued; write_message tells these cases apart.
std::optional<uint32_t> capture_stream::interface_for(const velnor::Network& network) {
	const auto known = interfaces.find(network.getNetID());
	if (known != interfaces.end())
		return known->second;
	// pcapng allows interface blocks anywhere in a section, so a network that
	// was not announced at the start gets its interface before its first frame
	// rather than having its frames land on another network's interface.
	const auto link = link_type(network.getType());
	if (!link || !selected(network.getNetID()) || !announce_one(network, *link))
		return std::nullopt;
	return interfaces.at(network.getNetID());
}

// False when the message's class does not fit its network's type or no block could be made;
// nothing is sent to the sink here.
bool capture_stream::build_frame(const velnor::RawMessage& frame, uint32_t interface_id) {
	const uint64_t timestamp = frame.timestamp + device_epoch_ns;
	const uint8_t* data = frame.data.data();
	const size_t length = frame.data.size();
	uint8_t* buf = buffer.get();
	size = buffer_size;

	switch (frame.network.getType()) {
		case velnor::Network::Type::CAN: {
			const auto* can = exactly_or_cast<velnor::CANMessage>(frame);
			return can && pcapng::generate_epb_can(interface_id, timestamp, can_identifier_word(*can), can_flags(*can),
			                                       can->wireDlc, data, length, buf, size);
		}
		case velnor::Network::Type::LIN: {
			const auto* lin = exactly_or_cast<velnor::LINMessage>(frame);
			// Checksum type 2 is enhanced, 1 is classic.
			return lin &&
			       pcapng::generate_epb_lin(interface_id, timestamp, data, length, lin->protectedId, lin->checksum,
			                                lin_errors(*lin), lin->enhancedChecksum ? 2 : 1, buf, size);
		}
		case velnor::Network::Type::FlexRay: {
			const auto* flexray = exactly_or_cast<velnor::FlexRayMessage>(frame);
			if (!flexray)
				return false;
			const bool channel_b = flexray->channel == 2;
			// A symbol has neither header nor payload, so it gets its own kind of block.
			if (flexray->symbol != velnor::FlexRaySymbol::None)
				return pcapng::generate_epb_flexray_symbol(
				    interface_id, timestamp, flexray_symbol_length(flexray->frameLength), channel_b, buf, size);
			pcapng::FlexRayHeader header;
			header.payloadPreamble = flexray->payloadPreamble;
			// On the FlexRay bus this bit is 0 in a null frame, hence the inversion.
			header.nullFrameIndicator = !flexray->nullFrame;
			header.syncFrame = flexray->syncFrame;
			header.startupFrame = flexray->startupFrame;
			header.frameId = flexray->slotId;
			// The header counts the payload in two-byte words: 254 bytes give 127.
			header.payloadLength = uint8_t(length / 2);
			header.headerCrc = flexray->headerCrc;
			header.cycle = flexray->cycle;
			uint8_t errors = 0;
			if (flexray->crcStatus == velnor::FlexRayCrcStatus::Error)
				errors |= 0x10;
			if (flexray->headerCrcStatus == velnor::FlexRayCrcStatus::Error)
				errors |= 0x08;
			return pcapng::generate_epb_flexray_data(interface_id, timestamp, data, length, channel_b, header, errors,
			                                         buf, size);
		}
		case velnor::Network::Type::Ethernet:
		case velnor::Network::Type::AutomotiveEthernet:
			return exactly_or_cast<velnor::EthernetMessage>(frame) &&
			       pcapng::generate_epb_ethernet(interface_id, timestamp, data, length, buf, size);
		default:
			return false;
	}
}

// The callback shares ownership of the stream, so the stream lives as long as the callback stays
// registered.
std::shared_ptr<velnor::MessageCallback> capture_stream::callback(std::shared_ptr<capture_stream> stream) {
	return std::make_shared<velnor::MessageCallback>(
	    [stream](std::shared_ptr<velnor::Message> message) { stream->write_message(message); },
	    std::make_shared<frames_only>());
}

void capture_stream::write_message(const std::shared_ptr<velnor::Message>& message) {
	if (!message || message->type != velnor::Message::Type::Frame)
		return;
	// Its class is checked where its block is made, by its network's type.
	const auto* frame = message->asRawMessage();
	if (!frame)
		return;
	std::lock_guard lock(mutex);
	if (closed || gone)
		return;
	const auto interface_id = interface_for(frame->network);
	// Frames of unselected or unsupported networks are skipped silently; a wanted frame left
	// without an interface counts as dropped.
	if (!interface_id) {
		// Its interface block did not fit either.
		if (!gone && !closed && link_type(frame->network.getType()) && selected(frame->network.getNetID()))
			count_drop();
		return;
	}
	if (!build_frame(*frame, *interface_id))
		return;
	switch (emit()) {
		case fifo_writer::push_result::queued:
			frames++;
			if (dropping != 0) {
				spdlog::warn("the reader keeps up again after {} dropped frames ({} in all)", dropping, dropped.load());
				dropping = 0;
			}
			break;
		case fifo_writer::push_result::dropped:
			count_drop();
			break;
		// Not counted as a drop: the output is over, and later frames return early.
		case fifo_writer::push_result::ended:
			break;
	}
}

// Waits for a block in progress; once this returns, no further block reaches the sink. Calling it
// again changes nothing.
void capture_stream::close() {
	std::lock_guard lock(mutex);
	closed = true;
}

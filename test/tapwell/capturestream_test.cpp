/*
 * Feeds hand-built bus messages to a capture_stream and compares the pcapng blocks it hands out,
 * byte for byte where the layout matters. fake_reader supplies the output callback and keeps
 * accepted bytes in memory, while frame_on and counting build the input. The usual path is make,
 * then write_section or announce, then write_message, and last parsed, which reads back what was
 * accepted so far. Setting full or gone between two calls changes the callback's answer from then
 * on, so a test can place a fault at an exact point. The last test brings its own callback, which
 * blocks, and uses threads to set close against a running write.
 */
#include "tapwell/capturestream.h"
#include "test/tapwell/pcapngblocks.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/ethernetmessage.h"
#include "velnor/communication/message/flexraymessage.h"
#include "velnor/communication/message/linmessage.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using velnor::Network;
using NetID = velnor::Network::NetID;
using Bytes = std::vector<uint8_t>;

// What a FIFO reader would have read, block by block, with switches that
// make the writer's queue full or the output end.
struct fake_reader {
	// Accepted blocks one after the other; a refused block leaves no trace here.
	Bytes bytes;
	// Counts accepted blocks, while offers counts the calls, refused ones included. The difference
	// shows whether the stream asked at all, which the bytes can't tell.
	size_t writes = 0;
	size_t offers = 0;
	// full refuses blocks for as long as it is set, gone reports the end of the output. With both
	// set gone wins, as it is tested first.
	bool full = false;
	bool gone = false;

	// The callback holds a pointer to this reader, so the reader must outlive the stream and stay
	// where it is. Tests declare the reader before the stream, which destroys them in the right
	// order. The default selection is empty, which the stream takes as no restriction.
	capture_stream make(network_selection selection = {}) {
		return capture_stream(std::move(selection), [this](const uint8_t* data, size_t size) {
			offers++;
			if (gone)
				return fifo_writer::push_result::ended;
			if (full)
				return fifo_writer::push_result::dropped;
			bytes.insert(bytes.end(), data, data + size);
			writes++;
			return fifo_writer::push_result::queued;
		});
	}
	// Parses from the first byte on each call and returns a snapshot: blocks written later need a
	// new call.
	pcapng_test::parsed_stream parsed() const { return pcapng_test::parse(bytes); }
};

// Does not check that the message class suits the network; one test mixes them on purpose. Fields
// not set here keep the defaults of the message class.
template <typename Message>
std::shared_ptr<Message> frame_on(NetID netid, Bytes data = {}, uint64_t timestamp = 0) {
	auto message = std::make_shared<Message>();
	message->network = Network(netid);
	message->data = std::move(data);
	message->timestamp = timestamp;
	return message;
}

// Rising bytes make a shifted, swapped or cut payload compare unequal. Values wrap at 256;
// counting(64, 0x10) runs from 0x10 to 0x4F.
Bytes counting(size_t size, uint8_t first = 0) {
	Bytes bytes(size);
	for (size_t i = 0; i < size; i++)
		bytes[i] = uint8_t(first + i);
	return bytes;
}

// Five networks that are captured, then one that is not. The loops that stop at 5 rely on that one
// being last.
const std::vector<Network> mixed_networks = {
    NetID::DWCAN_01, NetID::DWCAN_02, NetID::LIN_01, NetID::FLEXRAY_01A, NetID::AE_01, NetID::ARVEX,
};

TEST(CaptureStream, SectionHeaderNamesDeviceAndProgram) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.write_section("ArvexKIRO3 K30001"));
	const auto parsed = reader.parsed();
	ASSERT_EQ(parsed.error, "");
	ASSERT_EQ(parsed.sections.size(), 1u);
	EXPECT_EQ(parsed.sections[0].hardware, "ArvexKIRO3 K30001");
	EXPECT_EQ(parsed.sections[0].os, "none");
	// The version is part of the expected text, so this line has to change together with the
	// program's version.
	EXPECT_EQ(parsed.sections[0].application, "tapwell version 26.2.1");
}

// Works in two parts on one stream: first the interface blocks after announce, then one frame per
// network to tie the interface ids to those blocks.
TEST(CaptureStream, AnnouncesTheCapturedNetworksInListOrder) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.announce(mixed_networks));
	const auto parsed = reader.parsed();
	ASSERT_EQ(parsed.error, "");
	ASSERT_EQ(parsed.interfaces.size(), 5u) << "NetID 0 is not captured";
	// In the order of mixed_networks: CAN twice, LIN, FlexRay, Ethernet.
	const uint16_t links[] = {227, 227, 212, 210, 1};
	for (size_t i = 0; i < 5; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(parsed.interfaces[i].link_type, links[i]);
		const std::string name = Network::GetDisplayNameOfNetID(mixed_networks[i].getNetID());
		EXPECT_EQ(parsed.interfaces[i].name, name);
		EXPECT_EQ(parsed.interfaces[i].description, name);
	}

	// Each network's frames name its own interface.
	for (size_t i = 0; i < 5; i++) {
		const NetID netid = mixed_networks[i].getNetID();
		switch (mixed_networks[i].getType()) {
			case Network::Type::CAN:
				stream.write_message(frame_on<velnor::CANMessage>(netid));
				break;
			case Network::Type::LIN:
				stream.write_message(frame_on<velnor::LINMessage>(netid));
				break;
			case Network::Type::FlexRay:
				stream.write_message(frame_on<velnor::FlexRayMessage>(netid, counting(4)));
				break;
			// Of the five entries visited, AE_01 is the one that gets here; it carries Ethernet
			// frames and has link type 1.
			default:
				stream.write_message(frame_on<velnor::EthernetMessage>(netid, counting(60)));
				break;
		}
	}
	// parsed was taken before the frames went out, so the output is read again.
	const auto frames = reader.parsed();
	ASSERT_EQ(frames.packets.size(), 5u);
	for (uint32_t i = 0; i < 5; i++)
		EXPECT_EQ(frames.packets[i].interface_id, i);
	// Still five: a frame on an announced network adds no second interface block.
	EXPECT_EQ(frames.interfaces.size(), 5u);
}

// An interface's id is its position among the interface blocks. The list gives CAN 01 id 0, LIN 01
// id 1 and CAN 01 again id 2; the duplicate keeps its place so that later ids still match the
// list, and frames go to id 0.
TEST(CaptureStream, NetworkListedTwiceGetsTwoInterfacesAndUsesTheFirst) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.announce({NetID::DWCAN_01, NetID::LIN_01, NetID::DWCAN_01}));
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(8)));
	const auto parsed = reader.parsed();
	EXPECT_EQ(parsed.interfaces.size(), 3u);
	ASSERT_EQ(parsed.packets.size(), 1u);
	EXPECT_EQ(parsed.packets[0].interface_id, 0u);
}

TEST(CaptureStream, SelectionDecidesWhatIsAnnouncedAndWritten) {
	const struct {
		const char* name;
		network_selection selection;
		// In block order, so the index of a name is the interface id that packet_interfaces refers
		// to.
		std::vector<std::string> interfaces;
		std::vector<uint32_t> packet_interfaces; // of the frames on CAN 01, CAN 02, LIN 01, Ethernet 01
	} cases[] = {
	    // Ethernet 01 is not listed; its frame brings its interface along.
	    {"none given: every captured network",
	     {},
	     {"DW CAN 01", "DW CAN 02", "LIN 01", "FlexRay 01A", "AE 01", "Ethernet 01"},
	     {0, 1, 2, 5}},
	    {"exactly the selected", {NetID::DWCAN_02, NetID::LIN_01}, {"DW CAN 02", "LIN 01"}, {0, 1}},
	    // A selected network the device does not list comes after the
	    // listed ones; a selected network of a type that is not captured
	    // gets nothing.
	    {"selected but not listed",
	     {NetID::ETHERNET_01, NetID::DWCAN_01, NetID::I2C_01},
	     {"DW CAN 01", "Ethernet 01"},
	     {0, 1}},
	};
	// In the third case CAN 01 gets id 0 because the device's list comes first, although the
	// selection names Ethernet 01 before it; Ethernet 01 follows with id 1. The frames on CAN 02
	// and LIN 01 are left out, so four frames end as ids 0 and 1.
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		fake_reader reader;
		auto stream = reader.make(c.selection);
		ASSERT_TRUE(stream.announce(mixed_networks));
		stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(1)));
		stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_02, counting(1)));
		stream.write_message(frame_on<velnor::LINMessage>(NetID::LIN_01, counting(1)));
		stream.write_message(frame_on<velnor::EthernetMessage>(NetID::ETHERNET_01, counting(60)));
		const auto parsed = reader.parsed();
		ASSERT_EQ(parsed.error, "");
		// Collected into plain lists so that one comparison covers number, order and content.
		std::vector<std::string> names;
		for (const auto& interface : parsed.interfaces)
			names.push_back(interface.name);
		std::vector<uint32_t> ids;
		for (const auto& packet : parsed.packets)
			ids.push_back(packet.interface_id);
		EXPECT_EQ(names, c.interfaces);
		EXPECT_EQ(ids, c.packet_interfaces);
	}
}

// Two frames on the new network show that its interface is written once. The later frame on CAN 01
// shows that id 0 still holds after the addition.
TEST(CaptureStream, FrameOnAnUnannouncedNetworkGetsItsOwnInterfaceFirst) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.announce({NetID::DWCAN_01}));
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_03, counting(2)));
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_03, counting(2)));
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(2)));

	const auto parsed = reader.parsed();
	ASSERT_EQ(parsed.error, "");
	// Block types in output order: 1 is an interface description, 6 a packet. No section block
	// leads, as write_section is not called. The first 1 is CAN 01 from announce, the second CAN
	// 03.
	const std::vector<uint32_t> order = {1, 1, 6, 6, 6};
	EXPECT_EQ(parsed.order, order) << "the interface block comes right before the first frame that needs it";
	ASSERT_EQ(parsed.interfaces.size(), 2u);
	EXPECT_EQ(parsed.interfaces[1].name, "DW CAN 03");
	EXPECT_EQ(parsed.interfaces[1].link_type, 227);
	ASSERT_EQ(parsed.packets.size(), 3u);
	EXPECT_EQ(parsed.packets[0].interface_id, 1u);
	EXPECT_EQ(parsed.packets[1].interface_id, 1u);
	EXPECT_EQ(parsed.packets[2].interface_id, 0u);

	// With nothing announced at all, the first frame still names a real
	// interface.
	fake_reader empty;
	auto bare = empty.make();
	// An empty list is no failure: announce still returns true.
	ASSERT_TRUE(bare.announce({}));
	bare.write_message(frame_on<velnor::EthernetMessage>(NetID::ETHERNET_01, counting(60)));
	const auto alone = empty.parsed();
	ASSERT_EQ(alone.interfaces.size(), 1u);
	EXPECT_EQ(alone.interfaces[0].link_type, 1);
	ASSERT_EQ(alone.packets.size(), 1u);
	EXPECT_EQ(alone.packets[0].interface_id, 0u);
}

// The selection also holds for networks missing from the announced list. Without it this frame
// would bring its own interface, as in the test above.
TEST(CaptureStream, UnselectedUnannouncedNetworkIsNotWritten) {
	fake_reader reader;
	auto stream = reader.make({NetID::DWCAN_01});
	ASSERT_TRUE(stream.announce({NetID::DWCAN_01}));
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_03, counting(2)));
	const auto parsed = reader.parsed();
	EXPECT_EQ(parsed.interfaces.size(), 1u);
	EXPECT_EQ(parsed.packets.size(), 0u);
}

TEST(CaptureStream, OnlyFramesOfCapturedTypesAreWritten) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.announce({NetID::DWCAN_01}));
	// Taken after announce, so CAN 01's interface block is included. Comparing bytes instead of
	// packets also catches an interface block written for a frame that is then skipped.
	const size_t before = reader.bytes.size();

	auto status = std::make_shared<velnor::RawMessage>();
	status->network = Network(NetID::DEVICE_STATUS);
	status->data = counting(8);
	stream.write_message(status);
	// This one arrives on a captured, announced CAN network, so the network alone can't decide;
	// the kind of message counts too.
	auto error = std::make_shared<velnor::CANErrorMessage>();
	error->network = Network(NetID::DWCAN_01);
	stream.write_message(error);
	// No selection is given here, so it is the network type that keeps these two out.
	stream.write_message(frame_on<velnor::Frame>(NetID::I2C_01, counting(4)));
	stream.write_message(frame_on<velnor::Frame>(NetID::SPI_01, counting(4)));
	// A frame whose class does not fit its network type.
	stream.write_message(frame_on<velnor::LINMessage>(NetID::DWCAN_01, counting(4)));
	stream.write_message(nullptr);

	EXPECT_EQ(reader.bytes.size(), before);
	EXPECT_EQ(stream.frames_written(), 0u);
}

TEST(CaptureStream, TimestampsCountNanosecondsFromTheUnixEpoch) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.announce({NetID::DWCAN_01}));
	// 2023-11-14 22:13:20 UTC in device time.
	const uint64_t device_ns = 1700000000123456789ull - 1167609600000000000ull;
	// Device time starts 1167609600 s after the Unix epoch, and the stream adds that offset:
	// 532390400123456789 + 1167609600000000000 = 1700000000123456789. The uneven last digits would
	// expose rounding to microseconds.
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, {}, device_ns));
	// Zero counts as an ordinary time, not as a missing one. The frame is also earlier than the
	// one before it, yet stays second: blocks keep the order of arrival.
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, {}, 0));
	const auto parsed = reader.parsed();
	ASSERT_EQ(parsed.packets.size(), 2u);
	EXPECT_EQ(parsed.packets[0].timestamp, 1700000000123456789ull);
	EXPECT_EQ(parsed.packets[1].timestamp, 1167609600000000000ull) << "device time 0 is 2007-01-01";
}

TEST(CaptureStream, CanFramesInSocketCanLayout) {
	// The extended flag is the top bit of the big-endian identifier word: 0x18DAF110 becomes
	// 0x98DAF110. The flags byte is 0x04 for FD plus 0x01 for the bit rate switch. DLC 15 is the
	// code for 64 bytes, while the length byte holds 64 itself.
	const auto fd = [] {
		auto can = frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(64, 0x10));
		can->arbitrationId = 0x18DAF110;
		can->extended = true;
		can->canFd = true;
		can->bitRateSwitch = true;
		can->wireDlc = 15;
		return can;
	}();
	// 0x40000000 marks a remote frame, so 0x123 becomes 0x40000123. It has no data and length 0;
	// the requested DLC of 4 survives in the last header byte.
	const auto remote = [] {
		auto can = frame_on<velnor::CANMessage>(NetID::DWCAN_01);
		can->arbitrationId = 0x123;
		can->remote = true;
		can->wireDlc = 4;
		return can;
	}();
	// 0x7FF is the largest standard identifier. The flags are 0x04 | 0x02 = 0x06. The DLC of 8
	// does not show up in the header, as that byte is reserved for FD.
	const auto esi = [] {
		auto can = frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(8));
		can->arbitrationId = 0x7FF;
		can->canFd = true;
		can->errorStateIndicator = true;
		can->wireDlc = 8;
		return can;
	}();
	const struct {
		const char* name;
		std::shared_ptr<velnor::CANMessage> frame;
		Bytes header; // identifier word, length, flags, reserved, DLC (classic) or reserved (FD)
		// The packet block adds 32 bytes to the 8-byte header and the payload: 32 + 8 + 64 = 104,
		// 32 + 8 = 40, 32 + 8 + 8 = 48.
		size_t block_length;
	} cases[] = {
	    {"FD, extended, bit rate switch", fd, {0x98, 0xDA, 0xF1, 0x10, 64, 0x05, 0, 0}, 104},
	    {"classic remote frame", remote, {0x40, 0x00, 0x01, 0x23, 0, 0x00, 0, 4}, 40},
	    {"FD with error state indicator", esi, {0x00, 0x00, 0x07, 0xFF, 8, 0x06, 0, 0}, 48},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		fake_reader reader;
		auto stream = reader.make();
		ASSERT_TRUE(stream.announce({NetID::DWCAN_01}));
		stream.write_message(c.frame);
		const auto parsed = reader.parsed();
		ASSERT_EQ(parsed.packets.size(), 1u);
		const auto& packet = parsed.packets[0];
		EXPECT_EQ(packet.block_length, c.block_length);
		// Has to stop the test on failure, since the slices below need at least 8 bytes.
		ASSERT_EQ(packet.data.size(), 8 + c.frame->data.size());
		EXPECT_EQ(Bytes(packet.data.begin(), packet.data.begin() + 8), c.header);
		EXPECT_EQ(Bytes(packet.data.begin() + 8, packet.data.end()), c.frame->data);
	}
}

TEST(CaptureStream, LinFramesCarryErrorsAndChecksumType) {
	const struct {
		const char* name;
		Bytes data;
		bool checksum_error;
		bool enhanced;
		// Number of data bytes in the high four bits, checksum type in the lowest two: 1 is
		// classic, 2 enhanced. Three bytes with classic give 0x31, eight with enhanced 0x82.
		uint8_t length_and_type;
		// 0x01 says that no data followed the header, 0x08 that the checksum was wrong. The bits
		// combine: no data and a bad checksum give 0x09.
		uint8_t errors;
	} cases[] = {
	    {"header only, good checksum", {}, false, false, 0x01, 0x01},
	    {"classic checksum", {1, 2, 3}, false, false, 0x31, 0x00},
	    {"enhanced checksum", counting(8), false, true, 0x82, 0x00},
	    {"checksum error", {1, 2}, true, true, 0x22, 0x08},
	    {"checksum error without data", {}, true, false, 0x01, 0x09},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		fake_reader reader;
		auto stream = reader.make();
		ASSERT_TRUE(stream.announce({NetID::LIN_01}));
		auto lin = frame_on<velnor::LINMessage>(NetID::LIN_01, c.data);
		lin->protectedId = 0xC1;
		// Expected unchanged in all the cases, whatever the data: the stream passes on the
		// checksum received and does not compute its own.
		lin->checksum = 0x5A;
		lin->checksumError = c.checksum_error;
		lin->enhancedChecksum = c.enhanced;
		stream.write_message(lin);
		const auto parsed = reader.parsed();
		ASSERT_EQ(parsed.packets.size(), 1u);
		Bytes expected = {1, 0, 0, 0, c.length_and_type, 0xC1, 0x5A, c.errors};
		expected.insert(expected.end(), c.data.begin(), c.data.end());
		EXPECT_EQ(parsed.packets[0].data, expected);
	}
}

TEST(CaptureStream, FlexRayFramesAndSymbols) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.announce({NetID::FLEXRAY_01A}));

	// Slot id and CRC have bits set in each part they are split into, so a wrong shift or mask
	// shows. Channel 2 sets the top bit of the first byte, and the frame CRC error alone gives
	// 0x10 in the second.
	auto data = frame_on<velnor::FlexRayMessage>(NetID::FLEXRAY_01A, counting(10));
	data->slotId = 0x5A5;
	data->cycle = 0x2B;
	data->headerCrc = 0x6C3;
	data->payloadPreamble = true;
	data->syncFrame = true;
	data->startupFrame = false;
	data->channel = 2;
	data->crcStatus = velnor::FlexRayCrcStatus::Error;
	stream.write_message(data);

	// A null frame keeps its payload bytes: 7 bytes of header and 4 of data make the 11 expected
	// below. NotAvailable is not an error and sets no bit.
	auto null = frame_on<velnor::FlexRayMessage>(NetID::FLEXRAY_01A, Bytes(4, 0));
	null->nullFrame = true;
	null->channel = 1;
	null->headerCrcStatus = velnor::FlexRayCrcStatus::Error;
	null->crcStatus = velnor::FlexRayCrcStatus::NotAvailable;
	stream.write_message(null);

	// A symbol takes two bytes, the type with the channel bit and then the duration, with no frame
	// header behind them.
	auto symbol = frame_on<velnor::FlexRayMessage>(NetID::FLEXRAY_01A);
	symbol->symbol = velnor::FlexRaySymbol::Wakeup;
	symbol->frameLength = 6.0e-6; // 60 units of 100 ns
	symbol->channel = 2;
	stream.write_message(symbol);

	// The length tells truncating from rounding, which would give 301 and a low byte of 45. One
	// byte holds the duration, so 300 = 256 + 44 leaves 44. The channel is not set, so the top bit
	// stays clear.
	auto long_symbol = frame_on<velnor::FlexRayMessage>(NetID::FLEXRAY_01A);
	long_symbol->symbol = velnor::FlexRaySymbol::CasMts;
	long_symbol->frameLength = 30.09e-6; // 300.9 units: 300 truncated, low 8 bits 44
	stream.write_message(long_symbol);

	// Even an unknown symbol is written as one. A negative length has to become 0, not the low
	// byte of a wrapped number.
	auto bad_symbol = frame_on<velnor::FlexRayMessage>(NetID::FLEXRAY_01A);
	bad_symbol->symbol = velnor::FlexRaySymbol::Unknown;
	bad_symbol->frameLength = -1;
	stream.write_message(bad_symbol);

	const auto parsed = reader.parsed();
	ASSERT_EQ(parsed.error, "");
	ASSERT_EQ(parsed.packets.size(), 5u);

	// The CRC 0x6C3 lies across three bytes: bit 10 makes the length byte 0x0B, bits 9 to 2 are
	// 0xB0, and the last two sit above the cycle count 0x2B, giving 0xEB.
	Bytes expected = {0x81, 0x10,
	                  // preamble, null frame indicator set (not a null frame), sync, id bits 10-8
	                  0x40 | 0x20 | 0x10 | 0x05, 0xA5,
	                  // payload length 5 words, CRC bit 10
	                  uint8_t(5 << 1 | 1), uint8_t(0x6C3 >> 2 & 0xFF), uint8_t((0x6C3 & 3) << 6 | 0x2B)};
	const Bytes payload = counting(10);
	expected.insert(expected.end(), payload.begin(), payload.end());
	EXPECT_EQ(parsed.packets[0].data, expected);
	// 7 bytes of header and 10 of payload are 17, padded to 20; the block adds 32.
	EXPECT_EQ(parsed.packets[0].block_length, 52u);

	ASSERT_EQ(parsed.packets[1].data.size(), 11u);
	EXPECT_EQ(parsed.packets[1].data[0], 0x01) << "channel A";
	EXPECT_EQ(parsed.packets[1].data[1], 0x08) << "header CRC error only";
	EXPECT_EQ(parsed.packets[1].data[2] & 0x20, 0) << "null frame: indicator bit clear";
	EXPECT_EQ(parsed.packets[1].data[4] >> 1, 2) << "payload length in words";

	EXPECT_EQ(parsed.packets[2].data, (Bytes{0x82, 60}));
	// 2 bytes padded to 4, plus 32. The padding counts in the block length but not in the data.
	EXPECT_EQ(parsed.packets[2].block_length, 36u);
	EXPECT_EQ(parsed.packets[3].data, (Bytes{0x02, 44}));
	EXPECT_EQ(parsed.packets[4].data, (Bytes{0x02, 0}));
}

TEST(CaptureStream, EthernetFramesAreTheFrameBytes) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.announce({NetID::ETHERNET_01, NetID::AE_01}));
	auto plain = frame_on<velnor::EthernetMessage>(NetID::ETHERNET_01, counting(60));
	// Set to a value that would stand out; it must show neither in the data nor in the original
	// length.
	plain->fcs = 0xDEADBEEF;
	stream.write_message(plain);
	// An odd size to exercise the padding: 61 bytes take 64, plus 32 makes 96. The 60 bytes before
	// need none and give 92.
	stream.write_message(frame_on<velnor::EthernetMessage>(NetID::AE_01, counting(61, 7)));
	const auto parsed = reader.parsed();
	ASSERT_EQ(parsed.packets.size(), 2u);
	EXPECT_EQ(parsed.packets[0].data, counting(60)) << "without the frame check sequence";
	EXPECT_EQ(parsed.packets[0].original_length, 60u);
	EXPECT_EQ(parsed.packets[0].block_length, 92u);
	EXPECT_EQ(parsed.packets[1].interface_id, 1u);
	EXPECT_EQ(parsed.packets[1].data, counting(61, 7));
	EXPECT_EQ(parsed.packets[1].block_length, 96u);
}

TEST(CaptureStream, FrameTooLargeForTheBufferIsLeftOutAndTheNextIsWritten) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.announce({NetID::ETHERNET_01}));
	// The payload alone is as large as the buffer, so it can't fit with a block around it. None of
	// it may go out, because a partial block would make what follows unreadable.
	stream.write_message(frame_on<velnor::EthernetMessage>(NetID::ETHERNET_01, Bytes(capture_stream::buffer_size)));
	stream.write_message(frame_on<velnor::EthernetMessage>(NetID::ETHERNET_01, counting(60)));
	const auto parsed = reader.parsed();
	ASSERT_EQ(parsed.error, "");
	ASSERT_EQ(parsed.packets.size(), 1u);
	EXPECT_EQ(parsed.packets[0].data, counting(60));
}

TEST(CaptureStream, OutputEndStopsTheWriting) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.write_section("box"));
	ASSERT_TRUE(stream.announce({NetID::DWCAN_01}));
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(8)));
	reader.gone = true;
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(8)));
	// The reader would accept again, so what stops the third frame is the stream's own memory of
	// the end.
	reader.gone = false;
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(8)));
	EXPECT_TRUE(stream.output_ended());
	EXPECT_EQ(reader.offers, 4u) << "nothing is offered after the end";
	EXPECT_EQ(stream.frames_written(), 1u);
	EXPECT_EQ(stream.frames_dropped(), 0u) << "an ended output drops nothing";
	EXPECT_EQ(reader.writes, 3u) << "section, interface and the first frame";

	// Gone while announcing: announce says so.
	fake_reader early;
	auto second = early.make();
	early.gone = true;
	EXPECT_FALSE(second.write_section("box"));
	EXPECT_FALSE(second.announce({NetID::DWCAN_01}));
	// The refused section is the one offer. announce returns false from the remembered end without
	// asking again.
	EXPECT_EQ(early.offers, 1u);
}

TEST(CaptureStream, FramesWithoutRoomAreCountedAndTheStreamStaysWhole) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.write_section("box"));
	ASSERT_TRUE(stream.announce({NetID::DWCAN_01}));
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(8, 1)));
	reader.full = true;
	// Refused and counted, but unlike an ended output this leaves the stream usable.
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(8, 2)));
	// A network first seen while full: its interface block finds no room
	// either, and the frame counts as dropped.
	stream.write_message(frame_on<velnor::LINMessage>(NetID::LIN_01, counting(2)));
	reader.full = false;
	// The refused interface block must not be taken as written. This frame brings it again, and it
	// gets id 1, which the failed try did not use up.
	stream.write_message(frame_on<velnor::LINMessage>(NetID::LIN_01, counting(2, 3)));
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01, counting(8, 4)));
	// Payloads starting at 1, 3 and 4 get through; the CAN frame starting at 2 and the first LIN
	// frame are the two dropped.
	EXPECT_EQ(stream.frames_written(), 3u);
	EXPECT_EQ(stream.frames_dropped(), 2u);

	const auto parsed = reader.parsed();
	ASSERT_EQ(parsed.error, "");
	ASSERT_EQ(parsed.interfaces.size(), 2u);
	EXPECT_EQ(parsed.interfaces[1].name, "LIN 01");
	ASSERT_EQ(parsed.packets.size(), 3u);
	EXPECT_EQ(parsed.packets[1].interface_id, 1u) << "the LIN frame after the drop has its interface";
	EXPECT_EQ(parsed.packets[2].interface_id, 0u);
}

TEST(CaptureStream, NothingIsWrittenAfterClose) {
	fake_reader reader;
	auto stream = reader.make();
	ASSERT_TRUE(stream.announce({NetID::DWCAN_01}));
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01));
	stream.close();
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01));
	stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_05));
	// The interface block and the first frame. After close neither the known network nor the new
	// one, which would need an interface block, reaches the callback.
	EXPECT_EQ(reader.writes, 2u);
	EXPECT_EQ(stream.frames_dropped(), 0u);
}

} // namespace

namespace {

// close must not return while the callback runs, so that its caller can then take down what the
// callback uses. The callback is held in the middle of a block while a second thread calls close.
TEST(CaptureStream, CloseWaitsForABlockBeingWritten) {
	std::mutex m;
	std::condition_variable cv;
	bool writing = false;
	bool release = false;
	bool written = false;
	// Nothing is announced, so the first block to arrive here is the interface block of CAN 01.
	// The wait gives up the mutex, which lets the test set release. release stays true, so a later
	// block passes without stopping.
	capture_stream stream({}, [&](const uint8_t*, size_t) {
		std::unique_lock lock(m);
		writing = true;
		cv.notify_all();
		cv.wait(lock, [&] { return release; });
		written = true;
		return fifo_writer::push_result::queued;
	});
	std::thread writer([&] { stream.write_message(frame_on<velnor::CANMessage>(NetID::DWCAN_01)); });
	{
		// Makes sure the callback is already inside its block before close is called; otherwise
		// close could come first and have nothing to wait for.
		std::unique_lock lock(m);
		cv.wait(lock, [&] { return writing; });
	}
	// Atomic because it is read while the closer may still be running. written is a plain bool,
	// read after both threads are joined.
	std::atomic<bool> closed{false};
	std::thread closer([&] {
		stream.close();
		closed = true;
	});
	// Gives close time to return too early. If close waits as it must, closed is false however the
	// threads are scheduled.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	// Must not be an ASSERT: returning here would destroy two threads that are not joined, which
	// ends the whole program.
	EXPECT_FALSE(closed) << "close returned while a block was being written";
	{
		std::lock_guard lock(m);
		release = true;
	}
	cv.notify_all();
	writer.join();
	closer.join();
	EXPECT_TRUE(written);
}

} // namespace

// Feeds arbitrary device bytes through the packetizer and the decoder into
// tapwell's capture stream, the way a capture does, and checks every pcapng
// block the stream hands to the FIFO: both length fields equal the block's
// size, a multiple of 4; the section header comes first; a packet block names
// an interface announced before it and captures no more than its original
// length, within the block.
//
// Input: [mode: as the decoder fuzzer's, checksum, tick and read size]
//        [selection: bits 0-6 a NetID to capture alone, 0 for every network;
//         bit 7 makes the FIFO refuse every third block]
//        [device bytes]
#include "fuzz/devicereads.h"
#include "fuzz/fuzzcheck.h"
#include "tapwell/capturestream.h"
#include "velnor/communication/message/littleendian.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <spdlog/spdlog.h>

namespace {

using fuzz::Check;
namespace le = velnor::littleendian;

constexpr uint32_t SectionHeaderBlock = 0x0A0D0D0A;
constexpr uint32_t InterfaceBlock = 1;
constexpr uint32_t EnhancedPacketBlock = 6;
// Type, length, interface, two timestamp words, captured and original length.
constexpr size_t PacketBlockHeader = 28;

// What the reader of the FIFO has seen so far.
struct Reader {
	size_t blocks = 0;
	uint32_t interfaces = 0;
	bool refuseEveryThird = false;

	fifo_writer::push_result take(const uint8_t* data, size_t size) {
		const std::span<const uint8_t> block(data, size);
		Check(size >= 12 && size % 4 == 0);
		Check(le::Read<uint32_t>(block, 4) == size);
		Check(le::Read<uint32_t>(block, size - 4) == size);
		const uint32_t type = le::Read<uint32_t>(block, 0);
		Check((blocks == 0) == (type == SectionHeaderBlock));
		if (type == EnhancedPacketBlock) {
			Check(size >= PacketBlockHeader + 4);
			Check(le::Read<uint32_t>(block, 8) < interfaces);
			const uint32_t captured = le::Read<uint32_t>(block, 20);
			Check(captured <= le::Read<uint32_t>(block, 24));
			Check(PacketBlockHeader + (uint64_t(captured) + 3) / 4 * 4 + 4 <= size);
		} else {
			Check(type == SectionHeaderBlock || type == InterfaceBlock);
		}
		blocks++;
		if (refuseEveryThird && blocks % 3 == 0)
			return fifo_writer::push_result::dropped;
		if (type == InterfaceBlock)
			interfaces++;
		return fifo_writer::push_result::queued;
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size < 2)
		return 0;
	// The stream warns of every run of refused frames.
	spdlog::set_level(spdlog::level::off);
	const uint8_t mode = data[0];
	const uint8_t choice = data[1];
	data += 2;
	size -= 2;

	Reader reader;
	reader.refuseEveryThird = (choice & 0x80) != 0;
	network_selection selection;
	if ((choice & 0x7F) != 0)
		selection.insert(static_cast<velnor::Network::NetID>(choice & 0x7F));
	capture_stream stream(selection,
	                      [&reader](const uint8_t* block, size_t length) { return reader.take(block, length); });
	if (!stream.write_section("fuzz"))
		return 0;
	stream.announce({});

	fuzz::DecodeInReads(mode, data, size,
	                    [&stream](const std::shared_ptr<velnor::Message>& message) { stream.write_message(message); });
	stream.close();
	return 0;
}

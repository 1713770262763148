#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velnor {

// One typed record of a multi-channel device's stream.
struct ChannelRecord {
	uint8_t type = 0;
	std::vector<uint8_t> payload;
};

// Cuts the record stream of the multi-channel devices into records:
//   [type][u16 length][payload]             most types
//   [type][4 bytes][u16 length][payload]    0x50, 0x51, 0x60, 0x61
//   [type][2 bytes]                         0x11
// Any other byte where a type is expected is not a record and is dropped.
// Bytes may arrive in any split; a record waits for its last byte.
class ChannelRecordSplitter {
public:
	void feed(std::span<const uint8_t> bytes);
	// The next complete record; empty once the bytes fed run out.
	std::optional<ChannelRecord> next();
	// Forgets every byte fed and the record under way.
	void reset();

	// Runs of bytes dropped where a record type was expected: each run is one
	// place where the stream had to be found again.
	uint64_t resynchronisations() const { return strayRuns; }
	uint64_t strayBytes() const { return strayCount; }
	size_t bufferedBytes() const { return buffer.size() - start; }

	static constexpr uint8_t ChannelData0 = 0x21;
	static constexpr uint8_t ChannelData1 = 0x31;
	static constexpr uint8_t ChannelData2 = 0x41;
	static constexpr uint8_t SDCardRead = 0x52;
	static constexpr uint8_t HostPacket = 0x20;

private:
	// Bytes before the payload for a record type; empty for a byte that is
	// not one.
	static std::optional<size_t> HeaderSize(uint8_t type);

	std::vector<uint8_t> buffer;
	size_t start = 0;
	bool inStrayRun = false;
	uint64_t strayRuns = 0;
	uint64_t strayCount = 0;
};

} // namespace velnor

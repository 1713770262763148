#pragma once

// The record stream of the multi-channel devices, from the device's side.
// Such a device does not send the byte protocol plainly: its stream carries
// typed records, and the host's packets arrive inside records too.
//
// Device to host:
//   channel 0 data   [0x21] [u16 length] [protocol bytes]
//   SD-card read     [0x52] [u16 length] [the bytes read]
// Host to device:
//   a packet         [0x20] [u16 length] [one framed packet]
//   raw SD read      [0x51] [u32 sector] [u16 byte count]   (7 bytes, as on the plain link)
//
// Written from the record layouts alone; it shares no code with the
// library's record splitter.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velnor::sim {

namespace channelrecord {
inline constexpr uint8_t HostPacket = 0x20;
inline constexpr uint8_t ChannelData = 0x21;
inline constexpr uint8_t RawSDRead = 0x51;
inline constexpr size_t RawSDReadLength = 7;
inline constexpr uint8_t SDCardRead = 0x52;
inline constexpr size_t MaxPayload = 0xFFFF;
} // namespace channelrecord

// The library takes serials beginning "40" and "30" for the two models whose
// stream carries typed records; their simulated devices speak it.
bool SpeaksChannelRecords(const std::string& serial);

// [type][u16 length][payload]; empty when the payload does not fit the length field.
std::vector<uint8_t> buildChannelRecord(uint8_t type, const std::vector<uint8_t>& payload);

// Unwraps what a host sends to a multi-channel device into the byte stream
// a plain device would have received: the packets inside 0x20 records and
// the raw SD reads as they are. A byte that starts neither is dropped and
// counted.
class HostRecordReader {
public:
	std::vector<uint8_t> feed(const uint8_t* data, size_t size);
	size_t strayBytes() const { return stray; }

private:
	std::vector<uint8_t> buffer;
	size_t stray = 0;
};

} // namespace velnor::sim

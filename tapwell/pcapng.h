#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Writers of single pcapng blocks. Each builds one complete block at the start
// of the caller's buffer; `size` holds the buffer's capacity on entry and the
// block's total length after a successful call. On failure nothing is written
// and `size` is left as it was. Multi-byte fields are in host byte order, which
// the section header's byte-order magic announces to readers.
namespace pcapng {

// The five-byte FlexRay frame header, as the caller knows it; the writer packs
// it in wire bit order.
struct FlexRayHeader {
	bool payloadPreamble = false;
	bool nullFrameIndicator = false; // as on the wire: false marks a null frame
	bool syncFrame = false;
	bool startupFrame = false;
	uint16_t frameId = 0;      // 11 bits used
	uint8_t payloadLength = 0; // in 16-bit words, 7 bits used
	uint16_t headerCrc = 0;    // 11 bits used
	uint8_t cycle = 0;         // 6 bits used
};

bool generate_shb(std::string_view hardware, std::string_view os, std::string_view userappl, uint8_t* buf,
                  size_t& size);

// `second` is stored as the interface's description.
bool generate_idb(uint16_t linkType, std::string_view name, std::string_view second, uint8_t* buf, size_t& size);

bool generate_epb_ethernet(uint32_t interfaceId, uint64_t timestamp, const uint8_t* data, size_t length, uint8_t* buf,
                           size_t& size);

// `canId` is the SocketCAN identifier word (flag bits included), written
// big-endian; `flags` is written unchanged. `dlc` is written into byte 7 of a
// classic frame; a CAN FD frame (flag 0x04) keeps that byte zero.
bool generate_epb_can(uint32_t interfaceId, uint64_t timestamp, uint32_t canId, uint8_t flags, uint8_t dlc,
                      const uint8_t* data, size_t length, uint8_t* buf, size_t& size);

bool generate_epb_lin(uint32_t interfaceId, uint64_t timestamp, const uint8_t* data, size_t length, uint8_t protectedId,
                      uint8_t checksum, uint8_t errors, uint8_t checksumType, uint8_t* buf, size_t& size);

bool generate_epb_flexray_data(uint32_t interfaceId, uint64_t timestamp, const uint8_t* data, size_t length,
                               bool channelB, const FlexRayHeader& header, uint8_t errors, uint8_t* buf, size_t& size);

bool generate_epb_flexray_symbol(uint32_t interfaceId, uint64_t timestamp, uint8_t symbolLength, bool channelB,
                                 uint8_t* buf, size_t& size);

} // namespace pcapng

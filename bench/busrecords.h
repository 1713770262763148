#pragma once

#include "velnor/communication/message/receiveheader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// Long-form bus records of the kinds a capture sees most.
inline std::vector<uint8_t> ClassicCANRecord() {
	std::vector<uint8_t> record(velnor::ReceiveHeader::Size, 0);
	record[0] = uint8_t(0x123 << 2);
	record[1] = uint8_t(0x123 >> 6);
	record[4] = 8;
	for (size_t i = 0; i < 8; i++)
		record[6 + i] = uint8_t(i);
	record[16] = 1;
	return record;
}

inline std::vector<uint8_t> CANFD64Record() {
	// 64 data bytes: 8 inside the header, 56 after the word at 24.
	std::vector<uint8_t> record = ClassicCANRecord();
	record.resize(velnor::ReceiveHeader::Size + 4 + 56, 0x5A);
	record[1] |= 0x20;
	record[4] = 0x0F;
	record[23] = 0x80;
	return record;
}

// A LIN frame of identifier 0x21 with 8 data bytes; with eight, the checksum
// travels in byte 2.
inline std::vector<uint8_t> LINRecord() {
	std::vector<uint8_t> record(velnor::ReceiveHeader::Size, 0);
	record[0] = uint8_t(0x21 << 2);
	record[4] = 8 + 1;
	uint8_t sum = 0;
	for (size_t i = 0; i < 8; i++) {
		record[6 + i] = uint8_t(i + 1);
		sum = uint8_t(sum + i + 1);
	}
	record[2] = uint8_t(~sum);
	record[16] = 1;
	return record;
}

// A FlexRay data frame in slot 12 with 16 payload bytes, whose two lengths
// agree so that the payload is taken.
inline std::vector<uint8_t> FlexRayRecord() {
	constexpr size_t payload = 16;
	std::vector<uint8_t> record(velnor::ReceiveHeader::Size + 4 + payload, 0x33);
	std::fill(record.begin(), record.begin() + velnor::ReceiveHeader::Size + 4, 0);
	record[0] = 12;
	record[1] = 0x20;
	record[2] = uint8_t((payload / 2) << 1);
	record[6] = 0x10; // header length field above 4: the header is there
	record[16] = 1;
	record[23] = 0x80;
	record[26] = uint8_t(payload + 4);
	return record;
}

inline std::vector<uint8_t> EthernetRecord(size_t frameLength) {
	std::vector<uint8_t> record(velnor::ReceiveHeader::Size + 4 + frameLength, 0x33);
	std::fill(record.begin(), record.begin() + velnor::ReceiveHeader::Size + 4, 0);
	record[16] = 1;
	record[26] = uint8_t(frameLength);
	record[27] = uint8_t(frameLength >> 8);
	return record;
}

} // namespace bench

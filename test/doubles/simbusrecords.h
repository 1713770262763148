#pragma once

// Receive records of the less common buses, as the simulated device sends
// them: A2B, SPI, I2C, MDIO and ISO 9141 (K-line), and the firmware's
// application error reports. Like simrecords.h, each builder writes the
// bytes from the record layouts directly and calls none of the library's
// codecs. KLineEcho plays the K-line side of the device: it reads the
// pieces a host sends and echoes each as the receive record the device
// reports for what it put on the line.

#include "test/doubles/simulateddevice.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace velnor::sim {

struct A2bRecord {
	uint8_t byte0 = 0;
	uint8_t byte1 = 0;
	uint8_t byte2 = 0;
	uint16_t word4 = 0;
	std::vector<uint8_t> samples; // at least one
	uint64_t ticks = 0;
};

struct SpiRecord {
	uint16_t word14 = 0;
	uint8_t byte28 = 0;
	uint16_t word29 = 0;
	uint8_t byte31 = 0;
	std::vector<uint8_t> words; // 4 bytes a word, little-endian; the last may be cut short
	uint64_t ticks = 0;
};

struct I2cRecord {
	uint8_t scrivoIndex = 53; // I2C_01
	uint16_t address = 0;     // 10 bits
	bool tenBit = false;
	bool read = false;
	std::vector<uint8_t> control;
	std::vector<uint8_t> data;
	uint64_t timestamp = 0; // carried as it is, not in ticks
};

struct MdioRecord {
	uint8_t scrivoIndex = 75; // MDIO_01
	uint8_t phy = 0;
	uint8_t clause = 1; // start code: 0 Clause 45, 1 Clause 22
	bool read = false;
	uint8_t device = 0; // Clause 45 only
	uint16_t reg = 0;
	std::array<uint8_t, 2> value{};
	uint16_t description = 0;
	uint64_t timestamp = 0;
};

// One ISO 9141 receive record: up to 12 message bytes (the three header
// bytes count among them in a message's first record).
struct KLineRecord {
	std::vector<uint8_t> bytes;
	bool last = true;
	bool transmitted = false;
	uint16_t description = 0;
	uint64_t ticks = 0;
};

std::vector<uint8_t> buildA2bRecord(const A2bRecord& record);
std::vector<uint8_t> buildSpiRecord(const SpiRecord& record);
std::vector<uint8_t> buildI2cRecord(const I2cRecord& record);
std::vector<uint8_t> buildMdioRecord(const MdioRecord& record);
// Empty for more than 12 bytes.
std::vector<uint8_t> buildKLineRecord(const KLineRecord& record);
// A whole K-line message as the records the device reports it in.
std::vector<std::vector<uint8_t>> buildKLineMessage(const std::array<uint8_t, 3>& header,
                                                    const std::vector<uint8_t>& data, uint64_t ticks);
// [u16 code][u16 NetID][8 further bytes]
std::vector<uint8_t> buildAppErrorRecord(uint16_t code, uint16_t netId);

// A transmit handler for SimulatedDevice that echoes every ISO 9141 piece a
// host sends as the receive record of that piece, flagged as transmitted.
// Which piece starts a message is kept per network, as the device does.
class KLineEcho {
public:
	std::vector<DeviceReply> operator()(const HostMessage& message);

	static bool IsKLine(uint16_t netId);

private:
	std::map<uint16_t, bool> inMessage;
	uint64_t ticks = 0;
};

} // namespace velnor::sim

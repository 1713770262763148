/*
 * Drives SimulatedServices through a SimulatedDevice: each test feeds host command bytes in and
 * compares the bytes that come out. The services object is tied to the device by its constructor
 * alone, so it is created before the first command. Answers collect in the device until takeOutput
 * empties them.
 */
#include "test/doubles/simservices.h"

#include <gtest/gtest.h>

namespace velnor::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// A host command in the command long form: [AA][0B][u16 p + 6][command][p bytes].
Bytes LongCommand(uint8_t command, const Bytes& args) {
	const size_t length = args.size() + 6;
	Bytes packet = {SyncByte, 0x0B, uint8_t(length), uint8_t(length >> 8), command};
	packet.insert(packet.end(), args.begin(), args.end());
	// The pad is not counted in the length field: 4 argument bytes give a length of 10 and 9 bytes
	// of packet, so one pad byte follows.
	if (packet.size() % 2 == 1)
		packet.push_back(PadByte);
	return packet;
}

Bytes PhyEntry(bool write, uint8_t phy, uint16_t reg, uint16_t value) {
	return {uint8_t(write ? 1 : 0), 0x10, phy, 0, uint8_t(reg), uint8_t(reg >> 8), uint8_t(value), uint8_t(value >> 8)};
}

TEST(SimulatedServicesTest, PhyRegistersAreWrittenAndReadBack) {
	auto device = std::make_shared<SimulatedDevice>();
	SimulatedServices services(device);
	Bytes batch = {2, 0, 1, 8};
	for (const Bytes& entry : {PhyEntry(true, 1, 2, 0x1234), PhyEntry(false, 1, 3, 0xFFFF)})
		batch.insert(batch.end(), entry.begin(), entry.end());
	device->receiveFromHost(LongCommand(services::EthernetPhyRegisterControl, batch));
	EXPECT_EQ(services.phyRegister({false, 1, 0, 2}), 0x1234);

	Bytes read = {1, 0, 1, 8};
	const Bytes entry = PhyEntry(false, 1, 2, 0);
	read.insert(read.end(), entry.begin(), entry.end());
	// Drops whatever the first batch put out, so that the comparison below sees the answer to the
	// read alone.
	device->takeOutput();
	device->receiveFromHost(LongCommand(services::EthernetPhyRegisterControl, read));
	Bytes expected = read;
	// The value sits 6 bytes into the entry, behind the 4 byte batch header, low byte first.
	expected[4 + 6] = 0x34;
	expected[4 + 7] = 0x12;
	EXPECT_EQ(device->takeOutput(), buildDeviceFrame(services::PhyRegisterNetId, expected));

	// A record that does not hold together is not answered.
	device->receiveFromHost(LongCommand(services::EthernetPhyRegisterControl, {2, 0, 1, 8}));
	EXPECT_TRUE(device->takeOutput().empty());
}

TEST(SimulatedServicesTest, ClockSetIsReadBack) {
	auto device = std::make_shared<SimulatedDevice>();
	SimulatedServices services(device);
	const Bytes image = {0, 0x1E, 0x2D, 0x0D, 0x05, 0x1D, 0x02, 0x18};
	device->receiveFromHost(LongCommand(services::SetRTC, image));
	EXPECT_EQ(device->takeOutput(), buildDeviceFrame(netid::Main51, {services::SetRTC, 1}));
	device->receiveFromHost(LongCommand(services::GetRTC, {}));
	EXPECT_EQ(device->takeOutput(), buildDeviceFrame(services::RTCNetId, image));
	// One image is expected: reading the clock must not count as a set.
	EXPECT_EQ(services.clockSets(), std::vector<Bytes>{image});
}

} // namespace
} // namespace velnor::sim

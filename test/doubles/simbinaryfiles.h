#pragma once

// SimulatedBinaryFiles: the numbered binary files of a SimulatedDevice
// (configuration images such as the MACsec configuration), kept in memory
// and served through the device's binary-file requests (all fields
// little-endian):
//
//   write   command 0xF2  [u32 14][u32 index][u32 offset][u32 length][data area]
//           -> NetID 242  [u32 14][u32 index][u32 offset][u32 length]
//           the first `length` bytes of the data area are stored at `offset`
//   read    command 0xF2  [u32 13][u32 index][u32 offset][u32 length]
//           -> NetID 242  [u32 13][u32 index][u32 offset][u32 length][the bytes]
//           a read past the file's end is not answered
//   size    extended command 0x30 [12 bytes][u16 index][2 bytes]
//           -> NetID 240 extended reply 0x30 [u64 size][u32 0][u32 index]
//
// Replies can be shaped with the device's behaviours (SimulatedDevice::
// setBehaviour) for command 0xF2 and extended command 0x30.

#include "test/doubles/simulateddevice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velnor::sim {

namespace binaryfile {
inline constexpr uint8_t ExtendedData = 0xF2;
inline constexpr uint16_t GenericBinaryStatus = 0x30;
inline constexpr uint16_t ExtendedDataNetId = 242;
inline constexpr uint32_t ReadKind = 13;
inline constexpr uint32_t WriteKind = 14;
inline constexpr size_t HeadSize = 16;
} // namespace binaryfile

class SimulatedBinaryFiles {
public:
	// Installs its handlers on the device.
	explicit SimulatedBinaryFiles(std::shared_ptr<SimulatedDevice> device);

	std::vector<uint8_t> file(uint16_t index) const;
	void setFile(uint16_t index, std::vector<uint8_t> bytes);

private:
	std::shared_ptr<SimulatedDevice> device;
	mutable std::mutex mutex;
	std::map<uint16_t, std::vector<uint8_t>> files;

	std::vector<DeviceReply> onTransfer(const HostMessage& message);
	std::vector<DeviceReply> onStatus(const HostMessage& message);
};

} // namespace velnor::sim

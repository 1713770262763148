#pragma once

// SimulatedDisk: the disk side of a SimulatedDevice. The device's SD card and
// flash are two in-memory images, served through the device's disk requests,
// read byte by byte from their layouts (all fields little-endian, sector =
// byte position / 512):
//
//   memory read    command 0x40  [memory type][u32 sector][u32 256]
//                  -> SD (type 1): NetID 23 [u32 sector][512 bytes]
//                  -> any other type, flash: NetID 21 [u16 sector][512 bytes]
//   memory write   command 0x41  [memory type][u32 sector][u16 256][512 bytes]
//                  -> NetID 25 [u32 sector]
//   raw SD read    unframed 7 bytes [0x51][u32 sector][u16 byte count]
//                  -> NetID 23 [u32 sector][512 bytes], one per sector
//   extraction     extended command 0x15  [u64 sector][u32 sector count]
//                  -> NetID 10 disk data, the bytes in messages of the chunk
//                     sizes set (4096 by default)
//
// The images are sparse: a card of any size costs memory only for the
// sectors written with data. A request that reaches past the end of its image is not answered. Faults
// are queued per kind of request: each request takes the next fault of its
// kind, and once they are used up requests are answered normally. Whole-key
// behaviours of the device (SimulatedDevice::setBehaviour) apply as well;
// splits of the byte stream are the driver's (SimulatedDriver::splitDeliveries).
//
// Threads: the handlers run on the device's receiving thread; late answers go
// out from a thread of this object. Destroy it only after the host has
// stopped sending to the device.

#include "test/doubles/simulateddevice.h"
#include "test/doubles/sparseimage.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velnor::sim {

// DiskDataNetId (10) is simframing.h's.
namespace diskproto {
inline constexpr uint16_t FlashReadNetId = 21;
inline constexpr uint16_t SDReadNetId = 23;
inline constexpr uint16_t WriteDoneNetId = 25;
inline constexpr uint8_t ReadMemory = 0x40;
inline constexpr uint8_t WriteMemory = 0x41;
inline constexpr uint8_t RawSDRead = 0x51;
inline constexpr size_t RawSDReadLength = 7;
inline constexpr uint16_t ExtractDiskData = 0x15;
inline constexpr size_t SectorBytes = 512;
inline constexpr uint8_t SD = 1;
} // namespace diskproto

enum class DiskRequest { MemoryRead, MemoryWrite, RawSDRead, Extraction };

struct DiskFault {
	enum class Kind {
		None,
		Silent,       // no answer
		Late,         // the answer after `delay`
		Short,        // `bytes` fewer data bytes in the last message
		Surplus,      // `bytes` more data bytes in the last message
		WrongNetwork, // every message of the answer on `netId`
		Stalled,      // the first `bytes` messages at once, the rest after `delay`
	};
	Kind kind = Kind::None;
	std::chrono::milliseconds delay{0};
	size_t bytes = 1;
	uint16_t netId = 0;

	static DiskFault Normal() { return {}; }
	static DiskFault Silent() { return {Kind::Silent, {}, 0, 0}; }
	static DiskFault Late(std::chrono::milliseconds delay) { return {Kind::Late, delay, 0, 0}; }
	static DiskFault Short(size_t bytes = 1) { return {Kind::Short, {}, bytes, 0}; }
	static DiskFault Surplus(size_t bytes) { return {Kind::Surplus, {}, bytes, 0}; }
	static DiskFault WrongNetwork(uint16_t netId) { return {Kind::WrongNetwork, {}, 0, netId}; }
	static DiskFault Stalled(size_t messages, std::chrono::milliseconds delay) {
		return {Kind::Stalled, delay, messages, 0};
	}
};

// One disk request as the device read it.
struct DiskRequestRecord {
	DiskRequest kind = DiskRequest::MemoryRead;
	uint8_t memoryType = diskproto::SD;
	uint64_t sector = 0;
	uint64_t bytes = 0; // bytes asked for or written
};

class SimulatedDisk {
public:
	SimulatedDisk(std::shared_ptr<SimulatedDevice> device, uint64_t sdBytes, uint64_t flashBytes);
	~SimulatedDisk();
	SimulatedDisk(const SimulatedDisk&) = delete;
	SimulatedDisk& operator=(const SimulatedDisk&) = delete;

	// Memory type 1 is the SD card, every other value the flash.
	std::vector<uint8_t> read(uint8_t memoryType, uint64_t position, size_t size) const;
	void write(uint8_t memoryType, uint64_t position, const std::vector<uint8_t>& bytes);
	// Fills the image with a pattern that differs in every byte of a sector
	// and from sector to sector, so a misplaced byte shows.
	void fillPattern(uint8_t memoryType, uint8_t seed);

	// Sizes of the disk-data messages of an extraction answer, used in turn.
	void setExtractionChunks(std::vector<size_t> sizes);
	void queueFaults(DiskRequest kind, std::vector<DiskFault> faults);

	std::vector<DiskRequestRecord> requests() const;
	size_t count(DiskRequest kind) const;
	void clearRequests();

private:
	struct LateAnswer {
		std::chrono::steady_clock::time_point due;
		std::vector<DeviceReply> replies;
	};

	std::shared_ptr<SimulatedDevice> device;

	mutable std::mutex mutex;
	SparseImage sd;
	SparseImage flash;
	std::vector<size_t> chunks{4096};
	std::map<DiskRequest, std::deque<DiskFault>> faults;
	std::vector<DiskRequestRecord> log;

	std::mutex lateMutex;
	std::condition_variable lateSignal;
	std::vector<LateAnswer> late;
	bool stopping = false;
	std::thread lateThread;

	void sendLater(std::chrono::milliseconds delay, std::vector<DeviceReply> replies);
	SparseImage& image(uint8_t memoryType) { return memoryType == diskproto::SD ? sd : flash; }
	const SparseImage& image(uint8_t memoryType) const { return memoryType == diskproto::SD ? sd : flash; }

	std::vector<DeviceReply> onMemoryRead(const HostMessage& message);
	std::vector<DeviceReply> onMemoryWrite(const HostMessage& message);
	std::vector<DeviceReply> onRawSDRead(const HostMessage& message);
	std::vector<DeviceReply> onExtraction(const HostMessage& message);
	// Logs the request, takes its fault and shapes the answer by it.
	std::vector<DeviceReply> answer(const DiskRequestRecord& request, std::vector<DeviceReply> replies);
	void runLate();
};

} // namespace velnor::sim

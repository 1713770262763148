#pragma once

// SimulatedDiskFormat: the disk-format side of a SimulatedDevice, answering
// the extended commands (ids little-endian, replies on NetID 240):
//
//   0x10 disk details         -> extended 0x10 [the stored 184-byte image]
//   0x11 format start [image] -> stores the image; not answered
//   0x12 format cancel        -> not answered (the device logs it)
//   0x13 format progress      -> extended 0x13 [u16 status][u64 left], the
//                                next step of the progress script (its last
//                                step again once it is used up)
//   0x14 force config [image] -> stores the image; not answered
//   0x27 root entry flags [u32 index][values][mask]
//                             -> generic return naming 0x27 with the code set
//
// Threads: as SimulatedDevice; the handlers run on its receiving thread.

#include "test/doubles/simulateddevice.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velnor::sim {

namespace diskformat {
inline constexpr uint16_t GetDiskDetails = 0x10;
inline constexpr uint16_t FormatStart = 0x11;
inline constexpr uint16_t FormatCancel = 0x12;
inline constexpr uint16_t FormatProgress = 0x13;
inline constexpr uint16_t ForceConfigUpdate = 0x14;
inline constexpr uint16_t RootEntryFlags = 0x27;
} // namespace diskformat

struct FormatProgressStep {
	uint16_t status = 0; // 0: done
	uint64_t left = 0;
};

struct RootEntryFlagsRequest {
	uint32_t index = 0;
	uint8_t values = 0;
	uint8_t mask = 0;
};

class SimulatedDiskFormat {
public:
	explicit SimulatedDiskFormat(std::shared_ptr<SimulatedDevice> device);
	~SimulatedDiskFormat();
	SimulatedDiskFormat(const SimulatedDiskFormat&) = delete;
	SimulatedDiskFormat& operator=(const SimulatedDiskFormat&) = delete;

	void setDetailsImage(std::vector<uint8_t> image);
	// The image last sent with format start or force config update.
	std::vector<uint8_t> detailsImage() const;
	void setProgress(std::vector<FormatProgressStep> steps);
	void setEntryFlagsReturnCode(int32_t code);
	std::vector<RootEntryFlagsRequest> entryFlagsRequests() const;

private:
	std::shared_ptr<SimulatedDevice> device;

	mutable std::mutex mutex;
	std::vector<uint8_t> image;
	std::vector<FormatProgressStep> progress{{0, 0}};
	size_t nextStep = 0;
	int32_t entryFlagsCode = 0;
	std::vector<RootEntryFlagsRequest> flagRequests;

	std::vector<DeviceReply> onProgress();
	std::vector<DeviceReply> onEntryFlags(const HostMessage& message);
};

} // namespace velnor::sim

// Runs the device's log search over a log ring taken from the input: the wrap
// test, the probe for the oldest and newest record, the time-point search and
// the timestamp lookups, on a device whose disk reads are served from memory.
// Every search must end, and what it finds must lie in the ring.
//
// Input: [flags: bit 0 include older records, bit 1 repeat the bytes over the
//         whole ring (else free space follows them)]
//        [u16 ring length in 512-byte blocks, less 1, of which 12 bits count]
//        [u64 script start][u64 time point][the ring's bytes]
#include "fuzz/fuzzcheck.h"
#include "fuzz/unuseddriver.h"
#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/device/device.h"
#include "velnor/device/tree/nullsettings.h"
#include "velnor/disk/diskdriver.h"
#include "velnor/disk/nulldriver.h"
#include "velnor/disk/zylmetadata.h"
#include "velnor/disk/zylparser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace {

using fuzz::Check;
namespace le = velnor::littleendian;

constexpr size_t HeaderBytes = 19;
constexpr uint64_t BlockBytes = 512;
constexpr uint64_t ScriptStartPosition = 48;

// The card: the script start at 48, the ring from the log area's start, zeros
// elsewhere.
struct Card {
	std::span<const uint8_t> ring;
	bool repeat = false;
	uint64_t areaEnd = 0;
	uint64_t scriptStart = 0;

	void read(uint64_t position, uint8_t* into, uint64_t amount) const {
		std::fill_n(into, amount, uint8_t(0));
		for (uint64_t i = 0; i < 8; i++) {
			const uint64_t at = ScriptStartPosition + i;
			if (at >= position && at - position < amount)
				into[at - position] = uint8_t(scriptStart >> (8 * i));
		}
		// The ring's bytes, in runs that each lie within one copy of them.
		const uint64_t end = std::min(position + amount, areaEnd);
		for (uint64_t at = std::max(position, velnor::ZylLogAreaStart); at < end && !ring.empty();) {
			const uint64_t offset = at - velnor::ZylLogAreaStart;
			if (!repeat && offset >= ring.size())
				break;
			const uint64_t from = repeat ? offset % ring.size() : offset;
			const uint64_t run = std::min<uint64_t>(end - at, ring.size() - from);
			std::copy_n(ring.begin() + std::ptrdiff_t(from), run, into + (at - position));
			at += run;
		}
	}
};

// Serves every read from the card, whole and at once.
class CardReadDriver : public velnor::Disk::ReadDriver {
public:
	std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {512, 512}; }
	velnor::Disk::Access getPossibleAccess() const override { return velnor::Disk::Access::ReadWrite; }

	std::optional<uint64_t> readLogicalDisk(velnor::Communication&, velnor::EventReporter, uint64_t position,
	                                        uint8_t* into, uint64_t amount, std::chrono::milliseconds,
	                                        velnor::Disk::MemoryType) override {
		card->read(position, into, amount);
		return amount;
	}
	std::optional<uint64_t> readLogicalDiskAligned(velnor::Communication&, velnor::EventReporter, uint64_t, uint8_t*,
	                                               uint64_t, std::chrono::milliseconds,
	                                               velnor::Disk::MemoryType) override {
		return std::nullopt;
	}

	const Card* card = nullptr;
};

class CardDevice : public velnor::Device {
public:
	CardDevice() : Device(teskdevice_t(velnor::FoundDevice{}, velnor::DeviceType::ArvexKIRO3)) {
		initialize<velnor::NullSettings, CardReadDriver, velnor::Disk::NullDriver>(
		    [](velnor::EventReporter report, teskdevice_t&) { return std::make_unique<fuzz::UnusedDriver>(report); });
	}

	uint16_t getProductID() const override { return 0; }
	bool isOpen() const override { return true; }

	void insert(const Card& card) { static_cast<CardReadDriver&>(*diskReadDriver).card = &card; }
};

bool InRing(uint64_t position, uint64_t areaEnd) {
	return position >= velnor::ZylLogAreaStart && position < areaEnd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size < HeaderBytes)
		return 0;
	const std::span<const uint8_t> input(data, size);
	Card card;
	const bool includeOlder = (input[0] & 0x01) != 0;
	card.repeat = (input[0] & 0x02) != 0;
	card.areaEnd = velnor::ZylLogAreaStart + ((le::Read<uint16_t>(input, 1) & 0x0FFF) + 1) * BlockBytes;
	card.scriptStart = le::Read<uint64_t>(input, 3);
	const uint64_t timePoint = le::Read<uint64_t>(input, 11);
	card.ring = input.subspan(HeaderBytes);

	static CardDevice device;
	device.insert(card);
	velnor::EventManager::GetInstance().discard();

	velnor::ZylMetadata given;
	given.logAreaEnd = card.areaEnd;
	given.scriptStart = card.scriptStart;
	const auto overlapped = device.isZylOverlapped(given);

	const velnor::EventReporter ignore = [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {};
	velnor::ZylParser parser(ignore);
	std::vector<uint8_t> buffer(BlockBytes);
	const uint64_t from = velnor::ZylFoldIntoRing(timePoint, card.areaEnd) / BlockBytes * BlockBytes;
	device.getZylTimestampOrAfter(parser, buffer, from, card.areaEnd - BlockBytes, given);
	device.getZylTimestampOrBefore(parser, buffer, from, velnor::ZylLogAreaStart, given);

	velnor::ZylExtractionSettings settings;
	settings.includeOlderRecords = includeOlder;
	velnor::ZylMetadata probed;
	probed.logAreaEnd = card.areaEnd;
	if (device.probeZyl(probed, settings)) {
		Check(probed.scriptStart == card.scriptStart);
		Check(overlapped && probed.overlapped == *overlapped);
		Check(probed.firstRecord != nullptr && probed.lastRecord != nullptr);
		Check(InRing(probed.firstOffset, card.areaEnd) && InRing(probed.lastOffset, card.areaEnd));

		uint64_t position = 0;
		std::shared_ptr<velnor::Zyl> record;
		const velnor::KovClock::time_point time{velnor::KovClock::duration(timePoint)};
		if (device.findZylOffsetFromTimepoint(time, position, record, settings, probed))
			Check(record != nullptr && InRing(position, card.areaEnd));
	}
	velnor::EventManager::GetInstance().discard();
	return 0;
}

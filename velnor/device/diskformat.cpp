/*
 * Carries out Device's disk and root-folder operations as extended commands sent through com.
 * Reading disk details, polling progress and setting entry flags wait for a reply, while starting
 * or cancelling a format and forcing a configuration update go by the result of sendCommand alone.
 * Formatting is one start command followed by polls until the device reports status 0, a poll
 * fails or the caller's handler stops it. Failures come back as null, false or an empty optional.
 */
#include "velnor/communication/message/extendedresponsefilter.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/device/device.h"

#include <thread>

namespace velnor {

namespace {

using namespace std::chrono_literals;
using Severity = APIEvent::Severity;
using Type = APIEvent::Type;

constexpr auto ProgressTimeout = 5000ms;
constexpr auto EntryFlagsTimeout = 2500ms;
// Progress data: [u16 status, 0 when done][u64 amount left].
constexpr size_t ProgressStatusOffset = 0;
constexpr size_t ProgressLeftOffset = 2;
// 2 bytes of status and 8 of amount left; formatDisk refuses a shorter answer before reading
// either field.
constexpr size_t ProgressSize = 10;
// Root-folder entry flags the device keeps to itself.
constexpr uint8_t RestrictedFlags[] = {0x01, 0x02};

// The reply to one extended command; made once, shared by every device.
template <ExtendedCommand Command>
const std::shared_ptr<MessageFilter>& ReplyTo() {
	// Each Command instantiates its own static, initialised exactly once even if several threads
	// arrive together.
	static const std::shared_ptr<MessageFilter> filter = std::make_shared<ExtendedResponseFilter>(Command);
	return filter;
}

// The device's reply to one extended command without arguments; a device
// that does not answer in time is reported.
template <ExtendedCommand Command>
std::shared_ptr<ExtendedResponseMessage> Ask(Communication& com, const EventReporter& report,
                                             std::chrono::milliseconds timeout) {
	const auto reply = com.waitForMessageSync([&] { return com.sendCommand(Command); }, ReplyTo<Command>(), timeout);
	if (!reply) {
		report(Type::NoDeviceResponse, Severity::Error);
		return nullptr;
	}
	// The cast gives null for a message of another type, so callers must test the result even when
	// a reply came.
	return std::dynamic_pointer_cast<ExtendedResponseMessage>(reply);
}

// A configuration the device can take: it has disks, and one entry for each.
bool FitsTheDisks(const DiskDetails& config, size_t diskCount, const EventReporter& report) {
	if (diskCount == 0) {
		report(Type::DiskFormatNotSupported, Severity::Error);
		return false;
	}
	if (config.disks.size() != diskCount) {
		report(Type::DiskFormatInvalidCount, Severity::Error);
		return false;
	}
	return true;
}

} // namespace

std::shared_ptr<DiskDetails> Device::getDiskDetails(std::chrono::milliseconds timeout) {
	// Checked before isOpen, so a device without disks reports DiskFormatNotSupported even while
	// closed.
	if (getDiskCount() == 0) {
		report(Type::DiskFormatNotSupported, Severity::Error);
		return nullptr;
	}
	if (!isOpen()) {
		report(Type::DeviceCurrentlyClosed, Severity::Error);
		return nullptr;
	}
	const auto response = Ask<ExtendedCommand::GetDiskDetails>(*com, report, timeout);
	if (!response)
		return nullptr;
	return DiskDetails::Decode(response->data, getDiskCount(), report);
}

bool Device::formatDisk(const DiskDetails& config, const DiskFormatProgressHandler& handler,
                        std::chrono::milliseconds interval) {
	if (!FitsTheDisks(config, getDiskCount(), report))
		return false;
	if (!com->sendCommand(ExtendedCommand::DiskFormatStart, DiskDetails::Encode(config)))
		return false;

	// 0 means that no total is known yet. If the first poll says 1000 left, total becomes 1000 and
	// the handler is not called; a second poll with 400 left calls handler(600, 1000).
	uint64_t total = 0;
	while (true) {
		const auto response = Ask<ExtendedCommand::DiskFormatProgress>(*com, report, ProgressTimeout);
		if (!response)
			return false;
		if (response->data.size() < ProgressSize) {
			report(Type::BufferInsufficient, Severity::Error);
			return false;
		}
		const uint16_t status = littleendian::Read<uint16_t>(response->data, ProgressStatusOffset);
		const uint64_t left = littleendian::Read<uint64_t>(response->data, ProgressLeftOffset);
		if (total == 0) {
			// The first answer only tells how much there is to format.
			total = left;
		} else if (handler) {
			// A device reporting more left than at first has done nothing yet.
			const uint64_t done = left < total ? total - left : 0;
			// After a stop the result tells whether the cancel command was sent, not that the
			// disks were formatted.
			if (handler(done, total) == DiskFormatDirective::Stop)
				return com->sendCommand(ExtendedCommand::DiskFormatCancel);
		}
		if (interval > 0ms)
			std::this_thread::sleep_for(interval);
		// Tested last, so the final answer still reaches the handler, unless it was also the first
		// one.
		if (status == 0)
			return true;
	}
}

bool Device::forceDiskConfigUpdate(const DiskDetails& config) {
	if (!FitsTheDisks(config, getDiskCount(), report))
		return false;
	return com->sendCommand(ExtendedCommand::ForceDiskConfigUpdate, DiskDetails::Encode(config));
}

// Empty means no support or no usable reply; false means that the device answered with a nonzero
// return code.
std::optional<bool> Device::SetRootDirectoryEntryFlags(uint8_t mask, uint8_t values, uint32_t index) {
	if (!supportsAerlo()) {
		report(Type::AerloNotSupported, Severity::Warning);
		return std::nullopt;
	}
	// Restricted bits are dropped with one warning each and the request goes on: mask 0x07 becomes
	// 0x04 after two warnings, and values loses the same bits.
	for (const uint8_t restricted : RestrictedFlags) {
		if (mask & restricted) {
			report(Type::RestrictedEntryFlag, Severity::Warning);
			mask &= uint8_t(~restricted);
			values &= uint8_t(~restricted);
		}
	}
	// Six bytes: the index in four, then values before mask, the reverse of the parameter order.
	std::vector<uint8_t> payload;
	littleendian::Append<uint32_t>(payload, index);
	payload.push_back(values);
	payload.push_back(mask);
	const auto reply = com->waitForMessageSync(
	    [&] { return com->sendCommand(ExtendedCommand::SetRootDirectoryEntryFlags, payload); },
	    ReplyTo<ExtendedCommand::SetRootDirectoryEntryFlags>(), EntryFlagsTimeout);
	const auto response = std::dynamic_pointer_cast<ExtendedResponseMessage>(reply);
	if (!response) {
		report(Type::NoDeviceResponse, Severity::Error);
		return std::nullopt;
	}
	if (response->returnCode == 0)
		return true;
	report(Type::Unknown, Severity::Warning);
	return false;
}

} // namespace velnor

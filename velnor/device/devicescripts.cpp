/*
 * Controls the script engine of a device and moves script images to and from its Flash or SD
 * memory. Commands go out through com, and a method then waits for a message matching a shared
 * filter or, for preloading, takes answers from a queue. An upload checks the image and the device
 * first, then stops the engine, overwrites the start of the old script, erases and writes. The
 * header readers fetch the stored script's details back through the logical disk.
 */
#include "velnor/communication/callbackregistration.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/scriptstatusmessage.h"
#include "velnor/device/device.h"

#include <condition_variable>
#include <deque>
#include <iterator>
#include <limits>
#include <mutex>

namespace velnor {

namespace {

using namespace std::chrono_literals;
using Severity = APIEvent::Severity;
using Type = APIEvent::Type;
namespace le = littleendian;

constexpr auto StopTimeout = 500ms;
constexpr auto StartTimeout = 2000ms;
constexpr auto StatusTimeout = 3000ms;
constexpr auto EraseTimeout = 3000ms;
constexpr auto PreloadTimeout = 1000ms;
constexpr auto DiskTimeout = 2000ms;

constexpr size_t ClearBlockSize = 512;
constexpr uint8_t ClearByte = 0xCD;
// The same place in an image and in a stored header: uploadScrivo and readScrivoHeader both find
// the version at bytes 2 and 3.
constexpr size_t VersionOffset = 2;
constexpr size_t TimestampOffset = 48;
// Whole microseconds from 1970 to the device's epoch, 2007-01-01 UTC.
constexpr uint64_t DeviceEpochMicroseconds = 1167609600000000;
constexpr uint64_t TicksPerMicrosecond = 40; // 25 ns ticks

// Filters shared by every device.
std::shared_ptr<MessageFilter> OnNetwork(Network::NetID netid) {
	auto filter = std::make_shared<MessageFilter>(netid);
	filter->includeInternalInAny = true;
	return filter;
}

const std::shared_ptr<MessageFilter>& EngineReply() {
	// Built on first use and then shared; the language makes this initialisation thread-safe. The
	// filter must not be changed by a caller, since later waits use the same object.
	static const auto filter = OnNetwork(Network::NetID::ARVEX);
	return filter;
}

const std::shared_ptr<MessageFilter>& StatusReply() {
	static const auto filter = std::make_shared<MessageFilter>(Message::Type::ScriptStatus);
	return filter;
}

const std::shared_ptr<MessageFilter>& EraseDone() {
	static const auto filter = OnNetwork(Network::NetID::TESK_MEMORY_WRITE_DONE);
	return filter;
}

const std::shared_ptr<MessageFilter>& PreloadReply() {
	static const auto filter = OnNetwork(Network::NetID::SCRIVO_PRELOAD);
	return filter;
}

// The first data bytes of the preload answers, in the order they came, for
// as long as it lives.
class PreloadAnswers {
public:
	explicit PreloadAnswers(Communication& communication)
	    : registration(communication, std::make_shared<MessageCallback>(
	                                      [this](std::shared_ptr<Message> message) { take(*message); }, PreloadReply())) {}

	// The next answer's first byte (0 for an answer without data); nothing
	// when none came within the timeout.
	std::optional<uint8_t> next(std::chrono::milliseconds timeout) {
		std::unique_lock lock(mutex);
		// The predicate is tested before waiting, so an answer queued earlier is returned at once,
		// and a spurious wake-up does not end the wait.
		if (!arrived.wait_for(lock, timeout, [this] { return !firstBytes.empty(); }))
			return std::nullopt;
		const uint8_t first = firstBytes.front();
		firstBytes.pop_front();
		return first;
	}

private:
	void take(const Message& message) {
		const auto* raw = dynamic_cast<const RawMessage*>(&message);
		{
			std::lock_guard lock(mutex);
			// A message that is no RawMessage, or has no data, is queued as 0, which
			// prepareScriptLoad takes as "not ready yet".
			firstBytes.push_back(raw && !raw->data.empty() ? raw->data[0] : 0);
		}
		// Notified after the lock is released, so the woken waiter need not block on the mutex
		// again.
		arrived.notify_all();
	}

	std::mutex mutex;
	std::condition_variable arrived;
	std::deque<uint8_t> firstBytes;
	// Last, so that it is taken out before the queue it fills goes.
	CallbackRegistration registration;
};

} // namespace

// Empty for a memory type other than Flash and SD, or when the getter has no address to give.
// Callers must check before using it.
std::optional<uint64_t> Device::scriptStartAddress(Disk::MemoryType memType) const {
	switch (memType) {
		case Disk::MemoryType::Flash:
			return getScrivoStartAddressFlash();
		case Disk::MemoryType::SD:
			return getScrivoStartAddressSD();
	}
	return std::nullopt;
}

bool Device::scriptEngineCommand(Command command, std::vector<uint8_t> arguments, std::chrono::milliseconds timeout) {
	if (!isOpen()) {
		report(Type::DeviceCurrentlyClosed, Severity::Error);
		return false;
	}
	// The first message that passes the filter within the timeout counts as success; its content
	// is not examined here.
	const auto reply = com->waitForMessageSync([&] { return com->sendCommand(command, arguments); }, EngineReply(),
	                                           timeout);
	if (!reply) {
		report(Type::NoDeviceResponse, Severity::Error);
		return false;
	}
	return true;
}

bool Device::stopScript() {
	return scriptEngineCommand(Command::StopScript, {}, StopTimeout);
}

bool Device::startScript(Disk::MemoryType memType) {
	return scriptEngineCommand(Command::StartScript, {uint8_t(memType == Disk::MemoryType::Flash ? 0 : 1)},
	                           StartTimeout);
}

std::shared_ptr<ScriptStatusMessage> Device::getScriptStatus() const {
	const auto reply =
	    com->waitForMessageSync([this] { return com->sendCommand(Command::ScriptStatus); }, StatusReply(), StatusTimeout);
	if (!reply) {
		report(Type::NoDeviceResponse, Severity::Error);
		return nullptr;
	}
	// The cast gives null, without a report, if the message is of another class, so callers check
	// the pointer in either case.
	return std::dynamic_pointer_cast<ScriptStatusMessage>(reply);
}

bool Device::prepareScriptLoad() {
	if (!isOpen()) {
		report(Type::DeviceCurrentlyClosed, Severity::Error);
		return false;
	}
	// The device may send its "still preparing" and "ready" answers back to
	// back, so every answer is queued from before the request until the end:
	// a wait that began after the ready answer came would miss it.
	PreloadAnswers answers(*com);
	if (!com->sendCommand(Command::ScrivoPreLoad))
		return false;
	// Each answer gets a full PreloadTimeout of its own. With first bytes 0, 0, 1 the loop runs
	// three times and returns true, even if the answers together took longer than one second.
	while (true) {
		const auto firstByte = answers.next(PreloadTimeout);
		if (!firstByte) {
			report(Type::NoDeviceResponse, Severity::Error);
			return false;
		}
		if (*firstByte != 0)
			return true;
	}
}

bool Device::clearScript(Disk::MemoryType memType) {
	if (!stopScript())
		return false;
	const auto address = scriptStartAddress(memType);
	if (!address)
		return false;
	const std::vector<uint8_t> cleared(ClearBlockSize, ClearByte);
	// A failed write yields an empty optional, which compares unequal to the block size, so it
	// fails here just as a short write does.
	const auto written = writeLogicalDisk(*address, cleared.data(), cleared.size(), DiskTimeout, memType);
	// A part of the block left as it was could still read as a script.
	return written == ClearBlockSize;
}

bool Device::eraseScriptMemory(Disk::MemoryType memType, uint64_t amount) {
	// A device without erase support needs no erase step, so this counts as success and an upload
	// goes on to the write.
	if (!supportsEraseMemory())
		return true;
	// Nothing is erased on SD; the call only confirms that a start address exists.
	if (memType == Disk::MemoryType::SD)
		return getScrivoStartAddressSD().has_value();
	if (memType != Disk::MemoryType::Flash)
		return false;
	const auto address = getScrivoStartAddressFlash();
	if (!address)
		return false;
	// Nine bytes: a zero, then the address in units of 512 bytes and the amount in units of two
	// bytes. Address 1024 and amount 1000 are sent as 2 and 500.
	std::vector<uint8_t> arguments{0};
	le::Append<uint32_t>(arguments, static_cast<uint32_t>(*address / 512));
	le::Append<uint32_t>(arguments, static_cast<uint32_t>(amount / 2));
	return com->waitForMessageSync([&] { return com->sendCommand(Command::EraseScriptMemory, arguments); },
	                               EraseDone(), EraseTimeout) != nullptr;
}

bool Device::uploadScrivo(std::istream& stream, Disk::MemoryType memType) {
	if (stream.bad()) {
		report(Type::RequiredParameterNull, Severity::Error);
		return false;
	}
	const std::vector<uint8_t> image{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
	// The version takes bytes 2 and 3, so an image needs at least four bytes before it can be
	// read.
	if (image.size() <= VersionOffset + 1) {
		report(Type::BufferInsufficient, Severity::Error);
		return false;
	}
	const uint16_t version = le::Read<uint16_t>(image, VersionOffset);
	const auto status = getScriptStatus();
	if (!status)
		return false;
	// Compared before anything on the device is touched, so a mismatch leaves the running script
	// alone.
	if (status->scrivoVersion != version) {
		report(Type::ScrivoVersionMismatch, Severity::Error);
		return false;
	}
	const auto address = scriptStartAddress(memType);
	if (!address)
		return false;
	const auto connected = isLogicalDiskConnected();
	if (!connected)
		return false;
	// An empty optional means the state could not be learned; false is a definite answer and gets
	// its own error.
	if (!*connected) {
		report(Type::DiskNotConnected, Severity::Error);
		return false;
	}
	// From here on the old script is given up: a later failure can leave the engine stopped and
	// the first block overwritten. The short-circuit keeps a failed step from being followed by
	// the next.
	if (!stopScript() || !clearScript(memType) || !eraseScriptMemory(memType, image.size()))
		return false;
	const auto written = writeLogicalDisk(*address, image.data(), image.size(), DiskTimeout, memType);
	if (!written)
		return false;
	if (*written != image.size()) {
		report(Type::FailedToWrite, Severity::Error);
		return false;
	}
	return true;
}

std::optional<ScrivoHeader> Device::readScrivoHeader(Disk::MemoryType memType) {
	if (!isOpen()) {
		report(Type::DeviceCurrentlyClosed, Severity::Error);
		return std::nullopt;
	}
	const auto address = scriptStartAddress(memType);
	if (!address || !isLogicalDiskConnected())
		return std::nullopt;
	std::vector<uint8_t> bytes(ScrivoHeader::Size);
	const auto read = readLogicalDisk(*address, bytes.data(), bytes.size(), DiskTimeout, memType);
	if (!read)
		return std::nullopt;
	if (*read < bytes.size()) {
		report(Type::FailedToRead, Severity::Error);
		return std::nullopt;
	}
	// Memory without the magic number holds no header, and the fields below would be meaningless.
	if (le::Read<uint16_t>(bytes, 0) != ScrivoHeader::Magic) {
		report(Type::MessageFormattingError, Severity::Error);
		return std::nullopt;
	}
	// Ticks as whole microseconds since 1970, which as nanoseconds must fit
	// the time point's signed count.
	const uint64_t microseconds = le::Read<uint64_t>(bytes, TimestampOffset) / TicksPerMicrosecond + DeviceEpochMicroseconds;
	// The limit is 9223372036854775 microseconds. A 64-bit tick count divided by 40 can reach
	// about 4.6e17, so a corrupt timestamp would overflow the multiplication by 1000 below. As a
	// valid example, 80 ticks are 2 microseconds after the device's epoch.
	if (microseconds > uint64_t(std::numeric_limits<int64_t>::max()) / 1000) {
		report(Type::MessageFormattingError, Severity::Error);
		return std::nullopt;
	}
	ScrivoHeader header;
	header.scrivoVersion = le::Read<uint16_t>(bytes, 2);
	header.headerWord4 = le::Read<uint32_t>(bytes, 4);
	header.headerWord8 = le::Read<uint32_t>(bytes, 8);
	header.headerFlag0 = bytes[12] & 0x01;
	header.headerFlag1 = bytes[12] & 0x02;
	// These 32 bytes end just where the timestamp begins; headerBlock must have room for them all.
	std::copy(bytes.begin() + 16, bytes.begin() + 48, header.headerBlock.begin());
	header.createTime = decltype(header.createTime)(std::chrono::nanoseconds(int64_t(microseconds) * 1000));
	return header;
}

std::optional<uint64_t> Device::getScrivoScriptTimestamp() {
	std::vector<uint8_t> bytes(sizeof(uint64_t));
	const auto read = readLogicalDisk(TimestampOffset, bytes.data(), bytes.size(), DiskTimeout, Disk::MemoryType::SD);
	if (!read || *read < bytes.size()) {
		report(Type::FailedToRead, Severity::Error);
		return std::nullopt;
	}
	// The raw count of device ticks, not converted to a time point as in readScrivoHeader.
	return le::Read<uint64_t>(bytes, 0);
}

} // namespace velnor

/*
 * Reads and writes one 512-byte sector per call with the memory commands. Both directions take the
 * same path: check the request, let the ReplyGuard drain late answers, build the command, then arm
 * a reply filter and send inside waitForMessageSync. One deadline covers draining and waiting
 * together. A request that was sent but not answered is noted in the guard, so the next call on it
 * settles first.
 */
#include "velnor/disk/teskmemorydiskdriver.h"

#include "velnor/communication/communication.h"
#include "velnor/communication/message/flashmemorymessage.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/teskreadmemorysdmessage.h"
#include "velnor/disk/replyfilters.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace velnor::Disk {

namespace {

// The words of one sector, as the memory commands count them.
constexpr uint16_t WordsPerSector = 256;

// The sector of a one-sector transfer, when the request is one and the
// sector fits the commands' 32-bit field.
std::optional<uint32_t> SectorOf(uint64_t position, uint64_t amount) {
	// Position 1536 with amount 512 gives sector 3; position 1000, or an amount of 1024, is
	// refused before anything is sent.
	if (position % TeskMemoryDiskDriver::SectorSize != 0 || amount != TeskMemoryDiskDriver::SectorSize)
		return std::nullopt;
	const uint64_t sector = position / TeskMemoryDiskDriver::SectorSize;
	if (sector > std::numeric_limits<uint32_t>::max())
		return std::nullopt;
	return static_cast<uint32_t>(sector);
}

// The data inside `reply`, or null when the message is not of the type this memory answers with.
// The pointer is valid only while the reply is held.
const std::vector<uint8_t>* ReplyData(const std::shared_ptr<Message>& reply, MemoryType memType) {
	if (IsSD(memType)) {
		const auto sd = std::dynamic_pointer_cast<TeskReadMemorySDMessage>(reply);
		return sd ? &sd->data : nullptr;
	}
	const auto flash = std::dynamic_pointer_cast<FlashMemoryMessage>(reply);
	return flash ? &flash->data : nullptr;
}

std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline) {
	// Rounded up so that a remaining 0.4 ms waits 1 ms instead of none; a deadline already passed
	// gives zero, not a negative wait.
	const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
	return std::max(left, std::chrono::milliseconds::zero());
}

} // namespace

std::optional<uint64_t> TeskMemoryDiskDriver::readLogicalDiskAligned(Communication& com, EventReporter report,
                                                                     uint64_t position, uint8_t* into, uint64_t amount,
                                                                     std::chrono::milliseconds timeout,
                                                                     MemoryType memType) {
	const auto sector = SectorOf(position, amount);
	if (!sector)
		return std::nullopt;
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	const auto replies = std::make_shared<MessageFilter>(IsSD(memType) ? Network::NetID::TESK_MEMORY_SD_READ
	                                                                   : Network::NetID::VASK_INT_MEMORYREAD);
	// SD and flash reads are answered under different network IDs, so each has its own guard: a
	// late answer on one does not hold up the other.
	ReplyGuard& guard = IsSD(memType) ? sdReads : flashReads;
	if (!guard.settle(com, replies, deadline))
		return 0;

	std::vector<uint8_t> request;
	request.reserve(9);
	request.push_back(static_cast<uint8_t>(memType));
	littleendian::Append<uint32_t>(request, *sector);
	littleendian::Append<uint32_t>(request, WordsPerSector);

	const auto filter = std::make_shared<RequestReplyFilter>(replies);
	bool sent = false;
	const auto left = TimeLeft(deadline);
	const auto reply = com.waitForMessageSync(
	    [&] {
		    filter->arm();
		    sent = com.sendCommand(Command::ReadMemory, std::move(request));
		    return sent;
	    },
	    filter, left);
	if (!reply) {
		// A command that never went out cannot be answered late, so only a sent one makes the next
		// read settle first.
		if (sent)
			guard.expectLateReplies();
		return 0;
	}
	const std::vector<uint8_t>* data = ReplyData(reply, memType);
	// The copy below takes exactly one sector, so a shorter reply must not reach it.
	if (!data || data->size() != SectorSize) {
		report(APIEvent::Type::PacketDecodingError, APIEvent::Severity::Error);
		return std::nullopt;
	}
	std::memcpy(into, data->data(), SectorSize);
	return SectorSize;
}

std::optional<uint64_t>
TeskMemoryDiskDriver::writeLogicalDiskAligned(Communication& com, EventReporter, uint64_t position, const uint8_t* from,
                                              uint64_t amount, std::chrono::milliseconds timeout, MemoryType memType) {
	const auto sector = SectorOf(position, amount);
	if (!sector)
		return std::nullopt;
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	if (!writes.settle(com, TeskMemoryDone(), deadline))
		return std::nullopt;

	std::vector<uint8_t> request;
	// One byte of memory type, four of sector and two of word count come before the data; the read
	// request uses four bytes for the count, hence its 9.
	request.reserve(7 + SectorSize);
	request.push_back(static_cast<uint8_t>(memType));
	littleendian::Append<uint32_t>(request, *sector);
	littleendian::Append<uint16_t>(request, WordsPerSector);
	request.insert(request.end(), from, from + SectorSize);

	const auto filter = std::make_shared<RequestReplyFilter>(TeskMemoryDone());
	bool sent = false;
	const auto left = TimeLeft(deadline);
	const auto reply = com.waitForMessageSync(
	    [&] {
		    filter->arm();
		    sent = com.sendCommand(Command::WriteMemory, std::move(request));
		    return sent;
	    },
	    filter, left);
	if (!reply) {
		if (sent)
			writes.expectLateReplies();
		// Unlike a read, which gives 0 when no answer comes, a write gives an empty result: the
		// sector may or may not have been written.
		return std::nullopt;
	}
	return SectorSize;
}

} // namespace velnor::Disk

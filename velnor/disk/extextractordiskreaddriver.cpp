/*
 * Reads aligned blocks by sending an extended command with a start sector and a sector count, then
 * gathering the raw disk data messages that answer it. readLogicalDiskAligned checks the request
 * and repeats whole attempts until one succeeds or the attempts run out. Each attempt has its own
 * callback, counters and deadline; only the reply guard lasts from one to the next, carrying the
 * bytes still due from an answer that broke off.
 */
#include "velnor/disk/extextractordiskreaddriver.h"

#include "velnor/communication/communication.h"
#include "velnor/disk/callbackscope.h"
#include "velnor/disk/replyfilters.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace velnor::Disk {

namespace {

// Amounts from here on cannot be counted in the signed bytes-expected count.
constexpr uint64_t AttemptLimit = uint64_t(1) << 41;

// Built once on first use and shared by settling and by the reply filter of each attempt, so both
// look for the same messages.
const std::shared_ptr<MessageFilter>& DiskData() {
	static const auto filter = std::make_shared<MessageFilter>(Network::NetID::DISK_DATA);
	return filter;
}

} // namespace

std::optional<uint64_t> ExtExtractorDiskReadDriver::readLogicalDiskAligned(Communication& com, EventReporter report,
                                                                           uint64_t position, uint8_t* into,
                                                                           uint64_t amount,
                                                                           std::chrono::milliseconds timeout,
                                                                           MemoryType memType) {
	if (amount > MaximumBlock || amount % MinimumBlock != 0 || position % MinimumBlock != 0)
		return std::nullopt;
	std::optional<uint64_t> result;
	// Each attempt gets the full time-out, so the call can take up to Attempts times as long. A
	// repeat starts again at the beginning of the buffer and overwrites what a failed attempt left
	// there.
	for (int attempt = 0; attempt < Attempts && !result; attempt++)
		result = attemptReadLogicalDiskAligned(com, report, position, into, amount, timeout, memType);
	return result;
}

std::optional<uint64_t> ExtExtractorDiskReadDriver::attemptReadLogicalDiskAligned(Communication& com, EventReporter,
                                                                                  uint64_t position, uint8_t* into,
                                                                                  uint64_t amount,
                                                                                  std::chrono::milliseconds timeout,
                                                                                  MemoryType) {
	if (amount >= AttemptLimit)
		return std::nullopt;
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	if (!replies.settle(com, DiskData(), deadline))
		return std::nullopt;

	std::mutex mutex;
	std::condition_variable signal;
	bool done = false;
	bool surplus = false;
	// Counts down to 0 and never below, because larger messages are turned away before the
	// subtraction. For 1024 bytes, two messages of 512 take it to 512 and then 0.
	int64_t expected = static_cast<int64_t>(amount);
	uint8_t* writeAt = into;
	const auto filter = std::make_shared<RequestReplyFilter>(DiskData());
	const auto callback = std::make_shared<MessageCallback>(
	    [&](std::shared_ptr<Message> message) {
		    const auto data = std::dynamic_pointer_cast<RawMessage>(message);
		    if (!data)
			    return;
		    std::lock_guard lock(mutex);
		    if (surplus)
			    return;
		    // Bytes beyond the request are never copied: they are not part of
		    // this answer, and the answer cannot be trusted.
		    if (static_cast<uint64_t>(expected) < data->data.size()) {
			    // This also happens after done: with expected at 0, a further message that carries
			    // data spoils the attempt if it arrives before the callback is removed.
			    surplus = true;
			    signal.notify_all();
			    return;
		    }
		    std::memcpy(writeAt, data->data.data(), data->data.size());
		    writeAt += data->data.size();
		    expected -= static_cast<int64_t>(data->data.size());
		    if (expected == 0) {
			    done = true;
			    signal.notify_all();
		    }
	    },
	    filter);

	// The request is 12 bytes, least significant first: eight for the sector, four for the count.
	// Reading 1024 bytes at position 1024 sends sector 2 and count 2.
	const uint64_t sector = position / MinimumBlock;
	const auto sectors = static_cast<uint32_t>(amount / MinimumBlock);
	std::vector<uint8_t> request;
	request.reserve(12);
	for (int i = 0; i < 8; i++)
		request.push_back(static_cast<uint8_t>(sector >> (8 * i)));
	for (int i = 0; i < 4; i++)
		request.push_back(static_cast<uint8_t>(sectors >> (8 * i)));

	{
		// The callback must be in place before the command goes out, or the first data could be
		// missed.
		CallbackScope scope(com, callback);
		filter->arm();
		if (!com.sendCommand(ExtendedCommand::ExtractDiskData, std::move(request)))
			return std::nullopt;
		std::unique_lock lock(mutex);
		// The condition is also tested before waiting, so an answer completed by then returns at
		// once.
		signal.wait_until(lock, deadline, [&] { return done || surplus; });
	}
	// These values are read without the mutex, which is fine only because the scope has already
	// removed the callback.
	if (!done || surplus) {
		// An answer that had begun is still coming; one that overran cannot
		// be counted.
		const auto due = static_cast<uint64_t>(expected);
		// A due count below amount shows that data had begun to arrive: with 512 of 1024 bytes
		// received, 512 are still due. If nothing came, 0 is passed.
		replies.expectLateReplies(!surplus && due < amount ? due : 0);
		return std::nullopt;
	}
	// expected is 0 here, so this is the full amount.
	return amount - static_cast<uint64_t>(expected);
}

} // namespace velnor::Disk

/*
 * Reads one aligned block from the SD card with a single request, while a message callback gathers
 * the answer into the caller's buffer. The callback and the waiting thread share the error flag
 * and the byte count under one mutex. After an incomplete answer, the reply guard is told how many
 * bytes are still due, and the next read settles with it before sending anything.
 */
#include "velnor/disk/dravodiskreaddriver.h"

#include "velnor/communication/communication.h"
#include "velnor/communication/driver.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/teskreadmemorysdmessage.h"
#include "velnor/disk/callbackscope.h"
#include "velnor/disk/replyfilters.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace velnor::Disk {

namespace {

constexpr uint8_t RawSDRead = 0x51;

} // namespace

std::optional<uint64_t> DravoDiskReadDriver::readLogicalDiskAligned(Communication& com, EventReporter,
                                                                    uint64_t position, uint8_t* into, uint64_t amount,
                                                                    std::chrono::milliseconds timeout, MemoryType) {
	if (amount > MaximumBlock || amount % MinimumBlock != 0 || position % MinimumBlock != 0 || position > LastPosition)
		return std::nullopt;
	// Settling earlier replies and waiting for this answer share one deadline, so the first
	// shortens the second.
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	if (!replies.settle(com, TeskMemorySDRead(), deadline))
		return std::nullopt;

	std::mutex mutex;
	std::condition_variable signal;
	bool error = false;
	uint64_t received = 0;
	const auto filter = std::make_shared<RequestReplyFilter>(TeskMemorySDRead());
	const auto callback = std::make_shared<MessageCallback>(
	    [&](std::shared_ptr<Message> message) {
		    std::lock_guard lock(mutex);
		    if (error)
			    return;
		    // received never exceeds amount, so the subtraction below cannot wrap.
		    const auto sd = std::dynamic_pointer_cast<TeskReadMemorySDMessage>(message);
		    // Bytes beyond the request, even after it was complete, mean the
		    // answer is not the one to this request.
		    if (!sd || sd->data.size() > amount - received) {
			    error = true;
			    signal.notify_all();
			    return;
		    }
		    std::memcpy(into + received, sd->data.data(), sd->data.size());
		    received += sd->data.size();
		    if (received == amount)
			    signal.notify_all();
	    },
	    filter);

	const uint64_t sector = position / MinimumBlock;
	std::vector<uint8_t> request = {RawSDRead};
	// The position goes out in sectors, the amount in bytes. LastPosition / 512 is 0xFFFFFFFF, the
	// largest sector the field holds, and MaximumBlock keeps the amount within 16 bits.
	littleendian::Append<uint32_t>(request, static_cast<uint32_t>(sector));
	littleendian::Append<uint16_t>(request, static_cast<uint16_t>(amount));

	{
		// Registered before the request is written, so that an answer arriving at once is not
		// missed.
		CallbackScope scope(com, callback);
		filter->arm();
		if (!com.driver->write(request))
			return std::nullopt;
		// Declared after scope, so the mutex is released before the callback is removed and a
		// callback waiting for it can finish.
		std::unique_lock lock(mutex);
		signal.wait_until(lock, deadline, [&] { return error || received == amount; });
	}
	// The callback is gone: what it set is final.
	if (error || received != amount) {
		// An answer that had begun is still coming; one that overran cannot
		// be counted.
		replies.expectLateReplies(!error && received > 0 ? amount - received : 0);
		// The start of the caller's buffer may already be overwritten here.
		return std::nullopt;
	}
	return amount;
}

} // namespace velnor::Disk

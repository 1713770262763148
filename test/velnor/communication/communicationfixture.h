/*
 * Reports gathers events and Collector gathers messages, each behind a mutex, since the read
 * thread may write them while the test thread reads. The functions they hand out capture this, so
 * both must outlive whatever calls them. CommunicationTest gives the same reporter to the driver,
 * packetizer, encoder, decoder and Communication. It declares com last, so com is destroyed before
 * the reports and the device it uses.
 */
#pragma once

// A Communication wired to the simulated device through the in-process
// driver, with the library's real packetizer, encoder and decoder, and a
// recorder for the events it reports.

#include "test/doubles/simulateddevice.h"
#include "test/doubles/simulateddriver.h"
#include "velnor/communication/communication.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/encoder.h"
#include "velnor/communication/packetizer.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

namespace velnor::testing {

struct ReportedEvent {
	APIEvent::Type type;
	APIEvent::Severity severity;
	bool operator==(const ReportedEvent&) const = default;
};

// gtest finds this by its name and uses it in failure messages. std::dec at the end keeps the
// stream from printing later numbers in hex.
inline void PrintTo(const ReportedEvent& event, std::ostream* out) {
	*out << "{0x" << std::hex << static_cast<uint32_t>(event.type) << ", 0x" << static_cast<int>(event.severity)
	     << std::dec << "}";
}

class Reports {
public:
	EventReporter reporter() {
		return [this](APIEvent::Type type, APIEvent::Severity severity) {
			std::lock_guard lock(mutex);
			events.push_back({type, severity});
		};
	}
	std::vector<ReportedEvent> taken() {
		std::lock_guard lock(mutex);
		return std::exchange(events, {});
	}

private:
	std::mutex mutex;
	std::vector<ReportedEvent> events;
};

// Keeps every message a callback was given, for a test thread to wait on.
class Collector {
public:
	MessageCallback::Function function() {
		return [this](std::shared_ptr<Message> message) {
			{
				std::lock_guard lock(mutex);
				messages.push_back(std::move(message));
			}
			// Sent after the lock is released, so a woken waiter can take the mutex at once.
			signal.notify_all();
		};
	}
	// The count is the total since construction, not the number of new arrivals. False means the
	// time ran out first.
	bool waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
		std::unique_lock lock(mutex);
		return signal.wait_for(lock, timeout, [&] { return messages.size() >= count; });
	}
	size_t size() {
		std::lock_guard lock(mutex);
		return messages.size();
	}
	std::vector<std::shared_ptr<Message>> all() {
		std::lock_guard lock(mutex);
		return messages;
	}

private:
	std::mutex mutex;
	std::condition_variable signal;
	std::vector<std::shared_ptr<Message>> messages;
};

class CommunicationTest : public ::testing::Test {
protected:
	CommunicationTest() {
		auto simulatedDriver = std::make_unique<sim::SimulatedDriver>(reports.reporter(), device);
		// Taken before the move below hands the driver to com.
		driver = simulatedDriver.get();
		const auto reporter = reports.reporter();
		com = std::make_unique<Communication>(
		    reporter, std::move(simulatedDriver), [reporter] { return std::make_unique<Packetizer>(reporter); },
		    std::make_unique<Encoder>(reporter), std::make_unique<Decoder>(reporter));
		// The device's setup step.
		com->packetizer = com->packetizerFactory();
	}

	size_t registeredCallbacks() {
		std::lock_guard lock(com->callbackMutex);
		return com->callbacks.size();
	}

	Reports reports;
	std::shared_ptr<sim::SimulatedDevice> device = std::make_shared<sim::SimulatedDevice>();
	sim::SimulatedDriver* driver = nullptr; // owned by com
	std::unique_ptr<Communication> com;
};

} // namespace velnor::testing

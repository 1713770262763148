#pragma once

#include "tapwell/fifowriter.h"
#include "tapwell/networkselection.h"
#include "velnor/communication/message/message.h"
#include "velnor/communication/message/messagecallback.h"
#include "velnor/communication/message/network.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

// The pcapng stream of one capture: the section header, one interface per
// captured network and one enhanced packet block per frame, each built in one
// 64 KiB buffer and handed whole to the sink (the writer's queue). Safe to
// call from the main thread and the communication read thread at once; blocks
// are handed on one at a time and never after close(). A frame whose block
// the sink refuses is dropped and counted, never lost unseen.
class capture_stream {
public:
	using sink = std::function<fifo_writer::push_result(const uint8_t* data, size_t size)>;

	static constexpr size_t buffer_size = 65536;
	// Device time counts from 2007-01-01 00:00:00 UTC, pcapng time from the
	// Unix epoch.
	static constexpr uint64_t device_epoch_ns = 1167609600000000000;

	// An empty selection takes every network of the four captured types;
	// otherwise only the selected NetIDs are announced and written. Once the
	// sink reports that the output ended, nothing more is handed to it.
	capture_stream(network_selection selection, sink out);

	bool write_section(std::string_view hardware);
	// One interface per network in list order that has a link type and is
	// selected, then one per selected NetID of such a type that the list
	// does not hold, in ascending order. A network listed twice gets two
	// interfaces; its frames go to the first.
	bool announce(const std::vector<velnor::Network>& networks);
	// The message callback: frames of a captured network become a block on
	// that network's interface, announced first when the network has none
	// yet. Everything else is ignored.
	void write_message(const std::shared_ptr<velnor::Message>& message);
	// Waits for a block being written, then drops every later one.
	void close();

	bool output_ended() const { return gone.load(); }
	uint64_t frames_written() const { return frames.load(); }
	// Frames that the sink had no room for.
	uint64_t frames_dropped() const { return dropped.load(); }

	// pcap link type of a network type; empty for types that are not captured.
	static std::optional<uint16_t> link_type(velnor::Network::Type type);

	// The message callback that feeds `stream`: frames only, the stream
	// sorting them by network itself.
	static std::shared_ptr<velnor::MessageCallback> callback(std::shared_ptr<capture_stream> stream);

private:
	bool selected(velnor::Network::NetID netid) const;
	// The caller holds `mutex`.
	bool announce_one(const velnor::Network& network, uint16_t link);
	std::optional<uint32_t> interface_for(const velnor::Network& network);
	bool build_frame(const velnor::RawMessage& frame, uint32_t interface_id);
	fifo_writer::push_result emit();
	void count_drop();

	const network_selection selection;
	const sink out;

	std::mutex mutex;
	bool closed = false;
	std::atomic<bool> gone{false};
	std::atomic<uint64_t> frames{0};
	std::atomic<uint64_t> dropped{0};
	// Drops since the last frame that got through; the log tells when a
	// run of drops starts and when it ends.
	uint64_t dropping = 0;
	std::unique_ptr<uint8_t[]> buffer;
	size_t size = 0;
	std::unordered_map<velnor::Network::NetID, uint32_t> interfaces;
	uint32_t next_interface = 0;
};

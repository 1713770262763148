#pragma once

#include "velnor/communication/channelrecordsplitter.h"
#include "velnor/communication/communication.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <readerwriterqueue/readerwritercircularbuffer.h>
#include <thread>
#include <vector>

namespace velnor {

// The communication object of the devices whose stream carries typed records
// instead of the plain byte protocol. A demultiplexer thread reads the driver
// and cuts the stream into records; the protocol bytes of channel i go, record
// by record, into that channel's queue, and the channel's own reader frames,
// decodes and dispatches them. SD-card read records are dispatched at once by
// the demultiplexer. Every packet sent goes out inside a 0x20 record.
//
// Nothing is dropped for want of room: when a channel's reader falls behind,
// the demultiplexer waits for it, and the bytes wait in the driver's buffer
// as they do for the plain object.
class MultiChannelCommunication : public Communication {
public:
	MultiChannelCommunication(EventReporter report, std::unique_ptr<Driver> driver,
	                          std::function<std::unique_ptr<Packetizer>()> packetizerFactory,
	                          std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder, size_t channels);
	// The base destructor would reach only its own joinThreads, and a thread
	// still joinable at destruction ends the process: this one stops its own.
	~MultiChannelCommunication() override;

	void spawnThreads() override;
	void joinThreads() override;
	// Puts [0x20][u16 length] in front of the bytes, in place; refuses more
	// than the length field holds.
	bool sendPacket(std::vector<uint8_t>& bytes) override;

	const size_t channelCount;

	// Records waiting for one channel's reader, and the most it holds before
	// the demultiplexer waits.
	static constexpr size_t ChannelQueueRecords = 256;
	// Room for the largest packet the device sends that is still under way,
	// plus the largest record that brings its rest.
	static constexpr size_t ChannelBufferBytes = 0x40000;

private:
	using ChannelQueue = moodycamel::BlockingReaderWriterCircularBuffer<std::vector<uint8_t>>;

	void demultiplex();
	void readChannel(size_t index);
	// Hands a record's protocol bytes to its channel; false when stopping.
	bool deliverToChannel(size_t index, std::vector<uint8_t>&& bytes);
	// Waits while reads are paused; false when stopping.
	bool waitWhilePaused();

	// The demultiplexer's: reset at every start, so a reopened stream is not
	// read as the rest of an old record.
	ChannelRecordSplitter splitter;
	std::thread demultiplexThread;
	std::vector<std::thread> channelThreads;
	std::vector<std::unique_ptr<ChannelQueue>> channelQueues;
};

} // namespace velnor

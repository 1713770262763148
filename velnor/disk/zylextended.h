#pragma once

// Extended messages: one bus packet spread over a First record (index 0) and
// Consecutive records (index 1 to count - 1) of one type and sequence number.
// Every record adds its words to the message's running sum, which the parser
// keeps per message and passes to each record it builds; the last record
// checks it.

#include "velnor/disk/zyl.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velnor {

// Where a 0x0D, 0x0E or 0x0F record stands in its message, read without building the record.
struct ZylMessagePlace {
	uint16_t index = 0;
	uint16_t sequence = 0;
};
ZylMessagePlace ZylPlaceOf(Zyl::Type type, const uint8_t* record);

class ZylExtendedMessage : public ZylMessage {
public:
	// Appends the record's data to the packet; a packet still without a network takes the record's.
	void appendPacket(const std::shared_ptr<Packet>& packet) const;

	// Records in the message: from the First record, and copied from it into its Consecutives.
	uint32_t count = 0;
	uint16_t index = 0;
	uint16_t sequence = 0;

protected:
	// The record's data is its `payloadLength` bytes at `payloadOffset`; no network index: INVALID.
	ZylExtendedMessage(Type recordType, const uint8_t* record, size_t payloadOffset, size_t payloadLength,
	                   std::optional<uint8_t> networkIndex);
};

// Index in bits 0-8 of the u16 at 2, sequence in bits 9-15.
class Zyl0D : public ZylExtendedMessage {
public:
	// The most records the 9-bit index can number.
	static constexpr uint32_t MaxCount = 512;

protected:
	Zyl0D(const uint8_t* record, size_t payloadOffset, size_t payloadLength, std::optional<uint8_t> networkIndex);
};

// Index in byte 2, sequence in byte 3.
class Zyl0E : public ZylExtendedMessage {
public:
	static constexpr uint32_t MaxCount = 256;

protected:
	Zyl0E(const uint8_t* record, size_t payloadOffset, size_t payloadLength, std::optional<uint8_t> networkIndex);
};

// Index and sequence as in 0x0D. The First carries no network; the first
// Consecutive that is not the last gives the packet its network.
class Zyl0F : public ZylExtendedMessage {
public:
	static constexpr uint32_t MaxCount = 512;

protected:
	Zyl0F(const uint8_t* record, size_t payloadOffset, size_t payloadLength, std::optional<uint8_t> networkIndex);
};

class Zyl0DFirst : public Zyl0D {
public:
	Zyl0DFirst(const uint8_t* record, uint32_t& runningSum);

	uint64_t getTimestamp() const override { return timestamp; }
	void doChecksum(const uint8_t* record) override;
	void reservePacketData(std::shared_ptr<Packet>& packet) const override;
	bool filter(const ZylMessageReadFilter& readFilter) const override;
	// Puts the First's timestamp back into the packet, at packet offset 16: into the index-1 record's data.
	void reorderPayload(std::vector<uint8_t>& indexOneData) const;

	uint16_t key = 0;
	uint64_t timestamp = 0; // bit 63 cleared
	uint16_t check = 0;
	uint8_t byte28 = 0;
};

class Zyl0EFirst : public Zyl0E {
public:
	Zyl0EFirst(const uint8_t* record, uint32_t& runningSum);

	uint64_t getTimestamp() const override { return timestamp & ZylTimestampMask; }
	void doChecksum(const uint8_t* record) override;
	void reservePacketData(std::shared_ptr<Packet>& packet) const override;
	bool filter(const ZylMessageReadFilter& readFilter) const override;
	// As for 0x0D; a set timestampFlag goes back into bit 63 of the timestamp first, and stays there.
	void reorderPayload(std::vector<uint8_t>& indexOneData);

	uint16_t key = 0;
	uint64_t timestamp = 0; // bit 63 cleared until the payload is reordered
	uint16_t check = 0;
	bool timestampFlag = false;
};

class Zyl0FFirst : public Zyl0F {
public:
	Zyl0FFirst(const uint8_t* record, uint32_t& runningSum);

	uint64_t getTimestamp() const override { return timestamp & ZylTimestampMask; }
	void doChecksum(const uint8_t* record) override;
	void reservePacketData(std::shared_ptr<Packet>& packet) const override;
	// The key must match: 0xFFFF is no wildcard for these messages.
	bool filter(const ZylMessageReadFilter& readFilter) const override;

	uint16_t key = 0;
	uint64_t timestamp = 0;
	uint16_t check = 0;
};

// The Consecutives of 0x0D and 0x0E, which follow the same rules: 28 payload
// bytes, 24 in the last record, whose u32 at 28 is the message check. The
// index-1 record reorders its First's payload instead of checking anything;
// the others that are not last take their First's flag.
template <class Base, class First>
class ZylSummedConsecutive : public Base {
public:
	ZylSummedConsecutive(const uint8_t* record, uint32_t& runningSum, std::shared_ptr<First> firstRecord, bool last);

	uint64_t getTimestamp() const override { return first ? first->getTimestamp() : ZylNoTimestamp; }
	void doChecksum(const uint8_t* record) override;
	bool filter(const ZylMessageReadFilter& readFilter) const override {
		return first && first->filter(readFilter);
	}

	std::shared_ptr<First> first;
	bool lastRecord = false;
	uint32_t sumAfter = 0;
	uint32_t messageCheck = 0; // the last record's u32 at 28
};

class Zyl0DConsecutive : public ZylSummedConsecutive<Zyl0D, Zyl0DFirst> {
public:
	using ZylSummedConsecutive::ZylSummedConsecutive;
};

class Zyl0EConsecutive : public ZylSummedConsecutive<Zyl0E, Zyl0EFirst> {
public:
	using ZylSummedConsecutive::ZylSummedConsecutive;
};

// Adds all eight words of its 32 bytes to the sum; the last record checks
// that the sum has come to 0. A record that is not the last names the
// message's network in byte 28, which is also a payload byte.
class Zyl0FConsecutive : public Zyl0F {
public:
	Zyl0FConsecutive(const uint8_t* record, uint32_t& runningSum, std::shared_ptr<Zyl0FFirst> firstRecord, bool last);

	uint64_t getTimestamp() const override { return first ? first->getTimestamp() : ZylNoTimestamp; }
	void doChecksum(const uint8_t* record) override;
	bool filter(const ZylMessageReadFilter& readFilter) const override {
		return first && first->filter(readFilter);
	}

	std::shared_ptr<Zyl0FFirst> first;
	bool lastRecord = false;
	uint32_t sumAfter = 0;
};

} // namespace velnor

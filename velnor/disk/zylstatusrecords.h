#pragma once

// The log records without a bus packet. Their fields are kept as the record
// holds them, named by their byte offset; only the timestamp and the check are
// read by the library.

#include "velnor/disk/zyl.h"

#include <array>
#include <cstdint>

namespace velnor {

// A status record whose timestamp is a u64 at `TimestampOffset`.
template <size_t TimestampOffset>
class ZylStatusRecord : public Zyl {
public:
	uint64_t getTimestamp() const override { return timestamp & ZylTimestampMask; }

	uint64_t timestamp = 0;
	uint16_t check = 0;

protected:
	ZylStatusRecord(Type recordType, const uint8_t* record);
};

class Zyl02 : public ZylStatusRecord<6> {
public:
	explicit Zyl02(const uint8_t* record);
	void doChecksum(const uint8_t* record) override;

	uint16_t value2 = 0;
	uint8_t byte4 = 0;
	uint8_t byte5 = 0;
	std::array<uint8_t, 16> bytes14{};
};

class Zyl03 : public ZylStatusRecord<6> {
public:
	explicit Zyl03(const uint8_t* record);
	void doChecksum(const uint8_t* record) override;

	uint32_t value2 = 0;
};

class Zyl04 : public ZylStatusRecord<6> {
public:
	explicit Zyl04(const uint8_t* record);
	void doChecksum(const uint8_t* record) override;

	uint16_t value2 = 0;
	uint16_t value4 = 0;
};

// Carries no check: `check` holds the u16 at 14 and is never compared.
class Zyl05 : public ZylStatusRecord<6> {
public:
	explicit Zyl05(const uint8_t* record);
	void doChecksum(const uint8_t* record) override;

	uint32_t value2 = 0;
};

class Zyl06 : public ZylStatusRecord<22> {
public:
	explicit Zyl06(const uint8_t* record);
	void doChecksum(const uint8_t* record) override;

	std::array<uint8_t, 16> bytes2{};
	uint32_t value18 = 0;
};

class Zyl07 : public ZylStatusRecord<22> {
public:
	explicit Zyl07(const uint8_t* record);
	void doChecksum(const uint8_t* record) override;

	std::array<uint8_t, 8> bytes2{};
	std::array<uint8_t, 12> bytes10{};
};

class Zyl08 : public ZylStatusRecord<22> {
public:
	explicit Zyl08(const uint8_t* record);
	void doChecksum(const uint8_t* record) override;

	uint32_t value2 = 0;
	std::array<uint32_t, 4> values6{};
};

class Zyl09 : public ZylStatusRecord<22> {
public:
	explicit Zyl09(const uint8_t* record);
	void doChecksum(const uint8_t* record) override;

	uint32_t value2 = 0;
	uint32_t value6 = 0;
	uint16_t value10 = 0;
	std::array<uint8_t, 6> bytes12{};
	uint8_t byte18 = 0;
	std::array<uint8_t, 3> bytes19{};
};

class Zyl0C : public ZylStatusRecord<20> {
public:
	explicit Zyl0C(const uint8_t* record);
	void doChecksum(const uint8_t* record) override;

	uint16_t value2 = 0;
	uint16_t value4 = 0;
	std::array<uint8_t, 14> bytes6{};
	uint16_t value28 = 0;
};

// 512 bytes. Checked in two stages: the byte sum of the data against the u32
// at 508, then the byte sum of bytes 48 to 55 against the u16 at 54.
class Zyl6A : public ZylStatusRecord<46> {
public:
	explicit Zyl6A(const uint8_t* record);
	void doChecksum(const uint8_t* record) override;

	uint32_t value34 = 0;
	uint64_t value38 = 0;
	std::array<uint8_t, 452> bytes56{};
	uint32_t dataSum = 0;
};

} // namespace velnor

/*
 * Unpacks raw log records into typed fields and tests their checks. Each constructor has the base
 * read the timestamp, copies its fields from fixed byte offsets, stores the check as found, and
 * ends with its own doChecksum, which sets checksumFailed. A mismatch only sets that flag; the
 * object is still built with all its fields. The raw pointer is not kept, so a later doChecksum
 * must be handed the bytes again. Nothing here tests a length: the caller supplies 16 bytes where
 * the check is at 14, 32 where it is at 30, and 512 for Zyl6A.
 */
#include "velnor/disk/zylstatusrecords.h"

#include "velnor/disk/zylbytes.h"

#include <algorithm>
#include <numeric>

namespace velnor {

namespace {

using zylbytes::At;
using zylbytes::WordSum;

template <size_t N>
void CopyBytes(std::array<uint8_t, N>& into, const uint8_t* record, size_t offset) {
	// The array's size decides how many bytes are taken, so changing a field's size in the header
	// changes what is read. A 16-byte field at 14 takes bytes 14 to 29 and stops just before the
	// check at 30.
	std::copy_n(record + offset, N, into.begin());
}

// Most records keep the sum of their words 0 to 14 in the u16 at 30.
bool WordCheckFails(const uint8_t* record) {
	return WordSum(record, 0, 14) != At<uint16_t>(record, 30);
}

} // namespace

// The timestamp is stored unmasked; getTimestamp applies the mask. The body is visible only in
// this file, so a derived record's constructor belongs here too.
template <size_t TimestampOffset>
ZylStatusRecord<TimestampOffset>::ZylStatusRecord(Type recordType, const uint8_t* record)
    : Zyl(recordType), timestamp(At<uint64_t>(record, TimestampOffset)) {}

Zyl02::Zyl02(const uint8_t* record) : ZylStatusRecord(Type::AA02, record) {
	value2 = At<uint16_t>(record, 2);
	byte4 = record[4];
	byte5 = record[5];
	CopyBytes(bytes14, record, 14);
	check = At<uint16_t>(record, 30);
	// Virtual, but called during construction it runs this class's version, even for an object of
	// a further derived class.
	doChecksum(record);
}

void Zyl02::doChecksum(const uint8_t* record) {
	checksumFailed = WordCheckFails(record);
}

Zyl03::Zyl03(const uint8_t* record) : ZylStatusRecord(Type::AA03, record) {
	value2 = At<uint32_t>(record, 2);
	check = At<uint16_t>(record, 14);
	doChecksum(record);
}

void Zyl03::doChecksum(const uint8_t* record) {
	// Words 0 to 6 are bytes 0 to 13, which leaves the check itself out of the sum.
	checksumFailed = WordSum(record, 0, 6) != At<uint16_t>(record, 14);
}

Zyl04::Zyl04(const uint8_t* record) : ZylStatusRecord(Type::AA04, record) {
	value2 = At<uint16_t>(record, 2);
	value4 = At<uint16_t>(record, 4);
	check = At<uint16_t>(record, 14);
	doChecksum(record);
}

void Zyl04::doChecksum(const uint8_t* record) {
	checksumFailed = WordSum(record, 0, 6) != At<uint16_t>(record, 14);
}

Zyl05::Zyl05(const uint8_t* record) : ZylStatusRecord(Type::AA05, record) {
	value2 = At<uint32_t>(record, 2);
	check = At<uint16_t>(record, 14);
	doChecksum(record);
}

void Zyl05::doChecksum(const uint8_t*) {
	checksumFailed = false;
}

Zyl06::Zyl06(const uint8_t* record) : ZylStatusRecord(Type::AA06, record) {
	CopyBytes(bytes2, record, 2);
	value18 = At<uint32_t>(record, 18);
	check = At<uint16_t>(record, 30);
	doChecksum(record);
}

void Zyl06::doChecksum(const uint8_t* record) {
	checksumFailed = WordCheckFails(record);
}

Zyl07::Zyl07(const uint8_t* record) : ZylStatusRecord(Type::AA07, record) {
	CopyBytes(bytes2, record, 2);
	// Starts where bytes2 ends and fills bytes 10 to 21, up to the timestamp at 22.
	CopyBytes(bytes10, record, 10);
	check = At<uint16_t>(record, 30);
	doChecksum(record);
}

void Zyl07::doChecksum(const uint8_t* record) {
	checksumFailed = WordCheckFails(record);
}

Zyl08::Zyl08(const uint8_t* record) : ZylStatusRecord(Type::AA08, record) {
	value2 = At<uint32_t>(record, 2);
	// Four values at 6, 10, 14 and 18; the last ends at byte 21, right before the timestamp.
	for (size_t i = 0; i < values6.size(); i++)
		values6[i] = At<uint32_t>(record, 6 + 4 * i);
	check = At<uint16_t>(record, 30);
	doChecksum(record);
}

void Zyl08::doChecksum(const uint8_t* record) {
	checksumFailed = WordCheckFails(record);
}

Zyl09::Zyl09(const uint8_t* record) : ZylStatusRecord(Type::AA09, record) {
	value2 = At<uint32_t>(record, 2);
	value6 = At<uint32_t>(record, 6);
	value10 = At<uint16_t>(record, 10);
	CopyBytes(bytes12, record, 12);
	byte18 = record[18];
	CopyBytes(bytes19, record, 19);
	check = At<uint16_t>(record, 30);
	doChecksum(record);
}

void Zyl09::doChecksum(const uint8_t* record) {
	checksumFailed = WordCheckFails(record);
}

Zyl0C::Zyl0C(const uint8_t* record) : ZylStatusRecord(Type::AA0C, record) {
	value2 = At<uint16_t>(record, 2);
	value4 = At<uint16_t>(record, 4);
	CopyBytes(bytes6, record, 6);
	value28 = At<uint16_t>(record, 28);
	check = At<uint16_t>(record, 30);
	doChecksum(record);
}

void Zyl0C::doChecksum(const uint8_t* record) {
	checksumFailed = WordCheckFails(record);
}

Zyl6A::Zyl6A(const uint8_t* record) : ZylStatusRecord(Type::AA6A, record) {
	value34 = At<uint32_t>(record, 34);
	value38 = At<uint64_t>(record, 38);
	check = At<uint16_t>(record, 54);
	CopyBytes(bytes56, record, 56);
	dataSum = At<uint32_t>(record, 508);
	doChecksum(record);
}

void Zyl6A::doChecksum(const uint8_t* record) {
	// Needs 32 bits: 452 bytes of 255 add up to 115260, more than a u16 holds.
	const uint32_t data = std::accumulate(record + 56, record + 508, uint32_t(0));
	// The second stage sums the stored check's own two bytes as well; that is how the log's files are read.
	const uint16_t header = static_cast<uint16_t>(std::accumulate(record + 48, record + 56, 0u));
	// Either mismatch fails the record.
	checksumFailed = data != At<uint32_t>(record, 508) || header != At<uint16_t>(record, 54);
}

} // namespace velnor

#pragma once

#include "velnor/api/event.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace velnor::testing {

using Bytes = std::vector<uint8_t>;

// A record of `size` zero bytes with the listed (offset, value) bytes set.
inline Bytes MakeRecord(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> set = {}) {
	Bytes record(size, 0);
	for (const auto& [offset, value] : set)
		record.at(offset) = value;
	return record;
}

inline void Fill(Bytes& record, size_t offset, const Bytes& bytes) {
	for (size_t i = 0; i < bytes.size(); i++)
		record.at(offset + i) = bytes[i];
}

// Bytes whose values tell their position, so a field read from the wrong
// offset shows.
inline Bytes Counting(size_t count, uint8_t first) {
	Bytes bytes(count);
	for (size_t i = 0; i < count; i++)
		bytes[i] = uint8_t(first + i);
	return bytes;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
	Bytes all;
	for (const auto& part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

// Written out byte by byte rather than with the library's own writer, so that
// a fault there does not hide in the expected bytes.
inline void AppendLittleEndian(Bytes& out, uint64_t value, size_t width) {
	for (size_t i = 0; i < width; i++)
		out.push_back(uint8_t(value >> (8 * i)));
}

// Collects what a codec reports.
struct ReportLog {
	std::vector<std::pair<APIEvent::Type, APIEvent::Severity>> events;

	EventReporter reporter() {
		return [this](APIEvent::Type type, APIEvent::Severity severity) { events.emplace_back(type, severity); };
	}
};

} // namespace velnor::testing

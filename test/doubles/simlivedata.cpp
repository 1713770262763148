/*
 * Keeps the live-data state of a simulated device by decoding little-endian request bodies and
 * encoding value records from the result. apply() goes through read(), which checks the version
 * and the 12 leading bytes, and then changes one of two maps by command. Subscriptions feed
 * valueRecords(), while set values live apart, so clearing subscriptions leaves them in place.
 */
#include "test/doubles/simlivedata.h"

#include "test/doubles/simreplies.h"

#include <algorithm>

namespace velnor::sim {

namespace {

constexpr uint32_t Version = 1;
constexpr uint32_t Response = 3;
constexpr size_t SignalSize = 14;
constexpr size_t SetValueEntry = 26;

// Does no bounds check: the caller must make sure that four bytes exist at `at`.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
	return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

void append(std::vector<uint8_t>& out, uint64_t value, size_t width) {
	for (size_t i = 0; i < width; i++)
		out.push_back(uint8_t(value >> (8 * i)));
}

LiveDataSignalBytes signalAt(const std::vector<uint8_t>& body, size_t at) {
	LiveDataSignalBytes signal{};
	std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), SignalSize, signal.begin());
	return signal;
}

} // namespace

std::optional<LiveDataTable::Request> LiveDataTable::read(const std::vector<uint8_t>& body) {
	if (body.size() < 12 || u32(body, 0) != Version)
		return std::nullopt;
	return Request{u32(body, 4), u32(body, 8)};
}

void LiveDataTable::apply(const std::vector<uint8_t>& body) {
	const auto request = read(body);
	if (!request)
		return;
	switch (request->command) {
		case Subscribe: {
			if (body.size() < 24)
				return;
			// The claimed count is cut to the entries present: 52 bytes claiming 5 signals give
			// (52 - 24) / 14 = 2.
			const size_t n = std::min<size_t>(u32(body, 12), (body.size() - 24) / SignalSize);
			auto& signals = subscribed[request->handle];
			// A handle subscribed again gets the new signals in place of its old ones.
			signals.clear();
			for (size_t i = 0; i < n; i++)
				signals.push_back(signalAt(body, 24 + SignalSize * i));
			break;
		}
		case Unsubscribe:
			subscribed.erase(request->handle);
			break;
		case ClearAll:
			subscribed.clear();
			break;
		case SetValue: {
			if (body.size() < 16)
				return;
			const size_t n = std::min<size_t>(u32(body, 12), (body.size() - 16) / SetValueEntry);
			for (size_t i = 0; i < n; i++) {
				const size_t at = 16 + SetValueEntry * i;
				// The value follows 14 signal bytes and two u16 words, hence offset 18, low half
				// first.
				const uint64_t raw = uint64_t(u32(body, at + 18)) | (uint64_t(u32(body, at + 22)) << 32);
				values[signalAt(body, at)] = static_cast<int64_t>(raw);
			}
			break;
		}
		default:
			break;
	}
}

std::vector<std::vector<uint8_t>> LiveDataTable::valueRecords(int64_t value) const {
	std::vector<std::vector<uint8_t>> records;
	for (const auto& [handle, signals] : subscribed) {
		std::vector<uint8_t> body;
		append(body, Version, 4);
		append(body, Response, 4);
		append(body, handle, 4);
		append(body, signals.size(), 4);
		for (size_t i = 0; i < signals.size(); i++) {
			append(body, i, 4); // the header names the signal's place
			append(body, static_cast<uint64_t>(value), 8);
		}
		records.push_back(extendedReply(extended::LiveData, body));
	}
	return records;
}

} // namespace velnor::sim

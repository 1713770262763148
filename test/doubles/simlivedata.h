#pragma once

// The live-data state of a simulated device: the subscriptions the host made
// (handle and signals) and the values it set, kept from the requests of
// extended command 0x35 as the device reads them.
//
// Request body: [u32 version 1][u32 command][command's fields]; subscribe
// [u32 handle][u32 n][u32 a][u32 b][n x 14 signal bytes], unsubscribe
// [u32 handle], clear all [u32 0], set value [u32 handle][u32 n][n x (14
// signal bytes, u16 8, u16 0, i64 value)].

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace velnor::sim {

using LiveDataSignalBytes = std::array<uint8_t, 14>;

class LiveDataTable {
public:
	struct Request {
		uint32_t command = 0;
		uint32_t handle = 0;
	};

	// Reads a request; empty when it is not one.
	static std::optional<Request> read(const std::vector<uint8_t>& body);
	// Carries out a request the device accepted.
	void apply(const std::vector<uint8_t>& body);

	// One value record per subscription, every signal at `value`: the reply
	// payload [u16 0x35][u16 length][u32 1][u32 3][u32 handle][u32 n]
	// [n x (u32 header, i64 value)].
	std::vector<std::vector<uint8_t>> valueRecords(int64_t value) const;
	size_t subscriptions() const { return subscribed.size(); }
	const std::map<LiveDataSignalBytes, int64_t>& setValues() const { return values; }

	static constexpr uint32_t Subscribe = 1;
	static constexpr uint32_t Unsubscribe = 2;
	static constexpr uint32_t ClearAll = 4;
	static constexpr uint32_t SetValue = 5;

private:
	std::map<uint32_t, std::vector<LiveDataSignalBytes>> subscribed;
	std::map<LiveDataSignalBytes, int64_t> values;
};

} // namespace velnor::sim

#pragma once

// What the simulated device puts on its buses when the host transmits: the
// host's plain transmit records (network long form) and the transmit-message
// records of a client that shares the device (extended command 0x42) are
// read back into the frame the bus would carry, so that a test can check
// that both forms of one frame give the same frame on the bus. Written from
// the record layouts alone; nothing here calls the library's codecs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace velnor::sim {

struct HostMessage;

inline constexpr uint16_t EthernetTransmitWrapNetId = 521;
inline constexpr uint16_t TransmitMessageCommand = 0x42;

enum class Bus { CAN, LIN, Ethernet };

// The bus of each transmit network the simulated device has.
const std::map<uint16_t, Bus>& transmitNetworks();

// One frame as it goes out on the bus.
struct BusFrame {
	Bus bus = Bus::CAN;
	uint16_t netId = 0;
	uint16_t description = 0;
	// CAN: data padded to the length of the DLC; remote frames carry none.
	// LIN: the response bytes. Ethernet: the frame after padding, no FCS.
	std::vector<uint8_t> data;
	// CAN
	uint32_t arbitrationId = 0;
	bool extended = false;
	bool canFd = false;
	bool bitRateSwitch = false;
	bool remote = false;
	uint8_t dlc = 0;
	// LIN
	uint8_t protectedId = 0;
	bool header = false;
	bool headerFlag20 = false;
	std::optional<uint8_t> checksum; // with a response of at least one byte

	bool operator==(const BusFrame&) const = default;
};

// How the host sent a frame, and the client id of a transmit-message record.
struct TransmittedFrame {
	BusFrame frame;
	bool asTransmitMessage = false;
	uint32_t clientId = 0;
};

// A plain transmit record: the NetID of its network long header and the
// bytes after it. Empty when it is not one.
std::optional<BusFrame> readPlainTransmit(uint16_t netId, const std::vector<uint8_t>& payload);
// The body of extended command 0x42. Empty when it is not one.
std::optional<TransmittedFrame> readTransmitMessage(const std::vector<uint8_t>& record);

// Every frame the host transmitted, in order. Thread-safe.
class TransmitLog {
public:
	// Notes the host message when it is a transmit of either form.
	void note(const HostMessage& message);
	std::vector<TransmittedFrame> frames() const;
	bool waitForFrames(size_t count, std::chrono::milliseconds timeout) const;
	void clear();

private:
	mutable std::mutex mutex;
	mutable std::condition_variable signal;
	std::vector<TransmittedFrame> log;
};

} // namespace velnor::sim

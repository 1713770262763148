/*
 * Tests a simulated device by writing host packets into it as raw bytes and reading its answers
 * back from raw bytes. Requests are the constants below or built by hostLongCommand and
 * hostExtendedCommand; receiveFromHost takes them in, takeOutput hands back the reply stream, and
 * readPackets cuts that into network id and payload for comparison. Prompt replies are ready when
 * receiveFromHost returns, so exchange can collect them at once, whereas late replies and streams
 * come from other threads and must be waited for. The device's log, state counters and profile are
 * checked alongside the bytes.
 */
#include "test/doubles/simulateddevice.h"

#include <gtest/gtest.h>
#include <thread>

namespace velnor::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Host packets, byte for byte as the host's encoder writes them.
const Bytes SerialRequest = {0xAA, 0x1B, 0xA1, 0x44};
// Long form with no arguments: the length field holds 6, and the 0x41 at the end is padding to an
// even size, not an argument.
const Bytes StatusRequest = {0xAA, 0x0B, 0x06, 0x00, 0xBC, 0x41};
// Short form: the high nibble of 0x1B is the byte count (1) and the low nibble the network (11).
// The last byte makes header, data and checksum add up to zero modulo 256: 0x1B + 0xA3 + 0x42 =
// 0x100.
const Bytes MainVersionRequest = {0xAA, 0x1B, 0xA3, 0x42};
const Bytes SecondaryVersionRequest = {0xAA, 0x1B, 0xA9, 0x3C};
const Bytes ReadSettingsRequest = {0xAA, 0x7B, 0xC7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0xBC};
// Equals hostExtendedCommand(0x1A, {}): the four envelope bytes give a length field of 4 + 6 =
// 0x0A, and the nine bytes so far need one byte of padding.
const Bytes ComponentVersionsRequest = {0xAA, 0x0B, 0x0A, 0x00, 0xF0, 0x1A, 0x00, 0x00, 0x00, 0x41};
// The argument after 0x07 switches communication on. The time-out is little-endian: 88 13 00 00 is
// 0x1388, or 5000 ms, which the online test expects to find in the device state.
const Bytes EnableNetwork = {0xAA, 0x9B, 0x07, 0x01, 0x00, 0x00, 0x00, 0x88, 0x13, 0x00, 0x00, 0xC2};
const Bytes DisableNetwork = {0xAA, 0x9B, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5E};
const Bytes KeepAlive = {0xAA, 0x5B, 0x09, 0x88, 0x13, 0x00, 0x00, 0x01};
// Goes to network 0, so no command byte is on the wire. The device logs it under command 0xA7 with
// the state, 0x10, as its payload.
const Bytes LedOnline = {0xAA, 0x30, 0x00, 0x06, 0x10, 0xBA};

// A command in the host's command long form: [0B][u16 p + 6][command][p bytes], padded.
Bytes hostLongCommand(uint8_t command, const Bytes& payload) {
	// The length field is payload plus 6, although the sync byte, header, length, command and
	// payload come to payload plus 5. It is the same whether or not a padding byte follows, so it
	// cannot be used as the packet's size.
	Bytes out = {0xAA, 0x0B, static_cast<uint8_t>((payload.size() + 6) & 0xFF),
	             static_cast<uint8_t>((payload.size() + 6) >> 8), command};
	out.insert(out.end(), payload.begin(), payload.end());
	// Five fixed bytes mean that an even payload needs the padding and an odd one does not: 3
	// bytes give a packet of 8, while 4 give 9 and are padded to 10.
	if (out.size() % 2)
		out.push_back(0x41);
	return out;
}

// Puts a little-endian id and body length in front of the body and sends the result as the payload
// of command 0xF0. The inner length counts the body alone, the outer one the envelope too.
Bytes hostExtendedCommand(uint16_t id, const Bytes& body) {
	Bytes envelope = {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8),
	                  static_cast<uint8_t>(body.size() & 0xFF), static_cast<uint8_t>(body.size() >> 8)};
	envelope.insert(envelope.end(), body.begin(), body.end());
	return hostLongCommand(0xF0, envelope);
}

// One device packet with sync byte, header, length, checksum and padding removed.
struct Packet {
	uint16_t netId;
	Bytes payload;
};

// Reads the device's receive forms back, checking each short checksum.
std::vector<Packet> readPackets(const Bytes& bytes) {
	// Expects whole packets back to back and returns them in stream order.
	std::vector<Packet> packets;
	size_t at = 0;
	while (at < bytes.size()) {
		EXPECT_EQ(bytes[at], 0xAA) << "at " << at;
		// EXPECT_EQ records a failure but does not leave the function, so the break is what ends
		// the reading once the stream is out of step. Packets read before that point are still
		// returned.
		if (bytes[at] != 0xAA || at + 1 >= bytes.size())
			break;
		const uint8_t header = bytes[at + 1];
		// Must be tested before the nibble check, which would take 0xAA for a short packet of 10
		// bytes on network 10. This form has its length at offset 5 and its data from offset 7.
		if (header == 0xAA) {
			const size_t length = bytes[at + 5] | (bytes[at + 6] << 8);
			packets.push_back({10, Bytes(bytes.begin() + at + 7, bytes.begin() + at + 7 + length)});
			// Seven bytes precede the data, so an even length leaves an odd total and one padding
			// byte is skipped: length 4 advances by 12, length 3 by 10.
			at += 7 + length + (length % 2 == 0 ? 1 : 0);
		} else if (header >> 4) {
			// For example, 0x9B is 9 payload bytes on network 11, 12 bytes in all. Unlike the
			// host's checksum, the device's covers the payload without the header byte.
			const size_t length = header >> 4;
			Bytes payload(bytes.begin() + at + 2, bytes.begin() + at + 2 + length);
			EXPECT_EQ(bytes[at + 2 + length], checksum8(payload));
			packets.push_back({static_cast<uint16_t>(header & 0x0F), std::move(payload)});
			at += 3 + length;
		} else {
			// A zero high nibble means the length is a separate field. It counts the whole packet
			// from the sync byte, so 26 status bytes come with a total of 32.
			const size_t total = bytes[at + 2] | (bytes[at + 3] << 8);
			const uint16_t netId = static_cast<uint16_t>(bytes[at + 4] | (bytes[at + 5] << 8));
			packets.push_back({netId, Bytes(bytes.begin() + at + 6, bytes.begin() + at + total)});
			at += total;
		}
	}
	return packets;
}

// Reads the little-endian 64-bit timestamp at bytes 16 to 23 of a record payload and drops the
// bits outside TickMask, which are not part of the tick count.
uint64_t ticksOf(const Bytes& record) {
	uint64_t ticks = 0;
	for (int i = 0; i < 8; i++)
		ticks |= uint64_t(record[16 + i]) << (8 * i);
	return ticks & TickMask;
}

// GoogleTest builds a new fixture for each test, so log, profile and counters start afresh.
class SimulatedDeviceTest : public ::testing::Test {
protected:
	SimulatedDevice device;

	// Returns whatever is queued, so output left over from an earlier request would be counted
	// too. It needs the device to have no output callback.
	std::vector<Packet> exchange(const Bytes& request) {
		device.receiveFromHost(request);
		return readPackets(device.takeOutput());
	}
	// Asks through a real status request, which also adds an entry to the device's log.
	bool onlineBit() {
		const auto packets = exchange(StatusRequest);
		EXPECT_EQ(packets.size(), 1u);
		return !packets.empty() && (packets[0].payload.at(4) & 0x02) != 0;
	}
};

TEST_F(SimulatedDeviceTest, AnswersTheOpenSequence) {
	device.updateProfile([](DeviceProfile& p) {
		p.mainVersion = {2, 5};
		p.secondaryVersions = {AppVersion{3, 4}};
		p.componentVersions = {ComponentVersionEntry{}};
		p.settingsImage = makeSettingsImage({0x11, 0x22});
	});
	// All seven requests go in as one run of bytes, so the device has to find the packet borders
	// itself. The disable command gets no answer, hence seven log entries but six replies.
	Bytes host = DisableNetwork;
	for (const Bytes* request : {&SerialRequest, &MainVersionRequest, &SecondaryVersionRequest,
	                             &ComponentVersionsRequest, &ReadSettingsRequest, &StatusRequest})
		host.insert(host.end(), request->begin(), request->end());
	device.receiveFromHost(host);
	const Bytes out = device.takeOutput();

	// The serial reply, byte for byte: short form on MAIN51, serial "SD0001".
	const Bytes serialReply = {0xAA, 0x9B, 0xA1, 0x01, 0x1D, 0x37, 0x66, 0x00, 0x00, 0x00, 0x00, 0xA4};
	ASSERT_GE(out.size(), serialReply.size());
	EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), serialReply);

	const auto packets = readPackets(out);
	ASSERT_EQ(packets.size(), 6u);
	EXPECT_EQ(packets[1].netId, 11);
	EXPECT_EQ(packets[1].payload, (Bytes{0xA3, 0x02, 0x05}));
	EXPECT_EQ(packets[2].payload, (Bytes{0xA9, 0x01, 0x03, 0x04}));
	EXPECT_EQ(packets[3].netId, 240);
	EXPECT_EQ(packets[3].payload.size(), 22u);
	EXPECT_EQ(packets[4].netId, 60);
	// Ten bytes come before the settings image, which is itself six bytes followed by the
	// structure 11 22.
	EXPECT_EQ(packets[4].payload, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0, 0, 0, 0, 0x11, 0x22}));
	EXPECT_EQ(packets[5].netId, 54);
	EXPECT_EQ(packets[5].payload.size(), 26u);

	const auto log = device.received();
	ASSERT_EQ(log.size(), 7u);
	const std::vector<uint8_t> commands = {0x07, 0xA1, 0xA3, 0xA9, 0xF0, 0xC7, 0xBC};
	for (size_t i = 0; i < commands.size(); i++)
		EXPECT_EQ(log[i].command, commands[i]) << i;
	EXPECT_EQ(log[4].kind, HostMessage::Kind::ExtendedCommand);
	EXPECT_EQ(log[4].extendedId, 0x1A);
	EXPECT_EQ(log[5].payload, (Bytes{0x00, 0x00, 0x00, 0x01, 0x00, 0x01}));
	EXPECT_EQ(log[0].wire, DisableNetwork);
}

TEST_F(SimulatedDeviceTest, StatusShowsTheOnlineBitOnceNetworkCommunicationIsOn) {
	EXPECT_FALSE(onlineBit());
	device.receiveFromHost(EnableNetwork);
	EXPECT_TRUE(device.state().networkEnabled);
	EXPECT_EQ(device.state().networkTimeoutMs, 5000u);
	EXPECT_TRUE(onlineBit());
	device.receiveFromHost(DisableNetwork);
	EXPECT_FALSE(onlineBit());

	// An hour is far longer than the test can run, so communication is enabled while the bit stays
	// clear.
	device.updateProfile([](DeviceProfile& p) { p.onlineDelay = 1h; });
	device.receiveFromHost(EnableNetwork);
	EXPECT_FALSE(onlineBit()) << "not before the delay has passed";

	device.receiveFromHost(DisableNetwork);
	// With the delay back at zero, reportsOnline is the one setting left that can hold the bit
	// back.
	device.updateProfile([](DeviceProfile& p) {
		p.onlineDelay = 0ms;
		p.reportsOnline = false;
	});
	device.receiveFromHost(EnableNetwork);
	EXPECT_FALSE(onlineBit());
}

TEST_F(SimulatedDeviceTest, BehavioursShapeTheReply) {
	struct Case {
		const char* name;
		Behaviour behaviour;
		size_t packets;
		uint16_t netId;
		uint8_t firstByte;
	};
	// 513 is the DEVICE_STATUS network, the default of WrongNetwork; the payload is unchanged
	// there. The silent case yields no packets, so its network and first byte are never compared.
	const std::vector<Case> cases = {
	    {"normal", Behaviour::Normal(), 1, 11, 0xA1},
	    {"silent", Behaviour::Silent(), 0, 0, 0},
	    {"twice", Behaviour::Twice(), 2, 11, 0xA1},
	    {"wrong network", Behaviour::WrongNetwork(), 1, 513, 0xA1},
	    {"wrong command byte", Behaviour::WrongCommandByte(0xA3), 1, 11, 0xA3},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		device.setBehaviour(CommandKey::Of(0xA1), c.behaviour);
		const auto packets = exchange(SerialRequest);
		ASSERT_EQ(packets.size(), c.packets);
		for (const auto& packet : packets) {
			EXPECT_EQ(packet.netId, c.netId);
			EXPECT_EQ(packet.payload.at(0), c.firstByte);
		}
	}
	EXPECT_EQ(device.count(CommandKey::Of(0xA1)), cases.size()) << "silent commands are logged too";
}

TEST_F(SimulatedDeviceTest, LateRepliesComeAfterLaterPromptOnes) {
	device.setBehaviour(CommandKey::Of(0xA1), Behaviour::Late(200ms));
	device.receiveFromHost(SerialRequest);
	// Answered within this call, while the serial reply is still waiting for its 200 ms. The 18
	// bytes awaited next are payloads of 3 and 9 plus sync byte, header and checksum for each.
	device.receiveFromHost(MainVersionRequest);
	// Both replies together: the main version (3 bytes) and the serial (9).
	ASSERT_TRUE(device.waitForOutput(6 + 12, 10s));
	const auto packets = readPackets(device.takeOutput());
	ASSERT_EQ(packets.size(), 2u);
	EXPECT_EQ(packets[0].payload[0], 0xA3);
	EXPECT_EQ(packets[1].payload[0], 0xA1);
}

TEST_F(SimulatedDeviceTest, DefaultBehaviourAppliesWhereNoneOfItsOwnIsSet) {
	device.setDefaultBehaviour(Behaviour::Silent());
	device.setBehaviour(CommandKey::Of(0xA3), Behaviour::Normal());
	EXPECT_TRUE(exchange(SerialRequest).empty());
	EXPECT_TRUE(exchange(StatusRequest).empty());
	// A behaviour set for the key wins over the default, even when it is the normal one.
	EXPECT_EQ(exchange(MainVersionRequest).size(), 1u);
	// Clears the default as well as the per-key entries, so the serial request is answered again.
	device.clearBehaviours();
	EXPECT_EQ(exchange(SerialRequest).size(), 1u);
}

TEST_F(SimulatedDeviceTest, HandlerTableIsOpenForMoreCommands) {
	device.setHandler(CommandKey::Of(0x40), [](const HostMessage& m) {
		return std::vector<DeviceReply>{{23, Bytes(m.payload.begin(), m.payload.end())}};
	});
	// Network 23 does not fit the four-bit network field of the short form, so the echo comes back
	// in the long form despite its 3 bytes.
	const auto packets = exchange(hostLongCommand(0x40, {0x01, 0x02, 0x03}));
	ASSERT_EQ(packets.size(), 1u);
	EXPECT_EQ(packets[0].netId, 23);
	EXPECT_EQ(packets[0].payload, (Bytes{0x01, 0x02, 0x03}));

	device.setHandler(CommandKey::Of(0xA1), nullptr);
	EXPECT_TRUE(exchange(SerialRequest).empty());
	EXPECT_EQ(device.count(CommandKey::Of(0xA1)), 1u);

	EXPECT_TRUE(exchange(hostExtendedCommand(0x3F, {0x09})).empty()) << "unknown extended commands are not answered";
	// Copies the message, because the vector that received() returns is gone at the end of the
	// statement.
	const auto last = device.received().back();
	EXPECT_EQ(last.kind, HostMessage::Kind::ExtendedCommand);
	EXPECT_EQ(last.extendedId, 0x3F);
	EXPECT_EQ(last.payload, Bytes{0x09});
	EXPECT_FALSE(last.malformed);
}

TEST_F(SimulatedDeviceTest, ExtendedEnvelopeWithAWrongLengthIsMarked) {
	// Length field 5 with 1 body byte.
	device.receiveFromHost(hostLongCommand(0xF0, {0x1A, 0x00, 0x05, 0x00, 0x09}));
	// Just the inner length is wrong here. The packet has 10 bytes and so no padding, which leaves
	// 0x09 as the one body byte.
	const auto log = device.received();
	ASSERT_EQ(log.size(), 1u);
	EXPECT_TRUE(log[0].malformed);
	EXPECT_EQ(log[0].payload, Bytes{0x09});
}

TEST_F(SimulatedDeviceTest, KeepsTheStateTheHostSets) {
	device.receiveFromHost(LedOnline);
	device.receiveFromHost(KeepAlive);
	device.receiveFromHost(KeepAlive);
	const DeviceState state = device.state();
	EXPECT_EQ(state.ledState, 0x10);
	EXPECT_EQ(state.keepAlives, 2u);
	EXPECT_TRUE(device.takeOutput().empty()) << "none of these is answered";
	// A zero time-out is enough, as the message was logged before receiveFromHost returned.
	const auto led = device.waitFor(CommandKey::Of(0xA7), 0ms);
	ASSERT_TRUE(led);
	EXPECT_EQ(led->netId, 0);
	EXPECT_EQ(led->payload, Bytes{0x10});
}

TEST_F(SimulatedDeviceTest, SettingsWritesAreCheckedAndStored) {
	const Bytes structure = {'a', 'b', 'c', 'd'};
	// Length and checksum are passed in rather than computed from the structure, so that each can
	// be made wrong on its own.
	auto setSettings = [](const Bytes& s, uint16_t length, uint16_t checksum) {
		Bytes payload = {0x00,
		                 0x05,
		                 0x00,
		                 static_cast<uint8_t>(length & 0xFF),
		                 static_cast<uint8_t>(length >> 8),
		                 static_cast<uint8_t>(checksum & 0xFF),
		                 static_cast<uint8_t>(checksum >> 8)};
		payload.insert(payload.end(), s.begin(), s.end());
		return hostLongCommand(0xA4, payload);
	};
	struct Case {
		const char* name;
		Bytes request;
		uint8_t accepted;
	};
	// The rejected writes come first, so the single accepted one is what the read below must
	// return. "Too short" ends before the length field and still counts as a rejection.
	const std::vector<Case> cases = {
	    {"wrong checksum", setSettings(structure, 4, 0xA234), 0},
	    {"wrong length", setSettings(structure, 5, 0xA233), 0},
	    {"too short", hostLongCommand(0xA4, {0x00, 0x05}), 0},
	    {"good", setSettings(structure, 4, 0xA233), 1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto packets = exchange(c.request);
		ASSERT_EQ(packets.size(), 1u);
		EXPECT_EQ(packets[0].payload, (Bytes{0xA4, c.accepted}));
	}
	EXPECT_EQ(device.state().settingsRejected, 3u);
	EXPECT_EQ(device.state().settingsWrites, 1u);

	auto read = exchange(ReadSettingsRequest);
	ASSERT_EQ(read.size(), 1u);
	EXPECT_EQ(Bytes(read[0].payload.begin() + 10, read[0].payload.end()), makeSettingsImage(structure));

	// Command 0xA8 brings back the default settings: the next read returns the image of an empty
	// structure, not the one just written.
	EXPECT_EQ(exchange(hostLongCommand(0xA8, {}))[0].payload, (Bytes{0xA8, 0x01}));
	read = exchange(ReadSettingsRequest);
	EXPECT_EQ(Bytes(read[0].payload.begin() + 10, read[0].payload.end()), makeSettingsImage({}));
}

TEST_F(SimulatedDeviceTest, AnswersClientIdAndNetworkMutexRequests) {
	device.updateProfile([](DeviceProfile& p) { p.clientId = 7; });
	const Bytes clientIdQuery = {0x08, 0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01};
	auto packets = exchange(hostExtendedCommand(0x41, clientIdQuery));
	ASSERT_EQ(packets.size(), 1u);
	EXPECT_EQ(packets[0].netId, 240);
	EXPECT_EQ(packets[0].payload, proto::clientIdReply(7));

	// Put with the header of a network-mutex request, then NetworkMutex{networks 1, 42; client 7}.
	auto mutexRequest = [](uint8_t api, const Bytes& body) {
		// The first 0x08 is the size of the header, four protobuf fields of two bytes each. The
		// body follows behind a length byte of its own.
		Bytes out = {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, api, 0x20, 0x01, static_cast<uint8_t>(body.size())};
		out.insert(out.end(), body.begin(), body.end());
		return hostExtendedCommand(0x41, out);
	};
	// In protobuf terms, field 1 is the packed list 1, 42 and field 2 is client 7. The unlock
	// differs by field 7 set to 1; both are sent with the same api value.
	const Bytes lock = {0x0A, 0x02, 0x01, 0x2A, 0x10, 0x07};
	const Bytes unlock = {0x0A, 0x02, 0x01, 0x2A, 0x10, 0x07, 0x38, 0x01};
	struct Case {
		const char* name;
		int32_t code;
		Bytes body;
		std::optional<uint32_t> event;
	};
	// Code 0 leaves the decision to the device's mutex table, while the other codes are forced.
	// The cases share one device and its table, so their order matters. Code -4 is followed by an
	// event after a lock but not after an unlock.
	const std::vector<Case> cases = {
	    {"lock", 0, lock, 4},
	    {"lock already held", -4, lock, 4},
	    {"lock refused", -1, lock, std::nullopt},
	    {"unlock", 0, unlock, 0},
	    {"unlock of a lock not held", -4, unlock, std::nullopt},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		device.updateProfile([&c](DeviceProfile& p) { p.mutexReturnCode = c.code; });
		packets = exchange(mutexRequest(0x02, c.body));
		ASSERT_EQ(packets.size(), c.event ? 2u : 1u);
		// The return code is sent before the event, so the host learns the result first.
		EXPECT_EQ(packets[0].payload, genericReturnReply(0x41, c.code));
		if (c.event) {
			proto::NetworkMutexFields expected;
			expected.networks = {1, 42};
			expected.clientId = 7;
			expected.event = c.event;
			EXPECT_EQ(packets[1].payload, proto::networkMutexReply(expected));
		}
	}

	packets = exchange(mutexRequest(0x01, {0x0A, 0x01, 0x01}));
	ASSERT_EQ(packets.size(), 1u);
	proto::NetworkMutexFields status;
	status.networks = {1};
	EXPECT_EQ(packets[0].payload, proto::networkMutexReply(status));

	// The first byte announces nine header bytes but one follows.
	EXPECT_TRUE(exchange(hostExtendedCommand(0x41, {0x09, 0x08})).empty()) << "a request that does not parse";
}

TEST_F(SimulatedDeviceTest, AcceptsLiveDataRequests) {
	// ClearAll: version 1, command 4, four zero bytes.
	const Bytes clearAll = {0x01, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0};
	auto packets = exchange(hostExtendedCommand(0x35, clearAll));
	ASSERT_EQ(packets.size(), 1u);
	EXPECT_EQ(packets[0].netId, 240);
	// The id 0x35 and the length 0x14 precede five 32-bit values, 20 bytes. The first is the
	// version, and the fourth repeats the request's command, 4.
	EXPECT_EQ(packets[0].payload, (Bytes{0x35, 0x00, 0x14, 0x00, 0x01, 0, 0, 0, 0x00, 0, 0, 0,
	                                     0x00, 0,    0,    0,    0x04, 0, 0, 0, 0x00, 0, 0, 0}));

	device.updateProfile([](DeviceProfile& p) { p.liveDataStatus = 1; });
	const Bytes unsubscribe = {0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x07, 0, 0, 0};
	packets = exchange(hostExtendedCommand(0x35, unsubscribe));
	ASSERT_EQ(packets.size(), 1u);
	// Handle 7 and command 2 are taken from the request; the last argument is the status set in
	// the profile.
	EXPECT_EQ(packets[0].payload, liveDataResultReply(7, 2, 1));
	EXPECT_TRUE(exchange(hostExtendedCommand(0x35, {0x02, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0})).empty())
	    << "an unknown version is not answered";
}

TEST_F(SimulatedDeviceTest, OutputGoesToTheCallbackWhenOneIsSet) {
	Bytes seen;
	device.setOutput([&seen](const Bytes& bytes) { seen.insert(seen.end(), bytes.begin(), bytes.end()); });
	device.receiveFromHost(SerialRequest);
	// The callback ran on this thread inside receiveFromHost, so seen needs no lock.
	EXPECT_EQ(readPackets(seen).size(), 1u);
	EXPECT_TRUE(device.takeOutput().empty());
	device.setOutput(nullptr);
	device.receiveFromHost(SerialRequest);
	EXPECT_EQ(readPackets(device.takeOutput()).size(), 1u);
}

TEST_F(SimulatedDeviceTest, LogCanBeReadWhileTheHostWrites) {
	constexpr size_t requests = 500;
	// Even turns send a status request and odd ones a keep-alive, 250 of each.
	std::thread host([this] {
		for (size_t i = 0; i < requests; i++)
			device.receiveFromHost(i % 2 ? KeepAlive : StatusRequest);
	});
	size_t seen = 0;
	const auto deadline = std::chrono::steady_clock::now() + 30s;
	// The log may only grow while it is read; the deadline keeps a lost message from hanging the
	// test.
	while (seen < requests && std::chrono::steady_clock::now() < deadline) {
		const size_t now = device.received().size();
		EXPECT_GE(now, seen);
		seen = now;
	}
	EXPECT_TRUE(device.waitForCount(CommandKey::Of(0x09), requests / 2, 30s));
	// waitForCount looks at the log alone. The join makes sure the last receiveFromHost has
	// returned before the keep-alive counter is read.
	host.join();
	EXPECT_EQ(device.count(CommandKey::Of(0xBC)), requests / 2);
	EXPECT_EQ(device.state().keepAlives, requests / 2);
}

TEST_F(SimulatedDeviceTest, StreamsMixedRecordsInOrderWithTheirTicks) {
	CanRecord can;
	can.data = {1, 2, 3};
	CanRecord fd;
	fd.canFd = true;
	fd.netId = 42;
	fd.data = Bytes(64, 0x5A);
	LinRecord lin;
	lin.data = {1};
	FlexRayRecord flexRay;
	flexRay.payload = {1, 2};
	EthernetRecord ethernet;
	ethernet.frame = Bytes(60, 0xEE);

	StreamSpec spec;
	spec.records = {can, fd, lin, flexRay, ethernet};
	spec.count = 1000;
	spec.firstTick = 1000;
	// Replaces the 40 ticks that an unpaced stream would otherwise use. Record i then carries 1000
	// + 7 * i, up to 7993 for the last.
	spec.ticksPerRecord = 7;
	ASSERT_TRUE(device.streamBusRecords(spec));
	ASSERT_TRUE(device.waitForStreamEnd(30s));
	EXPECT_EQ(device.streamedRecords(), 1000u);

	const auto packets = readPackets(device.takeOutput());
	ASSERT_EQ(packets.size(), 1000u);
	// Network of each record in spec.records order; the five repeat through the stream, so record
	// 5 is on network 1 again.
	const std::vector<uint16_t> netIds = {1, 42, 16, 80, 93};
	for (size_t i = 0; i < packets.size(); i++) {
		ASSERT_EQ(packets[i].netId, netIds[i % 5]) << i;
		ASSERT_EQ(ticksOf(packets[i].payload), 1000 + 7 * i) << i;
	}
	EXPECT_EQ(packets[1].payload.size(), 84u);
	EXPECT_EQ(packets[4].payload.size(), 88u);
}

TEST_F(SimulatedDeviceTest, PacedStreamSendsEachRecordOnItsOwn) {
	size_t chunks = 0;
	device.setOutput([&chunks](const Bytes&) { chunks++; });
	StreamSpec spec;
	spec.records = {CanRecord{}};
	spec.count = 20;
	spec.recordsPerSecond = 1000;
	ASSERT_TRUE(device.streamBusRecords(spec));
	ASSERT_TRUE(device.waitForStreamEnd(30s));
	// Waits for a callback in progress, so chunks, which the streaming thread increments, can be
	// read here without a lock.
	device.setOutput(nullptr);
	EXPECT_EQ(device.streamedRecords(), 20u);
	EXPECT_EQ(chunks, 20u);
}

TEST_F(SimulatedDeviceTest, StreamStopsOnRequest) {
	StreamSpec spec;
	spec.records = {CanRecord{}};
	// At 10 records per second this would take 10000 seconds, so the stream is still running when
	// the second start is tried.
	spec.count = 100000;
	spec.recordsPerSecond = 10;
	ASSERT_TRUE(device.streamBusRecords(spec));
	EXPECT_FALSE(device.streamBusRecords(spec)) << "one stream at a time";
	device.stopStream();
	// The zero time-out checks that stopStream returns after the stream has ended, not merely
	// after asking it to stop.
	EXPECT_TRUE(device.waitForStreamEnd(0ms));
	EXPECT_LT(device.streamedRecords(), 100000u);

	spec.count = 3;
	spec.recordsPerSecond = 0;
	ASSERT_TRUE(device.streamBusRecords(spec)) << "a new stream after a stopped one";
	ASSERT_TRUE(device.waitForStreamEnd(30s));
	// The counter starts again with each stream; otherwise records sent before the stop would be
	// included.
	EXPECT_EQ(device.streamedRecords(), 3u);
}

TEST_F(SimulatedDeviceTest, RefusesRecordsItCannotSend) {
	CanRecord bad;
	// Nine bytes are one more than a classic CAN frame can hold, and canFd is not set.
	bad.data = Bytes(9, 0);
	EXPECT_FALSE(device.sendRecord(bad));
	StreamSpec spec;
	spec.records = {CanRecord{}, bad};
	// A count of 1 would never reach the bad second record, so the refusal shows that the records
	// are checked before the stream starts.
	spec.count = 1;
	EXPECT_FALSE(device.streamBusRecords(spec));
	EXPECT_FALSE(device.streamBusRecords(StreamSpec{}));
	EXPECT_FALSE(device.sendToHost(93, Bytes(MaxLongPayload + 1, 0)));
	// The oversized payload is counted as unsendable, but the refused records and streams above
	// are not.
	EXPECT_EQ(device.state().unsendable, 1u);
	EXPECT_TRUE(device.takeOutput().empty());

	// A refusal leaves the device able to send the next valid record.
	EXPECT_TRUE(device.sendRecord(CanRecord{}));
	EXPECT_EQ(readPackets(device.takeOutput()).size(), 1u);
}

} // namespace
} // namespace velnor::sim

#include "test/velnor/communication/message/codectesting.h"
#include "velnor/api/eventmanager.h"
#include "velnor/communication/driver.h"
#include "velnor/communication/packetizer.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using velnor::APIEvent;
using velnor::Network;
using velnor::Packetizer;
using velnor::RingBuffer;
using velnor::testing::Bytes;
using velnor::testing::Concat;

namespace {

struct Framed {
	uint16_t netid;
	Bytes data;
	bool operator==(const Framed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Framed& f) {
	os << "{netid " << f.netid << ":";
	for (auto b : f.data)
		os << ' ' << std::hex << int(b) << std::dec;
	return os << "}";
}

uint8_t checksumOf(const Bytes& payload) {
	return Packetizer::KovChecksum(payload);
}

Bytes shortPacket(uint8_t netid, const Bytes& payload) {
	Bytes out = {0xAA, uint8_t(payload.size() << 4 | netid)};
	out.insert(out.end(), payload.begin(), payload.end());
	out.push_back(checksumOf(payload));
	return out;
}

Bytes longPacket(uint16_t netid, const Bytes& payload) {
	const size_t total = payload.size() + 6;
	Bytes out = {0xAA, 0x00, uint8_t(total), uint8_t(total >> 8), uint8_t(netid), uint8_t(netid >> 8)};
	out.insert(out.end(), payload.begin(), payload.end());
	return out;
}

Bytes diskData(const Bytes& payload, uint8_t pad) {
	Bytes out = {0xAA, 0xAA, 0xAA, 0x55, 0x55, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
	out.insert(out.end(), payload.begin(), payload.end());
	if (payload.size() % 2 == 0)
		out.push_back(pad);
	return out;
}

// Everything one run of the packetizer over a stream produced.
struct Outcome {
	std::vector<Framed> packets;
	size_t checksumErrors = 0;
	size_t lengthErrors = 0;
	size_t leftover = 0;
	bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
	os << o.packets.size() << " packets, " << o.checksumErrors << " checksum errors, " << o.lengthErrors
	   << " length errors, " << o.leftover << " bytes left;";
	for (const auto& p : o.packets)
		os << ' ' << p;
	return os;
}

class PacketizerTest : public ::testing::Test {
protected:
	void SetUp() override {
		// Listed as warnings, so that they can be counted.
		velnor::EventManager::GetInstance().downgradeErrorsOnCurrentThread();
		velnor::EventManager::GetInstance().discard();
	}
	void TearDown() override {
		velnor::EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
		velnor::EventManager::GetInstance().discard();
	}

	// Feeds the stream in chunks of `chunk` bytes (0: whole), calling input
	// after each chunk, as the communication read thread does: again while a
	// call stops at `mostPackets`.
	Outcome run(const Bytes& stream, size_t chunk = 0, bool skipChecksum = false, size_t mostPackets = SIZE_MAX) {
		Packetizer packetizer(reporter());
		packetizer.skipChecksum = skipChecksum;
		RingBuffer ring(0x80000);
		Outcome out;
		const size_t step = chunk == 0 ? std::max<size_t>(stream.size(), 1) : chunk;
		for (size_t at = 0; at < stream.size(); at += step) {
			const size_t n = std::min(step, stream.size() - at);
			EXPECT_TRUE(ring.write(stream.data() + at, n));
			collect(packetizer, ring, out, mostPackets);
		}
		finish(ring, out);
		return out;
	}

	velnor::EventReporter reporter() {
		return [this](APIEvent::Type type, APIEvent::Severity severity) {
			EXPECT_EQ(type, APIEvent::Type::PacketChecksumError);
			EXPECT_EQ(severity, APIEvent::Severity::Error);
			++checksumReports;
		};
	}

	void collect(Packetizer& packetizer, RingBuffer& ring, Outcome& out, size_t mostPackets = SIZE_MAX) {
		do {
			const bool ready = packetizer.input(ring, mostPackets);
			const auto& packets = packetizer.output();
			EXPECT_EQ(ready, !packets.empty());
			EXPECT_LE(packets.size(), mostPackets);
			for (const auto& p : packets)
				out.packets.push_back({uint16_t(p->network.getNetID()), p->data});
		} while (packetizer.stoppedAtMost());
		EXPECT_FALSE(packetizer.input(ring, mostPackets)) << "output() took everything";
	}

	void finish(const RingBuffer& ring, Outcome& out) {
		out.checksumErrors = std::exchange(checksumReports, 0);
		out.lengthErrors = velnor::EventManager::GetInstance().count(velnor::EventFilter(APIEvent::Type::FailedToRead));
		velnor::EventManager::GetInstance().discard();
		out.leftover = ring.size();
	}

	size_t checksumReports = 0;
};

const Bytes goodShort = {0xAA, 0x10, 0x05, 0xFB};
const Framed goodShortFramed = {0, {0x05}};

} // namespace

TEST_F(PacketizerTest, ReceiveFraming) {
	const Bytes payload4000(3994, 0x33);
	const struct {
		const char* name;
		Bytes stream;
		Outcome expected;
	} cases[] = {
	    {"short packet", goodShort, {{goodShortFramed}}},
	    {"the next packet may start right after the checksum",
	     Concat({goodShort, {0xAA, 0x10, 0x06, 0xFA}}),
	     {{goodShortFramed, {0, {0x06}}}}},
	    {"bytes before the sync byte are dropped", Concat({{0x00, 0x12, 0x55}, goodShort}), {{goodShortFramed}}},
	    {"a bad checksum before any good packet is silent", {0xAA, 0x1B, 0xA1, 0x45}, {}},
	    {"a bad checksum after a good packet is reported",
	     Concat({goodShort, {0xAA, 0x1B, 0xA1, 0x45}, goodShort}),
	     {{goodShortFramed, goodShortFramed}, 1}},
	    {"a checksum byte 0xAA does not hide the next packet",
	     Concat({shortPacket(0, {0x56}), goodShort}),
	     {{{0, {0x56}}, goodShortFramed}}},
	    {"long packet", longPacket(60, {1, 2, 3}), {{{60, {1, 2, 3}}}}},
	    {"long packet with an empty payload", {0xAA, 0x00, 0x06, 0x00, 0x3C, 0x00}, {{{60, {}}}}},
	    {"long packet of the greatest length", longPacket(60, payload4000), {{{60, payload4000}}}},
	    {"long length 5 is refused and the search goes on",
	     Concat({{0xAA, 0x00, 0x05, 0x00, 0x3C, 0x00}, goodShort}),
	     {{goodShortFramed}, 0, 1}},
	    {"long length 4001 is refused",
	     Concat({{0xAA, 0x00, 0xA1, 0x0F, 0x3C, 0x00}, goodShort}),
	     {{goodShortFramed}, 0, 1}},
	    {"long length 0 is refused",
	     Concat({{0xAA, 0x0F, 0x00, 0x00, 0x3C, 0x00}, goodShort}),
	     {{goodShortFramed}, 0, 1}},
	    // The pad is 0xAA here: were it kept, "AA 10 05 FB" would frame a packet.
	    {"disk data with an even payload drops its pad",
	     Concat({diskData({0x01, 0x02}, 0xAA), {0x10, 0x05, 0xFB}}),
	     {{{10, {0x01, 0x02}}}}},
	    {"disk data with an odd payload has no pad",
	     Concat({diskData({0x01, 0x02, 0x03}, 0), goodShort}),
	     {{{10, {0x01, 0x02, 0x03}}, goodShortFramed}}},
	    {"disk data with an empty payload drops its pad",
	     Concat({diskData({}, 0xAA), {0x10, 0x05, 0xFB}}),
	     {{{10, {}}}}},
	    {"a long packet on NetID 10 drops a pad as well",
	     Concat({longPacket(10, {0x01, 0x02}), {0xAA, 0x10, 0x05, 0xFB}}),
	     {{{10, {0x01, 0x02}}}}},
	    {"a short packet on NetID 10 loses only its checksum",
	     Concat({shortPacket(10, {0x01, 0x02}), goodShort}),
	     {{{10, {0x01, 0x02}}, goodShortFramed}}},
	    // The zeros keep the rescan of "AA 55 54" (a short header) from
	    // reaching the next packet.
	    {"a broken disk-data marker drops the sync byte silently",
	     Concat({{0xAA, 0xAA, 0xAA, 0x55, 0x54}, Bytes(8, 0), goodShort}),
	     {{goodShortFramed}}},
	    {"an incomplete packet waits in the ring", {0xAA, 0x00, 0x0A, 0x00, 0x3C, 0x00, 0x01}, {{}, 0, 0, 7}},
	    {"a lone sync byte waits in the ring", {0xAA}, {{}, 0, 0, 1}},
	};
	for (const auto& c : cases)
		EXPECT_EQ(run(c.stream), c.expected) << c.name;
}

TEST_F(PacketizerTest, PacketNetworksAreNotExpanded) {
	// Nibble NetIDs of short packets, by the kind the device protocol gives them.
	using T = Network::Type;
	const T kinds[16] = {T::Internal, T::CAN,   T::CAN,     T::SWCAN,   T::LSFTCAN,  T::Other,
	                     T::Other,    T::Other, T::Other,   T::ISO9141, T::Internal, T::Internal,
	                     T::Internal, T::Other, T::ISO9141, T::Other};
	for (uint8_t nibble = 0; nibble < 16; ++nibble) {
		Packetizer packetizer(reporter());
		RingBuffer ring(64);
		ASSERT_TRUE(ring.write(shortPacket(nibble, {0x01})));
		ASSERT_TRUE(packetizer.input(ring));
		const auto packets = packetizer.output();
		ASSERT_EQ(packets.size(), 1u);
		EXPECT_EQ(packets[0]->network.getType(), kinds[nibble]) << int(nibble);
	}

	// A VNET form keeps its own identifier; internal ids keep their kind.
	for (uint16_t netid : {101, 221, 224, 239, 244}) {
		Packetizer packetizer(reporter());
		RingBuffer ring(64);
		ASSERT_TRUE(ring.write(longPacket(netid, {0x01})));
		ASSERT_TRUE(packetizer.input(ring));
		const auto packets = packetizer.output();
		ASSERT_EQ(packets.size(), 1u);
		const Network& network = packets[0]->network;
		EXPECT_EQ(uint16_t(network.getNetID()), netid);
		EXPECT_EQ(uint16_t(network.getVnetAgnosticNetid()), netid);
		EXPECT_EQ(network.getVnetId(), Network::VnetId::None);
		EXPECT_EQ(network.getType(), Network::GetTypeOfNetID(Network::NetID(netid), false)) << netid;
	}
}

TEST_F(PacketizerTest, SkipChecksumAcceptsAnyChecksum) {
	EXPECT_EQ(run({0xAA, 0x1B, 0xA1, 0x45}, 0, true), (Outcome{{{11, {0xA1}}}}));
}

TEST_F(PacketizerTest, SendFraming) {
	const struct {
		const char* name;
		Bytes unwrapped;
		bool shortFormat;
		bool skipChecksum;
		bool padToEven;
		Bytes sent;
	} cases[] = {
	    {"short, even", {0x1B, 0xA1}, true, false, true, {0xAA, 0x1B, 0xA1, 0x44}},
	    {"short, odd gets a pad", {0x2B, 0xA1, 0x00}, true, false, true, {0xAA, 0x2B, 0xA1, 0x00, 0x34, 0x41}},
	    {"short without checksum", {0x1B, 0xA1}, true, true, true, {0xAA, 0x1B, 0xA1, 0x00}},
	    {"long, odd gets a pad", {0x0B, 0x06, 0x00, 0xBC}, false, false, true, {0xAA, 0x0B, 0x06, 0x00, 0xBC, 0x41}},
	    {"long without padding", {0x0B, 0x06, 0x00, 0xBC}, false, false, false, {0xAA, 0x0B, 0x06, 0x00, 0xBC}},
	    {"short without padding", {0x2B, 0xA1, 0x00}, true, false, false, {0xAA, 0x2B, 0xA1, 0x00, 0x34}},
	};
	for (const auto& c : cases) {
		Packetizer packetizer(reporter());
		packetizer.skipChecksum = c.skipChecksum;
		packetizer.padToEven = c.padToEven;
		Bytes bytes = c.unwrapped;
		EXPECT_EQ(&packetizer.packetWrap(bytes, c.shortFormat), &bytes) << c.name;
		EXPECT_EQ(bytes, c.sent) << c.name;
	}
}

TEST_F(PacketizerTest, KovChecksumMakesTheSumZero) {
	EXPECT_EQ(Packetizer::KovChecksum({}), 0);
	EXPECT_EQ(Packetizer::KovChecksum({0x01}), 0xFF);
	EXPECT_EQ(Packetizer::KovChecksum({0x80, 0x80}), 0);
	EXPECT_EQ(Packetizer::KovChecksum({0x1B, 0xA1}), 0x44);
	EXPECT_EQ(Packetizer::KovChecksum(Bytes(1000, 0xFF)), uint8_t(1000));
}

// The pad byte after a disk-data packet may come in the next transport read.
TEST_F(PacketizerTest, APadThatArrivesLaterIsStillDropped) {
	Packetizer packetizer(reporter());
	RingBuffer ring(64);
	const Bytes disk = diskData({0x01, 0x02}, 0xAA);
	ASSERT_TRUE(ring.write(disk.data(), disk.size() - 1));
	Outcome out;
	collect(packetizer, ring, out);
	EXPECT_EQ(out.packets, (std::vector<Framed>{{10, {0x01, 0x02}}}));
	EXPECT_EQ(ring.size(), 0u);
	collect(packetizer, ring, out);

	ASSERT_TRUE(ring.write(Bytes{0xAA, 0x10, 0x05, 0xFB}));
	collect(packetizer, ring, out);
	EXPECT_EQ(out.packets.size(), 1u) << "the late pad 0xAA was dropped, not taken as a sync byte";
	EXPECT_EQ(ring.size(), 0u);
}

// Where the transport lost a chunk, bytes on both sides of the hole never make
// one packet.
TEST_F(PacketizerTest, NoPacketIsFramedAcrossAHole) {
	const Bytes lost = longPacket(60, {1, 2, 3, 4, 5, 6});
	const Bytes next = longPacket(60, {0x11, 0x22});
	const Bytes padded = diskData({1, 2}, 0);
	const struct {
		const char* name;
		Bytes before;
		Bytes after;
		std::vector<Framed> expected;
	} cases[] = {
	    // Without the hole the first header would take "AA 00 08 00" as its
	    // payload: a long packet has no checksum to catch that.
	    {"in a payload",
	     Bytes(lost.begin(), lost.begin() + 8),
	     Concat({next, goodShort}),
	     {{60, {0x11, 0x22}}, goodShortFramed}},
	    {"in a long header", {0xAA, 0x00, 0x08}, Concat({next, goodShort}), {{60, {0x11, 0x22}}, goodShortFramed}},
	    {"after a sync byte", {0xAA}, Concat({{0x10, 0x05, 0xFB}, goodShort}), {goodShortFramed}},
	    {"in a disk-data header",
	     {0xAA, 0xAA, 0xAA},
	     Concat({{0x55, 0x55, 0x02, 0x00, 1, 2, 0}, goodShort}),
	     {goodShortFramed}},
	    {"before a short checksum", {0xAA, 0x10, 0x56}, Concat({{0xAA}, goodShort}), {goodShortFramed}},
	    // The pad went with the lost chunk: the first byte after the hole is
	    // a sync byte, not a pad.
	    {"where a pad was due", Bytes(padded.begin(), padded.end() - 1), goodShort, {{10, {1, 2}}, goodShortFramed}},
	    {"between two packets", goodShort, goodShort, {goodShortFramed, goodShortFramed}},
	};
	for (const auto& c : cases) {
		for (bool inputBeforeHole : {false, true}) {
			Packetizer packetizer(reporter());
			RingBuffer ring(256);
			Outcome out;
			ASSERT_TRUE(ring.write(c.before));
			if (inputBeforeHole)
				collect(packetizer, ring, out);
			ring.markHole();
			ASSERT_TRUE(ring.write(c.after));
			collect(packetizer, ring, out);
			finish(ring, out);
			EXPECT_EQ(out, Outcome{c.expected}) << c.name << (inputBeforeHole ? ", parsed in two steps" : "");
		}
	}
}

namespace {

// Just enough of a transport to empty its buffers the way a closing one does.
class StubDriver : public velnor::Driver {
public:
	using Driver::Driver;
	bool open() override { return true; }
	bool isOpen() override { return true; }
	bool close() override { return true; }
	std::function<void(std::vector<velnor::FoundDevice>&)> getFinder() override { return {}; }
};

} // namespace

// The transport empties the buffers when it closes; whatever the packetizer
// had half read is gone, and the stream after reopening starts afresh.
TEST_F(PacketizerTest, EmptiedBuffersRestartTheParse) {
	const struct {
		const char* name;
		Bytes before;
	} cases[] = {
	    {"in a long payload", {0xAA, 0x00, 0x0C, 0x00, 0x3C, 0x00, 0x01}},
	    {"in a short payload", {0xAA, 0x30}},
	    {"in a disk-data payload", {0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x20, 0x00}},
	    {"after a sync byte", {0xAA}},
	    // The packet is out, its pad not yet: the pad is gone too.
	    {"before a pad", {0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x02, 0x00, 0x01, 0x02}},
	};
	const Bytes fresh = Concat({goodShort, {0xAA, 0x10, 0x06, 0xFA}, {0xAA, 0x10, 0x07, 0xF9}});
	for (const auto& c : cases) {
		Packetizer packetizer(reporter());
		StubDriver driver(reporter());
		Outcome out;
		ASSERT_TRUE(driver.pushRx(c.before.data(), c.before.size()));
		collect(packetizer, driver.receiveBuffer, out);
		out.packets.clear();
		driver.clearBuffers();
		ASSERT_TRUE(driver.pushRx(fresh.data(), fresh.size()));
		collect(packetizer, driver.receiveBuffer, out);
		EXPECT_EQ(out.packets, (std::vector<Framed>{goodShortFramed, {0, {0x06}}, {0, {0x07}}})) << c.name;
		EXPECT_EQ(driver.receiveBuffer.size(), 0u) << c.name;
	}
}

// A chunk the full ring refused and the transport gave up: the packet it
// belonged to is dropped, the ones around it are not.
TEST_F(PacketizerTest, AChunkLostToAFullRingCostsOnlyItsOwnPacket) {
	Packetizer packetizer(reporter());
	std::vector<APIEvent::Type> driverEvents;
	StubDriver driver([&](APIEvent::Type type, APIEvent::Severity) { driverEvents.push_back(type); });
	// Fill the ring but for 10 bytes, which take the first chunk of the next
	// packet; its second chunk does not fit.
	const Bytes big = longPacket(60, Bytes(4000 - 6, 0x01));
	const size_t bigCount = (driver.receiveBuffer.capacity() - 10) / big.size();
	for (size_t i = 0; i < bigCount; ++i)
		ASSERT_TRUE(driver.pushRx(big.data(), big.size()));
	const Bytes rest =
	    longPacket(60, Bytes(driver.receiveBuffer.capacity() - 10 - driver.receiveBuffer.size() - 6, 0x01));
	ASSERT_TRUE(driver.pushRx(rest.data(), rest.size()));
	const Bytes cut = longPacket(60, Bytes(20, 0x02));
	ASSERT_TRUE(driver.pushRx(cut.data(), 10));
	EXPECT_FALSE(driver.pushRx(cut.data() + 10, cut.size() - 10));

	Outcome out;
	collect(packetizer, driver.receiveBuffer, out);
	EXPECT_EQ(out.packets.size(), bigCount + 1);
	out.packets.clear();
	const Bytes after = Concat({longPacket(60, {0x03}), goodShort});
	ASSERT_TRUE(driver.pushRx(after.data(), after.size()));
	collect(packetizer, driver.receiveBuffer, out);
	finish(driver.receiveBuffer, out);
	EXPECT_EQ(driver.droppedRxChunks(), 1u);
	EXPECT_EQ(driverEvents, std::vector<APIEvent::Type>{APIEvent::Type::FailedToRead});
	EXPECT_EQ(out, (Outcome{{{60, {0x03}}, goodShortFramed}}));
}

namespace {

// A stream whose true packets and events are known: good packets of every
// form, with garbage, refused lengths and bad checksums between them that
// never contain a sync byte of their own.
struct KnownStream {
	Bytes bytes;
	Outcome truth;
};

KnownStream knownStream(uint32_t seed) {
	std::mt19937 rng(seed);
	auto pick = [&](int lo, int hi) { return int(std::uniform_int_distribution<int>(lo, hi)(rng)); };
	auto payload = [&](size_t n) {
		Bytes p(n);
		for (auto& b : p)
			b = uint8_t(pick(0, 0xA9));
		return p;
	};
	KnownStream s;
	auto good = [&](const Bytes& framed, uint16_t netid, const Bytes& data) {
		s.bytes.insert(s.bytes.end(), framed.begin(), framed.end());
		s.truth.packets.push_back({netid, data});
	};
	good(goodShort, 0, {0x05});
	for (int i = 0; i < 400; ++i) {
		switch (pick(0, 7)) {
			case 0: {
				uint8_t netid = uint8_t(pick(0, 15));
				size_t n = size_t(pick(1, 15));
				if (n == 10 && netid == 10)
					netid = 11;
				Bytes p = payload(n);
				if (checksumOf(p) == 0xAA)
					p[0] ^= 1;
				good(shortPacket(netid, p), netid, p);
				break;
			}
			case 1: {
				// The sum of the payload is 0x56, so the checksum is 0xAA;
				// a sync byte must follow for the truth to be this simple.
				Bytes p = payload(3);
				p.push_back(uint8_t(0x56 - p[0] - p[1] - p[2]));
				good(shortPacket(2, p), 2, p);
				good(goodShort, 0, {0x05});
				break;
			}
			case 2: {
				const uint16_t netid = uint16_t(pick(0, 3) == 0 ? 10 : pick(0, 600));
				const Bytes p = payload(size_t(pick(0, 1500)));
				Bytes framed = longPacket(netid, p);
				if (netid == 10 && p.size() % 2 == 0)
					framed.push_back(0xAA);
				good(framed, netid, p);
				break;
			}
			case 3: {
				const Bytes p = payload(size_t(pick(0, 3000)));
				good(diskData(p, 0xAA), 10, p);
				break;
			}
			case 4: {
				const Bytes junk = payload(size_t(pick(1, 20)));
				s.bytes.insert(s.bytes.end(), junk.begin(), junk.end());
				break;
			}
			case 5: {
				Bytes bad = shortPacket(1, payload(size_t(pick(1, 8))));
				bad.back() = uint8_t(bad.back() + 1) == 0xAA ? 0 : uint8_t(bad.back() + 1);
				s.bytes.insert(s.bytes.end(), bad.begin(), bad.end());
				++s.truth.checksumErrors;
				break;
			}
			case 6: {
				const uint16_t length = pick(0, 1) ? uint16_t(pick(0, 5)) : uint16_t(pick(4001, 0xA9A9));
				const Bytes bad = {0xAA, 0x00, uint8_t(length), uint8_t(length >> 8), 0x01, 0x00};
				if (bad[2] == 0xAA || bad[3] == 0xAA)
					break;
				s.bytes.insert(s.bytes.end(), bad.begin(), bad.end());
				++s.truth.lengthErrors;
				break;
			}
			case 7:
				good(goodShort, 0, {0x05});
				break;
		}
	}
	return s;
}

const size_t splits[] = {1, 2, 7, 64, 4096};

} // namespace

TEST_F(PacketizerTest, EveryChunkSplitFramesTheKnownPackets) {
	for (uint32_t seed : {1u, 2u, 3u}) {
		const KnownStream s = knownStream(seed);
		EXPECT_EQ(run(s.bytes), s.truth) << "seed " << seed << ", whole";
		for (size_t split : splits)
			EXPECT_EQ(run(s.bytes, split), s.truth) << "seed " << seed << ", split " << split;
	}
}

// A call that frames at most a few packets leaves the rest, a packet under
// way included, for the next call, which goes on where it stopped.
TEST_F(PacketizerTest, CallsThatFrameAFewPacketsEachFrameTheKnownPackets) {
	const KnownStream s = knownStream(4);
	for (size_t most : {size_t(1), size_t(2), size_t(5), size_t(64)}) {
		EXPECT_EQ(run(s.bytes, 0, false, most), s.truth) << "at most " << most << ", whole";
		EXPECT_EQ(run(s.bytes, 7, false, most), s.truth) << "at most " << most << ", split 7";
	}
}

// Bytes rich in sync and marker bytes, short lengths and NetID 10: whatever
// they frame, every split must frame the same, in both checksum modes.
TEST_F(PacketizerTest, EveryChunkSplitOfArbitraryBytesFramesTheSame) {
	std::mt19937 rng(7);
	const uint8_t favourites[] = {0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x00, 0x06, 0x0A, 0x1A, 0x2A, 0x10, 0x02, 0x08};
	for (int round = 0; round < 6; ++round) {
		Bytes stream(20000);
		for (auto& b : stream) {
			const auto r = rng();
			b = r % 3 ? favourites[(r >> 8) % std::size(favourites)] : uint8_t(r >> 16);
		}
		for (bool skipChecksum : {false, true}) {
			const Outcome whole = run(stream, 0, skipChecksum);
			for (size_t split : splits)
				EXPECT_EQ(run(stream, split, skipChecksum), whole) << "round " << round << ", split " << split;
		}
	}
}

TEST_F(PacketizerTest, PacketsAreRefilledOnlyOnceNobodyElseHoldsThem) {
	Packetizer packetizer(reporter());
	RingBuffer ring(0x1000);
	std::vector<std::shared_ptr<velnor::Packet>> held;
	std::vector<Framed> heldExpected;
	// Payloads that grow and shrink, so that a refilled packet's old buffer is
	// sometimes larger than its new payload; every third packet is kept, and
	// every second let go has its payload taken, as the decoder does.
	for (uint8_t round = 0; round < 30; ++round) {
		const Bytes payload(size_t(1 + (round * 7) % 23), uint8_t(0xC0 + round));
		ASSERT_TRUE(ring.write(longPacket(60, payload)));
		ASSERT_TRUE(ring.write(longPacket(61, Bytes(size_t(round % 5), round))));
		ASSERT_TRUE(packetizer.input(ring));
		const auto& packets = packetizer.output();
		ASSERT_EQ(packets.size(), 2u) << int(round);
		EXPECT_EQ((Framed{uint16_t(packets[0]->network.getNetID()), packets[0]->data}), (Framed{60, payload}));
		EXPECT_EQ((Framed{uint16_t(packets[1]->network.getNetID()), packets[1]->data}),
		          (Framed{61, Bytes(size_t(round % 5), round)}));
		if (round % 3 == 0) {
			held.push_back(packets[0]);
			heldExpected.push_back({60, payload});
		} else if (round % 2 == 0) {
			Bytes taken = std::move(packets[0]->data);
		}
	}
	ASSERT_EQ(held.size(), heldExpected.size());
	for (size_t i = 0; i < held.size(); ++i)
		EXPECT_EQ((Framed{uint16_t(held[i]->network.getNetID()), held[i]->data}), heldExpected[i]) << i;
}

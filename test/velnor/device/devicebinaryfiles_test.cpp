// Binary files and the MACsec configuration, written to and read back from a
// simulated device that keeps them.
#include "test/doubles/simbinaryfiles.h"
#include "test/velnor/device/testmodel.h"
#include "velnor/api/eventmanager.h"
#include "velnor/device/macsec/macsecconfig.h"

#include <gtest/gtest.h>
#include <sstream>

namespace velnor::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;
using sim::CommandKey;

const CommandKey transferRequest = CommandKey::Of(sim::binaryfile::ExtendedData);
const CommandKey sizeRequest = CommandKey::Extended(sim::binaryfile::GenericBinaryStatus);

Bytes pattern(size_t size) {
	Bytes bytes(size);
	// 13 is odd, so the low byte runs through 256 different values before it repeats, and the
	// second term shifts each further block by one: byte 0 is 0, byte 256 is 1, byte 2048 is 8.
	// Chunks stored at the wrong offset therefore change the content.
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
	return bytes;
}

// Reads four bytes, low byte first; `at + 4` must not pass the end of the record. The casts come
// before the shifts because a byte would otherwise be promoted to int and could be shifted into
// its sign bit.
uint32_t field(const Bytes& record, size_t at) {
	return uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
	       uint32_t(record[at + 3]) << 24;
}

class BinaryFilesTest : public ::testing::Test {
protected:
	void SetUp() override {
		EventManager::ResetInstance();
		TestModelOptions options;
		options.type = DeviceType::ZelkSelk2;
		device = std::make_shared<TestModel>(teskdevice_t(makeFoundDevice("SD0001"), DeviceType::ZelkSelk2),
		                                     simulatedDriverFactory(simulated), options);
		ASSERT_TRUE(device->open());
		// What opening sent and reported is dropped, so the tests count only their own traffic and
		// events.
		simulated->clearReceived();
		EventManager::GetInstance().discard();
	}

	std::vector<Bytes> transfers() const {
		std::vector<Bytes> records;
		for (const auto& message : simulated->received())
			if (CommandKey::For(message) == transferRequest)
				records.push_back(message.payload);
		return records;
	}

	// Reading the error also takes it: after one check has seen NoDeviceResponse, a later one can
	// find NoErrorFound without a reset in between.
	static Type lastError() { return EventManager::GetInstance().getLastError().getType(); }

	// Keeps a failed read apart from an empty file: nullopt for the first, empty bytes for the
	// second.
	std::optional<Bytes> read(uint16_t index) {
		std::stringstream stream;
		if (!device->readBinaryFile(stream, index))
			return std::nullopt;
		const std::string text = stream.str();
		return Bytes(text.begin(), text.end());
	}

	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
	sim::SimulatedBinaryFiles files{simulated};
	// Declared last, so this reference to the device is dropped before the simulation it talks to.
	std::shared_ptr<TestModel> device;
};

TEST_F(BinaryFilesTest, AFileGoesInWholeRecordsAndComesBack) {
	struct Case {
		size_t size;
		std::vector<std::pair<uint32_t, uint32_t>> records; // offset, length
	};
	// 5000 bytes split into 2048 + 2048 + 904. The sizes 2048 and 2049 lie on either side of the
	// point where a second record is needed.
	const Case cases[] = {
	    {5000, {{0, 2048}, {2048, 2048}, {4096, 904}}},
	    {2048, {{0, 2048}}},
	    {2049, {{0, 2048}, {2048, 1}}},
	    {1, {{0, 1}}},
	};
	for (const auto& entry : cases) {
		SCOPED_TRACE(entry.size);
		simulated->clearReceived();
		const Bytes data = pattern(entry.size);
		ASSERT_TRUE(device->writeBinaryFile(data, 7));
		const auto records = transfers();
		ASSERT_EQ(records.size(), entry.records.size());
		for (size_t i = 0; i < records.size(); ++i) {
			SCOPED_TRACE(i);
			// 16 bytes of head and 2048 of data, even when the last record has only 904 or 1 of
			// them in use.
			ASSERT_EQ(records[i].size(), 2064u) << "always the whole data area";
			// The head is four 32-bit fields: kind (14 to write, 13 to read), file index, offset
			// and length.
			EXPECT_EQ(field(records[i], 0), 14u);
			EXPECT_EQ(field(records[i], 4), 7u);
			EXPECT_EQ(field(records[i], 8), entry.records[i].first);
			EXPECT_EQ(field(records[i], 12), entry.records[i].second);
		}
		EXPECT_EQ(files.file(7), data);

		simulated->clearReceived();
		EXPECT_EQ(read(7), data);
		const auto requests = transfers();
		ASSERT_EQ(requests.size(), entry.records.size());
		for (size_t i = 0; i < requests.size(); ++i) {
			ASSERT_EQ(requests[i].size(), 16u) << "a read request is its head alone";
			EXPECT_EQ(field(requests[i], 0), 13u);
			EXPECT_EQ(field(requests[i], 8), entry.records[i].first);
			EXPECT_EQ(field(requests[i], 12), entry.records[i].second);
		}
		// Emptied so that the next case cannot pass on what this one left.
		files.setFile(7, {});
	}
	EXPECT_EQ(lastError(), Type::NoErrorFound);
}

TEST_F(BinaryFilesTest, EmptyFilesNeedNoRecord) {
	EXPECT_TRUE(device->writeBinaryFile({}, 3));
	EXPECT_EQ(device->getGenericBinarySize(3), 0u);
	EXPECT_EQ(read(3), Bytes{});
	EXPECT_TRUE(transfers().empty());
	// One for the size query and one for the read, which asks for the size first; the write asks
	// for none.
	EXPECT_EQ(simulated->count(sizeRequest), 2u);
}

TEST_F(BinaryFilesTest, OnlyTheChunkAskedForLandsInTheFile) {
	files.setFile(2, pattern(5000));
	// Every answer twice: the copy of one chunk arrives while the next is
	// awaited and must not be taken for it.
	simulated->setBehaviour(transferRequest, sim::Behaviour::Twice());
	EXPECT_EQ(read(2), pattern(5000));

	struct Case {
		const char* name;
		std::function<void(sim::DeviceReply&)> change;
	};
	const Case cases[] = {
	    {"another offset", [](sim::DeviceReply& r) { r.payload[8] ^= 1; }},
	    {"another file", [](sim::DeviceReply& r) { r.payload[4] ^= 1; }},
	    {"fewer bytes", [](sim::DeviceReply& r) { r.payload[12] -= 1; r.payload.pop_back(); }},
	    {"another kind", [](sim::DeviceReply& r) { r.payload[0] = 14; }},
	};
	for (const auto& entry : cases) {
		SCOPED_TRACE(entry.name);
		sim::Behaviour altered;
		altered.mutate = entry.change;
		simulated->setBehaviour(transferRequest, altered);
		std::stringstream stream;
		EXPECT_FALSE(device->readBinaryFile(stream, 2));
		// An answer that does not match is passed over and not treated as an error, so the read
		// ends as if the device had stayed silent.
		EXPECT_EQ(lastError(), Type::NoDeviceResponse);
		EXPECT_TRUE(stream.str().empty()) << "nothing of the wrong chunk is written";
	}
}

TEST_F(BinaryFilesTest, SilentDevicesAndClosedOnesAreReported) {
	simulated->setBehaviour(transferRequest, sim::Behaviour::Silent());
	EXPECT_FALSE(device->writeBinaryFile(pattern(5000), 1));
	EXPECT_EQ(lastError(), Type::NoDeviceResponse);
	// The whole file would have taken three records.
	EXPECT_EQ(transfers().size(), 1u) << "the transfer stops at the first unanswered record";

	simulated->setBehaviour(sizeRequest, sim::Behaviour::Silent());
	EXPECT_EQ(device->getGenericBinarySize(1), std::nullopt);
	EXPECT_EQ(lastError(), Type::NoDeviceResponse);

	// A stream that fails takes nothing more and raises nothing.
	simulated->clearBehaviours();
	files.setFile(4, pattern(3000));
	std::stringstream failing;
	failing.setstate(std::ios::badbit);
	EXPECT_FALSE(device->readBinaryFile(failing, 4));
	EXPECT_EQ(lastError(), Type::NoErrorFound);

	ASSERT_TRUE(device->close());
	std::stringstream stream;
	EXPECT_FALSE(device->readBinaryFile(stream, 4));
	EXPECT_EQ(lastError(), Type::DeviceCurrentlyClosed);
}

TEST_F(BinaryFilesTest, TheMACsecImageIsWrittenAsFileZero) {
	MACsecConfig config{DeviceType(DeviceType::ZelkSelk2)};
	MACsecTxSa sa;
	sa.key.fill(0x5A);
	ASSERT_EQ(config.addTxSa(sa), 0);
	ASSERT_EQ(config.addTxSecY({}, 0), 0);
	config.setTxEnable(true);
	ASSERT_TRUE(device->writeMACsecConfig(config));
	EXPECT_EQ(files.file(0), config.serialize());
	// The image fits into the 2048 data bytes of a single record.
	EXPECT_EQ(transfers().size(), 1u);
}

TEST_F(BinaryFilesTest, AConfigurationForAnotherTypeIsRefusedBeforeAnythingIsSent) {
	// The device is a ZelkSelk2. A supported type that differs from it gives a mismatch, while a
	// type without MACsec gives an error of its own.
	const MACsecConfig otherModel{DeviceType(DeviceType::ZelkQuarn)};
	EXPECT_FALSE(device->writeMACsecConfig(otherModel));
	EXPECT_EQ(lastError(), Type::MACsecConfigDeviceMismatch);
	EventManager::GetInstance().discard();
	const MACsecConfig unsupported{DeviceType(DeviceType::ArvexKIRO3)};
	EXPECT_FALSE(device->writeMACsecConfig(unsupported));
	EXPECT_EQ(lastError(), Type::MACsecNotSupported);
	EXPECT_TRUE(transfers().empty());
}

} // namespace
} // namespace velnor::test

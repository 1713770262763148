/*
 * Drives script upload, start, stop, erase and header reading against a simulated disk and script
 * engine. The model turns a call into script commands and disk writes, and the simulated side
 * records them, so the tests can check the order of steps, the erase requests and the bytes that
 * end up on the disk. Events tell why a call was refused. They add up until discarded, so the
 * expected counts depend on what ran before in the same test.
 */
#include "test/doubles/simscript.h"
#include "test/velnor/device/diskmodel.h"
#include "velnor/communication/message/scriptstatusmessage.h"

#include <sstream>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;
using sim::CommandKey;
using sim::DiskRequest;
namespace script = sim::script;
namespace diskproto = sim::diskproto;

constexpr auto SD = Disk::MemoryType::SD;
constexpr auto Flash = Disk::MemoryType::Flash;
constexpr uint16_t EngineVersion = 0x0123;
constexpr uint64_t FlashStart = 0x100000;

Bytes ScriptImage(size_t size, uint16_t version = EngineVersion) {
	// The body follows a changing pattern, so misplaced bytes show. Bytes 2 and 3 hold the
	// version, low byte first: 0x0123 is stored as 0x23, 0x01. The size must be at least 4.
	Bytes image(size);
	for (size_t i = 0; i < size; i++)
		image[i] = uint8_t(i * 3 + 1);
	image[0] = 0x07;
	image[1] = 0x09;
	image[2] = uint8_t(version);
	image[3] = uint8_t(version >> 8);
	return image;
}

std::istringstream Stream(const Bytes& bytes) {
	return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

DiskModelOptions WithFlashScript() {
	DiskModelOptions options;
	options.scriptFlash = FlashStart;
	return options;
}

class ScriptTest : public DiskDeviceTest<MemoryModel> {
protected:
	void SetUp() override {
		DiskDeviceTest::SetUp();
		engine.setEngineVersion(EngineVersion);
	}

	// The script commands and disk writes the device saw, in order.
	std::vector<std::string> steps() {
		std::vector<std::string> names;
		for (const auto& message : simulated->received()) {
			if (message.kind != sim::HostMessage::Kind::Command)
				continue;
			switch (message.command) {
				case script::Stop:
					names.push_back("stop");
					break;
				case script::Erase:
					names.push_back("erase");
					break;
				case diskproto::WriteMemory:
					// An image may take several writes, so writes in a row count as one step, and
					// a second "write" appears only when a stop or an erase came between. Stops
					// are not merged.
					if (names.empty() || names.back() != "write")
						names.push_back("write");
					break;
				default:
					break;
			}
		}
		return names;
	}

	// Built before SetUp runs, so simulated must already exist once the base class is constructed.
	sim::SimulatedScript engine{simulated};
};

TEST_F(ScriptTest, AnUploadStopsClearsErasesAndWrites) {
	auto& model = open(WithFlashScript());
	const Bytes image = ScriptImage(1000);
	auto stream = Stream(image);

	ASSERT_TRUE(model.uploadScrivo(stream, Flash));

	// The first write is the clear and the second the image; the erase between them keeps steps()
	// from merging the two.
	EXPECT_EQ(steps(), (std::vector<std::string>{"stop", "stop", "write", "erase", "write"}));
	ASSERT_EQ(engine.eraseRequests().size(), 1u);
	// The start is given in sectors of 512 bytes: 0x100000 / 512 = 0x800. The count is half the
	// image size: 1000 / 2 = 500.
	EXPECT_EQ(engine.eraseRequests()[0].sector, 0x800u);
	EXPECT_EQ(engine.eraseRequests()[0].count, 500u);
	EXPECT_EQ(disk->read(0, FlashStart, image.size()), image);
	EXPECT_FALSE(engine.running());
}

TEST_F(ScriptTest, AnUploadToTheCardClearsAndWritesAtItsStart) {
	auto& model = open();
	const Bytes image = ScriptImage(300);
	auto stream = Stream(image);

	ASSERT_TRUE(model.uploadScrivo(stream, SD));

	// The clear's block and the image follow each other without an erase.
	EXPECT_EQ(steps(), (std::vector<std::string>{"stop", "stop", "write"}));
	EXPECT_EQ(disk->read(diskproto::SD, 0, image.size()), image);
	// The clear filled one block of 512 bytes and the image then covered its first 300, so 212
	// bytes of the fill remain.
	EXPECT_EQ(disk->read(diskproto::SD, 300, 212), Bytes(212, 0xCD));
}

TEST_F(ScriptTest, UploadRefusals) {
	struct Case {
		const char* name;
		Bytes image;
		std::function<void(sim::SimulatedDevice&)> device;
		Type event;
	};
	// A null device function leaves the simulation as it is. The disconnected disk has to stay the
	// last case, because nothing connects it again.
	const Case cases[] = {
	    {"short image", {0x07, 0x09, 0x23}, nullptr, Type::BufferInsufficient},
	    {"other engine version", ScriptImage(100, 0x0124), nullptr, Type::ScrivoVersionMismatch},
	    {"disk not connected", ScriptImage(100),
	     [](sim::SimulatedDevice& d) { d.updateProfile([](sim::DeviceProfile& p) { p.logicalDisk.connected = 0; }); },
	     Type::DiskNotConnected},
	};
	auto& model = open();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		if (c.device)
			c.device(*simulated);
		EventManager::GetInstance().discard();
		simulated->clearReceived();
		auto stream = Stream(c.image);
		EXPECT_FALSE(model.uploadScrivo(stream, SD));
		EXPECT_EQ(events(c.event), 1u);
		// The refusal comes before the first stop, so a running script is not interrupted for an
		// upload that cannot succeed.
		EXPECT_TRUE(steps().empty());
	}
	std::istringstream bad;
	bad.setstate(std::ios::badbit);
	EXPECT_FALSE(model.uploadScrivo(bad, SD));
	EXPECT_EQ(events(Type::RequiredParameterNull), 1u);
	auto stream = Stream(ScriptImage(100));
	EXPECT_FALSE(model.uploadScrivo(stream, Disk::MemoryType(7)));
}

TEST_F(ScriptTest, StartAndStopDriveTheEngine) {
	auto& model = open();
	ASSERT_TRUE(model.startScript(SD));
	EXPECT_TRUE(engine.running());
	EXPECT_EQ(engine.startedFrom(), 1);
	EXPECT_TRUE(model.getScriptStatus()->scrivoRunning);

	ASSERT_TRUE(model.stopScript());
	EXPECT_FALSE(engine.running());
	ASSERT_TRUE(model.startScript(Flash));
	EXPECT_EQ(engine.startedFrom(), 0);

	simulated->setBehaviour(CommandKey::Of(script::Stop), sim::Behaviour::Silent());
	EXPECT_FALSE(model.stopScript());
	EXPECT_EQ(events(Type::NoDeviceResponse), 1u);

	model.close();
	EXPECT_FALSE(model.startScript(SD));
	EXPECT_FALSE(model.stopScript());
	EXPECT_FALSE(model.prepareScriptLoad());
	EXPECT_EQ(events(Type::DeviceCurrentlyClosed), 3u);
}

TEST_F(ScriptTest, EraseOnlyWhereTheModelHasFlashToErase) {
	DiskModelOptions noErase = WithFlashScript();
	noErase.eraseMemory = false;
	auto& plain = open(noErase);
	// Having nothing to erase is a success without a command, both here and for the card below.
	EXPECT_TRUE(plain.eraseScriptMemory(Flash, 1000));
	EXPECT_TRUE(engine.eraseRequests().empty());

	auto& model = open(WithFlashScript());
	EXPECT_TRUE(model.eraseScriptMemory(SD, 1000));
	EXPECT_TRUE(engine.eraseRequests().empty());
	EXPECT_TRUE(model.eraseScriptMemory(Flash, 1001));
	ASSERT_EQ(engine.eraseRequests().size(), 1u);
	// 1001 / 2 rounds down, so the odd byte does not add to the count.
	EXPECT_EQ(engine.eraseRequests()[0].count, 500u);
	EXPECT_FALSE(model.eraseScriptMemory(Disk::MemoryType(2), 1000));
}

TEST_F(ScriptTest, ClearNeedsTheWholeBlockWritten) {
	DiskModelOptions unaligned;
	// From 256, a clear of 512 bytes crosses the block boundary at 512 and takes two writes. The
	// first gets through and the second stays unanswered, so half the fill is on the disk and the
	// call must still fail.
	unaligned.scriptSD = 256;
	auto& model = open(unaligned);
	disk->queueFaults(DiskRequest::MemoryWrite, {sim::DiskFault::Normal(), sim::DiskFault::Silent()});

	EXPECT_FALSE(model.clearScript(SD));

	EXPECT_EQ(disk->read(diskproto::SD, 256, 256), Bytes(256, 0xCD));
	EXPECT_TRUE(model.clearScript(SD));
}

TEST_F(ScriptTest, PreloadWaitsUntilTheDeviceIsReady) {
	auto& model = open();
	// Two replies of not ready, then one of ready. The single Preload counted below shows that the
	// model waits for further replies instead of asking again.
	engine.setPreloadReplies({0, 0, 1});
	EXPECT_TRUE(model.prepareScriptLoad());
	EXPECT_EQ(simulated->count(CommandKey::Of(script::Preload)), 1u);

	engine.setPreloadReplies({0});
	EXPECT_FALSE(model.prepareScriptLoad());
	EXPECT_EQ(events(Type::NoDeviceResponse), 1u);
}

// A stored header, as the engine writes it.
Bytes Header(uint64_t ticks, uint8_t magicLow = 0x07, uint8_t magicHigh = 0x09) {
	// Numbers are stored low byte first: the version at 2, one word at 4 and one at 8, where 0x88
	// and the 0x01 at 11 make 0x01000088. Byte 12 holds the flags, 16 to 47 the block that ends in
	// 0xBF, and 48 to 55 the ticks.
	Bytes header(64, 0);
	header[0] = magicLow;
	header[1] = magicHigh;
	header[2] = 0x23;
	header[3] = 0x01;
	header[4] = 0x44;
	header[8] = 0x88;
	header[11] = 0x01;
	header[12] = 0x02;
	for (size_t i = 0; i < 32; i++)
		header[16 + i] = uint8_t(0xA0 + i);
	for (size_t i = 0; i < 8; i++)
		header[48 + i] = uint8_t(ticks >> (8 * i));
	return header;
}

TEST_F(ScriptTest, TheHeaderReadsBack) {
	auto& model = open();
	disk->write(diskproto::SD, 0, Header(40000000));

	const auto header = model.readScrivoHeader(SD);

	ASSERT_TRUE(header);
	EXPECT_EQ(header->scrivoVersion, 0x0123);
	EXPECT_EQ(header->headerWord4, 0x44u);
	EXPECT_EQ(header->headerWord8, 0x01000088u);
	EXPECT_FALSE(header->headerFlag0);
	EXPECT_TRUE(header->headerFlag1);
	EXPECT_EQ(header->headerBlock[31], 0xBF);
	// A tick is 25 ns, so 40000000 ticks are 1 s after the device epoch, which itself lies
	// 1167609600 s after 1970.
	EXPECT_EQ(header->createTime.time_since_epoch(), std::chrono::seconds(1167609601));
	EXPECT_EQ(model.getScrivoScriptTimestamp(), 40000000u);
}

TEST_F(ScriptTest, HeaderFlagsAreBitsZeroAndOneAndTheTimeWholeMicroseconds) {
	auto& model = open();
	struct Case {
		uint8_t flagByte;
		uint64_t ticks;
		bool flag0;
		bool flag1;
		int64_t microseconds; // since the device epoch
	};
	const Case cases[] = {
	    {0x01, 40000039, true, false, 1000000}, // 1 s and 975 ns
	    {0x03, 41, true, true, 1},              // 1025 ns
	    {0xFC, 39, false, false, 0},            // 975 ns; the other bits are no flags
	};
	constexpr int64_t DeviceEpochMicroseconds = 1167609600000000;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.ticks);
		Bytes header = Header(c.ticks);
		header[12] = c.flagByte;
		disk->write(diskproto::SD, 0, header);
		// The read cache keeps the last block for a while.
		model.diskReadDriver->invalidateCache(0, 512, SD);

		const auto read = model.readScrivoHeader(SD);

		ASSERT_TRUE(read);
		EXPECT_EQ(read->headerFlag0, c.flag0);
		EXPECT_EQ(read->headerFlag1, c.flag1);
		// Parts of a microsecond are cut off, not rounded: 39 ticks are 975 ns and give 0, 41
		// ticks are 1025 ns and give 1.
		EXPECT_EQ(read->createTime.time_since_epoch(),
		          std::chrono::nanoseconds((c.microseconds + DeviceEpochMicroseconds) * 1000));
	}
}

TEST_F(ScriptTest, HeadersThatAreNoneAreRefused) {
	auto& model = open();
	struct Case {
		const char* name;
		Bytes header;
	};
	// At 25 ns each, the largest 64-bit tick count is about 4.6e20 ns, while a signed 64-bit count
	// of nanoseconds ends near 9.2e18.
	const Case cases[] = {
	    {"magic bytes swapped", Header(0, 0x09, 0x07)},
	    // A time beyond what nanoseconds since 1970 can count.
	    {"time out of range", Header(0xFFFFFFFFFFFFFFFF)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EventManager::GetInstance().discard();
		disk->write(diskproto::SD, 0, c.header);
		// The read cache keeps the last block for a while.
		model.diskReadDriver->invalidateCache(0, 512, SD);
		EXPECT_EQ(model.readScrivoHeader(SD), std::nullopt);
		EXPECT_EQ(events(Type::MessageFormattingError), 1u);
	}
	// This model was opened without setting a script position in flash, so no header can be read
	// from there.
	EXPECT_EQ(model.readScrivoHeader(Flash), std::nullopt);
}

} // namespace
} // namespace velnor::test

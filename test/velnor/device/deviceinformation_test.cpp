/*
 * Exercises the device's request and reply services against a simulator: reading and setting the
 * clock, hardware information, supported features and the log data switch. Each test shapes the
 * simulated answer through a profile or silences a request, calls the device, then checks the
 * result, the bytes sent and the event reported. Failures differ by service: some report an event,
 * while others return an empty result and report nothing, and the tests pin down which.
 */
#include "test/velnor/device/servicesmodel.h"

#include <gmock/gmock.h>

namespace velnor::test {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Bytes = std::vector<uint8_t>;
using sim::CommandKey;

const CommandKey getRTCRequest = CommandKey::Of(sim::services::GetRTC);
const CommandKey setRTCRequest = CommandKey::Of(sim::services::SetRTC);
const CommandKey featuresRequest = CommandKey::Extended(sim::services::GetSupportedFeatures);
const CommandKey hardwareInfoRequest = CommandKey::Of(sim::command::GetHardwareInfo);

// 2024-02-29 13:45:30 UTC, a Thursday.
const system_clock::time_point leapDay = sys_days{2024y / February / 29} + 13h + 45min + 30s;

using DeviceClockTest = ServicesTest;

TEST_F(DeviceClockTest, SetSendsTheClockImageAndReturnsTheDevicesAnswer) {
	auto device = open();
	// The extra 999 ms must vanish: the image holds whole seconds and the time is cut, not rounded
	// up to 13:45:31.
	ASSERT_TRUE(device->setRTC(leapDay + 999ms));
	// After a leading zero come second 30, minute 45, hour 13, weekday 5, day 29, month 2 and year
	// 24. Weekdays count from Sunday as 1, so Thursday is 5, and the year counts from 2000.
	EXPECT_THAT(services.clockSets(), ElementsAre(Bytes{0x00, 0x1E, 0x2D, 0x0D, 0x05, 0x1D, 0x02, 0x18}));

	// A two-byte answer is well formed, so this one is a plain refusal: false, with no event.
	services.updateProfile([](sim::ServicesProfile& p) { p.clockSetAnswer = {0, 7}; });
	EXPECT_FALSE(device->setRTC(leapDay));
	EXPECT_TRUE(noEvents());
}

TEST_F(DeviceClockTest, GetReadsTheClockImage) {
	auto device = open();
	services.updateProfile(
	    [](sim::ServicesProfile& p) { p.clockImage = {0x77, 0x1E, 0x2D, 0x0D, 0x05, 0x1D, 0x02, 0x18}; });
	// The first byte was 0x77 this time, and the result is unchanged because that byte is not part
	// of the time.
	EXPECT_EQ(device->getRTC(), leapDay);
	// What was set is read back.
	ASSERT_TRUE(device->setRTC(sys_days{2099y / December / 31} + 23h + 59min + 59s));
	EXPECT_EQ(device->getRTC(), sys_days{2099y / December / 31} + 23h + 59min + 59s);
	EXPECT_TRUE(noEvents());
}

TEST_F(DeviceClockTest, SetRefusesYearsTheDeviceCannotHold) {
	auto device = open();
	const std::vector<system_clock::time_point> outside = {
	    sys_days{1999y / December / 31} + 23h + 59min + 59s,
	    sys_days{2100y / January / 1},
	    sys_days{1970y / January / 1},
	    system_clock::time_point{} - hours(24 * 365),
	};
	// The one-byte year counts from 2000 and the accepted range is 2000 to 2099. The first two
	// cases lie one second to either side of it, and the last is before the Unix epoch.
	for (const auto& time : outside) {
		SCOPED_TRACE(time.time_since_epoch().count());
		EXPECT_FALSE(device->setRTC(time));
		EXPECT_EQ(lastError(), APIEvent::Type::ParameterOutOfRange);
	}
	// Out-of-range years are refused before anything is sent.
	EXPECT_TRUE(services.clockSets().empty());

	EXPECT_TRUE(device->setRTC(sys_days{2000y / January / 1}));
	// The lowest accepted date: year 0, and weekday 7 because 1 January 2000 was a Saturday.
	EXPECT_THAT(services.clockSets(), ElementsAre(Bytes{0, 0, 0, 0, 7, 1, 1, 0}));
}

TEST_F(DeviceClockTest, SetAnswersThatDoNotFitAreFormattingErrors) {
	auto device = open();
	// One answer is shorter and one longer than the two bytes expected.
	for (const Bytes& answer : {Bytes{}, Bytes{1, 2, 3}}) {
		SCOPED_TRACE(answer.size());
		services.updateProfile([&](sim::ServicesProfile& p) { p.clockSetAnswer = answer; });
		EXPECT_FALSE(device->setRTC(leapDay));
		EXPECT_EQ(lastError(), APIEvent::Type::MessageFormattingError);
	}

	simulated->setBehaviour(setRTCRequest, sim::Behaviour::Silent());
	EXPECT_FALSE(device->setRTC(leapDay));
	EXPECT_EQ(lastError(), APIEvent::Type::NoDeviceResponse);
}

// A reply whose field is out of range is refused, never carried into another
// date; a reply of the wrong size is ignored as malformed.
TEST_F(DeviceClockTest, GetRefusesRepliesThatNameNoTime) {
	auto device = open();
	// Second 60 is one past the limit; carried over, it would read as 00:01:00 on 1 January 2024.
	services.updateProfile([](sim::ServicesProfile& p) { p.clockImage = {0, 60, 0, 0, 1, 1, 1, 24}; });
	EXPECT_EQ(device->getRTC(), std::nullopt);
	EXPECT_EQ(lastError(), APIEvent::Type::PacketDecodingError);

	// One byte less and one byte more than the eight-byte image. Such replies count as no reply,
	// so the result is empty without an event, unlike the out-of-range field above.
	for (const Bytes& image : {Bytes(7, 1), Bytes(9, 1)}) {
		services.updateProfile([&](sim::ServicesProfile& p) { p.clockImage = image; });
		EXPECT_EQ(device->getRTC(), std::nullopt);
	}
	EXPECT_TRUE(noEvents());
}

TEST_F(DeviceClockTest, GetWithoutAReplyOrOnAClosedDeviceIsEmpty) {
	auto closed = make();
	EXPECT_EQ(closed->getRTC(), std::nullopt);
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);

	auto device = open();
	simulated->setBehaviour(getRTCRequest, sim::Behaviour::Silent());
	EXPECT_EQ(device->getRTC(), std::nullopt);
	// Silence is not reported when reading the clock, whereas setting it reports NoDeviceResponse.
	EXPECT_TRUE(noEvents());
	// The request went out once; a missing reply does not lead to a retry.
	EXPECT_EQ(sent(getRTCRequest).size(), 1u);
}

using DeviceInformationTest = ServicesTest;

TEST_F(DeviceInformationTest, HardwareInformation) {
	auto closed = make();
	EXPECT_EQ(closed->getHardwareInfo(100ms), nullptr);
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);

	simulated->updateProfile([](sim::DeviceProfile& p) {
		p.hardwareInfo.revisionMajor = 4;
		p.hardwareInfo.revisionMinor = 3;
		p.hardwareInfo.replyWord2 = 0x01020304;
	});
	auto device = open();
	const auto info = device->getHardwareInfo(1000ms);
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(info->hardwareRevision, (HardwareInfo::Revision{4, 3}));
	EXPECT_EQ(info->replyWord2, 0x01020304u);

	simulated->setBehaviour(hardwareInfoRequest, sim::Behaviour::Silent());
	// Silence is reported as Timeout here, not as the NoDeviceResponse used by the clock and
	// feature requests.
	EXPECT_EQ(device->getHardwareInfo(50ms), nullptr);
	EXPECT_EQ(lastError(), APIEvent::Type::Timeout);
}

TEST_F(DeviceInformationTest, SupportedFeaturesAreCopiedOutOfTheSharedReply) {
	// Bits 0, 2 and 18 are set, which gives the three features expected below.
	services.updateProfile([](sim::ServicesProfile& p) { p.featureBits = 0b1000000000000000101; });
	auto device = open();
	// Another listener that holds the same reply object.
	std::shared_ptr<SupportedFeaturesMessage> seen;
	const auto id = device->com->addMessageCallback(std::make_shared<MessageCallback>(
	    [&](std::shared_ptr<Message> message) { seen = std::static_pointer_cast<SupportedFeaturesMessage>(message); },
	    std::make_shared<MessageFilter>(Message::Type::SupportedFeatures)));

	const auto features = device->getSupportedFeatures();
	// The callback writes to a local variable by reference, so it is removed before that variable
	// goes out of scope.
	device->com->removeMessageCallback(id);
	const std::set<SupportedFeature> expected = {SupportedFeature::Feature0, SupportedFeature::Feature2,
	                                             SupportedFeature::Feature18};
	EXPECT_EQ(features, expected);
	ASSERT_NE(seen, nullptr);
	// If the device had moved the set out of the reply instead of copying it, this other holder
	// would now see it empty.
	EXPECT_EQ(seen->features, expected);
	EXPECT_EQ(sent(featuresRequest).size(), 1u);

	simulated->setBehaviour(featuresRequest, sim::Behaviour::Silent());
	EXPECT_EQ(device->getSupportedFeatures(), std::nullopt);
	EXPECT_EQ(lastError(), APIEvent::Type::NoDeviceResponse);
}

TEST_F(DeviceInformationTest, LogDataSwitch) {
	auto closed = make();
	EXPECT_FALSE(closed->enableLogData());
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);

	auto device = open();
	ASSERT_TRUE(device->enableLogData());
	// Wait for the command to arrive before reading the simulator's switch, as the call's success
	// alone does not show that the device has handled it.
	ASSERT_TRUE(simulated->waitForCount(CommandKey::Of(sim::services::SetLogDataEnabled), 1, 1s));
	EXPECT_EQ(services.logDataEnabled(), true);
	ASSERT_TRUE(device->disableLogData());
	// The count is cumulative, so 2 means that the disable command has followed the enable
	// command.
	ASSERT_TRUE(simulated->waitForCount(CommandKey::Of(sim::services::SetLogDataEnabled), 2, 1s));
	EXPECT_EQ(services.logDataEnabled(), false);
}

} // namespace
} // namespace velnor::test

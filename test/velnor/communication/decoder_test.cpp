/*
 * Feeds hand-built packets to a Decoder and checks what comes out: a message of the right class,
 * network, time and content, or false with the expected events. The packet's network picks the
 * codec; inside some networks a first byte or a 16-bit id picks further. Four parameterised suites
 * cover bus records, refused input, input passed through as raw bytes and device replies, and
 * single tests cover cases that need several steps or closer checks. A Decoder keeps its timestamp
 * multiplier and unfinished K-line messages between calls, so each test starts with its own.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/message/a2bmessage.h"
#include "velnor/communication/message/apperrormessage.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/clientidmessage.h"
#include "velnor/communication/message/command.h"
#include "velnor/communication/message/componentversionsmessage.h"
#include "velnor/communication/message/ethernetmessage.h"
#include "velnor/communication/message/ethernetstatusmessage.h"
#include "velnor/communication/message/ethphymessage.h"
#include "velnor/communication/message/extendeddatamessage.h"
#include "velnor/communication/message/extendedresponsemessage.h"
#include "velnor/communication/message/flashmemorymessage.h"
#include "velnor/communication/message/flexraycontrolmessage.h"
#include "velnor/communication/message/flexraymessage.h"
#include "velnor/communication/message/genericbinarystatusmessage.h"
#include "velnor/communication/message/gptpstatus.h"
#include "velnor/communication/message/hardwareinfo.h"
#include "velnor/communication/message/i2cmessage.h"
#include "velnor/communication/message/iso9141message.h"
#include "velnor/communication/message/linmessage.h"
#include "velnor/communication/message/logdatamessage.h"
#include "velnor/communication/message/logicaldiskinfomessage.h"
#include "velnor/communication/message/main51message.h"
#include "velnor/communication/message/mdiomessage.h"
#include "velnor/communication/message/readsettingsmessage.h"
#include "velnor/communication/message/resetstatusmessage.h"
#include "velnor/communication/message/scriptstatusmessage.h"
#include "velnor/communication/message/serialnumbermessage.h"
#include "velnor/communication/message/spimessage.h"
#include "velnor/communication/message/supportedfeaturesmessage.h"
#include "velnor/communication/message/tc10statusmessage.h"
#include "velnor/communication/message/teskreadmemorysdmessage.h"
#include "velnor/communication/message/versionmessage.h"
#include "velnor/communication/packet.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using testing::Concat;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;
using EventType = APIEvent::Type;
using Severity = APIEvent::Severity;
using NetID = Network::NetID;
using MType = Message::Type;

// The network as the packetizer builds it: no VNET reading.
std::shared_ptr<Packet> MakePacket(NetID netid, Bytes data) {
	auto packet = std::make_shared<Packet>();
	packet->network = Network(netid, false);
	packet->data = std::move(data);
	return packet;
}

// A classic CAN receive record: standard id, data inside the header.
Bytes CANRecord(uint16_t id, Bytes data, uint64_t ticks) {
	// The id sits above two low bits in a 16-bit field stored low byte first: 0x123 shifted left
	// by two is 0x48C, so byte 0 is 0x8C and byte 1 is 0x04. Data goes to byte 6 onwards and must
	// end before byte 16, where the time begins; the eight bytes of a classic CAN frame fit.
	Bytes record(24, 0);
	record[0] = uint8_t(id << 2);
	record[1] = uint8_t(id >> 6);
	record[4] = uint8_t(data.size());
	testing::Fill(record, 6, data);
	for (int i = 0; i < 8; i++)
		record[16 + i] = uint8_t(ticks >> (8 * i));
	return record;
}

// Writes seven time bytes, 16 to 22, and leaves byte 23 alone, because the FlexRay symbol record
// has a bit set there that CANRecord's eight-byte write would wipe out. The record must therefore
// have at least 23 bytes, and ticks must stay below 2 to the power of 56.
Bytes WithTicks(Bytes record, uint64_t ticks) {
	for (int i = 0; i < 7; i++)
		record[16 + i] = uint8_t(ticks >> (8 * i));
	return record;
}

class DecoderTest : public ::testing::Test {
protected:
	// Declared before the decoder, whose initialiser asks it for the reporter; members are built
	// in this order.
	testing::ReportLog log;
	Decoder decoder{log.reporter()};
	std::shared_ptr<Message> result;

	bool decode(NetID netid, Bytes data) { return decoder.decode(result, MakePacket(netid, std::move(data))); }
};

TEST(DecoderStatics, LittleEndianU64) {
	const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
	EXPECT_EQ(Decoder::GetUInt64FromLEBytes(bytes), 0x8807060504030201ull);
}

struct BusCase {
	std::string name;
	NetID netid;
	Bytes record;
	// The record's ticks are multiplied by this to give the expected timestamp: 7 ticks at 10 give
	// 70, and 1000 ticks at 25 give 25000.
	uint16_t multiplier;
	MType type;
	uint64_t timestamp;
	// The class the codec makes.
	std::function<bool(const Message&)> isClass;
};

// Cases print as their name in test listings, not as the object's bytes.
void PrintTo(const BusCase& c, std::ostream* os) {
	*os << c.name;
}

// dynamic_cast also accepts classes derived from T, so this check alone does not prove the exact
// class. The tests compare the message's type field next to it.
template <typename T>
bool Is(const Message& message) {
	return dynamic_cast<const T*>(&message) != nullptr;
}

class DecoderBusTest : public DecoderTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(DecoderBusTest, DecodesWithThePacketsNetworkAndScaledTime) {
	const auto& c = GetParam();
	decoder.timestampMultiplier = c.multiplier;
	const auto packet = MakePacket(c.netid, c.record);
	ASSERT_TRUE(decoder.decode(result, packet));
	ASSERT_NE(result, nullptr);
	EXPECT_THAT(log.events, IsEmpty());
	EXPECT_EQ(result->type, c.type);
	EXPECT_TRUE(c.isClass(*result));
	EXPECT_EQ(result->timestamp, c.timestamp);
	const auto* raw = dynamic_cast<const RawMessage*>(result.get());
	ASSERT_NE(raw, nullptr);
	EXPECT_EQ(raw->network.getNetID(), c.netid);
	EXPECT_EQ(raw->network.getType(), packet->network.getType());
	EXPECT_EQ(raw->network.getVnetId(), Network::VnetId::None);
}

Bytes LINRecord() {
	Bytes record(24, 0);
	record[0] = 0x10 << 2;
	return record;
}

// An all-zero FlexRay record of this size is refused, as the case FlexRayNoFrame shows; the bytes
// set here make it one that decodes. Byte 23 survives WithTicks, which stops at byte 22.
Bytes FlexRaySymbolRecord() {
	Bytes record(24, 0);
	record[8] = 0xFF;
	record[9] = 0xFF;
	record[23] = 0x80;
	return record;
}

// A 28-byte header and then the frame, whose length stands low byte first in bytes 26 and 27. A
// frame of 60 bytes makes a record of 88, with 0x3C and 0x00 as the length. The header is zeroed
// after the whole record was filled with 0x11.
Bytes EthernetRecord(size_t frameLength) {
	Bytes record(28 + frameLength, 0x11);
	std::fill(record.begin(), record.begin() + 28, 0);
	record[26] = uint8_t(frameLength);
	record[27] = uint8_t(frameLength >> 8);
	return record;
}

// The CAN error case is a 24-byte record whose byte 5 is 1, which turns it into a CANErrorMessage;
// its 3 ticks at 25 give 75. In the ISO9141 case byte 4 is 0x23: 0x20 ends the message and 3 is
// its length, so one record is enough. The A2B record has 29 bytes because 28 are refused. The
// function at the end names the tests after their cases, so case names must be unique and fit into
// a test name.
INSTANTIATE_TEST_SUITE_P(
    Bus, DecoderBusTest,
    ::testing::Values(
        BusCase{"CANOneTick", NetID::DWCAN_01, CANRecord(0x123, {1, 2}, 1), 25, MType::Frame, 25, Is<CANMessage>},
        BusCase{"CANTenNanosecondTick", NetID::DWCAN_01, CANRecord(0x123, {1, 2}, 7), 10, MType::Frame, 70,
                Is<CANMessage>},
        BusCase{"CANHighNetID", NetID::DWCAN_16, CANRecord(0x7FF, {}, 2), 25, MType::Frame, 50, Is<CANMessage>},
        BusCase{"SWCAN", NetID::SWCAN_01, CANRecord(0x10, {}, 4), 25, MType::Frame, 100, Is<CANMessage>},
        BusCase{"LSFTCAN", NetID::LSFTCAN_01, CANRecord(0x10, {}, 4), 25, MType::Frame, 100, Is<CANMessage>},
        BusCase{"CANErrorRecord", NetID::DWCAN_02, testing::MakeRecord(24, {{5, 0x01}, {16, 3}}), 25, MType::CANError,
                75, Is<CANErrorMessage>},
        // The top bits of the timestamp field are flags, not time; the product
        // of 60 bits and the multiplier keeps its low 64 bits.
        BusCase{"LIN", NetID::LIN_01, WithTicks(LINRecord(), 1000), 25, MType::Frame, 25000, Is<LINMessage>},
        BusCase{"FlexRaySymbol", NetID::FLEXRAY_01A, WithTicks(FlexRaySymbolRecord(), 2), 25, MType::Frame, 50,
                Is<FlexRayMessage>},
        BusCase{"Ethernet", NetID::ETHERNET_01, WithTicks(EthernetRecord(60), 3), 25, MType::Frame, 75,
                Is<EthernetMessage>},
        BusCase{"AutomotiveEthernet", NetID::AE_01, WithTicks(EthernetRecord(60), 3), 10, MType::Frame, 30,
                Is<EthernetMessage>},
        BusCase{"A2B", NetID::A2B_01, WithTicks(Bytes(29, 0), 3), 25, MType::Frame, 75, Is<A2BMessage>},
        BusCase{"SPI", NetID::SPI_02, WithTicks(Bytes(37, 0), 3), 10, MType::Frame, 30, Is<SPIMessage>},
        BusCase{"ISO9141OneRecord", NetID::ISO9141_02, WithTicks(testing::MakeRecord(24, {{4, 0x23}}), 4), 25,
                MType::Frame, 100, Is<ISO9141Message>}),
    [](const auto& info) { return info.param.name; });

// The severity differs by reply: log data, logical disk and script status are refused with a
// warning, the other cases here with an error.
struct FailureCase {
	std::string name;
	NetID netid;
	Bytes payload;
	Severity severity;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
	*os << c.name;
}

class DecoderFailureTest : public DecoderTest, public ::testing::WithParamInterface<FailureCase> {};

// ElementsAre asks for exactly one event, so a codec that also reported a reason of its own would
// fail here. Such replies have their own tests further down.
TEST_P(DecoderFailureTest, ReportsPacketDecodingError) {
	const auto& c = GetParam();
	EXPECT_FALSE(decode(c.netid, c.payload));
	EXPECT_THAT(log.events, ElementsAre(Pair(EventType::PacketDecodingError, c.severity)));
}

Bytes Sized(size_t size, Bytes front = {}) {
	front.resize(size, 0);
	return front;
}

// [u16 id][u16 length][body]
Bytes Extended(uint16_t id, Bytes body) {
	// The length counts the body without these four bytes, and both numbers go low byte first: id
	// 0x1A with the body {0, 0} becomes 1A 00 02 00 00 00.
	Bytes payload = {uint8_t(id), uint8_t(id >> 8), uint8_t(body.size()), uint8_t(body.size() >> 8)};
	return Concat({payload, body});
}

// Many sizes lie right beside the accepted one: a flash read takes 514 bytes, so 513 and 515 fail.
// Other cases announce more than they hold: the Ethernet record says 60 bytes and has 40 - 28 =
// 12, the extended data says 5 and has 4. OldFormatInnerCANShort unwraps to 23 bytes, one too few
// for a CAN record. Nineteen settings bytes leave nine for the image, which cuts its length field
// at bytes 8 and 9 in half.
INSTANTIATE_TEST_SUITE_P(
    Failures, DecoderFailureTest,
    ::testing::Values(
        FailureCase{"CANShortRecord", NetID::DWCAN_01, Sized(23), Severity::Error},
        FailureCase{"SWCANShortRecord", NetID::SWCAN_01, Sized(23), Severity::Error},
        FailureCase{"CANFDBytesCutOff", NetID::DWCAN_01, testing::MakeRecord(24, {{1, 0x20}, {4, 0x0F}, {23, 0x80}}),
                    Severity::Error},
        FailureCase{"LINShortRecord", NetID::LIN_01, Sized(23), Severity::Error},
        FailureCase{"FlexRayShortRecord", NetID::FLEXRAY_01A, Sized(23), Severity::Error},
        FailureCase{"FlexRayNoFrame", NetID::FLEXRAY_01A, Sized(24), Severity::Error},
        FailureCase{"EthernetFrameCutOff", NetID::ETHERNET_01, Sized(40, Concat({Bytes(26, 0), {60, 0}})),
                    Severity::Error},
        FailureCase{"A2BNoSamples", NetID::A2B_02, Sized(28), Severity::Error},
        FailureCase{"SPIShortRecord", NetID::SPI_01, Sized(32), Severity::Error},
        FailureCase{"I2CEmpty", NetID::I2C_01, {}, Severity::Error},
        FailureCase{"I2CNothingAfterTheHeader", NetID::I2C_02, Sized(28), Severity::Error},
        FailureCase{"MDIOWithTrailingBytes", NetID::MDIO_01, Sized(29), Severity::Error},
        FailureCase{"ISO9141ShortRecord", NetID::ISO9141_01, Sized(23), Severity::Error},
        FailureCase{"ArvexCANErrorRecord", NetID::ARVEX, testing::MakeRecord(24, {{5, 0x01}}), Severity::Error},
        FailureCase{"ArvexEthernetStatusNotEthernet", NetID::ARVEX, CANRecord(0x162, {1, 2, 0, 1, 0, 0}, 0),
                    Severity::Error},
        FailureCase{"Main51Empty", NetID::MAIN51, {}, Severity::Error},
        FailureCase{"SerialNumberShort", NetID::MAIN51, Sized(8, {0xA1}), Severity::Error},
        FailureCase{"MainVersionShort", NetID::MAIN51, {0xA3}, Severity::Error},
        FailureCase{"HardwareInfoShort", NetID::MAIN51, Sized(10, {0xB7}), Severity::Error},
        FailureCase{"FlashRead513", NetID::VASK_INT_MEMORYREAD, Sized(513), Severity::Error},
        FailureCase{"FlashRead515", NetID::VASK_INT_MEMORYREAD, Sized(515), Severity::Error},
        FailureCase{"SDRead515", NetID::TESK_MEMORY_SD_READ, Sized(515), Severity::Error},
        FailureCase{"SDRead517", NetID::TESK_MEMORY_SD_READ, Sized(517), Severity::Error},
        FailureCase{"OldFormatUnderThreeBytes", NetID::VASK_OLDFORMAT, {0x05, 0x00}, Severity::Error},
        FailureCase{"OldFormatInnerCANShort", NetID::VASK_OLDFORMAT, Sized(3 + 24, {23, 0, 0x01}), Severity::Error},
        FailureCase{"ResetStatusShort", NetID::RESET_STATUS, Sized(21), Severity::Error},
        FailureCase{"SettingsEmpty", NetID::READ_SETTINGS, {}, Severity::Error},
        FailureCase{"SettingsImageWithoutLength", NetID::READ_SETTINGS, Sized(19), Severity::Error},
        FailureCase{"LogDataOddLength", NetID::DATA_TO_HOST, {0x41}, Severity::Warning},
        FailureCase{"LogicalDiskShort", NetID::LOGICAL_DISK_INFORMATION, Sized(13), Severity::Warning},
        FailureCase{"ScriptStatusWrongSize", NetID::SCRIPT_STATUS, Sized(65), Severity::Warning},
        FailureCase{"ExtendedDataCutOff", NetID::EXTENDED_DATA, Sized(16 + 4, {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}),
                    Severity::Error},
        FailureCase{"FlexRayControlBadController", NetID::FLEXRAY_CONTROL, {0x02, 0x01}, Severity::Error},
        FailureCase{"FlexRayControlShortStatus", NetID::FLEXRAY_CONTROL, Sized(2 + 28, {0x00, 0x04}), Severity::Error},
        FailureCase{"FeaturesOtherVersion", NetID::EXTENDED_COMMAND, Extended(0x18, {2, 0, 0, 0}), Severity::Error},
        FailureCase{"ComponentVersionsCutOff", NetID::EXTENDED_COMMAND, Extended(0x1A, {1, 0}), Severity::Error},
        FailureCase{"BinaryStatusShort", NetID::EXTENDED_COMMAND, Extended(0x30, Sized(11)), Severity::Error},
        FailureCase{"TC10StatusShort", NetID::EXTENDED_COMMAND, Extended(0x3F, {1}), Severity::Error},
        FailureCase{"ProtobufNoHeader", NetID::EXTENDED_COMMAND, Extended(0x41, {}), Severity::Error},
        FailureCase{"ProtobufHeaderCutOff", NetID::EXTENDED_COMMAND, Extended(0x41, {0x05, 0x08}), Severity::Error},
        FailureCase{"ProtobufHeaderGarbage", NetID::EXTENDED_COMMAND, Extended(0x41, {0x02, 0xFF, 0xFF}),
                    Severity::Error},
        FailureCase{"ProtobufUnknownProtoId", NetID::EXTENDED_COMMAND, Extended(0x41, {0x02, 0x08, 0x02}),
                    Severity::Error},
        FailureCase{"ClientIdWithoutBody", NetID::EXTENDED_COMMAND, Extended(0x41, {0x02, 0x08, 0x04}),
                    Severity::Error}),
    [](const auto& info) { return info.param.name; });

struct RawCase {
	std::string name;
	NetID netid;
	Bytes payload;
};

void PrintTo(const RawCase& c, std::ostream* os) {
	*os << c.name;
}

class DecoderRawTest : public DecoderTest, public ::testing::WithParamInterface<RawCase> {};

// Input the decoder has no codec for, or that is too short to be given to one, is no error on
// these networks: it comes through whole, with time 0 and no event.
TEST_P(DecoderRawTest, GivesAPlainRawMessage) {
	const auto& c = GetParam();
	ASSERT_TRUE(decode(c.netid, c.payload));
	EXPECT_THAT(log.events, IsEmpty());
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(result->type, MType::RawMessage);
	EXPECT_EQ(result->timestamp, 0u);
	const auto* raw = dynamic_cast<const RawMessage*>(result.get());
	ASSERT_NE(raw, nullptr);
	// Not one of the RawMessage-typed replies.
	const RawMessage& plain = *raw;
	// typeid on a reference looks at the object itself, so a class derived from RawMessage fails
	// here although the dynamic_cast above lets it pass.
	EXPECT_EQ(typeid(plain), typeid(RawMessage));
	EXPECT_EQ(raw->network.getNetID(), c.netid);
	EXPECT_EQ(raw->data, c.payload);
}

// Several cases sit just under a limit: an extended data payload of 15 bytes lacks one of its 16
// header bytes, and a generic return of 4 + 5 = 9 bytes lacks one of the ten that the
// ExtendedResponses test decodes. ExtendedDataOtherKind is long enough, but its first byte is 12,
// where the decoded kind has 13.
INSTANTIATE_TEST_SUITE_P(
    Raw, DecoderRawTest,
    ::testing::Values(RawCase{"ArvexUnderARecord", NetID::ARVEX, Sized(10, {1, 2, 3})},
                      RawCase{"ArvexEmpty", NetID::ARVEX, {}},
                      RawCase{"ExtendedIdAboveTheList", NetID::EXTENDED_COMMAND, Extended(0x42, {1, 2})},
                      RawCase{"ExtendedIdWithoutDecoder", NetID::EXTENDED_COMMAND, Extended(0x20, {1, 2})},
                      RawCase{"GenericReturnOfNineBytes", NetID::EXTENDED_COMMAND, Extended(0x00, Sized(5))},
                      RawCase{"ExtendedUnderItsHeader", NetID::EXTENDED_COMMAND, {0x10, 0, 0}},
                      RawCase{"ExtendedDataOtherKind", NetID::EXTENDED_DATA, Sized(20, {12})},
                      RawCase{"ExtendedDataUnderAHeader", NetID::EXTENDED_DATA, Sized(15, {13})},
                      RawCase{"DeviceStatus", NetID::DEVICE_STATUS, {1, 2, 3}},
                      RawCase{"OtherType", NetID::FORD_SCP, {9}}, RawCase{"MOST", NetID::MOST_25, {9, 8}},
                      RawCase{"InternalWithoutDecoder", NetID::VASK_GET_RTC, {1}}),
    [](const auto& info) { return info.param.name; });

struct RouteCase {
	std::string name;
	NetID netid;
	Bytes payload;
	MType type;
	// Flash and SD reads keep the type RawMessage, so for them only the class tells a decoded
	// reply from one passed through raw.
	std::function<bool(const Message&)> isClass;
};

void PrintTo(const RouteCase& c, std::ostream* os) {
	*os << c.name;
}

class DecoderRouteTest : public DecoderTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(DecoderRouteTest, GivesTheReplysMessage) {
	const auto& c = GetParam();
	ASSERT_TRUE(decode(c.netid, c.payload));
	EXPECT_THAT(log.events, IsEmpty());
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(result->type, c.type);
	EXPECT_TRUE(c.isClass(*result));
}

// For MAIN51 the first byte picks the class: 0xA1 gives the serial number, 0xA3 and 0xA9 a
// version, 0xB7 the hardware info, and 0xA4 stays a plain Main51Message. Several sizes are just
// what a failure case misses by one, so look at both lists when a limit changes. The client id
// reply has a length before each protobuf part: 02, the header 08 04, then 02 and the body 08 07.
INSTANTIATE_TEST_SUITE_P(
    Routes, DecoderRouteTest,
    ::testing::Values(
        RouteCase{"SerialNumber", NetID::MAIN51, Sized(9, {0xA1}), MType::Main51, Is<SerialNumberMessage>},
        RouteCase{"MainVersion", NetID::MAIN51, {0xA3, 1, 2}, MType::DeviceVersion, Is<VersionMessage>},
        RouteCase{"SecondaryVersion", NetID::MAIN51, {0xA9, 1, 2, 3}, MType::DeviceVersion, Is<VersionMessage>},
        RouteCase{"HardwareInfo", NetID::MAIN51, Sized(11, {0xB7}), MType::HardwareInfo, Is<HardwareInfo>},
        RouteCase{"OtherMain51", NetID::MAIN51, {0xA4, 1}, MType::Main51, Is<Main51Message>},
        RouteCase{"FlashRead", NetID::VASK_INT_MEMORYREAD, Sized(514), MType::RawMessage, Is<FlashMemoryMessage>},
        RouteCase{"SDRead", NetID::TESK_MEMORY_SD_READ, Sized(516), MType::RawMessage, Is<TeskReadMemorySDMessage>},
        RouteCase{"ResetStatus", NetID::RESET_STATUS, Sized(22), MType::ResetStatus, Is<ResetStatusMessage>},
        RouteCase{"Settings", NetID::READ_SETTINGS, Sized(20), MType::ReadSettings, Is<ReadSettingsMessage>},
        RouteCase{"LogData", NetID::DATA_TO_HOST, {0x41, 0x00}, MType::LogData, Is<LogDataMessage>},
        RouteCase{"LogicalDisk", NetID::LOGICAL_DISK_INFORMATION, Sized(14), MType::LogicalDiskInfo,
                  Is<LogicalDiskInfoMessage>},
        RouteCase{"ScriptStatus", NetID::SCRIPT_STATUS, Sized(66), MType::ScriptStatus, Is<ScriptStatusMessage>},
        RouteCase{"ExtendedData", NetID::EXTENDED_DATA, Sized(16, {13}), MType::Frame, Is<ExtendedDataMessage>},
        RouteCase{"PhyRegisters", NetID::ETHERNET_PHY_REGISTER_CONTROL, {0x01, 0x00, 0x01, 0x08, 0, 0, 0, 0, 0, 0, 0, 0},
                  MType::EthernetPhyRegister, Is<EthPhyMessage>},
        RouteCase{"FlexRayControl",
                  NetID::FLEXRAY_CONTROL,
                  {0x01, 0x01, 1, 2, 3, 4},
                  MType::FlexRayControl,
                  Is<FlexRayControlMessage>},
        RouteCase{"DiskDetails", NetID::EXTENDED_COMMAND, Extended(0x10, {}), MType::ExtendedResponse,
                  Is<ExtendedResponseMessage>},
        RouteCase{"Features", NetID::EXTENDED_COMMAND, Extended(0x18, {1, 0, 0, 0}), MType::SupportedFeatures,
                  Is<SupportedFeaturesMessage>},
        RouteCase{"GPTPStatus", NetID::EXTENDED_COMMAND, Extended(0x19, {}), MType::GPTPStatus, Is<GPTPStatus>},
        RouteCase{"ComponentVersions", NetID::EXTENDED_COMMAND, Extended(0x1A, {0, 0}), MType::ComponentVersions,
                  Is<ComponentVersionsMessage>},
        RouteCase{"BinaryStatus", NetID::EXTENDED_COMMAND, Extended(0x30, Sized(12)), MType::GenericBinaryStatus,
                  Is<GenericBinaryStatusMessage>},
        RouteCase{"TC10Status", NetID::EXTENDED_COMMAND, Extended(0x3F, {1, 2}), MType::TC10Status,
                  Is<TC10StatusMessage>},
        RouteCase{"ClientId", NetID::EXTENDED_COMMAND, Extended(0x41, {0x02, 0x08, 0x04, 0x02, 0x08, 0x07}),
                  MType::ClientId, Is<ClientIdMessage>}),
    [](const auto& info) { return info.param.name; });

// The codec says why, the decoder that it dropped the reply.
TEST_F(DecoderTest, ShortPhyRegisterReplyIsDropped) {
	// Sends three of the twelve bytes the route case has. Both events are expected in this order,
	// the codec's first, and the decoder's own is a warning here.
	EXPECT_FALSE(decode(NetID::ETHERNET_PHY_REGISTER_CONTROL, {0x01, 0x00, 0x01}));
	EXPECT_THAT(log.events, ElementsAre(Pair(EventType::RequiredParameterNull, Severity::Error),
	                                    Pair(EventType::PacketDecodingError, Severity::Warning)));
}

TEST_F(DecoderTest, OldFormatIsUnwrappedToItsLength) {
	// The old format starts with a 16-bit length and a network byte. Length 5 takes 'a' to 'e' and
	// drops 'f', and network 0 comes out as ARVEX.
	ASSERT_TRUE(decode(NetID::VASK_OLDFORMAT, {0x05, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e', 'f'}));
	auto raw = std::dynamic_pointer_cast<RawMessage>(result);
	ASSERT_NE(raw, nullptr);
	EXPECT_EQ(raw->network.getNetID(), NetID::ARVEX);
	EXPECT_THAT(raw->data, ElementsAre('a', 'b', 'c', 'd', 'e'));

	// With fewer bytes than announced the rest is filled with zeros instead of being refused: two
	// bytes go in, five come out.
	ASSERT_TRUE(decode(NetID::VASK_OLDFORMAT, {0x05, 0x00, 0x00, 'a', 'b'}));
	raw = std::dynamic_pointer_cast<RawMessage>(result);
	ASSERT_NE(raw, nullptr);
	EXPECT_THAT(raw->data, ElementsAre('a', 'b', 0, 0, 0));

	// Only the low nibble names the network; the unwrapped packet is decoded in full.
	const auto packet = MakePacket(NetID::VASK_OLDFORMAT, Concat({{24, 0, 0xF1}, CANRecord(0x55, {9}, 2)}));
	ASSERT_TRUE(decoder.decode(result, packet));
	auto can = std::dynamic_pointer_cast<CANMessage>(result);
	ASSERT_NE(can, nullptr);
	EXPECT_EQ(can->network.getNetID(), NetID::DWCAN_01);
	EXPECT_EQ(can->arbitrationId, 0x55u);
	EXPECT_EQ(can->timestamp, 50u);
	// Unwrapping changes the caller's packet in place, so after decoding it names the inner
	// network and no longer VASK_OLDFORMAT.
	EXPECT_EQ(packet->network.getNetID(), NetID::DWCAN_01);
	EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(DecoderTest, ExtendedResponses) {
	ASSERT_TRUE(
	    decode(NetID::EXTENDED_COMMAND, {0x10, 0x00, 0x08, 0x00, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7}));
	auto response = std::dynamic_pointer_cast<ExtendedResponseMessage>(result);
	ASSERT_NE(response, nullptr);
	EXPECT_EQ(response->command, ExtendedCommand::GetDiskDetails);
	EXPECT_EQ(response->returnCode, 0);
	EXPECT_THAT(response->data, ElementsAre(0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7));

	// Id 0 is the generic return: its body names the command it answers, 0x0011, and then a signed
	// 32-bit code, low byte first, so FE FF FF FF is -2. Unlike the reply above, data keeps all
	// ten bytes, the id and length included.
	const Bytes generic = {0x00, 0x00, 0x06, 0x00, 0x11, 0x00, 0xFE, 0xFF, 0xFF, 0xFF};
	ASSERT_TRUE(decode(NetID::EXTENDED_COMMAND, generic));
	response = std::dynamic_pointer_cast<ExtendedResponseMessage>(result);
	ASSERT_NE(response, nullptr);
	EXPECT_EQ(response->command, ExtendedCommand::DiskFormatStart);
	EXPECT_EQ(response->returnCode, -2);
	EXPECT_EQ(response->data, generic);

	ASSERT_TRUE(decode(NetID::EXTENDED_COMMAND, Extended(0x1B, {7})));
	response = std::dynamic_pointer_cast<ExtendedResponseMessage>(result);
	ASSERT_NE(response, nullptr);
	EXPECT_EQ(response->command, ExtendedCommand::Reply1B);
	EXPECT_EQ(response->returnCode, -4);
	EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(DecoderTest, ProtobufHeaderLengthIsAVarint) {
	// A 300-byte header: proto_id 4, then an unknown field that fills it up.
	Bytes header = {0x08, 0x04, 0x7A, 0xA7, 0x02};
	// The field 0x7A has a length of its own, A7 02, which is 0x27 + 2 * 128 = 295. With the two
	// bytes of proto_id, one tag byte and two length bytes the header comes to 300, so the filler
	// must end exactly there.
	header.resize(300, 0x55);
	// A varint holds seven bits a byte, lowest first, and the top bit says that more follow: AC 02
	// is 0x2C + 2 * 128 = 300. The AB put in its place below gives 299.
	Bytes reply = Concat({{0xAC, 0x02}, header});
	reply = Concat({reply, {0x02, 0x08, 0x2A}});
	ASSERT_TRUE(decode(NetID::EXTENDED_COMMAND, Extended(0x41, reply)));
	auto client = std::dynamic_pointer_cast<ClientIdMessage>(result);
	ASSERT_NE(client, nullptr);
	EXPECT_EQ(client->clientId, 42u);

	// The same header announced one byte short no longer parses as a whole.
	reply[0] = 0xAB;
	EXPECT_FALSE(decode(NetID::EXTENDED_COMMAND, Extended(0x41, reply)));
	EXPECT_THAT(log.events, ElementsAre(Pair(EventType::PacketDecodingError, Severity::Error)));
}

TEST_F(DecoderTest, DiskDataIsMovedOutOfThePacket) {
	const Bytes blocks(1024, 0x5A);
	const auto packet = MakePacket(NetID::DISK_DATA, blocks);
	ASSERT_TRUE(decoder.decode(result, packet));
	auto raw = std::dynamic_pointer_cast<RawMessage>(result);
	ASSERT_NE(raw, nullptr);
	EXPECT_EQ(raw->type, MType::RawMessage);
	EXPECT_EQ(raw->network.getNetID(), NetID::DISK_DATA);
	EXPECT_EQ(raw->data, blocks);
	// Decoding takes the bytes out of the caller's packet, so a disk data packet gives its content
	// only once.
	EXPECT_THAT(packet->data, IsEmpty());
}

TEST_F(DecoderTest, SettingsReplyWithDefaultsUsedCarriesTheImage) {
	// Image bytes 8 and 9 read 0x000B, so the length is 11 while twelve bytes are sent: the
	// decoded data ends with 0xAA, and 0xBB is left off.
	Bytes image = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x0B, 0x00, 0xAA, 0xBB};
	image.resize(12);
	// [result][9 bytes][image]; image bytes 8-9 hold the image length.
	const Bytes prefix = {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9};
	ASSERT_TRUE(decode(NetID::READ_SETTINGS, Concat({prefix, image})));
	auto ok = std::dynamic_pointer_cast<ReadSettingsMessage>(result);
	ASSERT_NE(ok, nullptr);

	Bytes defaults = prefix;
	// Result 7 does not make the decode fail. The code is passed on in the message, and the image
	// comes out the same as with result 0.
	defaults[0] = 7;
	ASSERT_TRUE(decode(NetID::READ_SETTINGS, Concat({defaults, image})));
	auto withDefaults = std::dynamic_pointer_cast<ReadSettingsMessage>(result);
	ASSERT_NE(withDefaults, nullptr);
	EXPECT_EQ(withDefaults->resultCode, 7);
	// The last byte is the pad: the data hold one byte more than the image's length field says.
	EXPECT_EQ(ok->data, Bytes(image.begin(), image.end() - 1));
	EXPECT_EQ(withDefaults->data, ok->data);
}

TEST_F(DecoderTest, ArvexCarriesCANRecordsAndEthernetLinkStatus) {
	decoder.timestampMultiplier = 10;
	// link up, 1 Gbit/s, ETHERNET_01, no role
	ASSERT_TRUE(decode(NetID::ARVEX, CANRecord(0x162, {1, 2, 0, 93, 0, 0}, 5)));
	// Id 0x162 on the ARVEX network is a link report, not a bus frame. Its network comes from the
	// data, where 93 stands for ETHERNET_01; the matching failure case has 1 there, which is not
	// an Ethernet network, and is refused.
	auto status = std::dynamic_pointer_cast<EthernetStatusMessage>(result);
	ASSERT_NE(status, nullptr);
	EXPECT_EQ(status->timestamp, 50u);
	EXPECT_EQ(status->network.getNetID(), NetID::ETHERNET_01);

	// Id 0x100 gets no such treatment: the record becomes a CANMessage on ARVEX itself. Both
	// records have 5 ticks, which at 10 give 50.
	ASSERT_TRUE(decode(NetID::ARVEX, CANRecord(0x100, {1}, 5)));
	auto can = std::dynamic_pointer_cast<CANMessage>(result);
	ASSERT_NE(can, nullptr);
	EXPECT_EQ(can->network.getNetID(), NetID::ARVEX);
	EXPECT_EQ(can->timestamp, 50u);
	EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(DecoderTest, Main51RepliesKeepTheirBytes) {
	ASSERT_TRUE(decode(NetID::MAIN51, {0xA4, 0x01, 0x02}));
	auto main51 = std::dynamic_pointer_cast<Main51Message>(result);
	ASSERT_NE(main51, nullptr);
	EXPECT_EQ(main51->command, 0xA4);
	EXPECT_THAT(main51->data, ElementsAre(0x01, 0x02));
	EXPECT_EQ(main51->network.getNetID(), NetID::MAIN51);
	EXPECT_FALSE(main51->shortForm);
}

TEST_F(DecoderTest, I2CAndMDIORecordsKeepTheirOwnTime) {
	// The codec names the network: index 54 is I2C_02, whatever the packet says.
	auto i2c = testing::MakeRecord(29, {{16, 7}, {24, 54}, {26, 1}});
	ASSERT_TRUE(decode(NetID::I2C_01, i2c));
	auto transfer = std::dynamic_pointer_cast<I2CMessage>(result);
	ASSERT_NE(transfer, nullptr);
	EXPECT_EQ(transfer->network.getNetID(), NetID::I2C_02);
	// The time is taken as it stands: with the default multiplier of 25 the 7 ticks would have
	// become 175.
	EXPECT_EQ(transfer->timestamp, 7u);

	// MDIO takes the packet's network but keeps its record's time.
	auto mdio = testing::MakeRecord(28, {{16, 7}, {24, 76}});
	ASSERT_TRUE(decode(NetID::MDIO_01, mdio));
	auto access = std::dynamic_pointer_cast<MDIOMessage>(result);
	ASSERT_NE(access, nullptr);
	EXPECT_EQ(access->network.getNetID(), NetID::MDIO_01);
	EXPECT_EQ(access->timestamp, 7u);
	EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(DecoderTest, AppErrorReports) {
	ASSERT_TRUE(decode(NetID::APP_ERROR, {0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
	auto error = std::dynamic_pointer_cast<AppErrorMessage>(result);
	ASSERT_NE(error, nullptr);
	EXPECT_EQ(error->type, MType::AppError);
	EXPECT_EQ(error->getAppErrorString(), "DW CAN 01: RX message buffer full");
	EXPECT_THAT(log.events, IsEmpty());

	EXPECT_FALSE(decode(NetID::APP_ERROR, Sized(11)));
	EXPECT_THAT(log.events, ElementsAre(Pair(EventType::AppErrorParsingFailure, Severity::Error),
	                                    Pair(EventType::PacketDecodingError, Severity::Warning)));
}

// A K-line record with `length` message bytes from `first` on, last or not.
Bytes KLineRecord(uint8_t length, bool last, uint8_t first, uint64_t ticks) {
	// A record holds up to twelve message bytes in a scattered order: the first eight at 6 to 13,
	// the rest at 0, 2, 3 and 5. Byte 4 is the length, with 0x20 added on the last record, so a
	// closing record of 2 bytes has 0x22. The helper fills all twelve places whatever the length,
	// and bytes past the length must not reach the message.
	auto record = WithTicks(Sized(24), ticks);
	for (size_t i = 0; i < 8; i++)
		record[6 + i] = uint8_t(first + i);
	record[0] = uint8_t(first + 8);
	record[2] = uint8_t(first + 9);
	record[3] = uint8_t(first + 10);
	record[5] = uint8_t(first + 11);
	record[4] = uint8_t(length | (last ? 0x20 : 0));
	return record;
}

// The first message is 12 + 2 = 14 bytes: three go to the header, 0x10 to 0x12, and eleven to
// data, 0x13 to 0x1B and then 0x20 and 0x21. The second is 12 + 3 = 15 bytes. The decoder
// therefore has to keep an unfinished message for each network.
TEST_F(DecoderTest, InterleavedKLinesAreReassembledApart) {
	// Records of two networks alternate; neither message takes the other's bytes.
	EXPECT_FALSE(decode(NetID::ISO9141_01, KLineRecord(12, false, 0x10, 1)));
	EXPECT_FALSE(decode(NetID::ISO9141_02, KLineRecord(12, false, 0x50, 2)));
	ASSERT_TRUE(decode(NetID::ISO9141_01, KLineRecord(2, true, 0x20, 3)));
	// Kept in its own pointer, because the next decode overwrites result.
	auto first = std::dynamic_pointer_cast<ISO9141Message>(result);
	ASSERT_TRUE(decode(NetID::ISO9141_02, KLineRecord(3, true, 0x60, 4)));
	auto second = std::dynamic_pointer_cast<ISO9141Message>(result);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);

	EXPECT_EQ(first->network.getNetID(), NetID::ISO9141_01);
	EXPECT_THAT(first->header, ElementsAre(0x10, 0x11, 0x12));
	EXPECT_EQ(first->data, Concat({testing::Counting(9, 0x13), {0x20, 0x21}}));
	// The time is that of the record that ends the message: tick 3 at 25 gives 75, where tick 1 of
	// the first record would give 25.
	EXPECT_EQ(first->timestamp, 75u);
	EXPECT_EQ(second->network.getNetID(), NetID::ISO9141_02);
	EXPECT_THAT(second->header, ElementsAre(0x50, 0x51, 0x52));
	EXPECT_EQ(second->data, Concat({testing::Counting(9, 0x53), {0x60, 0x61, 0x62}}));
	EXPECT_EQ(second->timestamp, 100u);
	// A record that does not end a message is no failure.
	EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(DecoderTest, WithoutAReportFunctionFailuresStillReturnFalse) {
	// Without a reporter the return value is the only sign of failure, and the decoder has to skip
	// the report instead of calling an empty function. A null packet is refused the same way.
	Decoder silent{nullptr};
	EXPECT_FALSE(silent.decode(result, MakePacket(NetID::DWCAN_01, Sized(3))));
	EXPECT_FALSE(silent.decode(result, nullptr));
}

} // namespace
} // namespace velnor

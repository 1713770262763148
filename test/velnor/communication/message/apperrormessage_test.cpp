#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/apperrormessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::ReportLog;

AppErrorMessage Report(uint16_t code, uint16_t netid) {
	AppErrorMessage message;
	message.errorType = code;
	message.errorNetworkId = netid;
	return message;
}

TEST(AppErrorMessage, DecodesTheTwelveRecordBytes) {
	const Bytes record = {0x00, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xEE};
	ReportLog log;
	const auto message = AppErrorMessage::DecodeToMessage(record, log.reporter());
	ASSERT_NE(message, nullptr);
	EXPECT_THAT(log.events, IsEmpty());
	EXPECT_EQ(message->type, Message::Type::AppError);
	EXPECT_EQ(message->network.getNetID(), Network::NetID::APP_ERROR);
	EXPECT_EQ(message->network.getType(), Network::Type::Internal);
	EXPECT_EQ(message->timestamp, 0u);
	EXPECT_THAT(message->data, IsEmpty());
	EXPECT_EQ(message->errorType, 0);
	EXPECT_EQ(message->errorNetworkId, 1);
	EXPECT_EQ(message->replyWord4, 0x44332211u);
	EXPECT_EQ(message->replyWord8, 0x88776655u);
	EXPECT_EQ(message->getAppErrorString(), "DW CAN 01: RX message buffer full");
}

TEST(AppErrorMessage, ShortRecordsAreReported) {
	for (const Bytes& record : {Bytes(11, 0), Bytes{}}) {
		SCOPED_TRACE(record.size());
		ReportLog log;
		EXPECT_EQ(AppErrorMessage::DecodeToMessage(record, log.reporter()), nullptr);
		EXPECT_THAT(log.events, ElementsAre(Pair(APIEvent::Type::AppErrorParsingFailure, APIEvent::Severity::Error)));
	}
}

TEST(AppErrorMessage, Texts) {
	struct Case {
		uint16_t code;
		uint16_t netid;
		std::string text;
	};
	const Case cases[] = {
	    {0, 1, "DW CAN 01: RX message buffer full"},
	    {0, 0xFFFF, "Invalid Network: RX message buffer full"},
	    {0, 52, "App Error: RX message buffer full"},
	    {0, 0, "Arvex: RX message buffer full"},
	    // The network behind a VNET form gives the name.
	    {0, 100, "Arvex: RX message buffer full"},
	    {0, 101, "DW CAN 01: RX message buffer full"},
	    {0, 201, "DW CAN 01: RX message buffer full"},
	    {0, 0x2205, "FordSCP: RX message buffer full"},
	    {0, 251, "Invalid Network: RX message buffer full"},
	    {0, 571, "Invalid Network: RX message buffer full"},
	    {48, 93, "Ethernet 01: Attempted Ethernet transmit without link"},
	    {39, 1, "DW CAN 01: Connected to managers in a invalid state"},
	    {13, 1, "Loaded default settings"},
	    {13, 0xFFFF, "Loaded default settings"},
	    {3, 1, "Received bad packet from DSP IC"},
	    {32, 1, "Watchdog event occured"},
	    {254, 1, "Device error buffer overflow"},
	    {255, 1, "No error"},
	    {14, 1, "Unknown error"},
	    {44, 1, "Unknown error"},
	    {49, 1, "Unknown error"},
	    {100, 1, "Unknown error"},
	    {253, 1, "Unknown error"},
	    {300, 1, "Unknown error"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_EQ(Report(c.code, c.netid).getAppErrorString(), c.text);
	}
}

TEST(AppErrorMessage, TypesAboveTheEightBitListReadAsNoError) {
	EXPECT_EQ(Report(0, 1).getAppErrorType(), AppErrorType::RxMessageBufferFull);
	EXPECT_EQ(Report(48, 1).getAppErrorType(), AppErrorType::EthernetTransmitWithoutLink);
	EXPECT_EQ(Report(255, 1).getAppErrorType(), AppErrorType::NoError);
	EXPECT_EQ(Report(300, 1).getAppErrorType(), AppErrorType::NoError);
	EXPECT_EQ(uint8_t(Report(100, 1).getAppErrorType()), 100);
}

} // namespace
} // namespace velnor

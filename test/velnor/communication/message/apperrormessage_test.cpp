/*
 * Covers the path from a raw application error record to the text shown for it. DecodeToMessage
 * turns twelve bytes into an AppErrorMessage, or reports a parsing failure and returns null.
 * getAppErrorString then builds the text from errorType and, for some codes, the name of the
 * network in errorNetworkId. The text tests skip decoding and fill those two fields through
 * Report.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/message/apperrormessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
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
	// Fields are read low byte first: the code from bytes 0 and 1, the network from 2 and 3, then
	// two 32-bit words, so 11 22 33 44 becomes 0x44332211. The thirteenth byte, 0xEE, must be
	// ignored and not refused.
	const Bytes record = {0x00, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xEE};
	// The reporter holds a pointer to this log, so the log has to outlive the decode call.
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
	// Eleven bytes is one short of the record. A short record must yield exactly one event as well
	// as the null result.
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
	// Network ids 100, 101 and 201 take the names of networks 0, 1 and 1, while 251 and 571 have
	// no network behind them and read as invalid. Texts are compared whole, so a change of wording
	// in the library needs the same change here and in the maps of the next test.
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

// Every code of the eight-bit range: the codes that concern a network follow its name, the others stand alone,
// and a code in neither list is unknown.
TEST(AppErrorMessage, EveryCodeHasItsText) {
	// These texts start with a colon because the network name is put directly in front of them.
	const std::map<uint8_t, std::string> ofTheNetwork = {
	    {0, ": RX message buffer full"},
	    {1, ": TX message buffer full"},
	    {2, ": TX report buffer full"},
	    {4, ": Driver overflow"},
	    {9, ": Settings incorrectly set"},
	    {11, ": Network not enabled"},
	    {22, ": Ethernet preemption not enabled"},
	    {23, ": Transmit is not supported in this mode"},
	    {24, ": Jumbo frames not supported"},
	    {26, ": Transmit buffer underrun"},
	    {30, ": Undersized frame dropped"},
	    {31, ": Oversized frame dropped"},
	    {37, ": Transmit unsupported source or packet ID"},
	    {38, ": Failed to connect to managers with settings"},
	    {39, ": Connected to managers in a invalid state"},
	    {40, ": Timeout while attempting to connect to managers"},
	    {42, ": Invalid settings"},
	    {45, ": Mismatch between key in manager and stored key"},
	    {46, ": Bus failure"},
	    {47, ": Tap overflow"},
	    {48, ": Attempted Ethernet transmit without link"},
	};
	// No code may appear in both maps: the lookup below tries the network map first and would hide
	// a second entry. Codes 14, 44 and 49 to 253 are in neither.
	const std::map<uint8_t, std::string> ofTheirOwn = {
	    {3, "Received bad packet from DSP IC"},
	    {5, "PC buffer overflow"},
	    {6, "PC checksum error"},
	    {7, "PC missed byte"},
	    {8, "PC overrun error"},
	    {10, "Too many selected networks"},
	    {12, "RTC not correct"},
	    {13, "Loaded default settings"},
	    {15, "RTC command dropped"},
	    {16, "TX message buffer flushed"},
	    {17, "TX message buffer half full"},
	    {18, "Network is not valid"},
	    {19, "TX interface is not implemented"},
	    {20, "TX message communication is disabled"},
	    {21, "RX filter match count exceeded"},
	    {25, "Ethernet IP fragment received"},
	    {27, "Device fan failure"},
	    {28, "Device overtemperature"},
	    {29, "Transmit message index out of range"},
	    {32, "Watchdog event occured"},
	    {33, "Device clock failed"},
	    {34, "Device clock recovered"},
	    {35, "Device peripheral reset"},
	    {36, "Device communication failure"},
	    {41, "Device failed to initialize storage disk"},
	    {43, "Device rebooted to recover from an unexpected error condition"},
	    {254, "Device error buffer overflow"},
	    {255, "No error"},
	};
	// The counter is wider than eight bits so that the loop can end; a uint8_t would wrap from 255
	// to 0 and stay within the limit.
	for (unsigned code = 0; code <= 255; code++) {
		SCOPED_TRACE(code);
		std::string expected = "Unknown error";
		if (const auto named = ofTheNetwork.find(uint8_t(code)); named != ofTheNetwork.end())
			expected = "Ethernet 01" + named->second;
		else if (const auto own = ofTheirOwn.find(uint8_t(code)); own != ofTheirOwn.end())
			expected = own->second;
		// Network 93 is the one named Ethernet 01, the prefix used for the expected text.
		EXPECT_EQ(Report(uint16_t(code), 93).getAppErrorString(), expected);
	}
}

// Codes within eight bits pass through unchanged even when they have no text, as 100 does. A
// larger code must not be cut to its low byte: 300 would become 44, but NoError is expected. Its
// text is still "Unknown error", so type and text differ for such codes.
TEST(AppErrorMessage, TypesAboveTheEightBitListReadAsNoError) {
	EXPECT_EQ(Report(0, 1).getAppErrorType(), AppErrorType::RxMessageBufferFull);
	EXPECT_EQ(Report(48, 1).getAppErrorType(), AppErrorType::EthernetTransmitWithoutLink);
	EXPECT_EQ(Report(255, 1).getAppErrorType(), AppErrorType::NoError);
	EXPECT_EQ(Report(300, 1).getAppErrorType(), AppErrorType::NoError);
	EXPECT_EQ(uint8_t(Report(100, 1).getAppErrorType()), 100);
}

} // namespace
} // namespace velnor

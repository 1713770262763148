#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/message.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velnor {

// The error codes of the device firmware's own fault reports.
enum class AppErrorType : uint8_t {
	RxMessageBufferFull = 0,
	TxMessageBufferFull = 1,
	TxReportBufferFull = 2,
	BadPacketFromDspIC = 3,
	DriverOverflow = 4,
	PcBufferOverflow = 5,
	PcChecksumError = 6,
	PcMissedByte = 7,
	PcOverrunError = 8,
	SettingsIncorrectlySet = 9,
	TooManySelectedNetworks = 10,
	NetworkNotEnabled = 11,
	RtcNotCorrect = 12,
	LoadedDefaultSettings = 13,
	RtcCommandDropped = 15,
	TxMessageBufferFlushed = 16,
	TxMessageBufferHalfFull = 17,
	NetworkNotValid = 18,
	TxInterfaceNotImplemented = 19,
	TxMessageCommunicationDisabled = 20,
	RxFilterMatchCountExceeded = 21,
	EthernetPreemptionNotEnabled = 22,
	TransmitNotSupportedInMode = 23,
	JumboFramesNotSupported = 24,
	EthernetIPFragment = 25,
	TransmitBufferUnderrun = 26,
	FanFailure = 27,
	Overtemperature = 28,
	TransmitMessageIndexOutOfRange = 29,
	UndersizedFrameDropped = 30,
	OversizedFrameDropped = 31,
	WatchdogEvent = 32,
	ClockFailed = 33,
	ClockRecovered = 34,
	PeripheralReset = 35,
	CommunicationFailure = 36,
	TransmitUnsupportedSourceOrPacketId = 37,
	ManagerConnectFailed = 38,
	ManagerInvalidState = 39,
	ManagerConnectTimeout = 40,
	StorageDiskInitFailed = 41,
	InvalidSettings = 42,
	RebootedToRecover = 43,
	ManagerKeyMismatch = 45,
	BusFailure = 46,
	TapOverflow = 47,
	EthernetTransmitWithoutLink = 48,
	ErrorBufferOverflow = 254,
	NoError = 255,
};

// A fault report of the device firmware on the APP_ERROR channel, sent unasked.
class AppErrorMessage : public RawMessage {
public:
	AppErrorMessage();

	// Null, with AppErrorParsingFailure reported, for a record under 12 bytes.
	static std::shared_ptr<AppErrorMessage> DecodeToMessage(const std::vector<uint8_t>& bytes,
	                                                        const EventReporter& report);

	// NoError for codes that do not fit the 8-bit list.
	AppErrorType getAppErrorType() const;
	// For example "DW CAN 01: RX message buffer full".
	std::string getAppErrorString() const;

	uint16_t errorType = 0;
	uint16_t errorNetworkId = 0;
	uint32_t replyWord4 = 0;
	uint32_t replyWord8 = 0;
};

} // namespace velnor

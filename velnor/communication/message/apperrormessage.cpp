/*
 * Decodes the device's 12-byte error record and turns its code into readable text. DecodeToMessage
 * stores the raw fields, and the two getters interpret them only when asked, so an unfamiliar code
 * survives decoding. The texts are split over two tables with no code in common: one for errors
 * tied to a network, whose name is put in front, and one for errors of the device as a whole. Each
 * table answers null for a code it lacks, which lets getAppErrorString try them in turn.
 */
#include "velnor/communication/message/apperrormessage.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

// Two 16-bit fields and two 32-bit ones: 2 + 2 + 4 + 4 = 12.
constexpr size_t RecordSize = 12;
constexpr const char* UnknownError = "Unknown error";

// The texts of the codes that concern one network; the network's name goes in front.
const char* NetworkErrorText(uint16_t code) {
	// Each text starts with a colon because it is appended directly to the network name. A code
	// belongs in this table only if errorNetworkId means something for it.
	switch (code) {
		case 0:
			return ": RX message buffer full";
		case 1:
			return ": TX message buffer full";
		case 2:
			return ": TX report buffer full";
		case 4:
			return ": Driver overflow";
		case 9:
			return ": Settings incorrectly set";
		case 11:
			return ": Network not enabled";
		case 22:
			return ": Ethernet preemption not enabled";
		case 23:
			return ": Transmit is not supported in this mode";
		case 24:
			return ": Jumbo frames not supported";
		case 26:
			return ": Transmit buffer underrun";
		case 30:
			return ": Undersized frame dropped";
		case 31:
			return ": Oversized frame dropped";
		case 37:
			return ": Transmit unsupported source or packet ID";
		case 38:
			return ": Failed to connect to managers with settings";
		case 39:
			return ": Connected to managers in a invalid state";
		case 40:
			return ": Timeout while attempting to connect to managers";
		case 42:
			return ": Invalid settings";
		case 45:
			return ": Mismatch between key in manager and stored key";
		case 46:
			return ": Bus failure";
		case 47:
			return ": Tap overflow";
		case 48:
			return ": Attempted Ethernet transmit without link";
		// Null sends the caller on to the device table, so it does not yet mean that the code is
		// unknown.
		default:
			return nullptr;
	}
}

// The texts of the codes that stand on their own.
const char* DeviceErrorText(uint16_t code) {
	switch (code) {
		case 3:
			return "Received bad packet from DSP IC";
		case 5:
			return "PC buffer overflow";
		case 6:
			return "PC checksum error";
		case 7:
			return "PC missed byte";
		case 8:
			return "PC overrun error";
		case 10:
			return "Too many selected networks";
		case 12:
			return "RTC not correct";
		case 13:
			return "Loaded default settings";
		case 15:
			return "RTC command dropped";
		case 16:
			return "TX message buffer flushed";
		case 17:
			return "TX message buffer half full";
		case 18:
			return "Network is not valid";
		case 19:
			return "TX interface is not implemented";
		case 20:
			return "TX message communication is disabled";
		case 21:
			return "RX filter match count exceeded";
		case 25:
			return "Ethernet IP fragment received";
		case 27:
			return "Device fan failure";
		case 28:
			return "Device overtemperature";
		case 29:
			return "Transmit message index out of range";
		case 32:
			return "Watchdog event occured";
		case 33:
			return "Device clock failed";
		case 34:
			return "Device clock recovered";
		case 35:
			return "Device peripheral reset";
		case 36:
			return "Device communication failure";
		case 41:
			return "Device failed to initialize storage disk";
		case 43:
			return "Device rebooted to recover from an unexpected error condition";
		case 254:
			return "Device error buffer overflow";
		case 255:
			return "No error";
		// Codes such as 14 and 44 are in neither table and end up as UnknownError.
		default:
			return nullptr;
	}
}

} // namespace

AppErrorMessage::AppErrorMessage() : RawMessage(Message::Type::AppError) {
	// This marks the channel the message belongs to; the network that had the error is kept
	// separately in errorNetworkId.
	network = Network(Network::NetID::APP_ERROR);
}

std::shared_ptr<AppErrorMessage> AppErrorMessage::DecodeToMessage(const std::vector<uint8_t>& bytes,
                                                                  const EventReporter& report) {
	// Rejecting short records here keeps the four reads below within the bytes. Longer records are
	// accepted and their extra bytes ignored.
	if (bytes.size() < RecordSize) {
		// The reporter may be empty, in which case the failure shows only as the null result.
		if (report)
			report(APIEvent::Type::AppErrorParsingFailure, APIEvent::Severity::Error);
		return nullptr;
	}
	auto msg = std::make_shared<AppErrorMessage>();
	msg->errorType = littleendian::Read<uint16_t>(bytes, 0);
	msg->errorNetworkId = littleendian::Read<uint16_t>(bytes, 2);
	msg->replyWord4 = littleendian::Read<uint32_t>(bytes, 4);
	msg->replyWord8 = littleendian::Read<uint32_t>(bytes, 8);
	return msg;
}

AppErrorType AppErrorMessage::getAppErrorType() const {
	// Codes above 0xFF are reported as NoError, so this result alone does not prove that nothing
	// went wrong. Code 300 gives NoError here, while getAppErrorString returns the unknown text.
	return errorType > 0xFF ? AppErrorType::NoError : AppErrorType(errorType);
}

std::string AppErrorMessage::getAppErrorString() const {
	if (const char* text = NetworkErrorText(errorType)) {
		// The stored id may refer to a network on a particular vnet; the second part of the result
		// is the id used to look up the display name.
		const auto netid = Network::GetVnetAgnosticNetid(errorNetworkId).second;
		return std::string(Network::GetDisplayNameOfNetID(netid)) + text;
	}
	if (const char* text = DeviceErrorText(errorType))
		return text;
	return UnknownError;
}

} // namespace velnor

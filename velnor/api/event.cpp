/*
 * Builds event values, turns them into text and decides whether a filter selects them.
 * Construction fills a flat record with the time, code, severity, message and a shortened serial
 * number, and keeps the full device strings beside it. The message comes from one large
 * code-to-text switch, and the printable line is later assembled from that record. EventManager
 * uses the filter test to take out, count and discard queued events and to choose callbacks.
 * Nothing here takes a lock, so an event or filter shared between threads relies on its holder's
 * locking.
 */
#include "velnor/api/event.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

namespace velnor {

namespace {

// One object, so that describe can tell an unlisted code by its pointer.
constexpr const char* InvalidTypeDescription = "An invalid internal error occurred.";

// Each word carries its own leading blank and trailing colon and blank, so describe can join
// prefix, severity and message without adding separators.
const char* SeverityWord(uint8_t severity) {
	// The raw byte is cast without a range check. A value outside the enumerators, such as 0x40,
	// matches no case and leaves the switch just as Any does.
	switch (APIEvent::Severity(severity)) {
		case APIEvent::Severity::Info:
			return " Info: ";
		case APIEvent::Severity::Warning:
			return " Warning: ";
		case APIEvent::Severity::Error:
			return " Error: ";
		case APIEvent::Severity::Any:
			break;
	}
	return " Any: ";
}

} // namespace

// The strings arrive by value so that they can be moved into the event. Parameters share their
// names with members, hence the explicit this-> in the body: a bare name there means the
// parameter.
APIEvent::APIEvent(Type type, Severity severity, const Device* device, std::string deviceDescription,
                   std::string serial)
    : record(), timepoint(std::chrono::system_clock::now()), device(device) {
	// Without a device both strings stay empty and the record's serial stays all zero, whatever
	// the caller passed.
	if (device != nullptr) {
		this->serial = std::move(serial);
		this->deviceDescription = std::move(deviceDescription);
		// The length has to come from the member, because the parameter has already been moved
		// from. One byte of the seven is held back for the terminator: "AB12345" is stored in the
		// record as "AB1234", while the member string keeps all seven characters.
		const size_t length = std::min(this->serial.size(), sizeof(record.serial) - 1);
		// No terminator is written here. The value-initialised record is already zeroed, so the
		// byte after the copied text is the NUL that a C-style reader needs.
		std::memcpy(record.serial, this->serial.data(), length);
	}
	// Whether to_time_t rounds or truncates is left to the implementation. Cutting to whole
	// seconds first settles it: 12.9 seconds gives 12. The finer value remains available in
	// timepoint.
	record.timestamp =
	    std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(timepoint));
	record.type = uint32_t(type);
	record.severity = uint8_t(severity);
	// The record holds just a pointer. It points to a string literal, which lives as long as the
	// program, so a byte copy of the record can still be read after the event is destroyed.
	record.description = DescriptionForType(type);
}

// Builds prefix, severity and message from stored values alone. A full transmit buffer reported as
// a warning without a device begins "API Warning: The transmit buffer is full". The severity is
// read at the time of the call, so an event that was downgraded earlier prints as a warning.
std::string APIEvent::describe() const {
	std::string text = device != nullptr ? deviceDescription : std::string("API");
	text += SeverityWord(record.severity);
	text += record.description;
	// This compares addresses, not text. It works because DescriptionForType returns this same
	// pointer for a code it doesn't list; returning a separate literal with equal wording could
	// make the test fail. The number is added since the generic message alone would not tell such
	// codes apart: 0x1234 ends in "(0x1234)".
	if (record.description == InvalidTypeDescription)
		text += fmt::format(" (0x{:x})", record.type);
	return text;
}

// Compares with the full serial string, not the shortened copy in the record, so serials that
// differ only after the sixth character stay distinct. An empty argument matches nothing, not even
// an event whose device supplied an empty serial.
bool APIEvent::isForDevice(std::string serial) const {
	if (device == nullptr || serial.empty())
		return false;
	return this->serial == serial;
}

// Sets Warning whatever the severity was, so the caller has to check for Error first, as
// EventManager::add does. Type, message and time stay as they were. There the change also decides
// the route: a downgraded event enters the event list and reaches callbacks instead of becoming
// the thread's last error.
void APIEvent::downgradeFromError() {
	record.severity = uint8_t(Severity::Warning);
}

// Every condition that is set must hold; one left at its default is skipped.
bool EventFilter::match(const APIEvent& event) const {
	if (type != APIEvent::Type::Any && type != event.getType())
		return false;
	// The separate flag is needed because a null device is a meaningful value: with the flag set
	// and a null pointer, the filter selects exactly the events that have no device.
	if (matchOnDevice && device != event.getDevice())
		return false;
	// Severity is an exact match, not a threshold: a filter for Warning does not select an Error.
	if (severity != APIEvent::Severity::Any && severity != event.getSeverity())
		return false;
	// This has to come before the call below, since isForDevice returns false for an empty serial
	// and a filter without one would then match no event.
	if (serial.empty())
		return true;
	return event.isForDevice(serial);
}

// Returns a literal that nobody has to free, and never null, so describe can append it unchecked.
// The switch has no default label, which lets a compiler with switch warnings point out an
// enumerator added without a text.
const char* APIEvent::DescriptionForType(Type type) {
	switch (type) {
		case Type::InvalidDeviceHandle:
			return "The provided teskdevice_t object was invalid.";
		// EventManager::addEventCallback reports this when the function or the filter is empty,
		// and registers nothing.
		case Type::RequiredParameterNull:
			return "A required parameter was NULL.";
		case Type::BufferInsufficient:
			return "The provided buffer was insufficient. No data was written.";
		case Type::OutputTruncated:
			return "The output was too large for the provided buffer and has been truncated.";
		// EventManager::setEventLimit reports this for a limit below its minimum and keeps the old
		// limit.
		case Type::ParameterOutOfRange:
			return "A parameter was out of range.";
		case Type::DeviceCurrentlyOpen:
			return "The device is currently open.";
		case Type::DeviceCurrentlyClosed:
			return "The device is currently closed.";
		case Type::DeviceCurrentlyOnline:
			return "The device is currently online.";
		case Type::DeviceCurrentlyOffline:
			return "The device is currently offline.";
		case Type::DeviceCurrentlyPolling:
			return "The device is currently polling for messages.";
		// The code after 0x1009 is 0x1010, not 0x100A: this range counts in decimal digits
		// although it is written in hex.
		case Type::DeviceNotCurrentlyPolling:
			return "The device is not currently polling for messages.";
		case Type::UnsupportedTXNetwork:
			return "Message network is not a supported TX network.";
		case Type::MessageMaxLengthExceeded:
			return "The message was too long.";
		case Type::ValueNotYetPresent:
			return "The value is not yet present.";
		case Type::Timeout:
			return "The timeout was reached.";
		case Type::AerloNotSupported:
			return "Wireless Arvex functions are not supported on this device.";
		case Type::RestrictedEntryFlag:
			return "Attempted to set a restricted flag in a Root Directory entry.";
		case Type::NotSupported:
			return "The requested feature is not supported.";
		case Type::FixedPointOverflow:
			return "Value is too large to convert to fixed point.";
		case Type::FixedPointPrecision:
			return "Value is too small for fixed point precision.";
		// The event has no field for the system's error number, so it has to be read separately,
		// before another call overwrites it.
		case Type::SyscallError:
			return "Error returned from syscall, check errno/GetLastError().";
		case Type::SecYLimitExceeded:
			return "Attempted to exceed the limit of SecY additions to this port";
		case Type::SALimitExceeded:
			return "Attempted to exceed the limit of SA additions to this port";
		case Type::RuleLimitExceeded:
			return "Attempted to exceed the limit of rule additions to this port";
		case Type::InvalidSecYIndex:
			return "Attempted to access an invalid SecY index";
		case Type::InvalidSAIndex:
			return "Attempted to access an invalid SA index";
		case Type::InvalidRuleIndex:
			return "Attempted to access an invalid rule index";
		case Type::RekeyNotEnabled:
			return "Attempted to set rekey SA when rekey was not enabled";
		case Type::MACsecNotSupported:
			return "MACsec is not supported on this device";
		case Type::MACsecConfigDeviceMismatch:
			return "Attempted to configure device with a macsec configuration for a different device";

		case Type::PollingMessageOverflow:
			return "Too many messages have been recieved for the polling message buffer, some have been lost!";
		case Type::CommunicationNotEstablished:
			// Adjacent literals are joined into one string at compile time; the blank that ends
			// the first piece keeps the words apart.
			return "Communication could not be established with the device. Perhaps it is not powered or requires a "
			       "firmware update using Traxis.";
		case Type::IncorrectSerialNumber:
			return "The device did not return the expected serial number!";
		case Type::SettingsReadError:
			return "The device settings could not be read.";
		case Type::SettingsVersionError:
			return "The settings version is incorrect, please update your firmware with Arvex Explorer.";
		case Type::SettingsLengthError:
			return "The settings length is incorrect, please update your firmware with Arvex Explorer.";
		case Type::SettingsChecksumError:
			return "The settings checksum is incorrect, attempting to set defaults may remedy this issue.";
		case Type::SettingsNotAvailable:
			return "Settings are not available for this device.";
		case Type::SettingsReadOnly:
			return "Settings are read-only for this device.";
		case Type::CANSettingsNotAvailable:
			return "CAN settings are not available for this device.";
		case Type::CANFDSettingsNotAvailable:
			return "CANFD settings are not available for this device.";
		case Type::LSFTCANSettingsNotAvailable:
			return "LSFTCAN settings are not available for this device.";
		case Type::SWCANSettingsNotAvailable:
			return "SWCAN settings are not available for this device.";
		case Type::BaudrateNotFound:
			return "The baudrate was not found.";
		case Type::NetworkTypeNotFound:
			return "The network type was not found.";
		case Type::DeviceFirmwareOutOfDate:
			return "The device firmware is out of date. New API functionality may not be supported.";
		case Type::SettingsStructureMismatch:
			return "Unexpected settings structure for this device.";
		case Type::SettingsStructureTruncated:
			return "Settings structure is longer than the device supports and will be truncated.";
		case Type::NoDeviceResponse:
			return "Expected a response from the device but none were found.";
		case Type::MessageFormattingError:
			return "The message was not properly formed.";
		case Type::CANFDNotSupported:
			return "This device does not support CANFD.";
		case Type::RTRNotSupported:
			return "RTR is not supported with CANFD.";
		case Type::DeviceDisconnected:
			return "The device was disconnected.";
		case Type::OnlineNotSupported:
			return "This device does not support going online.";
		case Type::TerminationNotSupportedDevice:
			return "This device does not support software selectable termination.";
		case Type::TerminationNotSupportedNetwork:
			return "This network does not support software selectable termination on this device.";
		case Type::MutuallyExclusiveTerminationEnabled:
			return "A mutually exclusive network already has termination enabled.";
		// Four codes share this failure and differ in the advice given: with or without the
		// firmware hint, and with or without the mention of 12 volts.
		case Type::CommunicationNotEstablishedPowerOnly:
			return "Communication could not be established with the device. Perhaps it is not powered?";
		case Type::CommunicationNotEstablished12V:
			return "Communication could not be established with the device. Perhaps it is not powered with 12 volts "
			       "or requires a firmware update using Traxis.";
		case Type::CommunicationNotEstablished12VPowerOnly:
			return "Communication could not be established with the device. Perhaps it is not powered with 12 volts?";
		case Type::EthPhyRegisterControlNotAvailable:
			return "Ethernet PHY register control is not available for this device.";
		case Type::DiskNotSupported:
			return "This device does not support accessing the specified disk.";
		case Type::RequestedLengthExceedsDisk:
			return "The requested length exceeds the available data from this disk.";
		case Type::SettingsDefaultsUsed:
			return "The device settings could not be loaded, the default settings have been applied.";
		case Type::AtomicOperationRetried:
			return "An operation failed to be atomically completed, but will be retried.";
		case Type::AtomicOperationCompletedNonatomically:
			return "An ideally-atomic operation was completed nonatomically.";
		case Type::AerloStackCommunicationError:
			return "The Wireless Arvex stack encountered a communication error.";
		case Type::AerloUploadStackOverflow:
			return "The Wireless Arvex upload stack has encountered an overflow condition.";
		case Type::I2CMessageExceedsMaxLength:
			return "The I2C message was too long.";
		case Type::A2BMessageIncompleteFrame:
			return "At least one of the frames of the A2B message does not contain samples for each channel and "
			       "stream.";
		case Type::ScrivoVersionMismatch:
			return "The version of the scrivo engine on the device and the script uploaded are not the same.";
		case Type::DiskNotConnected:
			return "The program tried to access a disk that is not connected.";
		case Type::UnexpectedResponse:
			return "Received an unexpected or invalid response from the device.";
		case Type::LiveDataInvalidHandle:
			return "The live data handle was invalid.";
		case Type::LiveDataInvalidCommand:
			return "The live data command was invalid.";
		case Type::LiveDataInvalidArgument:
			return "The live data argument was invalid.";
		case Type::LiveDataVersionMismatch:
			return "The live data version between libvelnor and firmware are not the same.";
		case Type::LiveDataNoDeviceResponse:
			return "Expected a response from the device for live data but none were found.";
		case Type::LiveDataMaxSignalsReached:
			return "The max amound of signals to subscribe to for live data has been reached.";
		case Type::LiveDataCommandFailed:
			return "The live data command failed.";
		case Type::LiveDataEncoderError:
			return "Failure to encode live data message.";
		case Type::LiveDataDecoderError:
			return "Failure to decode live data message.";
		case Type::LiveDataNotSupported:
			return "Live data is not supported on this device.";
		case Type::LINSettingsNotAvailable:
			return "LIN settings are not available for this device.";
		case Type::ModeNotFound:
			return "The mode was not found.";
		case Type::AppErrorParsingFailure:
			return "Failure to decode app error message.";
		case Type::GPTPNotSupported:
			return "GPTP clock synchronization is not supported on this device.";
		case Type::SettingNotAvailable:
			return "Requested a setting that is not available on this device";
		case Type::DiskFormatNotSupported:
			return "Disk formatting is not supported on this device.";
		case Type::DiskFormatInvalidCount:
			return "Disk format config disk count is mismatched with device disk count.";

		case Type::FailedToRead:
			return "A read operation failed.";
		case Type::FailedToWrite:
			return "A write operation failed.";
		case Type::DriverFailedToOpen:
			return "The device driver encountered a low-level error while opening the device.";
		case Type::DriverFailedToClose:
			return "The device driver encountered a low-level error while closing the device.";
		case Type::PacketChecksumError:
			return "There was a checksum error while decoding a packet. The packet was dropped.";
		case Type::TransmitBufferFull:
			return "The transmit buffer is full and the device is set to non-blocking.";
		case Type::DeviceInUse:
			return "The device is currently in use by another program.";
		// Codes jump here from 0x3006 to 0x3102. A number inside the gap, such as 0x3050, has no
		// case and gets the generic text.
		case Type::PCAPCouldNotStart:
			return "The PCAP driver could not be started. Ethernet devices will not be found.";
		case Type::PCAPCouldNotFindDevices:
			return "The PCAP driver failed to find devices. Ethernet devices will not be found.";
		case Type::PacketDecodingError:
			return "There was an error decoding a packet from the device.";
		case Type::SocketFailedToOpen:
			return "Unable to open new socket.";
		case Type::FailedToBind:
			return "Unable to bind socket.";
		case Type::SetsockoptError:
			return "A call to setsockopt() failed.";
		case Type::GetifaddrsError:
			return "A call to getifaddrs() failed.";
		case Type::SendToError:
			return "A call to sendto() failed.";
		case Type::MDIOMessageExceedsMaxLength:
			return "The MDIO message was too long.";

		case Type::ZylBufferCorrupted:
			return "Zyl data in record buffer is corrupted.";
		case Type::ZylTimestampNotFound:
			return "Unable to find a Zyl record with a valid timestamp.";
		case Type::ZylBufferFormatError:
			return "Zyl record buffer is formatted incorrectly.";
		case Type::ZylMaxReadAttemptsReached:
			return "Reached max attempts to read Zyl records before exit.";
		case Type::ZylByteParseFailure:
			return "Failure to parse record bytes from Zyl buffer.";
		case Type::ZylExtendedMessageError:
			return "Failure to parse extended message record sequence";
		case Type::ZylOtherError:
			return "Unknown error in Zyl read API.";
		case Type::ZylLogFileNotContiguous:
			return "The log file LOG_DATA.ZYL is fragmented on the card, so it cannot be read in place.";

		case Type::PivotdBindError:
			return "Error binding socket for Pivotd communication";
		case Type::PivotdNonblockError:
			return "Error setting non-blocking mode for Pivotd socket";
		case Type::PivotdTransceiveError:
			return "Error while sending to or receiving from Pivotd";
		case Type::PivotdOutdatedError:
			return "Pivotd version is lower than client (libvelnor) version, update Pivotd";
		case Type::PivotdInvalidResponseError:
			return "Unexpected response from Pivotd";
		case Type::PivotdLockError:
			return "Error locking Pivotd mutex";
		case Type::PivotdSendError:
			return "Error sending to Pivotd";
		case Type::PivotdRecvError:
			return "Error receiving from Pivotd";
		case Type::PivotdPollError:
			return "Error polling on Pivotd socket";
		case Type::PivotdNoDataError:
			return "No data received from Pivotd";
		// Unlike the ranges above, this one does count in hex: 0x6009 is followed by 0x600A.
		case Type::PivotdJoinMulticastError:
			return "Error joining Pivotd multicast group";
		case Type::PivotdNotRunning:
			return "Could not reach Pivotd; ensure it is installed and running";
		case Type::PivotdNoDevicesFound:
			return "Pivotd is running but no devices found";

		case Type::DXXErrorSys:
			return "System error, check errno/GetLastError()";
		case Type::DXXErrorInterrupted:
			return "DXX interrupt called";
		case Type::DXXErrorOverflow:
			return "Overflow in DXX";
		case Type::DXXErrorIO:
			return "I/O failure in DXX";
		case Type::DXXErrorArg:
			return "Invalid arg passed to DXX";

		// Stands for an empty result: EventManager::getLastError returns it with severity Info
		// when the calling thread has no stored error.
		case Type::NoErrorFound:
			return "No errors were found.";
		// Used as a marker at the end of a full event list. The entries dropped are the oldest:
		// with a limit of 10, the list holds the nine newest events and then this one.
		case Type::TooManyEvents:
			return "Too many events have occurred. The list has been truncated.";
		// A listed code with its own literal, so describe prints it without a number, unlike the
		// similarly worded fallback.
		case Type::Unknown:
			return "An unknown internal error occurred.";

		// The filter wildcard has no message of its own; an event built with it is described by
		// the fallback text and "(0x0)".
		case Type::Any:
			break;
	}
	// Reached by more than Any: the enum has a fixed underlying type, so a cast can produce any
	// 32-bit value, and those without a case end here.
	return InvalidTypeDescription;
}

} // namespace velnor

#include "velnor/api/event.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using velnor::APIEvent;
using velnor::EventFilter;
using Type = APIEvent::Type;
using Severity = APIEvent::Severity;

namespace {

// Devices are only identities to an event: any distinct addresses will do.
const char deviceStorage[2] = {};
// Points at the first byte of a two-byte array, while deviceB points at the second, so both are
// non-null and differ from each other. There is no Device object behind either address, so the
// tests may pass and compare these pointers but must not dereference them. An event or filter that
// began to read through its device pointer would break the tests that use them.
const velnor::Device* const deviceA = reinterpret_cast<const velnor::Device*>(&deviceStorage[0]);
const velnor::Device* const deviceB = reinterpret_cast<const velnor::Device*>(&deviceStorage[1]);

// The text expected for a code that has no entry of its own. It is a different sentence from the
// one for Type::Unknown, which is a listed code (0xFFFFFFFF) with the text "An unknown internal
// error occurred."
constexpr const char* invalidText = "An invalid internal error occurred.";

} // namespace

// Every event code the library documents, with its enumerator and its text,
// written out here rather than read from the library: a code moved, an
// enumerator bound to the wrong code or a text that lost a character fails.
TEST(EventDescriptions, EveryDocumentedCodeHasItsEnumeratorAndText) {
	// Each row ties three things together that can go wrong separately: the enumerator, its number
	// and its text. Most groups count as if the hex digits were decimal, so 0x1009 is followed by
	// 0x1010 and 0x100A stays unlisted, but the Pivotd group does use 0x600A to 0x600C. A new
	// event needs a row here, as the loop below cannot notice a code that the table lacks.
	const struct {
		Type enumerator;
		uint32_t code;
		// Compared character by character, so spelling, punctuation and a missing full stop count
		// as they stand. Rewording a text in the library fails here until the row is changed to
		// match.
		const char* text;
	} table[] = {
	    {Type::InvalidDeviceHandle, 0x1000, "The provided teskdevice_t object was invalid."},
	    {Type::RequiredParameterNull, 0x1001, "A required parameter was NULL."},
	    {Type::BufferInsufficient, 0x1002, "The provided buffer was insufficient. No data was written."},
	    {Type::OutputTruncated, 0x1003, "The output was too large for the provided buffer and has been truncated."},
	    {Type::ParameterOutOfRange, 0x1004, "A parameter was out of range."},
	    {Type::DeviceCurrentlyOpen, 0x1005, "The device is currently open."},
	    {Type::DeviceCurrentlyClosed, 0x1006, "The device is currently closed."},
	    {Type::DeviceCurrentlyOnline, 0x1007, "The device is currently online."},
	    {Type::DeviceCurrentlyOffline, 0x1008, "The device is currently offline."},
	    {Type::DeviceCurrentlyPolling, 0x1009, "The device is currently polling for messages."},
	    {Type::DeviceNotCurrentlyPolling, 0x1010, "The device is not currently polling for messages."},
	    {Type::UnsupportedTXNetwork, 0x1011, "Message network is not a supported TX network."},
	    {Type::MessageMaxLengthExceeded, 0x1012, "The message was too long."},
	    {Type::ValueNotYetPresent, 0x1013, "The value is not yet present."},
	    {Type::Timeout, 0x1014, "The timeout was reached."},
	    {Type::AerloNotSupported, 0x1015, "Wireless Arvex functions are not supported on this device."},
	    {Type::RestrictedEntryFlag, 0x1016, "Attempted to set a restricted flag in a Root Directory entry."},
	    {Type::NotSupported, 0x1017, "The requested feature is not supported."},
	    {Type::FixedPointOverflow, 0x1018, "Value is too large to convert to fixed point."},
	    {Type::FixedPointPrecision, 0x1019, "Value is too small for fixed point precision."},
	    {Type::SyscallError, 0x1020, "Error returned from syscall, check errno/GetLastError()."},
	    {Type::SecYLimitExceeded, 0x1021, "Attempted to exceed the limit of SecY additions to this port"},
	    {Type::SALimitExceeded, 0x1022, "Attempted to exceed the limit of SA additions to this port"},
	    {Type::RuleLimitExceeded, 0x1023, "Attempted to exceed the limit of rule additions to this port"},
	    {Type::InvalidSecYIndex, 0x1024, "Attempted to access an invalid SecY index"},
	    {Type::InvalidSAIndex, 0x1025, "Attempted to access an invalid SA index"},
	    {Type::InvalidRuleIndex, 0x1026, "Attempted to access an invalid rule index"},
	    {Type::RekeyNotEnabled, 0x1027, "Attempted to set rekey SA when rekey was not enabled"},
	    {Type::MACsecNotSupported, 0x1028, "MACsec is not supported on this device"},
	    {Type::MACsecConfigDeviceMismatch, 0x1029,
	     "Attempted to configure device with a macsec configuration for a different device"},
	    {Type::PollingMessageOverflow, 0x2000,
	     "Too many messages have been recieved for the polling message buffer, some have been lost!"},
	    {Type::CommunicationNotEstablished, 0x2001,
	     "Communication could not be established with the device. Perhaps it is not powered or requires a firmware "
	     "update using Traxis."},
	    {Type::IncorrectSerialNumber, 0x2002, "The device did not return the expected serial number!"},
	    {Type::SettingsReadError, 0x2003, "The device settings could not be read."},
	    {Type::SettingsVersionError, 0x2004,
	     "The settings version is incorrect, please update your firmware with Arvex Explorer."},
	    {Type::SettingsLengthError, 0x2005,
	     "The settings length is incorrect, please update your firmware with Arvex Explorer."},
	    {Type::SettingsChecksumError, 0x2006,
	     "The settings checksum is incorrect, attempting to set defaults may remedy this issue."},
	    {Type::SettingsNotAvailable, 0x2007, "Settings are not available for this device."},
	    {Type::SettingsReadOnly, 0x2008, "Settings are read-only for this device."},
	    {Type::CANSettingsNotAvailable, 0x2009, "CAN settings are not available for this device."},
	    {Type::CANFDSettingsNotAvailable, 0x2010, "CANFD settings are not available for this device."},
	    {Type::LSFTCANSettingsNotAvailable, 0x2011, "LSFTCAN settings are not available for this device."},
	    {Type::SWCANSettingsNotAvailable, 0x2012, "SWCAN settings are not available for this device."},
	    {Type::BaudrateNotFound, 0x2013, "The baudrate was not found."},
	    {Type::NetworkTypeNotFound, 0x2014, "The network type was not found."},
	    {Type::DeviceFirmwareOutOfDate, 0x2015,
	     "The device firmware is out of date. New API functionality may not be supported."},
	    {Type::SettingsStructureMismatch, 0x2016, "Unexpected settings structure for this device."},
	    {Type::SettingsStructureTruncated, 0x2017,
	     "Settings structure is longer than the device supports and will be truncated."},
	    {Type::NoDeviceResponse, 0x2018, "Expected a response from the device but none were found."},
	    {Type::MessageFormattingError, 0x2019, "The message was not properly formed."},
	    {Type::CANFDNotSupported, 0x2020, "This device does not support CANFD."},
	    {Type::RTRNotSupported, 0x2021, "RTR is not supported with CANFD."},
	    {Type::DeviceDisconnected, 0x2022, "The device was disconnected."},
	    {Type::OnlineNotSupported, 0x2023, "This device does not support going online."},
	    {Type::TerminationNotSupportedDevice, 0x2024, "This device does not support software selectable termination."},
	    {Type::TerminationNotSupportedNetwork, 0x2025,
	     "This network does not support software selectable termination on this device."},
	    {Type::MutuallyExclusiveTerminationEnabled, 0x2026,
	     "A mutually exclusive network already has termination enabled."},
	    {Type::CommunicationNotEstablishedPowerOnly, 0x2027,
	     "Communication could not be established with the device. Perhaps it is not powered?"},
	    {Type::CommunicationNotEstablished12V, 0x2028,
	     "Communication could not be established with the device. Perhaps it is not powered with 12 volts or requires "
	     "a firmware update using Traxis."},
	    {Type::CommunicationNotEstablished12VPowerOnly, 0x2029,
	     "Communication could not be established with the device. Perhaps it is not powered with 12 volts?"},
	    {Type::EthPhyRegisterControlNotAvailable, 0x2030,
	     "Ethernet PHY register control is not available for this device."},
	    {Type::DiskNotSupported, 0x2031, "This device does not support accessing the specified disk."},
	    {Type::RequestedLengthExceedsDisk, 0x2032, "The requested length exceeds the available data from this disk."},
	    {Type::SettingsDefaultsUsed, 0x2033,
	     "The device settings could not be loaded, the default settings have been applied."},
	    {Type::AtomicOperationRetried, 0x2034, "An operation failed to be atomically completed, but will be retried."},
	    {Type::AtomicOperationCompletedNonatomically, 0x2035,
	     "An ideally-atomic operation was completed nonatomically."},
	    {Type::AerloStackCommunicationError, 0x2036, "The Wireless Arvex stack encountered a communication error."},
	    {Type::AerloUploadStackOverflow, 0x2037,
	     "The Wireless Arvex upload stack has encountered an overflow condition."},
	    {Type::I2CMessageExceedsMaxLength, 0x2038, "The I2C message was too long."},
	    {Type::A2BMessageIncompleteFrame, 0x2039,
	     "At least one of the frames of the A2B message does not contain samples for each channel and stream."},
	    {Type::ScrivoVersionMismatch, 0x2040,
	     "The version of the scrivo engine on the device and the script uploaded are not the same."},
	    {Type::DiskNotConnected, 0x2041, "The program tried to access a disk that is not connected."},
	    {Type::UnexpectedResponse, 0x2042, "Received an unexpected or invalid response from the device."},
	    {Type::LiveDataInvalidHandle, 0x2043, "The live data handle was invalid."},
	    {Type::LiveDataInvalidCommand, 0x2044, "The live data command was invalid."},
	    {Type::LiveDataInvalidArgument, 0x2045, "The live data argument was invalid."},
	    {Type::LiveDataVersionMismatch, 0x2046,
	     "The live data version between libvelnor and firmware are not the same."},
	    {Type::LiveDataNoDeviceResponse, 0x2047,
	     "Expected a response from the device for live data but none were found."},
	    {Type::LiveDataMaxSignalsReached, 0x2048,
	     "The max amound of signals to subscribe to for live data has been reached."},
	    {Type::LiveDataCommandFailed, 0x2049, "The live data command failed."},
	    {Type::LiveDataEncoderError, 0x2050, "Failure to encode live data message."},
	    {Type::LiveDataDecoderError, 0x2051, "Failure to decode live data message."},
	    {Type::LiveDataNotSupported, 0x2052, "Live data is not supported on this device."},
	    {Type::LINSettingsNotAvailable, 0x2053, "LIN settings are not available for this device."},
	    {Type::ModeNotFound, 0x2054, "The mode was not found."},
	    {Type::AppErrorParsingFailure, 0x2055, "Failure to decode app error message."},
	    {Type::GPTPNotSupported, 0x2056, "GPTP clock synchronization is not supported on this device."},
	    {Type::SettingNotAvailable, 0x2057, "Requested a setting that is not available on this device"},
	    {Type::DiskFormatNotSupported, 0x2058, "Disk formatting is not supported on this device."},
	    {Type::DiskFormatInvalidCount, 0x2059, "Disk format config disk count is mismatched with device disk count."},
	    {Type::FailedToRead, 0x3000, "A read operation failed."},
	    {Type::FailedToWrite, 0x3001, "A write operation failed."},
	    {Type::DriverFailedToOpen, 0x3002, "The device driver encountered a low-level error while opening the device."},
	    {Type::DriverFailedToClose, 0x3003,
	     "The device driver encountered a low-level error while closing the device."},
	    {Type::PacketChecksumError, 0x3004,
	     "There was a checksum error while decoding a packet. The packet was dropped."},
	    {Type::TransmitBufferFull, 0x3005, "The transmit buffer is full and the device is set to non-blocking."},
	    {Type::DeviceInUse, 0x3006, "The device is currently in use by another program."},
	    {Type::PCAPCouldNotStart, 0x3102, "The PCAP driver could not be started. Ethernet devices will not be found."},
	    {Type::PCAPCouldNotFindDevices, 0x3103,
	     "The PCAP driver failed to find devices. Ethernet devices will not be found."},
	    {Type::PacketDecodingError, 0x3104, "There was an error decoding a packet from the device."},
	    {Type::SocketFailedToOpen, 0x3105, "Unable to open new socket."},
	    {Type::FailedToBind, 0x3106, "Unable to bind socket."},
	    {Type::SetsockoptError, 0x3107, "A call to setsockopt() failed."},
	    {Type::GetifaddrsError, 0x3108, "A call to getifaddrs() failed."},
	    {Type::SendToError, 0x3109, "A call to sendto() failed."},
	    {Type::MDIOMessageExceedsMaxLength, 0x3110, "The MDIO message was too long."},
	    {Type::ZylBufferCorrupted, 0x5000, "Zyl data in record buffer is corrupted."},
	    {Type::ZylTimestampNotFound, 0x5001, "Unable to find a Zyl record with a valid timestamp."},
	    {Type::ZylBufferFormatError, 0x5002, "Zyl record buffer is formatted incorrectly."},
	    {Type::ZylMaxReadAttemptsReached, 0x5003, "Reached max attempts to read Zyl records before exit."},
	    {Type::ZylByteParseFailure, 0x5004, "Failure to parse record bytes from Zyl buffer."},
	    {Type::ZylExtendedMessageError, 0x5005, "Failure to parse extended message record sequence"},
	    {Type::ZylOtherError, 0x5006, "Unknown error in Zyl read API."},
	    {Type::PivotdBindError, 0x6000, "Error binding socket for Pivotd communication"},
	    {Type::PivotdNonblockError, 0x6001, "Error setting non-blocking mode for Pivotd socket"},
	    {Type::PivotdTransceiveError, 0x6002, "Error while sending to or receiving from Pivotd"},
	    {Type::PivotdOutdatedError, 0x6003, "Pivotd version is lower than client (libvelnor) version, update Pivotd"},
	    {Type::PivotdInvalidResponseError, 0x6004, "Unexpected response from Pivotd"},
	    {Type::PivotdLockError, 0x6005, "Error locking Pivotd mutex"},
	    {Type::PivotdSendError, 0x6006, "Error sending to Pivotd"},
	    {Type::PivotdRecvError, 0x6007, "Error receiving from Pivotd"},
	    {Type::PivotdPollError, 0x6008, "Error polling on Pivotd socket"},
	    {Type::PivotdNoDataError, 0x6009, "No data received from Pivotd"},
	    {Type::PivotdJoinMulticastError, 0x600A, "Error joining Pivotd multicast group"},
	    {Type::PivotdNotRunning, 0x600B, "Could not reach Pivotd; ensure it is installed and running"},
	    {Type::PivotdNoDevicesFound, 0x600C, "Pivotd is running but no devices found"},
	    {Type::DXXErrorSys, 0x6100, "System error, check errno/GetLastError()"},
	    {Type::DXXErrorInterrupted, 0x6101, "DXX interrupt called"},
	    {Type::DXXErrorOverflow, 0x6102, "Overflow in DXX"},
	    {Type::DXXErrorIO, 0x6103, "I/O failure in DXX"},
	    {Type::DXXErrorArg, 0x6104, "Invalid arg passed to DXX"},
	    {Type::NoErrorFound, 0xFFFFFFFD, "No errors were found."},
	    {Type::TooManyEvents, 0xFFFFFFFE, "Too many events have occurred. The list has been truncated."},
	    {Type::Unknown, 0xFFFFFFFF, "An unknown internal error occurred."},
	};
	for (const auto& row : table) {
		// The trace prints the code as a decimal number, so a failure in the first row is reported
		// under 4096, which is 0x1000.
		SCOPED_TRACE(row.code);
		EXPECT_EQ(static_cast<uint32_t>(row.enumerator), row.code);
		// The lookup starts from the number in the row, not from the enumerator. If an enumerator
		// were bound to the wrong code, the check above would fail while the text check would
		// still judge the right code, so the two faults show up apart.
		const char* text = APIEvent::DescriptionForType(Type(row.code));
		EXPECT_STREQ(text, row.text);
		// With two char pointers EXPECT_EQ compares the addresses, not the characters. It demands
		// that a second lookup gives the very same pointer, which a text built afresh in a new
		// buffer for each call would not guarantee.
		EXPECT_EQ(text, APIEvent::DescriptionForType(Type(row.code))) << "same text, same pointer";
	}
}

// The lookup must give a usable text for numbers outside the table as well, because an event can
// be built from an arbitrary number. A code that is later given a meaning has to leave this list
// and join the table above.
TEST(EventDescriptions, UnlistedCodesHaveTheInvalidText) {
	// The wildcard, gaps in the numbering, unused groups and the codes just
	// below the special ones.
	const uint32_t unlisted[] = {0x0,    0x100A, 0x100F, 0x101A, 0x102A, 0x200A, 0x2060, 0x3007,
	                             0x3100, 0x3101, 0x3111, 0x4321, 0x5008, 0x600D, 0x6105, 0xFFFFFFFC};
	// 0x100A, for instance, lies between 0x1009 and 0x1010 if the codes are read as hexadecimal,
	// and 0xFFFFFFFC is one below NoErrorFound. A lookup that worked by range instead of by exact
	// code would give these a neighbour's text.
	for (uint32_t code : unlisted) {
		SCOPED_TRACE(code);
		EXPECT_STREQ(APIEvent::DescriptionForType(Type(code)), invalidText);
	}
}

// Pins the layout of the line: the device's name or "API", a space, the severity, a colon, and the
// text. For an unlisted code the number follows in brackets, in lower-case hex without padding, so
// 0xABCDEF ends the line as "(0xabcdef)". Without that number all unlisted codes would read alike.
TEST(EventDescribe, NamesDeviceOrApiThenSeverityThenDescription) {
	const struct {
		Type type;
		// Held as a raw byte so that a case can use values that are not one of the named
		// severities. 0x10, 0x20 and 0x30 print as Info, Warning and Error. 0x15 lies between two
		// of them and prints as "Any", as 0x00 does, so a value in between is not rounded to the
		// nearest name.
		uint8_t severity;
		// A null pointer here makes the line start with "API".
		const velnor::Device* device;
		const char* expected;
	} cases[] = {
	    {Type::DeviceDisconnected, 0x30, deviceA, "Zelk-Selk 3 SK0001 Error: The device was disconnected."},
	    {Type(0x4321), 0x20, nullptr, "API Warning: An invalid internal error occurred. (0x4321)"},
	    {Type::Any, 0x10, nullptr, "API Info: An invalid internal error occurred. (0x0)"},
	    {Type(0xABCDEF), 0x10, nullptr, "API Info: An invalid internal error occurred. (0xabcdef)"},
	    {Type::Timeout, 0x15, nullptr, "API Any: The timeout was reached."},
	    {Type::Timeout, 0x00, nullptr, "API Any: The timeout was reached."},
	    {Type::Unknown, 0x30, nullptr, "API Error: An unknown internal error occurred."},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.expected);
		// The same name and serial go into all cases, including those with a null device. Their
		// expected lines still start with "API", so it is the device pointer that decides whether
		// the name is used, not whether a name was given.
		const APIEvent event(c.type, Severity(c.severity), c.device, "Zelk-Selk 3 SK0001", "SK0001");
		EXPECT_EQ(event.describe(), c.expected);
	}
}

// The record is the fixed-size form of an event, while the event itself keeps the full values. The
// test builds one event with a device and one without, and checks both forms against each other.
TEST(EventRecord, CarriesTypeSeverityTimeAndTruncatedSerial) {
	const APIEvent withDevice(Type::FailedToRead, Severity::Error, deviceA, "Zelk-Lirr SERIAL99", "SERIAL99");
	const velnor::EventRecord& record = withDevice.getRecord();
	// The numbers are written out instead of the enumerators, so the test also pins what a reader
	// of the plain record gets: 0x3000 for FailedToRead and 0x30 for Error.
	EXPECT_EQ(record.type, 0x3000u);
	EXPECT_EQ(record.severity, 0x30);
	EXPECT_STREQ(record.description, "A read operation failed.");
	// "SERIAL99" has eight characters and the record keeps the first six. EXPECT_STREQ reads up to
	// a terminating zero, so the shortened serial must still be terminated inside its field.
	EXPECT_STREQ(record.serial, "SERIAL");
	// The shortening is confined to the record. The event answers with all eight characters, and
	// filters and callers that need the whole serial have to ask the event, since two serials with
	// the same first six characters look the same in the record.
	EXPECT_EQ(withDevice.getSerial(), "SERIAL99");
	// Both sides come from the one time point stored in the event, through the same conversion.
	// The check therefore holds whenever the test runs, even if the clock moves on to the next
	// second between the lines.
	EXPECT_EQ(record.timestamp, std::chrono::system_clock::to_time_t(withDevice.getTimepoint()));

	// Without a device the serial stays all zero, whatever the reporter handed in.
	const APIEvent withoutDevice(Type::FailedToRead, Severity::Error, nullptr, "ignored", "IGNORE");
	// Sized from the record's own field, so the comparison covers the whole field whatever its
	// length. A string comparison would stop at the first zero and miss bytes left behind it.
	const char zeros[sizeof(record.serial)] = {};
	EXPECT_EQ(std::memcmp(withoutDevice.getRecord().serial, zeros, sizeof(zeros)), 0);
	EXPECT_EQ(withoutDevice.getSerial(), "");
	// The name "ignored" does not appear: with a null device the description falls back to "API",
	// as in the table of the test above.
	EXPECT_EQ(withoutDevice.describe(), "API Error: A read operation failed.");
}

// Despite its name the method does not look at the severity it finds: an Info is raised to Warning
// just as an Error is lowered to it. A caller that wants to leave an Info alone has to check the
// severity before calling.
TEST(EventDowngrade, MakesAWarningWhateverTheSeverityWas) {
	for (const Severity severity : {Severity::Info, Severity::Warning, Severity::Error}) {
		APIEvent event(Type::Timeout, severity);
		event.downgradeFromError();
		EXPECT_EQ(event.getSeverity(), Severity::Warning);
	}
}

// A filter matches when all the parts set in it agree with the event, and a part left at its
// default accepts everything. The five events are chosen so that a case can differ from its filter
// in the one part under test.
TEST(EventFilterMatch, AppliesTypeDeviceSeverityAndSerial) {
	const APIEvent tooManyWarning(Type::TooManyEvents, Severity::Warning);
	const APIEvent tooManyInfo(Type::TooManyEvents, Severity::Info);
	const APIEvent apiError(Type::Timeout, Severity::Error);
	const APIEvent deviceAError(Type::Timeout, Severity::Error, deviceA, "Zelk-Selk 3 SK0001", "SK0001");
	const APIEvent deviceBInfo(Type::Timeout, Severity::Info, deviceB, "Zelk-Selk 3 SK0002", "SK0002");

	// A null device given explicitly is a condition of its own: it accepts apiError, which has no
	// device, and refuses deviceAError. EventFilter() without arguments sets no such condition and
	// accepts deviceAError, so the two must not be used for one another.
	EventFilter onlyEventsWithoutDevice(nullptr);
	const struct {
		const char* name;
		EventFilter filter;
		// A reference to one of the events above, not a copy, so those events have to be declared
		// before the table and outlive it.
		const APIEvent& event;
		bool matches;
	} cases[] = {
	    {"default matches all", EventFilter(), deviceAError, true},
	    {"type with any severity, warning", EventFilter(Type::TooManyEvents), tooManyWarning, true},
	    {"type with any severity, info", EventFilter(Type::TooManyEvents), tooManyInfo, true},
	    {"other type", EventFilter(Type::TooManyEvents), apiError, false},
	    {"severity matches", EventFilter(Type::Any, Severity::Error), apiError, true},
	    {"other severity", EventFilter(Type::Timeout, Severity::Warning), apiError, false},
	    {"same device", EventFilter(deviceA), deviceAError, true},
	    {"other device", EventFilter(deviceA), deviceBInfo, false},
	    {"device filter on event without device", EventFilter(deviceA), apiError, false},
	    {"null device filter on event without device", onlyEventsWithoutDevice, apiError, true},
	    {"null device filter on device event", onlyEventsWithoutDevice, deviceAError, false},
	    {"serial matches", EventFilter(std::string("SK0001")), deviceAError, true},
	    {"serial of other device", EventFilter(std::string("SK0001")), deviceBInfo, false},
	    {"serial prefix is not the serial", EventFilter(std::string("SK000")), deviceAError, false},
	    {"serial never matches event without device", EventFilter(std::string("SK0001")), apiError, false},
	    {"serial with type", EventFilter(std::string("SK0002"), Type::Timeout, Severity::Info), deviceBInfo, true},
	};
	// Severity is compared for equality and is not a minimum: a filter for Warning refuses
	// apiError, although Error is the higher value. Serials must be equal as a whole, so "SK000"
	// does not match "SK0001". The wrong-device case sets neither type nor severity in its filter,
	// so nothing but the device can refuse deviceBInfo.
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.filter.match(c.event), c.matches);
	}
}

// The question is answered from the serial stored when the event was built, and the comparison is
// exact and case-sensitive: "sk0001" is not "SK0001". No Device object is needed for it, which is
// why a mere address is enough here.
TEST(EventIsForDevice, ComparesTheSerialKeptInTheEvent) {
	const APIEvent deviceEvent(Type::Timeout, Severity::Info, deviceA, "Zelk-Selk 3 SK0001", "SK0001");
	EXPECT_TRUE(deviceEvent.isForDevice("SK0001"));
	EXPECT_FALSE(deviceEvent.isForDevice(""));
	EXPECT_FALSE(deviceEvent.isForDevice("sk0001"));
	// This event was built without a device and so has no serial that could match.
	EXPECT_FALSE(APIEvent(Type::Timeout, Severity::Info).isForDevice("SK0001"));
}

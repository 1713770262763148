#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace velnor {

class Device;

// The part of an event that a C-style caller copies byte for byte: no
// constructors, no owned memory.
struct EventRecord {
	const char* description;
	time_t timestamp;
	uint32_t type;
	uint8_t severity;
	char serial[7];
};

class APIEvent {
public:
	enum class Type : uint32_t {
		Any = 0,

		InvalidDeviceHandle = 0x1000,
		RequiredParameterNull = 0x1001,
		BufferInsufficient = 0x1002,
		OutputTruncated = 0x1003,
		ParameterOutOfRange = 0x1004,
		DeviceCurrentlyOpen = 0x1005,
		DeviceCurrentlyClosed = 0x1006,
		DeviceCurrentlyOnline = 0x1007,
		DeviceCurrentlyOffline = 0x1008,
		DeviceCurrentlyPolling = 0x1009,
		DeviceNotCurrentlyPolling = 0x1010,
		UnsupportedTXNetwork = 0x1011,
		MessageMaxLengthExceeded = 0x1012,
		ValueNotYetPresent = 0x1013,
		Timeout = 0x1014,
		AerloNotSupported = 0x1015,
		RestrictedEntryFlag = 0x1016,
		NotSupported = 0x1017,
		FixedPointOverflow = 0x1018,
		FixedPointPrecision = 0x1019,
		SyscallError = 0x1020,
		SecYLimitExceeded = 0x1021,
		SALimitExceeded = 0x1022,
		RuleLimitExceeded = 0x1023,
		InvalidSecYIndex = 0x1024,
		InvalidSAIndex = 0x1025,
		InvalidRuleIndex = 0x1026,
		RekeyNotEnabled = 0x1027,
		MACsecNotSupported = 0x1028,
		MACsecConfigDeviceMismatch = 0x1029,

		PollingMessageOverflow = 0x2000,
		CommunicationNotEstablished = 0x2001,
		IncorrectSerialNumber = 0x2002,
		SettingsReadError = 0x2003,
		SettingsVersionError = 0x2004,
		SettingsLengthError = 0x2005,
		SettingsChecksumError = 0x2006,
		SettingsNotAvailable = 0x2007,
		SettingsReadOnly = 0x2008,
		CANSettingsNotAvailable = 0x2009,
		CANFDSettingsNotAvailable = 0x2010,
		LSFTCANSettingsNotAvailable = 0x2011,
		SWCANSettingsNotAvailable = 0x2012,
		BaudrateNotFound = 0x2013,
		NetworkTypeNotFound = 0x2014,
		DeviceFirmwareOutOfDate = 0x2015,
		SettingsStructureMismatch = 0x2016,
		SettingsStructureTruncated = 0x2017,
		NoDeviceResponse = 0x2018,
		MessageFormattingError = 0x2019,
		CANFDNotSupported = 0x2020,
		RTRNotSupported = 0x2021,
		DeviceDisconnected = 0x2022,
		OnlineNotSupported = 0x2023,
		TerminationNotSupportedDevice = 0x2024,
		TerminationNotSupportedNetwork = 0x2025,
		MutuallyExclusiveTerminationEnabled = 0x2026,
		CommunicationNotEstablishedPowerOnly = 0x2027,
		CommunicationNotEstablished12V = 0x2028,
		CommunicationNotEstablished12VPowerOnly = 0x2029,
		EthPhyRegisterControlNotAvailable = 0x2030,
		DiskNotSupported = 0x2031,
		RequestedLengthExceedsDisk = 0x2032,
		SettingsDefaultsUsed = 0x2033,
		AtomicOperationRetried = 0x2034,
		AtomicOperationCompletedNonatomically = 0x2035,
		AerloStackCommunicationError = 0x2036,
		AerloUploadStackOverflow = 0x2037,
		I2CMessageExceedsMaxLength = 0x2038,
		A2BMessageIncompleteFrame = 0x2039,
		ScrivoVersionMismatch = 0x2040,
		DiskNotConnected = 0x2041,
		UnexpectedResponse = 0x2042,
		LiveDataInvalidHandle = 0x2043,
		LiveDataInvalidCommand = 0x2044,
		LiveDataInvalidArgument = 0x2045,
		LiveDataVersionMismatch = 0x2046,
		LiveDataNoDeviceResponse = 0x2047,
		LiveDataMaxSignalsReached = 0x2048,
		LiveDataCommandFailed = 0x2049,
		LiveDataEncoderError = 0x2050,
		LiveDataDecoderError = 0x2051,
		LiveDataNotSupported = 0x2052,
		LINSettingsNotAvailable = 0x2053,
		ModeNotFound = 0x2054,
		AppErrorParsingFailure = 0x2055,
		GPTPNotSupported = 0x2056,
		SettingNotAvailable = 0x2057,
		DiskFormatNotSupported = 0x2058,
		DiskFormatInvalidCount = 0x2059,

		FailedToRead = 0x3000,
		FailedToWrite = 0x3001,
		DriverFailedToOpen = 0x3002,
		DriverFailedToClose = 0x3003,
		PacketChecksumError = 0x3004,
		TransmitBufferFull = 0x3005,
		DeviceInUse = 0x3006,
		PCAPCouldNotStart = 0x3102,
		PCAPCouldNotFindDevices = 0x3103,
		PacketDecodingError = 0x3104,
		SocketFailedToOpen = 0x3105,
		FailedToBind = 0x3106,
		SetsockoptError = 0x3107,
		GetifaddrsError = 0x3108,
		SendToError = 0x3109,
		MDIOMessageExceedsMaxLength = 0x3110,

		ZylBufferCorrupted = 0x5000,
		ZylTimestampNotFound = 0x5001,
		ZylBufferFormatError = 0x5002,
		ZylMaxReadAttemptsReached = 0x5003,
		ZylByteParseFailure = 0x5004,
		ZylExtendedMessageError = 0x5005,
		ZylOtherError = 0x5006,
		ZylLogFileNotContiguous = 0x5007,

		PivotdBindError = 0x6000,
		PivotdNonblockError = 0x6001,
		PivotdTransceiveError = 0x6002,
		PivotdOutdatedError = 0x6003,
		PivotdInvalidResponseError = 0x6004,
		PivotdLockError = 0x6005,
		PivotdSendError = 0x6006,
		PivotdRecvError = 0x6007,
		PivotdPollError = 0x6008,
		PivotdNoDataError = 0x6009,
		PivotdJoinMulticastError = 0x600A,
		PivotdNotRunning = 0x600B,
		PivotdNoDevicesFound = 0x600C,

		DXXErrorSys = 0x6100,
		DXXErrorInterrupted = 0x6101,
		DXXErrorOverflow = 0x6102,
		DXXErrorIO = 0x6103,
		DXXErrorArg = 0x6104,

		NoErrorFound = 0xFFFFFFFD,
		TooManyEvents = 0xFFFFFFFE,
		Unknown = 0xFFFFFFFF,
	};

	enum class Severity : uint8_t {
		Any = 0x00, // filters only; an event never carries it
		Info = 0x10,
		Warning = 0x20,
		Error = 0x30,
	};

	// An event about a device keeps the device's description and serial
	// number as text, taken when the event is made, so that describing and
	// filtering it stay safe after the device is gone. The pointer is an
	// identity only and is never dereferenced. Without a device the two
	// strings are ignored.
	APIEvent(Type type, Severity severity, const Device* device = nullptr, std::string deviceDescription = {},
	         std::string serial = {});

	static const char* DescriptionForType(Type type);

	std::string describe() const;
	bool isForDevice(std::string serial) const;
	void downgradeFromError();

	const EventRecord& getRecord() const { return record; }
	Type getType() const { return Type(record.type); }
	Severity getSeverity() const { return Severity(record.severity); }
	const char* getDescription() const { return record.description; }
	time_t getTimestamp() const { return record.timestamp; }
	std::chrono::system_clock::time_point getTimepoint() const { return timepoint; }
	const Device* getDevice() const { return device; }
	const std::string& getSerial() const { return serial; }
	const std::string& getDeviceDescription() const { return deviceDescription; }

private:
	EventRecord record;
	std::string serial;
	std::chrono::system_clock::time_point timepoint;
	const Device* device;
	std::string deviceDescription;
};

// A plain value: a default filter matches every event.
struct EventFilter {
	EventFilter() = default;
	EventFilter(APIEvent::Type type, APIEvent::Severity severity = APIEvent::Severity::Any)
	    : type(type), severity(severity) {}
	// Only events of this device; `serial` narrows it further when not empty.
	explicit EventFilter(const Device* device, APIEvent::Type type = APIEvent::Type::Any,
	                     APIEvent::Severity severity = APIEvent::Severity::Any)
	    : type(type), severity(severity), matchOnDevice(true), device(device) {}
	// Only events of the device with this serial number, even after it is gone.
	explicit EventFilter(std::string serial, APIEvent::Type type = APIEvent::Type::Any,
	                     APIEvent::Severity severity = APIEvent::Severity::Any)
	    : type(type), severity(severity), serial(std::move(serial)) {}

	bool match(const APIEvent& event) const;

	APIEvent::Type type = APIEvent::Type::Any;
	APIEvent::Severity severity = APIEvent::Severity::Any;
	bool matchOnDevice = false;
	const Device* device = nullptr;
	std::string serial;
};

// Copies of a callback share its filter.
struct EventCallback {
	using Function = std::function<void(std::shared_ptr<APIEvent>)>;

	EventCallback(Function callback, EventFilter filter = EventFilter())
	    : callback(std::move(callback)), filter(std::make_shared<EventFilter>(std::move(filter))) {}

	Function callback;
	std::shared_ptr<EventFilter> filter;
};

// What a component that has no device at hand calls to report an event; its
// owner binds it to the event manager with the device attached.
using EventReporter = std::function<void(APIEvent::Type, APIEvent::Severity)>;

} // namespace velnor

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
const velnor::Device* const deviceA = reinterpret_cast<const velnor::Device*>(&deviceStorage[0]);
const velnor::Device* const deviceB = reinterpret_cast<const velnor::Device*>(&deviceStorage[1]);

constexpr const char* invalidText = "An invalid internal error occurred.";

} // namespace

TEST(EventDescriptions, KnownCodesHaveTheirTextAndOthersTheInvalidText) {
	const struct {
		uint32_t code;
		const char* text;
	} cases[] = {
	    {0x1000, "The provided teskdevice_t object was invalid."},
	    {0x1010, "The device is not currently polling for messages."},
	    {0x1029, "Attempted to configure device with a macsec configuration for a different device"},
	    {0x2000, "Too many messages have been recieved for the polling message buffer, some have been lost!"},
	    {0x2028, "Communication could not be established with the device. Perhaps it is not powered with 12 volts or "
	             "requires a firmware update using Traxis."},
	    {0x2059, "Disk format config disk count is mismatched with device disk count."},
	    {0x3006, "The device is currently in use by another program."},
	    {0x3110, "The MDIO message was too long."},
	    {0x5006, "Unknown error in Zyl read API."},
	    {0x600C, "Pivotd is running but no devices found"},
	    {0x6104, "Invalid arg passed to DXX"},
	    {0xFFFFFFFD, "No errors were found."},
	    {0xFFFFFFFE, "Too many events have occurred. The list has been truncated."},
	    {0xFFFFFFFF, "An unknown internal error occurred."},
	    // Unlisted: the wildcard, gaps in the numbering and unused groups.
	    {0x0, invalidText},
	    {0x100A, invalidText},
	    {0x2060, invalidText},
	    {0x3100, invalidText},
	    {0x4321, invalidText},
	    {0xFFFFFFFC, invalidText},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.code);
		const char* text = APIEvent::DescriptionForType(Type(c.code));
		EXPECT_STREQ(text, c.text);
		EXPECT_EQ(text, APIEvent::DescriptionForType(Type(c.code))) << "same text, same pointer";
	}
}

TEST(EventDescribe, NamesDeviceOrApiThenSeverityThenDescription) {
	const struct {
		Type type;
		uint8_t severity;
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
		const APIEvent event(c.type, Severity(c.severity), c.device, "Zelk-Selk 3 SK0001", "SK0001");
		EXPECT_EQ(event.describe(), c.expected);
	}
}

TEST(EventRecord, CarriesTypeSeverityTimeAndTruncatedSerial) {
	const APIEvent withDevice(Type::FailedToRead, Severity::Error, deviceA, "Zelk-Lirr SERIAL99", "SERIAL99");
	const velnor::EventRecord& record = withDevice.getRecord();
	EXPECT_EQ(record.type, 0x3000u);
	EXPECT_EQ(record.severity, 0x30);
	EXPECT_STREQ(record.description, "A read operation failed.");
	EXPECT_STREQ(record.serial, "SERIAL");
	EXPECT_EQ(withDevice.getSerial(), "SERIAL99");
	EXPECT_EQ(record.timestamp, std::chrono::system_clock::to_time_t(withDevice.getTimepoint()));

	// Without a device the serial stays all zero, whatever the reporter handed in.
	const APIEvent withoutDevice(Type::FailedToRead, Severity::Error, nullptr, "ignored", "IGNORE");
	const char zeros[sizeof(record.serial)] = {};
	EXPECT_EQ(std::memcmp(withoutDevice.getRecord().serial, zeros, sizeof(zeros)), 0);
	EXPECT_EQ(withoutDevice.getSerial(), "");
	EXPECT_EQ(withoutDevice.describe(), "API Error: A read operation failed.");
}

TEST(EventDowngrade, MakesAWarningWhateverTheSeverityWas) {
	for (const Severity severity : {Severity::Info, Severity::Warning, Severity::Error}) {
		APIEvent event(Type::Timeout, severity);
		event.downgradeFromError();
		EXPECT_EQ(event.getSeverity(), Severity::Warning);
	}
}

TEST(EventFilterMatch, AppliesTypeDeviceSeverityAndSerial) {
	const APIEvent tooManyWarning(Type::TooManyEvents, Severity::Warning);
	const APIEvent tooManyInfo(Type::TooManyEvents, Severity::Info);
	const APIEvent apiError(Type::Timeout, Severity::Error);
	const APIEvent deviceAError(Type::Timeout, Severity::Error, deviceA, "Zelk-Selk 3 SK0001", "SK0001");
	const APIEvent deviceBInfo(Type::Timeout, Severity::Info, deviceB, "Zelk-Selk 3 SK0002", "SK0002");

	EventFilter onlyEventsWithoutDevice(nullptr);
	const struct {
		const char* name;
		EventFilter filter;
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
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.filter.match(c.event), c.matches);
	}
}

TEST(EventIsForDevice, ComparesTheSerialKeptInTheEvent) {
	const APIEvent deviceEvent(Type::Timeout, Severity::Info, deviceA, "Zelk-Selk 3 SK0001", "SK0001");
	EXPECT_TRUE(deviceEvent.isForDevice("SK0001"));
	EXPECT_FALSE(deviceEvent.isForDevice(""));
	EXPECT_FALSE(deviceEvent.isForDevice("sk0001"));
	EXPECT_FALSE(APIEvent(Type::Timeout, Severity::Info).isForDevice("SK0001"));
}

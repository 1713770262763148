/*
 * Checks how a device names itself: the mapping from a numeric type code to a product name, and
 * the description built from product name and serial number. The name tests need no device, and
 * the description tests use a model that is never assembled or opened. The last test builds on a
 * simulator to show that the timestamp resolution is read from the decoder.
 */
#include "test/velnor/device/testmodel.h"
#include "velnor/device/devicetype.h"

#include <gtest/gtest.h>

namespace velnor::test {
namespace {

TEST(DeviceTypeTest, GenericProductNames) {
	struct Case {
		uint32_t value;
		const char* name;
	};
	// Code 0 is plain "Unknown", while a nonzero code without a product gives "Unknown Arvex".
	// From 0x40 upwards the named codes are single bits, so a value with every bit set matches
	// none of them.
	const std::vector<Case> cases = {
	    {0, "Unknown"},
	    {1, "Arvex TUVO"},
	    {2, "TeskECU AVB/TSN"},
	    {3, "Zelk-Selkmax"},
	    {4, "Pry_BSKO"},
	    {5, "Zelk-Selk 2"},
	    {6, "Zelk-Dorvo"},
	    {7, "Brisko 4-1"},
	    {8, "Arvex KIRO"},
	    {9, "Zelk-Vinn"},
	    {10, "Brisko 4-2EL"},
	    {11, "Zelk-Vekt2 CANHub"},
	    {12, "TeskECU 12"},
	    {13, "TeskOBD2 LC PELL"},
	    {14, "Zelk-Selk Duo"},
	    {15, "Arvex KIRO 3"},
	    {16, "Brisko 3"},
	    {17, "Zelk-Kallo"},
	    {18, "Brisko 4 Industrial"},
	    {19, "Zelk-Tolvan"},
	    {20, "Arvex VASK 2"},
	    {22, "EtherPELL"},
	    {23, "Zelk-A2B"},
	    {24, "Zelk-Quarn"},
	    {30, "Zelk-QuarnXL"},
	    {33, "Zelk-Mirra 2"},
	    {35, "Zelk-Selk 3"},
	    {36, "Zelk-Lirr"},
	    {37, "Arvex KIRO3 FlexRay"},
	    {38, "Arvex Halden"},
	    {39, "Zelk-Lirr 3"},
	    {40, "Zelk-Selk T1S"},
	    {41, "Zelk-Tolvan 2"},
	    {42, "Arvex KIRO3 T1S/LIN"},
	    {43, "Arvex KIRO3 T1S/SENT"},
	    {44, "Zelk-Tessel"},
	    {0x40, "Arvex VASK"},
	    {0x80, "TeskECU"},
	    {0x100, "CEVB"},
	    {0x200, "Lockel"},
	    {0x400, "TeskOBD2 PRO"},
	    {0x800, "TeskECU Chip UART"},
	    {0x1000, "Arvex ORRIN"},
	    {0x4000, "TESKAnalog"},
	    {0x8000, "Mox_OBD"},
	    {0x40000, "Arvex PIM"},
	    {0x80000, "Zelk-Ressa"},
	    {0x200000, "Brisko 4-4"},
	    {0x400000, "Brisko 4-2"},
	    {0x800000, "Vantro"},
	    {0x1000000, "Corvath Ethernet Evaluation Board"},
	    {0x2000000, "Brisko.rf"},
	    {0x4000000, "Arvex KIRO 2"},
	    {0x8000000, "Arvex Brin"},
	    {0x10000000, "Zelk-Mirra"},
	    {0x20000000, "Zelk-Ressa 2"},
	    {0x40000000, "Lumex"},
	    {0x80000000, "TeskOBD2 SIM"},
	    // Codes without a product.
	    {21, "Unknown Arvex"},
	    {25, "Unknown Arvex"},
	    {29, "Unknown Arvex"},
	    {31, "Unknown Arvex"},
	    {32, "Unknown Arvex"},
	    {34, "Unknown Arvex"},
	    {45, "Unknown Arvex"},
	    {63, "Unknown Arvex"},
	    {0x2000, "Unknown Arvex"},
	    {0x100000, "Unknown Arvex"},
	    {0xFFFFFFFF, "Unknown Arvex"},
	};
	// Each code goes through both routes, the static lookup and an object built from the raw
	// number, which must agree.
	for (const auto& c : cases) {
		SCOPED_TRACE(c.value);
		EXPECT_STREQ(DeviceType::GetGenericProductName(static_cast<DeviceType::Enum>(c.value)), c.name);
		EXPECT_STREQ(DeviceType(c.value).getGenericProductName(), c.name);
	}
}

TEST(DeviceTypeTest, HoldsTheRawCode) {
	EXPECT_EQ(DeviceType().getDeviceType(), DeviceType::Unknown);
	// The highest code uses bit 31, so it has to be held unsigned to compare equal.
	EXPECT_EQ(DeviceType(DeviceType::TeskOBD2SIM).getDeviceType(), 0x80000000u);
	// 21 has no product, yet the number is kept and not replaced by Unknown.
	EXPECT_EQ(DeviceType(uint32_t(21)).getDeviceType(), 21u);
	EXPECT_EQ(DeviceType(DeviceType::Lumex), DeviceType::Lumex);
}

class RenamedModel : public TestModel {
public:
	using TestModel::TestModel;
	// Replaces the name derived from the type code, so a test can tell which of the two describe()
	// uses.
	std::string getProductName() const override { return "Halvard HT-41"; }
};

TEST(DeviceIdentityTest, DescribeIsProductNameAndSerial) {
	struct Case {
		const char* name;
		const char* serial; // seven bytes, as the transport left them
		DeviceType::Enum type;
		std::string expected;
	};
	// The serial ends at its first NUL: "ZA1\0QQQ" yields "ZA1". An empty serial still leaves the
	// separating space, hence "Unknown " with a trailing blank.
	const std::vector<Case> cases = {
	    {"six characters", "K30012\0", DeviceType::ArvexKIRO3, "Arvex KIRO 3 K30012"},
	    {"five characters", "79999\0\0", DeviceType::ArvexKIRO, "Arvex KIRO 79999"},
	    {"bytes after the NUL", "ZA1\0QQQ", DeviceType::ZelkA2B, "Zelk-A2B ZA1"},
	    {"unknown code", "XY1234\0", static_cast<DeviceType::Enum>(21), "Unknown Arvex XY1234"},
	    {"no serial", "\0\0\0\0\0\0\0", DeviceType::Unknown, "Unknown "},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		FoundDevice found{};
		// Copies exactly seven bytes; a string copy would stop at the NUL and lose the bytes that
		// the third case places behind it.
		std::memcpy(found.serial, c.serial, 7);
		TestModelOptions options;
		// Without assembly the model needs no driver, which is why an empty factory can be passed.
		options.assemble = false;
		TestModel device(teskdevice_t(found, c.type), {}, options);
		EXPECT_EQ(device.describe(), c.expected);
		EXPECT_STREQ(device.getProductName().c_str(), DeviceType::GetGenericProductName(c.type));
	}
}

TEST(DeviceIdentityTest, DescribeUsesTheModelsProductName) {
	TestModelOptions options;
	options.assemble = false;
	RenamedModel device(teskdevice_t(makeFoundDevice("K2001A"), DeviceType::ArvexKIRO2), {}, options);
	// The type code here belongs to another product name, so this result can only come from the
	// overridden getProductName().
	EXPECT_EQ(device.describe(), "Halvard HT-41 K2001A");
}

TEST(DeviceIdentityTest, TimestampResolutionIsTheDecodersMultiplier) {
	auto simulated = std::make_shared<sim::SimulatedDevice>();
	TestModel device(teskdevice_t(makeFoundDevice("SD0001"), DeviceType::ZelkA2B), simulatedDriverFactory(simulated));
	EXPECT_EQ(device.getTimestampResolution(), 25);
	// Changing the decoder after construction must show at once, which rules out a copy kept in
	// the device.
	device.com->decoder->timestampMultiplier = 10;
	EXPECT_EQ(device.getTimestampResolution(), 10);
}

} // namespace
} // namespace velnor::test

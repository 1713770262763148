/*
 * Checks how the Lumex settings expose the 16-bit termination word in bytes 58 and 59 of the
 * device's structure. A refresh fills an active and a pending mask from it, callers change the
 * pending one, and apply writes that back and brings both masks into line. The getters return null
 * until a refresh has found the word.
 */
#include "test/velnor/device/tree/settingsfixture.h"
#include "velnor/device/tree/lumexsettings.h"

namespace velnor::testing {
namespace {

namespace command = sim::command;

// From byte 4 on, each byte holds its own index, so a stray write shows when whole structures are
// compared. The termination is stored low byte first: 0x1234 puts 0x34 at 58 and 0x12 at 59.
std::vector<uint8_t> LumexStructure(size_t size, uint16_t termination) {
	std::vector<uint8_t> structure(size, 0x00);
	for (size_t i = 4; i < size; i++)
		structure[i] = static_cast<uint8_t>(i);
	if (size >= 60) {
		structure[58] = static_cast<uint8_t>(termination);
		structure[59] = static_cast<uint8_t>(termination >> 8);
	}
	return structure;
}

using LumexSettingsTest = SettingsTest;

TEST_F(LumexSettingsTest, MasksFollowTheTerminationWord) {
	setDeviceStructure(LumexStructure(64, 0x1234));
	LumexSettings settings(com);
	EXPECT_EQ(settings.getTerminationEnables(), nullptr);
	EXPECT_EQ(settings.getMutableTerminationEnables(), nullptr);

	ASSERT_TRUE(settings.refresh());
	EXPECT_EQ(settings.pendingTerminationEnables, 0x1234u);
	EXPECT_EQ(settings.activeTerminationEnables, 0x1234u);
	EXPECT_EQ(settings.getTerminationEnables(), &settings.activeTerminationEnables);
	EXPECT_EQ(settings.getMutableTerminationEnables(), &settings.pendingTerminationEnables);
}

TEST_F(LumexSettingsTest, ApplyWritesTheLowSixteenBits) {
	setDeviceStructure(LumexStructure(64, 0x1234));
	LumexSettings settings(com);
	ASSERT_TRUE(settings.refresh());

	*settings.getMutableTerminationEnables() = 0xABCD0005;
	// The reading side shows the device's state until the apply.
	EXPECT_EQ(*settings.getTerminationEnables(), 0x1234u);
	ASSERT_TRUE(settings.apply(true));

	// The upper half, 0xABCD, is dropped from the device and from both masks.
	EXPECT_EQ(deviceStructure(), LumexStructure(64, 0x0005));
	EXPECT_EQ(settings.pendingTerminationEnables, 0x0005u);
	EXPECT_EQ(settings.activeTerminationEnables, 0x0005u);
	EXPECT_TRUE(reports.taken().empty());
}

// A device may send a structure of any length: one that ends before the
// termination word has no termination, and nothing reads or writes past it.
TEST_F(LumexSettingsTest, ShortStructureHasNoTermination) {
	// 58 bytes end just before the word, and 59 hold only its low byte.
	for (const size_t size : {size_t(58), size_t(59)}) {
		SCOPED_TRACE(size);
		setDeviceStructure(LumexStructure(64, 0x1234));
		LumexSettings settings(com);
		// Loads 0x1234 first, so the short refresh has to clear masks that were set.
		ASSERT_TRUE(settings.refresh());
		const auto shortStructure = LumexStructure(size, 0);
		setDeviceStructure(shortStructure);

		ASSERT_TRUE(settings.refresh());
		EXPECT_EQ(settings.getTerminationEnables(), nullptr);
		EXPECT_EQ(settings.getMutableTerminationEnables(), nullptr);
		EXPECT_EQ(settings.activeTerminationEnables, 0u);
		settings.pendingTerminationEnables = 0xFFFF;
		// An odd length cannot be written at all.
		EXPECT_EQ(settings.apply(true), size % 2 == 0);
		EXPECT_EQ(deviceStructure(), shortStructure);
		EXPECT_EQ(settings.settings, shortStructure);
	}
}

} // namespace
} // namespace velnor::testing

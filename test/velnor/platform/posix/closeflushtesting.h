#pragma once

// What a transport's close must let out: the commands written right before
// it, as going offline writes the disable and then the LED state.
#include "test/doubles/simframing.h"
#include "test/doubles/simulateddevice.h"
#include "velnor/communication/driver.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace velnor::testing {

constexpr uint8_t CommandsBeforeClose = 10;

// The LED command as a host sends it: a raw message in the short form on
// NetID 0, [AA][(n << 4) | N][00 06 state][checksum over header and bytes].
inline std::vector<uint8_t> LedCommand(uint8_t state) {
	std::vector<uint8_t> framed = {0x30, 0x00, 0x06, state};
	framed.push_back(sim::checksum8(framed));
	framed.insert(framed.begin(), sim::SyncByte);
	return framed;
}

// The LED states 1 to CommandsBeforeClose, then the close.
inline void WriteLedStatesThenClose(Driver& driver) {
	for (uint8_t state = 1; state <= CommandsBeforeClose; ++state)
		ASSERT_TRUE(driver.write(LedCommand(state)));
	ASSERT_TRUE(driver.close());
}

// Every LED state the device was told since it last forgot, in order.
inline std::vector<uint8_t> LedStatesTold(const sim::SimulatedDevice& device) {
	device.waitForCount(sim::CommandKey::Of(sim::command::UpdateLEDState), CommandsBeforeClose,
	                    std::chrono::seconds(5));
	std::vector<uint8_t> states;
	for (const auto& message : device.received())
		if (sim::CommandKey::For(message) == sim::CommandKey::Of(sim::command::UpdateLEDState) &&
		    !message.payload.empty())
			states.push_back(message.payload[0]);
	return states;
}

inline std::vector<uint8_t> LedStatesWritten() {
	std::vector<uint8_t> states;
	for (uint8_t state = 1; state <= CommandsBeforeClose; ++state)
		states.push_back(state);
	return states;
}

} // namespace velnor::testing

#pragma once

#include "velnor/communication/message/livedatamessage.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace velnor {

class LiveDataUtil {
public:
	// Handles run 1, 2, ... 0xFFFFFFFE and then from 1 again, with a
	// LiveDataInvalidHandle error at the wrap; shared by every device.
	static uint32_t getNewHandle();
	static double liveDataValueToDouble(const LiveDataValue& value);
	// The nearest fixed-point value; empty, with FixedPointOverflow, for NaN,
	// infinities and values outside the 32-bit integer range, and with
	// FixedPointPrecision for values too small to tell from 0.
	static std::optional<LiveDataValue> liveDataDoubleToValue(const double& number);

	// The last handle given out; 0 before the first.
	static std::atomic<uint32_t> currentHandle;
};

} // namespace velnor

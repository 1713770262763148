#pragma once

#include "velnor/device/device.h"
#include "velnor/device/tree/networklist.h"

namespace velnor {

// Base of the five Brisko 4 models. Never made by itself: each model names
// its own product and networks.
class Brisko4 : public Device {
public:
	std::optional<uint64_t> getScrivoStartAddressFlash() const override { return 0x100000; }
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }
	bool requiresVehiclePower() const override { return false; }

protected:
	explicit Brisko4(teskdevice_t record) : Device(record) {}

	void setupEncoder(Encoder& encoder) override { encoder.allowCANFD = true; }
};

} // namespace velnor

#pragma once

// A transport that is never opened, for fuzzers whose device is answered
// without one.
#include "velnor/communication/driver.h"

#include <functional>
#include <vector>

namespace fuzz {

class UnusedDriver : public velnor::Driver {
public:
	using Driver::Driver;
	bool open() override { return false; }
	bool isOpen() override { return false; }
	bool close() override { return true; }
	std::function<void(std::vector<velnor::FoundDevice>&)> getFinder() override { return {}; }
};

} // namespace fuzz

#pragma once

// PrivateDevicesTest: the fixture base of tests that own /dev and /sys. It
// skips them where on-private-devices did not start the process, and mounts
// the trees once, on the first test. A fixture that derives from it returns
// from its own SetUp when this one skipped or failed.

#include "test/doubles/privatedevices.h"

#include <gtest/gtest.h>

namespace velnor::sim {

class PrivateDevicesTest : public ::testing::Test {
protected:
	void SetUp() override {
		if (!PrivateDevices::Available())
			GTEST_SKIP() << "needs namespaces of its own (test/doubles/on-private-devices)";
		static const PrivateDevices devices;
		ASSERT_TRUE(devices.ready()) << devices.error();
	}

	bool privateDevicesMissing() const { return IsSkipped() || HasFatalFailure(); }
};

} // namespace velnor::sim

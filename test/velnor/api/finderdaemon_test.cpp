// The process-wide transports against a fake sharing daemon. These tests bind
// the daemon's fixed discovery port, so they run one at a time (CTest
// resource lock pivotd_port).

#include "test/doubles/fakepivotd.h"
#include "test/velnor/device/probemodel.h"
#include "velnor/api/finderdefaults.h"
#include "velnor/platform/posix/pivotd.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velnor::test {
namespace {

// Unset, this variable selects the daemon client.
constexpr const char* daemonVariable = "LIBVELNOR_USE_PIVOTD";

class FinderDaemonTest : public ::testing::Test {
protected:
	// Clears the variable so that a value from the caller's environment can't steer the searches
	// away from the daemon. The old value is kept first, since unsetenv would lose it.
	void SetUp() override {
		if (const char* value = std::getenv(daemonVariable))
			saved = value;
		unsetenv(daemonVariable);
		ASSERT_TRUE(daemon.start()) << "127.0.0.1:26741 is taken";
	}
	// SetUp left the variable unset, so there is something to undo only if a value was saved.
	void TearDown() override {
		if (saved)
			setenv(daemonVariable, saved->c_str(), 1);
	}

	// Builds one line of a "find" reply: serial, loopback address, control port. The listed serial
	// is separate from the device whose port is used, so a malformed name can still point at a
	// port that works.
	std::string listLine(const std::string& listed, const std::string& device) {
		return listed + " 127.0.0.1 " + std::to_string(daemon.controlPort(device)) + "\n";
	}

	std::optional<std::string> saved;
	sim::FakePivotd daemon;
	// Raised through the finder's probe models for each device built. It stands before finder
	// because members are initialised in declaration order.
	int built = 0;
	DeviceFinder finder{DefaultFinderTransports(), ProbeModels(built)};
};

TEST_F(FinderDaemonTest, ListedDevicesGetDaemonDriversAndAreReusedWhileListed) {
	ASSERT_TRUE(daemon.addDevice("K30012"));
	ASSERT_TRUE(daemon.addDevice("LX0001"));

	const auto first = finder.findAll();
	ASSERT_EQ(SerialsOf(first), (std::vector<std::string>{"K30012", "LX0001"}));
	EXPECT_EQ(Probe(first[0])->model, DeviceFinder::Model::ArvexKIRO3);
	EXPECT_EQ(Probe(first[1])->model, DeviceFinder::Model::Lumex);
	for (const auto& device : first)
		EXPECT_NE(dynamic_cast<Pivotd*>(device->com->driver.get()), nullptr);

	// The same devices come back and built stays at 2, so the second search constructed nothing.
	EXPECT_EQ(finder.findAll(), first);
	EXPECT_EQ(built, 2);

	// The reply now leaves out LX0001, which must vanish from the result while K30012 remains the
	// object found first.
	daemon.setReply("find", sim::PivotdReply::Text(listLine("K30012", "K30012")));
	const auto third = finder.findAll();
	ASSERT_EQ(third.size(), 1u);
	EXPECT_EQ(third[0], first[0]);
}

TEST_F(FinderDaemonTest, ListedSerialOutsideTheAlphabetBuildsNothing) {
	ASSERT_TRUE(daemon.addDevice("K30012"));
	// All four lines lead to the same working port, so the serial alone decides. Lower case,
	// braces and an escape sequence are dropped, and the good line comes last to show that bad
	// ones don't end the parsing.
	daemon.setReply("find", sim::PivotdReply::Text(listLine("k30012", "K30012") + listLine("K3}{x", "K30012") +
	                                               listLine("K3\x1b[2J", "K30012") + listLine("K30012", "K30012")));

	EXPECT_EQ(SerialsOf(finder.findAll()), std::vector<std::string>{"K30012"});
	EXPECT_EQ(built, 1);
}

} // namespace
} // namespace velnor::test

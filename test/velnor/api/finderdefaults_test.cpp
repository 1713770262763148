#include "velnor/api/finderdefaults.h"
#include "velnor/platform/posix/cdcacm.h"
#include "velnor/platform/posix/dxx.h"
#include "velnor/platform/posix/pcap.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velnor {
namespace {

constexpr const char* daemonVariable = "LIBVELNOR_USE_PIVOTD";

// Leaves the variable as the test found it.
class DaemonVariableTest : public ::testing::Test {
protected:
	void SetUp() override {
		if (const char* value = std::getenv(daemonVariable))
			saved = value;
	}
	void TearDown() override {
		if (saved)
			setenv(daemonVariable, saved->c_str(), 1);
		else
			unsetenv(daemonVariable);
	}

	// No value removes the variable, while an empty string sets it to empty. The two give opposite
	// choices in the cases below.
	static void set(const std::optional<std::string>& value) {
		if (value)
			setenv(daemonVariable, value->c_str(), 1);
		else
			unsetenv(daemonVariable);
	}

	std::optional<std::string> saved;
};

// The wired choice decides, with stand-ins for the transports' searches.
TEST_F(DaemonVariableTest, ChoosesTheDaemonClientOrTheDirectTransports) {
	struct Case {
		std::optional<std::string> value;
		bool daemon;
	};
	// "10" selects the daemon just as "1" does, so the value is not compared with "1" as a whole.
	// " 1" does not, so a leading blank is not skipped.
	const Case cases[] = {
	    {std::nullopt, true}, {"1", true}, {"10", true}, {"0", false}, {"", false}, {"yes", false}, {" 1", false},
	};
	for (const auto& entry : cases) {
		SCOPED_TRACE(entry.value.value_or("(unset)"));
		set(entry.value);
		std::vector<std::string> asked;
		const auto standIn = [&asked](const char* name) {
			return [&asked, name](std::vector<FoundDevice>&) { asked.push_back(name); };
		};
		// Only the searches are replaced; whatever makes the choice stays as wired. The variable
		// is already set here, before the transports are made and before the search runs.
		DeviceFinder::Transports transports = DefaultFinderTransports();
		transports.daemon = standIn("daemon");
		transports.direct = {standIn("ethernet"), standIn("serial"), standIn("usb")};
		DeviceFinder finder(std::move(transports), {});

		EXPECT_TRUE(finder.findAll().empty());
		const std::vector<std::string> expected =
		    entry.daemon ? std::vector<std::string>{"daemon"} : std::vector<std::string>{"ethernet", "serial", "usb"};
		EXPECT_EQ(asked, expected);
	}
}

TEST(FinderDefaultsTest, DirectTransportsAreRawEthernetThenUSBSerialThenUSB) {
	const auto transports = DefaultFinderTransports();
	using Find = void (*)(std::vector<FoundDevice>&);
	const std::vector<Find> expected = {&PCAP::Find, &CDCACM::Find, &DXX::Find};
	// Has to stop the test on a mismatch, because the loop indexes direct by the expected count.
	ASSERT_EQ(transports.direct.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		// target gives null unless the std::function holds exactly this pointer type, so a
		// transport wrapped in a lambda would fail here even if it called the same search.
		const Find* find = transports.direct[i].target<Find>();
		ASSERT_NE(find, nullptr) << "transport " << i;
		EXPECT_EQ(*find, expected[i]) << "transport " << i;
	}
}

} // namespace
} // namespace velnor

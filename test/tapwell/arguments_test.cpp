/*
 * Checks how the command line is read: find_request() picks the kind of run, and
 * parse_capture_arguments() yields the serial, FIFO and networks, or else an error text. Most
 * tests walk a table of cases and trace the arguments, so that a failure names its case. The
 * network list tests append their options to a base that already has the required ones.
 */
#include "tapwell/arguments.h"

#include <gtest/gtest.h>

namespace {

const std::vector<std::string> capture_base = {"tapwell", "--capture", "--extcap-interface", "SK0001", "--fifo", "f"};

// A set drops order, so the comparisons cover only which 16-bit numbers were chosen.
std::unordered_set<uint16_t> ids(const network_selection& networks) {
	std::unordered_set<uint16_t> numbers;
	for (const auto id : networks)
		numbers.insert(uint16_t(id));
	return numbers;
}

std::vector<std::string> capture_with(std::vector<std::string> extra) {
	std::vector<std::string> args = capture_base;
	args.insert(args.end(), extra.begin(), extra.end());
	return args;
}

} // namespace

// Options match whole and by case, so --Version and --capturex count for nothing. Values of other
// options are not skipped: --extcap-interfaces right after --fifo still decides.
TEST(FindRequest, FirstRequestOptionDecides) {
	const struct {
		std::vector<std::string> args;
		request expected;
	} cases[] = {
	    {{}, request::none},
	    {{"tapwell"}, request::none},
	    {{"tapwell", "--Version", "--version=", "--capturex"}, request::none},
	    {{"tapwell", "--version", "--capture"}, request::version},
	    {{"tapwell", "--capture", "--version"}, request::capture},
	    {{"tapwell", "--fifo", "--extcap-interfaces", "--extcap-config"}, request::interfaces},
	    {{"tapwell", "--extcap-interface", "SK0001", "--extcap-config"}, request::config},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.args));
		EXPECT_EQ(find_request(c.args), c.expected);
	}
}

TEST(ParseCaptureArguments, NetworkListsFillOneSelection) {
	// Numbers keep their low 16 bits: 65537 is 0x10001 and becomes 1, and -1 becomes 0xFFFF.
	// Digits are read up to the first other character, so 12abc gives 12. Different options add to
	// one selection, while repeating an option replaces its earlier list.
	const struct {
		std::vector<std::string> extra;
		std::unordered_set<uint16_t> expected;
	} cases[] = {
	    {{"--can", "1,2,3,"}, {1, 2, 3}},
	    {{"--can", "65537"}, {1}},
	    {{"--can", "-1"}, {0xFFFF}},
	    {{"--can", "7", "--lin", "7"}, {7}},
	    {{"--can", "12abc"}, {12}},
	    {{"--can", " +5"}, {5}},
	    {{"--can", ""}, {}},
	    {{"--can", "9223372036854775807"}, {0xFFFF}},
	    {{"--can", "-9223372036854775808"}, {0}},
	    {{"--ethernet", "1", "--can", "2", "--lin", "3", "--flexray", "4"}, {1, 2, 3, 4}},
	    {{"--can", "1", "--can", "2"}, {2}},
	    {{"--can"}, {}}, // last argument: no value
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.extra));
		std::string error;
		const auto parsed = parse_capture_arguments(capture_with(c.extra), error);
		ASSERT_TRUE(parsed.has_value()) << error;
		EXPECT_EQ(ids(parsed->networks), c.expected);
		EXPECT_EQ(error, "");
	}
}

TEST(ParseCaptureArguments, BadNetworkItemsAreRefused) {
	// One comma may end a list, as in 1,2,3, above, but any other empty item refuses it. The two
	// long numbers lie just outside the signed 64-bit range, whose limits are accepted above.
	const std::vector<std::string> lists[] = {
	    {"--can", "1,,2"},
	    {"--can", ",1"},
	    {"--can", ","},
	    {"--can", "1,2,,"},
	    {"--lin", "x"},
	    {"--flexray", " "},
	    {"--ethernet", "-"},
	    {"--can", "9223372036854775808"},
	    {"--can", "-9223372036854775809"},
	    {"--can", "1", "--lin", "2,?"},
	    {"--can", "1,\nx"},
	};
	for (const auto& list : lists) {
		SCOPED_TRACE(::testing::PrintToString(list));
		std::string error;
		EXPECT_FALSE(parse_capture_arguments(capture_with(list), error).has_value());
		EXPECT_TRUE(error.starts_with("tapwell: --")) << error;
		// The last list has a line break inside an item, and the message must stay on one line
		// even so.
		EXPECT_EQ(error.find('\n'), std::string::npos);
	}
}

TEST(ParseCaptureArguments, ValueIsTheNextArgumentWhateverItIs) {
	std::string error;
	// Each argument is looked at without stepping over values: --can is taken as the FIFO and
	// still acts as an option with the value 5.
	const auto parsed = parse_capture_arguments(
	    {"tapwell", "--capture", "--fifo", "first", "--extcap-interface", "SK0001", "--fifo", "--can", "5", "--fifo"},
	    error);
	ASSERT_TRUE(parsed.has_value()) << error;
	EXPECT_EQ(parsed->serial, "SK0001");
	EXPECT_EQ(parsed->fifo, "--can") << "the later --fifo wins; one in the last place changes nothing";
	EXPECT_EQ(ids(parsed->networks), std::unordered_set<uint16_t>{5});
}

TEST(ParseCaptureArguments, InterfaceAndFifoAreRequired) {
	// An option in the last place has no value and counts as missing, just like one left out.
	const struct {
		std::vector<std::string> args;
		const char* missing;
	} cases[] = {
	    {{"tapwell", "--capture", "--fifo", "f"}, "--extcap-interface"},
	    {{"tapwell", "--capture", "--fifo", "f", "--extcap-interface"}, "--extcap-interface"},
	    {{"tapwell", "--capture", "--extcap-interface", "SK0001"}, "--fifo"},
	    {{"tapwell", "--capture", "--extcap-interface", "SK0001", "--fifo"}, "--fifo"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.args));
		std::string error;
		EXPECT_FALSE(parse_capture_arguments(c.args, error).has_value());
		EXPECT_NE(error.find(c.missing), std::string::npos) << error;
	}
}

/*
 * Checks the text side of the daemon protocol without starting a daemon: splitting replies,
 * reading numbers, accepting endpoints and composing requests. The first three go through tables
 * of inputs and expected results, with a trace naming the row that fails. Requests are compared
 * with their literal text, since that is what the daemon receives. The tests share no state and
 * can run in any order.
 */
#include "velnor/platform/posix/pivotdprotocol.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace PivotdProtocol;
using Pieces = std::vector<std::string>;

TEST(PivotdProtocolTest, SplitKeepsEveryPieceAndTheOneAfterTheLastDelimiter) {
	struct Case {
		const char* text;
		char delimiter;
		Pieces pieces;
	};
	// Two delimiters in "a  b" make three pieces, the middle one empty; neighbouring delimiters
	// are not merged.
	const std::vector<Case> cases = {
	    {"", ' ', {}},
	    {"one", ' ', {"one"}},
	    {"two words", ' ', {"two", "words"}},
	    {"line\n", '\n', {"line", ""}},
	    {"a  b", ' ', {"a", "", "b"}},
	    {" ", ' ', {"", ""}},
	    {"\n\n", '\n', {"", "", ""}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
		EXPECT_EQ(Split(c.text, c.delimiter), c.pieces);
	}
}

TEST(PivotdProtocolTest, NumbersAreTheDigitsAtTheStart) {
	struct Case {
		const char* text;
		std::optional<uint64_t> value;
	};
	// The largest 64-bit value is read; one more gives no value instead of wrapping to 0.
	const std::vector<Case> cases = {
	    {"0", 0},
	    {"2", 2},
	    {"40000", 40000},
	    {"3\n", 3},
	    {"12abc", 12},
	    {"18446744073709551615", UINT64_MAX},
	    {"18446744073709551616", std::nullopt},
	    {"", std::nullopt},
	    {"abc", std::nullopt},
	    {" 5", std::nullopt},
	    {"-5", std::nullopt},
	    {"+5", std::nullopt},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
		EXPECT_EQ(ReadNumber(c.text), c.value);
	}
	EXPECT_EQ(ReadCount(""), 0u);
	EXPECT_EQ(ReadCount("4"), 4u);
	EXPECT_EQ(ReadCount("x"), std::nullopt);
}

TEST(PivotdProtocolTest, EndpointsMustBeLoopbackWithAPortFrom1To65535) {
	struct Case {
		const char* address;
		const char* port;
		bool accepted;
	};
	// 65536 and 4294967296 would both become 0 if cut to 16 bits, so the range must be checked
	// before narrowing. Names such as localhost are not resolved.
	const std::vector<Case> cases = {
	    {"127.0.0.1", "40000", true},  {"127.1.2.3", "1", true},      {"127.0.0.1", "65535", true},
	    {"127.0.0.1", "0", false},     {"127.0.0.1", "65536", false}, {"127.0.0.1", "4294967296", false},
	    {"127.0.0.1", "", false},      {"10.0.0.1", "40000", false},  {"0.0.0.0", "40000", false},
	    {"localhost", "40000", false}, {"127.0.0", "40000", false},   {"", "40000", false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.address) + " " + c.port);
		const auto endpoint = ReadEndpoint(c.address, c.port);
		// Must be fatal: the values below are checked only for rows whose outcome was as expected.
		ASSERT_EQ(endpoint.has_value(), c.accepted);
		if (endpoint) {
			EXPECT_EQ(endpoint->text(), c.address);
			EXPECT_EQ(std::to_string(endpoint->port()), c.port);
			EXPECT_EQ(endpoint->socketAddress().sin_family, AF_INET);
		}
	}
}

TEST(PivotdProtocolTest, RequestsAreTheVersionTextAndTheRequestText) {
	EXPECT_EQ(Datagram(VersionRequest), "2 version");
	EXPECT_EQ(Datagram(LockRequest), "2 lock com 1000");
	EXPECT_EQ(Datagram(CloseRequest("127.0.0.1", 50123)), "2 close 127.0.0.1 50123");
	EXPECT_EQ(Datagram(StoreRequest(0)), "2 store com 0");
	EXPECT_EQ(DiscoveryEndpoint().text(), "127.0.0.1");
	EXPECT_EQ(DiscoveryEndpoint().port(), 26741);
}

} // namespace
} // namespace velnor

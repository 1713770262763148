/*
 * Checks the text that tapwell prints for an extcap host: the encoding of device texts, the header
 * and interface lines, and the config lines built from a list of networks. The line functions are
 * called directly, without a device or a daemon. Expected lines are written out in full, apart
 * from the help URL, so a changed field, order or escape fails the comparison.
 */
#include "tapwell/extcaplines.h"
#include "tapwell/helpurl.h"

#include <gtest/gtest.h>

namespace {

using NetID = velnor::Network::NetID;

TEST(ExtcapText, DeviceTextsCannotBreakTheLine) {
	const struct {
		// A std::string rather than a C string, so that the case with a zero byte keeps all three
		// of its bytes.
		std::string text;
		std::string encoded;
	} cases[] = {
	    {"K30001", "K30001"},
	    {"ArvexKIRO3 K30001", "ArvexKIRO3 K30001"},
	    {"a}{b", "a%7D%7Bb"},
	    {"x\ny", "x%0Ay"},
	    {"x\ry\tz", "x%0Dy%09z"},
	    {std::string("a\0b", 3), "a%00b"},
	    {"50%", "50%25"},
	    {"%7D", "%257D"}, // the encoded form of "}" stays apart from it
	    {"\x7F\x80\xFF", "%7F%80%FF"},
	    {"", ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.encoded);
		EXPECT_EQ(extcap_text(c.text), c.encoded);
	}
}

TEST(ExtcapLines, HeaderAndInterfaceLines) {
	EXPECT_EQ(extcap_header_line(), std::string("extcap {version=1.0}{help=") + tapwell_help_url + "}");
	EXPECT_EQ(extcap_interface_line("K30001", "ArvexKIRO3 K30001"),
	          "interface {value=K30001}{display=ArvexKIRO3 K30001}");
	// Value and display text are both encoded, so the braces and the newline in them cannot end a
	// field or the line early.
	EXPECT_EQ(extcap_interface_line("K3}\n", "Box {K3}\n"), "interface {value=K3%7D%0A}{display=Box %7BK3%7D%0A}");
}

TEST(ExtcapLines, ConfigOffersEveryCapturedNetwork) {
	const std::vector<velnor::Network> networks = {NetID::DWCAN_01, NetID::LIN_01,      NetID::AE_01,
	                                               NetID::DWCAN_02, NetID::ETHERNET_01, NetID::FLEXRAY_01A,
	                                               NetID::I2C_01,   NetID::ARVEX};
	// The four arg lines come first, then the values in the order of the networks passed in, not
	// grouped by bus. {arg=N} ties a value to the arg line with that number, so LIN 01 belongs to
	// arg 2. I2C_01 and ARVEX get no line.
	const std::vector<std::string> expected = {
	    "arg {number=0}{call=--ethernet}{display=}{type=multicheck}{group=Ethernet}",
	    "arg {number=1}{call=--can}{display=}{type=multicheck}{group=CAN}",
	    "arg {number=2}{call=--lin}{display=}{type=multicheck}{group=LIN}",
	    "arg {number=3}{call=--flexray}{display=}{type=multicheck}{group=FlexRay}",
	    "value {arg=1}{value=1}{display=DW CAN 01}{default=true}{enabled=true}",
	    "value {arg=2}{value=16}{display=LIN 01}{default=true}{enabled=true}",
	    // The capture writes Automotive Ethernet as Ethernet; once a selection
	    // is given only what was offered is captured, so it is offered there.
	    "value {arg=0}{value=17}{display=AE 01}{default=true}{enabled=true}",
	    "value {arg=1}{value=42}{display=DW CAN 02}{default=true}{enabled=true}",
	    "value {arg=0}{value=93}{display=Ethernet 01}{default=true}{enabled=true}",
	    "value {arg=3}{value=80}{display=FlexRay 01A}{default=true}{enabled=true}",
	};
	EXPECT_EQ(extcap_config_lines(networks), expected);
	EXPECT_EQ(extcap_config_lines({}).size(), 4u);
}

} // namespace

/*
 * Builds the text of the extcap answers and returns it as strings; printing is left to the caller.
 * Configuration lines come in two linked kinds: an argument line carries a number, and a value
 * line names that number to appear under it. Text that comes from a device goes through the
 * percent-encoder before it is placed between braces, because a raw brace would end the field
 * early.
 */
#include "tapwell/extcaplines.h"

#include "tapwell/helpurl.h"

#include <fmt/format.h>
#include <optional>

namespace {

bool needs_encoding(unsigned char c) {
	return c < 0x20 || c >= 0x7F || c == '{' || c == '}' || c == '%';
}

// The number stands twice, here and inside the line's text. Both must agree, since value lines are
// built from this one and matched to the argument by the other.
struct extcap_argument {
	int number;
	const char* line;
};

constexpr extcap_argument ethernet_argument{
    0, "arg {number=0}{call=--ethernet}{display=}{type=multicheck}{group=Ethernet}"};
constexpr extcap_argument can_argument{1, "arg {number=1}{call=--can}{display=}{type=multicheck}{group=CAN}"};
constexpr extcap_argument lin_argument{2, "arg {number=2}{call=--lin}{display=}{type=multicheck}{group=LIN}"};
constexpr extcap_argument flexray_argument{3,
                                           "arg {number=3}{call=--flexray}{display=}{type=multicheck}{group=FlexRay}"};

// Automotive Ethernet networks are offered under "--ethernet": the capture
// writes them as Ethernet and, once a selection is given, writes only what was
// selected, so a network without a value line could never be captured.
std::optional<int> argument_of(velnor::Network::Type type) {
	switch (type) {
		case velnor::Network::Type::Ethernet:
		case velnor::Network::Type::AutomotiveEthernet:
			return ethernet_argument.number;
		case velnor::Network::Type::CAN:
			return can_argument.number;
		case velnor::Network::Type::LIN:
			return lin_argument.number;
		case velnor::Network::Type::FlexRay:
			return flexray_argument.number;
		default:
			return std::nullopt;
	}
}

} // namespace

std::string extcap_text(std::string_view text) {
	std::string encoded;
	encoded.reserve(text.size());
	for (const char c : text) {
		// Through unsigned char a byte such as 0xC3 stays 195 and encodes as "%C3". As a signed
		// char it would be negative and compare wrongly. "a{b" becomes "a%7Bb" and "5%" becomes
		// "5%25".
		const auto byte = static_cast<unsigned char>(c);
		if (needs_encoding(byte))
			encoded += fmt::format("%{:02X}", byte);
		else
			encoded += c;
	}
	return encoded;
}

std::string extcap_header_line() {
	// Doubled braces are fmt's escape for literal ones; the single pair is the placeholder.
	return fmt::format("extcap {{version=1.0}}{{help={}}}", tapwell_help_url);
}

std::string extcap_dlt_line() {
	return "dlt {number=147}{name=tapwell}{display=Vehicle networks (link type per network)}";
}

std::string extcap_interface_line(std::string_view serial, std::string_view description) {
	return fmt::format("interface {{value={}}}{{display={}}}", extcap_text(serial), extcap_text(description));
}

std::vector<std::string> extcap_config_lines(const std::vector<velnor::Network>& networks) {
	std::vector<std::string> lines;
	for (const auto& argument : {ethernet_argument, can_argument, lin_argument, flexray_argument})
		lines.emplace_back(argument.line);
	for (const auto& network : networks) {
		// A network of a type that no argument covers gets no line, as a value without an argument
		// would have nowhere to appear.
		const auto argument = argument_of(network.getType());
		if (!argument)
			continue;
		// The NetID goes out as a plain number, so a LIN network with NetID 5 starts "value
		// {arg=2}{value=5}". The display name is for the user and is encoded.
		lines.push_back(fmt::format("value {{arg={}}}{{value={}}}{{display={}}}{{default=true}}{{enabled=true}}",
		                            *argument, static_cast<uint16_t>(network.getNetID()),
		                            extcap_text(velnor::Network::GetDisplayNameOfNetID(network.getNetID()))));
	}
	return lines;
}

#pragma once

#include "velnor/communication/message/network.h"

#include <string>
#include <string_view>
#include <vector>

// The lines of the extcap answers. Each line is one {key=value} record list
// that Wireshark splits at braces and ends at the newline, so texts that come
// from a device pass through extcap_text first.

// Percent-encodes every byte that could end a field or the line, or that is
// not printable ASCII: braces, control characters, bytes from 0x7F on, and the
// percent sign itself, so that the encoding stays reversible and two
// different texts never give the same field. Ordinary serial numbers and
// product names come out unchanged.
std::string extcap_text(std::string_view text);

std::string extcap_header_line();

// The answer to "--extcap-dlts". Each network of a device comes as a pcapng
// interface with its own link type, so the one link type named here is the
// one reserved for "depends on the stream".
std::string extcap_dlt_line();

// `serial` and `description` as the device gives them; both are encoded.
std::string extcap_interface_line(std::string_view serial, std::string_view description);

// The four argument lines, then one value line per network that one of the
// arguments selects, in the order of `networks`.
std::vector<std::string> extcap_config_lines(const std::vector<velnor::Network>& networks);

/*
 * Builds the replies of a simulated device and parses the protobuf requests sent to it. Plain
 * replies start with their command byte or fixed fields, while extended ones collect a body and
 * pass it to extendedReply(), which adds id and length. The protobuf part rests on appendVarint()
 * and readVarint(): forEachField() walks a message and hands each field to a callback, and
 * encodeNetworkMutex() writes the fields that parseNetworkMutex() reads. Parsers return nothing
 * for malformed input, and fixed-width integers are written low byte first.
 */
#include "test/doubles/simreplies.h"

namespace velnor::sim {

namespace {

void appendU16(std::vector<uint8_t>& out, uint16_t value) {
	out.push_back(static_cast<uint8_t>(value & 0xFF));
	out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
	for (int i = 0; i < 4; i++)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool isDigit(char c) {
	return c >= '0' && c <= '9';
}

// Upper and lower case letters count the same; -1 marks a character that is no digit.
int base36Digit(char c) {
	if (isDigit(c))
		return c - '0';
	if (c >= 'A' && c <= 'Z')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 10;
	return -1;
}

} // namespace

// Turns a serial number text into its number, with 0 for text that fits neither form. Text
// starting with two digits, or a single digit alone, is decimal up to the first other character,
// so "12AB" gives 12. Anything else must be exactly six base-36 characters: "A00000" gives 10 *
// 36^5 = 604661760.
uint32_t serialNumberFromText(const std::string& serial) {
	const bool numeric =
	    serial.size() == 1 ? isDigit(serial[0]) : serial.size() >= 2 && isDigit(serial[0]) && isDigit(serial[1]);
	if (numeric) {
		uint64_t value = 0;
		for (char c : serial) {
			if (!isDigit(c))
				break;
			value = value * 10 + static_cast<uint64_t>(c - '0');
			// Checked after each digit, so the sum stays small however long the text is;
			// 2147483648 already gives 0.
			if (value > 0x7FFFFFFF)
				return 0;
		}
		return static_cast<uint32_t>(value);
	}
	if (serial.size() != 6)
		return 0;
	// Six base-36 digits reach at most 36^6 - 1 = 2176782335, which fits in 32 bits.
	uint32_t value = 0;
	for (char c : serial) {
		const int digit = base36Digit(c);
		if (digit < 0)
			return 0;
		value = value * 36 + static_cast<uint32_t>(digit);
	}
	return value;
}

std::vector<uint8_t> main51Reply(uint8_t commandByte, const std::vector<uint8_t>& data) {
	std::vector<uint8_t> out{commandByte};
	out.insert(out.end(), data.begin(), data.end());
	return out;
}

std::vector<uint8_t> serialNumberReply(uint32_t serial, const std::optional<std::array<uint8_t, 6>>& mac,
                                       const std::optional<std::array<uint8_t, 16>>& boardSerial) {
	std::vector<uint8_t> out{command::RequestSerialNumber};
	appendU32(out, serial);
	appendU32(out, 0); // the host reads a u64 and keeps its low half
	// A board serial without a MAC address gets six zero bytes before it, so it starts at byte 15
	// in either case.
	if (mac || boardSerial) {
		const std::array<uint8_t, 6> macBytes = mac.value_or(std::array<uint8_t, 6>{});
		out.insert(out.end(), macBytes.begin(), macBytes.end());
	}
	if (boardSerial)
		out.insert(out.end(), boardSerial->begin(), boardSerial->end());
	return out;
}

std::vector<uint8_t> mainVersionReply(AppVersion version) {
	return {command::GetMainVersion, version.major, version.minor};
}

std::vector<uint8_t> secondaryVersionsReply(const std::vector<std::optional<AppVersion>>& versions) {
	std::vector<uint8_t> out{command::GetSecondaryVersion};
	// An absent version still takes three bytes, so the position in the reply matches the index in
	// the list.
	for (const auto& version : versions) {
		if (version)
			out.insert(out.end(), {0x01, version->major, version->minor});
		else
			out.insert(out.end(), {0x00, 0x00, 0x00});
	}
	return out;
}

std::vector<uint8_t> hardwareInfoReply(const HardwareInfoFields& fields) {
	std::vector<uint8_t> out{command::GetHardwareInfo, fields.replyByte1};
	appendU32(out, fields.replyWord2);
	out.insert(out.end(),
	           {fields.replyByte6, fields.replyByte7, fields.replyByte8, fields.revisionMajor, fields.revisionMinor});
	return out;
}

std::vector<uint8_t> logicalDiskInfoReply(const LogicalDiskInfoFields& fields) {
	std::vector<uint8_t> out;
	appendU16(out, fields.connected);
	appendU32(out, fields.replyWord2);
	appendU32(out, fields.replyWord6);
	appendU32(out, fields.replyWord10);
	return out;
}

std::vector<uint8_t> settingsReply(uint8_t resultCode, const std::vector<uint8_t>& image) {
	// The image starts at byte 10; the nine bytes after the result code stay zero.
	std::vector<uint8_t> out(10, 0);
	out[0] = resultCode;
	out.insert(out.end(), image.begin(), image.end());
	return out;
}

std::vector<uint8_t> makeSettingsImage(const std::vector<uint8_t>& structure, uint16_t version) {
	std::vector<uint8_t> out;
	appendU16(out, version);
	// Four zero bytes separate the version from the structure, which therefore begins at byte 6.
	out.insert(out.end(), 4, 0x00);
	out.insert(out.end(), structure.begin(), structure.end());
	return out;
}

std::vector<uint8_t> extendedReply(uint16_t id, const std::vector<uint8_t>& body) {
	std::vector<uint8_t> out;
	appendU16(out, id);
	// The length counts the body alone, without the four bytes of id and length.
	appendU16(out, static_cast<uint16_t>(body.size()));
	out.insert(out.end(), body.begin(), body.end());
	return out;
}

std::vector<uint8_t> genericReturnReply(uint16_t answeredCommand, int32_t returnCode) {
	std::vector<uint8_t> body;
	appendU16(body, answeredCommand);
	// Negative codes go out in two's complement: -1 becomes four bytes of 0xFF.
	appendU32(body, static_cast<uint32_t>(returnCode));
	return extendedReply(extended::GenericReturn, body);
}

std::vector<uint8_t> componentVersionsReply(const std::vector<ComponentVersionEntry>& entries) {
	std::vector<uint8_t> body;
	appendU16(body, static_cast<uint16_t>(entries.size()));
	for (const auto& entry : entries) {
		// Every entry takes 16 bytes, these four and three 32-bit words, whether it is valid or
		// not.
		body.insert(body.end(),
		            {static_cast<uint8_t>(entry.valid ? 1 : 0), entry.entryByte1, entry.entryByte2, entry.entryByte3});
		appendU32(body, entry.identifier);
		appendU32(body, entry.version);
		appendU32(body, entry.entryWord12);
	}
	return extendedReply(extended::GetComponentVersions, body);
}

std::vector<uint8_t> liveDataResultReply(uint32_t handle, uint32_t answeredCommand, uint32_t status) {
	std::vector<uint8_t> body;
	// The version comes first, as in the value records of LiveDataTable, but the second word is 0
	// here and 3 there.
	appendU32(body, 1);
	appendU32(body, 0);
	appendU32(body, handle);
	appendU32(body, answeredCommand);
	appendU32(body, status);
	return extendedReply(extended::LiveData, body);
}

namespace proto {

namespace {

// The protobuf wire types. The group markers 3 and 4 are not listed, so forEachField() rejects
// them.
enum WireType : uint8_t { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };

void appendTag(std::vector<uint8_t>& out, uint32_t field, WireType type) {
	// The low three bits carry the wire type: field 1, length-delimited, is (1 << 3) | 2 = 0x0A.
	appendVarint(out, (uint64_t(field) << 3) | type);
}

void appendVarintField(std::vector<uint8_t>& out, uint32_t field, uint64_t value) {
	appendTag(out, field, Varint);
	appendVarint(out, value);
}

// Calls `onField(number, type, varintValue, lengthDelimitedBytes)` for every
// field; false when the message does not parse.
template <typename OnField>
bool forEachField(const std::vector<uint8_t>& message, OnField onField) {
	size_t at = 0;
	while (at < message.size()) {
		const auto tag = readVarint(message, at);
		// Protobuf does not allow field number 0, so such a tag means the message is malformed.
		if (!tag || (*tag >> 3) == 0)
			return false;
		const uint32_t field = static_cast<uint32_t>(*tag >> 3);
		const auto type = static_cast<uint8_t>(*tag & 0x07);
		uint64_t value = 0;
		std::vector<uint8_t> bytes;
		switch (type) {
			case Varint: {
				const auto v = readVarint(message, at);
				if (!v)
					return false;
				value = *v;
				break;
			}
			case LengthDelimited: {
				const auto length = readVarint(message, at);
				// Comparing with the bytes left, instead of adding the length to `at`, keeps a
				// huge length from overflowing. The subtraction cannot wrap because readVarint()
				// leaves `at` within the message.
				if (!length || *length > message.size() - at)
					return false;
				bytes.assign(message.begin() + static_cast<std::ptrdiff_t>(at),
				             message.begin() + static_cast<std::ptrdiff_t>(at + *length));
				at += *length;
				break;
			}
			// Fixed-width values are stepped over, not decoded: the callback sees the field with
			// value 0 and no bytes.
			case Fixed64:
			case Fixed32: {
				const size_t width = type == Fixed64 ? 8 : 4;
				if (width > message.size() - at)
					return false;
				at += width;
				break;
			}
			default:
				return false;
		}
		// Fields are delivered as they are read, so a callback may have run several times before a
		// later error returns false. Callers must then drop what they gathered.
		onField(field, type, value, bytes);
	}
	return true;
}

// [varint h][header][varint m][body] of a reply. Unlike a request, a reply
// carries the body length even for an empty body: the host reads it.
std::vector<uint8_t> protobufPayload(uint32_t protoId, const std::vector<uint8_t>& body) {
	std::vector<uint8_t> header;
	appendVarintField(header, 1, protoId);
	appendVarintField(header, 2, 1); // version
	std::vector<uint8_t> payload;
	// The header's size has to come before it, so the header is built in a buffer of its own
	// first.
	appendVarint(payload, header.size());
	payload.insert(payload.end(), header.begin(), header.end());
	appendVarint(payload, body.size());
	payload.insert(payload.end(), body.begin(), body.end());
	return payload;
}

} // namespace

void appendVarint(std::vector<uint8_t>& out, uint64_t value) {
	// Seven bits per byte, lowest group first, with 0x80 on every byte but the last: 300 becomes
	// 0xAC 0x02.
	while (value >= 0x80) {
		out.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
		value >>= 7;
	}
	out.push_back(static_cast<uint8_t>(value));
}

// Advances `at` past the bytes it reads, also when it fails, so the position is only useful after
// a success.
std::optional<uint64_t> readVarint(const std::vector<uint8_t>& bytes, size_t& at) {
	uint64_t value = 0;
	// Ten bytes are the most a 64-bit value needs; if the tenth still announces another, the
	// varint is refused.
	for (int shift = 0; shift < 70; shift += 7) {
		if (at >= bytes.size())
			return std::nullopt;
		const uint8_t byte = bytes[at++];
		value |= uint64_t(byte & 0x7F) << shift;
		if ((byte & 0x80) == 0)
			return value;
	}
	return std::nullopt;
}

std::optional<Request> parseRequest(const std::vector<uint8_t>& payload) {
	size_t at = 0;
	const auto headerLength = readVarint(payload, at);
	if (!headerLength || *headerLength > payload.size() - at)
		return std::nullopt;
	const std::vector<uint8_t> header(payload.begin() + static_cast<std::ptrdiff_t>(at),
	                                  payload.begin() + static_cast<std::ptrdiff_t>(at + *headerLength));
	at += *headerLength;
	Request request;
	// Takes the fields by number alone, without looking at the wire type, and ignores the others,
	// including the version.
	const bool parsed = forEachField(header, [&request](uint32_t field, uint8_t, uint64_t value, const auto&) {
		if (field == 1)
			request.protoId = static_cast<uint32_t>(value);
		else if (field == 3)
			request.apiCommand = static_cast<uint32_t>(value);
	});
	if (!parsed)
		return std::nullopt;
	// A request may end right after its header, in which case no body length is expected. Bytes
	// after the stated body are ignored.
	if (at < payload.size()) {
		const auto bodyLength = readVarint(payload, at);
		if (!bodyLength || *bodyLength > payload.size() - at)
			return std::nullopt;
		request.body.assign(payload.begin() + static_cast<std::ptrdiff_t>(at),
		                    payload.begin() + static_cast<std::ptrdiff_t>(at + *bodyLength));
	}
	return request;
}

std::optional<NetworkMutexFields> parseNetworkMutex(const std::vector<uint8_t>& body) {
	NetworkMutexFields fields;
	bool packedOk = true;
	const bool parsed =
	    forEachField(body, [&](uint32_t field, uint8_t type, uint64_t value, const std::vector<uint8_t>& bytes) {
		    const auto value32 = static_cast<uint32_t>(value);
		    switch (field) {
			    case 1:
				    // Protobuf allows repeated numbers packed into one field or sent one per
				    // field; both forms add to the same list.
				    if (type == LengthDelimited) {
					    size_t at = 0;
					    while (at < bytes.size()) {
						    const auto id = readVarint(bytes, at);
						    if (!id) {
							    // The callback cannot return an error and the break leaves only
							    // the inner loop, so this flag carries the failure out.
							    packedOk = false;
							    break;
						    }
						    fields.networks.push_back(static_cast<uint16_t>(*id));
					    }
				    } else {
					    fields.networks.push_back(static_cast<uint16_t>(value));
				    }
				    break;
			    case 2:
				    fields.clientId = value32;
				    break;
			    case 3:
				    fields.priority = value32;
				    break;
			    case 4:
				    fields.ttl = value32;
				    break;
			    case 5:
				    fields.type = value32;
				    break;
			    case 6:
				    fields.global = value != 0;
				    break;
			    case 7:
				    fields.release = value != 0;
				    break;
			    case 8:
				    fields.event = value32;
				    break;
			    default:
				    break;
		    }
	    });
	if (!parsed || !packedOk)
		return std::nullopt;
	return fields;
}

std::vector<uint8_t> encodeNetworkMutex(const NetworkMutexFields& fields) {
	std::vector<uint8_t> out;
	if (!fields.networks.empty()) {
		// Packed first because the byte length precedes the ids: networks 1 and 300 become 0x0A
		// 0x03 0x01 0xAC 0x02.
		std::vector<uint8_t> packed;
		for (uint16_t id : fields.networks)
			appendVarint(packed, id);
		appendTag(out, 1, LengthDelimited);
		appendVarint(out, packed.size());
		out.insert(out.end(), packed.begin(), packed.end());
	}
	// Optional numbers are written whenever they are set, even to 0, so a release event with value
	// 0 still reaches the host. The two booleans are written only when true.
	if (fields.clientId)
		appendVarintField(out, 2, *fields.clientId);
	if (fields.priority)
		appendVarintField(out, 3, *fields.priority);
	if (fields.ttl)
		appendVarintField(out, 4, *fields.ttl);
	if (fields.type)
		appendVarintField(out, 5, *fields.type);
	if (fields.global)
		appendVarintField(out, 6, 1);
	if (fields.release)
		appendVarintField(out, 7, 1);
	if (fields.event)
		appendVarintField(out, 8, *fields.event);
	return out;
}

std::vector<uint8_t> clientIdReply(std::optional<uint32_t> clientId) {
	std::vector<uint8_t> body;
	// Without an id the body stays empty, but protobufPayload() still writes its length of 0.
	if (clientId)
		appendVarintField(body, 1, *clientId);
	return extendedReply(extended::ProtobufAPI, protobufPayload(ProtoIdGetClientId, body));
}

std::vector<uint8_t> networkMutexReply(const NetworkMutexFields& fields) {
	return extendedReply(extended::ProtobufAPI, protobufPayload(ProtoIdNetworkMutex, encodeNetworkMutex(fields)));
}

} // namespace proto

} // namespace velnor::sim

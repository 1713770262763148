#include "velnor/communication/message/protobufpart.h"

#include "velnor/communication/message/varint.h"

#include <limits>

namespace velnor {

bool ParseDelimitedPart(std::span<const uint8_t> bytes, size_t& offset, google::protobuf::MessageLite& message) {
	size_t cursor = offset;
	const auto part = Varint::ReadDelimited(bytes, cursor);
	// The parser takes an int size; a varint may announce more than that.
	if (!part || part->size() > static_cast<size_t>(std::numeric_limits<int>::max()))
		return false;
	if (!message.ParseFromArray(part->data(), static_cast<int>(part->size())))
		return false;
	offset = cursor;
	return true;
}

} // namespace velnor

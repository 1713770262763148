#pragma once

#include <cstddef>
#include <cstdint>
#include <google/protobuf/message_lite.h>
#include <span>

namespace velnor {

// Parses the [varint length][message] part at offset and moves offset past
// it. False, with offset unchanged, when the length runs past the bytes or the
// part does not parse.
bool ParseDelimitedPart(std::span<const uint8_t> bytes, size_t& offset, google::protobuf::MessageLite& message);

} // namespace velnor

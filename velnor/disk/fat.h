#pragma once

#include "velnor/api/event.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace velnor::Disk {

// Reads `amount` bytes at a byte position of the card into the buffer; the
// count read, or empty on failure.
using CardReadFunction = std::function<std::optional<uint64_t>(uint64_t position, uint8_t* into, uint64_t amount)>;

// The byte position on the card, read through `read`, where the data of the
// log file "0:\LOG_DATA.ZYL" of its FAT volume begins: the file's first
// cluster. Callers read the file as stored contiguously from there, so a
// file that is not is refused: empty, reported through `report` as
// ZylLogFileNotContiguous. Empty, without an event of its own, when there is
// no FAT volume, no such file, or the file is empty (it has no cluster).
//
// One lookup at a time in the process; `read` runs on the calling thread.
std::optional<uint64_t> FindZylInFAT(CardReadFunction read, const EventReporter& report);

} // namespace velnor::Disk

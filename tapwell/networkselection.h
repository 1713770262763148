#pragma once

#include <cstdint>
#include <unordered_set>

// The network ids (16-bit, as the device protocol numbers its networks)
// chosen on the command line; which option named an id is not kept.
using network_selection = std::unordered_set<uint16_t>;

#pragma once

#include <unordered_set>

#include "velnor/communication/message/network.h"

// The networks chosen on the command line; which option named an id is not
// kept.
using network_selection = std::unordered_set<velnor::Network::NetID>;

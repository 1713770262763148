#pragma once

#include "velnor/communication/message/network.h"

#include <unordered_set>

// The networks chosen on the command line; which option named an id is not
// kept.
using network_selection = std::unordered_set<velnor::Network::NetID>;

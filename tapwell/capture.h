#pragma once

#include "tapwell/networkselection.h"

#include <string>

// Captures every frame of the device with serial number `serial` into the
// FIFO at `fifo` until SIGINT or SIGTERM; false when the capture could not
// run.
bool capture(const std::string& serial, const network_selection& networks, const std::string& fifo);

#pragma once

// Prints the extcap interface list: the header line and one line per device.
void interfaces();

#pragma once

// Printed for "--version" and written as the application name into the
// pcapng section header.
inline constexpr char tapwell_version[] = "tapwell version 26.2.1";

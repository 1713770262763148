/*
 * Prepares and compares termios values in memory only; applying them to a terminal is left to the
 * caller.
 */
#include "velnor/platform/posix/terminalsettings.h"

#include <algorithm>
#include <iterator>

namespace velnor::TerminalSettings {

void MakeRaw(termios& settings) {
	settings.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
	settings.c_oflag &= ~tcflag_t(OPOST);
	settings.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
	settings.c_cflag |= CS8 | CREAD | CLOCAL;
	settings.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
	// VTIME is in tenths of a second. With VMIN 0 a read returns at the first bytes or after 0.1 s
	// with none, so a result of 0 means silence here. Both apply only with ICANON off.
	settings.c_cc[VTIME] = 1;
	settings.c_cc[VMIN] = 0;
}

bool Same(const termios& one, const termios& other) {
	return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag && one.c_cflag == other.c_cflag &&
	       one.c_lflag == other.c_lflag && one.c_line == other.c_line &&
	       std::equal(std::begin(one.c_cc), std::end(one.c_cc), std::begin(other.c_cc)) &&
	       ::cfgetispeed(&one) == ::cfgetispeed(&other) && ::cfgetospeed(&one) == ::cfgetospeed(&other);
}

} // namespace velnor::TerminalSettings

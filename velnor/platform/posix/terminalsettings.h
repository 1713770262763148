#pragma once

#include <termios.h>

namespace velnor::TerminalSettings {

// Raw bytes both ways: no translation, no flow control, no echo, no signals;
// reads return what arrived within 0.1 s. The baud rate stays as it was.
void MakeRaw(termios& settings);

// Field by field: termios has padding and bytes that no call sets, so two
// equal settings may differ as a whole.
bool Same(const termios& one, const termios& other);

} // namespace velnor::TerminalSettings

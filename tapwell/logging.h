#pragma once

// Hands "SPDLOG_LEVEL", when set and not empty, to spdlog's level loader.
// Runs before any logger of the program exists so that its levels also apply
// to the log file's logger.
void load_log_levels();

// With "TAPWELL_LOGFILE_PATH" set: makes a rotating log file there the
// default logger and copies every library event into it. Without it no
// event is logged, and the console logger writes to standard error only when
// "SPDLOG_LEVEL" asks for levels; otherwise it is off.
void init_logging();

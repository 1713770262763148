#include "tapwell/logging.h"

#include "velnor/api/eventmanager.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <string>

namespace {

constexpr size_t log_file_size = 4 * 1024 * 1024;
constexpr size_t log_file_count = 3;

spdlog::level::level_enum level_for(velnor::APIEvent::Severity severity) {
	switch (severity) {
		case velnor::APIEvent::Severity::Warning:
			return spdlog::level::warn;
		case velnor::APIEvent::Severity::Error:
			return spdlog::level::err;
		case velnor::APIEvent::Severity::Info:
			return spdlog::level::info;
		case velnor::APIEvent::Severity::Any:
			break;
	}
	return spdlog::level::trace;
}

const char* log_levels() {
	const char* levels = std::getenv("SPDLOG_LEVEL");
	return levels != nullptr && *levels != '\0' ? levels : nullptr;
}

} // namespace

void load_log_levels() {
	if (const char* levels = log_levels())
		spdlog::cfg::helpers::load_levels(levels);
}

void init_logging() {
	static const char* const path = std::getenv("TAPWELL_LOGFILE_PATH");
	if (path == nullptr) {
		// Wireshark shows all of standard error in its dialog: unless log
		// levels were asked for, it carries only the program's own one-line
		// reasons, not log lines that repeat them.
		if (log_levels() == nullptr) {
			spdlog::default_logger()->set_level(spdlog::level::off);
			return;
		}
		// Standard output is Wireshark's channel for the extcap answers: the
		// console log goes beside it. Still spdlog's default logger, with its
		// levels, only writing elsewhere.
		spdlog::default_logger()->sinks() = {std::make_shared<spdlog::sinks::stderr_color_sink_mt>()};
		return;
	}
	try {
		auto logger = spdlog::rotating_logger_mt("tapwell", path, log_file_size, log_file_count, false);
		spdlog::set_default_logger(logger);
		// The callback holds the logger itself: library threads may report
		// while spdlog's registry is torn down at exit, and the event manager
		// outlives it.
		velnor::EventManager::GetInstance().addEventCallback(velnor::EventCallback(
		    [logger](std::shared_ptr<velnor::APIEvent> event) {
			    logger->log(level_for(event->getSeverity()), "libvelnor: {}", event->describe());
		    },
		    velnor::EventFilter()));
	} catch (const spdlog::spdlog_ex& error) {
		std::cerr << "failed to initialize logging " << error.what() << '\n';
	}
}

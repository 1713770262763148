#pragma once

#include <functional>
#include <thread>

// SIGINT and SIGTERM, taken by a thread of their own. The two signals are
// blocked in the thread that makes this object and so in every thread started
// after it (the library's included); the waiting thread takes them with
// sigwait, so that what a stop does runs in ordinary thread context instead
// of a signal handler. Make it first thing in main, before any other thread
// exists, and keep it for the whole run.
class stop_signals {
public:
	stop_signals();
	~stop_signals();
	stop_signals(const stop_signals&) = delete;
	stop_signals& operator=(const stop_signals&) = delete;

	// While a handler is set, each stop signal calls it on the waiting thread;
	// it must return promptly. Without one, a stop signal has its usual effect
	// and ends the process. An empty function removes the handler.
	static void set_handler(std::function<void()> handler);

private:
	std::thread waiter;
};

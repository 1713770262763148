#include "tapwell/stopsignals.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <pthread.h>

namespace {

std::mutex handler_mutex;
std::function<void()> stop_handler;
std::atomic<bool> quitting{false};
struct sigaction original_interrupt;
struct sigaction original_terminate;

sigset_t stop_set() {
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGINT);
	sigaddset(&set, SIGTERM);
	return set;
}

// Never runs: the signals stay blocked in every thread. It is installed
// because a signal whose disposition is "ignore" (as for SIGINT in a
// background job) is discarded before sigwait could take it.
void unused_handler(int) {}

// What the signal would have done without this class: restore the original
// disposition and let the signal take effect on this thread.
void default_effect(int signal_number) {
	const struct sigaction& original = signal_number == SIGINT ? original_interrupt : original_terminate;
	if (original.sa_handler == SIG_IGN)
		return;
	struct sigaction fallback {};
	fallback.sa_handler = SIG_DFL;
	sigaction(signal_number, &fallback, nullptr);
	sigset_t one;
	sigemptyset(&one);
	sigaddset(&one, signal_number);
	pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
	raise(signal_number);
}

void wait_for_stops() {
	const sigset_t set = stop_set();
	while (true) {
		int signal_number = 0;
		if (sigwait(&set, &signal_number) != 0)
			continue;
		if (quitting)
			return;
		std::function<void()> handler;
		{
			std::lock_guard lock(handler_mutex);
			handler = stop_handler;
		}
		if (handler)
			handler();
		else
			default_effect(signal_number);
	}
}

} // namespace

stop_signals::stop_signals() {
	const sigset_t set = stop_set();
	pthread_sigmask(SIG_BLOCK, &set, nullptr);
	struct sigaction taken {};
	taken.sa_handler = unused_handler;
	sigemptyset(&taken.sa_mask);
	sigaction(SIGINT, &taken, &original_interrupt);
	sigaction(SIGTERM, &taken, &original_terminate);
	waiter = std::thread(wait_for_stops);
}

stop_signals::~stop_signals() {
	quitting = true;
	pthread_kill(waiter.native_handle(), SIGTERM);
	waiter.join();
	set_handler({});
}

void stop_signals::set_handler(std::function<void()> handler) {
	std::lock_guard lock(handler_mutex);
	stop_handler = std::move(handler);
}

/*
 * Writes a byte stream to a FIFO or plain file through a non-blocking descriptor. Because no call
 * blocks for long, waiting is done in short rounds: opening retries until a reader appears, and
 * writing polls until there is room, each round checking whether to stop. The give-up deadline is
 * atomic, so another thread can set it while a write is waiting. Writing needs a successful open
 * first; without a descriptor it reports the reader as gone.
 */
#include "tapwell/fifooutput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto reader_poll_interval = std::chrono::milliseconds(20);
// Nothing wakes a poll when the deadline is set, so this bounds how late a waiting write notices
// it: about 50 ms.
constexpr int write_poll_ms = 50;

} // namespace

fifo_output::~fifo_output() {
	close();
}

fifo_output::open_result fifo_output::open(const std::string& path, const std::function<bool()>& stop_requested,
                                           std::chrono::milliseconds reader_wait) {
	const auto deadline = std::chrono::steady_clock::now() + reader_wait;
	while (true) {
		// Non-blocking, a FIFO without a reader fails with ENXIO instead of
		// blocking the open where no stop could reach it.
		fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
		if (fd >= 0)
			return open_result::opened;
		if (errno == EINTR)
			continue;
		if (errno != ENXIO) {
			error_text = std::strerror(errno);
			return open_result::failed;
		}
		// Asked before the deadline is checked, so a stop that coincides with the timeout counts
		// as a stop and not as a failure.
		if (stop_requested())
			return open_result::stopped;
		if (std::chrono::steady_clock::now() >= deadline) {
			error_text = fmt::format("no reader opened it within {:g} s", double(reader_wait.count()) / 1000);
			return open_result::failed;
		}
		std::this_thread::sleep_for(reader_poll_interval);
	}
}

bool fifo_output::should_give_up() const {
	// The deadline starts at the largest tick value, so this stays false until give_up_after has
	// been called.
	return std::chrono::steady_clock::now().time_since_epoch().count() >= give_up_at.load();
}

void fifo_output::give_up_after(std::chrono::milliseconds grace) {
	const auto at = std::chrono::steady_clock::now() + grace;
	give_up_at = at.time_since_epoch().count();
}

fifo_output::write_result fifo_output::write(const uint8_t* data, size_t size) {
	// The cast is sound because writev only reads the bytes; what the other overload changes is
	// this local piece.
	iovec piece{const_cast<uint8_t*>(data), size};
	return write(&piece, 1);
}

fifo_output::write_result fifo_output::write(iovec* pieces, size_t count) {
	if (fd < 0)
		return write_result::reader_gone;
	// A write made up of empty pieces ends here as written, without a system call.
	while (count > 0 && pieces->iov_len == 0) {
		pieces++;
		count--;
	}
	while (count > 0) {
		// writev refuses more than IOV_MAX pieces with EINVAL, so a longer array goes out over
		// several rounds.
		const ssize_t written = ::writev(fd, pieces, int(std::min<size_t>(count, IOV_MAX)));
		if (written >= 0) {
			size_t left = size_t(written);
			// Skips the pieces that went out whole. With pieces of 100, 50 and 200 bytes and 120
			// written, the first is passed, 20 remain, and the second is then cut to its last 30
			// bytes.
			while (count > 0 && left >= pieces->iov_len) {
				left -= pieces->iov_len;
				pieces++;
				count--;
			}
			if (count > 0) {
				pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
				pieces->iov_len -= left;
			}
			continue;
		}
		if (errno == EINTR)
			continue;
		// The deadline is consulted only when the descriptor is full, so bytes it takes at once
		// still go out after the deadline.
		if (errno == EAGAIN || errno == EWOULDBLOCK) {
			if (should_give_up())
				return write_result::abandoned;
			pollfd waiting{fd, POLLOUT, 0};
			// A timeout or a signal just leads to another writev. So does a reader that closes
			// during the poll, and that writev then reports EPIPE.
			if (::poll(&waiting, 1, write_poll_ms) < 0 && errno != EINTR) {
				error_text = std::strerror(errno);
				return write_result::failed;
			}
			continue;
		}
		// EPIPE (SIGPIPE is ignored) when the reader closed its end; anything
		// else is a fault of the output that the user has to hear about.
		if (errno == EPIPE)
			return write_result::reader_gone;
		error_text = std::strerror(errno);
		return write_result::failed;
	}
	return write_result::written;
}

void fifo_output::release_waiting_reader(const std::string& path, std::chrono::milliseconds reader_wait) {
	struct stat status {};
	if (::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode))
		return;
	const auto deadline = std::chrono::steady_clock::now() + reader_wait;
	while (true) {
		// Non-blocking: without a reader this fails at once instead of waiting.
		const int end = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
		if (end >= 0) {
			::close(end);
			return;
		}
		// ENXIO means that no reader is there yet, which waiting can cure; any error other than
		// that or an interruption ends the attempt.
		if ((errno != ENXIO && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
			return;
		std::this_thread::sleep_for(reader_poll_interval);
	}
}

void fifo_output::close() {
	if (fd >= 0)
		::close(fd);
	// Makes a second close, such as the destructor's, harmless; otherwise it could close an
	// unrelated file that had been given the same number.
	fd = -1;
}

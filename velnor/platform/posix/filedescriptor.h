#pragma once

#include <unistd.h>
#include <utility>

namespace velnor {

// Sole owner of a file descriptor; closes it when replaced or destroyed.
class FileDescriptor {
public:
	FileDescriptor() = default;
	explicit FileDescriptor(int fd) : fd(fd) {}
	FileDescriptor(FileDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
	FileDescriptor& operator=(FileDescriptor&& other) noexcept {
		if (this != &other)
			reset(std::exchange(other.fd, -1));
		return *this;
	}
	FileDescriptor(const FileDescriptor&) = delete;
	FileDescriptor& operator=(const FileDescriptor&) = delete;
	~FileDescriptor() { reset(); }

	int get() const { return fd; }
	explicit operator bool() const { return fd >= 0; }

	void reset(int replacement = -1) {
		if (fd >= 0)
			::close(fd);
		fd = replacement;
	}

private:
	int fd = -1;
};

} // namespace velnor

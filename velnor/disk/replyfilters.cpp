/*
 * Builds each shared reply filter as a function-local static, so concurrent first calls still make
 * only one object of each kind.
 */
#include "velnor/disk/replyfilters.h"

namespace velnor::Disk {

const std::shared_ptr<MessageFilter>& TeskMemoryDone() {
	static const auto filter = std::make_shared<MessageFilter>(Network::NetID::TESK_MEMORY_WRITE_DONE);
	return filter;
}

const std::shared_ptr<MessageFilter>& TeskMemorySDRead() {
	static const auto filter = std::make_shared<MessageFilter>(Network::NetID::TESK_MEMORY_SD_READ);
	return filter;
}

} // namespace velnor::Disk

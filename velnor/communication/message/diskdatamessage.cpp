/*
 * Wraps a disk payload in a raw message on the DISK_DATA network, taking over the caller's buffer
 * without looking at its contents.
 */
#include "velnor/communication/message/diskdatamessage.h"

namespace velnor {

DiskDataMessage::DiskDataMessage(std::vector<uint8_t>&& payload) : RawMessage(Type::RawMessage) {
	network = Network(Network::NetID::DISK_DATA, false);
	data = std::move(payload);
}

std::shared_ptr<DiskDataMessage> DiskDataMessage::DecodeToMessage(std::vector<uint8_t>&& payload) {
	return std::make_shared<DiskDataMessage>(std::move(payload));
}

} // namespace velnor

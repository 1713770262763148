#include "velnor/disk/zyl.h"

namespace velnor {

void ZylMessage::reservePacketData(std::shared_ptr<Packet>& packet) const {
	// A record that begins no longer message carries a whole packet record.
	packet->data.reserve(24);
}

std::shared_ptr<Packet> ZylMessage::getPacket() const {
	auto packet = std::make_shared<Packet>();
	packet->network = network;
	reservePacketData(packet);
	packet->data.insert(packet->data.end(), data.begin(), data.end());
	return packet;
}

} // namespace velnor

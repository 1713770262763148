/*
 * Decodes a link-state record into a status message, or into null when a checked field has no
 * known meaning. The network id is classified before the mode byte is read, because the kind of
 * network decides what that byte means. The message is created only after the speed, network and
 * mode have been accepted, so a caller never sees a half-filled one.
 */
#include "velnor/communication/message/ethernetstatusmessage.h"

#include "velnor/communication/message/littleendian.h"

#include <optional>

namespace velnor {

namespace {

using LinkMode = EthernetStatusMessage::LinkMode;
using LinkSpeed = EthernetStatusMessage::LinkSpeed;
using NetID = Network::NetID;

constexpr size_t RecordSize = 6;
constexpr uint8_t NoModeByte = 0xFF;

bool IsAutomotiveEthernet(NetID netid) {
	switch (netid) {
		case NetID::AE_01:
		case NetID::AE_02:
		case NetID::AE_03:
		case NetID::AE_04:
		case NetID::AE_05:
		case NetID::AE_06:
		case NetID::AE_07:
		case NetID::AE_08:
		case NetID::AE_09:
		case NetID::AE_10:
		case NetID::AE_11:
		case NetID::AE_12:
		case NetID::AE_13:
		case NetID::AE_14:
		case NetID::AE_15:
		case NetID::AE_16:
			return true;
		default:
			return false;
	}
}

bool IsEthernet(NetID netid) {
	switch (netid) {
		case NetID::ETHERNET_DAQ:
		case NetID::ETHERNET_01:
		case NetID::ETHERNET_02:
		case NetID::ETHERNET_TX_WRAP:
		case NetID::ETHERNET_03:
			return true;
		default:
			return false;
	}
}

// The record numbers the speeds differently from LinkSpeed, so the byte is mapped and must not be
// cast: byte 0 is 10M and byte 3 is Auto, while LinkSpeed has Auto at 0 and Speed1G at 3.
std::optional<LinkSpeed> SpeedFromByte(uint8_t byte) {
	switch (byte) {
		case 0:
			return LinkSpeed::Speed10M;
		case 1:
			return LinkSpeed::Speed100M;
		case 2:
			return LinkSpeed::Speed1G;
		case 3:
			return LinkSpeed::Auto;
		case 4:
			return LinkSpeed::Speed2_5G;
		case 5:
			return LinkSpeed::Speed5G;
		case 6:
			return LinkSpeed::Speed10G;
		default:
			return std::nullopt;
	}
}

// The two kinds of network number their modes differently.
std::optional<LinkMode> ModeFromByte(bool automotive, uint8_t byte) {
	switch (byte) {
		case 0:
			return automotive ? LinkMode::Auto : LinkMode::None;
		case 1:
			return LinkMode::Master;
		case 2:
			return LinkMode::Slave;
		case 3:
			// Automotive networks report auto as 0, so a 3 from one of them rejects the whole
			// record.
			if (automotive)
				return std::nullopt;
			return LinkMode::Auto;
		case NoModeByte:
			return LinkMode::Invalid;
		default:
			return std::nullopt;
	}
}

} // namespace

std::shared_ptr<EthernetStatusMessage> EthernetStatusMessage::DecodeToMessage(std::span<const uint8_t> record) {
	// Longer records are accepted, and the bytes after the sixth are ignored.
	if (record.size() < RecordSize)
		return nullptr;
	const auto speed = SpeedFromByte(record[1]);
	if (!speed)
		return nullptr;
	// The id is little-endian in bytes 3 and 4, between the flag and the mode.
	const auto netid = static_cast<NetID>(littleendian::Read<uint16_t>(record, 3));
	const bool automotive = IsAutomotiveEthernet(netid);
	if (!automotive && !IsEthernet(netid))
		return nullptr;
	const auto mode = ModeFromByte(automotive, record[5]);
	if (!mode)
		return nullptr;
	auto message = std::make_shared<EthernetStatusMessage>();
	message->network = Network(netid);
	message->linkUp = record[0] != 0;
	message->speed = *speed;
	message->replyFlag2 = record[2] != 0;
	message->mode = *mode;
	return message;
}

} // namespace velnor

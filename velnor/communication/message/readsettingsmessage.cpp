#include "velnor/communication/message/readsettingsmessage.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr uint8_t ImageFollows = 0;
// The device lost its stored settings and sends its defaults: still an image.
constexpr uint8_t DefaultsUsed = 7;

constexpr size_t ImageOffset = 10;
// The image states its own length at bytes 8-9; the device may pad one byte after it.
constexpr size_t ImageLengthOffset = 8;

} // namespace

ReadSettingsMessage::ReadSettingsMessage() : RawMessage(Type::ReadSettings) {
	network = Network(Network::NetID::READ_SETTINGS, false);
}

std::shared_ptr<ReadSettingsMessage> ReadSettingsMessage::DecodeToMessage(std::span<const uint8_t> payload) {
	if (payload.empty())
		return nullptr;
	auto message = std::make_shared<ReadSettingsMessage>();
	message->resultCode = payload[0];
	if (message->resultCode != ImageFollows && message->resultCode != DefaultsUsed) {
		message->data.assign(payload.begin(), payload.end());
		return message;
	}
	if (!littleendian::Holds(payload, ImageOffset + ImageLengthOffset, sizeof(uint16_t)))
		return nullptr;
	const auto image = payload.subspan(ImageOffset);
	const auto statedLength = littleendian::Read<uint16_t>(image, ImageLengthOffset);
	const size_t kept = image.size() - 1 == statedLength ? image.size() - 1 : image.size();
	message->data.assign(image.begin(), image.begin() + kept);
	return message;
}

} // namespace velnor

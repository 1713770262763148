#include "velnor/device/tree/idevicesettings.h"

#include "velnor/communication/main51messagefilter.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/main51message.h"

#include <thread>
#include <utility>

namespace velnor {

namespace {

// The heartbeat leaves the device alone while this is alive; cleared again
// however the exchange ends.
class ApplyingMark {
public:
	explicit ApplyingMark(std::atomic<bool>& flag) : flag(flag) { flag.exchange(true); }
	ApplyingMark(const ApplyingMark&) = delete;
	ApplyingMark& operator=(const ApplyingMark&) = delete;
	~ApplyingMark() { clear(); }
	void clear() { flag.exchange(false); }

private:
	std::atomic<bool>& flag;
};

} // namespace

IDeviceSettings::IDeviceSettings(std::shared_ptr<Communication> communication, size_t size)
    : com(std::move(communication)), report(com ? com->report : EventReporter()), structSize(size) {}

void IDeviceSettings::fail(APIEvent::Type type) const {
	if (report)
		report(type, APIEvent::Severity::Error);
}

std::optional<uint16_t> IDeviceSettings::CalculateGSChecksum(const std::vector<uint8_t>& structure) {
	if (structure.size() % 2 != 0)
		return std::nullopt;
	uint16_t checksum = 0;
	for (size_t i = 0; i < structure.size(); i += 2) {
		const uint16_t word = static_cast<uint16_t>(structure[i] | (structure[i + 1] << 8));
		for (int bit = 0; bit < 16; bit++) {
			const bool feedback = ((word >> bit) & 1) != ((checksum >> 15) & 1);
			checksum = static_cast<uint16_t>(checksum << 1);
			if (feedback)
				checksum ^= 0xA001;
		}
	}
	return checksum;
}

std::optional<std::vector<uint8_t>> IDeviceSettings::BuildImage(const std::vector<uint8_t>& structure) {
	const auto checksum = CalculateGSChecksum(structure);
	if (!checksum)
		return std::nullopt;
	std::vector<uint8_t> image;
	image.reserve(7 + structure.size());
	image.push_back(0x00);
	littleendian::Append(image, ImageVersion);
	// The length field carries only the low 16 bits; the device checks it
	// against what arrives.
	littleendian::Append(image, static_cast<uint16_t>(structure.size()));
	littleendian::Append(image, *checksum);
	image.insert(image.end(), structure.begin(), structure.end());
	return image;
}

bool IDeviceSettings::refresh() {
	if (disabled) {
		fail(APIEvent::Type::SettingsNotAvailable);
		return false;
	}
	std::vector<uint8_t> image;
	if (!com || !com->getSettingsSync(image, ReadTimeout) || image.size() < ReadHeaderSize) {
		fail(APIEvent::Type::SettingsReadError);
		return false;
	}
	const auto version = littleendian::Read<uint16_t>(image, 0);
	if (version != ImageVersion) {
		fail(APIEvent::Type::SettingsVersionError);
		return false;
	}
	settings.assign(image.begin() + ReadHeaderSize, image.end());
	settingsAsRead = settings;
	settingsLoaded = true;
	return true;
}

bool IDeviceSettings::exchange(Command command, std::vector<uint8_t> payload) {
	const std::shared_ptr<MessageFilter> filter = std::make_shared<Main51MessageFilter>(command);
	const auto reply = com->waitForMessageSync(
	    [this, command, &payload] { return com->sendCommand(command, std::move(payload)); }, filter, ReplyTimeout);
	const auto answer = std::dynamic_pointer_cast<Main51Message>(reply);
	// A reply without a status byte counts as refused.
	return answer && !answer->data.empty() && answer->data[0] == 1;
}

bool IDeviceSettings::writeWorkingCopy(bool temporary) {
	auto image = BuildImage(settings);
	if (!image) {
		applyingSettings = false;
		fail(APIEvent::Type::SettingsChecksumError);
		return false;
	}
	if (!exchange(Command::SetSettings, std::move(*image))) {
		applyingSettings = false;
		return failUnanswered();
	}
	const bool saved = temporary || exchange(Command::SaveSettings, {});
	applyingSettings = false;
	refresh();
	if (!saved) {
		fail(APIEvent::Type::FailedToWrite);
		return false;
	}
	return true;
}

bool IDeviceSettings::failUnanswered() {
	if (refresh())
		fail(APIEvent::Type::NoDeviceResponse);
	return false;
}

bool IDeviceSettings::apply(bool temporary) {
	if (readOnly) {
		fail(APIEvent::Type::SettingsReadOnly);
		return false;
	}
	if (disabled) {
		fail(APIEvent::Type::SettingsNotAvailable);
		return false;
	}
	if (!settingsLoaded || !com) {
		fail(APIEvent::Type::SettingsReadError);
		return false;
	}
	auto image = BuildImage(settings);
	if (!image) {
		fail(APIEvent::Type::SettingsChecksumError);
		return false;
	}

	ApplyingMark applying(applyingSettings);
	if (!exchange(Command::SetSettings, std::move(*image))) {
		applying.clear();
		return failUnanswered();
	}
	// The device's own copy of what it accepted is what is written the second
	// time, and what is saved.
	refresh();
	return writeWorkingCopy(temporary);
}

bool IDeviceSettings::applyDefaults(bool temporary) {
	if (disabled) {
		fail(APIEvent::Type::SettingsNotAvailable);
		return false;
	}
	if (readOnly) {
		fail(APIEvent::Type::SettingsReadOnly);
		return false;
	}
	if (!com) {
		fail(APIEvent::Type::SettingsReadError);
		return false;
	}

	ApplyingMark applying(applyingSettings);
	if (!exchange(Command::SetDefaultSettings, {})) {
		applying.clear();
		return failUnanswered();
	}
	// Give the device a moment to load its defaults before they are read.
	std::this_thread::sleep_for(std::chrono::milliseconds(3));
	// Without the defaults as read, what would be written back is the old
	// working copy: it would undo the reset and still be reported as success.
	if (!refresh()) {
		applying.clear();
		return false;
	}
	return writeWorkingCopy(temporary);
}

uint8_t* IDeviceSettings::writableBytes(const void* asRead, size_t size) {
	if (asRead == nullptr)
		return nullptr;
	// Compared as integers: a pointer outside the structure is never subtracted from its start.
	const auto at = reinterpret_cast<uintptr_t>(asRead);
	const auto begin = reinterpret_cast<uintptr_t>(settingsAsRead.data());
	if (settingsAsRead.size() < size || at < begin || at - begin > settingsAsRead.size() - size)
		return nullptr;
	const size_t offset = at - begin;
	if (settings.size() < size || offset > settings.size() - size)
		return nullptr;
	return settings.data() + offset;
}

} // namespace velnor

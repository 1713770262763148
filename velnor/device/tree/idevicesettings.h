#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/communication.h"
#include "velnor/communication/message/command.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velnor {

// A device's settings structure, a block of bytes whose layout the model
// family's settings class knows. It is kept twice: `settingsAsRead` exactly as
// last read from the device (what the reading operations report) and
// `settings`, the working copy that writers change and `apply` sends.
//
// One thread at a time: nothing here is locked. Only `applyingSettings` is
// shared, with the device's heartbeat thread.
class IDeviceSettings {
public:
	// The image version the device sends and expects.
	static constexpr uint16_t ImageVersion = 5;
	// Version (2 bytes) and four bytes this library does not interpret.
	static constexpr size_t ReadHeaderSize = 6;
	static constexpr std::chrono::milliseconds ReadTimeout{50};
	static constexpr std::chrono::milliseconds ReplyTimeout{5000};

	// Takes a copy of the communication object's reporter; reads nothing.
	IDeviceSettings(std::shared_ptr<Communication> com, size_t structSize);
	IDeviceSettings(const IDeviceSettings&) = delete;
	IDeviceSettings& operator=(const IDeviceSettings&) = delete;
	virtual ~IDeviceSettings() = default;

	// Reads the image and replaces both copies of the structure. On failure
	// both copies and `settingsLoaded` stay as they were.
	virtual bool refresh();
	// Writes `settings` to the device and, unless temporary, has the device
	// store it. The copies are re-read from the device afterwards.
	virtual bool apply(bool temporary = false);

	// The 64-bit termination mask as last read, or null for a model without
	// software selectable termination.
	virtual const uint64_t* getTerminationEnables() const { return nullptr; }
	// The same mask in the working copy; null when the settings may not be
	// written or there is no mask.
	virtual uint64_t* getMutableTerminationEnables();

	// Has the device load its defaults, then writes them back and, unless
	// temporary, stores them.
	bool applyDefaults(bool temporary = false);

	// The checksum of a written structure; empty for an odd byte count.
	static std::optional<uint16_t> CalculateGSChecksum(const std::vector<uint8_t>& structure);

	bool disabled = false;
	bool readOnly = false;
	// Set while the image is exchanged with the device; the heartbeat holds off.
	std::atomic<bool> applyingSettings{false};
	std::shared_ptr<Communication> com;
	EventReporter report;
	size_t structSize;
	bool settingsLoaded = false;
	std::vector<uint8_t> settings;
	std::vector<uint8_t> settingsAsRead;

protected:
	// The address in `settings` of what `asRead` points to in `settingsAsRead`:
	// same offset, same size. Null when `asRead` is not inside
	// `settingsAsRead` or the working copy is too short to hold it, so that a
	// structure of any length sent by the device is never overrun.
	template <typename T>
	T* writableCounterpart(const T* asRead) {
		if (asRead == nullptr)
			return nullptr;
		const auto at = reinterpret_cast<uintptr_t>(asRead);
		const auto begin = reinterpret_cast<uintptr_t>(settingsAsRead.data());
		if (settingsAsRead.size() < sizeof(T) || at < begin || at - begin > settingsAsRead.size() - sizeof(T))
			return nullptr;
		const size_t offset = at - begin;
		if (settings.size() < sizeof(T) || offset > settings.size() - sizeof(T))
			return nullptr;
		return reinterpret_cast<T*>(settings.data() + offset);
	}

	void fail(APIEvent::Type type) const;

private:
	// [00][u16 version][u16 length][u16 checksum][structure]; empty when the
	// structure has no checksum.
	static std::optional<std::vector<uint8_t>> BuildImage(const std::vector<uint8_t>& structure);
	// Sends one command and waits for the device's reply to it; true only
	// when the reply says the command was accepted.
	bool exchange(Command command, std::vector<uint8_t> payload);
	// After a refused or unanswered write: the copies are re-read, and the
	// missing answer is reported only when the device could be read (a failed
	// read has reported its own event).
	bool failUnanswered();
	// Writes the working copy, saves it unless temporary and reads back what
	// the device kept; runs with applyingSettings set and clears it before the
	// read-back.
	bool writeWorkingCopy(bool temporary);
};

} // namespace velnor

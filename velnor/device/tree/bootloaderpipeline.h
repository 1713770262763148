/*
 * Models a firmware update as an ordered list of phase objects plus a small map of settings. Each
 * phase holds the constants its step needs and tells its kind through getType, so code that walks
 * the list can pick the concrete class and read its fields. Phases enter the list through the
 * pipeline's chained add calls.
 */
#pragma once

#include "velnor/device/tree/chipinfo.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace velnor {

// How a flash or finalise phase reaches its chip; carried for the updater.
enum class BootloaderCommunication : int32_t {
	Zero = 0,
	One = 1,
	Two = 2,
	Three = 3,
	Four = 4,
	Five = 5,
};

enum class BootloaderSetting : uint32_t {
	Zero = 0,
};

class BootloaderPhase {
public:
	enum class Type : uint32_t {
		Flash = 0,
		Finalize = 1,
		Reconnect = 2,
		EnterBootloader = 3,
		Wait = 4,
		EnterApplication = 5,
	};

	virtual Type getType() const = 0;
	virtual ~BootloaderPhase() = default;
};

class FlashPhase : public BootloaderPhase {
public:
	// A phase built from just a chip and a channel has all three flags set; a caller that wants
	// one cleared must also give those before it.
	FlashPhase(ChipID chip, BootloaderCommunication communication, bool firstFlag = true, bool secondFlag = true,
	           bool thirdFlag = true)
	    : chip(chip), communication(communication), firstFlag(firstFlag), secondFlag(secondFlag), thirdFlag(thirdFlag) {
	}
	Type getType() const override { return Type::Flash; }

	// Const fields keep a phase unchanged once built, so pipeline copies that share it cannot
	// affect each other through it.
	const ChipID chip;
	const BootloaderCommunication communication;
	const bool firstFlag;
	const bool secondFlag;
	const bool thirdFlag;
};

class FinalizePhase : public BootloaderPhase {
public:
	FinalizePhase(ChipID chip, BootloaderCommunication communication) : chip(chip), communication(communication) {}
	Type getType() const override { return Type::Finalize; }

	const ChipID chip;
	const BootloaderCommunication communication;
};

class ReconnectPhase : public BootloaderPhase {
public:
	Type getType() const override { return Type::Reconnect; }
};

class EnterBootloaderPhase : public BootloaderPhase {
public:
	Type getType() const override { return Type::EnterBootloader; }
};

class WaitPhase : public BootloaderPhase {
public:
	explicit WaitPhase(std::chrono::milliseconds duration) : duration(duration) {}
	Type getType() const override { return Type::Wait; }

	const std::chrono::milliseconds duration;
};

class EnterApplicationPhase : public BootloaderPhase {
public:
	explicit EnterApplicationPhase(ChipID chip) : chip(chip) {}
	Type getType() const override { return Type::EnterApplication; }

	const ChipID chip;
};

// A firmware update described as phases in order; the library only builds it.
// Copies share the phase objects.
struct BootloaderPipeline {
	// Builds the phase from the forwarded arguments and returns this same pipeline, so the order
	// of chained calls is the order of the phases. Two calls on an empty pipeline fill index 0,
	// then index 1.
	template <typename Phase, typename... Args>
	BootloaderPipeline& add(Args&&... args) {
		phases.push_back(std::make_shared<Phase>(std::forward<Args>(args)...));
		return *this;
	}

	std::vector<std::shared_ptr<BootloaderPhase>> phases;
	// Holds an entry only once someone writes it. The variant keeps the type apart, so assigning
	// true stores a bool and not the int 1.
	std::unordered_map<BootloaderSetting, std::variant<int, bool>> settings;
};

} // namespace velnor

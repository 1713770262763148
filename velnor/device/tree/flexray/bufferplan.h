#pragma once

#include "velnor/device/tree/flexray/clusterconfiguration.h"
#include "velnor/device/tree/flexray/controller.h"
#include "velnor/device/tree/flexray/messagebuffer.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace velnor::FlexRay {

// The controller's message RAM holds at most this many buffers.
inline constexpr size_t MaxMessageBuffers = 128;

// The transmit buffers a configuration writes, numbered by position: the key
// slot buffers first, then the other static ones, then the dynamic ones.
struct BufferPlan {
	std::vector<std::shared_ptr<MessageBuffer>> buffers;
	// Static buffers planned, also those beyond the message RAM's room.
	size_t staticCount = 0;
};

// A listed buffer on a key slot's frame ID takes that slot's place and its
// sync and startup flags; a key slot that no listed buffer fills gets a
// buffer of its own, appended to `listed` so that later configurations and
// transmits find it.
BufferPlan PlanMessageBuffers(const Cluster::Configuration& cluster, const Controller::Configuration& controller,
                              std::vector<std::shared_ptr<MessageBuffer>>& listed);

} // namespace velnor::FlexRay

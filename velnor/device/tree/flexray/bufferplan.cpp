/*
 * Decides which transmit buffers a configuration writes and in what order. Key slot places are
 * first reserved with fresh buffers, listed buffers may then take those places over, and the
 * static and dynamic lists are joined at the end. The plan and the caller's list share the same
 * buffer objects, so flags changed here show in both.
 */
#include "velnor/device/tree/flexray/bufferplan.h"

#include <algorithm>
#include <optional>

namespace velnor::FlexRay {

namespace {

std::shared_ptr<MessageBuffer> FreshKeySlotBuffer(const Cluster::Configuration& cluster,
                                                  const Controller::Configuration& controller, uint16_t frameId,
                                                  bool channelA, bool channelB) {
	auto buffer = std::make_shared<MessageBuffer>();
	buffer->isTransmit = true;
	buffer->isSync = controller.keySlotUsedForSync;
	buffer->isStartup = controller.keySlotUsedForStartup;
	buffer->channelA = channelA;
	buffer->channelB = channelB;
	buffer->frameId = frameId;
	buffer->baseCycle = 0;
	buffer->cycleRepetition = 1;
	// Words to bytes: 127 words give 254, the largest result that fits the eight-bit field.
	buffer->payloadLength = static_cast<uint8_t>(2 * cluster.payloadLengthStatic);
	return buffer;
}

void TakeKeySlotPlace(MessageBuffer& buffer, const Controller::Configuration& controller) {
	buffer.isSync = controller.keySlotUsedForSync;
	buffer.isStartup = controller.keySlotUsedForStartup;
	buffer.isDynamic = false;
}

} // namespace

BufferPlan PlanMessageBuffers(const Cluster::Configuration& cluster, const Controller::Configuration& controller,
                              std::vector<std::shared_ptr<MessageBuffer>>& listed) {
	const bool keySlot = controller.keySlotUsedForSync || controller.keySlotOnlyEnabled;
	const bool secondKeySlot = keySlot && controller.twoKeySlotMode;

	std::vector<std::shared_ptr<MessageBuffer>> staticList;
	std::vector<std::shared_ptr<MessageBuffer>> dynamicList;
	// Positions rather than iterators, since the pushes below may reallocate the list.
	std::optional<size_t> keySlotPlace;
	std::optional<size_t> secondKeySlotPlace;
	std::vector<std::shared_ptr<MessageBuffer>> fresh;
	if (keySlot) {
		keySlotPlace = staticList.size();
		staticList.push_back(FreshKeySlotBuffer(cluster, controller, controller.keySlotId, true,
		                                        controller.twoKeySlotMode ? false : controller.channelB));
		fresh.push_back(staticList.back());
	}
	if (secondKeySlot) {
		secondKeySlotPlace = staticList.size();
		staticList.push_back(FreshKeySlotBuffer(cluster, controller, controller.secondKeySlotId, false, true));
		fresh.push_back(staticList.back());
	}

	for (const auto& buffer : listed) {
		if (!buffer->isTransmit)
			continue;
		if (keySlotPlace && buffer->frameId == controller.keySlotId) {
			TakeKeySlotPlace(*buffer, controller);
			// When several listed buffers carry the key slot's frame ID, the last one holds the
			// place.
			staticList[*keySlotPlace] = buffer;
		} else if (secondKeySlotPlace && buffer->frameId == controller.secondKeySlotId) {
			TakeKeySlotPlace(*buffer, controller);
			staticList[*secondKeySlotPlace] = buffer;
		} else if (buffer->isDynamic) {
			dynamicList.push_back(buffer);
		} else {
			staticList.push_back(buffer);
		}
	}

	// A fresh buffer whose place was taken is dropped. One that stayed is listed, so the next plan
	// finds it by frame ID instead of adding another. This must run before staticList is moved
	// from.
	for (const auto& buffer : fresh) {
		if (std::find(staticList.begin(), staticList.end(), buffer) != staticList.end())
			listed.push_back(buffer);
	}

	BufferPlan plan;
	plan.staticCount = staticList.size();
	plan.buffers = std::move(staticList);
	plan.buffers.insert(plan.buffers.end(), dynamicList.begin(), dynamicList.end());
	// Cuts from the end, so dynamic buffers go first: 100 static and 40 dynamic ones leave 100 and
	// 28.
	if (plan.buffers.size() > MaxMessageBuffers)
		plan.buffers.resize(MaxMessageBuffers);
	return plan;
}

} // namespace velnor::FlexRay

/*
 * Keeps numbered files in memory and serves them through two handlers that the constructor
 * installs: one moves pieces of a file, the other reports its size. The handlers share one map
 * with file() and setFile(), under `mutex`, so a test can prepare a file for the host or look at
 * what the host wrote. A request that is too short or cannot be met gets an empty list of replies.
 */
#include "test/doubles/simbinaryfiles.h"

#include "test/doubles/simreplies.h"

namespace velnor::sim {

namespace {

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not fit
// after a shift by 24.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at) {
	return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
	       uint32_t(bytes[at + 3]) << 24;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
	for (int i = 0; i < 4; ++i)
		out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

SimulatedBinaryFiles::SimulatedBinaryFiles(std::shared_ptr<SimulatedDevice> device) : device(std::move(device)) {
	// `this->` is needed because plain `device` names the parameter here, which has already been
	// moved from.
	this->device->setHandler(CommandKey::Of(binaryfile::ExtendedData),
	                         [this](const HostMessage& message) { return onTransfer(message); });
	this->device->setHandler(CommandKey::Extended(binaryfile::GenericBinaryStatus),
	                         [this](const HostMessage& message) { return onStatus(message); });
}

std::vector<uint8_t> SimulatedBinaryFiles::file(uint16_t index) const {
	std::lock_guard lock(mutex);
	const auto found = files.find(index);
	return found == files.end() ? std::vector<uint8_t>() : found->second;
}

void SimulatedBinaryFiles::setFile(uint16_t index, std::vector<uint8_t> bytes) {
	std::lock_guard lock(mutex);
	files[index] = std::move(bytes);
}

std::vector<DeviceReply> SimulatedBinaryFiles::onTransfer(const HostMessage& message) {
	const auto& payload = message.payload;
	if (payload.size() < binaryfile::HeadSize)
		return {};
	const uint32_t kind = ReadU32(payload, 0);
	const uint32_t index = ReadU32(payload, 4);
	const uint32_t offset = ReadU32(payload, 8);
	const uint32_t length = ReadU32(payload, 12);
	std::vector<uint8_t> reply(payload.begin(), payload.begin() + binaryfile::HeadSize);

	std::lock_guard lock(mutex);
	// An unknown index gets an empty file here, which file() and the size request show just like a
	// missing one.
	auto& stored = files[uint16_t(index)];
	if (kind == binaryfile::WriteKind) {
		if (payload.size() < binaryfile::HeadSize + length)
			return {};
		// A write only ever grows the file: 10 bytes at offset 100 of an empty file make it 110
		// bytes long, the first 100 of them zero.
		if (stored.size() < size_t(offset) + length)
			stored.resize(size_t(offset) + length);
		std::copy(payload.begin() + binaryfile::HeadSize, payload.begin() + long(binaryfile::HeadSize + length),
		          stored.begin() + offset);
		return {DeviceReply{binaryfile::ExtendedDataNetId, reply}};
	}
	// In a file of 100 bytes, offset 96 with length 4 is answered and with length 5 is not.
	if (kind == binaryfile::ReadKind && size_t(offset) + length <= stored.size()) {
		reply.insert(reply.end(), stored.begin() + offset, stored.begin() + offset + length);
		return {DeviceReply{binaryfile::ExtendedDataNetId, reply}};
	}
	return {};
}

std::vector<DeviceReply> SimulatedBinaryFiles::onStatus(const HostMessage& message) {
	if (message.payload.size() < 14)
		return {};
	const uint16_t index = uint16_t(message.payload[12] | message.payload[13] << 8);
	std::vector<uint8_t> body;
	uint64_t size;
	{
		std::lock_guard lock(mutex);
		const auto found = files.find(index);
		size = found == files.end() ? 0 : found->second.size();
	}
	// Low half first, so that the two together read as one little-endian 64-bit size.
	AppendU32(body, uint32_t(size));
	AppendU32(body, uint32_t(size >> 32));
	AppendU32(body, 0);
	AppendU32(body, index);
	return {DeviceReply{netid::ExtendedCommand, extendedReply(binaryfile::GenericBinaryStatus, body)}};
}

} // namespace velnor::sim

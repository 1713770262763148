/*
 * Plays the module by answering the records that arrive under one device command. The constructor
 * installs onRecord() as the command's handler, and the destructor takes it off again because the
 * handler points to this object. Tests prepare the state through the setters; what the host
 * changes shows in captures() and signalBytes(), and what it sent in records(). The handler and
 * these functions share the state, so each takes `mutex`.
 */
#include "test/doubles/simaerlo.h"

namespace velnor::sim {

namespace {

using namespace aerlo;

void AppendLE(std::vector<uint8_t>& out, uint64_t value, size_t size) {
	for (size_t i = 0; i < size; i++)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint16_t ReadU16(const std::vector<uint8_t>& bytes, size_t at) {
	return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

// The length counts the body without these four bytes. The result for ClearUploads is therefore 14
// 00 04 00 11 00 01 00.
std::vector<uint8_t> Record(uint16_t word, const std::vector<uint8_t>& body) {
	std::vector<uint8_t> record;
	AppendLE(record, word, 2);
	AppendLE(record, body.size(), 2);
	record.insert(record.end(), body.begin(), body.end());
	return record;
}

std::vector<uint8_t> ResultRecord(uint16_t answered) {
	std::vector<uint8_t> body;
	AppendLE(body, answered, 2);
	AppendLE(body, 1, 2);
	return Record(Result, body);
}

} // namespace

std::vector<uint8_t> AerloCapture::encode() const {
	std::vector<uint8_t> bytes;
	AppendLE(bytes, word, 2);
	bytes.push_back(flags);
	bytes.push_back(nibble);
	AppendLE(bytes, value, 4);
	// Eight bytes are written so far, and zeros fill up to 18. Two uploads of ten bytes each then
	// give the 38 bytes of a capture.
	bytes.resize(18, 0);
	for (const auto& upload : uploads) {
		AppendLE(bytes, upload.first, 4);
		AppendLE(bytes, upload.second, 4);
		bytes.push_back(upload.present ? 1 : 0);
		bytes.push_back(0);
	}
	return bytes;
}

SimulatedAerlo::SimulatedAerlo(std::shared_ptr<SimulatedDevice> simulated) : device(std::move(simulated)) {
	device->setHandler(CommandKey::Of(Command), [this](const HostMessage& message) { return onRecord(message); });
}

SimulatedAerlo::~SimulatedAerlo() {
	device->setHandler(CommandKey::Of(Command), nullptr);
}

void SimulatedAerlo::setCaptures(std::vector<AerloCapture> captures) {
	std::lock_guard lock(mutex);
	held = std::move(captures);
}

std::vector<AerloCapture> SimulatedAerlo::captures() const {
	std::lock_guard lock(mutex);
	return held;
}

void SimulatedAerlo::setSleepRequest(bool requested, uint16_t value) {
	std::lock_guard lock(mutex);
	sleepRequested = requested;
	sleepValue = value;
}

void SimulatedAerlo::setVIN(std::string text, bool available) {
	std::lock_guard lock(mutex);
	vin = std::move(text);
	vinAvailable = available;
}

void SimulatedAerlo::setSignalValue(uint16_t signal, uint32_t value) {
	std::lock_guard lock(mutex);
	signalValues[signal] = value;
}

std::vector<uint8_t> SimulatedAerlo::signalBytes(uint16_t signal) const {
	std::lock_guard lock(mutex);
	const auto found = setSignals.find(signal);
	return found == setSignals.end() ? std::vector<uint8_t>{} : found->second;
}

std::vector<std::vector<uint8_t>> SimulatedAerlo::records() const {
	std::lock_guard lock(mutex);
	return log;
}

std::vector<DeviceReply> SimulatedAerlo::onRecord(const HostMessage& message) {
	const std::vector<uint8_t>& record = message.payload;
	if (record.size() < 4)
		return {};
	std::lock_guard lock(mutex);
	// Logged before the word is looked at, so records that get no answer are kept too; one shorter
	// than its four-byte header is not.
	log.push_back(record);
	const std::vector<uint8_t> body(record.begin() + 4, record.end());
	std::vector<uint8_t> reply;
	switch (ReadU16(record, 0)) {
		case GetAll: {
			// Six bytes come before the captures and two after them, so two captures make a body
			// of 6 + 76 + 2 = 84 bytes.
			std::vector<uint8_t> content{0, uint8_t(sleepRequested ? 1 : 0)};
			AppendLE(content, sleepValue, 2);
			AppendLE(content, held.size(), 2);
			for (const auto& capture : held) {
				const auto bytes = capture.encode();
				content.insert(content.end(), bytes.begin(), bytes.end());
			}
			content.push_back(vinAvailable ? 1 : 0);
			content.push_back(0);
			reply = Record(GetAll, content);
			break;
		}
		case ClearUploads:
			// Stops at the shorter of masks and captures. Bit j stands for upload j, so a mask of
			// 2 clears the second upload; its two values stay and only the presence goes.
			for (size_t i = 0; i < body.size() && i < held.size(); i++) {
				for (size_t j = 0; j < held[i].uploads.size(); j++) {
					if (body[i] & (1 << j))
						held[i].uploads[j].present = false;
				}
			}
			reply = ResultRecord(ClearUploads);
			break;
		case SetSignal:
			if (body.size() != 10)
				return {};
			setSignals[ReadU16(body, 0)] = std::vector<uint8_t>(body.begin() + 2, body.end());
			reply = ResultRecord(SetSignal);
			break;
		case GetSignal: {
			if (body.size() != 2)
				return {};
			std::vector<uint8_t> content(body);
			// Four zero bytes follow the signal number, and the value ends the ten-byte body. A
			// signal that no test has set reads as 0, since the map makes the entry on first use.
			content.resize(6, 0);
			AppendLE(content, signalValues[ReadU16(body, 0)], 4);
			reply = Record(GetSignal, content);
			break;
		}
		case GetVIN: {
			std::vector<uint8_t> content(vin.begin(), vin.end());
			// A 17-character text gets one NUL; a text longer than 18 is sent whole, and the
			// record's length grows with it.
			content.resize(std::max<size_t>(content.size(), 18), 0);
			reply = Record(GetVIN, content);
			break;
		}
		default:
			return {};
	}
	return {DeviceReply{NetId, reply}};
}

} // namespace velnor::sim

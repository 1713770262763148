/*
 * Takes a controller through the config state, a RAM clear, the cluster and node registers and one
 * header per planned buffer. The same plan yields the register values, the data pointers and the
 * buffer numbers, so they agree with each other. A failed step ends the sequence at once.
 */
#include "velnor/device/tree/flexray/bufferplan.h"
#include "velnor/device/tree/flexray/controller.h"
#include "velnor/device/tree/flexray/deadline.h"
#include "velnor/device/tree/flexray/registervalues.h"

namespace velnor::FlexRay {

namespace {

using std::chrono::milliseconds;

constexpr uint32_t MHDSClearingRAMs = 0x80;
constexpr uint32_t IBCRBusy = 0x8000;
// IBCM: load the header section into the addressed buffer.
constexpr uint32_t LoadHeaderSection = 1;

} // namespace

bool Controller::configure(milliseconds timeout) {
	const Deadline deadline(timeout);
	const auto status = getCurrentPOCStatus(timeout);
	if (!status)
		return false;
	if (*status != POCStatus::Config && !enterConfig(deadline.left()))
		return false;

	// Clearing wipes the message RAM, so it has to finish before the first buffer header is
	// loaded.
	const auto clearingTime = deadline.left();
	if (!setCurrentPOCCommand(POCCommand::ClearRAMs, true, clearingTime))
		return false;
	if (!pollUntilClear(ERAYRegister::MHDS, MHDSClearingRAMs, clearingTime))
		return false;

	const BufferPlan plan = PlanMessageBuffers(clusterConfiguration, controllerConfiguration, messageBuffers);
	for (const RegisterWrite& write : ConfigurationRegisters(clusterConfiguration, controllerConfiguration, plan)) {
		if (!writeRegister(write.reg, write.value, false, deadline.left()))
			return false;
	}
	const std::vector<uint16_t> dataPointers = DataPointers(plan);
	for (size_t number = 0; number < plan.buffers.size(); number++) {
		if (!writeBuffer(*plan.buffers[number], static_cast<uint16_t>(number), dataPointers[number], deadline.left()))
			return false;
	}
	// Reached only when every write succeeded; an earlier return leaves the flag as it was.
	configurationPending = false;
	return true;
}

bool Controller::writeBuffer(MessageBuffer& buffer, uint16_t number, uint16_t dataPointer, milliseconds timeout) {
	const Deadline deadline(timeout);
	// The ID must be settled before the header registers are built, because the header CRC covers
	// it. Buffer 3 without an ID gets 0x400 | 3 = 0x403.
	if (buffer.frameId == 0)
		buffer.frameId = static_cast<uint16_t>(0x400 | number);
	const HeaderRegisters header = BufferHeaderRegisters(buffer, dataPointer);
	buffer.dataPointer = dataPointer;
	buffer.index = number;
	for (const RegisterWrite& write : {RegisterWrite{ERAYRegister::WRHS1, header.wrhs1},
	                                   RegisterWrite{ERAYRegister::WRHS2, header.wrhs2},
	                                   RegisterWrite{ERAYRegister::WRHS3, header.wrhs3},
	                                   RegisterWrite{ERAYRegister::IBCM, LoadHeaderSection}}) {
		if (!writeRegister(write.reg, write.value, true, deadline.left()))
			return false;
	}
	if (!pollUntilClear(ERAYRegister::IBCR, IBCRBusy, deadline.left()))
		return false;
	// Writing the number starts the transfer into message RAM, so the header words and IBCM must
	// already be in place.
	return writeRegister(ERAYRegister::IBCR, number, true, deadline.left());
}

} // namespace velnor::FlexRay

#pragma once

#include "velnor/device/tree/flexray/bufferplan.h"
#include "velnor/device/tree/flexray/clusterconfiguration.h"
#include "velnor/device/tree/flexray/controller.h"
#include "velnor/device/tree/flexray/eray.h"
#include "velnor/device/tree/flexray/messagebuffer.h"

#include <cstdint>
#include <vector>

namespace velnor::FlexRay {

struct RegisterWrite {
	ERAYRegister reg;
	uint32_t value;
	bool operator==(const RegisterWrite&) const = default;
};

// The cluster, node and message-RAM registers of a configuration, in the
// order they are written.
std::vector<RegisterWrite> ConfigurationRegisters(const Cluster::Configuration& cluster,
                                                  const Controller::Configuration& controller, const BufferPlan& plan);

// The input buffer's header section for one planned buffer.
struct HeaderRegisters {
	uint32_t wrhs1 = 0;
	uint32_t wrhs2 = 0;
	uint32_t wrhs3 = 0;
	bool operator==(const HeaderRegisters&) const = default;
};
HeaderRegisters BufferHeaderRegisters(const MessageBuffer& buffer, uint16_t dataPointer);

// Where each planned buffer's data section starts, in 32-bit words: after the
// headers, one section after the other.
std::vector<uint16_t> DataPointers(const BufferPlan& plan);

} // namespace velnor::FlexRay

/*
 * Defines a Dravo-based device that is initialized with null settings, a Dravo disk reader and a
 * memory disk driver, and that replaces the base's communication with a record-stream one. The
 * base receives the record before initialize runs with the driver factory.
 */
#pragma once

#include "velnor/device/tree/dravo.h"
#include "velnor/device/tree/nullsettings.h"
#include "velnor/disk/dravodiskreaddriver.h"
#include "velnor/disk/teskmemorydiskdriver.h"

namespace velnor {

class ArvexORRIN : public Dravo {
public:
	static constexpr DeviceType::Enum Type = DeviceType::ArvexORRIN;
	static constexpr uint16_t ProductID = 0x0A;

	ArvexORRIN(teskdevice_t record, const DriverFactory& makeDriver) : Dravo(record) {
		initialize<NullSettings, Disk::DravoDiskReadDriver, Disk::TeskMemoryDiskDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return ProductID; }
	// A present zero, which differs from an empty optional: the start address is known and is 0.
	std::optional<uint64_t> getScrivoStartAddressSD() const override { return 0; }

protected:
	// Ownership of the driver, encoder and decoder passes on through the moves, so the parameters
	// are spent after this call.
	std::shared_ptr<Communication> makeCommunication(std::unique_ptr<Driver> driver,
	                                                 std::function<std::unique_ptr<Packetizer>()> packetizerFactory,
	                                                 std::unique_ptr<Encoder> encoder,
	                                                 std::unique_ptr<Decoder> decoder) override {
		return makeRecordStreamCommunication(std::move(driver), std::move(packetizerFactory), std::move(encoder),
		                                     std::move(decoder));
	}
};

} // namespace velnor

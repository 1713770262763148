/*
 * Searches for USB devices whose ids stand in a fixed table and appends a record for each readable
 * one to the caller's list. The record's makeDriver hands the driver the product id and chip kind
 * found here, by which it searches again when it opens. Failures become events, so the caller just
 * gets fewer records.
 */
#include "velnor/platform/posix/dxx.h"

#include "velnor/api/eventmanager.h"
#include "velnor/platform/posix/usbvendor.h"

#include <algorithm>
#include <memory>

namespace velnor {

namespace {

void Raise(libtorvik_status status) {
	const bool known = status >= LIBTORVIK_STATUS_ERROR_SYS && status <= LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT;
	EventManager::GetInstance().add(known ? APIEvent::Type::DXXErrorSys : APIEvent::Type::Unknown,
	                                APIEvent::Severity::Error);
}

} // namespace

const std::array<libtorvik_device_filter, 17>& DXX::Filters() {
	constexpr auto BulkStatus = LIBTORVIK_DEVICE_TYPE_BULK_STATUS;
	constexpr auto BulkRequest = LIBTORVIK_DEVICE_TYPE_BULK_REQUEST;
	constexpr uint16_t Vendor = UsbVendorId;
	// The library copies the matching row's chip kind into the found record, and that kind decides
	// the endpoints used later.
	static const std::array<libtorvik_device_filter, 17> filters{{
	    {BulkStatus, Vendor, 0x0005},  {BulkStatus, Vendor, 0x0006},  {BulkStatus, Vendor, 0x0601},
	    {BulkStatus, Vendor, 0x0701},  {BulkStatus, Vendor, 0x0801},  {BulkStatus, Vendor, 0x0901},
	    {BulkStatus, Vendor, 0x1000},  {BulkRequest, Vendor, 0x1201}, {BulkRequest, Vendor, 0x1202},
	    {BulkRequest, Vendor, 0x1205}, {BulkRequest, Vendor, 0x1203}, {BulkRequest, Vendor, 0x1204},
	    {BulkRequest, Vendor, 0x1206}, {BulkRequest, Vendor, 0x1207}, {BulkRequest, Vendor, 0x1208},
	    {BulkRequest, Vendor, 0x1209}, {BulkRequest, Vendor, 0x1210},
	}};
	return filters;
}

void DXX::Find(std::vector<FoundDevice>& found) {
	libtorvik_found_device** list = nullptr;
	size_t count = 0;
	const libtorvik_status searched = libtorvik_find_devices(Filters().data(), Filters().size(), &list, &count);
	if (searched != LIBTORVIK_STATUS_OK) {
		Raise(searched);
		return;
	}
	for (size_t i = 0; i < count; ++i) {
		char serial[16];
		libtorvik_device_id id = 0;
		libtorvik_device_type type = 0;
		libtorvik_status status = libtorvik_get_serial(list[i], serial);
		if (status == LIBTORVIK_STATUS_OK)
			status = libtorvik_get_device_id(list[i], &id);
		if (status == LIBTORVIK_STATUS_OK)
			status = libtorvik_get_device_type(list[i], &type);
		// One unreadable device is reported and skipped before a record is added; the rest are
		// still listed.
		if (status != LIBTORVIK_STATUS_OK) {
			Raise(status);
			continue;
		}
		FoundDevice& record = found.emplace_back();
		// DXX::open compares these six characters to find the device again.
		std::copy_n(serial, 6, record.serial);
		record.serial[6] = '\0';
		// Captures copies, since this function can outlive the list. The shift drops the vendor id
		// in the low half.
		record.makeDriver = [id, type](EventReporter report, teskdevice_t& device) {
			return std::unique_ptr<Driver>(
			    std::make_unique<DXX>(report, device, static_cast<uint16_t>(id >> 16), type));
		};
	}
	// Without records the list is null, and freeing it would read its first element.
	if (count != 0)
		libtorvik_free_found(list);
}

} // namespace velnor

#include "test/doubles/usbtestbed.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/usbdevice_fs.h>
#include <mutex>
#include <stdexcept>
#include <sys/ioctl.h>
#include <umockdev.h>

namespace velnor::sim {

namespace {

// How long a chip lets a read wait for the device's bytes: not at all, as
// a held read would hold the host's writes too.
constexpr std::chrono::milliseconds ReadPatience{0};

// Owns one reference of a GObject.
template <typename T>
struct Owned {
	T* object = nullptr;
	explicit Owned(T* object = nullptr) : object(object) {}
	Owned(const Owned&) = delete;
	Owned& operator=(const Owned&) = delete;
	~Owned() {
		if (object != nullptr)
			g_object_unref(object);
	}
};

// The client's memory that `data` points to at `offset`, copied here; it is
// written back when the call completes.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, size_t offset, size_t length) {
	GError* error = nullptr;
	UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
	if (resolved == nullptr) {
		std::fprintf(stderr, "usbtestbed: cannot read the caller's memory: %s\n", error ? error->message : "?");
		g_clear_error(&error);
	}
	return resolved;
}

} // namespace

std::string UsbEntry::node() const {
	char path[32];
	std::snprintf(path, sizeof(path), "/dev/bus/usb/%03d/%03d", bus, device);
	return path;
}

struct UsbTestbed::Testbed {
	UMockdevTestbed* bed = umockdev_testbed_new();
	~Testbed() { g_object_unref(bed); }
};

// One chip behind its node: the usbfs calls of the node, turned into calls
// on the chip with the caller's memory copied here and back.
struct UsbTestbed::Node {
	std::string path;
	std::shared_ptr<FakeUsbDevice> chip;
	UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
	// Held while umockdev's worker thread answers for this node, so that the
	// testbed's teardown waits for a call in progress.
	std::mutex answering;
	std::mutex mutex;
	// The URBs submitted and not yet reaped, by where the chip sees them;
	// reaping points the caller's pointer back at the caller's own URB.
	std::map<void*, UMockdevIoctlData*> submitted;

	Node(std::string path, std::shared_ptr<FakeUsbDevice> chip) : path(std::move(path)), chip(std::move(chip)) {
		g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&Node::OnIoctl), this);
		g_signal_connect(handler, "client-connected", G_CALLBACK(&Node::OnConnected), this);
		g_signal_connect(handler, "client-vanished", G_CALLBACK(&Node::OnVanished), this);
	}
	~Node() {
		g_signal_handlers_disconnect_by_data(handler, this);
		g_object_unref(handler);
		forgetUrbs();
	}

	static void OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self) {
		auto* node = static_cast<Node*>(self);
		std::lock_guard lock(node->answering);
		node->chip->opened(-1);
	}
	static void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self) {
		auto* node = static_cast<Node*>(self);
		std::lock_guard lock(node->answering);
		node->chip->closed();
		node->forgetUrbs();
	}
	static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
		auto* node = static_cast<Node*>(self);
		std::lock_guard lock(node->answering);
		int error = 0;
		const long result = node->answer(client, error);
		umockdev_ioctl_client_complete(client, result, error);
		return TRUE;
	}

	void forgetUrbs() {
		std::lock_guard lock(mutex);
		for (const auto& [local, data] : submitted)
			g_object_unref(data);
		submitted.clear();
	}

	long answer(UMockdevIoctlClient* client, int& error) {
		const unsigned long request = umockdev_ioctl_client_get_request(client);
		UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
		const auto result = [&](int value) {
			error = value < 0 ? errno : 0;
			return long(value);
		};
		switch (request) {
			case USBDEVFS_CLAIMINTERFACE:
			case USBDEVFS_RELEASEINTERFACE: {
				const Owned<UMockdevIoctlData> number(Resolve(arg, 0, sizeof(unsigned)));
				if (number.object == nullptr)
					break;
				return result(chip->ioctl(request, number.object->data));
			}
			case USBDEVFS_BULK: {
				const Owned<UMockdevIoctlData> transfer(Resolve(arg, 0, sizeof(usbdevfs_bulktransfer)));
				if (transfer.object == nullptr)
					break;
				auto* bulk = reinterpret_cast<usbdevfs_bulktransfer*>(transfer.object->data);
				const Owned<UMockdevIoctlData> bytes(
				    Resolve(transfer.object, offsetof(usbdevfs_bulktransfer, data), bulk->len));
				if (bytes.object == nullptr)
					break;
				return result(chip->ioctl(request, bulk));
			}
			case USBDEVFS_SUBMITURB: {
				UMockdevIoctlData* urbData = Resolve(arg, 0, sizeof(usbdevfs_urb));
				if (urbData == nullptr)
					break;
				auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
				const Owned<UMockdevIoctlData> buffer(
				    Resolve(urbData, offsetof(usbdevfs_urb, buffer), size_t(urb->buffer_length)));
				if (buffer.object == nullptr) {
					g_object_unref(urbData);
					break;
				}
				const int submitted = chip->ioctl(request, urb);
				if (submitted < 0) {
					g_object_unref(urbData);
					return result(submitted);
				}
				std::lock_guard lock(mutex);
				this->submitted[urb] = urbData;
				return result(submitted);
			}
			case USBDEVFS_DISCARDURB: {
				// The argument is the caller's address of its URB.
				const gulong address = *reinterpret_cast<const gulong*>(arg->data);
				void* local = nullptr;
				{
					std::lock_guard lock(mutex);
					for (const auto& [urb, data] : submitted)
						if (data->client_addr == address)
							local = urb;
				}
				return result(chip->ioctl(request, local));
			}
			case USBDEVFS_REAPURB:
			case USBDEVFS_REAPURBNDELAY: {
				void* done = nullptr;
				const int reaped = chip->ioctl(request, &done);
				if (reaped < 0)
					return result(reaped);
				Owned<UMockdevIoctlData> urbData;
				{
					std::lock_guard lock(mutex);
					const auto found = submitted.find(done);
					if (found == submitted.end())
						break;
					urbData.object = found->second;
					submitted.erase(found);
				}
				const Owned<UMockdevIoctlData> slot(Resolve(arg, 0, sizeof(void*)));
				if (slot.object == nullptr || !umockdev_ioctl_data_set_ptr(slot.object, 0, urbData.object))
					break;
				return result(reaped);
			}
			default:
				error = ENOTTY;
				return -1;
		}
		error = EFAULT;
		return -1;
	}
};

const char* UsbTestbed::PreloadLibrary() {
	return "libumockdev-preload.so.0";
}

UsbTestbed::UsbTestbed() : testbed(std::make_unique<Testbed>()) {}

UsbTestbed::~UsbTestbed() {
	// Detached before the chips go, which umockdev's worker thread may be
	// calling.
	for (const auto& [name, node] : nodes) {
		umockdev_testbed_detach_ioctl(testbed->bed, node->path.c_str(), nullptr);
		std::lock_guard waited(node->answering);
	}
}

std::string UsbTestbed::root() const {
	gchar* folder = umockdev_testbed_get_root_dir(testbed->bed);
	std::string path = folder;
	g_free(folder);
	return path;
}

std::map<std::string, std::string> UsbTestbed::environment() const {
	// A program built with AddressSanitizer refuses to start when a
	// preloaded library comes before its runtime; umockdev's only wraps
	// system calls and leaves memory to the runtime, so the check is off.
	const char* asan = std::getenv("ASAN_OPTIONS");
	std::string asanOptions = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
	asanOptions += "verify_asan_link_order=0";
	return {{"LD_PRELOAD", PreloadLibrary()}, {"UMOCKDEV_DIR", root()}, {"ASAN_OPTIONS", asanOptions}};
}

void UsbTestbed::add(const UsbEntry& entry) {
	const std::string busnum = std::to_string(entry.bus) + "\n";
	const std::string devnum = std::to_string(entry.device) + "\n";
	const std::string serial = entry.serial + "\n";
	const std::string node = entry.node();
	// usbfs nodes are character devices of major 189, numbered by bus.
	const std::string number = "189:" + std::to_string((entry.bus - 1) * 128 + entry.device - 1);
	gchar* syspath = umockdev_testbed_add_device(testbed->bed, "usb", entry.name.c_str(), nullptr,
	                                             // attributes
	                                             "dev", number.c_str(), "busnum", busnum.c_str(), "devnum",
	                                             devnum.c_str(), "serial", serial.c_str(), nullptr,
	                                             // properties
	                                             "DEVNAME", node.c_str(), "DEVTYPE", "usb_device", nullptr);
	if (syspath == nullptr)
		throw std::runtime_error("umockdev cannot add " + entry.name);
	std::vector<uint8_t> descriptors =
	    UsbDescriptors(entry.vendor, entry.product, 1, entry.endpoints);
	umockdev_testbed_set_attribute_binary(testbed->bed, syspath, "descriptors", descriptors.data(),
	                                      int(descriptors.size()));
	syspaths[entry.name] = syspath;
	g_free(syspath);
}

std::shared_ptr<FakeUsbDevice> UsbTestbed::plug(const UsbEntry& entry, libtorvik_device_type type,
                                                std::shared_ptr<SimulatedDevice> device) {
	add(entry);
	auto chip = std::make_shared<FakeUsbDevice>(type, std::move(device), ReadPatience);
	auto node = std::make_unique<Node>(entry.node(), chip);
	GError* error = nullptr;
	if (!umockdev_testbed_attach_ioctl(testbed->bed, entry.node().c_str(), node->handler, &error)) {
		const std::string why = error ? error->message : "?";
		g_clear_error(&error);
		throw std::runtime_error("umockdev cannot answer " + entry.node() + ": " + why);
	}
	// The node itself, which umockdev does not make; under the preload it
	// is the character device that `dev` names, and opening it reaches the
	// handler.
	const std::filesystem::path file = root() + entry.node();
	std::filesystem::create_directories(file.parent_path());
	std::ofstream(file).close();
	nodes[entry.name] = std::move(node);
	return chip;
}

void UsbTestbed::unplug(const std::string& name) {
	const auto node = nodes.find(name);
	if (node != nodes.end())
		node->second->chip->unplug();
	const auto syspath = syspaths.find(name);
	if (syspath != syspaths.end()) {
		umockdev_testbed_remove_device(testbed->bed, syspath->second.c_str());
		syspaths.erase(syspath);
	}
}

} // namespace velnor::sim

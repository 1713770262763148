#pragma once

/*
 * libtorvik: access to the maker's USB devices through the Linux USB file
 * system (usbfs), without a kernel driver for the device. It finds devices
 * by reading sysfs, opens a device node and claims its interfaces, and moves
 * data with bulk transfers, asynchronous bulk requests (URBs) or 64-byte
 * feature reports, as the device's kind of USB chip requires. A read that
 * waits for data can be interrupted from another thread.
 *
 * Every function returns a libtorvik_status; results come back through the
 * out-parameters. Found records and handles are independent of each other.
 * One thread may read while another writes on the same handle, and
 * libtorvik_interrupt may be called from any thread; closing a handle
 * requires that no other thread is inside a call on it.
 */

#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int libtorvik_status;
enum {
	LIBTORVIK_STATUS_OK = 0,
	LIBTORVIK_STATUS_ERROR_SYS = 1,         /* a system call failed; errno tells why */
	LIBTORVIK_STATUS_ERROR_INTERRUPTED = 2, /* the handle was interrupted */
	LIBTORVIK_STATUS_ERROR_OVERFLOW = 3,
	LIBTORVIK_STATUS_ERROR_IO = 4,
	LIBTORVIK_STATUS_ERROR_INVALID_ARGUMENT = 5, /* not for this kind of device, or wrong arguments */
};

/* The kind of USB chip, which decides endpoints and transfer methods. */
typedef uint32_t libtorvik_device_type;
enum {
	/* Bulk IN 0x81, OUT 0x02; every IN packet starts with two status bytes. */
	LIBTORVIK_DEVICE_TYPE_BULK_STATUS = 0,
	/* Bulk IN 0x82, OUT 0x02; each read is asked for on bulk endpoint 0x01. */
	LIBTORVIK_DEVICE_TYPE_BULK_REQUEST = 1,
	/* Bulk IN 0x81, OUT 0x02, or 64-byte feature reports. */
	LIBTORVIK_DEVICE_TYPE_REPORT = 2,
};

enum {
	LIBTORVIK_KIND_DATA = 0,
	LIBTORVIK_KIND_FEATURE_REPORT = 1,
};

typedef struct libtorvik_device_filter {
	libtorvik_device_type type;
	uint16_t vendor_id;
	uint16_t product_id;
} libtorvik_device_filter;

/* Vendor id in the low half, product id in the high half. */
typedef uint32_t libtorvik_device_id;

typedef struct libtorvik_endpoint {
	uint8_t address;
	uint64_t max_packet_size;
} libtorvik_endpoint;

typedef struct libtorvik_found_device {
	char path[512]; /* "/dev/bus/usb/BBB/DDD" */
	char serial[16];
	libtorvik_device_id id;
	libtorvik_device_type type;
	uint8_t interface_count;
	libtorvik_endpoint bulk_in;
	libtorvik_endpoint bulk_out;
} libtorvik_found_device;

typedef struct libtorvik_device libtorvik_device;

/* Records of one search; with a count of 0 there is no list to free. */
libtorvik_status libtorvik_find_devices(const libtorvik_device_filter* filters, size_t filter_count,
                                        libtorvik_found_device*** list, size_t* count);
libtorvik_status libtorvik_free_found(libtorvik_found_device** list);
libtorvik_status libtorvik_get_serial(const libtorvik_found_device* found, char serial[16]);
libtorvik_status libtorvik_get_device_id(const libtorvik_found_device* found, libtorvik_device_id* id);
libtorvik_status libtorvik_get_device_type(const libtorvik_found_device* found, libtorvik_device_type* type);

libtorvik_status libtorvik_open_device(const libtorvik_found_device* found, libtorvik_device** handle);
/* Ends a read that waits, now or the next time one starts. */
libtorvik_status libtorvik_interrupt(libtorvik_device* handle);
libtorvik_status libtorvik_close_device(libtorvik_device* handle);
/* `length`: in, the most bytes to read; out, the bytes read. */
libtorvik_status libtorvik_read(libtorvik_device* handle, uint8_t* buffer, size_t* length, int kind);
libtorvik_status libtorvik_write(libtorvik_device* handle, const uint8_t* buffer, const size_t* length, int kind);

/*
 * The system calls the library makes on files and device nodes. Tests put
 * in calls of their own that play a device; NULL puts the real ones back.
 * Not to be changed while a handle is open.
 */
typedef struct libtorvik_syscalls {
	int (*open)(const char* path, int flags);
	int (*close)(int fd);
	ssize_t (*read)(int fd, void* buffer, size_t count);
	int (*ioctl)(int fd, unsigned long request, void* argument);
	int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
} libtorvik_syscalls;

void libtorvik_set_syscalls(const libtorvik_syscalls* calls);

#ifdef __cplusplus
}
#endif

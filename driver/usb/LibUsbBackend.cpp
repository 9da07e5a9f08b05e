/*
 * Wraps libusb-1.0 behind UsbBackend. The constructor starts a context, and refresh() fills
 * devices_ with referenced devices of the programmer's vendor, in the order libusb lists them.
 * open() claims interface 0 on one of those indices, and every transfer then goes through handle_.
 * Each libusb failure goes through fail(), which records the error kind and text and writes an
 * operator hint only when the kind changes.
 */
#include "driver/usb/LibUsbBackend.h"

#include <libusb.h>

#include <cstring>

#include "platform/Messages.h"

namespace usb {

namespace {
constexpr const char* kUdevHint =
    "install the udev rule 70-vextor8gx.rules (the install target puts it in place), add yourself to the "
    "plugdev group, then unplug and replug the programmer";

// NO_DEVICE and NOT_FOUND both count as the device having gone away; any code not listed becomes
// Other.
UsbError classify(int e) {
  switch (e) {
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return UsbError::NoDevice;
    case LIBUSB_ERROR_ACCESS: return UsbError::Access;
    case LIBUSB_ERROR_BUSY: return UsbError::Busy;
    case LIBUSB_ERROR_TIMEOUT: return UsbError::Timeout;
    case LIBUSB_ERROR_PIPE: return UsbError::Pipe;
    case LIBUSB_ERROR_NOT_SUPPORTED: return UsbError::NotSupported;
    default: return UsbError::Other;
  }
}
}  // namespace

// On failure ctx_ stays null, so refresh() lists nothing and open() fails with NoDevice;
// initError_ keeps libusb's text for describeNoMachine().
LibUsbBackend::LibUsbBackend() {
  const int r = libusb_init(&ctx_);
  if (r != 0) {
    ctx_ = nullptr;
    initError_ = libusb_strerror(static_cast<libusb_error>(r));
  }
}

// The handle and the device references belong to ctx_, so they are dropped before the context is
// exited.
LibUsbBackend::~LibUsbBackend() {
  close();
  freeList();
  if (ctx_) libusb_exit(ctx_);
}

void LibUsbBackend::freeList() {
  for (libusb_device* d : devices_) libusb_unref_device(d);
  devices_.clear();
}

// Each kept device gets its own reference, so the whole list can be freed with unref (the 1) while
// the kept devices survive; a negative count from libusb leaves devices_ empty.
void LibUsbBackend::refresh() {
  freeList();
  if (!ctx_) return;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx_, &list);
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == kVendorId)
      devices_.push_back(libusb_ref_device(list[i]));
  }
  if (list) libusb_free_device_list(list, 1);
}

// Always returns false, so callers can write "return fail(...)". A repeated kind is not logged
// again (ten timeouts give one line) until a successful open resets reported_. Busy is recorded
// but never logged.
bool LibUsbBackend::fail(int e, const char* what) {
  const UsbError kind = classify(e);
  std::string text = std::string(what) + ": " + libusb_strerror(static_cast<libusb_error>(e));
  setError(kind, text);
  if (kind == UsbError::Access) accessDenied_ = true;
  if (kind != reported_) {
    reported_ = kind;
    switch (kind) {
      case UsbError::Access: LogMessage(3, "USB: no permission to use the programmer (%s); %s", text.c_str(), kUdevHint); break;
      case UsbError::NoDevice: LogMessage(3, "USB: the programmer went away (%s); check its cable and power", text.c_str()); break;
      case UsbError::Timeout: LogMessage(3, "USB: the programmer does not answer (%s); switch it off and on", text.c_str()); break;
      case UsbError::Busy: break;  // another copy of the program uses it: the probe skips it quietly
      default: LogMessage(3, "USB: %s", text.c_str()); break;
    }
  }
  return false;
}

// Enumerates again on every call, so indices used afterwards refer to this fresh list.
int LibUsbBackend::deviceCount() {
  refresh();
  return static_cast<int>(devices_.size());
}

// Enumerates only when the list is empty; otherwise indices keep matching the last deviceCount().
bool LibUsbBackend::descriptorAt(int index, DeviceDescriptor& out) {
  if (devices_.empty()) refresh();
  if (index < 0 || index >= static_cast<int>(devices_.size())) return false;
  libusb_device_descriptor d{};
  if (libusb_get_device_descriptor(devices_[static_cast<std::size_t>(index)], &d) != 0) return false;
  out = {};
  out.vendorId = d.idVendor;
  out.productId = d.idProduct;
  out.release = d.bcdDevice;
  static_assert(sizeof d == 18);
  std::memcpy(out.raw, &d, 18);
  return true;
}

bool LibUsbBackend::open(int index) {
  close();
  // Opening index 0 re-enumerates so a scan from the first device sees the current bus; other
  // indices reuse the list the caller counted.
  if (index == 0 || devices_.empty()) refresh();
  if (!ctx_ || index < 0 || index >= static_cast<int>(devices_.size())) {
    setError(UsbError::NoDevice);
    return false;
  }
  libusb_device_handle* h = nullptr;
  int r = libusb_open(devices_[static_cast<std::size_t>(index)], &h);
  if (r != 0) return fail(r, "open");
  // Detaching a bound kernel driver lets the claim succeed instead of failing; if the claim still
  // fails, the handle is closed so handle_ stays null.
  libusb_set_auto_detach_kernel_driver(h, 1);
  r = libusb_claim_interface(h, 0);
  if (r != 0) {
    libusb_close(h);
    return fail(r, "claim");
  }
  handle_ = h;
  openIndex_ = index;
  // A good open forgets earlier access denials and the last logged kind, so the next failure of
  // any kind is logged again.
  accessDenied_ = false;
  clearError();
  reported_ = UsbError::None;
  return true;
}

void LibUsbBackend::close() {
  if (!handle_) return;
  libusb_release_interface(handle_, 0);
  libusb_close(handle_);
  handle_ = nullptr;
  openIndex_ = -1;
}

bool LibUsbBackend::deviceDescriptor(DeviceDescriptor& out) {
  if (!handle_) return false;
  // The open handle's own device: the list may have been refreshed since.
  libusb_device_descriptor d{};
  if (libusb_get_device_descriptor(libusb_get_device(handle_), &d) != 0) return false;
  out = {};
  out.vendorId = d.idVendor;
  out.productId = d.idProduct;
  out.release = d.bcdDevice;
  std::memcpy(out.raw, &d, 18);
  return true;
}

bool LibUsbBackend::setAltSetting(std::uint8_t alt) {
  if (!handle_) return false;
  const int r = libusb_set_interface_alt_setting(handle_, 0, alt);
  return r == 0 ? true : fail(r, "set alternate setting");
}

int LibUsbBackend::altSetting() {
  if (!handle_) return -1;
  unsigned char alt = 0;
  // GET_INTERFACE, standard, recipient interface 0.
  const int r = libusb_control_transfer(handle_, 0x81, 0x0A, 0, 0, &alt, 1, 1000);
  // A short read (r == 0) gives -1 without recording an error; only libusb errors go through
  // fail().
  if (r != 1) {
    if (r < 0) fail(r, "get alternate setting");
    return -1;
  }
  return alt;
}

// Only interface 0 is examined, and only at the alternate setting the device reports now; if that
// cannot be read, the list is empty.
std::vector<Endpoint> LibUsbBackend::endpoints() {
  std::vector<Endpoint> out;
  if (!handle_) return out;
  const int alt = altSetting();
  libusb_config_descriptor* config = nullptr;
  if (alt < 0 || libusb_get_active_config_descriptor(libusb_get_device(handle_), &config) != 0)
    return out;
  if (config->bNumInterfaces > 0) {
    const libusb_interface& itf = config->interface[0];
    for (int a = 0; a < itf.num_altsetting; ++a) {
      const libusb_interface_descriptor& d = itf.altsetting[a];
      if (d.bAlternateSetting != alt) continue;
      for (int e = 0; e < d.bNumEndpoints; ++e)
        out.push_back({d.endpoint[e].bEndpointAddress, d.endpoint[e].wMaxPacketSize});
    }
  }
  libusb_free_config_descriptor(config);
  return out;
}

bool LibUsbBackend::vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                  std::span<const std::uint8_t> data) {
  if (!handle_) return false;
  const int r = libusb_control_transfer(handle_, 0x40 /* vendor, device, out */,
                                        request, value, index, const_cast<unsigned char*>(data.data()),
                                        static_cast<std::uint16_t>(data.size()), 1000);
  // A transfer that moves fewer bytes than asked returns false without setting any error; the
  // length is cut to 16 bits and the timeout is 1000 ms.
  if (r < 0) return fail(r, "vendor request");
  return static_cast<std::size_t>(r) == data.size();
}

bool LibUsbBackend::bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, unsigned timeoutMs) {
  if (!handle_) return false;
  int moved = 0;
  const int r = libusb_bulk_transfer(handle_, endpoint, const_cast<unsigned char*>(data.data()),
                                     static_cast<int>(data.size()), &moved, timeoutMs);
  // As with vendor requests, a short but error-free transfer returns false with lastError()
  // unchanged.
  if (r != 0) return fail(r, "bulk write");
  return static_cast<std::size_t>(moved) == data.size();
}

bool LibUsbBackend::bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned timeoutMs) {
  if (!handle_) return false;
  int moved = 0;
  const int r = libusb_bulk_transfer(handle_, endpoint, data.data(), static_cast<int>(data.size()), &moved, timeoutMs);
  if (r != 0) return fail(r, "bulk read");
  return static_cast<std::size_t>(moved) == data.size();
}

bool LibUsbBackend::resetEndpoint(std::uint8_t endpoint) {
  return handle_ && libusb_clear_halt(handle_, endpoint) == 0;
}

std::string LibUsbVersionText() {
  const libusb_version* v = libusb_get_version();
  return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->micro) + "." +
         std::to_string(v->nano);
}

// Keeps the low byte of each field, so version 1.0.26 with nano 0 gives 0x01001A00.
std::uint32_t LibUsbBackend::driverVersion() {
  const libusb_version* v = libusb_get_version();
  return (static_cast<std::uint32_t>(v->major & 0xFF) << 24) | (static_cast<std::uint32_t>(v->minor & 0xFF) << 16) |
         (static_cast<std::uint32_t>(v->micro & 0xFF) << 8) | (v->nano & 0xFF);
}

// Gives the first reason that applies: no USB at all, no bridge of the product ID attached, access
// denied since the last open, or else no answer.
std::string LibUsbBackend::describeNoMachine() {
  if (!ctx_) return "USB is not available on this system (" + initError_ + "); no programmer can be reached";
  refresh();
  int bridges = 0;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    DeviceDescriptor d;
    if (descriptorAt(static_cast<int>(i), d) && d.productId == kProductId) ++bridges;
  }
  if (bridges == 0) return "No Vextor-8GX is attached to USB; connect it and switch it on";
  if (accessDenied_)
    return "A Vextor-8GX is attached but cannot be opened; " + std::string(kUdevHint);
  return "A Vextor-8GX is attached but does not answer (it may be in use by another copy of the program)";
}

}  // namespace usb

/*
 * Implements the compact device store. TextPool gives each distinct text a small id, and
 * SerialIndex maps serial numbers to positions in a linear-probing table. DeviceStore keeps the
 * devices in one vector, and the index tracks their positions through every add and remove.
 * device_form sizes and writes one device entry in the layout chosen by the protocol version;
 * entrySize and encode must agree byte for byte.
 */
#include "sim/devices.h"

#include <stdexcept>

#include "sim/bytes.h"

namespace upl::sim {

// Example: with max 15 on a longer text whose bytes 14 and 15 form one two-byte character,
// text[15] is a continuation byte, so end steps back to 14 and the whole character is dropped.
std::string_view cutUtf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

TextPool::TextPool() {
  // The empty text takes id 0, so the zero text ids of a default Device read as empty.
  texts_.emplace_back();
  ids_.emplace(texts_.back(), 0);
}

uint32_t TextPool::intern(std::string_view text) {
  if (auto it = ids_.find(text); it != ids_.end()) return it->second;
  texts_.emplace_back(text);
  const auto id = static_cast<uint32_t>(texts_.size() - 1);
  ids_.emplace(texts_.back(), id);
  return id;
}

// Masking with size - 1 needs a power-of-two table size, which reserve and grow always choose.
std::size_t SerialIndex::slotOf(uint32_t serial) const {
  // Fibonacci hashing: serials of one series spread over the table.
  return static_cast<std::size_t>((uint64_t{serial} * 0x9E3779B97F4A7C15ull) >> 17) & (slots_.size() - 1);
}

void SerialIndex::reserve(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  if (capacity > slots_.size()) grow(capacity);
}

void SerialIndex::grow(std::size_t capacity) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  // used_ restarts at zero because set counts each reinserted entry again.
  used_ = 0;
  for (const Slot &s : old)
    if (s.serial != 0) set(s.serial, s.position);
}

std::optional<uint32_t> SerialIndex::find(uint32_t serial) const {
  if (slots_.empty() || serial == 0) return std::nullopt;
  // The loop ends because the table is kept at most half full, so a probe always reaches an empty
  // slot.
  for (std::size_t i = slotOf(serial);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].serial == serial) return slots_[i].position;
    if (slots_[i].serial == 0) return std::nullopt;
  }
}

void SerialIndex::set(uint32_t serial, uint32_t position) {
  // Grows before the write, even when the serial is already present: with 16 slots and 8 used,
  // (8+1)*2 = 18 > 16, so the table doubles to 32.
  if ((used_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? 16 : slots_.size() * 2);
  for (std::size_t i = slotOf(serial);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].serial == serial) {
      slots_[i].position = position;
      return;
    }
    if (slots_[i].serial == 0) {
      slots_[i] = {serial, position};
      ++used_;
      return;
    }
  }
}

void SerialIndex::erase(uint32_t serial) {
  if (slots_.empty() || serial == 0) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slotOf(serial);
  while (slots_[i].serial != serial) {
    if (slots_[i].serial == 0) return;
    i = (i + 1) & mask;
  }
  // Backward shift: move later members of the probe run into the hole so
  // that every search still finds them without tombstones.
  for (std::size_t j = (i + 1) & mask; slots_[j].serial != 0; j = (j + 1) & mask) {
    const std::size_t home = slotOf(slots_[j].serial);
    // The entry at j may fill the hole at i when its home is not within (i, j].
    const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!between) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{};
  --used_;
}

void DeviceStore::reserve(std::size_t count) {
  devices_.reserve(count);
  index_.reserve(count);
}

Device *DeviceStore::find(uint32_t serial) {
  auto p = index_.find(serial);
  return p ? &devices_[*p] : nullptr;
}

std::optional<std::size_t> DeviceStore::position(uint32_t serial) const {
  auto p = index_.find(serial);
  if (!p) return std::nullopt;
  return *p;
}

Device &DeviceStore::add(const Device &device) {
  // The check comes before any change, so a rejected device leaves the store untouched.
  if (device.serial == 0 || index_.find(device.serial)) throw std::logic_error("device serial 0 or not new");
  index_.set(device.serial, static_cast<uint32_t>(devices_.size()));
  devices_.push_back(device);
  return devices_.back();
}

std::size_t DeviceStore::remove(uint32_t serial) {
  const auto p = index_.find(serial);
  if (!p) throw std::logic_error("removing an unknown device");
  index_.erase(serial);
  // Unless the removed device was the last, the last one takes its place and its index entry is
  // updated. The returned position lets callers fix their own references to the moved device.
  if (*p + 1 != devices_.size()) {
    devices_[*p] = devices_.back();
    index_.set(devices_[*p].serial, *p);
  }
  devices_.pop_back();
  return *p;
}

namespace device_form {
namespace {

uint32_t time1980(uint32_t time) {
  if (time == 0) return 0;
  // Example: kEpoch1980 + 60 gives 60, while kEpoch1980 itself or any earlier nonzero time gives
  // 1, because 0 is kept for "never".
  return time > kEpoch1980 ? time - kEpoch1980 : 1;  // a time before 1980 still means "known"
}

}  // namespace

std::size_t entrySize(int protocol, const Device &d, const TextPool &texts) {
  if (protocol <= 2) return kFixedSize;
  // Form 3 has 4+4+4+2+2+2+2+1+1+4 = 26 fixed bytes. Form 4 widens system to 4 bytes and adds
  // runtime, for 32, and form 5 adds monitor, for 36. The 3 counts one length byte for each text.
  const std::size_t fixed = protocol == 3 ? 26 : protocol == 4 ? 32 : 36;
  return fixed + 3 + texts.text(d.appName).size() + texts.text(d.password).size() + texts.text(d.comment).size();
}

uint8_t *encode(int protocol, const Device &d, const TextPool &texts, uint8_t *p) {
  const std::string_view password = texts.text(d.password), appName = texts.text(d.appName),
                         comment = texts.text(d.comment);
  if (protocol <= 2) {
    // Fixed fields; the time is sent in seconds since 1970 (the receiver copies it as it is).
    p = put32(p, d.serial);
    p = put32(p, d.profile);
    // The fields add up as 4+4+21+4+16+2+2+2+1+2+4, the 62 bytes of kFixedSize. putField needs
    // each text to be no longer than its field.
    p = putField(p, password, 21);
    p = put32(p, d.flags);
    p = putField(p, appName, 16);
    p = put16(p, d.appVersion);
    p = put16(p, d.target);
    p = put16(p, static_cast<uint32_t>(d.system));  // the low 16 bits
    p = put8(p, d.progress);
    p = put16(p, d.status);
    return put32(p, d.time);
  }
  p = put32(p, d.serial);
  p = put32(p, d.profile);
  p = put32(p, d.flags);
  p = put16(p, d.appVersion);
  if (protocol == 3) {
    p = put16(p, static_cast<uint32_t>(d.system));
  } else {
    p = put32(p, static_cast<uint32_t>(d.system));
    p = put32(p, static_cast<uint32_t>(d.runtime));
    if (protocol >= 5) p = put32(p, static_cast<uint32_t>(d.monitor));
  }
  p = put16(p, d.target);
  p = put16(p, d.status);
  p = put8(p, d.progress);
  p = put8(p, d.hub);
  p = put32(p, time1980(d.time));
  p = putText(p, appName);
  p = putText(p, password);
  return putText(p, comment);
}

}  // namespace device_form
}  // namespace upl::sim

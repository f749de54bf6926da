// SnapshotList: growth of the slot array by its growth rule.
#include "jobs/snapshot_list.h"

#include <cstddef>
#include <cstdint>

#include "host/memory.h"

namespace kelvoran {

namespace {

// The test is made in 64 bits: a negative count widens to a huge value and is refused, like one
// whose byte size would overflow size_t.
void **AllocateSlots(int32_t count) {
  if (static_cast<uint64_t>(count) > SIZE_MAX / sizeof(void *)) return nullptr;
  return static_cast<void **>(Allocate(sizeof(void *) * size_t(count)));
}

void ClearSlots(void **slots, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; i++) slots[i] = nullptr;
}

}  // namespace

bool SnapshotList::Resize(int32_t newSize, int32_t growBy) {
  if (growBy != -1) growBy_ = growBy;
  if (newSize == 0) {
    Release(slots_);
    slots_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    return true;
  }
  if (slots_ == nullptr) {
    void **slots = AllocateSlots(newSize);
    if (slots == nullptr) return false;
    ClearSlots(slots, 0, newSize);
    slots_ = slots;
    size_ = capacity_ = newSize;
    return true;
  }
  if (newSize <= capacity_) {
    // Slots past the size may hold pointers left by a shrink, or nothing set since a growth, so
    // they are cleared as they come into use.
    if (newSize > size_) ClearSlots(slots_, size_, newSize);
    size_ = newSize;
    return true;
  }
  // Summed in 64 bits, so it cannot overflow: with capacity 10 and growBy_ 5, a newSize of 11
  // gives 15 slots, one of 20 gives 20.
  int64_t wanted = int64_t{capacity_} + growBy_;
  int32_t newCapacity = wanted < newSize || wanted > INT32_MAX
                            ? newSize
                            : static_cast<int32_t>(wanted);
  void **slots = AllocateSlots(newCapacity);
  if (slots == nullptr) return false;
  for (int32_t i = 0; i < size_; i++) slots[i] = slots_[i];
  ClearSlots(slots, size_, newSize);
  Release(slots_);
  slots_ = slots;
  size_ = newSize;
  capacity_ = newCapacity;
  return true;
}

bool SnapshotList::StoreAt(int32_t index, void *pointer) {
  if (index >= size_) {
    // At INT32_MAX, index + 1 would overflow.
    if (index == INT32_MAX || !Resize(index + 1, -1)) return false;
  }
  slots_[index] = pointer;
  return true;
}

}  // namespace kelvoran

// SnapshotList: the snapshot buffers that saving has handed out for one
// job, in the order made. It owns only its slot array, not the buffers.
#pragma once

#include <cstdint>

namespace kelvoran {

// Invariants: slots 0 to size - 1 are the contents; size <= capacity; the
// slot array exists exactly when capacity is above 0.
class SnapshotList {
 public:
  SnapshotList() = default;
  ~SnapshotList() { Resize(0, -1); }
  SnapshotList(const SnapshotList &) = delete;
  SnapshotList &operator=(const SnapshotList &) = delete;

  int32_t size() const { return size_; }
  int32_t capacity() const { return capacity_; }
  void *at(int32_t index) const { return slots_[index]; }

  // Makes the contents `newSize` slots long, new slots null; a growBy of -1
  // keeps the current one. A growth allocates a new array of capacity +
  // growBy slots (at least newSize) and copies the old slots into it; a
  // shrink frees nothing unless newSize is 0, which frees the array.
  // Returns false when the array cannot be allocated: the list is then
  // unchanged, except that growBy is taken.
  bool Resize(int32_t newSize, int32_t growBy);

  // Stores the pointer in slot `index` (not negative), growing the list to
  // index + 1 slots first when it is shorter. Returns false when it cannot
  // grow: the list is then unchanged.
  bool StoreAt(int32_t index, void *pointer);

 private:
  void **slots_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
  int32_t growBy_ = 0;
};

}  // namespace kelvoran

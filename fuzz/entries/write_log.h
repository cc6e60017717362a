// The write calls of one run, kept flat: their bytes one after the other and where each ends.
// The storage outlives the run (Reset keeps it), so that a run does not allocate for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlin::fuzz {

class WriteLog {
 public:
  void Reset() {
    bytes_.clear();
    ends_.clear();
  }
  void Add(const uint8_t* data, size_t count) {
    bytes_.insert(bytes_.end(), data, data + count);
    ends_.push_back(bytes_.size());
  }
  size_t Calls() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  bool operator==(const WriteLog& other) const {
    return ends_ == other.ends_ && bytes_ == other.bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> ends_;
};

}  // namespace orlin::fuzz

/*
 * Keeps saved files in a map instead of on disk, installed as the file layer from constructor to
 * destructor. A save gathers its bytes privately and moves them into the map on Commit, where a
 * later ForRead finds them by path. Saves still open are counted in pending.
 */
#include "memory_files.h"

#include <algorithm>

namespace orlin::fuzz {
namespace {

class MemorySave : public ops::detail::SaveFile {
 public:
  MemorySave(MemoryFiles& layer, std::filesystem::path target)
      : layer_(layer), target_(std::move(target)) {}
  ~MemorySave() override {
    // A save dropped without Commit gives its count back here; Commit clears open_, so nothing is
    // subtracted twice.
    if (open_) --layer_.pending;
  }
  bool Open() override {
    if (!open_) ++layer_.pending;
    open_ = true;
    return true;
  }
  bool Write(const uint8_t* data, size_t size) override {
    if (!open_) return false;
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
  }
  bool Commit() override {
    if (!open_) return false;
    layer_.files[target_] = std::move(bytes_);
    open_ = false;
    --layer_.pending;
    return true;
  }

 private:
  MemoryFiles& layer_;
  std::filesystem::path target_;
  std::vector<uint8_t> bytes_;
  bool open_ = false;
};

class MemorySource : public ops::detail::SourceFile {
 public:
  explicit MemorySource(const std::vector<uint8_t>* bytes) : bytes_(bytes) {}
  bool Open() override { return bytes_ != nullptr; }
  std::optional<uint64_t> Size() override {
    if (bytes_ == nullptr) return std::nullopt;
    return bytes_->size();
  }
  bool Read(uint8_t* out, uint64_t size) override {
    // Only a whole-file read succeeds: with 10 bytes stored, asking for 9 fails and leaves out
    // untouched.
    if (bytes_ == nullptr || size != bytes_->size()) return false;
    std::copy(bytes_->begin(), bytes_->end(), out);
    return true;
  }

 private:
  const std::vector<uint8_t>* bytes_;
};

}  // namespace

MemoryFiles::MemoryFiles() { ops::detail::SetFileLayerForTesting(this); }
MemoryFiles::~MemoryFiles() { ops::detail::SetFileLayerForTesting(nullptr); }

std::unique_ptr<ops::detail::SaveFile> MemoryFiles::ForSave(const std::filesystem::path& target) {
  return std::make_unique<MemorySave>(*this, target);
}

std::unique_ptr<ops::detail::SourceFile> MemoryFiles::ForRead(const std::filesystem::path& path) {
  const auto found = files.find(path);
  // The source borrows the map's vector, so that entry must outlive it; an unknown path gives
  // null, which makes Open fail.
  return std::make_unique<MemorySource>(found != files.end() ? &found->second : nullptr);
}

}  // namespace orlin::fuzz

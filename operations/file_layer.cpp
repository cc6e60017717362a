#include "file_layer.h"

#include <atomic>
#include <fstream>
#include <system_error>

#include "atomic_file.h"

namespace orlin::ops::detail {
namespace {

class DiskSource : public SourceFile {
 public:
  explicit DiskSource(std::filesystem::path path) : path_(std::move(path)) {}
  bool Open() override {
    in_.open(path_, std::ios::binary);
    return static_cast<bool>(in_);
  }
  std::optional<uint64_t> Size() override {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path_, ec);
    if (ec) return std::nullopt;
    return size;
  }
  bool Read(uint8_t* out, uint64_t size) override {
    if (size == 0) return true;
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
    return static_cast<uint64_t>(in_.gcount()) == size;
  }

 private:
  std::filesystem::path path_;
  std::ifstream in_;
};

class Disk : public FileLayer {
 public:
  std::unique_ptr<SaveFile> ForSave(const std::filesystem::path& target) override {
    return std::make_unique<AtomicFile>(target);
  }
  std::unique_ptr<SourceFile> ForRead(const std::filesystem::path& path) override {
    return std::make_unique<DiskSource>(path);
  }
};

std::atomic<FileLayer*> g_testLayer{nullptr};

}  // namespace

FileLayer& Files() {
  static Disk disk;
  FileLayer* layer = g_testLayer.load();
  return layer != nullptr ? *layer : disk;
}

void SetFileLayerForTesting(FileLayer* layer) { g_testLayer.store(layer); }

}  // namespace orlin::ops::detail

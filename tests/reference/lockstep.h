// The product's stream and the reference model, driven by the same calls on
// the same file and compared after every call: result, every byte written to
// the host's buffer, the host's record, and the decoder state. The model
// itself knows nothing of the product; only this pairing sees both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "stream/pcm_stream.h"
#include "tests/reference/file_system_model.h"
#include "tests/reference/stream_model.h"

namespace opx::reference {

// Files that exist twice: on disk under a folder, for the product, and in the
// model's file system under the same name.
class LockstepFiles {
 public:
  explicit LockstepFiles(std::string folder) : folder_(std::move(folder)) {}
  // Returns false when the file cannot be written to disk.
  bool Write(const std::string& name, const FileBytes& contents);
  // Removes the file on disk (false when the system refuses) and, when it
  // did, in the model.
  bool Remove(const std::string& name);
  // Cuts the file on disk to `size` bytes, as another program would (false
  // when the system refuses) and, when it did, in the model.
  bool Cut(const std::string& name, std::size_t size);
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
  const FileSystemModel& model() const { return model_; }

 private:
  std::string folder_;
  FileSystemModel model_;
};

enum class OpenWith { kFile, kMissingFile, kNoName, kNoRecord };

class LockstepStream {
 public:
  // `record_distance` is the product stream's first seek table distance; the
  // model keeps no table, so any state the table gets wrong shows.
  explicit LockstepStream(const LockstepFiles& files,
                          std::uint32_t record_distance = SeekTable::kFirstDistance);

  // Each call returns an empty string when product and model agree, else what
  // differed. `null_buffer` renders into no buffer at all.
  std::string Open(const std::string& name, OpenWith with = OpenWith::kFile);
  std::string Close();
  std::string Render(std::uint32_t size, bool null_buffer = false);
  std::string SetPosition(std::uint32_t position_ms);

  // What the last Render returned (product and model agreeing).
  std::uint32_t last_render() const { return last_render_; }
  const StreamModel& model() const { return model_; }
  const PcmStream& product() const { return *product_; }

 private:
  // What differs in the state after a call, or an empty string.
  std::string CompareState() const;

  const LockstepFiles& files_;
  std::unique_ptr<PcmStream> product_;
  StreamModel model_;
  std::uint32_t last_render_ = 0;
};

}  // namespace opx::reference

#pragma once
// The recording's file on the disk, as FFmpeg's output. A write that the
// disk refuses (full, file-size limit, I/O error) is held back in order
// instead of being lost, so the muxer's picture of the file stays true and
// the file can still be finished once there is room again.
#include "platform/media/FFmpeg.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

class RecordingFile {
public:
    // Creates path, which must not exist: a recording is never written over.
    // Null with the system's errno value in error.
    static std::unique_ptr<RecordingFile> Create(const std::string& path, int& error);
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    AVIOContext* Io() const { return io_; }
    const std::string& Path() const { return path_; }

    // Something is held back: the disk refused a write since the last
    // successful Retry.
    bool Holding() const { return !held_.empty() || overflow_; }
    // The system's text of the last refusal, and its errno value.
    const std::string& Error() const { return error_; }
    int ErrorCode() const { return errorCode_; }
    // Writes what was held back; true when nothing is held any more. Once
    // more was refused than can be held, the file can never be finished
    // in order and this stays false.
    bool Retry();
    // Bytes on the disk without a gap from the start of the file.
    int64_t BytesOnDisk() const;
    // Pushes FFmpeg's buffer down to us (and so to the disk, when it takes it).
    void Flush();
    // Where text first stands on the disk before offset limit; -1 if not there.
    int64_t Find(const std::string& text, int64_t limit) const;
    // Writes text over what the disk holds at offset, behind whatever waits.
    void Overwrite(int64_t offset, const std::string& text);

private:
    RecordingFile(std::string path, int fd);
    struct Held {
        int64_t offset;
        std::vector<uint8_t> data;
    };
    static int Write(void* opaque, uint8_t* buf, int size);  // FFmpeg 5.1 passes it non-const
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    // Writes at offset; returns how many bytes the disk took.
    size_t WriteAt(int64_t offset, const uint8_t* data, size_t size);
    void Hold(int64_t offset, const uint8_t* data, size_t size);

    std::string path_;
    int fd_;
    AVIOContext* io_ = nullptr;
    int64_t pos_ = 0, size_ = 0;
    std::vector<Held> held_;
    size_t heldBytes_ = 0;
    bool overflow_ = false;
    int64_t gap_ = 0;  // where the disk's part ends once too much was refused
    std::string error_;
    int errorCode_ = 0;
};

} // namespace platform::media

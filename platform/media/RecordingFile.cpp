/*
 * Gives FFmpeg an output AVIOContext whose write and seek callbacks land on a file descriptor
 * through pwrite, at a position and size the object tracks itself. Bytes the disk does not take
 * are queued with their offsets. Once anything is queued, later muxer writes and Overwrite calls
 * queue behind it, so the file is written in order. Retry drains the queue from the front. If more
 * than kMaxHeldBytes would be queued, the queue is dropped for good, and gap_ records where the
 * unbroken data on the disk ends.
 */
#include "platform/media/RecordingFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::media {
namespace {
// What a refused disk may leave waiting in memory: a few large pictures.
constexpr size_t kMaxHeldBytes = 64u << 20;
constexpr int kBufferSize = 32768;
} // namespace

// O_EXCL makes open fail if path already exists, and errno is passed back. ENOMEM means the file
// was created but its AVIO context could not be allocated.
std::unique_ptr<RecordingFile> RecordingFile::Create(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    std::unique_ptr<RecordingFile> file(new RecordingFile(path, fd));
    if (!file->io_) {
        error = ENOMEM;
        return nullptr;
    }
    return file;
}

// Leaves io_ null if either allocation fails; Create checks it. There is no read callback, and the
// write flag is 1.
RecordingFile::RecordingFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return;
    io_ = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &RecordingFile::Write, &RecordingFile::Seek);
    if (!io_) av_free(buffer);
}

// Flushes before freeing, then frees io_->buffer rather than the first pointer, since AVIO may
// have swapped its buffer.
RecordingFile::~RecordingFile() {
    if (io_) {
        Flush();
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    ::close(fd_);
}

void RecordingFile::Flush() {
    if (io_) avio_flush(io_);
}

// Reads only what is on the disk, so held bytes are never searched. A negative limit reads nothing
// and gives -1.
int64_t RecordingFile::Find(const std::string& text, int64_t limit) const {
    std::string head(size_t(std::max<int64_t>(limit, 0)), '\0');
    const ssize_t n = ::pread(fd_, head.data(), head.size(), 0);
    if (n <= 0) return -1;
    head.resize(size_t(n));
    const size_t at = head.find(text);
    return at == std::string::npos ? -1 : int64_t(at);
}

// While anything is held, the whole text is held so it lands after the earlier bytes.
void RecordingFile::Overwrite(int64_t offset, const std::string& text) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const size_t done = Holding() ? 0 : WriteAt(offset, data, text.size());
    if (done < text.size()) Hold(offset + int64_t(done), data + done, text.size() - done);
}

// A pwrite that takes zero bytes counts as ENOSPC. Writing stops at the first refusal and keeps
// its errno and text.
size_t RecordingFile::WriteAt(int64_t offset, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size - done, off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            errorCode_ = n < 0 ? errno : ENOSPC;
            error_ = std::strerror(errorCode_);
            break;
        }
        done += size_t(n);
    }
    return done;
}

// Example: if the front entry starts at 1000 and this block would push the total past the limit,
// gap_ becomes 1000 and everything held is dropped. After overflow nothing more is held.
void RecordingFile::Hold(int64_t offset, const uint8_t* data, size_t size) {
    if (overflow_ || size == 0) return;
    if (heldBytes_ + size > kMaxHeldBytes) {
        overflow_ = true;
        gap_ = held_.empty() ? offset : held_.front().offset;
        held_.clear();
        heldBytes_ = 0;
        return;
    }
    held_.push_back({offset, std::vector<uint8_t>(data, data + size)});
    heldBytes_ += size;
}

int RecordingFile::Write(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<RecordingFile*>(opaque);
    const size_t n = size_t(std::max(size, 0));
    // Once something waits, later bytes wait behind it so the file is
    // written in the order the muxer meant.
    const size_t done = self->Holding() ? 0 : self->WriteAt(self->pos_, buf, n);
    if (done < n) self->Hold(self->pos_ + int64_t(done), buf + done, n - done);
    // pos_ and size_ advance by the full block even when it is held, so the muxer's later seeks
    // and sizes match the file it meant to write.
    self->pos_ += int64_t(n);
    self->size_ = std::max(self->size_, self->pos_);
    return size;  // FFmpeg would drop what it thinks failed: we keep it instead
}

// AVSEEK_SIZE reports the furthest byte written or held. The new position is not checked against
// the size.
int64_t RecordingFile::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<RecordingFile*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return self->size_;
    case SEEK_SET: self->pos_ = offset; break;
    case SEEK_CUR: self->pos_ += offset; break;
    case SEEK_END: self->pos_ = self->size_ + offset; break;
    default: return AVERROR(EINVAL);
    }
    return self->pos_;
}

bool RecordingFile::Retry() {
    if (overflow_) return false;
    while (!held_.empty()) {
        Held& h = held_.front();
        const size_t done = WriteAt(h.offset, h.data.data(), h.data.size());
        // On a partial write, the front entry is trimmed and moved forward so the next Retry
        // continues where the disk stopped.
        if (done < h.data.size()) {
            h.data.erase(h.data.begin(), h.data.begin() + std::ptrdiff_t(done));
            h.offset += int64_t(done);
            heldBytes_ -= done;
            return false;
        }
        heldBytes_ -= done;
        held_.erase(held_.begin());
    }
    return true;
}

// With nothing held this is the full size; otherwise it is the offset of the first byte still
// waiting.
int64_t RecordingFile::BytesOnDisk() const {
    if (overflow_) return gap_;
    return held_.empty() ? size_ : held_.front().offset;
}

} // namespace platform::media

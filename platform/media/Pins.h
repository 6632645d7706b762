#pragma once
// Typed source and sink pins. A sink is connected to one source at a time;
// one source feeds many sinks. Samples are delivered on the producer's
// thread; Connect and Disconnect may be called from the main thread while
// the media runs: after Disconnect returns no delivery to that sink is in
// flight. A source keeps a short history so that a sink connected again
// picks up from the sample after the last one it received.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace platform::media {

template <class T>
class TSinkPin;

template <class T>
class TSourcePin {
public:
    explicit TSourcePin(size_t historySize = 0) : historySize_(historySize) {}
    ~TSourcePin() {
        std::lock_guard lock(mutex_);
        for (TSinkPin<T>* s : sinks_) s->source_ = nullptr;
    }
    TSourcePin(const TSourcePin&) = delete;
    TSourcePin& operator=(const TSourcePin&) = delete;

    // Producer side: delivers to every connected sink, in order.
    void Send(const T& sample) {
        std::lock_guard lock(mutex_);
        const uint64_t seq = ++lastSequence_;
        if (historySize_ > 0) {
            history_.push_back({seq, sample});
            while (history_.size() > historySize_) history_.pop_front();
        }
        for (TSinkPin<T>* s : sinks_) s->Deliver(seq, sample);
    }

    // Forgets the history (a new stream begins: old samples must not be replayed).
    void ResetHistory() {
        std::lock_guard lock(mutex_);
        history_.clear();
    }

    // How many of the latest samples the source keeps for sinks that connect again.
    void SetHistorySize(size_t historySize) {
        std::lock_guard lock(mutex_);
        historySize_ = historySize;
        while (history_.size() > historySize_) history_.pop_front();
    }

    size_t SinkCount() const {
        std::lock_guard lock(mutex_);
        return sinks_.size();
    }

private:
    friend class TSinkPin<T>;
    struct Entry {
        uint64_t seq;
        T sample;
    };

    void Attach(TSinkPin<T>* sink, bool resume) {
        std::lock_guard lock(mutex_);
        if (resume && sink->lastSource_ == this)
            for (const Entry& e : history_)
                if (e.seq > sink->lastSequence_) sink->Deliver(e.seq, e.sample);
        sinks_.push_back(sink);
    }
    void Detach(TSinkPin<T>* sink) {
        std::lock_guard lock(mutex_);
        sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
    }

    mutable std::mutex mutex_;
    std::vector<TSinkPin<T>*> sinks_;
    std::deque<Entry> history_;
    size_t historySize_;
    uint64_t lastSequence_ = 0;
};

template <class T>
class TSinkPin {
public:
    using Receiver = std::function<void(const T&)>;
    explicit TSinkPin(Receiver receiver = {}) : receiver_(std::move(receiver)) {}
    ~TSinkPin() { Disconnect(); }
    TSinkPin(const TSinkPin&) = delete;
    TSinkPin& operator=(const TSinkPin&) = delete;

    // Set before connecting; called on the producer's thread.
    void SetReceiver(Receiver receiver) { receiver_ = std::move(receiver); }

    // Told on the caller's thread after the sink joined (true) or left (false)
    // a source, so a sink's owner can react to being unplugged.
    using ConnectionHandler = std::function<void(bool connected)>;
    void SetConnectionHandler(ConnectionHandler handler) { onConnection_ = std::move(handler); }

    // Joins this sink to source, leaving any earlier one. A sink that was fed
    // by the same source before first receives what it missed, as far as the
    // source's history reaches.
    void Connect(TSourcePin<T>& source) {
        Disconnect();
        source_ = &source;
        source.Attach(this, true);
        if (onConnection_) onConnection_(true);
    }
    void Disconnect() {
        if (TSourcePin<T>* s = source_) {
            s->Detach(this);
            source_ = nullptr;
            if (onConnection_) onConnection_(false);
        }
    }
    bool Connected() const { return source_ != nullptr; }
    TSourcePin<T>* Source() const { return source_; }

private:
    friend class TSourcePin<T>;
    void Deliver(uint64_t seq, const T& sample) {
        lastSource_ = source_;
        lastSequence_ = seq;
        if (receiver_) receiver_(sample);
    }

    Receiver receiver_;
    ConnectionHandler onConnection_;
    TSourcePin<T>* source_ = nullptr;
    const TSourcePin<T>* lastSource_ = nullptr;
    uint64_t lastSequence_ = 0;
};

} // namespace platform::media

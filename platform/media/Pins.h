#pragma once
// Typed source and sink pins. A sink is connected to one source at a time;
// one source feeds many sinks.
//
// The contract between a source and its sinks:
// - A sink's receiver runs under the source's lock: on the producer's
//   thread for each Send, and on the thread that calls Connect for the
//   samples replayed to a sink that asked for them. It must return quickly
//   (the producer and every other sink wait for it: the recorder writes a
//   sample itself only while that takes a small part of its frame time,
//   and waits at most half a large picture's time for its writer, to take
//   a burst at the writer's pace), and it must not connect, disconnect or
//   send on any pin (the lock is held).
// - Connect and Disconnect may be called from any thread other than the
//   producer's while the media runs: after Disconnect returns, no delivery
//   to that sink is in flight.
// - A sink that asks for it (SetReplayOnReconnect) is handed, when it
//   connects again to the same source, what was sent while it was away, as
//   far as the source's history reaches; the source keeps that history only
//   while such a sink is away, so a recorder switching files loses nothing
//   and nobody else pays for it.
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
        if (!away_.empty() && historySize_ > 0) {
            history_.push_back({seq, sample});
            while (history_.size() > historySize_) history_.pop_front();
        }
        for (TSinkPin<T>* s : sinks_) s->Deliver(sample);
    }

    // A new stream begins: old samples must not be replayed, but a sink that
    // is away still gets the new stream's samples from here on.
    void ResetHistory() {
        std::lock_guard lock(mutex_);
        history_.clear();
        for (Away& a : away_) a.lastSequence = lastSequence_;
    }

    // How many of the latest samples the source keeps at most for sinks that are away.
    void SetHistorySize(size_t historySize) {
        std::lock_guard lock(mutex_);
        historySize_ = historySize;
        while (history_.size() > historySize_) history_.pop_front();
    }

    size_t SinkCount() const {
        std::lock_guard lock(mutex_);
        return sinks_.size();
    }
    // Samples held for sinks that are away.
    size_t HeldCount() const {
        std::lock_guard lock(mutex_);
        return history_.size();
    }

private:
    friend class TSinkPin<T>;
    struct Entry {
        uint64_t seq;
        T sample;
    };
    // A sink that left wanting a replay; only compared, never reached through.
    struct Away {
        const TSinkPin<T>* sink;
        uint64_t lastSequence;
    };

    void Attach(TSinkPin<T>* sink) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(away_.begin(), away_.end(), [&](const Away& a) { return a.sink == sink; });
        if (it != away_.end()) {
            // The address may have been reused by a sink that was never here.
            if (sink->replay_ && sink->lastSource_ == this)
                for (const Entry& e : history_)
                    if (e.seq > it->lastSequence) sink->Deliver(e.sample);
            away_.erase(it);
            Trim();
        }
        sinks_.push_back(sink);
    }
    void Detach(TSinkPin<T>* sink, bool awaitReturn) {
        std::lock_guard lock(mutex_);
        sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
        away_.erase(std::remove_if(away_.begin(), away_.end(), [&](const Away& a) { return a.sink == sink; }),
                    away_.end());
        if (awaitReturn && sink->replay_) away_.push_back({sink, lastSequence_});
        Trim();
    }
    // Keeps only what some sink that is away has not had.
    void Trim() {
        if (away_.empty()) {
            history_.clear();
            return;
        }
        uint64_t oldest = UINT64_MAX;
        for (const Away& a : away_) oldest = std::min(oldest, a.lastSequence);
        while (!history_.empty() && history_.front().seq <= oldest) history_.pop_front();
    }

    mutable std::mutex mutex_;
    std::vector<TSinkPin<T>*> sinks_;
    std::vector<Away> away_;
    std::deque<Entry> history_;
    size_t historySize_;
    uint64_t lastSequence_ = 0;
};

template <class T>
class TSinkPin {
public:
    using Receiver = std::function<void(const T&)>;
    explicit TSinkPin(Receiver receiver = {}) : receiver_(std::move(receiver)) {}
    ~TSinkPin() { Release(); }
    TSinkPin(const TSinkPin&) = delete;
    TSinkPin& operator=(const TSinkPin&) = delete;

    // Set before connecting; see the contract above for where it runs.
    void SetReceiver(Receiver receiver) { receiver_ = std::move(receiver); }

    // Asks to be handed what the source sent while this sink was away, when
    // it connects to the same source again. Set before connecting.
    void SetReplayOnReconnect(bool replay) { replay_ = replay; }

    // Told on the caller's thread after the sink joined (true) or left (false)
    // a source, so a sink's owner can react to being unplugged.
    using ConnectionHandler = std::function<void(bool connected)>;
    void SetConnectionHandler(ConnectionHandler handler) { onConnection_ = std::move(handler); }

    // Joins this sink to source, leaving any earlier one (for good when it is another).
    void Connect(TSourcePin<T>& source) {
        Leave(source_ == &source);
        source_ = &source;
        source.Attach(this);
        lastSource_ = &source;
        if (onConnection_) onConnection_(true);
    }
    // Leaves the source; a sink that asked for a replay will get it when it connects again.
    void Disconnect() { Leave(true); }
    // Leaves the source for good: nothing is kept for this sink.
    void Release() { Leave(false); }
    bool Connected() const { return source_ != nullptr; }
    TSourcePin<T>* Source() const { return source_; }

private:
    friend class TSourcePin<T>;
    void Leave(bool awaitReturn) {
        if (TSourcePin<T>* s = source_) {
            s->Detach(this, awaitReturn);
            source_ = nullptr;
            if (onConnection_) onConnection_(false);
        }
    }
    void Deliver(const T& sample) {
        if (receiver_) receiver_(sample);
    }

    Receiver receiver_;
    ConnectionHandler onConnection_;
    bool replay_ = false;
    TSourcePin<T>* source_ = nullptr;
    const TSourcePin<T>* lastSource_ = nullptr;
};

} // namespace platform::media

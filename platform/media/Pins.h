#pragma once
// Typed source and sink pins. A sink is connected to one source at a time;
// one source feeds many sinks.
//
// The contract between a source and its sinks:
// - A sink's receiver runs on the producer's thread for each Send, outside
//   the source's lock, and on the thread that calls Connect for the samples
//   replayed to a sink that asked for them (under the source's lock, so that
//   nothing newer overtakes them). The producer waits for each receiver in
//   turn, so a receiver returns as soon as it can (the recorder writes a
//   sample itself only while that takes a small part of its frame time);
//   it must not connect, disconnect or release a pin.
// - Connect and Disconnect never wait for a receiver: the window switching
//   the recorder's files must not wait for a picture being written to a
//   disk that stalls. A sample sent before Disconnect may still reach the
//   sink after it returns; a sink that must not show such a sample checks
//   its own state (see TVLImageDisplay). Several threads may be in a
//   receiver at once (a producer given up while it delivered, and the one
//   that took its place), so receivers are thread-safe.
// - Release (and the sink's destruction) waits for a receiver running for
//   that sink; after it returns no delivery reaches the sink.
// - A sink that asks for it (SetReplayOnReconnect) is handed, when it
//   connects again to the same source, what was sent while it was away, as
//   far as the source's history reaches; the source keeps that history only
//   while such a sink is away, so a recorder switching files loses nothing
//   and nobody else pays for it.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::media {

template <class T>
class TSinkPin;

namespace pins {
// Shared by a sink and the deliveries on their way to it: a delivery that
// comes after the sink was released finds it closed, and never touches the
// sink itself.
struct Gate {
    std::atomic<int> running{0};
    std::atomic<bool> closed{false};
};
} // namespace pins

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

    // A sample on its way to the sinks that were connected when it was sent.
    class Delivery {
    public:
        Delivery() = default;
        // Hands the sample to each sink in turn, without the source's lock.
        void Run() {
            for (auto& [sink, gate] : sinks_) TSinkPin<T>::Reach(sink, *gate, sample_);
            sinks_.clear();
        }

    private:
        friend class TSourcePin;
        T sample_{};
        std::vector<std::pair<TSinkPin<T>*, std::shared_ptr<pins::Gate>>> sinks_;
    };

    // Producer side, in two steps: Take counts the sample, keeps it for the
    // sinks that are away and takes the sinks connected now, under the
    // source's lock; Run on the result delivers it outside the lock.
    [[nodiscard]] Delivery Take(const T& sample) {
        Delivery d;
        d.sample_ = sample;
        std::lock_guard lock(mutex_);
        const uint64_t seq = ++lastSequence_;
        if (!away_.empty() && historySize_ > 0) {
            history_.push_back({seq, sample});
            while (history_.size() > historySize_) history_.pop_front();
        }
        d.sinks_.reserve(sinks_.size());
        for (TSinkPin<T>* s : sinks_) d.sinks_.emplace_back(s, s->gate_);
        return d;
    }
    // Delivers to every connected sink, in order.
    void Send(const T& sample) { Take(sample).Run(); }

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
                    if (e.seq > it->lastSequence) TSinkPin<T>::Reach(sink, *sink->gate_, e.sample);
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
    // Leaves the source without waiting for a delivery under way; a sink
    // that asked for a replay will get it when it connects again.
    void Disconnect() { Leave(true); }
    // Leaves the source for good: nothing is kept for this sink, and once
    // this returns no delivery runs or reaches it.
    void Release() {
        Leave(false);
        std::shared_ptr<pins::Gate> gate = std::exchange(gate_, std::make_shared<pins::Gate>());
        gate->closed = true;
        for (int n; (n = gate->running.load()) != 0;) gate->running.wait(n);
    }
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
    // Counted in before the gate is looked at, so Release either sees this
    // delivery running or this delivery sees the gate closed.
    static void Reach(TSinkPin* sink, pins::Gate& gate, const T& sample) {
        gate.running.fetch_add(1);
        struct Done {
            pins::Gate& gate;
            ~Done() {
                if (gate.running.fetch_sub(1) == 1) gate.running.notify_all();
            }
        } done{gate};
        if (!gate.closed.load() && sink->receiver_) sink->receiver_(sample);
    }

    Receiver receiver_;
    ConnectionHandler onConnection_;
    bool replay_ = false;
    TSourcePin<T>* source_ = nullptr;
    const TSourcePin<T>* lastSource_ = nullptr;
    std::shared_ptr<pins::Gate> gate_ = std::make_shared<pins::Gate>();
};

} // namespace platform::media

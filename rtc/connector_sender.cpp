/*
 * Parses a connector's delivery options and sends payloads through send_ on one worker thread, fed
 * by writers on other threads. Tickets order the samples: doneTicket_ is the latest settled one,
 * and in flush mode writers wait until it reaches theirs, with 0 meaning nothing was queued. All
 * shared state is guarded by mutex_. In flush mode, sendHere sends on the caller's thread when
 * nothing else is in flight, and hands stalled or lost outcomes to the worker through handedOver_.
 * Once a Lost outcome is settled, gone_ is set, and it is never cleared here.
 */
#include "rtc/connector_sender.hpp"

#include "rtc/fixed_deadline.hpp"
#include "rtc/string_util.hpp"

#include <cerrno>
#include <cstdlib>

namespace rtc {

namespace {
// The text of the first of keys that is set, lower-cased and trimmed.
std::string firstOf(const coil::Properties& props, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        std::string value = toLower(trim(props.getProperty(key)));
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

// The whole text must parse and stay in range: "10Hz" fails because end stops at 'H'.
bool toNumber(const std::string& text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end != text.c_str() && *end == '\0';
}
}  // namespace

// Returns an empty string on success, or else the reason. out is reset first, so unset keys keep
// their defaults.
std::string ConnectorSender::parse(const coil::Properties& props, Options& out) {
    out = Options{};
    std::string type = firstOf(props, {"dataport.subscription_type"});
    if (type.empty() || type == "flush") {
        out.mode = Mode::Flush;
    } else if (type == "new") {
        out.mode = Mode::New;
    } else if (type == "periodic") {
        out.mode = Mode::Periodic;
    } else {
        return "unsupported subscription type '" + type + "'";
    }

    std::string policy = firstOf(props, {"dataport.publisher.push_policy"});
    if (policy.empty() || policy == "new") {
        out.policy = Policy::New;
    } else if (policy == "all") {
        out.policy = Policy::All;
    } else if (policy == "fifo") {
        out.policy = Policy::Fifo;
    } else if (policy == "skip") {
        out.policy = Policy::Skip;
    } else {
        return "unsupported push policy '" + policy + "'";
    }
    if (out.mode == Mode::Flush) {
        out.policy = Policy::All;  // a flush connection delivers every sample
    }

    double number = 0;
    std::string skip = firstOf(props, {"dataport.publisher.skip_count"});
    if (!skip.empty()) {
        // A fractional count is truncated, so 2.7 becomes 2.
        if (!toNumber(skip, number) || number < 0 || number > 1e6) {
            return "dataport.publisher.skip_count '" + skip + "' is not a count";
        }
        out.skipCount = static_cast<unsigned>(number);
    }
    std::string rate = firstOf(props, {"dataport.publisher.push_rate", "dataport.push_rate"});
    if (!rate.empty()) {
        // !(number > 0) also rejects NaN.
        if (!toNumber(rate, number) || !(number > 0) || number > 1e6) {
            return "dataport.publisher.push_rate '" + rate + "' is not a rate in Hz";
        }
        out.pushRate = number;
    } else if (out.mode == Mode::Periodic) {
        // A periodic connector without a rate pushes at 100 Hz.
        out.pushRate = 100.0;
    }

    std::string length =
        firstOf(props, {"dataport.outport.buffer.length", "dataport.buffer.length"});
    if (!length.empty()) {
        if (!toNumber(length, number) || number < 1 || number > 1e6) {
            return "buffer length '" + length + "' is not a positive count";
        }
        out.length = static_cast<std::size_t>(number);
    }
    std::string full = firstOf(
        props, {"dataport.outport.buffer.write.full_policy", "dataport.buffer.write.full_policy"});
    // "block" would hold the writer; the writer never waits on the queue, so it refuses.
    out.overwrite = full.empty() || full == "overwrite";
    return {};
}

ConnectorSender::ConnectorSender(const Options& options, Send send, Lost lost, Probe probe)
    : options_(options), send_(std::move(send)), lost_(std::move(lost)), probe_(std::move(probe)) {
    // The worker runs until stop, or until it settles a Lost outcome.
    thread_ = std::thread([this] { run(); });
}

ConnectorSender::~ConnectorSender() {
    stop();
}

// Sets stopping_ under the lock, then wakes both condition variables so that run and any
// waitDelivered return.
void ConnectorSender::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    delivered_.notify_all();
    if (!thread_.joinable()) {
        return;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // released from within lost_, on the way out of run()
    } else {
        thread_.join();
    }
}

// Returns the sample's ticket, or 0 with result set to Lost or Full. With overwrite, the oldest
// sample is dropped: a length of 1 keeps only the newest. A periodic worker is not woken here; it
// takes the queue at its next tick.
std::uint64_t ConnectorSender::enqueue(const CdrPayload& payload, Result& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_ || stopping_) {
        result = Result::Lost;
        return 0;
    }
    if (queue_.size() >= options_.length) {
        if (!options_.overwrite) {
            result = Result::Full;
            return 0;
        }
        queue_.pop_front();
    }
    std::uint64_t ticket = nextTicket_++;
    queue_.push_back(Item{ticket, payload});
    result = Result::Ok;
    if (options_.mode != Mode::Periodic) {
        wake_.notify_one();
    }
    return ticket;
}

ConnectorSender::Result ConnectorSender::waitDelivered(
    std::uint64_t ticket, std::chrono::steady_clock::time_point deadline) {
    // Only flush mode waits; a ticket of 0 was never queued.
    if (options_.mode != Mode::Flush || ticket == 0) {
        return Result::Ok;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (behind_) {
        // For example, with doneTicket_ at 5 and ticket 7, sample 6 is still pending, so the
        // writer returns Late at once.
        if (doneTicket_ + 1 < ticket) {
            return Result::Late;  // earlier samples still wait: do not wait behind them
        }
        behind_ = false;  // caught up
    }
    bool settled = delivered_.wait_until(
        lock, deadline, [&] { return doneTicket_ >= ticket || gone_ || stopping_; });
    if (gone_) {
        return Result::Lost;
    }
    // A timeout marks the connector behind_, so later writers do not queue up waits.
    if (!settled || doneTicket_ < ticket) {
        behind_ = true;
        return Result::Late;
    }
    // lastResult_ is the result of the most recently settled sample.
    return lastResult_;
}

ConnectorSender::Result ConnectorSender::sendHere(const CdrPayload& payload,
                                                  std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The direct send is taken only in flush mode, with nothing being sent, queued or overdue and
    // the connection still open.
    if (options_.mode != Mode::Flush || busy_ || behind_ || !queue_.empty() || gone_ || stopping_) {
        lock.unlock();
        Result result = Result::Ok;
        const std::uint64_t ticket = enqueue(payload, result);
        return ticket == 0 ? result : waitDelivered(ticket, deadline);
    }
    const std::uint64_t ticket = nextTicket_++;
    // busy_ keeps the worker from starting on queued samples while this send runs.
    busy_ = true;
    lock.unlock();
    Outcome outcome = send_(payload);
    lock.lock();
    // The worker settles this outcome, probing a stalled peer if needed; busy_ stays set until
    // settle clears it.
    if ((outcome.result == Result::Stalled && probe_) || outcome.result == Result::Lost) {
        handedOver_.emplace(ticket, std::move(outcome));
        lock.unlock();
        wake_.notify_all();
        return waitDelivered(ticket, deadline);
    }
    doneTicket_ = ticket;
    lastResult_ = outcome.result;
    busy_ = false;
    const bool queued = !queue_.empty();  // written meanwhile by another thread
    lock.unlock();
    delivered_.notify_all();
    if (queued) {
        wake_.notify_all();
    }
    return outcome.result;
}

// Called from run with mutex_ held. Skip counts across batches: with skipCount 2, the samples
// counted 0, 3, 6 and so on are sent.
std::deque<ConnectorSender::Item> ConnectorSender::pick() {
    std::deque<Item> batch;
    if (queue_.empty()) {
        return batch;
    }
    switch (options_.policy) {
        case Policy::All:
            batch.swap(queue_);
            break;
        case Policy::Fifo:
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
            break;
        case Policy::New:
            batch.push_back(std::move(queue_.back()));
            queue_.clear();
            break;
        case Policy::Skip:
            for (auto& item : queue_) {
                if (skipCounter_++ % (options_.skipCount + 1) == 0) {
                    batch.push_back(std::move(item));
                } else {
                    doneTicket_ = item.ticket;  // skipped samples count as settled
                }
            }
            queue_.clear();
            break;
    }
    return batch;
}

void ConnectorSender::run() {
    auto tick = std::chrono::steady_clock::now();
    for (;;) {
        std::deque<Item> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (options_.mode == Mode::Periodic) {
                // The next tick comes from nextDeadline, using the pushRate period and the
                // previous tick.
                tick = nextDeadline(tick, periodOf(options_.pushRate),
                                    std::chrono::steady_clock::now());
                wake_.wait_until(lock, tick, [this] { return stopping_; });
            } else {
                // Waits for queued samples only when no direct send is running.
                wake_.wait(lock, [this] {
                    return stopping_ || handedOver_ || (!queue_.empty() && !busy_);
                });
            }
            if (stopping_) {
                return;
            }
            // A handed-over outcome is settled before anything else is picked.
            if (handedOver_) {
                auto [ticket, outcome] = std::move(*handedOver_);
                handedOver_.reset();
                lock.unlock();
                if (settle(ticket, std::move(outcome), false)) {
                    return;
                }
                continue;
            }
            batch = pick();
            busy_ = !batch.empty();
            if (!busy_) {
                // Wakes waiters even when nothing was picked, because Skip may have advanced
                // doneTicket_.
                delivered_.notify_all();
                continue;
            }
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // moreInBatch keeps busy_ set between samples of one batch.
            if (settle(batch[i].ticket, send_(batch[i].payload), i + 1 < batch.size())) {
                return;
            }
        }
    }
}

// Records the ticket and its result. A Lost result closes the connector and drops the queue.
// Returns true when the worker should exit.
bool ConnectorSender::settle(std::uint64_t ticket, Outcome outcome, bool moreInBatch) {
    if (outcome.result == Result::Stalled && probe_) {
        // The sample is not delivered; what queues up meanwhile goes once the peer
        // answers again.
        std::string reason = waitForStalledPeer();
        if (!reason.empty()) {
            outcome = Outcome(Result::Lost, reason);
        }
    }
    const Result result = outcome.result;
    bool stop = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        doneTicket_ = ticket;
        lastResult_ = result;
        if (result == Result::Lost) {
            gone_ = true;
            queue_.clear();
        }
        // busy_ clears after the last sample of a batch, or as soon as the connection is lost.
        busy_ = busy_ && moreInBatch && !gone_;
        stop = stopping_ || gone_;
    }
    delivered_.notify_all();
    if (result == Result::Lost) {
        // lost_ runs without the lock; stop called from inside it detaches the thread instead of
        // joining it.
        lost_(outcome.reason);
    }
    return stop;
}

// Returns an empty string when the peer answers or the sender is stopping. Returns the reason when
// the peer is lost or stalled longer than stallLimit, which is measured from the first pause.
std::string ConnectorSender::waitForStalledPeer() {
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        {
            // A pause between probes, for a peer that refuses them at once.
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(100),
                               [this] { return stopping_; })) {
                return {};
            }
        }
        const Outcome answer = probe_();
        if (answer.result == Result::Ok) {
            return {};
        }
        if (answer.result == Result::Lost) {
            return answer.reason;
        }
        const auto stalled = std::chrono::steady_clock::now() - since;
        if (stalled >= options_.stallLimit) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stalled).count();
            return "the peer has not answered for " + std::to_string(seconds) + " s";
        }
    }
}

}  // namespace rtc

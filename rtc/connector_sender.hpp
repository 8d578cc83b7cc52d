#pragma once
// The sending half of one out-port connection: a bounded queue and a thread of its own that
// makes the calls to the peer, so a slow or hung receiver never holds the writer longer
// than the writer chooses to wait.
//
// "flush": every sample is sent, in order; the writer waits for its delivery up to its
// budget, but not again while the connection is behind (a hung peer costs one budget).
//
// A call that times out means a stalled peer (a process stopped, a machine swapping), not a
// lost one: the sender stops sending and asks the peer whether it exists, call after call,
// until it answers; then what queued up meanwhile goes out and the connection carries on.
// Sending on instead would leave a sample in the stalled peer's socket for every attempt, to
// arrive stale and out of order when it resumes. A peer stalled for stallLimit is dropped.
// "new": the thread wakes on every write; "periodic": at publisher.push_rate. Both send
// what the push policy picks from the queue: all, fifo (the oldest), skip (every
// skip_count+1-th), new (the newest, the rest dropped).

#include "rtc/cdr_codec.hpp"
#include "rtc/properties.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace rtc {

class ConnectorSender {
  public:
    enum class Mode { Flush, New, Periodic };
    enum class Policy { All, Fifo, Skip, New };
    // Ok: taken by the peer (flush) or queued (new, periodic). Refused: the peer answered
    // with an error status. Lost: the peer is gone. Full: the queue refused the sample.
    // Late: flush sample still queued when the writer stopped waiting. Stalled: the call
    // timed out.
    enum class Result { Ok, Refused, Lost, Full, Late, Stalled };
    // What a call to the peer came to, and for Lost why, in words.
    struct Outcome {
        Outcome(Result r, std::string why = {}) : result(r), reason(std::move(why)) {}
        Result result;
        std::string reason;
    };

    struct Options {
        Mode mode = Mode::Flush;
        Policy policy = Policy::New;
        unsigned skipCount = 0;
        double pushRate = 1000.0;  // Hz, periodic only
        std::size_t length = 8;
        bool overwrite = true;  // queue full: drop the oldest, or refuse the new sample
        std::chrono::steady_clock::duration stallLimit = std::chrono::seconds(60);
    };
    // Reads dataport.subscription_type, dataport.publisher.* (also dataport.push_rate) and
    // dataport.outport.buffer.* / dataport.buffer.*. Returns an error text for a value
    // that cannot be honoured.
    static std::string parse(const coil::Properties& connectorProps, Options& out);

    using Send = std::function<Outcome(const CdrPayload&)>;
    using Probe = std::function<Outcome()>;
    using Lost = std::function<void(const std::string& reason)>;
    // send makes the call (Ok, Refused, Lost or Stalled); probe asks a stalled peer whether
    // it is there (Ok, Lost or Stalled; without one, a stalled peer is sent to again). lost
    // runs once, on the sender's thread, after which the sender takes nothing more.
    ConnectorSender(const Options& options, Send send, Lost lost, Probe probe = {});
    ~ConnectorSender();
    ConnectorSender(const ConnectorSender&) = delete;
    ConnectorSender& operator=(const ConnectorSender&) = delete;

    // Queues a sample; returns a ticket for waitDelivered, or 0 with result set when the
    // sample was not taken.
    std::uint64_t enqueue(const CdrPayload& payload, Result& result);
    // Flush: waits until the ticket's sample was sent or deadline passes. Other modes and
    // a connection that is behind answer at once.
    Result waitDelivered(std::uint64_t ticket, std::chrono::steady_clock::time_point deadline);
    // Flush, for a writer that waits for delivery anyway (lock step): makes the call in the
    // writer's thread when nothing else is queued or in progress, saving two thread switches
    // per sample; otherwise queues it behind the rest and waits. A stalled or lost peer is
    // then handled by the sender's thread, as for its own calls.
    Result sendHere(const CdrPayload& payload, std::chrono::steady_clock::time_point deadline);
    // Ends the thread after the call in progress, if any, has returned or timed out.
    void stop();
    const Options& options() const { return options_; }

  private:
    struct Item {
        std::uint64_t ticket;
        CdrPayload payload;
    };
    void run();
    std::deque<Item> pick();
    // After a call: settles the ticket and reports a lost peer; true when the thread ends.
    bool settle(std::uint64_t ticket, Outcome outcome, bool moreInBatch);
    // Probes a stalled peer until it answers; the reason it is given up on, or empty.
    std::string waitForStalledPeer();

    Options options_;
    Send send_;
    Lost lost_;
    Probe probe_;
    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::condition_variable delivered_;
    std::deque<Item> queue_;
    std::uint64_t nextTicket_ = 1;
    std::uint64_t doneTicket_ = 0;  // every ticket up to this one is settled
    Result lastResult_ = Result::Ok;
    std::uint64_t skipCounter_ = 0;
    bool busy_ = false;  // a call is in progress (in the thread or in a writer's)
    // A writer's call that stalled or lost the peer, left to the thread.
    std::optional<std::pair<std::uint64_t, Outcome>> handedOver_;
    bool behind_ = false;  // a flush writer stopped waiting; not again until caught up
    bool stopping_ = false;
    bool gone_ = false;
    std::thread thread_;
};

}  // namespace rtc

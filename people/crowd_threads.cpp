#include "people/crowd_threads.hpp"

#include <atomic>
#include <charconv>
#include <ostream>
#include <thread>
#include <utility>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

namespace vostrel {

namespace {
constexpr int kMostThreads = 1024;
constexpr int kClosed = -1;
}  // namespace

struct CrowdThreads::Arena {
    // One slot is kept for the run's thread, which never enters: it only hands work out.
    Arena(int count, CpuList helperCpus) : arena(count, 1) {
        // oneTBB sizes its pool of workers by the CPUs of the thread that starts it, and starts
        // each worker on those CPUs: a run kept on one CPU would get none, so the pool is
        // started with the helpers' CPUs in force.
        const CpuList kept = helperCpus.empty() ? CpuList{} : allowedCpus();
        if (!helperCpus.empty()) keepThreadOn(helperCpus);
        arena.initialize();
        workers = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
        workers = workers > 0 ? workers - 1 : 0;
        if (!helperCpus.empty()) keepThreadOn(kept);
    }
    tbb::task_arena arena;
    std::size_t workers = 0;  // the process's helpers at most
};

// The state of an offer, shared with the helper tasks still queued for it, which may start
// after the offer was closed, reopened or destroyed.
struct CrowdThreads::Offer::Shared {
    // kClosed, or the number of helpers inside.
    std::atomic<int> state{kClosed};
    std::function<void(int)> work;
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // written by the helper that set failed, read after close

    bool enter() {
        int s = state.load(std::memory_order_relaxed);
        while (s != kClosed)
            if (state.compare_exchange_weak(s, s + 1, std::memory_order_acquire)) return true;
        return false;
    }
    void leave() {
        if (state.fetch_sub(1, std::memory_order_release) == 1) state.notify_all();
    }
};

CrowdThreads::CrowdThreads(int count, std::size_t helpFrom, CpuList helperCpus)
    : count_(count > 0 ? count : machineCores()), helpFrom_(helpFrom) {
    if (count_ > 1) arena_ = std::make_unique<Arena>(count_, std::move(helperCpus));
    // A process with no workers at all (kept on one CPU) would only pile up helper tasks.
    if (arena_ && arena_->workers == 0) arena_.reset();
}

CrowdThreads::~CrowdThreads() = default;

int CrowdThreads::machineCores() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

int CrowdThreads::countFromText(const std::string& text, const std::string& key,
                                std::ostream& err) {
    if (text.empty()) return machineCores();
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc{} || at != end || n < 1 || n > kMostThreads) {
        err << "Error: " << key << " '" << text << "' is not a whole number from 1 to "
            << kMostThreads << "; using the machine's " << machineCores() << " cores." << std::endl;
        return machineCores();
    }
    return n;
}

void CrowdThreads::open(Offer& offer, std::function<void(int slot)> work, int helpers) {
    offer.close();
    if (!offer.shared_) offer.shared_ = std::make_shared<Offer::Shared>();
    Offer::Shared& shared = *offer.shared_;
    shared.work = std::move(work);
    shared.failed.store(false, std::memory_order_relaxed);
    shared.error = nullptr;
    shared.state.store(0, std::memory_order_release);
    if (!arena_) return;
    const int slots = count_;
    for (int h = 0; h < helpers && h < count_ - 1; ++h)
        arena_->arena.enqueue([s = offer.shared_, slots] {
            const int slot = tbb::this_task_arena::current_thread_index();
            // Workers never take the slot kept for the run's thread; anything else is no
            // helper of ours, and the offering thread does the work without it.
            if (slot < 1 || slot >= slots || !s->enter()) return;
            try {
                s->work(slot);
            } catch (...) {
                if (!s->failed.exchange(true, std::memory_order_relaxed))
                    s->error = std::current_exception();
            }
            s->leave();
        });
}

std::exception_ptr CrowdThreads::Offer::close() noexcept {
    if (!shared_) return nullptr;
    std::atomic<int>& state = shared_->state;
    int s = state.load(std::memory_order_acquire);
    while (s != kClosed) {
        if (s == 0) {
            if (state.compare_exchange_weak(s, kClosed, std::memory_order_acquire)) break;
            continue;
        }
        state.wait(s, std::memory_order_acquire);
        s = state.load(std::memory_order_acquire);
    }
    return std::exchange(shared_->error, nullptr);
}

}  // namespace vostrel

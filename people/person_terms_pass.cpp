#include "people/person_terms_pass.hpp"

#include <algorithm>
#include <exception>

namespace vostrel {

namespace {
// Persons per chunk: enough work per chunk that handing chunks out costs little, few enough
// that the deciding thread seldom waits for the first ones.
constexpr std::size_t kGrain = 16;
}  // namespace

void PersonTermsPass::start(const WalkingModel& walking, const std::vector<Person>& persons,
                            const Snapshot& snapshot, CrowdThreads* threads) {
    stop();
    walking_ = &walking;
    persons_ = &persons;
    snapshot_ = snapshot;
    const std::size_t n = persons.size();
    if (terms_.size() < n) terms_.resize(n);
    const bool helped = threads != nullptr && threads->helpsWith(n) && n > 2 * kGrain;
    chunks_ = helped ? (n + kGrain - 1) / kGrain : 0;
    if (chunks_ == 0) return;
    const auto slots = static_cast<std::size_t>(threads->count());
    if (scratch_.size() < slots) scratch_.resize(slots);
    if (readyCapacity_ < chunks_) {
        readyCapacity_ = chunks_;
        ready_ = std::make_unique<std::atomic<bool>[]>(chunks_);
    }
    for (std::size_t c = 0; c < chunks_; ++c) ready_[c].store(false, std::memory_order_relaxed);
    taken_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    running_ = true;
    // Started before the deciding thread has anything else to do, so that the time the
    // helpers take to wake up is spent on its own remaining work.
    threads->open(
        helpers_,
        [this](int slot) {
            NeighbourGrid::Scratch& scratch = scratch_[static_cast<std::size_t>(slot)];
            while (takeAndWorkOut(scratch)) {
            }
        },
        static_cast<int>(std::min(slots - 1, chunks_ - 1)));
}

bool PersonTermsPass::takeAndWorkOut(NeighbourGrid::Scratch& scratch) {
    const std::size_t c = taken_.fetch_add(1, std::memory_order_relaxed);
    if (c >= chunks_) return false;
    workOut(c, scratch);
    return true;
}

void PersonTermsPass::workOut(std::size_t chunk, NeighbourGrid::Scratch& scratch) {
    const std::vector<Person>& persons = *persons_;
    try {
        const std::size_t end = std::min(persons.size(), (chunk + 1) * kGrain);
        for (std::size_t i = chunk * kGrain; i < end; ++i)
            if (persons[i].dwellLeft == 0.0)
                walking_->personTerms(persons[i], snapshot_, scratch, terms_[i]);
    } catch (...) {
        // Out of memory: the deciding thread must not wait for this chunk for ever.
        failed_.store(true, std::memory_order_relaxed);
        ready_[chunk].store(true, std::memory_order_release);
        ready_[chunk].notify_all();
        throw;
    }
    ready_[chunk].store(true, std::memory_order_release);
    ready_[chunk].notify_all();
}

void PersonTermsPass::decideInTurn(
    const std::function<void(std::size_t, const PersonTerms&)>& decide) {
    const std::vector<Person>& persons = *persons_;
    const std::size_t n = persons.size();
    NeighbourGrid::Scratch& own = scratch_[0];
    if (chunks_ == 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (persons[i].dwellLeft == 0.0)
                walking_->personTerms(persons[i], snapshot_, own, terms_[i]);
            decide(i, terms_[i]);
        }
        return;
    }
    try {
        for (std::size_t c = 0; c < chunks_; ++c) {
            // Rather than wait, this thread works out chunks nobody has taken yet.
            while (!ready_[c].load(std::memory_order_acquire))
                if (!takeAndWorkOut(own)) ready_[c].wait(false, std::memory_order_acquire);
            if (failed_.load(std::memory_order_relaxed)) break;  // close() below hands it on
            const std::size_t end = std::min(n, (c + 1) * kGrain);
            for (std::size_t i = c * kGrain; i < end; ++i) decide(i, terms_[i]);
        }
    } catch (...) {
        stop();
        throw;
    }
    running_ = false;
    if (const std::exception_ptr error = helpers_.close()) std::rethrow_exception(error);
}

void PersonTermsPass::stop() noexcept {
    if (!running_) return;
    running_ = false;
    taken_.store(chunks_, std::memory_order_relaxed);  // the helpers stop after their chunk
    // A helper's failure matters no more: the step it worked for has ended already.
    helpers_.close();
}

}  // namespace vostrel

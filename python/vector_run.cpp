/*
 * Steps several SteppedRun worlds together on one TBB arena. forEach runs a function for a list of
 * world indices and catches each world's exception separately. Once all are done, it rethrows the
 * first error in list order, with the world named by rethrowFor. step checks every command first,
 * so a bad command ends the call before any world advances. reset maps each listed world to its
 * own seed.
 */
#include "python/vector_run.hpp"

#include <exception>
#include <numeric>
#include <string>

#include <tbb/parallel_for.h>

namespace vostrel {

namespace {

// The same kind of error with the world named first.
[[noreturn]] void rethrowFor(std::size_t world, bool name, const std::exception_ptr& error) {
    // The world is named only when there is more than one, so a single world's messages read like
    // SteppedRun's own.
    const std::string prefix = name ? "world " + std::to_string(world) + ": " : "";
    try {
        // Each error keeps its class, so callers can still tell setting, command and field errors
        // apart. Any other exception becomes std::runtime_error.
        std::rethrow_exception(error);
    } catch (const SettingError& e) {
        throw SettingError(prefix + e.what());
    } catch (const CommandError& e) {
        throw CommandError(prefix + e.what());
    } catch (const FieldError& e) {
        throw FieldError(prefix + e.what());
    } catch (const std::exception& e) {
        throw std::runtime_error(prefix + e.what());
    }
}

}  // namespace

VectorRun::VectorRun(const Configuration& config, std::uint32_t periodMs,
                     const std::vector<std::uint32_t>& seeds, int threads)
    : arena_(threads > 0 ? threads : tbb::task_arena::automatic), worlds_(seeds.size()) {
    forEach(all(), [&](std::size_t i) {
        worlds_[i] = std::make_unique<SteppedRun>(config, periodMs, seeds[i], threads);
    });
}

std::vector<std::size_t> VectorRun::all() const {
    std::vector<std::size_t> list(worlds_.size());
    std::iota(list.begin(), list.end(), std::size_t{0});
    return list;
}

template <class F>
void VectorRun::forEach(const std::vector<std::size_t>& which, F&& f) {
    // One slot per listed world, written only by that world's task, so no lock is needed.
    std::vector<std::exception_ptr> errors(which.size());
    const auto one = [&](std::size_t k) {
        try {
            f(which[k]);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    arena_.execute([&] {
        // A single world runs inline, without the parallel loop.
        if (which.size() == 1) {
            one(0);
            return;
        }
        // Isolated, so that a world waiting for its own tasks never picks up another world.
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, which.size(), 1),
            [&](const tbb::blocked_range<std::size_t>& r) {
                // Grain size 1 with simple_partitioner lets each world become its own chunk.
                for (std::size_t k = r.begin(); k != r.end(); ++k)
                    tbb::this_task_arena::isolate([&] { one(k); });
            },
            tbb::simple_partitioner());
    });
    for (std::size_t k = 0; k < which.size(); ++k)
        if (errors[k]) rethrowFor(which[k], worlds_.size() > 1, errors[k]);
}

void VectorRun::step(std::span<const double> actions) {
    // Every command is checked before forEach starts, so no world steps when any command is
    // rejected.
    for (std::size_t i = 0; i < worlds_.size(); ++i) try {
            worlds_[i]->checkCommand(actions[2 * i], actions[2 * i + 1]);
        } catch (...) {
            rethrowFor(i, worlds_.size() > 1, std::current_exception());
        }
    forEach(all(), [&](std::size_t i) { worlds_[i]->step(actions[2 * i], actions[2 * i + 1]); });
}

void VectorRun::reset(const std::vector<std::size_t>& which,
                      const std::vector<std::optional<std::uint32_t>>& seeds) {
    std::vector<std::optional<std::uint32_t>> seedOf(worlds_.size());
    // seedOf is indexed by world. Worlds that are not listed are never visited, because forEach
    // walks only which.
    for (std::size_t k = 0; k < which.size(); ++k) seedOf[which[k]] = seeds[k];
    forEach(which, [&](std::size_t i) { worlds_[i]->reset(seedOf[i]); });
}

}  // namespace vostrel

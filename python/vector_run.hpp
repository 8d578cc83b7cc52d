#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <tbb/task_arena.h>

#include "python/stepped_run.hpp"

namespace vostrel {

// Independent runs of one configuration stepped together, spread over the threads of one
// arena: each world is one task; its own helpers (the crowd's terms, the wall cast, for large
// crowds only) are those of its run, whose work the world's task does itself when no helper
// is free. A world's outputs do not depend on the others nor on the threads.
// Calls must not overlap; they need no interpreter lock.
class VectorRun {
  public:
    // One world per seed, activated in parallel. threads 0: the machine's cores. Errors as
    // SteppedRun's, the message starting with the world when there is more than one.
    VectorRun(const Configuration& config, std::uint32_t periodMs,
              const std::vector<std::uint32_t>& seeds, int threads);

    std::size_t size() const { return worlds_.size(); }
    SteppedRun& world(std::size_t i) { return *worlds_[i]; }
    const SteppedRun& world(std::size_t i) const { return *worlds_[i]; }

    // One cycle of every world; actions holds vx, va per world. A command that a robot cannot
    // take throws CommandError before any world moves.
    void step(std::span<const double> actions);
    // Resets the listed worlds, each with its seed (see SteppedRun::reset), in parallel.
    void reset(const std::vector<std::size_t>& which,
               const std::vector<std::optional<std::uint32_t>>& seeds);

  private:
    // f(i) for every listed world, in parallel; the first failure (in world order) is thrown
    // once all have finished.
    template <class F>
    void forEach(const std::vector<std::size_t>& which, F&& f);
    std::vector<std::size_t> all() const;

    tbb::task_arena arena_;
    std::vector<std::unique_ptr<SteppedRun>> worlds_;
};

}  // namespace vostrel

#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/cpu_affinity.hpp"

namespace vostrel {

// The helper threads of one run: a oneTBB arena of its own, sized by the run's thread count,
// for the crowd's pass and the laser's wall cast. Nothing here limits the rest of the process.
// Results never depend on the count or on whether a helper came at all: every piece of work
// offered to the helpers is also done by the offering thread when nobody has taken it, so the
// offering thread never waits for a thread that is not there (another run on the same workers,
// a busy machine).
class CrowdThreads {
  public:
    // Persons from which the crowd's pass takes helpers by default: from about here on a
    // helper gives back at least the CPU it takes in speed; below, it mostly spins between
    // passes (measured on a 2-core machine, see bench/README.md).
    static constexpr std::size_t kHelpFrom = 200;

    // count 0: the machine's cores; count 1: everything on the run's thread. helperCpus, when
    // given, are the CPUs the helpers run on whatever the run's thread is kept on (a run whose
    // processes share one CPU still spreads its helpers).
    explicit CrowdThreads(int count = 0, std::size_t helpFrom = kHelpFrom, CpuList helperCpus = {});
    ~CrowdThreads();
    CrowdThreads(const CrowdThreads&) = delete;
    CrowdThreads& operator=(const CrowdThreads&) = delete;

    // From a setting's text: empty means the machine's cores; anything but a whole number
    // from 1 to 1024 is reported on err, naming the key, and the machine's cores are used.
    static int countFromText(const std::string& text, const std::string& key, std::ostream& err);

    int count() const { return count_; }
    std::size_t helpFrom() const { return helpFrom_; }
    // Whether a crowd of this many persons is worth the helpers (and there are any: a process
    // kept on one CPU with no helper CPUs has none).
    bool helpsWith(std::size_t persons) const { return arena_ && persons >= helpFrom_; }
    static int machineCores();

    // Work that helpers may join while it is open. Each helper that comes calls work(slot),
    // slot 1 .. count - 1, one helper per slot at a time, so that per-slot scratch needs no
    // lock; slot 0 is the offering thread's. An error inside work is kept for close().
    class Offer {
      public:
        // Closes the offer first.
        ~Offer() { close(); }
        // Waits until no helper is inside any more; then work is not called again until the
        // next open. Returns the first error a helper met since the offer was opened, if any.
        std::exception_ptr close() noexcept;

      private:
        friend class CrowdThreads;
        struct Shared;
        std::shared_ptr<Shared> shared_;
    };
    // Opens offer with work and wakes up to `helpers` helpers (no more than count - 1) to join
    // it. work must stay valid until the offer is closed.
    void open(Offer& offer, std::function<void(int slot)> work, int helpers);

  private:
    struct Arena;
    int count_;
    std::size_t helpFrom_;
    std::unique_ptr<Arena> arena_;  // none with one thread
};

}  // namespace vostrel

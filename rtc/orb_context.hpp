#pragma once
// The process's ORB as the runtime's parts need it. The manager makes one and hands it to
// each component it creates; the component hands it on to its ports and execution contexts
// when they are attached. Nothing in the runtime looks the ORB up through a global.

#include <omniORB4/CORBA.h>

#include <functional>
#include <utility>

namespace rtc {

class OrbContext {
  public:
    using Post = std::function<void(std::function<void()>)>;

    OrbContext() = default;
    OrbContext(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, Post post)
        : orb_(CORBA::ORB::_duplicate(orb)),
          poa_(PortableServer::POA::_duplicate(poa)),
          post_(std::move(post)) {}

    // Not duplicated: the context outlives every part it was handed to.
    CORBA::ORB_ptr orb() const { return orb_.in(); }
    PortableServer::POA_ptr poa() const { return poa_.in(); }
    bool valid() const { return !CORBA::is_nil(orb_.in()); }

    // Runs task on the process's worker thread: clean-ups that must not stall the caller,
    // or that would deadlock if run inside the ORB call that asks for them. Without a worker
    // (a context made for a test) the task runs at once.
    void post(std::function<void()> task) const {
        if (post_)
            post_(std::move(task));
        else
            task();
    }

  private:
    CORBA::ORB_var orb_;
    PortableServer::POA_var poa_;
    Post post_;
};

}  // namespace rtc

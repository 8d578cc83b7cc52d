#pragma once

#include <functional>
#include <streambuf>

namespace vostrel {

// A console stream's buffer that shares its screen with a progress line: it can drop blank
// lines (the component separates every cycle's scan by two, which bury the progress line in a
// log) and calls `beforeText` before a line's first character passes, so that the progress
// line can step aside. Everything else reaches `target` unchanged.
class ConsoleGate : public std::streambuf {
  public:
    ConsoleGate(std::streambuf* target, bool dropBlankLines, std::function<void()> beforeText)
        : target_(target), dropBlankLines_(dropBlankLines), beforeText_(std::move(beforeText)) {}

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return target_->pubsync(); }

  private:
    std::streambuf* target_;
    bool dropBlankLines_;
    std::function<void()> beforeText_;
    bool atLineStart_ = true;
};

}  // namespace vostrel

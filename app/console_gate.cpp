/*
 * Passes each character to the target buffer, drops newlines that start a line when asked to, and
 * calls beforeText before a line's first kept character.
 */
#include "app/console_gate.hpp"

namespace vostrel {

ConsoleGate::int_type ConsoleGate::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    const bool newline = ch == '\n';
    if (atLineStart_) {
        // For "a\n\n\nb", the first newline passes and the next two are dropped.
        if (newline && dropBlankLines_) return c;
        if (beforeText_) beforeText_();
    }
    atLineStart_ = newline;
    return target_->sputc(ch);
}

std::streamsize ConsoleGate::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i)
        if (traits_type::eq_int_type(overflow(traits_type::to_int_type(s[i])), traits_type::eof()))
            return i;
    return n;
}

}  // namespace vostrel

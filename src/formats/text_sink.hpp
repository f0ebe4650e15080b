// The two sinks that the snapshot and DOT writers run over: Measure adds up
// a bound of every piece, Write writes the piece after checking that the
// bound still fits. Both take the same calls from the same writer code, so
// the size plan and the output cannot drift apart, and a piece that would
// not fit is an internal fault instead of a write past the buffer.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "formats/json_sink.hpp"
#include "formats/json_text.hpp"
#include "formats/timefmt.hpp"
#include "graph/error.hpp"

namespace venmora {

inline std::size_t u32_text_size(std::uint32_t v) noexcept {
    std::size_t n = 1;
    while (v >= 10) v /= 10, ++n;
    return n;
}

struct Measure {
    std::size_t n = 0;
    unsigned char high = 0;  // every byte of every text or'ed: below 0x80 means ASCII

    void raw(std::string_view s) noexcept { n += s.size(); }
    void text(std::string_view s) noexcept {
        // One loop for the size and the ASCII test: the plan reads every text byte.
        std::size_t extra = 0;
        unsigned char h = 0;
        for (unsigned char c : s) {
            extra += kJsonEscapeExtra[c];
            h |= c;
        }
        n += s.size() + 2 + extra;
        high |= h;
    }
    void label(std::string_view s) noexcept {
        n += dot_label_size(s);
        // A NUL is drawn as a stand-in beyond ASCII.
        unsigned char h = 0;
        for (unsigned char c : s) h |= c | (c == 0) << 7;
        high |= h;
    }
    void f32(float) noexcept { n += kF32TextMax; }
    void u32(std::uint32_t v) noexcept { n += u32_text_size(v); }
    void id(const Uuid&) noexcept { n += kUuidTextLength; }
    void time(const Timestamp& t) noexcept { n += timestamp_text_size(t); }
};

// Kept out of Write so that no call takes Write's address: the compiler can
// then hold p and end in registers.
struct Write {
    char* p;
    char* end;
    TimestampWriter* times;

    void raw(std::string_view s) {
        room(s.size());
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    // The exact size is only worked out near the end of the buffer.
    void text(std::string_view s) {
        if (left() / 6 <= s.size()) room(json_string_size(s));
        p = write_json_string(p, s);
    }
    void label(std::string_view s) {
        if (left() / kDotLabelGrowth <= s.size()) room(dot_label_size(s));
        p = write_dot_label(p, s);
    }
    void f32(float v) {
        room(kF32TextMax);
        p = write_f32(p, v);
    }
    void u32(std::uint32_t v) {
        room(u32_text_size(v));
        p = std::to_chars(p, end, v).ptr;
    }
    void id(const Uuid& u) {
        room(kUuidTextLength);
        p = base::write_uuid_text(p, u.bytes);
    }
    void time(const Timestamp& t) {
        if (left() < kTimestampTextMax) room(timestamp_text_size(t));
        p = times->write(p, t);
    }

private:
    std::size_t left() const noexcept { return static_cast<std::size_t>(end - p); }
    [[noreturn, gnu::cold, gnu::noinline]] static void overrun() {
        throw InternalFault("text writer ran past its planned size");
    }
    void room(std::size_t k) const {
        if (__builtin_expect(left() < k, 0)) overrun();
    }
};

// A text of at most `bound` bytes made by write(buf, room) -> length. An
// internal fault is carried out of the buffer callback, which must not throw.
template <class W> std::string written_text(std::size_t bound, W&& write) {
    std::string text;
    std::exception_ptr fault;
    text.resize_and_overwrite(bound, [&](char* buf, std::size_t room) noexcept -> std::size_t {
        try {
            return write(buf, room);
        } catch (...) {
            fault = std::current_exception();
            return 0;
        }
    });
    if (fault) std::rethrow_exception(fault);
    return text;
}

// The plan, the bounded write and the whole text of one writer, given as a
// type whose call operator emits the text of a graph over either sink.
template <class Emit> struct GraphText {
    static TextPlan plan(const Graph& g) {
        Measure m;
        Emit{}(m, g);
        return TextPlan{m.n, m.high < 0x80};
    }
    static std::size_t write(const Graph& g, char* buf, std::size_t room) {
        TimestampWriter times;
        Write w{buf, buf + room, &times};
        Emit{}(w, g);
        return static_cast<std::size_t>(w.p - buf);
    }
    static std::string whole(const Graph& g) {
        return written_text(plan(g).bound, [&](char* buf, std::size_t room) { return write(g, buf, room); });
    }
};

}  // namespace venmora

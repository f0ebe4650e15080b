// The template parser: the literal text, interpolations and directives of quoted
// strings and heredocs, escapes decoded and `<<-` indentation removed.
#include "base/utf8.hpp"
#include "hcl/parser_impl.hpp"

namespace venmora::hcl {

namespace {

// Marks, in `strip`, a raw literal of a `<<-` heredoc that begins a line.
constexpr std::uint8_t starts_line = 0x80;

}  // namespace

std::string_view Parser::decode_quoted(std::string_view raw) {
    char* out = arena_.allocate_text(raw.size());
    char* w = out;
    for (std::size_t i = 0; i < raw.size();) {
        char c = raw[i];
        if (c == '\\') {
            char e = raw[i + 1];
            if (e == 'u' || e == 'U') {
                std::size_t digits = e == 'u' ? 4 : 8;
                char32_t v = 0;
                for (std::size_t k = 0; k < digits; ++k) {
                    char h = raw[i + 2 + k];
                    v = v << 4 | static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                }
                w += base::encode_utf8(v, w);
                i += 2 + digits;
                continue;
            }
            *w++ = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            i += 2;
        } else if ((c == '$' || c == '%') && i + 2 < raw.size() && raw[i + 1] == c && raw[i + 2] == '{') {
            *w++ = c;
            *w++ = '{';
            i += 3;
        } else {
            *w++ = c;
            ++i;
        }
    }
    return {out, static_cast<std::size_t>(w - out)};
}

// Heredoc text: `$${` and `%%{` become `${` and `%{`; with `indent` > 0, up to that
// many blanks are dropped at the start of every line.
std::string_view Parser::decode_heredoc(std::string_view raw, bool line_start, std::uint32_t indent) {
    if (indent == 0 && raw.find('{') == std::string_view::npos) return raw;
    char* out = arena_.allocate_text(raw.size());
    char* w = out;
    for (std::size_t i = 0; i < raw.size();) {
        if (line_start) {
            line_start = false;
            for (std::uint32_t k = 0; k < indent && i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'); ++k) ++i;
            continue;
        }
        char c = raw[i];
        if ((c == '$' || c == '%') && i + 2 < raw.size() && raw[i + 1] == c && raw[i + 2] == '{') {
            *w++ = c;
            *w++ = '{';
            i += 3;
            continue;
        }
        *w++ = c;
        ++i;
        line_start = c == '\n';
    }
    return {out, static_cast<std::size_t>(w - out)};
}

void Parser::push_literal(const TemplateContext& t, std::uint32_t begin, std::uint32_t end, bool escaped) {
    TemplatePart part{};
    part.kind = PartKind::Literal;
    std::string_view raw = src_.substr(begin, end - begin);
    if (t.heredoc && t.flush) {
        part.text = raw;
        part.strip = begin == t.content_begin ? starts_line : 0;
    } else if (!escaped) {
        part.text = raw;
    } else {
        part.text = t.heredoc ? decode_heredoc(raw, false, 0) : decode_quoted(raw);
    }
    parts_.push_back(part);
}

// A `<<-` heredoc is read with raw literal text; once the common indentation is
// known this applies it to every literal of the heredoc (directive bodies included,
// interpolations excluded: those are templates of their own) and drops literals it
// empties. Depth follows directive nesting, which is counted.
void Parser::flush_parts(std::span<const TemplatePart>& parts, std::uint32_t indent) {
    auto* out = const_cast<TemplatePart*>(parts.data());
    std::size_t n = 0;
    for (const TemplatePart& p : parts) {
        TemplatePart q = p;
        if (q.kind == PartKind::Literal) {
            q.text = decode_heredoc(q.text, (q.strip & starts_line) != 0, indent);
            q.strip = 0;
            if (q.text.empty()) continue;
        } else if (q.directive) {
            auto* d = const_cast<TemplateDirective*>(q.directive);
            flush_parts(d->body, indent);
            flush_parts(d->else_body, indent);
        }
        out[n++] = q;
    }
    parts = {out, n};
}

Failed Parser::fail_literal(const LiteralScan& s, const TemplateContext* t) {
    switch (s.stop) {
        case LiteralStop::LineBreak: return fail({s.end, Construct::String, {Alt::Quote}, Cause::LineBreakInString});
        case LiteralStop::EndOfInput:
            if (t && t->heredoc) return fail({t->opener, Construct::Heredoc, {Alt::ClosingMarker}, Cause::NeverClosed});
            return fail({s.end, Construct::String, {Alt::Quote}});
        case LiteralStop::BadEscape: return fail({s.end, Construct::EscapeSequence, {Alt::EscapeLetter}});
        case LiteralStop::BadHexEscape: return fail({s.end, Construct::EscapeSequence, {Alt::HexDigits}});
        case LiteralStop::BadCodePoint: return fail({s.end, Construct::EscapeSequence, {Alt::UnicodeScalar}});
        case LiteralStop::Quote:
        case LiteralStop::Interpolation:
        case LiteralStop::Directive:
        case LiteralStop::CloseMarker: break;
    }
    return fail({s.end, Construct::String, {}});
}

// Starts token scanning inside `${` or `%{` at `pos`, after an optional `~`.
bool Parser::open_sequence(std::uint32_t pos) {
    bool strip = pos < src_.size() && src_[pos] == '~';
    resume_at(pos + (strip ? 1 : 0));
    return strip;
}

bool Parser::close_sequence(Construct c, bool& strip, std::uint32_t& pos) {
    if (tok_.kind != Tok::RBrace && tok_.kind != Tok::StripClose) return fail_token(c, {Alt::RBrace});
    strip = tok_.kind == Tok::StripClose;
    pos = tok_.end;
    return true;
}

// Parses template content from `pos` until the template ends or a directive in
// `allowed` (else/endif/endfor) closes the enclosing one; `pos` moves past it.
bool Parser::parse_parts(TemplateContext& t, std::uint32_t& pos, std::uint8_t allowed, EndSeen& end) {
    for (;;) {
        LiteralScan s = t.heredoc ? scan_heredoc_literal(src_, pos, pos == t.content_begin, t.marker, t.min_indent)
                                  : scan_quoted_literal(src_, pos);
        // Only a run that ends well is decoded: a failed one may end inside an escape.
        const bool run_ok = s.stop == LiteralStop::Quote || s.stop == LiteralStop::CloseMarker ||
                            s.stop == LiteralStop::Interpolation || s.stop == LiteralStop::Directive;
        if (run_ok && s.end > pos) push_literal(t, pos, s.end, s.escaped);
        switch (s.stop) {
            case LiteralStop::Quote:
            case LiteralStop::CloseMarker:
                if (allowed != 0) {
                    if (allowed & end_endfor) return fail({s.end, Construct::Directive, {Alt::EndforDirective}});
                    if (allowed & end_else)
                        return fail({s.end, Construct::Directive, {Alt::ElseDirective, Alt::EndifDirective}});
                    return fail({s.end, Construct::Directive, {Alt::EndifDirective}});
                }
                end.kind = end_template;
                if (s.stop == LiteralStop::Quote) {
                    pos = s.end + 1;
                } else {
                    pos = s.end;
                    t.after_marker = s.after_marker;
                }
                return true;
            case LiteralStop::Interpolation: {
                NewlineMode mode(*this, true);
                TemplatePart part{};
                part.kind = PartKind::Interpolation;
                if (open_sequence(s.end + 2)) part.strip |= strip_open_left;
                if (!(part.expr = parse_expression())) return false;
                bool strip = false;
                if (!close_sequence(Construct::Interpolation, strip, pos)) return false;
                if (strip) part.strip |= strip_open_right;
                parts_.push_back(part);
                break;
            }
            case LiteralStop::Directive: {
                NewlineMode mode(*this, true);
                const bool strip_left = open_sequence(s.end + 2);
                if (is_keyword(src_, tok_, "if") || is_keyword(src_, tok_, "for")) {
                    if (!parse_directive(t, pos, strip_left)) return false;
                    break;
                }
                DirectiveEnd kind = is_keyword(src_, tok_, "else")     ? end_else
                                    : is_keyword(src_, tok_, "endif")  ? end_endif
                                    : is_keyword(src_, tok_, "endfor") ? end_endfor
                                                                       : end_template;
                if (kind == end_template || !(allowed & kind)) {
                    if (allowed & end_endfor)
                        return fail_token(Construct::Directive, {Alt::KeywordIf, Alt::KeywordFor, Alt::KeywordEndfor});
                    if (allowed & end_else)
                        return fail_token(Construct::Directive,
                                          {Alt::KeywordIf, Alt::KeywordFor, Alt::KeywordElse, Alt::KeywordEndif});
                    if (allowed & end_endif)
                        return fail_token(Construct::Directive, {Alt::KeywordIf, Alt::KeywordFor, Alt::KeywordEndif});
                    return fail_token(Construct::Directive, {Alt::KeywordIf, Alt::KeywordFor});
                }
                advance();
                end.kind = kind;
                end.strip_left = strip_left;
                return close_sequence(Construct::Directive, end.strip_right, pos);
            }
            case LiteralStop::LineBreak:
            case LiteralStop::EndOfInput:
            case LiteralStop::BadEscape:
            case LiteralStop::BadHexEscape:
            case LiteralStop::BadCodePoint: return fail_literal(s, &t);
        }
    }
}

// The current token is `if` or `for` inside `%{`; reads the directive up to and
// including its `%{ endif }` or `%{ endfor }`.
bool Parser::parse_directive(TemplateContext& t, std::uint32_t& pos, bool strip_left) {
    Depth depth(*this);
    if (!depth.ok) return fail_deep(tok_.begin);
    const bool is_for = is_keyword(src_, tok_, "for");
    TemplatePart part{};
    part.kind = is_for ? PartKind::For : PartKind::If;
    part.strip = strip_left ? strip_open_left : 0;
    auto* d = arena_.create<TemplateDirective>();
    if (!is_for) advance();
    else if (!parse_for_names(Construct::Directive, d->key_var, d->value_var)) return false;
    if (!(part.expr = parse_expression())) return false;
    bool strip = false;
    if (!close_sequence(Construct::Directive, strip, pos)) return false;
    part.strip |= strip ? strip_open_right : 0;
    std::size_t mark = parts_.size();
    EndSeen end;
    if (!parse_parts(t, pos, is_for ? end_endfor : end_else | end_endif, end)) return false;
    d->body = take(parts_, mark);
    if (end.kind == end_else) {
        d->has_else = true;
        part.strip |= (end.strip_left ? strip_else_left : 0) | (end.strip_right ? strip_else_right : 0);
        mark = parts_.size();
        if (!parse_parts(t, pos, end_endif, end)) return false;
        d->else_body = take(parts_, mark);
    }
    part.strip |= (end.strip_left ? strip_end_left : 0) | (end.strip_right ? strip_end_right : 0);
    part.directive = d;
    parts_.push_back(part);
    return true;
}

const Expression* Parser::parse_quoted() {
    Depth depth(*this);
    if (!depth.ok) return fail_deep(tok_.begin);
    const std::uint32_t begin = tok_.begin;
    TemplateContext t;
    t.content_begin = tok_.end;
    t.opener = begin;
    std::uint32_t pos = tok_.end;
    const std::size_t mark = parts_.size();
    EndSeen end;
    if (!parse_parts(t, pos, 0, end)) return nullptr;
    auto* e = node<TemplateExpr>(begin, pos);
    e->parts = take(parts_, mark);
    resume_at(pos);
    return e;
}

const Expression* Parser::parse_heredoc() {
    Depth depth(*this);
    if (!depth.ok) return fail_deep(tok_.begin);
    const Token h = tok_;
    TemplateContext t;
    std::uint32_t name = h.begin + 2;
    t.heredoc = true;
    t.flush = src_[name] == '-';
    name += t.flush ? 1 : 0;
    t.marker = src_.substr(name, identifier_length(src_, name));
    t.content_begin = h.end;
    t.opener = h.begin;
    std::uint32_t pos = h.end;
    const std::size_t mark = parts_.size();
    EndSeen end;
    if (!parse_parts(t, pos, 0, end)) return nullptr;
    auto* e = node<TemplateExpr>(h.begin, t.after_marker);
    e->parts = take(parts_, mark);
    e->heredoc = true;
    e->flush = t.flush;
    e->marker = t.marker;
    if (t.flush) flush_parts(e->parts, t.min_indent == std::numeric_limits<std::uint32_t>::max() ? 0 : t.min_indent);
    resume_at(t.after_marker);
    return e;
}

}  // namespace venmora::hcl

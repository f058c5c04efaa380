#include "dbxtool/shared/text.h"

#include <algorithm>
#include <cstring>

#include "codepage/codepage.h"
#include "dbxtool/shared/lanes.h"

namespace dbxtool {

Pattern::Pattern(std::string_view pattern) {
    for (unsigned b = 0; b < 256; ++b) fold_[b] = static_cast<unsigned char>(codepage::ansiToUpper(static_cast<char>(b)));
    std::string run;
    for (char c : pattern) {
        folded_ += static_cast<char>(fold(c));
        if (c == '*' || c == '?') {
            literal_ = false;
            run.clear();
        } else {
            run += static_cast<char>(fold(c));
            if (run.size() > anchor_.size()) anchor_ = run;
        }
    }
    // Letters from 0x80 on are rare in station texts: the run's first such one is looked for.
    for (std::size_t k = 0; k < anchor_.size(); ++k)
        if (static_cast<unsigned char>(anchor_[k]) >= 0x80) {
            probe_ = k;
            break;
        }
    if (!anchor_.empty()) {
        probeCapital_ = static_cast<unsigned char>(anchor_[probe_]);
        probeSmall_ = static_cast<unsigned char>(codepage::ansiToLower(anchor_[probe_]));
    }
}

bool Pattern::anchorAt(const char* bytes, std::size_t count, std::size_t at) const {
    if (at + anchor_.size() > count) return false;
    for (std::size_t k = 0; k < anchor_.size(); ++k)
        if (fold(bytes[at + k]) != static_cast<unsigned char>(anchor_[k])) return false;
    return true;
}

bool Pattern::mayMatchWithin(const char* bytes, std::size_t count) const {
    if (anchor_.empty()) return true;
    if (count < anchor_.size()) return false;
    // Both cases in one compare: the bits in which they differ set on either side.
    const unsigned char flip = probeCapital_ ^ probeSmall_, target = probeCapital_ | flip;
    const auto probed = [&](std::size_t from) { return (lanes::load(bytes + from) | flip) == target; };
    const auto anyAnchor = [&](std::size_t from, std::uint32_t hits) {
        for (; hits != 0; hits &= hits - 1)
            if (anchorAt(bytes, count, from + static_cast<std::size_t>(__builtin_ctz(hits)) - probe_)) return true;
        return false;
    };
    // The probed character's places, sixty-four at a time with one test for all of them (it is
    // rare), then sixteen, the last ones overlapping those before.
    constexpr std::size_t kStep = 4 * lanes::kWidth;
    std::size_t at = probe_;
    for (; at + kStep <= count; at += kStep) {
        const lanes::Mask m[4] = {probed(at), probed(at + 16), probed(at + 32), probed(at + 48)};
        if (!lanes::any(m[0] | m[1] | m[2] | m[3])) continue;
        for (std::size_t k = 0; k < 4; ++k)
            if (anyAnchor(at + k * lanes::kWidth, lanes::bitsOf(m[k]))) return true;
    }
    if (count >= probe_ + lanes::kWidth) {
        for (; at + lanes::kWidth <= count; at += lanes::kWidth)
            if (anyAnchor(at, lanes::bitsOf(probed(at)))) return true;
        const std::size_t from = count - lanes::kWidth;
        return at < count && anyAnchor(from, lanes::bitsOf(probed(from)) & ~((1u << (at - from)) - 1));
    }
    for (; at < count; ++at)
        if ((static_cast<unsigned char>(bytes[at]) | flip) == target && anchorAt(bytes, count, at - probe_)) return true;
    return false;
}

// The classic greedy match: on a mismatch, the last `*` takes one character more. Linear in
// practice, and at worst pattern length times text length.
bool Pattern::matches(std::string_view text) const {
    if (literal_) {
        if (text.size() != folded_.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (fold(text[i]) != static_cast<unsigned char>(folded_[i])) return false;
        return true;
    }
    std::size_t p = 0, t = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (t < text.size()) {
        if (p < folded_.size() && folded_[p] == '*') {
            starAt = p++;
            resumeAt = t;
        } else if (p < folded_.size() &&
                   (folded_[p] == '?' || static_cast<unsigned char>(folded_[p]) == fold(text[t]))) {
            ++p;
            ++t;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < folded_.size() && folded_[p] == '*') ++p;
    return p == folded_.size();
}

bool isNoText(unsigned char b) {
    return b < 0x20 || b == 0x7F || isUnassigned1252(b);
}

namespace {

// Every byte as a terminal is shown it: its UTF-8 form, or U+FFFD for one that is no text.
struct DisplayForms {
    std::array<codepage::Utf8Form, 256> forms = codepage::kUtf8Forms;
    DisplayForms() {
        for (unsigned b = 0; b < 256; ++b)
            if (isNoText(static_cast<unsigned char>(b))) forms[b] = {{'\xEF', '\xBF', '\xBD'}, 3};
    }
};
const DisplayForms kDisplay;

// How many bytes from `from` on, at most `count`, are printable ASCII (0x20 to 0x7E), which a
// terminal is shown as they are.
std::size_t printableRun(const char* from, std::size_t count) {
    std::size_t i = 0;
    for (; i + lanes::kWidth <= count; i += lanes::kWidth) {
        const lanes::Bytes v = lanes::load(from + i);
        const std::size_t lane = lanes::firstSet(lanes::controlOrHigh(v) | (v == 0x7F));
        if (lane < lanes::kWidth) return i + lane;
    }
    while (i < count && static_cast<unsigned char>(from[i]) >= 0x20 && static_cast<unsigned char>(from[i]) < 0x7F) ++i;
    return i;
}

}  // namespace

void appendDisplayText(std::string& out, std::string_view ansi) {
    codepage::appendTranslated(out, ansi, printableRun, [](unsigned char b) { return b >= 0x20 && b < 0x7F; },
                               kDisplay.forms);
}

std::string displayText(std::string_view ansi) {
    std::string out;
    appendDisplayText(out, ansi);
    return out;
}

void appendColumn(std::string& out, std::string_view ansi, std::size_t width) {
    const std::size_t start = out.size();
    appendDisplayText(out, ansi);
    out.append(std::max<std::size_t>(1, width - std::min(width, out.size() - start)), ' ');
}

}  // namespace dbxtool

// SPDX-License-Identifier: Apache-2.0
#include "tools/params.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "fpm/fpm.h"
#include "jobs/parameters.h"
#include "texts/param_choices.hpp"

namespace fpmctl {
namespace {

// The parameters that read as numbers or read-only values rather than as choices. The sensor type
// reads as its code (0 to 12), not as the System view's list of sensor kinds.
enum class Kind {
    Number,    // plain number ("%u")
    Signed,    // plain number shown with "%d"
    Firmware,  // four characters, "%c%c.%c%c"
    Build,     // "%08x"
    Sensor,    // 0x30 + sensor code, shown as the code
};

struct Format {
    int id;
    Kind kind;
};

constexpr Format kFormats[] = {
    {FPM_PARAM_SENSOR_TYPE, Kind::Sensor},        {FPM_PARAM_MODULE_ID, Kind::Number},
    {FPM_PARAM_FIRMWARE_VERSION, Kind::Firmware}, {FPM_PARAM_SERIAL_NUMBER, Kind::Signed},
    {FPM_PARAM_ENROLLED_TEMPLATES, Kind::Number}, {FPM_PARAM_AVAILABLE_TEMPLATES, Kind::Number},
    {FPM_PARAM_BUILD_NUMBER, Kind::Build},        {FPM_PARAM_RESERVED_92, Kind::Number},
};

const Format* format_of(int id) {
    for (const auto& f : kFormats)
        if (f.id == id) return &f;
    return nullptr;
}

// Keeps letters and digits only, in lower case, so "Security Level" and "security-level" both
// become "securitylevel".
std::string folded(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    return out;
}

// Unlike folded(), this keeps punctuation, which carries meaning in choices such as "1/10,000".
// The second comparison lets "auto(1/10,000)" match "Auto(1/10,000)*".
bool same_text(const std::string& choice, const std::string& typed) {
    auto lower = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    return lower(choice) == lower(typed) || lower(orv::without_default_mark(choice)) == lower(typed);
}

std::optional<std::uint32_t> number(const std::string& s) {
    // strtoull() would skip leading blanks and accept a sign, turning "-1" into a huge value, so
    // these are refused first.
    if (s.empty() || s[0] == '-' || s[0] == '+' || std::isspace(static_cast<unsigned char>(s[0]))) return std::nullopt;
    char* end = nullptr;
    // strtoull() sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    // Base 0 lets the prefix choose: "102" and "0x66" are the same number, and a leading zero
    // means octal, so "010" is 8.
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

}  // namespace

const std::vector<Parameter>& parameters() {
    // The jobs' table of every parameter the library knows, with the names the parameter view gives.
    static const std::vector<Parameter> p = [] {
        std::vector<Parameter> v;
        for (const auto& e : fpmjobs::kKnownParameters) v.push_back({e.id, orv::param_name(e.id), e.readOnly});
        return v;
    }();
    return p;
}

const Parameter* find_parameter(const std::string& key) {
    // A key that reads as a number is matched by identifier alone; an unknown number is not tried
    // as a name.
    if (auto n = number(key)) {
        for (const auto& p : parameters())
            if (static_cast<std::uint32_t>(p.id) == *n) return &p;
        return nullptr;
    }
    const std::string k = folded(key);
    if (k.empty()) return nullptr;
    for (const auto& p : parameters())
        if (folded(p.name) == k) return &p;
    return nullptr;
}

std::string value_text(int id, std::uint32_t value) {
    const Format* f = format_of(id);
    if (f == nullptr) {
        const int i = orv::choice_index(id, value);
        return i >= 0 ? orv::choice_texts(id)[static_cast<std::size_t>(i)] : hex(value);
    }
    char b[32];
    switch (f->kind) {
    case Kind::Number: return std::to_string(value);
    case Kind::Signed: return std::to_string(static_cast<std::int32_t>(value));
    case Kind::Firmware: {
        auto ch = [&](int shift) {
            // The highest byte comes first: 0x31324142 reads "12.AB". Unprintable bytes show as
            // "?".
            const unsigned char c = static_cast<unsigned char>(value >> shift);
            return std::isprint(c) ? static_cast<char>(c) : '?';
        };
        std::snprintf(b, sizeof b, "%c%c.%c%c", ch(24), ch(16), ch(8), ch(0));
        return b;
    }
    case Kind::Build: std::snprintf(b, sizeof b, "%08x", value); return b;
    case Kind::Sensor:
        // 0x30 reads "0" and 0x3C reads "12"; anything outside that range is shown raw.
        if (value >= 0x30 && value <= 0x30 + 12) return std::to_string(value - 0x30);
        return hex(value);
    }
    return hex(value);
}

std::vector<std::string> choice_texts(int id) {
    if (format_of(id) != nullptr) return {};
    return orv::choice_texts(id);
}

std::optional<std::uint32_t> parse_value(int id, const std::string& text) {
    const Format* f = format_of(id);
    if (f == nullptr) {
        const auto& texts = orv::choice_texts(id);
        if (texts.empty()) return std::nullopt;  // not a parameter the tools know
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::uint32_t v = 0;
            // The matching text must also yield a value from choice_value(), otherwise the search
            // goes on.
            if (same_text(texts[i], text) && orv::choice_value(id, static_cast<int>(i), &v)) return v;
        }
    } else {
        switch (f->kind) {
        case Kind::Number:
        case Kind::Signed: return number(text);
        case Kind::Sensor:
            // Reverses value_text(): "5" becomes 0x35. Text starting with "0x" skips this offset
            // and is taken as the raw value further down, so "0x35" gives 0x35 too.
            if (auto n = number(text); n && text.rfind("0x", 0) != 0 && *n <= 12) return 0x30 + *n;
            break;
        case Kind::Firmware:
        case Kind::Build: break;
        }
    }
    // A raw value, for a module that offers more than the view knows.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return number(text);
    return std::nullopt;
}

}  // namespace fpmctl

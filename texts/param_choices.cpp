// SPDX-License-Identifier: Apache-2.0
#include "texts/param_choices.hpp"

#include <initializer_list>

namespace orv {
namespace {

// A choice with its own value; -1 for one without (a separator).
struct Choice {
    std::int64_t value;
    const char* text;
};

struct Param {
    int id;
    const char* name;
    std::string items;               // '|'-separated
    std::vector<std::string> texts;  // the same, split
    std::uint32_t base = 0;          // without `values`: choice i stands for base + i
    std::vector<std::int64_t> values;
};

// Choice i stands for base + i.
Param offset(int id, const char* name, std::uint32_t base, const char* items) {
    return {id, name, items, split_items(items), base, {}};
}

Param listed(int id, const char* name, std::initializer_list<Choice> choices) {
    Param p{id, name, {}, {}, 0, {}};
    for (const Choice& c : choices) {
        if (!p.texts.empty()) p.items += '|';
        p.items += c.text;
        p.texts.emplace_back(c.text);
        p.values.push_back(c.value);
    }
    return p;
}

// A number or a read-only value: no choices.
Param plain(int id, const char* name) { return {id, name, {}, {}, 0, {}}; }

const std::vector<Param>& params() {
    static const std::vector<Param> t = {
        offset(0x62, "Timeout", 0x30,
               "Infinite|1 sec|2 sec|3 sec|4 sec|5 sec|6 sec|7 sec|8 sec|9 sec|10 sec*|11 sec|12 sec|13 sec|"
               "14 sec|15 sec|16 sec|17 sec|18 sec|19 sec|20 sec"),
        listed(0x64, "Template Size",
               {{256, "256"}, {288, "288"}, {320, "320"}, {352, "352"}, {384, "384*"}, {1016, "1016"}}),
        listed(0x65, "Enroll Mode",
               {{0x30, "1 Time"},
                {0x31, "2 Times I"},
                {0x32, "2 Times II"},
                {0x41, "2 Templates I*"},
                {0x42, "2 Templates II"}}),
        listed(0x66, "Security Level",
               {{0x30, "1/10 (FAR)"},
                {0x31, "1/100"},
                {0x32, "1/1,000"},
                {0x33, "1/10,000"},
                {0x34, "1/100,000"},
                {0x35, "1/1,000,000"},
                {0x36, "1/10,000,000"},
                {0x37, "1/100,000,000"},
                {0x40, "3/100"},
                {0x41, "3/1,000"},
                {0x42, "3/10,000"},
                {0x43, "3/100,000"},
                {0x44, "3/1,000,000"},
                {0x45, "3/10,000,000"},
                {0x46, "3/100,000,000"},
                {0x50, "Auto(1/10,000)*"},
                {0x51, "Auto(1/100,000)"},
                {0x52, "Auto(1/1,000,000)"}}),
        offset(0x67, "Encryption", 0x30, "Off*|On"),
        // The sensor kind, 0x30 + sensor code: six families, a separator, seven more kinds.
        listed(0x68, "Type",
               {{0x33, "Optical sensor, type P"},
                {0x38, "Optical sensor, type D"},
                {0x39, "Optical sensor, type L"},
                {0x34, "Capacitive area sensor"},
                {0x3C, "Capacitive swipe sensor"},
                {0x31, "Thermal swipe sensor"},
                {-1, "------------------------------"},
                {0x32, "Optical sensor, type 2"},
                {0x35, "Optical sensor, type 5"},
                {0x36, "Optical sensor, type 6"},
                {0x37, "Capacitive sensor, type 7"},
                {0x3A, "Capacitive sensor, type 10"},
                {0x3B, "Swipe sensor, type 11"},
                {0x30, "Optical sensor, type 0"}}),
        offset(0x6C, "Image Format", 0x30, "Gray|Binary*|4 bit Gray"),
        plain(0x6D, "Module ID"),
        plain(0x6E, "Firmware"),
        plain(0x6F, "Serial No."),
        offset(0x71, "Baudrate", 0x31, "9600|19200|38400|57600|115200*"),
        offset(0x72, "Aux. Baudrate", 0x31, "9600|19200|38400|57600|115200*"),
        plain(0x73, "Enrolled Templates"),
        plain(0x74, "Available Templates"),
        offset(0x75, "Send Scan Success", 0x30, "Off|On*"),
        offset(0x76, "AscII Packet", 0x30, "Off*|On"),
        offset(0x77, "Rotate Image", 0x30, "Off*|On"),
        offset(0x78, "Rotation", 0x31, "15|30*|45|60|75|90"),
        offset(0x80, "Sensitivity", 0x30, "0 (Lowest)|1|2|3|4|5|6|7 (Highest)*"),
        offset(0x81, "Image Quality", 0x30,
               "Weak|Moderate*|Strong|Strongest|Weak (V2)|Moderate (V2)|Strong (V2)|Strongest (V2)"),
        offset(0x82, "Auto Response", 0x30, "Off*|Host|Aux|Both"),
        offset(0x83, "Network Mode", 0x30, "Single*|Half Duplex|Full Duplex"),
        offset(0x84, "Free Scan", 0x30, "Off*|On"),
        offset(0x85, "Provisional Enroll", 0x30, "Off*|On"),
        offset(0x86, "Pass When Empty", 0x30, "Off*|On"),
        offset(0x87, "Response Delay", 0x30,
               "No Delay*|20 msec|40 msec|60 msec|80 msec|100 msec|120 msec|140 msec|160 msec|180 msec|200 msec"),
        offset(0x88, "Matching Timeout", 0x30,
               "Infinite|1 sec|2 sec|3 sec*|4 sec|5 sec|6 sec|7 sec|8 sec|9 sec|10 sec|11 sec|12 sec|13 sec|"
               "14 sec|15 sec|16 sec|17 sec|18 sec|19 sec|20 sec"),
        plain(0x89, "Build Number"),
        offset(0x8A, "Enroll Displacement", 0x30, "No Check*|1 mm|2 mm|3 mm|4 mm|5 mm|6 mm|7 mm|8 mm|9 mm|10 mm"),
        offset(0x90, "Lighting Condition", 0x30, "Outdoor*|Indoor"),
        offset(0x91, "Free Scan Delay", 0x30, "No Delay|1 sec*|2 sec|3 sec|4 sec|5 sec|6 sec|7 sec|8 sec|9 sec|10 sec"),
        plain(0x92, "Reserved"),
        offset(0x93, "Fast Mode", 0x30, "Normal|Fast 1|Fast 2|Fast 3|Fast 4|Fast 5(Fastest)|Automatic(*)"),
        offset(0x94, "Watchdog", 0x30, "Off|On*"),
        offset(0x96, "Template Type", 0x30, "Orvanta*|SIF|ANSI 378"),
        offset(0x97, "Enhanced Privacy", 0x30, "Off*|On"),
        offset(0x98, "Fake Detection", 0x30, "Off*|Weak|Normal|Strong"),
        offset(0x9A, "Check Latent", 0x30, "Not Enroll*|None|Always"),
        listed(0x9B, "Voltage Warning",
               {{0, "Off*"},
                {4000, "4.0V"},
                {4200, "4.2V"},
                {4400, "4.4V"},
                {4600, "4.6V"},
                {4800, "4.8V"},
                {5000, "5.0V"},
                {5200, "5.2V"},
                {5400, "5.4V"},
                {5600, "5.6V"},
                {5800, "5.8V"},
                {6000, "6.0V"}}),
        listed(0x9C, "PowerOff Timeout",
               {{0, "Off*"},
                {1, "MIN(1 msec)"},
                {3000, "3 sec"},
                {5000, "5 sec"},
                {10000, "10 sec"},
                {15000, "15 sec"},
                {20000, "20 sec"},
                {30000, "30 sec"}}),
    };
    return t;
}

const Param* find(int id) {
    for (const Param& p : params())
        if (p.id == id) return &p;
    return nullptr;
}

}  // namespace

const char* param_name(int id) {
    const Param* p = find(id);
    return p ? p->name : nullptr;
}

const char* choice_items(int id) {
    const Param* p = find(id);
    return p && !p->texts.empty() ? p->items.c_str() : nullptr;
}

const std::vector<std::string>& choice_texts(int id) {
    static const std::vector<std::string> none;
    const Param* p = find(id);
    return p ? p->texts : none;
}

int choice_count(int id) { return static_cast<int>(choice_texts(id).size()); }

int choice_index(int id, std::uint32_t value) {
    const Param* p = find(id);
    if (p == nullptr) return -1;
    if (p->values.empty())
        return value >= p->base && value - p->base < p->texts.size() ? static_cast<int>(value - p->base) : -1;
    for (std::size_t i = 0; i < p->values.size(); ++i)
        if (p->values[i] == static_cast<std::int64_t>(value)) return static_cast<int>(i);
    return -1;
}

bool choice_value(int id, int index, std::uint32_t* value) {
    const Param* p = find(id);
    if (p == nullptr || index < 0 || index >= static_cast<int>(p->texts.size())) return false;
    if (p->values.empty()) {
        *value = p->base + static_cast<std::uint32_t>(index);
        return true;
    }
    const std::int64_t v = p->values[static_cast<std::size_t>(index)];
    if (v < 0) return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

std::vector<std::string> split_items(const std::string& items) {
    std::vector<std::string> t;
    std::string::size_type from = 0;
    for (;;) {
        const auto bar = items.find('|', from);
        t.push_back(items.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) return t;
        from = bar + 1;
    }
}

std::string without_default_mark(const std::string& text) {
    return !text.empty() && text.back() == '*' ? text.substr(0, text.size() - 1) : text;
}

}  // namespace orv

/*
 * Turns numeric event and source codes into English names through two constant tables, with no
 * other state. Both lookups accept any int: an unlisted event becomes "Unknown" and its number is
 * lost, while an unlisted source keeps its number as hex text.
 */
#include "app/log_names.hpp"

#include <cstdio>
#include <iterator>

namespace orv {
namespace {

struct Name {
    int code;
    const char* name;
};

// The codes have gaps, so each entry carries its own and the order is free; if a code were listed
// twice, the first entry would win.
constexpr Name kEvents[] = {
    {19, "Enroll Wait Wiegand"},    {20, "Enroll Wait Finger"},  {21, "Enroll Processing"},
    {22, "Enroll Bad Finger"},      {23, "Enroll Success"},      {24, "Enroll Fail"},
    {35, "Verify Wait Wiegand"},    {36, "Verify Wait Finger"},  {37, "Verify Processing"},
    {38, "Verify Bad Finger"},      {39, "Verify Success"},      {40, "Verify Fail"},
    {52, "Identify Wait Finger"},   {53, "Identify Processing"}, {54, "Identify Bad Finger"},
    {55, "Identify Success"},       {56, "Identify Fail"},       {67, "Delete Wait Wiegand"},
    {68, "Delete Wait Finger"},     {69, "Delete Processing"},   {70, "Delete Bad Finger"},
    {71, "Delete Success"},         {72, "Delete Fail"},         {84, "Detect Input0"},
    {85, "Detect Input1"},          {86, "Detect Input2"},       {87, "Detect Wiegand"},
    {88, "Detect Finger"},          {89, "End Processing"},      {98, "Verify Duress Finger"},
    {99, "Identify Duress Finger"}, {100, "Tamper Switch On"},   {101, "Tamper Switch Off"},
    {106, "System Started"},        {107, "Watchdog"},           {108, "Thread Fail"},
    {109, "Identify Prohibited"},   {110, "Verify Prohibited"},  {112, "Detect Smartcard"},
    {113, "Bad Smartcard"},         {122, "Wait Smartcard"},
};

// The position is the code, 0 for "System" to 8 for "Smartcard": an entry inserted in the middle
// renames all that follow.
constexpr const char* kSources[] = {"System",  "Host",    "Aux",      "Wiegand",  "Input 0",
                                    "Input 1", "Input 2", "Freescan", "Smartcard"};

}  // namespace

const char* event_name(int code) {
    for (const auto& e : kEvents)
        if (e.code == code) return e.name;
    return "Unknown";
}

std::string source_name(int code) {
    if (code >= 0 && code < static_cast<int>(std::size(kSources))) return kSources[code];
    // Room for the longest result with a 32-bit int: -1 becomes "0xffffffff", 10 characters and
    // the terminator; 9 becomes "0x9".
    char b[16];
    std::snprintf(b, sizeof b, "%#x", static_cast<unsigned>(code));
    return b;
}

}  // namespace orv

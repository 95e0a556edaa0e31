// SPDX-License-Identifier: Apache-2.0
#include "texts/io_names.hpp"

#include <cstdio>

namespace orv {
namespace {

constexpr InputFunctionName kFunctions[] = {
    {0x00, "No Action", "No Action"},
    {0x10, "Enroll", "Enroll"},
    {0x30, "Identify", "Identify"},
    {0x40, "Delete", "Delete"},
    {0x49, "Delete All", "Delete All"},
    {0x11, "Enroll by Wiegand", "EW"},
    {0x21, "Verify by Wiegand", "VW"},
    {0x41, "Delete by Wiegand", "DW"},
    {0x1A, "Enroll with Admin's Verification", "ESA"},
    {0x1B, "Enroll by Wiegand with Admin's Verification", "EWA"},
    {0x4A, "Delete with Admin's Verification", "DSA"},
    {0x4B, "Delete by Wiegand with Admin's Verification", "DWA"},
    {0x4C, "Delete All with Admin's Verification", "DAA"},
    {0x60, "Cancel", "Cancel"},
    {0x66, "Tamper SW", "Tamper SW"},
    {0x69, "Reset Module", "Reset Module"},
};

struct EventName {
    int code;
    const char* name;
};

constexpr EventName kEvents[] = {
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

constexpr int kSelectable[] = {19, 20, 21, 22, 23, 24, 35, 36, 37, 38, 39, 40,  52,  53,  54,  55,  56,  67,  68, 69,
                               70, 71, 72, 84, 85, 86, 87, 88, 89, 98, 99, 100, 101, 106, 112, 113, 122, 109, 110};

}  // namespace

std::span<const InputFunctionName> input_functions() { return kFunctions; }

int input_function_item(std::uint32_t code) {
    for (std::size_t i = 0; i < std::size(kFunctions); ++i)
        if (kFunctions[i].code == code) return static_cast<int>(i);
    return -1;
}

std::string input_function_short_name(std::uint32_t code) {
    if (const int item = input_function_item(code); item >= 0) return kFunctions[item].shortName;
    char b[32];
    std::snprintf(b, sizeof b, "Unknown %d", static_cast<int>(code));
    return b;
}

const char* output_event_name(int code) {
    for (const EventName& e : kEvents)
        if (e.code == code) return e.name;
    return "Unknown";
}

std::span<const int> selectable_output_events() { return kSelectable; }

}  // namespace orv

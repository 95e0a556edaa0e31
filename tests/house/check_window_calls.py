#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""No window file calls the library's module functions: the windows hand their work to jobs/ (or the
module session's procedures), which talk to the module.

The module functions are every function fpm/fpm.h declares (FPM_API) except those that neither send to
the module nor touch the line: texts, conversions, files, the library's settings and caches, observers.
A window file is a C++ file under app/, views/ or controls/. A file named in window_module_calls.txt
may still call them (it is being converted); a file named there that no longer does is reported too, so
that the list only shrinks.

Usage: check_window_calls.py SOURCE_DIR [--list]   (--list: print the files that call them today)
"""
import pathlib
import re
import sys

# Functions of fpm.h that do not talk to the module: nothing is sent, nothing read from the line.
NOT_MODULE = {
    # texts and codes
    "FPM_ErrorText", "FPM_GetErrorCode", "FPM_GetModuleString",
    # conversions and packet fields
    "FPM_ConvertToBitmap", "FPM_SortUserInfo", "FPM_GetPacketValue", "FPM_GetNetworkPacketValue",
    # files
    "FPM_SaveImage", "FPM_LoadImage", "FPM_ReadDB", "FPM_WriteDB", "FPM_ReadConfigurationHeader",
    "FPM_SaveConfiguration",
    # the library's own settings and state
    "FPM_GetCommHandle", "FPM_GetRTSControl", "FPM_SetProtocol", "FPM_GetProtocol", "FPM_GetModuleID",
    "FPM_SetAsciiMode", "FPM_SetGenericCommandTimeout", "FPM_GetGenericCommandTimeout",
    "FPM_SetInputCommandTimeout", "FPM_GetInputCommandTimeout", "FPM_SetDefaultPacketSize",
    "FPM_GetDefaultPacketSize", "FPM_SetNetworkDelay", "FPM_GetNetworkDelay",
    # caches emptied without sending
    "FPM_InitSysParameter", "FPM_InitIO",
}
# Observers (FPM_Set...Callback) are not module functions either.
OBSERVER = re.compile(r"^FPM_Set\w*Callback$")
WINDOW_DIRS = ("app", "views", "controls")
# The module session itself: on its own thread it cancels a finger wait on the module and drops the
# cancel's late answers; that is its work, not a window's.
SESSION = {"app/session.cpp"}
EXCEPTIONS = pathlib.Path(__file__).with_name("window_module_calls.txt")


def module_functions(header):
    names = set(re.findall(r"^FPM_API\b[^;(]*?\b(FPM_\w+)\s*\(", header, re.M))
    return {n for n in names if n not in NOT_MODULE and not OBSERVER.match(n)}


def code_only(text):
    """The text with comments and string and character literals blanked (line numbers kept)."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def calls(root, functions):
    """{file: [(line, name), ...]} for every window file that names a module function."""
    word = re.compile(r"\b(FPM_\w+)\b")
    found = {}
    for d in WINDOW_DIRS:
        for path in sorted((root / d).rglob("*")):
            if path.suffix not in (".cpp", ".hpp", ".h") or not path.is_file():
                continue
            for n, line in enumerate(code_only(path.read_text(encoding="utf-8")).splitlines(), 1):
                for name in word.findall(line):
                    if name in functions:
                        found.setdefault(path.relative_to(root).as_posix(), []).append((n, name))
    return found


def exceptions():
    lines = EXCEPTIONS.read_text(encoding="utf-8").splitlines()
    return {l.strip() for l in lines if l.strip() and not l.lstrip().startswith("#")}


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    functions = module_functions((root / "fpm" / "fpm.h").read_text(encoding="utf-8"))
    if len(functions) < 100:
        print(f"only {len(functions)} module functions found in fpm/fpm.h: the header's layout changed?")
        return 1
    found = {f: uses for f, uses in calls(root, functions).items() if f not in SESSION}
    if "--list" in argv:
        print("\n".join(sorted(found)))
        return 0
    allowed = exceptions()
    faults = 0
    for f, uses in sorted(found.items()):
        if f in allowed:
            continue
        for n, name in uses:
            print(f"{f}:{n}: {name} talks to the module: hand it to a job (jobs/) or the session's procedures")
            faults += 1
    for f in sorted(allowed - set(found)):
        print(f"{f}: calls no module function any more: take it off {EXCEPTIONS.name}")
        faults += 1
    print(f"{len(found)} window files name module functions, {len(allowed)} listed as still doing so")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

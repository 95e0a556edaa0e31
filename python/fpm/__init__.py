# SPDX-License-Identifier: Apache-2.0
"""Python binding of libfpm, the host library for a stand-alone fingerprint module.

    import fpm
    with fpm.Module.tcp("127.0.0.1", 10001) as module:
        print(module.info().module)
        for user in module.users():
            print(user.id, user.templates)
        enrolled = module.enroll(7, progress=print)

The library is loaded with ctypes (libfpm.so.0, or the file $FPM_LIBRARY names).
"""
from ._lib import lib as _library
from .errors import CancelledError, FpmError, LinkError, error_text
from .module import Enrolled, EnrollStep, Image, LogEntry, Match, Module, ModuleInfo, User

__version__ = "5.0.0"
__all__ = ["Module", "FpmError", "LinkError", "CancelledError", "error_text", "ModuleInfo", "User", "Enrolled",
           "EnrollStep", "Match", "Image", "LogEntry"]


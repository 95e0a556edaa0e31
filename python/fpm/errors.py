# SPDX-License-Identifier: Apache-2.0
"""Exceptions that carry the library's return code and its text."""
from . import _lib


def error_text(code):
    """The English text of a library return code (the texts the windowed tool and fpmctl show)."""
    return _lib.lib.FPM_ErrorText(int(code)).decode("utf-8")


class FpmError(Exception):
    """A call of the library failed. ``code`` is the negative FPM_ERR_* code, ``text`` its text."""

    def __init__(self, code, what=""):
        self.code = int(code)
        self.text = error_text(code)
        self.what = what
        super().__init__("%s%s (%d)" % (what + ": " if what else "", self.text, self.code))


class LinkError(FpmError):
    """The port or the connection failed, or the module did not answer."""


class CancelledError(FpmError):
    """The module cancelled the command (FPM_ERR_CANCELED), e.g. after Module.cancel()."""


_LINK = set(range(-6, 0)) | set(range(-307, -300))


def check(code, what=""):
    """Raises the exception for a non-zero return code."""
    if code == _lib.OK:
        return
    if code == _lib.ERR_CANCELED:
        raise CancelledError(code, what)
    if code in _LINK:
        raise LinkError(code, what)
    raise FpmError(code, what)

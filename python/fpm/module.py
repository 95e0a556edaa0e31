# SPDX-License-Identifier: Apache-2.0
"""A fingerprint module reached over TCP or a serial port."""
import ctypes
import datetime
import queue
import threading
from collections import namedtuple

from . import _lib
from .errors import FpmError, check

L = _lib.lib

ModuleInfo = namedtuple("ModuleInfo", "module module_type version sensor_type templates capacity")
User = namedtuple("User", "id templates admin_level security_level")
Enrolled = namedtuple("Enrolled", "user_id quality")
Match = namedtuple("Match", "user_id sub_id")
LogEntry = namedtuple("LogEntry", "index time event source user_id custom")
# One report of a running enrolment: "scan" (a scan was taken; ``scans`` counts them), "again" (the
# first of two scans was accepted: place the same finger again), "admin" (an administrator's finger
# was verified), and last "done" with ``result`` (an Enrolled).
EnrollStep = namedtuple("EnrollStep", "kind scans result")

_STEP_KINDS = {_lib.RESULT_SCAN_SUCCESS: "scan", _lib.RESULT_SUCCESS: "again", _lib.RESULT_CONTINUE: "admin"}


class Image:
    """A fingerprint image as the module sends it: ``width`` x ``height`` pixels, ``format`` 0 for 8-bit
    grey (``pixels`` one byte each), 1 for 1 bit per pixel, other values 4-bit grey."""

    def __init__(self, record):
        self._record = record
        header = _lib.ImageRecord.from_buffer_copy(record[:_lib.IMAGE_HEADER_SIZE])
        self.width, self.height, self.format = header.width, header.height, header.format
        self.pixels = bytes(record[_lib.IMAGE_HEADER_SIZE:_lib.IMAGE_HEADER_SIZE + header.dataSize])

    def save_bmp(self, path):
        """Writes the image as an 8-bit grey .bmp file."""
        check(L.FPM_SaveImage(str(path).encode(), self._record), str(path))

    def __repr__(self):
        return "Image(%dx%d, format %d)" % (self.width, self.height, self.format)


class Module:
    """The link to one module. The library holds one link per process: one Module is open at a time.

    Open it with :meth:`tcp` or :meth:`serial` (or the constructor), use it as a context manager or
    call :meth:`close`. Every method raises :class:`fpm.FpmError` (or a subclass) on failure.

    The time-outs are those of fpmctl and the windowed tool: ``timeout`` (ms) for every answer,
    ``finger_timeout`` (ms) for commands that wait for a finger; the library's own default of 30 s
    for every answer would make a silent module look like a hung program.
    """

    _lock = threading.Lock()
    _open = None

    def __init__(self, target, baud=115200, *, network_id=None, ascii=False, timeout=2500,
                 finger_timeout=30000):
        """``target`` is "HOST:PORT" (TCP) or a serial port (a path, "COMn" or a name under /dev)."""
        with Module._lock:
            if Module._open is not None:
                raise RuntimeError("a Module is open already; the library holds one link per process")
            Module._open = self
        self._callbacks = []
        self._tcp = False
        try:
            host, sep, port = str(target).rpartition(":")
            if sep and host and not str(target).startswith("/"):
                self._tcp = True
                check(L.FPM_InitSocket(host.encode(), int(port), 1 if ascii else 0), str(target))
            else:
                rc = L.FPM_InitCommPort(str(target).encode(), int(baud), 1 if ascii else 0)
                if rc != _lib.OK:
                    L.FPM_CloseCommPort()
                check(rc, str(target))
            L.FPM_SetGenericCommandTimeout(int(timeout))
            L.FPM_SetInputCommandTimeout(int(finger_timeout))
            L.FPM_SetNetworkDelay(40)
            L.FPM_SetDefaultPacketSize(4096)
            if network_id is None:
                L.FPM_SetProtocol(_lib.PROTOCOL_SINGLE, 0)
            else:
                L.FPM_SetProtocol(_lib.PROTOCOL_NETWORK, int(network_id))
            L.FPM_Reconnect()
            # Any answer to the system check, whatever its result byte, means a module listens.
            param, size, flag = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint8()
            check(L.FPM_Command(_lib.CMD_CHECK_SYSTEM, param, size, flag), "no answer from the module")
        except BaseException:
            self._release()
            raise

    @classmethod
    def tcp(cls, host, port=_lib.DEFAULT_TCP_PORT, **options):
        """A module on a TCP connection (port 10001 by default)."""
        return cls("%s:%d" % (host, port), **options)

    @classmethod
    def serial(cls, port, baud=115200, **options):
        """A module on a serial port at ``baud``."""
        return cls(port, baud, **options)

    def _release(self):
        L.FPM_CloseSocket()
        L.FPM_CloseCommPort()
        with Module._lock:
            if Module._open is self:
                Module._open = None

    def close(self):
        """Closes the link; the Module cannot be used afterwards."""
        self._release()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the module ----------------------------------------------------------------------------

    def info(self):
        """Module string, type, firmware version and sensor numbers, stored templates and capacity."""
        t, v, s = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        check(L.FPM_GetModuleInfo(t, v, s))
        stored, capacity = ctypes.c_uint32(), ctypes.c_uint32()
        check(L.FPM_GetNumOfTemplate(stored))
        check(L.FPM_GetMaxNumOfTemplate(capacity))
        text = L.FPM_GetModuleString(t.value, v.value, s.value).decode("utf-8", "replace")
        return ModuleInfo(text, t.value, v.value, s.value, stored.value, capacity.value)

    def get_parameter(self, parameter):
        """The value of system parameter ``parameter`` (its identifier, e.g. 0x66)."""
        value = ctypes.c_uint32()
        check(L.FPM_GetSysParameter(int(parameter), value), "parameter 0x%02X" % parameter)
        return value.value

    def set_parameter(self, parameter, value, save=False):
        """Writes system parameter ``parameter``; ``save`` keeps it over a power cycle."""
        check(L.FPM_SetSysParameter(int(parameter), int(value)), "parameter 0x%02X" % parameter)
        if save:
            self.save_parameters()

    def save_parameters(self):
        """Stores the system parameters in the module's flash."""
        check(L.FPM_Save())

    def get_time(self):
        """The module's clock (a datetime in UTC)."""
        t = ctypes.c_uint32()
        check(L.FPM_GetTime(t))
        return datetime.datetime.fromtimestamp(t.value, datetime.timezone.utc)

    def set_time(self, when=None):
        """Sets the module's clock (now when ``when`` is None)."""
        when = when or datetime.datetime.now(datetime.timezone.utc)
        check(L.FPM_SetTime(int(when.timestamp())))

    def cancel(self):
        """Cancels a command that waits for a finger; may be called from another thread."""
        check(L.FPM_Cancel(0))

    # -- users ---------------------------------------------------------------------------------

    def users(self):
        """The enrolled users, by ascending ID."""
        capacity = ctypes.c_uint32()
        check(L.FPM_GetMaxNumOfTemplate(capacity))
        records = (_lib.UserInfo * max(capacity.value, 1))()
        count, templates = ctypes.c_uint32(), ctypes.c_uint32()
        check(L.FPM_GetAllUserInfo(records, count, templates))
        users = [User(r.userID, r.numOfTemplate, r.adminLevel, r.securityLevel) for r in records[:count.value]]
        return sorted(users, key=lambda u: u.id)

    def template_count(self, user_id):
        """The number of templates ``user_id`` holds (FpmError with FPM_ERR_NOT_FOUND for none)."""
        count = ctypes.c_uint32()
        check(L.FPM_CheckTemplate(int(user_id), count), "user %d" % user_id)
        return count.value

    def enroll(self, user_id=0, *, add=False, progress=None):
        """Enrols a finger on the sensor under ``user_id`` (0: the module picks a free ID; ``add``: another
        finger for an existing user). ``progress(step)`` is called with an EnrollStep for each scan.
        Returns an Enrolled(user_id, quality)."""
        option = _lib.ENROLL_OPTION_ADD_NEW if add else (
            _lib.ENROLL_OPTION_AUTO_ID if user_id == 0 else _lib.ENROLL_OPTION_NONE)
        mode = self.get_parameter(_lib.PARAM_ENROLL_MODE)

        def report(result, enroll_mode, count):
            if progress is not None and result in _STEP_KINDS:
                try:
                    progress(EnrollStep(_STEP_KINDS[result], count, None))
                except Exception:  # an exception cannot cross the library; the enrolment goes on
                    pass
            return 0

        callback = _lib.ENROLL_CALLBACK(report)
        L.FPM_SetEnrollCallback(callback)
        try:
            enrolled, quality = ctypes.c_uint32(), ctypes.c_uint32()
            check(L.FPM_Enroll(int(user_id), option, enrolled, quality), "enrol")
            if mode in (_lib.ENROLL_MODE_TWO_TIMES_II, _lib.ENROLL_MODE_TWO_TEMPLATES_II):
                if progress is not None:
                    progress(EnrollStep("again", 1, None))
                check(L.FPM_EnrollContinue(int(user_id) or enrolled.value, enrolled, quality), "enrol")
        finally:
            L.FPM_SetEnrollCallback(_lib.ENROLL_CALLBACK())
        return Enrolled(enrolled.value, quality.value)

    def enroll_steps(self, user_id=0, *, add=False):
        """As :meth:`enroll`, as an iterator: yields an EnrollStep for each scan and last one of kind
        "done" whose ``result`` is the Enrolled; a failure is raised from the iteration."""
        return self._steps(lambda progress: self.enroll(user_id, add=add, progress=progress))

    def _steps(self, run):
        # The command runs on a worker thread (the only one that talks to the module meanwhile); its
        # reports come through a queue to the caller's thread.
        reports = queue.Queue()

        def work():
            try:
                result = run(reports.put)
                reports.put(EnrollStep("done", None, result))
            except BaseException as e:  # handed to the caller's thread
                reports.put(e)

        worker = threading.Thread(target=work, daemon=True)
        worker.start()
        try:
            while True:
                item = reports.get()
                if isinstance(item, BaseException):
                    raise item
                yield item
                if item.kind == "done":
                    return
        finally:
            if worker.is_alive():
                L.FPM_Cancel(0)
            worker.join()

    def identify(self, progress=None):
        """Identifies the finger on the sensor: Match(user_id, sub_id); FpmError with FPM_ERR_NOT_FOUND
        when nobody matches. ``progress(result_byte)`` is called for each intermediate answer."""
        return self._matching(L.FPM_SetIdentifyCallback, progress,
                              lambda uid, sub: L.FPM_Identify(uid, sub), "identify")

    def verify(self, user_id, progress=None):
        """Checks the finger on the sensor against ``user_id``: the Match (sub_id the matching template);
        FpmError with FPM_ERR_NOT_MATCH when it does not match."""
        match = self._matching(L.FPM_SetVerifyCallback, progress,
                               lambda uid, sub: L.FPM_Verify(int(user_id), sub), "verify")
        return Match(int(user_id), match.sub_id)

    def _matching(self, install, progress, call, what):
        callback = _lib.RESULT_CALLBACK(lambda r: (progress(r) if progress else None) or 0)
        install(callback)
        try:
            uid, sub = ctypes.c_uint32(), ctypes.c_uint8()
            check(call(uid, sub), what)
            return Match(uid.value, sub.value)
        finally:
            install(_lib.RESULT_CALLBACK())

    def delete(self, user_id):
        """Deletes every template of ``user_id``."""
        check(L.FPM_Delete(int(user_id)), "user %d" % user_id)

    def delete_all(self):
        """Deletes every user of the module."""
        check(L.FPM_DeleteAll())

    # -- templates and images ----------------------------------------------------------------

    def read_templates(self, user_id):
        """The templates of ``user_id`` as a list of bytes objects."""
        size = self.get_parameter(0x64)
        buf = (ctypes.c_uint8 * (_lib.MAX_TEMPLATES_PER_USER * _lib.MAX_TEMPLATE_SIZE))()
        count = ctypes.c_uint32()
        check(L.FPM_ReadTemplate(int(user_id), buf, count), "user %d" % user_id)
        data = bytes(buf)
        return [data[i * size:(i + 1) * size] for i in range(count.value)]

    def scan_template(self):
        """Scans the finger on the sensor and returns (template bytes, image quality), storing nothing."""
        buf = (ctypes.c_uint8 * _lib.MAX_TEMPLATE_SIZE)()
        size, quality = ctypes.c_uint32(), ctypes.c_uint32()
        check(L.FPM_ScanTemplate(buf, size, quality), "scan")
        return bytes(buf[:size.value]), quality.value

    def enroll_template(self, user_id, template, *, add=False):
        """Enrols a template held by the host under ``user_id`` (0: the module picks); returns the ID."""
        data = (ctypes.c_uint8 * len(template)).from_buffer_copy(bytes(template))
        option = _lib.ENROLL_OPTION_ADD_NEW if add else (
            _lib.ENROLL_OPTION_AUTO_ID if user_id == 0 else _lib.ENROLL_OPTION_NONE)
        enrolled = ctypes.c_uint32()
        check(L.FPM_EnrollTemplate(int(user_id), option, len(template), data, enrolled), "enrol template")
        return enrolled.value

    def scan_image(self):
        """Scans the finger on the sensor and returns its Image."""
        return self._image(L.FPM_ScanImage, "scan image")

    def read_image(self):
        """The Image of the module's last scan."""
        return self._image(L.FPM_ReadImage, "read image")

    def _image(self, call, what):
        record = ctypes.create_string_buffer(_lib.MAX_IMAGE_RECORD)
        check(call(record), what)
        return Image(record)

    # -- template database files ---------------------------------------------------------------

    def save_db(self, path, progress=None):
        """Copies every user's templates and rules into the .db file ``path`` (written under another
        name and renamed when complete). ``progress(index, total)`` follows the users."""
        self._with_user_progress(progress, lambda: L.FPM_SaveDB(str(path).encode()), str(path))

    def load_db(self, path, progress=None):
        """Erases the module's store and rebuilds it from the .db file ``path``; the file is checked
        against the module before anything is erased."""
        self._with_user_progress(progress, lambda: L.FPM_LoadDB(str(path).encode()), str(path))

    def _with_user_progress(self, progress, call, what):
        callback = _lib.INDEX_CALLBACK(lambda i, n: (progress(i, n) if progress else None) or 0)
        L.FPM_SetUserInfoCallback(callback)
        try:
            check(call(), what)
        finally:
            L.FPM_SetUserInfoCallback(_lib.INDEX_CALLBACK())

    # -- event log -----------------------------------------------------------------------------

    def log_count(self):
        """(stored records, capacity) of the event log."""
        count, capacity = ctypes.c_int(), ctypes.c_int()
        check(L.FPM_GetNumOfLog(count, capacity))
        return count.value, capacity.value

    def log(self, start=0, count=None):
        """Event log records from index ``start`` (0 the oldest), all the rest when ``count`` is None."""
        if count is None:
            count = max(self.log_count()[0] - start, 0)
        if count == 0:
            return []
        records = (_lib.LogRecord * count)()
        got = ctypes.c_int()
        check(L.FPM_ReadLog(int(start), int(count), records, got))
        entries = []
        for i, r in enumerate(records[:got.value]):
            try:
                when = datetime.datetime(2000 + r.year, r.month, r.day, r.hour, r.minute, r.second)
            except ValueError:  # a record with an impossible date keeps its fields, without a time
                when = None
            entries.append(LogEntry(start + i, when, r.event, r.source, r.userID, r.customField))
        return entries

# SPDX-License-Identifier: Apache-2.0
"""The shared library and the C declarations the binding calls (ctypes)."""
import ctypes
import ctypes.util
import os

# Return codes and constants of fpm/fpm.h that the binding uses.
OK = 0
ERR_SERIAL_READ = -5
ERR_SERIAL_READ_INCOMPLETE = -6
ERR_NOT_FOUND = -102
ERR_UNSUPPORTED = -109
ERR_CANCELED = -113
ERR_INVALID_PARAM = -201
ERR_SOCKET_READ = -304
ERR_SOCKET_READ_INCOMPLETE = -305

PROTOCOL_SINGLE = 0
PROTOCOL_NETWORK = 1
CMD_CHECK_SYSTEM = 0x04
DEFAULT_TCP_PORT = 10001

RESULT_SUCCESS = 0x61
RESULT_SCAN_SUCCESS = 0x62
RESULT_CONTINUE = 0x74

ENROLL_OPTION_NONE = 0x00
ENROLL_OPTION_AUTO_ID = 0x79
ENROLL_OPTION_ADD_NEW = 0x71
ENROLL_MODE_TWO_TIMES_II = 0x32
ENROLL_MODE_TWO_TEMPLATES_II = 0x42
PARAM_ENROLL_MODE = 0x65
PARAM_UNSUPPORTED = 0xFFFFFFFF

MAX_TEMPLATES_PER_USER = 10
MAX_TEMPLATE_SIZE = 1016
MAX_IMAGE_RECORD = 524288
IMAGE_HEADER_SIZE = 28


class UserInfo(ctypes.Structure):
    _fields_ = [("userID", ctypes.c_uint32), ("numOfTemplate", ctypes.c_uint8), ("adminLevel", ctypes.c_uint8),
                ("securityLevel", ctypes.c_uint8), ("reserved", ctypes.c_uint8)]


class ImageRecord(ctypes.Structure):
    _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32), ("areaOrigin", ctypes.c_uint32),
                ("areaSize", ctypes.c_uint32), ("format", ctypes.c_uint32), ("dataSize", ctypes.c_uint32),
                ("reserved", ctypes.c_uint32)]


class LogRecord(ctypes.Structure):
    _fields_ = [("event", ctypes.c_uint8), ("source", ctypes.c_uint8), ("year", ctypes.c_uint8),
                ("month", ctypes.c_uint8), ("day", ctypes.c_uint8), ("hour", ctypes.c_uint8),
                ("minute", ctypes.c_uint8), ("second", ctypes.c_uint8), ("userID", ctypes.c_uint32),
                ("customField", ctypes.c_uint32)]


assert ctypes.sizeof(UserInfo) == 8 and ctypes.sizeof(ImageRecord) == 28 and ctypes.sizeof(LogRecord) == 16

ENROLL_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int)
RESULT_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int)
INDEX_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_int)

_u32p = ctypes.POINTER(ctypes.c_uint32)
_u8p = ctypes.POINTER(ctypes.c_uint8)
_intp = ctypes.POINTER(ctypes.c_int)
_int, _u32, _u8, _str, _void = ctypes.c_int, ctypes.c_uint32, ctypes.c_uint8, ctypes.c_char_p, None

# name: (result type, argument types)
_DECLARATIONS = {
    "FPM_ErrorText": (_str, [_int]),
    "FPM_GetErrorCode": (_int, [_int]),
    "FPM_InitCommPort": (_int, [_str, _int, _int]),
    "FPM_CloseCommPort": (_int, []),
    "FPM_InitSocket": (_int, [_str, _int, _int]),
    "FPM_CloseSocket": (_int, []),
    "FPM_Reconnect": (_int, []),
    "FPM_SetProtocol": (_void, [_int, _int]),
    "FPM_SetGenericCommandTimeout": (_void, [_int]),
    "FPM_GetGenericCommandTimeout": (_int, []),
    "FPM_SetInputCommandTimeout": (_void, [_int]),
    "FPM_GetInputCommandTimeout": (_int, []),
    "FPM_SetNetworkDelay": (_void, [_int]),
    "FPM_SetDefaultPacketSize": (_void, [_int]),
    "FPM_Command": (_int, [_int, _u32p, _u32p, _u8p]),
    "FPM_Cancel": (_int, [_int]),
    "FPM_GetModuleInfo": (_int, [_intp, _intp, _intp]),
    "FPM_GetModuleString": (_str, [_int, _int, _int]),
    "FPM_GetSysParameter": (_int, [_int, _u32p]),
    "FPM_SetSysParameter": (_int, [_int, _u32]),
    "FPM_Save": (_int, []),
    "FPM_GetNumOfTemplate": (_int, [_u32p]),
    "FPM_GetMaxNumOfTemplate": (_int, [_u32p]),
    "FPM_GetAllUserInfo": (_int, [ctypes.POINTER(UserInfo), _u32p, _u32p]),
    "FPM_SetUserInfoCallback": (INDEX_CALLBACK, [INDEX_CALLBACK]),
    "FPM_SetEnrollCallback": (ENROLL_CALLBACK, [ENROLL_CALLBACK]),
    "FPM_Enroll": (_int, [_u32, _u8, _u32p, _u32p]),
    "FPM_EnrollContinue": (_int, [_u32, _u32p, _u32p]),
    "FPM_EnrollTemplate": (_int, [_u32, _u8, _u32, _u8p, _u32p]),
    "FPM_SetIdentifyCallback": (RESULT_CALLBACK, [RESULT_CALLBACK]),
    "FPM_SetVerifyCallback": (RESULT_CALLBACK, [RESULT_CALLBACK]),
    "FPM_Identify": (_int, [_u32p, _u8p]),
    "FPM_Verify": (_int, [_u32, _u8p]),
    "FPM_Delete": (_int, [_u32]),
    "FPM_DeleteAll": (_int, []),
    "FPM_CheckTemplate": (_int, [_u32, _u32p]),
    "FPM_ReadTemplate": (_int, [_u32, _u8p, _u32p]),
    "FPM_ScanTemplate": (_int, [_u8p, _u32p, _u32p]),
    "FPM_ScanImage": (_int, [ctypes.c_void_p]),
    "FPM_ReadImage": (_int, [ctypes.c_void_p]),
    "FPM_SaveImage": (_int, [_str, ctypes.c_void_p]),
    "FPM_SaveDB": (_int, [_str]),
    "FPM_LoadDB": (_int, [_str]),
    "FPM_GetNumOfLog": (_int, [_intp, _intp]),
    "FPM_ReadLog": (_int, [_int, _int, ctypes.POINTER(LogRecord), _intp]),
    "FPM_GetTime": (_int, [_u32p]),
    "FPM_SetTime": (_int, [_u32]),
}


def _load():
    """The library: $FPM_LIBRARY when set, otherwise libfpm.so.0 as the dynamic loader finds it."""
    candidates = []
    if os.environ.get("FPM_LIBRARY"):
        candidates.append(os.environ["FPM_LIBRARY"])
    candidates.append("libfpm.so.0")
    found = ctypes.util.find_library("fpm")
    if found:
        candidates.append(found)
    errors = []
    for name in candidates:
        try:
            return ctypes.CDLL(name)
        except OSError as e:
            errors.append(str(e))
    raise ImportError("libfpm cannot be loaded (install libfpm0, or set FPM_LIBRARY): " + "; ".join(errors))


lib = _load()
for _name, (_res, _args) in _DECLARATIONS.items():
    _f = getattr(lib, _name)
    _f.restype = _res
    _f.argtypes = _args

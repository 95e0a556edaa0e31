/* SPDX-License-Identifier: Apache-2.0 */
/*
 * fpm.h - public interface of libfpm, the host library for the stand-alone
 * fingerprint module driven over RS-232 or TCP.
 *
 * General rules
 * -------------
 * - One link per process: one open serial port or one TCP connection, one
 *   protocol mode (single: 13-byte packets; network: 15-byte packets that carry
 *   a 16-bit module ID), one set of time-outs. The library takes no locks: let
 *   one thread at a time talk to the module. The one allowed overlap is
 *   FPM_Cancel(0) from a second thread while another waits for a finger.
 * - Every function that talks to the module returns an int: FPM_OK (0) or a
 *   negative FPM_ERR_* code. A transport or packet failure comes back as its own
 *   code; a module result byte other than FPM_RESULT_SUCCESS comes back as
 *   FPM_GetErrorCode() of that byte.
 * - Out-parameters are written only on success unless a function says
 *   otherwise.
 * - Time-outs are in milliseconds.
 * - What a time-out leaves behind: a command whose answer does not come in
 *   time returns the read error (FPM_ERR_SERIAL_READ(_INCOMPLETE) or
 *   FPM_ERR_SOCKET_READ(_INCOMPLETE)). When it was waiting for a finger or a
 *   card (FPM_CommandEx(), FPM_CommandSendDataEx() with waitForInput, and the
 *   services built on them), it is then cancelled on the module, and what it
 *   still sends is read and dropped up to the cancel's own answer, for at most
 *   half the generic time-out; so the next command reads only its own answer.
 *   The same clean-up follows any other failed read of such a command. Other
 *   commands leave a late answer behind: FPM_Command() skips answers to other
 *   commands, and on a serial line the next command's buffer clearing drops
 *   what has arrived by then.
 * - A call that talks to the module while no link is open fails at its first
 *   write with the write code of the channel last opened: FPM_ERR_SERIAL_WRITE
 *   before any link was opened or after FPM_CloseCommPort(),
 *   FPM_ERR_SOCKET_WRITE after FPM_CloseSocket(). (FPM_ERR_PORT is reserved
 *   for opening a port and for clearing the buffers of a port that is not
 *   open.)
 * - Callbacks and observers are plain function pointers, one per kind,
 *   process-wide, removed by installing NULL; their return values are ignored
 *   (except the user-info callback's during FPM_LoadDB()). They run on the
 *   thread that moves the data.
 * - Where an argument list carries no buffer size, the comment states the room
 *   the caller must provide. The library checks every length announced by the
 *   module or read from a file against that room and refuses a larger one with
 *   FPM_ERR_DATA_ERROR (module data) or FPM_ERR_FILE_FORMAT (file data); it
 *   never writes past the stated room.
 * - Sizing arrays by what the module reports: a count or capacity read from the
 *   module is data from the wire like any other. Before allocating by one,
 *   check it against what a real module can hold (FPM_MAX_STORE_TEMPLATES
 *   templates, FPM_MAX_LOG_RECORDS log records) and treat a larger value as
 *   FPM_ERR_DATA_ERROR. Size by what can arrive rather than by the capacity:
 *   a user list needs at most one record per stored template
 *   (FPM_GetNumOfTemplate()), so give FPM_GetAllUserInfoExRoom() an array of
 *   that many records (at least 1); read the log in slices of a fixed number of
 *   records (FPM_ReadLog()) and handle each slice as it comes. A list that
 *   outgrows the room given is refused with FPM_ERR_DATA_ERROR, never written
 *   past it. Catch allocation failures (std::bad_alloc in C++): a count that
 *   passes the checks may still not fit the host.
 * - Arguments that cannot be sent as asked (a NULL pointer where data is
 *   needed, a value that does not fit its field in the request) give
 *   FPM_ERR_INVALID_PARAM before anything is sent.
 * - Files: every file the library reads must be a regular file. It is opened
 *   without blocking and checked before the first byte is read, so a FIFO, a
 *   device or a directory gives FPM_ERR_FILE at once. Every file it writes
 *   (.db, .bmp, .cfg) is written under a temporary name beside the target and
 *   renamed into place when complete; a symbolic link at the target is
 *   replaced, never written through. New files are created with mode 0600
 *   (templates and images are biometric data); a regular file that is replaced
 *   keeps its permission bits.
 * - All multi-byte values on the wire and in files are little-endian. The
 *   structures below mirror those layouts byte for byte on the (little-endian)
 *   hosts the library supports.
 *
 * The library is built with hidden visibility; FPM_API marks the exported
 * functions (the same attribute is harmless for consumers). The library's own
 * build defines FPM_BUILDING.
 */
#ifndef FPM_FPM_H
#define FPM_FPM_H

#include <stddef.h>
#include <stdint.h>

#ifndef FPM_API
#  if defined(__GNUC__) || defined(__clang__)
#    define FPM_API __attribute__((visibility("default")))
#  else
#    define FPM_API
#  endif
#endif

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#  error "fpm.h: the record structures mirror little-endian wire layouts; big-endian hosts are not supported"
#endif

#if defined(__cplusplus)
#  define FPM_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define FPM_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Version of the product (library, header, tools), "major.minor.patch". The build
 * takes its version from here, so the CMake package, fpm.pc, the Debian packages,
 * orvanta, fpmctl and fpm-sim all carry this one. The shared object's ABI version
 * is apart: it is the number of its SONAME (libfpm.so.0). */
#define FPM_VERSION "5.0.0"

#ifdef __cplusplus
extern "C" {
#endif

/* ========================================================================== */
/* Return codes                                                               */
/* ========================================================================== */

#define FPM_OK                            0
/* serial transport and packets */
#define FPM_ERR_PORT                      (-1)   /* port cannot be opened; buffer clearing with no port open */
#define FPM_ERR_PORT_SETUP                (-2)   /* line settings or port time-outs refused */
#define FPM_ERR_SERIAL_WRITE              (-3)
#define FPM_ERR_SERIAL_WRITE_INCOMPLETE   (-4)
#define FPM_ERR_SERIAL_READ               (-5)   /* nothing received */
#define FPM_ERR_SERIAL_READ_INCOMPLETE    (-6)
#define FPM_ERR_PACKET                    (-7)   /* wrong checksum or end code (packets, challenge codes, .db and .cfg blocks) */
/* module result bytes, as mapped by FPM_GetErrorCode() */
#define FPM_ERR_SCAN_FAIL                 (-101)
#define FPM_ERR_NOT_FOUND                 (-102) /* also: system parameter not supported by the module */
#define FPM_ERR_NOT_MATCH                 (-103)
#define FPM_ERR_TRY_AGAIN                 (-104)
#define FPM_ERR_TIME_OUT                  (-105)
#define FPM_ERR_MEMORY_FULL               (-106)
#define FPM_ERR_EXIST_ID                  (-107)
#define FPM_ERR_FINGER_LIMIT              (-108)
#define FPM_ERR_UNSUPPORTED               (-109)
#define FPM_ERR_INVALID_ID                (-110)
#define FPM_ERR_TIMEOUT_MATCH             (-111)
#define FPM_ERR_BUSY                      (-112)
#define FPM_ERR_CANCELED                  (-113)
#define FPM_ERR_DATA_ERROR                (-114) /* also: a received data block failed its checks or exceeds the room */
#define FPM_ERR_EXIST_FINGER              (-115)
#define FPM_ERR_DURESS_FINGER             (-116)
#define FPM_ERR_CARD_ERROR                (-117)
#define FPM_ERR_LOCKED                    (-118)
#define FPM_ERR_PROHIBITED                (-119)
#define FPM_ERR_REJECTED_ID               (-120)
#define FPM_ERR_ENTRANCE_LIMIT            (-121)
#define FPM_ERR_FAKE_FINGER               (-122)
/* host */
#define FPM_ERR_MEMORY                    (-200) /* host memory cannot be allocated */
#define FPM_ERR_INVALID_PARAM             (-201) /* unknown system parameter identifier, or an argument that cannot be sent */
#define FPM_ERR_FILE                      (-202) /* file cannot be opened, read or written */
#define FPM_ERR_FILE_FORMAT               (-203) /* unsupported file format */
/* socket transport */
#define FPM_ERR_SOCKET_INIT               (-301)
#define FPM_ERR_SOCKET_CREATE             (-302)
#define FPM_ERR_SOCKET_CONNECT            (-303)
#define FPM_ERR_SOCKET_READ               (-304)
#define FPM_ERR_SOCKET_READ_INCOMPLETE    (-305)
#define FPM_ERR_SOCKET_WRITE              (-306)
#define FPM_ERR_SOCKET_WRITE_INCOMPLETE   (-307)
/* a module result byte without a code of its own */
#define FPM_ERR_UNKNOWN                   (-9999)

/* ========================================================================== */
/* Module result bytes (flag field of an answer)                              */
/* ========================================================================== */

#define FPM_RESULT_SUCCESS          0x61  /* final success */
#define FPM_RESULT_SCAN_SUCCESS     0x62  /* intermediate: a finger was scanned */
#define FPM_RESULT_SCAN_FAIL        0x63
#define FPM_RESULT_NOT_FOUND        0x69
#define FPM_RESULT_NOT_MATCH        0x6A
#define FPM_RESULT_TRY_AGAIN        0x6B
#define FPM_RESULT_TIME_OUT         0x6C
#define FPM_RESULT_MEMORY_FULL      0x6D
#define FPM_RESULT_EXIST_ID         0x6E
#define FPM_RESULT_FINGER_LIMIT     0x72
#define FPM_RESULT_CONTINUE         0x74  /* intermediate: the command goes on */
#define FPM_RESULT_UNSUPPORTED      0x75
#define FPM_RESULT_INVALID_ID       0x76
#define FPM_RESULT_TIMEOUT_MATCH    0x7A
#define FPM_RESULT_BUSY             0x80
#define FPM_RESULT_CANCELED         0x81
#define FPM_RESULT_DATA_ERROR       0x82  /* data block rejected */
#define FPM_RESULT_DATA_OK          0x83  /* data block accepted */
#define FPM_RESULT_EXIST_FINGER     0x86
#define FPM_RESULT_REJECTED_ID      0x90
#define FPM_RESULT_DURESS_FINGER    0x91
#define FPM_RESULT_PROHIBITED       0x93
#define FPM_RESULT_ENTRANCE_LIMIT   0x94
#define FPM_RESULT_CARD_ERROR       0xA0
#define FPM_RESULT_LOCKED           0xA1
#define FPM_RESULT_FAKE_FINGER      0xB0

/* ========================================================================== */
/* Command codes                                                              */
/* ========================================================================== */

#define FPM_CMD_WRITE_PARAMETER                       0x01
#define FPM_CMD_SAVE                                  0x02
#define FPM_CMD_READ_PARAMETER                        0x03
#define FPM_CMD_CHECK_SYSTEM                          0x04
#define FPM_CMD_ENROLL                                0x05
#define FPM_CMD_ENROLL_IMAGE                          0x06
#define FPM_CMD_ENROLL_TEMPLATE                       0x07
#define FPM_CMD_VERIFY                                0x08
#define FPM_CMD_VERIFY_IMAGE                          0x09
#define FPM_CMD_VERIFY_TEMPLATE                       0x10
#define FPM_CMD_IDENTIFY                              0x11
#define FPM_CMD_IDENTIFY_IMAGE                        0x12
#define FPM_CMD_IDENTIFY_TEMPLATE                     0x13
#define FPM_CMD_READ_TEMPLATE                         0x14
#define FPM_CMD_SCAN_IMAGE                            0x15
#define FPM_CMD_DELETE_TEMPLATE                       0x16
#define FPM_CMD_DELETE_ALL                            0x17
#define FPM_CMD_LIST_USER_ID                          0x18
#define FPM_CMD_CHECK_USER                            0x19
#define FPM_CMD_CALIBRATE_SENSOR                      0x1A
#define FPM_CMD_ENROLL_BY_WIEGAND                     0x1C
#define FPM_CMD_VERIFY_BY_WIEGAND                     0x1D
#define FPM_CMD_DELETE_BY_SCAN                        0x1E
#define FPM_CMD_DELETE_BY_WIEGAND                     0x1F
#define FPM_CMD_READ_IMAGE                            0x20
#define FPM_CMD_SCAN_TEMPLATE                         0x21
#define FPM_CMD_VERIFY_HOST_TEMPLATE                  0x22
#define FPM_CMD_FIX_PROVISIONAL_TEMPLATES             0x23
#define FPM_CMD_DELETE_PROVISIONAL_TEMPLATES          0x24
#define FPM_CMD_GET_SIZE_OF_USER_MEMORY               0x31
#define FPM_CMD_WRITE_USER_MEMORY                     0x32
#define FPM_CMD_READ_USER_MEMORY                      0x33
#define FPM_CMD_WRITE_ENCRYPTION_KEY                  0x34
#define FPM_CMD_SCAN_WITH_CHALLENGE_CODE              0x35
#define FPM_CMD_READ_GPIO_CONFIGURATION               0x36
#define FPM_CMD_WRITE_GPIO_CONFIGURATION              0x37
#define FPM_CMD_CLEAR_GPIO_CONFIGURATION              0x38
#define FPM_CMD_SET_DEFAULT_GPIO_CONFIGURATION        0x39
#define FPM_CMD_SET_TIME                              0x3A
#define FPM_CMD_GET_TIME                              0x3B
#define FPM_CMD_GET_NUM_OF_LOG_RECORD                 0x3C
#define FPM_CMD_READ_LOG_RECORD                       0x3D
#define FPM_CMD_DELETE_LOG_RECORD                     0x3E
#define FPM_CMD_GET_SET_CUSTOM_LOG_FIELD              0x3F
#define FPM_CMD_WRITE_WIEGAND_CONFIGURATION           0x41
#define FPM_CMD_READ_WIEGAND_CONFIGURATION            0x42
#define FPM_CMD_GET_WIEGAND_INPUT                     0x43
#define FPM_CMD_SET_WIEGAND_OUTPUT                    0x44
#define FPM_CMD_WRITE_INPUT_CONFIGURATION             0x47
#define FPM_CMD_READ_INPUT_CONFIGURATION              0x48
#define FPM_CMD_GET_INPUT_STATUS                      0x49
#define FPM_CMD_WRITE_OUTPUT_CONFIGURATION            0x4A
#define FPM_CMD_READ_OUTPUT_CONFIGURATION             0x4B
#define FPM_CMD_READ_OUTPUT_EVENT_LIST                0x4C
#define FPM_CMD_SET_OUTPUT_STATE                      0x4D
#define FPM_CMD_CANCEL                                0x60
#define FPM_CMD_UPGRADE_FIRMWARE                      0x62
#define FPM_CMD_WRITE_ADMINISTRATION_LEVEL            0x65
#define FPM_CMD_READ_ADMINISTRATION_LEVEL             0x66
#define FPM_CMD_CLEAR_ADMINISTRATION_LEVEL            0x67
#define FPM_CMD_ADD_WIEGAND_COMMAND_CARD              0x68
#define FPM_CMD_LIST_WIEGAND_COMMAND_CARDS            0x69
#define FPM_CMD_CLEAR_WIEGAND_COMMAND_CARDS           0x6A
#define FPM_CMD_WRITE_SECURITY_LEVEL_OF_A_USER        0x6B
#define FPM_CMD_READ_SECURITY_LEVEL_OF_A_USER         0x6C
#define FPM_CMD_ES_WITH_ADMINS_VERIFICATION           0x70
#define FPM_CMD_EW_WITH_ADMINS_VERIFICATION           0x71
#define FPM_CMD_DS_WITH_ADMINS_VERIFICATION           0x72
#define FPM_CMD_DW_WITH_ADMINS_VERIFICATION           0x73
#define FPM_CMD_DA_WITH_ADMINS_VERIFICATION           0x74
#define FPM_CMD_EI_WITH_EXTENDED_DATA_PROTOCOL        0x80
#define FPM_CMD_II_WITH_EXTENDED_DATA_PROTOCOL        0x81
#define FPM_CMD_VI_WITH_EXTENDED_DATA_PROTOCOL        0x82
#define FPM_CMD_SI_WITH_EXTENDED_DATA_PROTOCOL        0x83
#define FPM_CMD_RI_WITH_EXTENDED_DATA_PROTOCOL        0x84
#define FPM_CMD_GET_MODULE_ID                         0x85
#define FPM_CMD_LIST_USER_INFO                        0x86
#define FPM_CMD_ET_WITH_EXTENDED_DATA_PROTOCOL        0x87
#define FPM_CMD_RT_WITH_EXTENDED_DATA_PROTOCOL        0x89
#define FPM_CMD_READ_SMARTCARD                        0xA0
#define FPM_CMD_WRITE_SMARTCARD                       0xA1
#define FPM_CMD_SET_SMARTCARD_CONFIGURATION           0xA2
#define FPM_CMD_WRITE_AUTHENTICATION_MODE_OF_A_USER   0xA3
#define FPM_CMD_READ_AUTHENTICATION_MODE_OF_A_USER    0xA4
#define FPM_CMD_RESET_AUTHENTICATION_MODES_OF_ALL_USERS 0xA5
#define FPM_CMD_LIST_USER_ID_BY_AUTHENTICATION_MODE   0xA6
#define FPM_CMD_GET_SMARTCARD_CONFIGURATION           0xA8
#define FPM_CMD_WRITE_SITE_KEY                        0xAA
#define FPM_CMD_READ_KEY_OPTIONS                      0xAB
#define FPM_CMD_READ_CARD_LAYOUT                      0xAC
#define FPM_CMD_WRITE_CARD_LAYOUT                     0xAD
#define FPM_CMD_FORMAT_SMARTCARD                      0xAE
#define FPM_CMD_ENROLL_TEMPLATES_TO_SMARTCARD         0xAF
#define FPM_CMD_UNLOCK                                0xB0  /* no trace label */
#define FPM_CMD_LOCK                                  0xB1  /* no trace label */
#define FPM_CMD_CHANGE_PASSWORD                       0xB2  /* no trace label */
#define FPM_CMD_READ_CHALLENGE_CODE                   0xB5  /* no trace label */
#define FPM_CMD_WRITE_CHALLENGE_CODE                  0xB6  /* no trace label */
#define FPM_CMD_CR_WITH_EXTENDED_DATA_PROTOCOL        0xB7
#define FPM_CMD_WRITE_EXTENDED_WIEGAND_FORMAT         0xC0
#define FPM_CMD_READ_EXTENDED_WIEGAND_FORMAT          0xC1
#define FPM_CMD_GET_WIEGAND_INPUT_STATUS              0xC2
#define FPM_CMD_SET_WIEGAND_OUTPUT_STATUS             0xC3
#define FPM_CMD_WRITE_ALTERNATIVE_VALUE_OF_A_FIELD    0xC4
#define FPM_CMD_READ_ALTERNATIVE_VALUE_OF_A_FIELD     0xC5
#define FPM_CMD_SET_WIEGAND_PORT                      0xC6
#define FPM_CMD_GET_WIEGAND_PORT                      0xC7
#define FPM_CMD_RESET                                 0xD0  /* "RS: Reset the module" */
#define FPM_CMD_POWER_OFF                             0xD2  /* no trace label */
#define FPM_CMD_CLEAR_LOG_CACHE                       0xEB
#define FPM_CMD_READ_LOG_CACHE                        0xEC
#define FPM_CMD_WRITE_ENTRANCE_LIMIT                  0xF0
#define FPM_CMD_READ_ENTRANCE_LIMIT                   0xF1
#define FPM_CMD_CLEAR_ENTRANCE_LIMIT                  0xF2
#define FPM_CMD_ADD_A_USER_TO_THE_BLACKLIST           0xF3
#define FPM_CMD_DELETE_A_USER_FROM_THE_BLACKLIST      0xF4
#define FPM_CMD_READ_THE_BLACKLIST                    0xF5
#define FPM_CMD_CLEAR_THE_BLACKLIST                   0xF6

/* ========================================================================== */
/* Packets and link settings                                                  */
/* ========================================================================== */

#define FPM_PACKET_SIZE               13    /* single protocol */
#define FPM_NETWORK_PACKET_SIZE       15    /* network protocol */
#define FPM_PACKET_START_CODE         0x40
#define FPM_NETWORK_PACKET_START_CODE 0x41
#define FPM_PACKET_END_CODE           0x0A  /* also ends every raw data block */

/* field types of FPM_GetPacketValue() / FPM_GetNetworkPacketValue() */
#define FPM_FIELD_COMMAND             0
#define FPM_FIELD_MODULE_ID           1     /* always 0 in a standard packet */
#define FPM_FIELD_PARAM               2
#define FPM_FIELD_SIZE                3
#define FPM_FIELD_FLAG                4
#define FPM_FIELD_CHECKSUM            5

#define FPM_PROTOCOL_SINGLE           0
#define FPM_PROTOCOL_NETWORK          1

#define FPM_CHANNEL_SERIAL            0
#define FPM_CHANNEL_SOCKET            1

#define FPM_DEFAULT_BAUDRATE          9600
#define FPM_DEFAULT_COMMAND_TIMEOUT   30000 /* generic and input command time-out, ms */
#define FPM_DEFAULT_NETWORK_DELAY     80    /* ms */
#define FPM_DEFAULT_PACKET_SIZE       4096  /* data-packet chunk size, bytes */
#define FPM_DEFAULT_TCP_PORT          10001 /* the port the module listens on */
#define FPM_MAX_DATA_PACKETS          65535 /* chunks of one data-packet transfer */

/* ========================================================================== */
/* System parameters (identifier travels in the flag byte of SR/SW)           */
/* ========================================================================== */

#define FPM_PARAM_TIMEOUT               0x62  /* 0x30 + seconds, 0x30 = infinite */
#define FPM_PARAM_TEMPLATE_SIZE         0x64  /* bytes: 256, 288, 320, 352, 384, 1016 */
#define FPM_PARAM_ENROLL_MODE           0x65  /* FPM_ENROLL_MODE_* */
#define FPM_PARAM_SECURITY_LEVEL        0x66
#define FPM_PARAM_ENCRYPTION            0x67
#define FPM_PARAM_SENSOR_TYPE           0x68  /* read-only in practice: 0x30 + sensor code */
#define FPM_PARAM_IMAGE_FORMAT          0x6C  /* 0x30 grey, 0x31 binary, 0x32 4-bit grey */
#define FPM_PARAM_MODULE_ID             0x6D  /* plain number; writing it changes the host's module ID */
#define FPM_PARAM_FIRMWARE_VERSION      0x6E  /* four characters, most significant first; read-only */
#define FPM_PARAM_SERIAL_NUMBER         0x6F  /* read-only */
#define FPM_PARAM_BAUDRATE              0x71  /* host baud rate, 0x31 + index (9600 ... 115200) */
#define FPM_PARAM_AUX_BAUDRATE          0x72
#define FPM_PARAM_ENROLLED_TEMPLATES    0x73  /* read-only */
#define FPM_PARAM_AVAILABLE_TEMPLATES   0x74  /* free template places; read-only */
#define FPM_PARAM_SEND_SCAN_SUCCESS     0x75
#define FPM_PARAM_ASCII_PACKET          0x76  /* writing it switches the host's serial ASCII mode */
#define FPM_PARAM_ROTATE_IMAGE          0x77
#define FPM_PARAM_ROTATION              0x78
#define FPM_PARAM_SENSITIVITY           0x80
#define FPM_PARAM_IMAGE_QUALITY         0x81
#define FPM_PARAM_AUTO_RESPONSE         0x82
#define FPM_PARAM_NETWORK_MODE          0x83  /* writing it switches the host's protocol */
#define FPM_PARAM_FREE_SCAN             0x84
#define FPM_PARAM_PROVISIONAL_ENROLL    0x85
#define FPM_PARAM_PASS_WHEN_EMPTY       0x86
#define FPM_PARAM_RESPONSE_DELAY        0x87
#define FPM_PARAM_MATCHING_TIMEOUT      0x88
#define FPM_PARAM_BUILD_NUMBER          0x89  /* read-only */
#define FPM_PARAM_ENROLL_DISPLACEMENT   0x8A
#define FPM_PARAM_LIGHTING_CONDITION    0x90
#define FPM_PARAM_FREE_SCAN_DELAY       0x91
#define FPM_PARAM_RESERVED_92           0x92  /* cached, otherwise unused */
#define FPM_PARAM_FAST_MODE             0x93
#define FPM_PARAM_WATCHDOG              0x94
#define FPM_PARAM_TEMPLATE_TYPE         0x96
#define FPM_PARAM_ENHANCED_PRIVACY      0x97
#define FPM_PARAM_FAKE_DETECTION        0x98
#define FPM_PARAM_CHECK_LATENT          0x9A
#define FPM_PARAM_VOLTAGE_WARNING       0x9B  /* millivolts, 0 = off */
#define FPM_PARAM_POWEROFF_TIMEOUT      0x9C  /* milliseconds, 0 = off */

#define FPM_PARAM_COUNT                 40          /* identifiers the library knows */
#define FPM_PARAM_UNSUPPORTED           0xFFFFFFFFu /* value reported for a parameter the module lacks */

/* ========================================================================== */
/* Configuration files (.cfg)                                                 */
/* ========================================================================== */

#define FPM_CFG_SIGNATURE             0xF1F2F3F4u
#define FPM_CFG_HEADER_SIZE           264   /* signature, block count, comment */
#define FPM_CFG_COMMENT_SIZE          256   /* at most 255 characters and a zero byte */
#define FPM_CFG_BLOCK_HEADER_SIZE     12

/* block types */
#define FPM_CFG_PARAMETERS            1
#define FPM_CFG_GPIO                  2
#define FPM_CFG_IO                    4
#define FPM_CFG_WIEGAND               8

#define FPM_CFG_PARAMETER_COUNT       35    /* entries of a parameter block */
#define FPM_CFG_PARAMETER_BLOCK_SIZE  284   /* 4 + 8 x 35 */
#define FPM_CFG_GPIO_BLOCK_SIZE       1600
#define FPM_CFG_IO_BLOCK_SIZE         1816  /* largest: 16 + 12 x 150 */
#define FPM_CFG_WIEGAND_BLOCK_SIZE    248   /* largest: custom format */

/* ========================================================================== */
/* Fingerprints, users and access rules                                       */
/* ========================================================================== */

/* enrol options (flag byte of every enrol request) */
#define FPM_ENROLL_OPTION_NONE                  0x00
#define FPM_ENROLL_OPTION_AUTO_ID               0x79
#define FPM_ENROLL_OPTION_ADD_NEW               0x71
#define FPM_ENROLL_OPTION_CHECK_ID              0x70
#define FPM_ENROLL_OPTION_CHECK_FINGER          0x84
#define FPM_ENROLL_OPTION_CHECK_FINGER_AUTO_ID  0x85
#define FPM_ENROLL_OPTION_ADD_DURESS            0x92
#define FPM_ENROLL_OPTION_CONTINUE              0x74  /* sent by FPM_EnrollContinue() */

/* enrol modes (system parameter FPM_PARAM_ENROLL_MODE) */
#define FPM_ENROLL_MODE_ONE_TIME          0x30
#define FPM_ENROLL_MODE_TWO_TIMES_I       0x31  /* two scans within one command */
#define FPM_ENROLL_MODE_TWO_TIMES_II      0x32  /* one scan per command, then FPM_EnrollContinue() */
#define FPM_ENROLL_MODE_TWO_TEMPLATES_I   0x41
#define FPM_ENROLL_MODE_TWO_TEMPLATES_II  0x42

#define FPM_MAX_TEMPLATES_PER_USER   10     /* sub-IDs 0 to 9 */
#define FPM_DEFAULT_TEMPLATE_SIZE    384
#define FPM_MAX_TEMPLATE_SIZE        1016   /* largest template size the module offers */

/* administrator levels */
#define FPM_ADMIN_LEVEL_NONE     0
#define FPM_ADMIN_LEVEL_ENROLL   1
#define FPM_ADMIN_LEVEL_DELETE   2
#define FPM_ADMIN_LEVEL_ALL      3

/* authentication types */
#define FPM_AUTH_FINGERPRINT     0
#define FPM_AUTH_BYPASS          1
#define FPM_AUTH_REJECT          3

#define FPM_ENTRANCE_LIMIT_INFINITE  0      /* 1 to 7: the limit */

#define FPM_MAX_ID_LIST          1024       /* IDs of a blacklist or authentication-type list (4096 bytes) */
/* More templates than any real module's store holds: a stored count or capacity above it is
 * damaged or hostile data (see "Sizing arrays" at the top). */
#define FPM_MAX_STORE_TEMPLATES  2000000u

/* template database files (.db) */
#define FPM_DB_MAGIC             0x1F2F3F4Fu
#define FPM_DB_HEADER_SIZE       20
#define FPM_DB_RECORD_HEADER_SIZE 16

/* image records */
#define FPM_MAX_IMAGE_RECORD     524288     /* largest image record (header and pixels), bytes */
#define FPM_IMAGE_HEADER_SIZE    28         /* the pixels start here */
#define FPM_IMAGE_FORMAT_GREY    0          /* one byte per pixel */
#define FPM_IMAGE_FORMAT_BINARY  1          /* one bit per pixel, LSB first, 1 = white */
#define FPM_IMAGE_FORMAT_GREY4   2          /* any other value: two pixels per byte, low nibble first */

/* ========================================================================== */
/* Module maintenance                                                         */
/* ========================================================================== */

#define FPM_PASSWORD_SIZE        16
#define FPM_CHALLENGE_CODE_SIZE  32

/* ========================================================================== */
/* I/O terminals                                                              */
/* ========================================================================== */

#define FPM_IO_INPUT_COUNT        3         /* IN0 .. IN2 */
#define FPM_IO_OUTPUT_COUNT       6         /* OUT0 .. OUT2, LED0 .. LED2 */
#define FPM_IO_EVENT_CACHE_SLOTS  150       /* output-event cache, and entries of an I/O block */
#define FPM_MAX_OUTPUT_EVENTS     48        /* entries of one output's event list */

/* input function codes */
#define FPM_INPUT_NO_ACTION                       0
#define FPM_INPUT_ENROLL                          0x10
#define FPM_INPUT_ENROLL_BY_WIEGAND               0x11
#define FPM_INPUT_ENROLL_WITH_ADMIN               0x1A
#define FPM_INPUT_ENROLL_BY_WIEGAND_WITH_ADMIN    0x1B
#define FPM_INPUT_VERIFY_BY_WIEGAND               0x21
#define FPM_INPUT_IDENTIFY                        0x30
#define FPM_INPUT_DELETE                          0x40
#define FPM_INPUT_DELETE_BY_WIEGAND               0x41
#define FPM_INPUT_DELETE_ALL                      0x49
#define FPM_INPUT_DELETE_WITH_ADMIN               0x4A
#define FPM_INPUT_DELETE_BY_WIEGAND_WITH_ADMIN    0x4B
#define FPM_INPUT_DELETE_ALL_WITH_ADMIN           0x4C
#define FPM_INPUT_CANCEL                          0x60
#define FPM_INPUT_TAMPER_SW                       0x66
#define FPM_INPUT_RESET_MODULE                    0x69

/* output event codes (also the event codes of log records) */
#define FPM_EVENT_ENROLL_WAIT_WIEGAND      19
#define FPM_EVENT_ENROLL_WAIT_FINGER       20
#define FPM_EVENT_ENROLL_PROCESSING        21
#define FPM_EVENT_ENROLL_BAD_FINGER        22
#define FPM_EVENT_ENROLL_SUCCESS           23
#define FPM_EVENT_ENROLL_FAIL              24
#define FPM_EVENT_VERIFY_WAIT_WIEGAND      35
#define FPM_EVENT_VERIFY_WAIT_FINGER       36
#define FPM_EVENT_VERIFY_PROCESSING        37
#define FPM_EVENT_VERIFY_BAD_FINGER        38
#define FPM_EVENT_VERIFY_SUCCESS           39
#define FPM_EVENT_VERIFY_FAIL              40
#define FPM_EVENT_IDENTIFY_WAIT_FINGER     52
#define FPM_EVENT_IDENTIFY_PROCESSING      53
#define FPM_EVENT_IDENTIFY_BAD_FINGER      54
#define FPM_EVENT_IDENTIFY_SUCCESS         55
#define FPM_EVENT_IDENTIFY_FAIL            56
#define FPM_EVENT_DELETE_WAIT_WIEGAND      67
#define FPM_EVENT_DELETE_WAIT_FINGER       68
#define FPM_EVENT_DELETE_PROCESSING        69
#define FPM_EVENT_DELETE_BAD_FINGER        70
#define FPM_EVENT_DELETE_SUCCESS           71
#define FPM_EVENT_DELETE_FAIL              72
#define FPM_EVENT_DETECT_INPUT0            84
#define FPM_EVENT_DETECT_INPUT1            85
#define FPM_EVENT_DETECT_INPUT2            86
#define FPM_EVENT_DETECT_WIEGAND           87
#define FPM_EVENT_DETECT_FINGER            88
#define FPM_EVENT_END_PROCESSING           89
#define FPM_EVENT_VERIFY_DURESS_FINGER     98
#define FPM_EVENT_IDENTIFY_DURESS_FINGER   99
#define FPM_EVENT_TAMPER_SWITCH_ON         100
#define FPM_EVENT_TAMPER_SWITCH_OFF        101
#define FPM_EVENT_SYSTEM_STARTED           106
#define FPM_EVENT_WATCHDOG                 107  /* log only */
#define FPM_EVENT_THREAD_FAIL              108  /* log only */
#define FPM_EVENT_IDENTIFY_PROHIBITED      109
#define FPM_EVENT_VERIFY_PROHIBITED        110
#define FPM_EVENT_DETECT_SMARTCARD         112
#define FPM_EVENT_BAD_SMARTCARD            113
#define FPM_EVENT_WAIT_SMARTCARD           122

/* ========================================================================== */
/* GPIO                                                                       */
/* ========================================================================== */

#define FPM_GPIO_COUNT            8         /* GPIOs of most modules, and of a GPIO block */
#define FPM_GPIO_COUNT_MAX        10        /* module type 6 */
#define FPM_MAX_GPIO_ENTRIES      24        /* settings entries of one GPIO, a shared GPIO's input
                                               entry included: the room of the GPIO calls, of a GPIO
                                               block and of the GPIO views alike */

/* modes */
#define FPM_GPIO_MODE_DISABLED        0
#define FPM_GPIO_MODE_INPUT           1
#define FPM_GPIO_MODE_OUTPUT          2
#define FPM_GPIO_MODE_SHARED          3     /* input and output */
#define FPM_GPIO_MODE_WIEGAND_INPUT   4     /* GPIO 2 and 3 */
#define FPM_GPIO_MODE_WIEGAND_OUTPUT  5     /* GPIO 4 and 5 */
#define FPM_GPIO_MODE_BUZZER          6

/* input entry: functions (there is no function 5) */
#define FPM_GPIO_FUNC_ENROLL                  1
#define FPM_GPIO_FUNC_IDENTIFY                2
#define FPM_GPIO_FUNC_DELETE_ALL              3
#define FPM_GPIO_FUNC_DELETE_ALL_BY_CONFIRM   4
#define FPM_GPIO_FUNC_CANCEL                  6
#define FPM_GPIO_FUNC_ENROLL_WITH_ADMIN       7
#define FPM_GPIO_FUNC_DELETE_WITH_ADMIN       8
#define FPM_GPIO_FUNC_DELETE_ALL_WITH_ADMIN   9
#define FPM_GPIO_FUNC_RESET                   10

/* input entry: levels */
#define FPM_GPIO_IN_ACTIVE_HIGH    1
#define FPM_GPIO_IN_ACTIVE_LOW     2
#define FPM_GPIO_IN_RISING_EDGE    3
#define FPM_GPIO_IN_FALLING_EDGE   4

/* output and buzzer entries: levels */
#define FPM_GPIO_OUT_ACTIVE_HIGH   130
#define FPM_GPIO_OUT_BLINK_HIGH    131
#define FPM_GPIO_OUT_ACTIVE_LOW    132
#define FPM_GPIO_OUT_BLINK_LOW     133

/* output and buzzer entries: events (unrelated to FPM_EVENT_*) */
#define FPM_GPIO_EVENT_ENROLL_WAIT_FINGER     129
#define FPM_GPIO_EVENT_ENROLL_PROCESSING      130
#define FPM_GPIO_EVENT_ENROLL_SUCCESS         131
#define FPM_GPIO_EVENT_ENROLL_FAIL            132
#define FPM_GPIO_EVENT_MATCH_WAIT_FINGER      133
#define FPM_GPIO_EVENT_MATCH_PROCESSING       134
#define FPM_GPIO_EVENT_MATCH_SUCCESS          135
#define FPM_GPIO_EVENT_MATCH_FAIL             136
#define FPM_GPIO_EVENT_DELETE_WAIT            137
#define FPM_GPIO_EVENT_DELETE_PROCESSING      138
#define FPM_GPIO_EVENT_DELETE_SUCCESS         139
#define FPM_GPIO_EVENT_DELETE_FAIL            140
#define FPM_GPIO_EVENT_BEEP                   141
#define FPM_GPIO_EVENT_LOW_VOLTAGE_WARNING    142
#define FPM_GPIO_EVENT_POWER_ON               143

/* ========================================================================== */
/* Wiegand                                                                    */
/* ========================================================================== */

#define FPM_WIEGAND_FORMAT_STANDARD_26   1
#define FPM_WIEGAND_FORMAT_PASS_THROUGH  2
#define FPM_WIEGAND_FORMAT_CUSTOM        3
#define FPM_WIEGAND_MAX_FIELDS           12
#define FPM_WIEGAND_MAX_PARITY_BITS      8
#define FPM_WIEGAND_MAX_BITS             64
#define FPM_WIEGAND_PARITY_EVEN          0
#define FPM_WIEGAND_PARITY_ODD           1
#define FPM_WIEGAND_FAIL_ID_FIELD        255  /* field number that stands for the fail ID */

#define FPM_WIEGAND_INPUT_DISABLE        0
#define FPM_WIEGAND_INPUT_VERIFY         0x22
#define FPM_WIEGAND_OUTPUT_DISABLE       0
#define FPM_WIEGAND_OUTPUT_WIEGAND_ONLY  1
#define FPM_WIEGAND_OUTPUT_ALL           2
#define FPM_WIEGAND_OUTPUT_ABA_TRACK_II  3    /* sent with extra = 10 */

#define FPM_MAX_WIEGAND_COMMAND_CARDS    16

/* ========================================================================== */
/* Log and clock                                                              */
/* ========================================================================== */

#define FPM_LOG_RECORD_SIZE         16
#define FPM_MAX_LOG_CACHE_RECORDS   1024    /* records FPM_ReadLogCache() can deliver */
/* More records than any real module's event log holds: a count above it is damaged or hostile data. */
#define FPM_MAX_LOG_RECORDS         1000000

/* source codes of log records */
#define FPM_LOG_SOURCE_SYSTEM       0
#define FPM_LOG_SOURCE_HOST         1
#define FPM_LOG_SOURCE_AUX          2
#define FPM_LOG_SOURCE_WIEGAND      3
#define FPM_LOG_SOURCE_INPUT0       4
#define FPM_LOG_SOURCE_INPUT1       5
#define FPM_LOG_SOURCE_INPUT2       6
#define FPM_LOG_SOURCE_FREESCAN     7
#define FPM_LOG_SOURCE_SMARTCARD    8
#define FPM_LOG_SOURCE_OTHERS       15      /* custom log field of all other sources */

/* ========================================================================== */
/* Smart cards and user memory                                                */
/* ========================================================================== */

#define FPM_SMARTCARD_MODE_DISABLE          0
#define FPM_SMARTCARD_MODE_VERIFY_ID_ONLY   1
#define FPM_SMARTCARD_MODE_VERIFY_TEMPLATE  2
#define FPM_SITE_KEY_SIZE                   6
#define FPM_MAX_CARD_TEMPLATES              2
#define FPM_MAX_CARD_TEMPLATE_SIZE          384   /* room of each template buffer of a card read */
#define FPM_MAX_ACCESS_GROUPS               4
#define FPM_ACCESS_GROUP_EMPTY              0xFF

#define FPM_MAX_USER_MEMORY                 256   /* bytes of user memory the library moves */

/* ========================================================================== */
/* Structures                                                                 */
/* ========================================================================== */

/** One user of FPM_GetAllUserInfo(), 8 bytes. */
typedef struct FPM_UserInfo {
    uint32_t userID;
    uint8_t  numOfTemplate;     /* templates of the user */
    uint8_t  adminLevel;        /* 0 to 3, FPM_ADMIN_LEVEL_* */
    uint8_t  securityLevel;     /* 0 to 15 */
    uint8_t  reserved;          /* not written by the library */
} FPM_UserInfo;

/** One user of FPM_GetAllUserInfoEx(), 60 bytes. */
typedef struct FPM_UserInfoEx {
    uint32_t userID;
    uint32_t templateTag[FPM_MAX_TEMPLATES_PER_USER];        /* 16-bit tag of each template, zero-extended */
    uint8_t  numOfTemplate;
    uint8_t  rule;              /* bits 0-3: authentication type; bits 4-7: administrator level */
    uint8_t  templateAttribute[FPM_MAX_TEMPLATES_PER_USER];  /* 4-bit attribute of each template */
    uint8_t  securityLevel;     /* 0 to 15 */
    uint8_t  reserved[3];       /* not written */
} FPM_UserInfoEx;

/** Header of an image record, 28 bytes; the pixels follow at byte 28.
 *  Pixel rows run top to bottom. */
typedef struct FPM_ImageRecord {
    uint32_t width;             /* pixels per row */
    uint32_t height;            /* rows */
    uint32_t areaOrigin;        /* 4-bit format only: column in bits 0-15, row in bits 16-31 */
    uint32_t areaSize;          /* 4-bit format only: width in bits 0-15, height in bits 16-31 */
    uint32_t format;            /* FPM_IMAGE_FORMAT_*; any value other than 0 and 1 is 4-bit grey */
    uint32_t dataSize;          /* bytes of pixel data */
    uint32_t reserved;          /* not interpreted by the host */
} FPM_ImageRecord;

/** Pixels of an image record (byte 28 of the record). */
#define FPM_IMAGE_PIXELS(record) ((uint8_t *)(record) + FPM_IMAGE_HEADER_SIZE)

/** 8-bit grey bitmap made by FPM_ConvertToBitmap(): one heap block, released
 *  with free(). Layout of the block:
 *    offset 0                 this 16-byte header
 *    offset 16                paletteEntries entries of 4 bytes; entry i is
 *                             i, i, i, 0 (a linear grey ramp)
 *    FPM_BITMAP_ROWS(bitmap)  height rows of stride bytes, the bottom image row
 *                             first; each row is width pixel bytes (0 black to
 *                             255 white) followed by zero bytes up to stride.
 *  FPM_ConvertToBitmap() always writes the 256-entry palette; a reader should
 *  still use paletteEntries (0 would mean: no palette, values are grey levels). */
typedef struct FPM_GreyBitmap {
    int32_t  width;
    int32_t  height;
    int32_t  stride;            /* bytes per row: width rounded up to a multiple of 4 */
    uint32_t paletteEntries;    /* 256 or 0 */
} FPM_GreyBitmap;

#define FPM_BITMAP_PALETTE(bitmap) ((uint8_t *)(bitmap) + sizeof(FPM_GreyBitmap))
#define FPM_BITMAP_ROWS(bitmap)    (FPM_BITMAP_PALETTE(bitmap) + 4u * (bitmap)->paletteEntries)

/** Header of a configuration-file block, 12 bytes. */
typedef struct FPM_ConfigBlockHeader {
    uint32_t type;              /* FPM_CFG_PARAMETERS, _GPIO, _IO or _WIEGAND */
    uint32_t length;            /* data bytes that follow the header */
    uint32_t checksum;          /* sum of the data bytes (each unsigned 8-bit), 32-bit total */
} FPM_ConfigBlockHeader;

/** First 264 bytes of a configuration file. */
typedef struct FPM_ConfigFileHeader {
    uint32_t signature;         /* FPM_CFG_SIGNATURE */
    uint32_t blockCount;
    char     comment[FPM_CFG_COMMENT_SIZE];  /* zero-terminated, the rest zero */
} FPM_ConfigFileHeader;

/** Parameter block (type FPM_CFG_PARAMETERS), 284 bytes. */
typedef struct FPM_ConfigParameterEntry {
    uint32_t id;                /* FPM_PARAM_* */
    uint32_t value;             /* FPM_PARAM_UNSUPPORTED when the module lacks it */
} FPM_ConfigParameterEntry;

typedef struct FPM_ParameterConfigBlock {
    uint32_t count;             /* 35 */
    FPM_ConfigParameterEntry entry[FPM_CFG_PARAMETER_COUNT];
} FPM_ParameterConfigBlock;

/** Template database file: header (20 bytes) ... */
typedef struct FPM_TemplateDBHeader {
    uint32_t magic;             /* FPM_DB_MAGIC, written last */
    uint32_t numOfUser;         /* user records that follow */
    uint32_t numOfTemplate;     /* templates in the module when the file was written */
    uint32_t templateSize;      /* bytes per template */
    uint32_t totalLength;       /* bytes of all user records */
} FPM_TemplateDBHeader;

/** ... then per user this 16-byte record header and numOfTemplate x templateSize bytes. */
typedef struct FPM_TemplateDBRecord {
    uint32_t userID;
    uint32_t rules;             /* bits 0-7 admin level, 8-15 authentication type,
                                   16-23 security level, 24-31 entrance limit */
    uint32_t numOfTemplate;     /* 0 to 10 */
    uint32_t checksum;          /* sum of the template bytes, 32 bits */
} FPM_TemplateDBRecord;

/** One user record for FPM_WriteDB(): its rules word as in FPM_TemplateDBRecord and
 *  numOfTemplate templates of the file's template size, one after the other. */
typedef struct FPM_TemplateDBUser {
    uint32_t userID;
    uint32_t rules;
    uint32_t numOfTemplate;     /* 0 to 10 */
    const uint8_t *templates;   /* numOfTemplate x templateSize bytes (may be NULL for 0) */
} FPM_TemplateDBUser;

/** Called by FPM_ReadDB() for each user record of a .db file in file order,
 *  with its templates (record->numOfTemplate x the header's template size bytes,
 *  valid during the call only). A non-zero return stops the reading. */
typedef int (*FPM_DBRecordCallback)(const FPM_TemplateDBRecord *record, const uint8_t *templates, void *context);

/** Pulse pattern of one output event, 8 bytes. Enabled when high or low is non-zero. */
typedef struct FPM_OutputEventConfig {
    uint16_t delay;             /* ms from the event to the first pulse */
    uint16_t count;             /* pulses; only the low 8 bits reach the module */
    uint16_t high;              /* ms active per pulse */
    uint16_t low;               /* ms inactive between pulses */
} FPM_OutputEventConfig;

/** I/O block (type FPM_CFG_IO): 16 + 12 x numOfEntry bytes, at most 1816. */
typedef struct FPM_IOInputSetting {
    uint16_t function;          /* FPM_INPUT_* */
    uint16_t duration;          /* ms */
} FPM_IOInputSetting;

typedef struct FPM_IOEventEntry {
    uint16_t port;              /* output 0 to 5 */
    uint16_t event;             /* FPM_EVENT_* */
    uint16_t delay;
    uint16_t count;
    uint16_t high;
    uint16_t low;
} FPM_IOEventEntry;

typedef struct FPM_IOConfigBlock {
    FPM_IOInputSetting input[FPM_IO_INPUT_COUNT];
    uint32_t       numOfEntry;
    FPM_IOEventEntry   entry[FPM_IO_EVENT_CACHE_SLOTS];
} FPM_IOConfigBlock;

/** GPIO settings entries, 8 bytes each; times in units of 10 ms. */
typedef struct FPM_GPIOInputEntry {
    uint16_t function;          /* FPM_GPIO_FUNC_* */
    uint16_t level;             /* FPM_GPIO_IN_* */
    uint16_t timeout;           /* FPM_GPIO_FUNC_DELETE_ALL_BY_CONFIRM only */
    uint16_t reserved;          /* 0 */
} FPM_GPIOInputEntry;

typedef struct FPM_GPIOOutputEntry {
    uint16_t event;             /* FPM_GPIO_EVENT_* */
    uint16_t level;             /* FPM_GPIO_OUT_* */
    uint16_t interval;
    uint16_t period;
} FPM_GPIOOutputEntry;

typedef struct FPM_GPIOBuzzerEntry {
    uint16_t event;             /* FPM_GPIO_EVENT_* */
    uint16_t level;             /* 130 when created */
    uint16_t pattern;           /* 0 to 7 */
    uint16_t period;
} FPM_GPIOBuzzerEntry;

typedef struct FPM_GPIOWiegandEntry {
    uint16_t totalBits;         /* 26 by default */
    uint16_t fcBits;            /* 8 */
    uint16_t idBits;            /* 16 */
    uint16_t fcCode;            /* 1 */
} FPM_GPIOWiegandEntry;

/** Any GPIO entry, as the module reports it. */
typedef union FPM_GPIOEntry {
    FPM_GPIOInputEntry   input;
    FPM_GPIOOutputEntry  output;
    FPM_GPIOBuzzerEntry  buzzer;
    FPM_GPIOWiegandEntry wiegand;
    uint16_t         word[4];
} FPM_GPIOEntry;

/** GPIO block (type FPM_CFG_GPIO), 1600 bytes; GPIOs 0 to 7, unused entries zero. */
typedef struct FPM_GPIOConfigBlock {
    uint32_t  mode[FPM_GPIO_COUNT];                           /* FPM_GPIO_MODE_* */
    uint32_t  numOfEntry[FPM_GPIO_COUNT];
    FPM_GPIOEntry entry[FPM_GPIO_COUNT][FPM_MAX_GPIO_ENTRIES];    /* input or Wiegand entry first */
} FPM_GPIOConfigBlock;

/** Extended Wiegand format: number and frame length, 8 bytes. */
typedef struct FPM_WiegandFormatHeader {
    int32_t format;             /* FPM_WIEGAND_FORMAT_* */
    int32_t totalBits;          /* 1 to 64; 26 for format 1 */
} FPM_WiegandFormatHeader;

typedef struct FPM_WiegandField {
    int32_t start;              /* first frame bit (0 = first bit of the frame) */
    int32_t length;             /* bits */
} FPM_WiegandField;

typedef struct FPM_WiegandParityBit {
    int32_t  position;          /* frame bit of the parity bit */
    int32_t  kind;              /* FPM_WIEGAND_PARITY_EVEN or _ODD */
    uint32_t maskLow;           /* covered frame bits 0-31 (bit b = frame bit b) */
    uint32_t maskHigh;          /* covered frame bits 32-63 (bit b = frame bit 32 + b) */
} FPM_WiegandParityBit;

/** Pass-through layout (format 2), 100 bytes: every field is part of the ID. */
typedef struct FPM_WiegandPassThroughFields {
    int32_t      numOfField;    /* at most 12 */
    FPM_WiegandField field[FPM_WIEGAND_MAX_FIELDS];
} FPM_WiegandPassThroughFields;

/** Custom layout (format 3), 236 bytes. */
typedef struct FPM_WiegandCustomFields {
    int32_t          numOfField;   /* at most 12 */
    uint32_t         idMask;       /* bit j: field j is part of the ID; low 16 bits travel */
    FPM_WiegandField     field[FPM_WIEGAND_MAX_FIELDS];
    int32_t          numOfParity;  /* at most 8 */
    FPM_WiegandParityBit parity[FPM_WIEGAND_MAX_PARITY_BITS];
} FPM_WiegandCustomFields;

/** Field definitions of a Wiegand format, in the layout its format selects
 *  (format 1 has none). Field numbers 0 to 11 index the alternative values. */
typedef union FPM_WiegandFieldRecord {
    FPM_WiegandPassThroughFields passThrough;
    FPM_WiegandCustomFields      custom;
} FPM_WiegandFieldRecord;

/** Wiegand block (type FPM_CFG_WIEGAND): 12 bytes for format 1 (and any value
 *  other than 2 and 3), 112 for format 2, 248 for format 3. */
typedef struct FPM_WiegandConfigBlock {
    uint16_t            pulseWidth;     /* microseconds */
    uint16_t            pulseInterval;  /* microseconds */
    FPM_WiegandFormatHeader header;
    FPM_WiegandFieldRecord  fields;
} FPM_WiegandConfigBlock;

/** Wiegand command card: a card ID that makes the module perform an action. */
typedef struct FPM_WiegandCommandCard {
    uint32_t cardID;
    uint8_t  action;            /* FPM_INPUT_* code */
    uint8_t  reserved[3];
} FPM_WiegandCommandCard;

/** Log record, 16 bytes, as the module sends it; record i at byte 16 x i. */
typedef struct FPM_LogRecord {
    uint8_t  event;             /* FPM_EVENT_* */
    uint8_t  source;            /* FPM_LOG_SOURCE_* */
    uint8_t  year;              /* year - 2000 */
    uint8_t  month;             /* 1 to 12 */
    uint8_t  day;               /* 1 to 31 */
    uint8_t  hour;
    uint8_t  minute;
    uint8_t  second;
    uint32_t userID;
    uint32_t customField;
} FPM_LogRecord;

#pragma pack(push, 1)
/** Smart-card header, 22 bytes, at the start of the card data of a read. */
typedef struct FPM_SmartCardHeader {
    uint32_t userID;
    uint32_t serialLow;
    uint32_t serialHigh;
    uint8_t  reserved[2];       /* not interpreted by the host */
    uint8_t  securityAndLimit;  /* bits 0-3: security level code; bits 4-7: entrance limit */
    uint8_t  numOfTemplate;     /* 0 to 2 */
    uint8_t  duress1;           /* non-zero: template 1 is a duress finger */
    uint16_t templateSize1;
    uint8_t  duress2;
    uint16_t templateSize2;
} FPM_SmartCardHeader;

/** Card layout, 7 bytes: where header and templates lie on a card of 16-byte blocks. */
typedef struct FPM_SmartCardLayout {
    uint16_t templateSize;
    uint8_t  headerBlock;
    uint8_t  template1Block;    /* 0 when there is no template 1 */
    uint8_t  template1Blocks;
    uint8_t  template2Block;    /* 0 when there is no template 2 */
    uint8_t  template2Blocks;
} FPM_SmartCardLayout;
#pragma pack(pop)

FPM_STATIC_ASSERT(sizeof(FPM_UserInfo) == 8, "FPM_UserInfo is 8 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_UserInfoEx) == 60, "FPM_UserInfoEx is 60 bytes");
FPM_STATIC_ASSERT(offsetof(FPM_UserInfoEx, numOfTemplate) == 44, "FPM_UserInfoEx layout");
FPM_STATIC_ASSERT(offsetof(FPM_UserInfoEx, templateAttribute) == 46, "FPM_UserInfoEx layout");
FPM_STATIC_ASSERT(offsetof(FPM_UserInfoEx, securityLevel) == 56, "FPM_UserInfoEx layout");
FPM_STATIC_ASSERT(sizeof(FPM_ImageRecord) == FPM_IMAGE_HEADER_SIZE, "FPM_ImageRecord header is seven 32-bit words");
FPM_STATIC_ASSERT(sizeof(FPM_GreyBitmap) == 16, "FPM_GreyBitmap header is 16 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_ConfigBlockHeader) == FPM_CFG_BLOCK_HEADER_SIZE, "FPM_ConfigBlockHeader is 12 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_ConfigFileHeader) == FPM_CFG_HEADER_SIZE, "FPM_ConfigFileHeader is 264 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_ParameterConfigBlock) == FPM_CFG_PARAMETER_BLOCK_SIZE, "parameter block is 284 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_TemplateDBHeader) == FPM_DB_HEADER_SIZE, "FPM_TemplateDBHeader is 20 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_TemplateDBRecord) == FPM_DB_RECORD_HEADER_SIZE, "FPM_TemplateDBRecord is 16 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_OutputEventConfig) == 8, "FPM_OutputEventConfig is four 16-bit fields");
FPM_STATIC_ASSERT(sizeof(FPM_IOEventEntry) == 12, "FPM_IOEventEntry is 12 bytes");
FPM_STATIC_ASSERT(offsetof(FPM_IOConfigBlock, numOfEntry) == 12, "FPM_IOConfigBlock layout");
FPM_STATIC_ASSERT(sizeof(FPM_IOConfigBlock) == FPM_CFG_IO_BLOCK_SIZE, "I/O block is at most 1816 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_GPIOInputEntry) == 8, "GPIO entries are 8 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_GPIOOutputEntry) == 8, "GPIO entries are 8 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_GPIOBuzzerEntry) == 8, "GPIO entries are 8 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_GPIOWiegandEntry) == 8, "GPIO entries are 8 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_GPIOEntry) == 8, "GPIO entries are 8 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_GPIOConfigBlock) == FPM_CFG_GPIO_BLOCK_SIZE, "GPIO block is 1600 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_WiegandFormatHeader) == 8, "FPM_WiegandFormatHeader is two 32-bit integers");
FPM_STATIC_ASSERT(sizeof(FPM_WiegandPassThroughFields) == 100, "pass-through layout is 100 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_WiegandCustomFields) == 236, "custom layout is 236 bytes");
FPM_STATIC_ASSERT(offsetof(FPM_WiegandCustomFields, numOfParity) == 104, "custom layout");
FPM_STATIC_ASSERT(offsetof(FPM_WiegandCustomFields, parity) == 108, "custom layout");
FPM_STATIC_ASSERT(sizeof(FPM_WiegandFieldRecord) == 236, "FPM_WiegandFieldRecord holds the custom layout");
FPM_STATIC_ASSERT(sizeof(FPM_WiegandConfigBlock) == FPM_CFG_WIEGAND_BLOCK_SIZE, "Wiegand block is at most 248 bytes");
FPM_STATIC_ASSERT(offsetof(FPM_WiegandConfigBlock, fields) == 12, "Wiegand block layout");
FPM_STATIC_ASSERT(sizeof(FPM_WiegandCommandCard) == 8, "FPM_WiegandCommandCard is 8 bytes");
FPM_STATIC_ASSERT(sizeof(FPM_LogRecord) == FPM_LOG_RECORD_SIZE, "FPM_LogRecord is 16 bytes");
FPM_STATIC_ASSERT(offsetof(FPM_LogRecord, userID) == 8, "FPM_LogRecord layout");
FPM_STATIC_ASSERT(sizeof(FPM_SmartCardHeader) == 22, "FPM_SmartCardHeader is 22 bytes");
FPM_STATIC_ASSERT(offsetof(FPM_SmartCardHeader, templateSize1) == 17, "FPM_SmartCardHeader layout");
FPM_STATIC_ASSERT(offsetof(FPM_SmartCardHeader, templateSize2) == 20, "FPM_SmartCardHeader layout");
FPM_STATIC_ASSERT(sizeof(FPM_SmartCardLayout) == 7, "FPM_SmartCardLayout is 7 bytes");

/* The names these types had before they took the FPM_ prefix, kept for the
 * programs written against them. Define FPM_NO_LEGACY_NAMES before including
 * this header to leave them out (when a program has types of its own so named). */
#ifndef FPM_NO_LEGACY_NAMES
typedef FPM_UserInfo UserInfo;
typedef FPM_UserInfoEx UserInfoEx;
typedef FPM_TemplateDBUser TemplateDBUser;
typedef FPM_ImageRecord ImageRecord;
typedef FPM_GreyBitmap GreyBitmap;
typedef FPM_ConfigBlockHeader ConfigBlockHeader;
typedef FPM_ConfigFileHeader ConfigFileHeader;
typedef FPM_ConfigParameterEntry ConfigParameterEntry;
typedef FPM_ParameterConfigBlock ParameterConfigBlock;
typedef FPM_TemplateDBHeader TemplateDBHeader;
typedef FPM_TemplateDBRecord TemplateDBRecord;
typedef FPM_OutputEventConfig OutputEventConfig;
typedef FPM_IOInputSetting IOInputSetting;
typedef FPM_IOEventEntry IOEventEntry;
typedef FPM_IOConfigBlock IOConfigBlock;
typedef FPM_GPIOInputEntry GPIOInputEntry;
typedef FPM_GPIOOutputEntry GPIOOutputEntry;
typedef FPM_GPIOBuzzerEntry GPIOBuzzerEntry;
typedef FPM_GPIOWiegandEntry GPIOWiegandEntry;
typedef FPM_GPIOEntry GPIOEntry;
typedef FPM_GPIOConfigBlock GPIOConfigBlock;
typedef FPM_WiegandFormatHeader WiegandFormatHeader;
typedef FPM_WiegandField WiegandField;
typedef FPM_WiegandParityBit WiegandParityBit;
typedef FPM_WiegandPassThroughFields WiegandPassThroughFields;
typedef FPM_WiegandCustomFields WiegandCustomFields;
typedef FPM_WiegandFieldRecord WiegandFieldRecord;
typedef FPM_WiegandConfigBlock WiegandConfigBlock;
typedef FPM_WiegandCommandCard WiegandCommandCard;
typedef FPM_LogRecord LogRecord;
typedef FPM_SmartCardHeader SmartCardHeader;
typedef FPM_SmartCardLayout SmartCardLayout;
#endif

/* ========================================================================== */
/* Callback types                                                             */
/* ========================================================================== */

/** Packet observer: the 13 or 15 packet bytes (by the start code). */
typedef int (*FPM_PacketCallback)(const uint8_t *packet);          /* 13 or 15 bytes, by start code */
/** Raw-data observer: bytes so far and bytes requested, as counted on the line
 *  (twice the data bytes in ASCII mode). */
typedef int (*FPM_ProgressCallback)(int sofar, int total);         /* raw-data observers */
/** Message callback of the command engine: the result byte of one answer;
 *  return 0 to keep reading, non-zero when this answer is the final one. */
typedef int (*FPM_MessageCallback)(int result);                    /* 0 = keep reading, non-zero = final */
/** Data-packet observer: index of the chunk just completed, number of chunks. */
typedef int (*FPM_DataPacketCallback)(int index, int count);
/** User-list progress: record index, number of records. During FPM_LoadDB() a
 *  non-zero return stops the load before the next user (see there). */
typedef int (*FPM_UserInfoCallback)(int index, int total);
/** Enrol progress: result byte that caused the report (0x62 scan success, 0x61
 *  first of two scans accepted, 0x74 administrator verified), the enrol mode
 *  in force, the number of intermediate successes so far. */
typedef int (*FPM_EnrollCallback)(int result, int enrollMode, int successCount);
/** Identify, verify, delete and scan progress: a result byte (0x62 or 0x74). */
typedef int (*FPM_ResultCallback)(int result);
/** Module search progress: port name and the baud rate about to be tried; a
 *  non-zero return stops the search before that rate. */
typedef int (*FPM_SearchCallback)(const char *port, int baudrate);
/** Smart-card callback: stored by FPM_SetSmartCardCallback(), not called by the library. */
typedef int (*FPM_SmartCardCallback)(int result);

/* ========================================================================== */
/* Packets                                                                    */
/* ========================================================================== */

/** Builds a 13-byte packet (low byte of command, param, size, low byte of flag)
 *  and writes it with one FPM_WriteData() call. Calls the send-packet observer
 *  after all 13 bytes went out.
 *  Returns 0, FPM_ERR_SERIAL_WRITE(_INCOMPLETE) or FPM_ERR_SOCKET_WRITE(_INCOMPLETE). */
FPM_API int      FPM_SendPacket(int command, uint32_t param, uint32_t size, int flag, int timeout);
/** The same as a 15-byte network packet to the low 16 bits of moduleID. */
FPM_API int      FPM_SendNetworkPacket(int command, int moduleID, uint32_t param, uint32_t size, int flag, int timeout);
/** Reads one 13-byte packet into packet (room >= FPM_PACKET_SIZE); bytes before
 *  the start code are skipped, but do not restart the wait: the start code must
 *  come within timeout ms, the rest of the packet then within timeout ms. Calls the
 *  receive-packet observer when the packet passed its checks.
 *  Returns 0, FPM_ERR_SERIAL_READ(_INCOMPLETE), FPM_ERR_SOCKET_READ(_INCOMPLETE)
 *  or FPM_ERR_PACKET (wrong checksum or end code; the packet is dropped). */
FPM_API int      FPM_ReceivePacket(uint8_t *packet, int timeout);          /* room >= 13 */
/** The same for a 15-byte network packet (room >= FPM_NETWORK_PACKET_SIZE). */
FPM_API int      FPM_ReceiveNetworkPacket(uint8_t *packet, int timeout);   /* room >= 15 */
/** Field type FPM_FIELD_* of a 13-byte packet, zero-extended; 0 for field
 *  type 1 (module ID) and for unknown types. */
FPM_API uint32_t FPM_GetPacketValue(int type, const uint8_t *packet);
/** Field type FPM_FIELD_* of a 15-byte packet; 0 for unknown types. */
FPM_API uint32_t FPM_GetNetworkPacketValue(int type, const uint8_t *packet);
/** Maps a module result byte to its FPM_ERR_* code; FPM_ERR_UNKNOWN for any byte
 *  without one, including the success and intermediate bytes. */
FPM_API int      FPM_GetErrorCode(int result);
/** English text of a return code of this library (FPM_OK and every FPM_ERR_*
 *  code above), the texts the windowed tool and fpmctl show: for example
 *  "Cannot read from the serial port" for FPM_ERR_SERIAL_READ. Any other
 *  value gives "Unknown error". Never returns NULL; the text is static and
 *  stays valid, and the call neither talks to the module nor changes state. */
FPM_API const char *FPM_ErrorText(int code);
/** Installs the observer of sent packets (NULL removes it). It sees the packets
 *  in the order they went out: a packet sent from a second thread (the cancel)
 *  waits until the observer has returned for the packet before it, so the
 *  observer must not wait for a thread that may send. */
FPM_API void     FPM_SetSendPacketCallback(FPM_PacketCallback callback);
/** Installs the observer of received packets (NULL removes it). */
FPM_API void     FPM_SetReceivePacketCallback(FPM_PacketCallback callback);

/* ========================================================================== */
/* Serial transport                                                           */
/* ========================================================================== */

/** Opens the serial port for exclusive use and sets 8N1 at baudrate, then
 *  records the rate and ASCII mode (non-zero: every byte travels as two
 *  uppercase hexadecimal characters) and makes serial the active channel.
 *  Port names: an absolute path is used as given, "COMn" is /dev/ttyS(n-1),
 *  any other plain name is /dev/<name>.
 *  Returns 0; FPM_ERR_PORT if a port is already open or the port cannot be
 *  opened; FPM_ERR_PORT_SETUP if the line cannot be set up (the port then stays
 *  open for FPM_SetBaudrate() or FPM_CloseCommPort()). */
FPM_API int  FPM_InitCommPort(const char *port, int baudrate, int asciiMode);
/** Drops pending input, lets output already written leave, and closes the
 *  port. Returns 0, also when none was open.
 *  The active channel is not changed. */
FPM_API int  FPM_CloseCommPort(void);
/** Sets the line up again at baudrate. Returns 0 or FPM_ERR_PORT_SETUP. */
FPM_API int  FPM_SetBaudrate(int baudrate);
/** Records the serial ASCII mode; takes effect with the next read or write.
 *  Does not change the encoding of an open TCP connection. */
FPM_API void FPM_SetAsciiMode(int mode);
/** Reads up to count data bytes within timeout ms (twice as many characters in
 *  ASCII mode). Returns the number read (1 to count; fewer when the line fell
 *  silent after some data) or -1 (no port, or nothing arrived). */
FPM_API int  FPM_ReadSerial(uint8_t *buffer, int count, int timeout);
/** Writes count data bytes within timeout ms. Returns the number written
 *  (1 to count) or -1. */
FPM_API int  FPM_WriteSerial(const uint8_t *data, int count, int timeout);
/** Reads from the active channel (FPM_ReadSerial() or FPM_ReadSocket()); -1 for
 *  an unknown channel. All higher layers read through this function. */
FPM_API int  FPM_ReadData(uint8_t *buffer, int count, int timeout);
/** Writes to the active channel (FPM_WriteSerial() or FPM_WriteSocket()); -1 for
 *  an unknown channel. */
FPM_API int  FPM_WriteData(const uint8_t *data, int count, int timeout);
/** Serial channel: discards pending input; returns 0, or FPM_ERR_PORT when no
 *  port is open. Socket channel: does nothing and returns 0. */
FPM_API int  FPM_ClearReadBuffer(void);
/** Serial channel: lets the output still queued from completed writes leave
 *  the line (nothing the library wrote is dropped); returns 0, or FPM_ERR_PORT
 *  when no port is open. Socket channel: does nothing and returns 0. */
FPM_API int  FPM_ClearWriteBuffer(void);
/** Returns the port's file descriptor, -1 when closed. */
FPM_API int  FPM_GetCommHandle(void);        /* the port's file descriptor, -1 when closed */

/* How a set-up port drives RTS, for the direction of an RS-485 transceiver. */
#define FPM_RTS_CONTROL_TOGGLE   1   /* the driver raises RTS only while sending */
#define FPM_RTS_CONTROL_ENABLE   2   /* RTS held on (the driver has no RS-485 mode) */
/** Which direction control the open port got at its last set-up
 *  (FPM_InitCommPort(), FPM_SetBaudrate()): every set-up first asks the driver
 *  for RS-485 mode with RTS raised while sending (TIOCSRS485 with
 *  SER_RS485_RTS_ON_SEND) and, where the driver refuses (pseudo-terminals and
 *  most UARTs do), holds RTS on. Returns FPM_RTS_CONTROL_TOGGLE,
 *  FPM_RTS_CONTROL_ENABLE, or 0 when no port is open or none of its set-ups
 *  succeeded.
 *  FPM_CloseCommPort() gives the driver back the RS-485 settings the port was
 *  opened with. */
FPM_API int  FPM_GetRTSControl(void);
/** Forgets what the library has cached about the connected module (system
 *  parameter cache, output-event cache); sends nothing. Call it after every
 *  (re)opening of the link. Returns 0. */
FPM_API int  FPM_Reconnect(void);

/* ========================================================================== */
/* Socket transport                                                           */
/* ========================================================================== */

/** Connects to address (dotted IPv4 text or a host name, whose IPv4 addresses
 *  are tried before its IPv6 ones) and TCP port, and makes the socket the
 *  active channel; asciiMode selects the connection's own ASCII-hex encoding.
 *  The 3-second bound covers the whole connect: the name look-up and every
 *  address tried; a look-up still running at the bound is cancelled, so no
 *  thread of the call outlives it. A connection already held is closed first.
 *  Returns 0, FPM_ERR_INVALID_PARAM for a NULL address, FPM_ERR_SOCKET_CREATE
 *  (no socket could be made) or FPM_ERR_SOCKET_CONNECT (unknown name, port out
 *  of range, refused, or not established within 3 s); on failure no connection
 *  is held. */
FPM_API int FPM_InitSocket(const char *address, int port, int asciiMode);
/** Closes the connection if one is held. Returns 0. The active channel is not changed. */
FPM_API int FPM_CloseSocket(void);
/** Reads up to count data bytes within timeout ms. Returns the number read
 *  (fewer than count when the module closed the connection after them); 0 for
 *  count 0, or at once when the module has closed the connection; -1 when the
 *  read failed or its time-out passed first (partial data is then discarded).
 *  Once a read has seen the module close the connection, every later read
 *  returns 0 and every write -1 at once, so each later command fails at once
 *  (with FPM_ERR_SOCKET_WRITE) until FPM_InitSocket() opens a new connection. */
FPM_API int FPM_ReadSocket(uint8_t *buffer, int count, int timeout);
/** Writes count data bytes within timeout ms. Returns the number written, 0, or
 *  -1 (no connection, a send failure, or a connection the module has closed). */
FPM_API int FPM_WriteSocket(const uint8_t *data, int count, int timeout);

/* ========================================================================== */
/* Command engine and raw data blocks                                         */
/* ========================================================================== */

/** Stores the protocol (FPM_PROTOCOL_SINGLE or _NETWORK; any other value leaves
 *  it unchanged) and always stores the module ID (low 16 bits used). */
FPM_API void FPM_SetProtocol(int protocol, int moduleID);
FPM_API int  FPM_GetProtocol(void);
FPM_API int  FPM_GetModuleID(void);
/** Time-out for sending every request and for reading the answers of commands
 *  that do not wait for a user (default 30000 ms). */
FPM_API void FPM_SetGenericCommandTimeout(int ms);
FPM_API int  FPM_GetGenericCommandTimeout(void);
/** Time-out for reading the answers of commands that wait for a finger or a
 *  card (default 30000 ms). */
FPM_API void FPM_SetInputCommandTimeout(int ms);
FPM_API int  FPM_GetInputCommandTimeout(void);
/** Pause before each request in network protocol (default 80 ms). */
FPM_API void FPM_SetNetworkDelay(int ms);
/** Returns the stored delay on a serial channel, 0 on a socket channel. */
FPM_API int  FPM_GetNetworkDelay(void);
/** One request and its answer: clears both buffers, sends the request in the
 *  current framing, then reads answers with the generic time-out, skipping any
 *  whose command byte differs from the request, and copies param, size and flag
 *  of the matching answer back. Each skipped answer starts a new wait, cut to
 *  the call's one overall deadline of twice the generic time-out after the
 *  request; after 64 skipped answers, or at that deadline, the call gives up
 *  with the read error code. Returns 0 when the exchange completed (whatever the result byte in *flag) or
 *  the transport/packet error code. */
FPM_API int  FPM_Command(int command, uint32_t *param, uint32_t *size, uint8_t *flag);
/** A request whose answers may include intermediate ones: reads with the input
 *  time-out; after each answer calls callback with its result byte and goes on
 *  while it returns 0 (without a callback the first answer is final). Copies the
 *  final answer's fields back. After 64 intermediate answers the call gives up
 *  with the read error code (FPM_ERR_SERIAL_READ or FPM_ERR_SOCKET_READ), as if
 *  no final answer had come. Returns 0 or the transport/packet error code;
 *  after a failed read the command has been cancelled on the module (see
 *  "What a time-out leaves behind" above). */
FPM_API int  FPM_CommandEx(int command, uint32_t *param, uint32_t *size, uint8_t *flag, FPM_MessageCallback callback);
/** A request, then (when dataSize > 0) data as one raw block with the transfer
 *  time-out, then exactly one answer with the generic time-out. The transfer
 *  time-out for n bytes, here and wherever the library moves a block, is
 *  n x 2000 / (rate / 8) + the generic time-out in ms, rate being the serial
 *  rate last applied (9600 before any port was set up), on a TCP link too: a
 *  module behind a serial-to-network gateway sends at its line's rate.
 *  Returns 0 or the transport/packet error code. */
FPM_API int  FPM_CommandSendData(int command, uint32_t *param, uint32_t *size, uint8_t *flag,
                                 const uint8_t *data, int dataSize);
/** A request, then data as one raw block, then answers as in FPM_CommandEx();
 *  each answer is awaited with the input time-out when waitForInput is non-zero,
 *  otherwise with twice the generic time-out (single protocol) or the generic
 *  time-out (network protocol). Returns 0 or the transport/packet error code;
 *  with waitForInput non-zero a failed read cancels the command on the module
 *  as FPM_CommandEx() does. */
FPM_API int  FPM_CommandSendDataEx(int command, uint32_t *param, uint32_t *size, uint8_t *flag,
                                   const uint8_t *data, int dataSize, FPM_MessageCallback callback, int waitForInput);
/** Sends the cancel command without clearing any buffer. With wait = 0 returns 0
 *  once sent (the waiting command then receives its own final answer). Otherwise
 *  reads the answer with half the generic time-out (skipping one answer of the
 *  cancelled command) and returns 0 for success or FPM_GetErrorCode() of it.
 *  Send and read failures return their codes. */
FPM_API int  FPM_Cancel(int wait);
/** Writes count data bytes and the end byte 0x0A. Returns 0,
 *  FPM_ERR_SERIAL_WRITE(_INCOMPLETE) or FPM_ERR_SOCKET_WRITE(_INCOMPLETE). */
FPM_API int  FPM_SendRawData(const uint8_t *data, int count, int timeout);
/** Reads count bytes into buffer (room >= count); with endByte non-zero then one
 *  more byte that must be 0x0A. Returns 0, FPM_ERR_SERIAL_READ(_INCOMPLETE),
 *  FPM_ERR_SOCKET_READ(_INCOMPLETE), or FPM_ERR_DATA_ERROR for a wrong end byte. */
FPM_API int  FPM_ReceiveRawData(uint8_t *buffer, int count, int timeout, int endByte);
/** Observer of raw-block sends (NULL removes it). */
FPM_API void FPM_SetSendRawDataCallback(FPM_ProgressCallback callback);
/** Observer of raw-block receives with end byte (NULL removes it). */
FPM_API void FPM_SetReceiveRawDataCallback(FPM_ProgressCallback callback);

/* ========================================================================== */
/* Data packets                                                               */
/* ========================================================================== */

/** Sends totalSize bytes of data as numbered, checksummed data packets of
 *  packetSize bytes (the last carries the remainder), each acknowledged by the
 *  module. Returns 0 (also for totalSize 0, sending nothing), a transport or
 *  packet error, FPM_GetErrorCode() of a refusal (0x82 gives FPM_ERR_DATA_ERROR),
 *  or FPM_ERR_INVALID_PARAM (nothing sent) for a NULL data pointer, a totalSize
 *  above INT_MAX, a packetSize of 0 with data to send, or a block that would
 *  need more than FPM_MAX_DATA_PACKETS packets. */
FPM_API int  FPM_SendDataPacket(int command, const uint8_t *data, uint32_t totalSize, uint32_t packetSize);
/** Receives data packets of command into buffer (room: totalSize bytes) until the
 *  module's last packet or totalSize bytes have arrived; answers every packet
 *  with data OK or data error. Returns 0 (also for totalSize 0), a transport or
 *  packet error, FPM_ERR_DATA_ERROR for a checksum mismatch or a packet that
 *  announces more bytes than remain of totalSize, comes out of sequence, changes
 *  the packet count or carries no data without being the last (answered with
 *  data error, not read), or FPM_ERR_INVALID_PARAM for a NULL buffer. A transfer
 *  the module marks as finished early returns 0 with fewer bytes in buffer; the
 *  library's own services refuse that with FPM_ERR_DATA_ERROR. */
FPM_API int  FPM_ReceiveDataPacket(int command, uint8_t *buffer, uint32_t totalSize);
/** Chunk size the services ask the module for and send with (default 4096);
 *  values below 1 are ignored. */
FPM_API void FPM_SetDefaultPacketSize(int size);
FPM_API int  FPM_GetDefaultPacketSize(void);
/** Observer of sent data packets (NULL removes it). */
FPM_API void FPM_SetSendDataPacketCallback(FPM_DataPacketCallback callback);
/** Observer of received data packets (NULL removes it). */
FPM_API void FPM_SetReceiveDataPacketCallback(FPM_DataPacketCallback callback);

/* ========================================================================== */
/* System parameters                                                          */
/* ========================================================================== */

/** Reads parameter id (FPM_PARAM_*) into *value, from the cache where possible.
 *  Returns 0; FPM_ERR_INVALID_PARAM for an unknown id; FPM_ERR_NOT_FOUND with
 *  *value = FPM_PARAM_UNSUPPORTED for a parameter the module lacks (remembered
 *  until the cache is cleared); or the error of the exchange. Every value read,
 *  0 included, is cached until the cache is emptied. */
FPM_API int  FPM_GetSysParameter(int id, uint32_t *value);
/** Writes parameter id. Nothing is sent when the cache already holds this
 *  non-zero value. Writing FPM_PARAM_ASCII_PACKET, _NETWORK_MODE or _MODULE_ID
 *  switches the host's ASCII mode, protocol or module ID after the answer.
 *  Returns 0, FPM_ERR_INVALID_PARAM, FPM_ERR_NOT_FOUND (unsupported; nothing
 *  sent once known) or the error of the exchange. */
FPM_API int  FPM_SetSysParameter(int id, uint32_t value);
/** Reads count parameters ids[0..count-1] into values[]; an unsupported one
 *  yields FPM_PARAM_UNSUPPORTED and the loop goes on; any other error stops the
 *  loop and is returned. */
FPM_API int  FPM_GetMultiSysParameter(int count, const int *ids, uint32_t *values);
/** Writes count parameters in turn; FPM_ERR_NOT_FOUND lets the loop go on, and
 *  FPM_ERR_UNSUPPORTED too for FPM_PARAM_ENCRYPTION only; any other error stops
 *  the loop and is returned. */
FPM_API int  FPM_SetMultiSysParameter(int count, const int *ids, const uint32_t *values);
/** Makes the module keep its current parameters over a power cycle (generic
 *  time-out 10000 ms for this command, restored on every path).
 *  Returns 0, the engine error or FPM_GetErrorCode() of the result. */
FPM_API int  FPM_Save(void);
/** Empties the parameter cache; sends nothing. */
FPM_API void FPM_InitSysParameter(void);

/* ========================================================================== */
/* Configuration files                                                        */
/* ========================================================================== */

/** Builds the parameter block: *header (type 1, length 284, checksum) and block
 *  (room: FPM_CFG_PARAMETER_BLOCK_SIZE bytes, laid out as FPM_ParameterConfigBlock)
 *  with the 35 storable parameters; an unsupported one is stored as
 *  FPM_PARAM_UNSUPPORTED. Returns 0 or the first read error other than
 *  FPM_ERR_NOT_FOUND. */
FPM_API int  FPM_MakeParameterConfiguration(FPM_ConfigBlockHeader *header, uint8_t *block);
/** Writes a configuration file: comment (cut to 255 characters; NULL is empty),
 *  then blockCount blocks, headers[i] followed by headers[i].length bytes of
 *  blocks[i]. The signature is written last. Returns 0, FPM_ERR_FILE, or
 *  FPM_ERR_INVALID_PARAM for a negative blockCount or a missing block (NULL with
 *  a non-zero length). */
FPM_API int  FPM_SaveConfiguration(const char *path, const char *comment, int blockCount,
                                   const FPM_ConfigBlockHeader *headers, const uint8_t *const *blocks);
/** Reads the first 264 bytes of a configuration file into *header; its last
 *  byte is set to zero, so the comment is always terminated. Returns 0, FPM_ERR_FILE (cannot be opened or
 *  shorter than 264 bytes) or FPM_ERR_FILE_FORMAT (wrong signature). */
FPM_API int  FPM_ReadConfigurationHeader(const char *path, FPM_ConfigFileHeader *header);
/** Applies to the connected module every block of the file whose type is among
 *  types[0..typeCount-1], in file order; other blocks are skipped. A parameter
 *  block empties the parameter cache first and is written but not saved (call
 *  FPM_Save()); entries stored as FPM_PARAM_UNSUPPORTED (the source module lacked
 *  them) are not written. typeCount 0 applies nothing. The whole file is read
 *  and every wanted block checked before the first write; these refusals leave
 *  the module untouched: FPM_ERR_FILE (cannot be opened, short, or a block
 *  longer than the rest of the file), FPM_ERR_FILE_FORMAT (wrong signature, or a
 *  block whose content does not fit its type, such as a parameter identifier
 *  the library does not know), FPM_ERR_INVALID_PARAM (a GPIO, I/O or Wiegand
 *  value its commands cannot carry, or an I/O event on a port past the six
 *  outputs), FPM_ERR_MEMORY, FPM_ERR_PACKET (block
 *  checksum), FPM_ERR_UNKNOWN (a wanted block of unknown type, or a Wiegand
 *  format other than 1 to 3). An I/O block empties the output-event cache,
 *  clears all six outputs and then sets its events, which the cache then
 *  holds. Otherwise returns 0 or the first error of applying a block (earlier
 *  blocks stay applied). */
FPM_API int  FPM_LoadConfiguration(const char *path, int typeCount, const int *types);

/* ========================================================================== */
/* Module discovery and identification                                        */
/* ========================================================================== */

/** Reads the firmware version parameter and decodes module type (0 to 7, -1
 *  unknown), firmware version number (0-9: 1.x, 10 and up: 2.(n-10), negative:
 *  none) and sensor type (0 to 8, -1 unknown). An unknown type is settled by
 *  probing FPM_PARAM_AUX_BAUDRATE (present: 1, unsupported: 0).
 *  Returns 0 or the error of the parameter read. */
FPM_API int  FPM_GetModuleInfo(int *moduleType, int *version, int *sensorType);
/** Composes the module string (model, series digits, sensor suffix, " V1.%d" or
 *  " V2.%d"). The text lives in one library buffer, valid until the next call. */
FPM_API const char *FPM_GetModuleString(int moduleType, int version, int sensorType);
/** Asks every module on the line for its ID (network protocol, command 0x85)
 *  and takes the first valid 4-byte answer within 1000 ms.
 *  Returns 0 with *moduleID, FPM_ERR_NOT_FOUND, or a send error. */
FPM_API int  FPM_SearchModuleID(int *moduleID);
/** The same question with idCount 16-bit IDs attached, collecting every valid
 *  answer for 2500 ms into foundIDs (room: maxFound entries; further answers are
 *  read and dropped), in the order they arrive, one entry per answer. With
 *  idCount 0 (ids may then be NULL) nothing is attached and every module on the
 *  line answers: the way to list all the modules of a multi-drop line. With a
 *  list, which modules answer is the module's choice (the simulator's: those
 *  whose ID is in it). Returns 0 with *foundCount, FPM_ERR_NOT_FOUND when none
 *  answered, FPM_ERR_INVALID_PARAM for missing arrays (or a negative idCount),
 *  or a send error. */
FPM_API int  FPM_SearchModuleIDEx(const uint16_t *ids, int idCount, uint16_t *foundIDs, int *foundCount,
                                  int maxFound);
/** Finds a module on a serial port: tries 115200, 57600, 38400, 19200 and 9600
 *  baud, each in network and single protocol, plain and ASCII; callback (may be
 *  NULL) is called with (port, rate) before each rate; when it returns non-zero
 *  the search stops there with FPM_ERR_CANCELED and the link as the rate before
 *  left it. On success the link stays
 *  open and set up, and the out-values tell rate, ASCII mode, network mode (0
 *  single, 1 otherwise) and module ID. Returns 0, FPM_ERR_NOT_FOUND,
 *  FPM_ERR_CANCELED, or the error of opening the port (FPM_ERR_PORT,
 *  FPM_ERR_PORT_SETUP). */
FPM_API int  FPM_SearchModule(const char *port, int *baudrate, int *asciiMode, int *networkMode, int *moduleID,
                              FPM_SearchCallback callback);
/** The same over TCP (one connection, no rates). Returns 0, FPM_ERR_NOT_FOUND,
 *  or the error of connecting. */
FPM_API int  FPM_SearchModuleBySocket(const char *address, int port, int *asciiMode, int *networkMode,
                                      int *moduleID);

/* ========================================================================== */
/* Module maintenance                                                         */
/* ========================================================================== */

/** Calibrates the sensor (generic time-out 8000 ms for this command, restored
 *  on every path). Returns 0, the engine error or the mapped result. */
FPM_API int  FPM_CalibrateSensor(void);
/** Resets the module. Returns 0, the engine error or the mapped result. */
FPM_API int  FPM_Reset(void);
/** Switches the module off. Returns 0, the engine error or the mapped result. */
FPM_API int  FPM_PowerOff(void);
/** Locks the module. Returns 0, the engine error or the mapped result. */
FPM_API int  FPM_Lock(void);
/** Unlocks the module with password (FPM_PASSWORD_SIZE bytes). The copy the
 *  library makes for the line is wiped before it returns; the caller's is left.
 *  Returns 0, the engine error or the mapped result (FPM_ERR_LOCKED, ...). */
FPM_API int  FPM_Unlock(const uint8_t *password);
/** Changes the lock password; both arguments are FPM_PASSWORD_SIZE bytes. The
 *  module receives password2 first, then password1, each with its checksum.
 *  The library's copies are wiped before it returns.
 *  Returns 0, the engine error or the mapped result. */
FPM_API int  FPM_ChangePassword(const uint8_t *password1, const uint8_t *password2);
/** Reads the challenge code into code (room: FPM_CHALLENGE_CODE_SIZE bytes).
 *  Returns 0, the engine or transfer error, the mapped result, or FPM_ERR_PACKET
 *  for a wrong checksum (code is then untouched). */
FPM_API int  FPM_ReadChallengeCode(uint8_t *code);
/** Writes the challenge code (FPM_CHALLENGE_CODE_SIZE bytes).
 *  Returns 0, the engine error or the mapped result. */
FPM_API int  FPM_WriteChallengeCode(const uint8_t *code);

/* ========================================================================== */
/* Enrolment                                                                  */
/* ========================================================================== */
/* option: FPM_ENROLL_OPTION_*, passed through to the module. On success
 * *enrolledID is the ID the module stored the fingerprint under (the module's
 * choice with FPM_ENROLL_OPTION_AUTO_ID) and *imageQuality the module's score. */

/** Installs the enrol progress callback (NULL removes it); returns it. */
FPM_API FPM_EnrollCallback FPM_SetEnrollCallback(FPM_EnrollCallback callback);
/** Enrols a finger scanned on the sensor, in the enrol mode read from
 *  FPM_PARAM_ENROLL_MODE (failure to read it is returned, nothing sent). In the
 *  modes FPM_ENROLL_MODE_TWO_TIMES_II / _TWO_TEMPLATES_II follow with
 *  FPM_EnrollContinue(). Waits with the input time-out.
 *  Returns 0, the engine error or the mapped result (FPM_ERR_EXIST_ID,
 *  FPM_ERR_FINGER_LIMIT, FPM_ERR_EXIST_FINGER, FPM_ERR_CANCELED, ...). */
FPM_API int  FPM_Enroll(uint32_t userID, uint8_t option, uint32_t *enrolledID, uint32_t *imageQuality);
/** Second scan of a two-command enrolment, for the same userID. */
FPM_API int  FPM_EnrollContinue(uint32_t userID, uint32_t *enrolledID, uint32_t *imageQuality);
/** As FPM_Enroll(), after the module verified an administrator's finger. */
FPM_API int  FPM_EnrollAfterVerification(uint32_t userID, uint8_t option, uint32_t *enrolledID,
                                         uint32_t *imageQuality);
/** Enrols one template held by the host (templateSize bytes), through data
 *  packets or, on a module without them, as a raw block.
 *  Returns 0, the engine or transfer error, or the mapped result. */
FPM_API int  FPM_EnrollTemplate(uint32_t userID, uint8_t option, uint32_t templateSize, const uint8_t *templateData,
                                uint32_t *enrolledID);
/** Enrols count templates of templateSize bytes each, back to back in
 *  templates (count x templateSize bytes), one data packet per template.
 *  Returns 0, the engine or transfer error, the mapped result, or
 *  FPM_ERR_INVALID_PARAM for count 0 or above 255, or templateSize 0 or above
 *  65535 (they share one 32-bit request field). */
FPM_API int  FPM_EnrollMultipleTemplates(uint32_t userID, uint8_t option, uint32_t count, uint32_t templateSize,
                                         const uint8_t *templates, uint32_t *enrolledID);
/** As FPM_EnrollMultipleTemplates() with a secondary count (0 to 255) passed
 *  through to the module. */
FPM_API int  FPM_EnrollMultipleTemplatesEx(uint32_t userID, uint8_t option, uint32_t count, uint32_t secondaryCount,
                                           uint32_t templateSize, const uint8_t *templates, uint32_t *enrolledID);
/** Enrols a fingerprint image: pixels are the imageSize (width x height) bytes
 *  of a grey image record. Returns 0, the engine or transfer error, or the
 *  mapped result. */
FPM_API int  FPM_EnrollImage(uint32_t userID, uint8_t option, uint32_t imageSize, const uint8_t *pixels,
                             uint32_t *enrolledID, uint32_t *imageQuality);

/* ========================================================================== */
/* Identification and verification                                            */
/* ========================================================================== */
/* *subID is the index (0 to 9) of the matching template within its user. */

/** Installs the identify progress callback (NULL removes it); returns it. */
FPM_API FPM_ResultCallback FPM_SetIdentifyCallback(FPM_ResultCallback callback);
/** Installs the verify progress callback (NULL removes it); returns it. */
FPM_API FPM_ResultCallback FPM_SetVerifyCallback(FPM_ResultCallback callback);
/** Identifies a finger scanned on the sensor against the whole store.
 *  Returns 0, the engine error or the mapped result (FPM_ERR_NOT_FOUND,
 *  FPM_ERR_CANCELED, ...). */
FPM_API int  FPM_Identify(uint32_t *userID, uint8_t *subID);
/** Identifies a template held by the host (templateSize bytes). */
FPM_API int  FPM_IdentifyTemplate(uint32_t templateSize, const uint8_t *templateData, uint32_t *userID,
                                  uint8_t *subID);
/** Identifies a grey image (imageSize pixel bytes). */
FPM_API int  FPM_IdentifyImage(uint32_t imageSize, const uint8_t *pixels, uint32_t *userID, uint8_t *subID);
/** Verifies a finger scanned on the sensor against the templates of userID.
 *  Returns 0, the engine error or the mapped result (FPM_ERR_NOT_MATCH, ...). */
FPM_API int  FPM_Verify(uint32_t userID, uint8_t *subID);
/** Verifies a template held by the host against the templates of userID. */
FPM_API int  FPM_VerifyTemplate(uint32_t templateSize, const uint8_t *templateData, uint32_t userID,
                                uint8_t *subID);
/** Scans a finger and matches it against count host templates only (count x
 *  templateSize bytes, back to back); the module's store is not used.
 *  Returns 0, the mapped result, FPM_ERR_MEMORY, or FPM_ERR_INVALID_PARAM for
 *  count or templateSize 0 (nothing is sent). */
FPM_API int  FPM_VerifyHostTemplate(uint32_t count, uint32_t templateSize, const uint8_t *templates);
/** Verifies a grey image (imageSize pixel bytes) against the templates of userID. */
FPM_API int  FPM_VerifyImage(uint32_t imageSize, const uint8_t *pixels, uint32_t userID, uint8_t *subID);

/* ========================================================================== */
/* Template storage and deletion                                              */
/* ========================================================================== */

/** Installs the delete progress callback (NULL removes it); returns it. */
FPM_API FPM_ResultCallback FPM_SetDeleteCallback(FPM_ResultCallback callback);
/** Installs the scan progress callback (NULL removes it); returns it. */
FPM_API FPM_ResultCallback FPM_SetScanCallback(FPM_ResultCallback callback);
/** Deletes all templates of userID. Returns 0, the engine error or the mapped result. */
FPM_API int  FPM_Delete(uint32_t userID);
/** Deletes template subID (0 to 9) of userID. */
FPM_API int  FPM_DeleteOneTemplate(uint32_t userID, uint8_t subID);
/** Deletes the users firstID to lastID; *deletedCount is the number of
 *  templates the module deleted. */
FPM_API int  FPM_DeleteMultipleTemplates(uint32_t firstID, uint32_t lastID, uint32_t *deletedCount);
/** Deletes every template (generic time-out 10000 ms for this command,
 *  restored on every path). */
FPM_API int  FPM_DeleteAll(void);
/** Deletes every template after the module verified an administrator's finger;
 *  waits with the input time-out. */
FPM_API int  FPM_DeleteAllAfterVerification(void);
/** Number of stored templates (system parameter FPM_PARAM_ENROLLED_TEMPLATES,
 *  through the parameter cache). */
FPM_API int  FPM_GetNumOfTemplate(uint32_t *count);
/** Capacity of the store in templates (stored + free, through the parameter
 *  cache). The sum saturates: counts that add up past 32 bits give 0xFFFFFFFF,
 *  never a small wrapped value. It bounds what can arrive from a listing
 *  (FPM_GetAllUserInfo()); a saturated value is no size to allocate by (the
 *  module reports counts no store holds). FPM_SaveDB() and FPM_LoadDB() read
 *  both counts afresh, and FPM_LoadDB() compares the file with their true sum.
 *  On failure *count holds what was read before it. */
FPM_API int  FPM_GetMaxNumOfTemplate(uint32_t *count);
/** Number of templates of userID (the module answers "Exist ID" for a known
 *  user). Returns 0, the engine error or the mapped result. */
FPM_API int  FPM_CheckTemplate(uint32_t userID, uint32_t *count);
/** Reads all templates of userID into templates, back to back.
 *  Room: FPM_MAX_TEMPLATES_PER_USER x the template size (at most
 *  FPM_MAX_TEMPLATES_PER_USER x FPM_MAX_TEMPLATE_SIZE bytes).
 *  Returns 0 with *count, the engine or transfer error, the mapped result, or
 *  FPM_ERR_DATA_ERROR when the module announces more than 10 templates or a
 *  template size above FPM_MAX_TEMPLATE_SIZE, or ends the transfer before all
 *  announced bytes arrived. */
FPM_API int  FPM_ReadTemplate(uint32_t userID, uint8_t *templates, uint32_t *count);
/** As FPM_ReadTemplate(), and *templateSize (may be NULL) receives the size in
 *  bytes of each template as the module sent them (not written on failure), so
 *  that a caller can refuse templates of another size than it expects. */
FPM_API int  FPM_ReadTemplateSized(uint32_t userID, uint8_t *templates, uint32_t *count, uint32_t *templateSize);
/** Reads template subID of userID into templateData (room: FPM_MAX_TEMPLATE_SIZE
 *  bytes; a larger announcement, or a transfer that ends before the announced
 *  size, gives FPM_ERR_DATA_ERROR). */
FPM_API int  FPM_ReadOneTemplate(uint32_t userID, uint8_t subID, uint8_t *templateData);
/** Scans a finger and reads its template without storing it, into templateData
 *  (room: FPM_MAX_TEMPLATE_SIZE bytes). *templateSize may be 0 (no data).
 *  Returns 0, the engine or transfer error, the mapped result, or
 *  FPM_ERR_DATA_ERROR (checksum mismatch, or a size above FPM_MAX_TEMPLATE_SIZE). */
FPM_API int  FPM_ScanTemplate(uint8_t *templateData, uint32_t *templateSize, uint32_t *imageQuality);
/** Makes the provisional templates permanent. */
FPM_API int  FPM_FixProvisionalTemplate(void);

/* ========================================================================== */
/* Users and access rules                                                     */
/* ========================================================================== */

/** Installs the user-list progress callback, also used by FPM_SaveDB() and
 *  FPM_LoadDB() (NULL removes it); returns it. */
FPM_API FPM_UserInfoCallback FPM_SetUserInfoCallback(FPM_UserInfoCallback callback);
/** Lists the users, one record per user in the order first seen.
 *  Room: one FPM_UserInfo per user; FPM_GetMaxNumOfTemplate() records always
 *  suffice (every user holds a template). The library reads that capacity
 *  (through the parameter cache) and refuses a list with more users. Check the
 *  capacity against FPM_MAX_STORE_TEMPLATES before allocating by it (a
 *  saturated 0xFFFFFFFF is no size to allocate by);
 *  FPM_GetAllUserInfoExRoom() takes a room sized by the stored count instead.
 *  Returns 0 with *numOfUser and *numOfTemplate, FPM_ERR_MEMORY, the engine or
 *  transfer error, the mapped result, or FPM_ERR_DATA_ERROR (more users than
 *  the room, records beyond the announced data, more records or data than the
 *  capacity holds, refused before anything is allocated, or a transfer that
 *  ended before the announced data arrived). The generic time-out is 20000 ms for
 *  the listing and restored on every path. */
FPM_API int  FPM_GetAllUserInfo(FPM_UserInfo *users, uint32_t *numOfUser, uint32_t *numOfTemplate);
/** As FPM_GetAllUserInfo() with template tags and attributes (room: one
 *  FPM_UserInfoEx per user; the per-template slots keep the first 10 templates).
 *  The listing runs with a generic time-out of 10000 ms. */
FPM_API int  FPM_GetAllUserInfoEx(FPM_UserInfoEx *users, uint32_t *numOfUser, uint32_t *numOfTemplate);
/** As FPM_GetAllUserInfoEx() into an array of room records that the caller
 *  sized itself, e.g. by FPM_GetNumOfTemplate() (every user holds a template),
 *  instead of by the capacity. The listing may announce at most the smaller of
 *  the capacity and room x FPM_MAX_TEMPLATES_PER_USER records; a longer one, or
 *  more users than room, gives FPM_ERR_DATA_ERROR, and the array is never
 *  written past room records. A room of 0 or above FPM_MAX_STORE_TEMPLATES, or
 *  a NULL pointer, gives FPM_ERR_INVALID_PARAM. */
FPM_API int  FPM_GetAllUserInfoExRoom(FPM_UserInfoEx *users, uint32_t room, uint32_t *numOfUser,
                                      uint32_t *numOfTemplate);
/** Sorts count records in place by ascending user ID. */
FPM_API void FPM_SortUserInfo(FPM_UserInfo *users, uint32_t count);
/** Sets the administrator level (FPM_ADMIN_LEVEL_*) of userID. */
FPM_API int  FPM_SetAdminLevel(uint32_t userID, uint32_t level);
FPM_API int  FPM_GetAdminLevel(uint32_t userID, uint32_t *level);
/** Sets every administrator level to none. */
FPM_API int  FPM_ClearAllAdminLevel(void);
/** Sets the security level (0 = default, 1 to 13) of userID. */
FPM_API int  FPM_SetSecurityLevel(uint32_t userID, uint32_t level);
FPM_API int  FPM_GetSecurityLevel(uint32_t userID, uint32_t *level);
/** Sets the authentication type (FPM_AUTH_*) of userID. */
FPM_API int  FPM_SetAuthType(uint32_t userID, uint32_t type);
FPM_API int  FPM_GetAuthType(uint32_t userID, uint32_t *type);
/** Resets the authentication type of every user. */
FPM_API int  FPM_ResetAllAuthType(void);
/** Lists the IDs of the users with authentication type type into ids (room:
 *  FPM_MAX_ID_LIST IDs; a larger list gives FPM_ERR_DATA_ERROR).
 *  Returns 0 with *count, the engine or transfer error, or the mapped result. */
FPM_API int  FPM_GetUserIDByAuthType(uint32_t type, uint32_t *ids, uint32_t *count);
/** Adds userID to the blacklist; *count is the number of IDs now on it. */
FPM_API int  FPM_AddBlacklist(uint32_t userID, uint32_t *count);
/** Removes userID from the blacklist; *count is the number of IDs left. */
FPM_API int  FPM_DeleteBlacklist(uint32_t userID, uint32_t *count);
/** Reads the blacklist into ids (room: FPM_MAX_ID_LIST IDs, 4096 bytes; a larger
 *  list, or a transfer that ends before the announced list, gives
 *  FPM_ERR_DATA_ERROR). Returns 0 with *count, the engine or transfer error, or
 *  the mapped result. */
FPM_API int  FPM_GetBlacklist(uint32_t *ids, uint32_t *count);
/** Empties the blacklist. */
FPM_API int  FPM_DeleteAllBlacklist(void);
/** Sets the entrance limit (0 = infinite, 1 to 7) of userID. */
FPM_API int  FPM_SetEntranceLimit(uint32_t userID, uint32_t limit);
/** Reads the entrance limit of userID; *param receives the answer's param
 *  value (may be NULL). */
FPM_API int  FPM_GetEntranceLimit(uint32_t userID, uint32_t *limit, uint32_t *param);
/** Clears every entrance limit. */
FPM_API int  FPM_ClearAllEntranceLimit(void);

/* ========================================================================== */
/* Template database files (.db)                                              */
/* ========================================================================== */

/** Copies the module's whole template store with each user's access rules into
 *  a .db file (FPM_TemplateDBHeader, then per user an FPM_TemplateDBRecord and its
 *  templates). Returns 0, FPM_ERR_MEMORY, FPM_ERR_FILE, FPM_ERR_DATA_ERROR (a
 *  template size of 0 or above FPM_MAX_TEMPLATE_SIZE, a user's templates sent
 *  at another size than FPM_PARAM_TEMPLATE_SIZE or not sent whole), or the
 *  first error of the module services (the listing is held to the store's
 *  capacity, both counts read afresh from the module). The file is written under a temporary name and renamed
 *  into place when complete: a failed save leaves the previous file as it was. */
FPM_API int  FPM_SaveDB(const char *path);
/** Erases the module's store and rebuilds it from a .db file (users are added
 *  with FPM_ENROLL_OPTION_ADD_NEW; rules the module does not support are
 *  skipped; records without templates are skipped). The whole file is read and
 *  checked before anything is sent: FPM_ERR_FILE (cannot be opened, or short),
 *  FPM_ERR_FILE_FORMAT (no magic number, more than 10 templates in a record, or
 *  a template size of 0 or above FPM_MAX_TEMPLATE_SIZE) and FPM_ERR_PACKET (a
 *  record's checksum) leave the module untouched, as do the checks against the
 *  file's content and the module's parameters, made before the erase:
 *  FPM_ERR_FILE_FORMAT (a record with templates for user ID 0, or a template
 *  size other than the module's FPM_PARAM_TEMPLATE_SIZE), FPM_ERR_FINGER_LIMIT
 *  (more than 10 templates for one user over all its records),
 *  FPM_ERR_MEMORY_FULL (more templates than the store's capacity, its free and
 *  stored counts read afresh and summed without a wrap), or the error of
 *  reading those parameters. Firmware whose third version character is 0 to 4
 *  (V1.0x to V1.4x, V2.0x to V2.4x) is given one template per request, as is
 *  firmware that turns the several-template request down as unsupported.
 *  Otherwise returns 0 or the first error of the module
 *  services; users loaded before such a failure stay loaded. The user-info
 *  callback is called before each user; when it returns non-zero the load
 *  stops there (the user before it was sent whole) and FPM_ERR_CANCELED is
 *  returned. On every path after the erase FPM_PARAM_SEND_SCAN_SUCCESS, which
 *  is off while the templates go in, is given back its value. */
FPM_API int  FPM_LoadDB(const char *path);
/** Reads a .db file without a module and checks it as FPM_LoadDB() does before
 *  anything is sent: FPM_ERR_FILE (cannot be opened, or short), FPM_ERR_FILE_FORMAT
 *  (no magic number, more than 10 templates in a record, a template size of 0 or
 *  above FPM_MAX_TEMPLATE_SIZE, or a record with templates for user ID 0),
 *  FPM_ERR_PACKET (a record's checksum), FPM_ERR_FINGER_LIMIT (more than 10
 *  templates for one user over all its records). header (may be NULL) is zeroed,
 *  then receives the file's header as read (also when its checks fail), before
 *  the first record is reported. Each record that passed
 *  its checks is handed to callback (may be NULL); records reported before a
 *  failure are the file's records ahead of the fault, so a caller that keeps them
 *  drops them when the return is not 0. A callback's non-zero return stops the
 *  reading with FPM_ERR_CANCELED. Returns 0, one of these, or FPM_ERR_MEMORY.
 *  Touches neither the link nor the module. */
FPM_API int  FPM_ReadDB(const char *path, FPM_TemplateDBHeader *header, FPM_DBRecordCallback callback, void *context);
/** Whether the module on the open link could take a .db file: every check that
 *  FPM_LoadDB() makes before it erases the store, and nothing after (the
 *  module is only asked for its parameters; its store stays as it is).
 *  Returns 0 when FPM_LoadDB() would go on to the erase, or the code it would
 *  return at that point: the file's checks of FPM_ReadDB(), FPM_ERR_FILE_FORMAT
 *  (a template size other than the module's FPM_PARAM_TEMPLATE_SIZE),
 *  FPM_ERR_MEMORY_FULL (more templates than FPM_GetMaxNumOfTemplate()), or the
 *  error of reading those parameters (firmware version, template size, capacity,
 *  scan-success setting). */
FPM_API int  FPM_CheckDB(const char *path);
/** Writes a .db file from count user records without a module (templateSize
 *  bytes per template; the header's template count is the sum of the records').
 *  Refuses with FPM_ERR_INVALID_PARAM, before the file is created, what
 *  FPM_LoadDB() would refuse: a template size of 0 or above FPM_MAX_TEMPLATE_SIZE,
 *  users NULL with count above 0, a record with more than 10 templates, with
 *  templates but no data or for user ID 0, more than 10 templates for one user
 *  over its records, or a total the header cannot state. Written like
 *  FPM_SaveDB(): under a temporary name, renamed into place when complete, so a
 *  failure (FPM_ERR_FILE, FPM_ERR_MEMORY) leaves the previous file as it was.
 *  Returns 0 or one of these. */
FPM_API int  FPM_WriteDB(const char *path, uint32_t templateSize, const FPM_TemplateDBUser *users, uint32_t count);

/* ========================================================================== */
/* Fingerprint images                                                         */
/* ========================================================================== */

/** Scans a finger and reads the image record into record (room:
 *  FPM_MAX_IMAGE_RECORD bytes, suitably aligned, e.g. from malloc). Waits with
 *  the input time-out. Returns 0, the engine or transfer error, the mapped
 *  result, or FPM_ERR_DATA_ERROR for a record announced larger than the room,
 *  shorter than its header, holding fewer pixel bytes than its data size,
 *  whose width and height do not fit its pixel bytes (for 4-bit records: its
 *  packed area) or whose whole image would exceed FPM_MAX_IMAGE_RECORD, or a
 *  transfer that ended before the announced size arrived. */
FPM_API int  FPM_ScanImage(FPM_ImageRecord *record);
/** Reads the image of the module's last scan; room as FPM_ScanImage(). */
FPM_API int  FPM_ReadImage(FPM_ImageRecord *record);
/** Writes record as an 8-bit grey, bottom-up, uncompressed .bmp file with a
 *  256-entry grey palette. Returns 0, FPM_ERR_MEMORY, FPM_ERR_FILE, or
 *  FPM_ERR_INVALID_PARAM for a record without pixels (width or height 0) or
 *  whose data size is too small for its width, height and format. The file is
 *  written under a temporary name and renamed into place when complete. */
FPM_API int  FPM_SaveImage(const char *path, const FPM_ImageRecord *record);
/** Reads an 8-bit uncompressed .bmp file into record as a grey record (format 0,
 *  data size width x height); the palette is ignored. Room: FPM_IMAGE_HEADER_SIZE
 *  + width x height bytes, at most FPM_MAX_IMAGE_RECORD. Only bottom-up files
 *  (positive height) are read. Returns 0, FPM_ERR_MEMORY, FPM_ERR_FILE (cannot
 *  be opened or read, or shorter than its rows), or
 *  FPM_ERR_FILE_FORMAT (not an 8-bit uncompressed bitmap, rows stored top-down,
 *  a zero dimension, or a record larger than FPM_MAX_IMAGE_RECORD). */
FPM_API int  FPM_LoadImage(const char *path, FPM_ImageRecord *record);
/** Makes an 8-bit grey bitmap for display (4-bit records are drawn into their
 *  packed area on black). Returns an FPM_GreyBitmap block that the caller releases
 *  with free(), or NULL when memory is short or the record is inconsistent:
 *  no pixels, fewer data bytes than its width, height and format need, or a
 *  data size or whole image beyond FPM_MAX_IMAGE_RECORD. */
FPM_API FPM_GreyBitmap *FPM_ConvertToBitmap(const FPM_ImageRecord *record);

/* ========================================================================== */
/* I/O terminals                                                              */
/* ========================================================================== */
/* input: 0 to 2; output: 0 to 5 (OUT0-OUT2, LED0-LED2). Every function returns
 * 0, the engine or transfer error, or the mapped result; FPM_ERR_INVALID_PARAM
 * (nothing sent) for a null out-pointer or an input, output or event code
 * outside 0 to 255, which cannot travel in their one-byte fields. */

/** Empties the output-event cache; sends nothing. */
FPM_API void FPM_InitIO(void);
/** Sets the function (FPM_INPUT_*) and duration (ms) of an input. A function
 *  or duration above 0xFFFF, which the I/O block of a configuration file
 *  cannot keep, gives FPM_ERR_INVALID_PARAM (nothing sent). */
FPM_API int  FPM_SetInputFunction(int input, uint32_t function, uint32_t duration);
FPM_API int  FPM_GetInputFunction(int input, uint32_t *function, uint32_t *duration);
/** Reads the status of an input (0 inactive); option is passed to the module
 *  (0 clears the latched status, 1 keeps it). */
FPM_API int  FPM_GetInputStatus(int input, uint32_t option, uint32_t *status);
/** Switches an output on (1) or off (0). */
FPM_API int  FPM_SetOutputStatus(int output, uint32_t status);
/** Lists the events enabled on an output into events (room:
 *  FPM_MAX_OUTPUT_EVENTS entries; a longer list gives FPM_ERR_DATA_ERROR,
 *  unread, with *count and events untouched). Otherwise *count is written
 *  before the list is received. */
FPM_API int  FPM_GetOutputEventList(int output, int *events, int *count);
/** Disables every event of an output (cache slots of the output freed). */
FPM_API int  FPM_ClearAllOutputEvent(int output);
/** Disables one event of an output. */
FPM_API int  FPM_ClearOutputEvent(int output, int event);
/** Sets the pulse pattern of event on output; nothing is sent when the cache
 *  already holds the same record. A full cache is no error. A count above 255
 *  (the module takes 8 bits) gives FPM_ERR_INVALID_PARAM, nothing sent. */
FPM_API int  FPM_SetOutputEvent(int output, int event, FPM_OutputEventConfig config);
/** Reads the pulse pattern of event on output, from the cache where it holds it. */
FPM_API int  FPM_GetOutputEvent(int output, int event, FPM_OutputEventConfig *config);
/** Writes the legacy Wiegand settings (input side, then output side, the
 *  second only when the first succeeded). fcBits above 65535 gives
 *  FPM_ERR_INVALID_PARAM, nothing sent. */
FPM_API int  FPM_SetLegacyWiegandConfig(int enableInput, int enableOutput, uint32_t fcBits, uint32_t fcCode);
/** Reads the legacy Wiegand settings; when the second request fails the first
 *  three values are already written. */
FPM_API int  FPM_GetLegacyWiegandConfig(int *enableInput, int *enableOutput, uint32_t *fcBits, uint32_t *fcCode);
/** Builds the I/O block (room: FPM_CFG_IO_BLOCK_SIZE bytes, laid out as
 *  FPM_IOConfigBlock) from the module's input functions and the output events in
 *  the cache; fill the cache first (FPM_GetOutputEventList(), FPM_GetOutputEvent())
 *  for a complete block. An input function or duration above 65535 (the block
 *  keeps 16 bits) gives FPM_ERR_DATA_ERROR. On failure header->length is 0. */
FPM_API int  FPM_MakeIOConfiguration(FPM_ConfigBlockHeader *header, uint8_t *block);

/* ========================================================================== */
/* GPIO                                                                       */
/* ========================================================================== */
/* gpio: 0 to 9. Every function returns 0, the engine or transfer error, or the
 * mapped result; FPM_ERR_INVALID_PARAM (nothing sent) for a null pointer, a
 * gpio outside 0 to 65535, or an entry count below 0 or above
 * FPM_MAX_GPIO_ENTRIES (the first entry of a shared GPIO included). */

/** Reads mode (FPM_GPIO_MODE_*) and entries of a GPIO (input or Wiegand entry
 *  first). Room: FPM_MAX_GPIO_ENTRIES entries; more give FPM_ERR_DATA_ERROR,
 *  unread, with *mode written and *count untouched. */
FPM_API int  FPM_GetGPIOConfiguration(int gpio, int *mode, int *count, FPM_GPIOEntry *entries);
/** Makes gpio an input with the given entry. */
FPM_API int  FPM_SetInputGPIO(int gpio, FPM_GPIOInputEntry entry);
/** Makes gpio an output with count entries. */
FPM_API int  FPM_SetOutputGPIO(int gpio, int count, const FPM_GPIOOutputEntry *entries);
/** Makes gpio a shared input and output: the input entry, then count output
 *  entries (at most FPM_MAX_GPIO_ENTRIES - 1). */
FPM_API int  FPM_SetSharedGPIO(int gpio, FPM_GPIOInputEntry input, int count, const FPM_GPIOOutputEntry *entries);
/** Makes gpio a buzzer with count entries. */
FPM_API int  FPM_SetBuzzerGPIO(int gpio, int count, const FPM_GPIOBuzzerEntry *entries);
/** Enables the Wiegand input on GPIO 2 and 3. */
FPM_API int  FPM_EnableWiegandInput(FPM_GPIOWiegandEntry entry);
/** Enables the Wiegand output on GPIO 4 and 5. */
FPM_API int  FPM_EnableWiegandOutput(FPM_GPIOWiegandEntry entry);
/** Disables gpio. */
FPM_API int  FPM_DisableGPIO(int gpio);
/** Disables GPIO 2, then (if that succeeded) GPIO 3. */
FPM_API int  FPM_DisableWiegandInput(void);
/** Disables GPIO 4, then (if that succeeded) GPIO 5. */
FPM_API int  FPM_DisableWiegandOutput(void);
/** Clears the whole GPIO configuration of the module. */
FPM_API int  FPM_ClearAllGPIO(void);
/** Returns the module to its default GPIO configuration. */
FPM_API int  FPM_SetDefaultGPIO(void);
/** Builds the GPIO block of GPIOs 0 to 7 (room: FPM_CFG_GPIO_BLOCK_SIZE bytes,
 *  laid out as FPM_GPIOConfigBlock) from the module. On failure header->length is 0. */
FPM_API int  FPM_MakeGPIOConfiguration(FPM_ConfigBlockHeader *header, uint8_t *block);

/* ========================================================================== */
/* Wiegand                                                                    */
/* ========================================================================== */
/* Every function returns 0, the engine or transfer error, or the mapped result;
 * FPM_ERR_INVALID_PARAM (nothing sent) for a null pointer or a value that does
 * not fit its field on the wire. */

/** Reads the extended Wiegand format. Format and timing are written first; for
 *  format 1 totalBits is 26 and *fields is untouched. For formats 2 and 3
 *  totalBits and the record's layout (100 or 236 bytes, slots beyond the counts
 *  zero) are written only on success. Returns also FPM_ERR_DATA_ERROR (more
 *  than 12 fields or 8 parity bits, data shorter than its counts, or more than
 *  109 bytes announced, refused unread), or FPM_ERR_UNKNOWN for a format other
 *  than 1 to 3 (after its data was received). */
FPM_API int  FPM_GetWiegandFormat(FPM_WiegandFormatHeader *header, FPM_WiegandFieldRecord *fields, int *pulseWidth,
                                  int *pulseInterval);
/** Writes the extended Wiegand format (fields may be NULL for format 1).
 *  Returns also FPM_ERR_MEMORY, FPM_ERR_INVALID_PARAM (more than 12 fields or 8
 *  parity bits, a negative count, a pulse width or interval outside 0 to
 *  65535), or FPM_ERR_UNKNOWN for a format other than 1 to 3 (nothing sent).
 *  Total bits, starts, lengths, kinds and positions travel as one byte each. */
FPM_API int  FPM_SetWiegandFormat(const FPM_WiegandFormatHeader *header, const FPM_WiegandFieldRecord *fields,
                                  int pulseWidth, int pulseInterval);
/** Sets the Wiegand port modes: input (FPM_WIEGAND_INPUT_*, 0 to 65535), output
 *  (FPM_WIEGAND_OUTPUT_*, 0 to 255) and the extra byte (0 to 255) that goes with
 *  the output mode. The options travel in the same command and are cleared
 *  by it; set them afterwards with FPM_SetWiegandOption(). */
FPM_API int  FPM_SetWiegandIO(int input, int output, int extra);
FPM_API int  FPM_GetWiegandIO(int *input, int *output, int *extra);
/** Sets the fail-ID and inverse-parity options (the port modes are re-sent
 *  unchanged); with useFailID non-zero also writes failID. */
FPM_API int  FPM_SetWiegandOption(int useFailID, uint32_t failID, int inverseParity);
/** Reads the options: *useFailID is 0 or 2, *inverseParity 0 or 1; *failID is
 *  written only when the fail ID is on. */
FPM_API int  FPM_GetWiegandOption(int *useFailID, uint32_t *failID, int *inverseParity);
/** Sets the alternative value of field (0 to 11; any other field number gives
 *  FPM_ERR_INVALID_PARAM, nothing sent, as for the two calls below). */
FPM_API int  FPM_SetAltValue(int field, uint32_t value);
/** Clears the alternative value of field (0 to 11). */
FPM_API int  FPM_ClearAltValue(int field);
/** Reads the alternative value of field (0 to 11); a module error means none
 *  is set. */
FPM_API int  FPM_GetAltValue(int field, uint32_t *value);
/** Adds a command card: cardID makes the module perform action (FPM_INPUT_*,
 *  0 to 255). */
FPM_API int  FPM_AddWiegandCommandCard(uint32_t cardID, int action);
/** Lists the command cards into cards (room: FPM_MAX_WIEGAND_COMMAND_CARDS
 *  entries; more, or data shorter than the cards, give FPM_ERR_DATA_ERROR,
 *  unread). *count is written with the cards. */
FPM_API int  FPM_GetWiegandCommandCardList(int *count, FPM_WiegandCommandCard *cards);
/** Removes every command card. */
FPM_API int  FPM_ClearAllWiegandCommandCard(void);
/** Fills *header for a Wiegand block the caller has filled (laid out as
 *  FPM_WiegandConfigBlock): type 8, length by format (12, 112 or 248), checksum.
 *  Sends nothing; returns 0. */
FPM_API int  FPM_MakeWiegandConfiguration(FPM_ConfigBlockHeader *header, const uint8_t *block);

/* ========================================================================== */
/* Log and clock                                                              */
/* ========================================================================== */
/* Every function returns 0, the engine or transfer error, or the mapped result.
 * Records are indexed from 0, the oldest first. */

/** Number of stored records and the log's capacity. */
FPM_API int  FPM_GetNumOfLog(int *count, int *capacity);
/** Reads up to count records from index start into records (room: count
 *  records); *numRead is the number the module sent, fewer than count when the
 *  range runs past the newest record. A reply announcing more than count gives
 *  FPM_ERR_DATA_ERROR and nothing is read; a negative start or count, or a
 *  count above INT_MAX / 16, gives FPM_ERR_INVALID_PARAM. */
FPM_API int  FPM_ReadLog(int start, int count, FPM_LogRecord *records, int *numRead);
/** Reads the newest count records (all when fewer are stored, from index 0)
 *  into records (room: count records). With no record to read it sends only
 *  the count command and sets *numRead to 0. */
FPM_API int  FPM_ReadLatestLog(int count, FPM_LogRecord *records, int *numRead);
/** Deletes the oldest count records; *numDeleted is what the module deleted. */
FPM_API int  FPM_DeleteOldestLog(int count, int *numDeleted);
/** Deletes every record: reads the count, then deletes that many (also 0). */
FPM_API int  FPM_DeleteAllLog(void);
/** Clears the module's log cache. */
FPM_API int  FPM_ClearLogCache(void);
/** Reads the log cache in data packets of packetSize bytes into records (room:
 *  FPM_MAX_LOG_CACHE_RECORDS records). A cache of more records or bytes than
 *  that room, or of more records than its bytes hold, gives FPM_ERR_DATA_ERROR
 *  and nothing is read; so does a transfer that ends before the announced
 *  bytes; a NULL records or a negative packetSize gives FPM_ERR_INVALID_PARAM. */
FPM_API int  FPM_ReadLogCache(int packetSize, int *numRecords, FPM_LogRecord *records);
/** Sets the custom log field of a source group: source FPM_LOG_SOURCE_INPUT0 to
 *  _INPUT2 or FPM_LOG_SOURCE_OTHERS; any other gives FPM_ERR_UNSUPPORTED
 *  without contacting the module. */
FPM_API int  FPM_SetCustomLogField(int source, uint32_t value);
FPM_API int  FPM_GetCustomLogField(int source, uint32_t *value);
/** Sets the module clock to time (seconds since 1970-01-01 00:00 UTC, unsigned),
 *  sent as local time; 0 sends zero words. Years before 2000 or after 2255 give
 *  FPM_ERR_INVALID_PARAM (nothing sent). */
FPM_API int  FPM_SetTime(uint32_t time);
/** Reads the module clock (local time) as seconds since 1970-01-01 00:00 UTC.
 *  Clock words that are no valid date and time (31 February, say), or a time
 *  the unsigned 32-bit count cannot hold (from February 2106 on), give
 *  FPM_ERR_DATA_ERROR. */
FPM_API int  FPM_GetTime(uint32_t *time);

/* ========================================================================== */
/* Smart cards                                                                */
/* ========================================================================== */
/* Card operations wait with the input time-out (a card has to be presented);
 * every function returns 0, the engine or transfer error, or the mapped result
 * (FPM_ERR_CARD_ERROR, FPM_ERR_NOT_MATCH for a wrong primary key, ...).
 * Keys are FPM_SITE_KEY_SIZE bytes. */

/** Reads a card: header, then the templates it holds into template1 and
 *  template2 (room: FPM_MAX_CARD_TEMPLATE_SIZE bytes each; untouched when the
 *  card holds fewer templates; NULL skips one). Returns also FPM_ERR_MEMORY, or
 *  FPM_ERR_DATA_ERROR for a template size above the room or card data shorter
 *  than its header announces (nothing is written then). */
FPM_API int  FPM_ReadSmartCard(FPM_SmartCardHeader *header, uint8_t *template1, uint8_t *template2);
/** As FPM_ReadSmartCard() with the access groups (room: FPM_MAX_ACCESS_GROUPS
 *  bytes; empty entries are left out of *numOfAccessGroup), read in data
 *  packets of the default size. Card data without its 4 access-group bytes
 *  after the templates gives FPM_ERR_DATA_ERROR. */
FPM_API int  FPM_ReadSmartCardWithAG(FPM_SmartCardHeader *header, uint8_t *template1, uint8_t *template2,
                                     int *numOfAccessGroup, uint8_t *accessGroups);
/** Formats a card (flag passed to the module). */
FPM_API int  FPM_FormatSmartCard(int flag);
/** Writes a card: numOfTemplate (0 to 2) templates of templateSize bytes each,
 *  duressN non-zero marking a duress finger; securityLevel 0 to 255. The
 *  templates follow in data packets of the default size once the module has
 *  accepted the request; the final reply is awaited with the input time-out.
 *  Returns also FPM_ERR_MEMORY, or FPM_ERR_INVALID_PARAM (nothing sent) for a
 *  count outside 0 to 2, templateSize above 65535, a NULL template that would
 *  be sent, or a securityLevel out of range. */
FPM_API int  FPM_WriteSmartCard(uint32_t userID, int securityLevel, int numOfTemplate, uint32_t templateSize,
                                const uint8_t *template1, int duress1, const uint8_t *template2, int duress2);
/** As FPM_WriteSmartCard() with numOfAccessGroup (0 to FPM_MAX_ACCESS_GROUPS,
 *  else FPM_ERR_INVALID_PARAM) access-group numbers. With at least one group,
 *  flag bit 3 is set and a 4-byte block of the groups (0xFF in the unused
 *  entries) follows the templates. */
FPM_API int  FPM_WriteSmartCardWithAG(uint32_t userID, int securityLevel, int numOfTemplate, uint32_t templateSize,
                                      const uint8_t *template1, int duress1, const uint8_t *template2, int duress2,
                                      int numOfAccessGroup, const uint8_t *accessGroups);
/** As FPM_WriteSmartCardWithAG() with an entrance limit (0 = none, 1 to 15;
 *  securityLevel then 0 to 15; others give FPM_ERR_INVALID_PARAM). */
FPM_API int  FPM_WriteSmartCardWithEntranceLimit(uint32_t userID, int securityLevel, int entranceLimit,
                                                 int numOfTemplate, uint32_t templateSize,
                                                 const uint8_t *template1, int duress1,
                                                 const uint8_t *template2, int duress2,
                                                 int numOfAccessGroup, const uint8_t *accessGroups);
/** Sets the smart-card operation mode (FPM_SMARTCARD_MODE_*). */
FPM_API int  FPM_SetSmartCardMode(int mode);
FPM_API int  FPM_GetSmartCardMode(int *mode);
/** Replaces the primary site key. Keys travel only in the request's raw block
 *  (6 bytes and their 16-bit sum each); the library keeps no copy after the
 *  call, and the observers see only packets and byte counts. NULL keys give
 *  FPM_ERR_INVALID_PARAM. */
FPM_API int  FPM_ChangePrimaryKey(const uint8_t *oldKey, const uint8_t *newKey);
/** Replaces the secondary site key, authenticated with the primary key. */
FPM_API int  FPM_ChangeSecondaryKey(const uint8_t *primaryKey, const uint8_t *newSecondaryKey);
/** Sets the key options, authenticated with the primary key. */
FPM_API int  FPM_SetKeyOption(const uint8_t *primaryKey, int useSecondaryKey, int autoUpdate);
/** Reads the key options (each 0 or 1). */
FPM_API int  FPM_GetKeyOption(int *useSecondaryKey, int *autoUpdate);
/** Writes the card layout (7 bytes; NULL gives FPM_ERR_INVALID_PARAM). */
FPM_API int  FPM_SetCardLayout(const FPM_SmartCardLayout *layout);
/** Reads the card layout (a block other than 7 bytes gives FPM_ERR_DATA_ERROR). */
FPM_API int  FPM_GetCardLayout(FPM_SmartCardLayout *layout);
/** Stores a smart-card callback and returns the pointer given; the library
 *  does not call it. */
FPM_API FPM_SmartCardCallback FPM_SetSmartCardCallback(FPM_SmartCardCallback callback);

/* ========================================================================== */
/* User memory                                                                */
/* ========================================================================== */

/** Reads the module's user memory into buffer (room: FPM_MAX_USER_MEMORY bytes;
 *  a larger memory, or a read answer larger than the memory, gives
 *  FPM_ERR_DATA_ERROR and nothing is read). Returns 0, the engine or transfer
 *  error, the mapped result (of the size command too, which then ends the
 *  call), or FPM_ERR_INVALID_PARAM for a NULL buffer. */
FPM_API int  FPM_ReadUserMemory(uint8_t *buffer);
/** Writes buffer (as many bytes as the module's user memory holds, at most
 *  FPM_MAX_USER_MEMORY; a larger memory gives FPM_ERR_DATA_ERROR and nothing is
 *  written) into the user memory. */
FPM_API int  FPM_WriteUserMemory(const uint8_t *buffer);

/* ========================================================================== */
/* Firmware upgrade                                                           */
/* ========================================================================== */

/** Sends the firmware file at path to the running module in data packets of
 *  packetSize bytes, then waits 3000 ms and up to four times the generic
 *  time-out for the module's verdict. Returns 0, FPM_ERR_FILE (no such regular
 *  file, an empty one, or a short read; nothing is sent), FPM_ERR_MEMORY, FPM_ERR_INVALID_PARAM for a
 *  packetSize below 1, the engine or transfer error, or the mapped result. */
FPM_API int  FPM_Upgrade(const char *path, int packetSize);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FPM_FPM_H */

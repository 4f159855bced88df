/* Result codes shared by the low-level library, the event system and the
 * live-update library. The numbers are part of the binary interface and
 * never change. */
#ifndef KWAV_ERRORS_H
#define KWAV_ERRORS_H
/* The library's interface: exported although the libraries are built
 * with hidden visibility. */
#pragma GCC visibility push(default)

typedef enum
{
    KWAV_OK                           = 0,
    KWAV_ERR_CDDA_DRIVER_MISSING      = 3,
    KWAV_ERR_CDDA_DRIVER_FAILED       = 4,
    KWAV_ERR_CDDA_DRIVE_UNMATCHED     = 5,
    KWAV_ERR_CDDA_NO_TRACKS           = 6,
    KWAV_ERR_CDDA_NO_DRIVES           = 7,
    KWAV_ERR_CDDA_NOT_READY           = 8,
    KWAV_ERR_CDDA_READ_FAILED         = 9,
    KWAV_ERR_CHANNEL_STOLEN           = 11,
    KWAV_ERR_UNKNOWN_PLUGIN           = 16,
    KWAV_ERR_BAD_DATA                 = 19,
    KWAV_ERR_SEEK_FAILED              = 20,
    KWAV_ERR_SOUND_OPEN_FAILED        = 21,
    KWAV_ERR_END_OF_FILE              = 22,
    KWAV_ERR_NOT_FOUND                = 23,
    KWAV_ERR_UNWANTED_ACCESS          = 24,
    KWAV_ERR_UNKNOWN_FORMAT           = 25,
    KWAV_ERR_WEB_REQUEST_FAILED       = 26,
    KWAV_ERR_WEB_ACCESS_DENIED        = 27,
    KWAV_ERR_WEB_PROXY_AUTH_REQUIRED  = 28,
    KWAV_ERR_WEB_SERVER_FAILURE       = 29,
    KWAV_ERR_WEB_REQUEST_TIMEOUT      = 30,
    KWAV_ERR_NOT_INITIALISED          = 31,
    KWAV_ERR_ALREADY_EXISTS           = 32,
    KWAV_ERR_INCONSISTENT             = 33,
    KWAV_ERR_BAD_FLOAT                = 35,
    KWAV_ERR_BAD_HANDLE               = 36,
    KWAV_ERR_BAD_ARGUMENT             = 37,
    KWAV_ERR_SOUND_UNUSABLE           = 38,
    KWAV_ERR_OUT_OF_MEMORY            = 43,
    KWAV_ERR_PAN_NOT_APPLICABLE       = 46,
    KWAV_ERR_NO_DSP_HEAD              = 49,
    KWAV_ERR_NET_NO_CONNECTION        = 50,
    KWAV_ERR_NET_SOCKET_ERROR         = 51,
    KWAV_ERR_NET_NAME_LOOKUP          = 52,
    KWAV_ERR_NET_BLOCKED              = 53,
    KWAV_ERR_NOT_YET                  = 54,
    /* Codes of the low-level library's own outputs, taken from unused numbers. */
    KWAV_ERR_OUTPUT_INIT              = 60,
    KWAV_ERR_OUTPUT_WRITE             = 61,
    KWAV_ERR_NOT_SUPPORTED            = 62,
    KWAV_ERR_REVERB_SEND_IGNORED      = 71,
    KWAV_ERR_NO_SUCH_TAG              = 76,
    KWAV_ERR_NO_STREAM_INSTANCE       = 77,
    KWAV_ERR_READ_ONLY_PROPERTY       = 78,
    KWAV_ERR_MISSING_OBJECT           = 79,
    KWAV_ERR_NOT_ALLOWED              = 80,
    KWAV_ERR_VERSION_MISMATCH         = 82,
    KWAV_ERR_MAXPLAYBACKS_REFUSED     = 83,
    KWAV_ERR_INFO_ONLY_EVENT          = 84,
    KWAV_ERR_LIMIT_REACHED            = 85,
    KWAV_ERR_EVENT_STOPPED_NO_STREAM  = 86,
    KWAV_ERR_BANK_DATA_MISMATCH       = 87,
    KWAV_ERR_DUPLICATE_NAME           = 88,
    KWAV_ERR_NO_SUCH_ITEM             = 89,
    KWAV_ERR_NEEDS_POOLED_EVENT       = 90,
    KWAV_ERR_DUPLICATE_GUID           = 91,
    KWAV_ERR_ALREADY_LOADED           = 92,
    KWAV_ERR_NO_MUSIC_DATA            = 93,
    KWAV_ERR_NO_SUCH_MUSIC_ITEM       = 94,
    KWAV_ERR_NO_MUSIC_CALLBACK        = 95,
    KWAV_RESULT_FORCEINT              = 65536
} KWAV_RESULT;

#ifdef __cplusplus
extern "C" {
#endif

/* The constant name of a result code ("KWAV_ERR_BAD_DATA"); "unknown" for a
 * number that is not a code. */
const char *KWAV_ErrorName(KWAV_RESULT result);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
#endif

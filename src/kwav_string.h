/* String helpers of the runtime: one family for 8-bit strings and one for
 * 16-bit strings (UTF-16 code units in char16_t, each treated as one
 * character). Case operations fold ASCII letters only; comparisons answer
 * the difference of the characters where they stop, taken as signed values.
 * Callers rely on the exact limits and terminators noted below.
 *
 * Null arguments are accepted only where noted; the duplicating functions
 * answer null when the memory pool fails. */
#ifndef KWAV_STRING_H
#define KWAV_STRING_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include <stdarg.h>
#include <stdint.h>

/* ---- 8-bit ---------------------------------------------------------------- */
unsigned int KWAV_String_Length(const char *string);
char *KWAV_String_Copy(char *dest, const char *src);
/* Stops after n characters or after copying the terminator; never pads and
 * leaves dest unterminated when n characters came before the terminator. */
char *KWAV_String_CopyN(char *dest, const char *src, unsigned int n);
char *KWAV_String_Append(char *dest, const char *src);
/* n = 0: nothing. Else at most n characters and always a terminator (up to
 * n + 1 characters written behind the old end). */
char *KWAV_String_AppendN(char *dest, const char *src, unsigned int n);
char  KWAV_String_ToLowerChar(char c);
char *KWAV_String_ToUpper(char *string);
char *KWAV_String_ToLower(char *string);
int   KWAV_String_Compare(const char *a, const char *b);
/* n of at least 1 (0 answers 0). */
int   KWAV_String_CompareN(const char *a, const char *b, unsigned int n);
int   KWAV_String_CompareNoCase(const char *a, const char *b);
int   KWAV_String_CompareNoCaseN(const char *a, const char *b, unsigned int n);
/* Null for the character 0 and when absent. */
char *KWAV_String_FindChar(const char *string, char c);
/* An empty pattern finds the string itself. */
char *KWAV_String_Find(const char *string, const char *pattern);
/* n bytes, terminators not special: 0, or the signed difference of the
 * first differing bytes. */
int   KWAV_String_CompareBytes(const void *a, const void *b, unsigned int n);
/* Correct for overlapping ranges. */
void *KWAV_String_MoveBytes(void *dest, const void *src, unsigned int n);
/* New pool memory of length + 1 bytes. */
char *KWAV_String_Duplicate(const char *string);
/* Skips blanks, tabs and line feeds (not carriage returns). */
char *KWAV_String_SkipWhitespace(const char *string);
/* Positional sum from the end, no sign, no character check; null gives 0. */
unsigned int KWAV_String_ParseDecimal(const char *string);
/* x16 per character, hex digits add their value, others add nothing; null gives 0. */
unsigned int KWAV_String_ParseHex(const char *string);
/* Always terminated, truncated at size - 1 characters; size 0 writes nothing. */
void KWAV_String_Format(char *dest, unsigned int size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void KWAV_String_FormatV(char *dest, unsigned int size, const char *format, va_list args);

/* ---- 16-bit --------------------------------------------------------------- */
unsigned int KWAV_StringW_Length(const char16_t *string);
char16_t *KWAV_StringW_Copy(char16_t *dest, const char16_t *src);
char16_t *KWAV_StringW_CopyN(char16_t *dest, const char16_t *src, unsigned int n);
char16_t *KWAV_StringW_Append(char16_t *dest, const char16_t *src);
char16_t *KWAV_StringW_AppendN(char16_t *dest, const char16_t *src, unsigned int n);
char16_t  KWAV_StringW_ToLowerChar(char16_t c);
char16_t *KWAV_StringW_ToUpper(char16_t *string);
char16_t *KWAV_StringW_ToLower(char16_t *string);
int       KWAV_StringW_Compare(const char16_t *a, const char16_t *b);
int       KWAV_StringW_CompareN(const char16_t *a, const char16_t *b, unsigned int n);
int       KWAV_StringW_CompareNoCase(const char16_t *a, const char16_t *b);
int       KWAV_StringW_CompareNoCaseN(const char16_t *a, const char16_t *b, unsigned int n);
char16_t *KWAV_StringW_FindChar(const char16_t *string, char16_t c);
char16_t *KWAV_StringW_Find(const char16_t *string, const char16_t *pattern);
/* New pool memory of 2 x length + 2 bytes. */
char16_t *KWAV_StringW_Duplicate(const char16_t *string);
char16_t *KWAV_StringW_SkipWhitespace(const char16_t *string);
unsigned int KWAV_StringW_ParseDecimal(const char16_t *string);
/* In place: each character becomes its low byte, packed from the start, then
 * an 8-bit terminator. Returns the buffer as 8-bit text; null gives null. */
char *KWAV_StringW_ToNarrow(char16_t *buffer);
/* In place: the 8-bit string in buffer becomes 16-bit (high bytes 0). Null
 * for a null buffer or when (length + 1) x 2 exceeds capacity (in bytes). */
char16_t *KWAV_StringW_FromNarrow(void *buffer, unsigned int capacity);

#pragma GCC visibility pop
#endif

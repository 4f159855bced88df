/* File slots: a place where a reader on one thread publishes the File it is
 * reading so that another thread may cancel that read.
 *
 * The reader publishes the file after opening it and clears the slot BEFORE
 * it closes the file; the canceller reads and cancels under the same lock.
 * So a cancel always reaches a file that is still open, never one that was
 * closed or freed meanwhile. A null slot pointer is allowed everywhere and
 * does nothing. */
#ifndef KWAV_FILESLOT_H
#define KWAV_FILESLOT_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include "kwav_errors.h"

namespace KWAV
{

class File;

void FileSlot_Publish(File **slot, File *file);
void FileSlot_Clear(File **slot);
/* Cancels the published file's read, when there is one. */
KWAV_RESULT FileSlot_Cancel(File **slot);
/* What the slot holds now (a snapshot, for tests and logs). */
File *FileSlot_Peek(File **slot);

} // namespace KWAV

#pragma GCC visibility pop
#endif

/* Metadata: the list of tags a file publishes (the title of a web stream,
 * the table of contents of a CD): named, typed blocks of data that the file
 * adds or updates, and that a reader fetches by name and/or index. Each tag
 * remembers whether it was set since it was last fetched.
 *
 *     Metadata tags;                                 // held by value in a file
 *     tags.addTag(4, "TITLE", "Song", 5, 3, true);   // unique: updated in place
 *     TagInfo info;
 *     if (tags.getTag(nullptr, -1, &info) == KWAV_OK) ... // first updated tag
 *
 * TagInfo pointers belong to the tag and last until its next update. The
 * list takes no lock: produce and fetch on one thread, or lock outside. */
#ifndef KWAV_METADATA_H
#define KWAV_METADATA_H

#include "kwav_errors.h"
#include "kwav_linkedlist.h"

namespace KWAV
{

/* Tag types and data types that the runtime produces. */
constexpr unsigned int KWAV_TAGTYPE_SHOUTCAST = 4;  /* "icy-" headers, stream titles */
constexpr unsigned int KWAV_TAGTYPE_ICECAST   = 5;  /* "ice-" headers */
constexpr unsigned int KWAV_TAGTYPE_CDINFO    = 9;  /* a CD's table of contents */
constexpr unsigned int KWAV_TAGDATATYPE_STRING       = 3; /* 8-bit, one terminator byte added */
constexpr unsigned int KWAV_TAGDATATYPE_STRING_UTF16 = 4; /* 16-bit, two terminator bytes added */
constexpr unsigned int KWAV_TAGDATATYPE_STRING_UTF16BE = 5;
constexpr unsigned int KWAV_TAGDATATYPE_CDTOC        = 7;

struct TagInfo
{
    unsigned int type;
    unsigned int dataType;
    const char  *name;
    const void  *data;
    unsigned int dataLength;
    bool         updated; /* as it was before the fetch */
};

class TagNode : public LinkedListNode
{
public:
    TagNode();
    virtual ~TagNode();
    /* Copies name and data (string data gets its terminator); 43 when a
     * copy cannot be allocated (the tag then holds nothing). */
    KWAV_RESULT init(unsigned int type, const char *name, const void *data, unsigned int length,
                     unsigned int datatype);
    /* Replaces the data; 43 when the new copy cannot be allocated, and the
     * tag then keeps its old data. */
    KWAV_RESULT update(const void *data, unsigned int length);
    /* Frees name, data and the tag (allocated from the pool, unlinked). */
    KWAV_RESULT release();

    unsigned int mType;
    unsigned int mDataType;
    char        *mName;
    void        *mData;
    unsigned int mDataLength;
    bool         mUpdated;
    bool         mUnique;

protected:
    void freeContents();
};

class Metadata : public TagNode
{
public:
    Metadata();
    /* Releases the tags still in the list. */
    virtual ~Metadata();
    /* A list of its own allocation, freed by release. */
    static Metadata *create();

    KWAV_RESULT addTag(unsigned int type, const char *name, const void *data, unsigned int length,
                       unsigned int datatype, bool unique);
    KWAV_RESULT addTagNode(TagNode *tag);
    /* Moves every tag of other into this list. */
    KWAV_RESULT add(Metadata *other);
    KWAV_RESULT getNumTags(int *numtags, int *numtagsupdated);
    /* index < 0 asks for the first updated tag (of that name); 76 when no
     * tag qualifies (info untouched). Clears the tag's updated flag. */
    KWAV_RESULT getTag(const char *name, int index, TagInfo *info);
    /* Releases every tag; frees the list itself only when create made it. */
    KWAV_RESULT release();

private:
    void releaseTags();
    bool mOwnAllocation;
};

} // namespace KWAV

#endif

// Metadata: tag list with unique updates and changed-since-fetch flags.
#define KWAV_SOURCE "kwav_metadata"

#include "kwav_metadata.h"

#include <string.h>

#include "kwav_memory.h"
#include "kwav_string.h"

namespace KWAV
{

// A new node holds no memory, so release() is valid on it even when init() never ran or stopped
// halfway.
TagNode::TagNode()
    : mType(0), mDataType(0), mName(nullptr), mData(nullptr), mDataLength(0), mUpdated(true), mUnique(false)
{
}

TagNode::~TagNode() {}

// Nulling the pointers lets this run again without a double free, since freeing null does nothing.
// The destructor frees nothing, so this has to run before the node is deleted.
void TagNode::freeContents()
{
    KWAV_Memory_Free(mName);
    KWAV_Memory_Free(mData);
    mName = nullptr;
    mData = nullptr;
    mDataLength = 0;
}

// Expects a fresh node, because mName and mData are overwritten without being freed. After a
// failure the name may already be allocated, so the caller must still release() the node.
KWAV_RESULT TagNode::init(unsigned int type, const char *name, const void *data, unsigned int length,
                          unsigned int datatype)
{
    mName = KWAV_String_Duplicate(name ? name : "");
    if (!mName)
        return KWAV_ERR_OUT_OF_MEMORY;
    // Summed in 64 bits so that a length of 0xFFFFFFFF plus a terminator becomes 0x100000000 and
    // is refused below instead of wrapping to 0.
    uint64_t size = length;
    if (datatype == KWAV_TAGDATATYPE_STRING)
        size += 1;
    else if (datatype == KWAV_TAGDATATYPE_STRING_UTF16 || datatype == KWAV_TAGDATATYPE_STRING_UTF16BE)
        size += 2;
    if (size > 0xFFFFFFFFu)
        return KWAV_ERR_BAD_ARGUMENT;
    // The zeroed block supplies the terminator: a 3-byte string gets 4 bytes, the last staying 0.
    // Empty data still gets one byte, so mData is non-null after success.
    mData = KWAV_Memory_Calloc(size ? size : 1);
    if (!mData)
        return KWAV_ERR_OUT_OF_MEMORY;
    if (length && data)
        memcpy(mData, data, length);
    // Counts the terminator too, so this can exceed the length passed in.
    mDataLength = (unsigned int)size;
    mType = type;
    mDataType = datatype;
    mUpdated = true;
    mUnique = false;
    return KWAV_OK;
}

KWAV_RESULT TagNode::update(const void *data, unsigned int length)
{
    if (length == mDataLength && mData && (length == 0 || (data && memcmp(data, mData, length) == 0)))
    {
        // Identical data keeps its buffer but still counts as an update for the next fetch.
        mUpdated = true;
        return KWAV_OK;
    }
    // The new copy first: a failed allocation keeps the old data.
    void *copy = KWAV_Memory_Alloc(length ? length : 1);
    if (!copy)
        return KWAV_ERR_OUT_OF_MEMORY;
    if (length && data)
        memcpy(copy, data, length);
    // Freed only after the copy is filled, so data may point into the old buffer.
    KWAV_Memory_Free(mData);
    mData = copy;
    mDataLength = length;
    mUpdated = true;
    return KWAV_OK;
}

// The node must be out of any list first; callers unlink it or never linked it.
KWAV_RESULT TagNode::release()
{
    freeContents();
    KWAV_Memory_Delete(this);
    return KWAV_OK;
}

Metadata::Metadata() : mOwnAllocation(false) {}

Metadata::~Metadata() { releaseTags(); }

Metadata *Metadata::create()
{
    Metadata *metadata = KWAV_Memory_New(Metadata);
    if (metadata)
        metadata->mOwnAllocation = true;
    return metadata;
}

// The Metadata object is itself the head of a circular list, so inserting before it appends at the
// tail. The list takes ownership of the node.
KWAV_RESULT Metadata::addTagNode(TagNode *tag)
{
    tag->addBefore(this);
    return KWAV_OK;
}

KWAV_RESULT Metadata::addTag(unsigned int type, const char *name, const void *data, unsigned int length,
                             unsigned int datatype, bool unique)
{
    TagNode *found = nullptr;
    if (unique)
        for (LinkedListNode *node = getNext(); node != this; node = node->getNext())
        {
            TagNode *tag = static_cast<TagNode *>(node);
            if (tag->mType == type && KWAV_String_Compare(tag->mName, name ? name : "") == 0)
            {
                found = tag;
                break;
            }
        }
    if (found)
    {
        KWAV_RESULT result = found->update(data, length);
        if (result != KWAV_OK)
            return result;
    }
    else
    {
        found = KWAV_Memory_New(TagNode);
        if (!found)
            return KWAV_ERR_OUT_OF_MEMORY;
        KWAV_RESULT result = found->init(type, name, data, length, datatype);
        if (result != KWAV_OK)
        {
            // Not linked yet, so releasing it leaves the list untouched.
            found->release();
            return result;
        }
        addTagNode(found);
    }
    // Set last because init() clears the flag. A tag first added as non-unique becomes unique here
    // when a unique add finds it.
    if (unique)
        found->mUnique = true;
    return KWAV_OK;
}

// Moves the tags rather than copying them, leaving other empty. Merging a list into itself returns
// early, since moving nodes to its own tail might never reach the end.
KWAV_RESULT Metadata::add(Metadata *other)
{
    if (!other || other == this)
        return KWAV_OK;
    for (LinkedListNode *node = other->getNext(); node != other;)
    {
        // Read before the node is unlinked and possibly deleted.
        LinkedListNode *next = node->getNext();
        TagNode *tag = static_cast<TagNode *>(node);
        tag->removeNode();
        TagNode *match = nullptr;
        if (tag->mUnique)
            for (LinkedListNode *mine = getNext(); mine != this; mine = mine->getNext())
                if (KWAV_String_Compare(static_cast<TagNode *>(mine)->mName, tag->mName) == 0)
                {
                    match = static_cast<TagNode *>(mine);
                    break;
                }
        // When the update cannot be allocated the moved tag takes the old
        // one's place, so neither version is lost.
        if (match && match->update(tag->mData, tag->mDataLength) == KWAV_OK)
            tag->release();
        else
            addTagNode(tag);
        node = next;
    }
    return KWAV_OK;
}

// Either pointer may be null. Counting leaves the updated flags as they are.
KWAV_RESULT Metadata::getNumTags(int *numtags, int *numtagsupdated)
{
    int all = 0, updated = 0;
    for (LinkedListNode *node = getNext(); node != this; node = node->getNext())
    {
        ++all;
        if (static_cast<TagNode *>(node)->mUpdated)
            ++updated;
    }
    if (numtags)
        *numtags = all;
    if (numtagsupdated)
        *numtagsupdated = updated;
    return KWAV_OK;
}

// A negative index picks the first tag still marked updated, and each fetch clears that mark, so
// repeated calls with -1 walk through the changed tags until KWAV_ERR_NO_SUCH_TAG. The name and
// data pointers in info belong to the node and last only until its data is replaced or it is
// released.
KWAV_RESULT Metadata::getTag(const char *name, int index, TagInfo *info)
{
    if (!info)
        return KWAV_ERR_BAD_ARGUMENT;
    TagNode *found = nullptr;
    int seen = 0;
    for (LinkedListNode *node = getNext(); node != this && !found; node = node->getNext())
    {
        TagNode *tag = static_cast<TagNode *>(node);
        if (name && KWAV_String_Compare(tag->mName, name) != 0)
            continue;
        // The index counts only tags that passed the name filter: for names A, B, A, asking for
        // "A" with index 1 skips B and finds the third tag.
        if (index < 0 ? tag->mUpdated : seen++ == index)
            found = tag;
    }
    if (!found)
        return KWAV_ERR_NO_SUCH_TAG;
    info->type = found->mType;
    info->dataType = found->mDataType;
    info->name = found->mName;
    info->data = found->mData;
    info->dataLength = found->mDataLength;
    // Reported before it is cleared, so the caller sees whether the tag had changed since its last
    // fetch.
    info->updated = found->mUpdated;
    found->mUpdated = false;
    return KWAV_OK;
}

// Leaves an empty list that can be filled again, so running it twice, as release() and then the
// destructor do, is harmless.
void Metadata::releaseTags()
{
    for (LinkedListNode *node = getNext(); node != this;)
    {
        LinkedListNode *next = node->getNext();
        node->removeNode();
        static_cast<TagNode *>(node)->release();
        node = next;
    }
}

KWAV_RESULT Metadata::release()
{
    releaseTags();
    // A list held inside a file is not pool memory of its own.
    if (mOwnAllocation)
        KWAV_Memory_Delete(this);
    return KWAV_OK;
}

} // namespace KWAV

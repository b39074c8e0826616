// A list that owns its values: each is a CQVSharedString allocated with new, handed over by
// whoever adds it, and deleted by the list when its node is removed or the list is cleared or
// destroyed.
#ifndef COMMON_STRING_LIST_H
#define COMMON_STRING_LIST_H

#include "common/shared_string.h"
#include "common/simple_list.h"

class CQVStringList : public CQVSimpleList {
public:
    CQVStringList() = default;
    // Deletes every string, then the base frees the nodes.
    ~CQVStringList() override;

    // Delete the strings of the removed nodes, then remove them as the base does.
    void RemoveAll() override;
    QVPOSITION RemoveAt(QVPOSITION position) override;
    // Removes through RemoveAt and answers an iterator at its result, so erasing the last
    // node answers the node before it.
    QVListIterator IterErase(QVListIterator it) override;

    // Removes the last node and deletes its string; an empty list is left alone.
    void RemoveTail();

    // The position's string; the position moves to the next node.
    CQVSharedString* GetNextString(QVPOSITION& position) const {
        return static_cast<CQVSharedString*>(GetNext(position));
    }
    CQVSharedString* GetStringAt(QVPOSITION position) const {
        return static_cast<CQVSharedString*>(GetAt(position));
    }

private:
    void DeleteStrings();
};

#endif  // COMMON_STRING_LIST_H

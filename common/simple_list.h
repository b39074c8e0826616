// A doubly linked list of untyped pointer-sized values. The list allocates and frees its
// nodes and never interprets the values. A node removed is kept for the next insertion
// (up to kMaxSpareNodes of them), so that a list that values pass through, such as a queue,
// costs no allocation per value. A position is a node pointer (null: no position)
// and stays valid until its node is removed; a position must belong to the list it is used
// with, which nothing checks.
#ifndef COMMON_SIMPLE_LIST_H
#define COMMON_SIMPLE_LIST_H

#include <cstdint>

struct QVListNode {
    QVListNode* prev;
    QVListNode* next;
    void* value;
};

typedef QVListNode* QVPOSITION;

class CQVSimpleList;

// A list and a position in it; the end iterator has a null position.
struct QVListIterator {
    CQVSimpleList* list;
    QVPOSITION position;
};

class CQVSimpleList {
public:
    // Negative when a should come before b, positive when after, zero when equal.
    typedef int (*CompareFunction)(void* a, void* b);

    static constexpr int32_t kMaxSpareNodes = 64;

    CQVSimpleList() = default;
    CQVSimpleList(const CQVSimpleList&) = delete;
    CQVSimpleList& operator=(const CQVSimpleList&) = delete;
    // Frees every node, the spare ones too.
    virtual ~CQVSimpleList();

    // True when the head, tail and count agree with each other.
    virtual bool CheckConsistency() const;
    // Removes every node.
    virtual void RemoveAll();
    // Removes the iterator's node (through RemoveAt) and answers an iterator at the node that
    // followed it; the end iterator removes nothing and is answered as it is.
    virtual QVListIterator IterErase(QVListIterator it);
    // Removes the node and answers the node that followed it, or the one before it when it
    // was the tail; null for a null position or when the list is now empty.
    virtual QVPOSITION RemoveAt(QVPOSITION position);
    // InsertBefore at the iterator's position (the end iterator inserts at the front).
    virtual QVListIterator IterInsertBefore(QVListIterator it, void* value);
    // A new node before position (null: before the head). Answers the node, or null with the
    // list unchanged when it cannot be allocated.
    virtual QVPOSITION InsertBefore(QVPOSITION position, void* value);
    // InsertAfter at the iterator's position (the end iterator appends).
    virtual QVListIterator IterInsertAfter(QVListIterator it, void* value);
    // A new node after position (null: after the tail). Answers the node, or null with the
    // list unchanged when it cannot be allocated.
    virtual QVPOSITION InsertAfter(QVPOSITION position, void* value);
    // The first node from start (null: the head) on whose value is value; null when none.
    virtual QVPOSITION Find(void* value, QVPOSITION start) const;
    virtual void DoNothing();

    // The position's value; the position moves to the next node.
    void*& GetNext(QVPOSITION& position) const;
    void*& GetAt(QVPOSITION position) const;
    // As RemoveAt for a node that exists, without the null test and without any deletion of
    // the value by a derived list.
    QVPOSITION RemoveNode(QVPOSITION node);
    // Selection sort by exchanging values; nodes and positions stay where they are. Equal
    // values keep their order relative to the chosen node.
    void Sort(CompareFunction compare, bool descending);

    int32_t GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }
    QVPOSITION GetHeadPosition() const { return m_pHead; }
    QVPOSITION GetTailPosition() const { return m_pTail; }
    // Shorthands of InsertBefore(null) and InsertAfter(null).
    QVPOSITION AddHead(void* value) { return InsertBefore(nullptr, value); }
    QVPOSITION AddTail(void* value) { return InsertAfter(nullptr, value); }

protected:
    int32_t m_nCount = 0;
    QVListNode* m_pHead = nullptr;
    QVListNode* m_pTail = nullptr;

private:
    void FreeNodes();
    // A node for an insertion: a spare one, or a new one (null when it cannot be allocated).
    QVListNode* TakeNode();
    // Keeps a removed node as a spare, or frees it.
    void PutNode(QVListNode* node);

    QVListNode* m_pSpare = nullptr;  // chained through next
    int32_t m_nSpare = 0;
};

#endif  // COMMON_SIMPLE_LIST_H

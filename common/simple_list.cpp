/*
 * Keeps untyped pointers in a doubly linked list whose positions are the node addresses
 * themselves. Single removals pass their node to a bounded spare chain, linked through next alone,
 * and insertions draw from that chain before allocating. Emptying the whole list deletes its nodes
 * instead. The values are not owned: nodes come and go without the pointed-to objects being
 * touched.
 */
#include "common/simple_list.h"

CQVSimpleList::~CQVSimpleList() {
    FreeNodes();
    while (m_pSpare != nullptr) {
        QVListNode* next = m_pSpare->next;
        delete m_pSpare;
        m_pSpare = next;
    }
    m_nSpare = 0;
}

// A reused node still carries its old value and links, so the caller must set value, next and
// prev.
QVListNode* CQVSimpleList::TakeNode() {
    QVListNode* node = m_pSpare;
    if (node == nullptr) return new QVListNode;
    m_pSpare = node->next;
    --m_nSpare;
    return node;
}

void CQVSimpleList::PutNode(QVListNode* node) {
    if (m_nSpare == kMaxSpareNodes) {
        delete node;
        return;
    }
    node->next = m_pSpare;
    m_pSpare = node;
    ++m_nSpare;
}

void CQVSimpleList::FreeNodes() {
    QVListNode* node = m_pHead;
    while (node != nullptr) {
        QVListNode* next = node->next;
        delete node;
        --m_nCount;
        node = next;
    }
    m_pHead = nullptr;
    m_pTail = nullptr;
}

// Compares only the ends and the count and does not walk the chain: a count of 5 over three nodes
// passes.
bool CQVSimpleList::CheckConsistency() const {
    if (m_pHead != nullptr && m_pTail == nullptr) return false;
    if (m_pHead == nullptr && (m_pTail != nullptr || m_nCount != 0)) return false;
    if (m_nCount == 1 && m_pHead != m_pTail) return false;
    return m_nCount >= 0;
}

void CQVSimpleList::RemoveAll() {
    FreeNodes();
}

// Yields a null position after erasing the last node, where RemoveAt would step back to the
// previous one.
QVListIterator CQVSimpleList::IterErase(QVListIterator it) {
    if (it.position == nullptr) return QVListIterator{this, nullptr};
    QVPOSITION next = it.position->next;
    RemoveAt(it.position);
    return QVListIterator{this, next};
}

QVPOSITION CQVSimpleList::RemoveAt(QVPOSITION position) {
    if (position == nullptr) return nullptr;
    return RemoveNode(position);
}

// In a list A, B, C, removing B returns C, but removing C returns B; only removing the sole node
// returns null. A forward loop cannot take null as its end mark here.
QVPOSITION CQVSimpleList::RemoveNode(QVPOSITION node) {
    QVListNode* prev = node->prev;
    QVListNode* next = node->next;
    if (prev != nullptr) {
        prev->next = next;
    } else {
        m_pHead = next;
    }
    if (next != nullptr) {
        next->prev = prev;
    } else {
        m_pTail = prev;
    }
    // The neighbours were copied out first because this call overwrites next or deletes the node.
    PutNode(node);
    --m_nCount;
    return next != nullptr ? next : prev;
}

QVListIterator CQVSimpleList::IterInsertBefore(QVListIterator it, void* value) {
    return QVListIterator{this, InsertBefore(it.position, value)};
}

// A null position means the head, so an iterator without a position inserts at the front, not at
// the end.
QVPOSITION CQVSimpleList::InsertBefore(QVPOSITION position, void* value) {
    QVListNode* node = TakeNode();
    if (node == nullptr) return nullptr;
    QVListNode* before = position != nullptr ? position : m_pHead;
    node->value = value;
    node->next = before;
    if (before == nullptr) {  // empty list
        node->prev = nullptr;
        m_pHead = node;
        m_pTail = node;
    } else {
        node->prev = before->prev;
        if (before->prev != nullptr) {
            before->prev->next = node;
        } else {
            m_pHead = node;
        }
        before->prev = node;
    }
    ++m_nCount;
    return node;
}

QVListIterator CQVSimpleList::IterInsertAfter(QVListIterator it, void* value) {
    return QVListIterator{this, InsertAfter(it.position, value)};
}

// A null position means the tail, which makes this the way to append.
QVPOSITION CQVSimpleList::InsertAfter(QVPOSITION position, void* value) {
    QVListNode* node = TakeNode();
    if (node == nullptr) return nullptr;
    QVListNode* after = position != nullptr ? position : m_pTail;
    node->value = value;
    node->prev = after;
    if (after == nullptr) {  // empty list
        node->next = nullptr;
        m_pHead = node;
        m_pTail = node;
    } else {
        node->next = after->next;
        if (after->next != nullptr) {
            after->next->prev = node;
        } else {
            m_pTail = node;
        }
        after->next = node;
    }
    ++m_nCount;
    return node;
}

// Compares addresses, not contents, and tests start itself. To continue after a match, pass the
// node following it; a null start begins again at the head.
QVPOSITION CQVSimpleList::Find(void* value, QVPOSITION start) const {
    for (QVListNode* node = start != nullptr ? start : m_pHead; node != nullptr;
         node = node->next) {
        if (node->value == value) return node;
    }
    return nullptr;
}

void CQVSimpleList::DoNothing() {}

// The position must not be null. It moves on before the value is returned, so the node just
// visited may be removed, and it becomes null after the last node.
void*& CQVSimpleList::GetNext(QVPOSITION& position) const {
    QVListNode* node = position;
    position = node->next;
    return node->value;
}

void*& CQVSimpleList::GetAt(QVPOSITION position) const {
    return position->value;
}

// Selection sort that swaps values and leaves the nodes linked as they were, so a held position
// may show another value afterwards. Ascending, 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3. Equal
// values can change order.
void CQVSimpleList::Sort(CompareFunction compare, bool descending) {
    if (compare == nullptr) return;
    for (QVListNode* current = m_pHead; current != nullptr; current = current->next) {
        QVListNode* chosen = current;
        for (QVListNode* later = current->next; later != nullptr; later = later->next) {
            int order = compare(later->value, chosen->value);
            if (descending ? order > 0 : order < 0) chosen = later;
        }
        if (chosen != current) {
            void* value = current->value;
            current->value = chosen->value;
            chosen->value = value;
        }
    }
}

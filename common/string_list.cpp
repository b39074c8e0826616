/*
 * Deletes the owned strings before the base frees their nodes, since the base treats values as
 * plain pointers and would drop them without a delete.
 */
#include "common/string_list.h"

CQVStringList::~CQVStringList() {
    DeleteStrings();
}

void CQVStringList::DeleteStrings() {
    for (QVListNode* node = m_pHead; node != nullptr; node = node->next) {
        delete static_cast<CQVSharedString*>(node->value);
        // The node stays linked here, so the null makes a later pass over it delete nothing.
        node->value = nullptr;
    }
}

void CQVStringList::RemoveAll() {
    DeleteStrings();
    CQVSimpleList::RemoveAll();
}

QVPOSITION CQVStringList::RemoveAt(QVPOSITION position) {
    if (position == nullptr) return nullptr;
    delete static_cast<CQVSharedString*>(position->value);
    position->value = nullptr;
    return CQVSimpleList::RemoveAt(position);
}

QVListIterator CQVStringList::IterErase(QVListIterator it) {
    if (it.position == nullptr) return QVListIterator{this, nullptr};
    return QVListIterator{this, RemoveAt(it.position)};
}

void CQVStringList::RemoveTail() {
    if (m_pTail != nullptr) RemoveAt(m_pTail);
}

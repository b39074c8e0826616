/*
 * Checks a doubly linked list of untyped pointers, and a string list that deletes the strings it
 * holds. A position is a pointer to a node; null means there is no node or, for an insertion,
 * picks the head or the tail. The plain list mostly holds numbers cast to pointers, and ExpectList
 * checks its whole state after a change. The string tests count living strings, since the removal
 * methods differ in who owns the string afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/simple_list.h"
#include "common/string_list.h"

namespace {

// The list only stores pointer-sized values, so a number can take the place of an address as long
// as nothing dereferences it. N turns it back.
void* V(intptr_t n) {
    return reinterpret_cast<void*>(n);
}
intptr_t N(void* v) {
    return reinterpret_cast<intptr_t>(v);
}

std::vector<intptr_t> Values(const CQVSimpleList& list) {
    std::vector<intptr_t> out;
    // GetNext answers the value at pos and moves pos on, so the loop has no step of its own.
    for (QVPOSITION pos = list.GetHeadPosition(); pos != nullptr;)
        out.push_back(N(list.GetNext(pos)));
    return out;
}

// Values read from the tail back, which checks the prev links.
std::vector<intptr_t> ValuesBackwards(const CQVSimpleList& list) {
    std::vector<intptr_t> out;
    for (QVPOSITION pos = list.GetTailPosition(); pos != nullptr; pos = pos->prev) {
        // Inserting at the front restores head-to-tail order, so both walks compare with the same
        // expected values.
        out.insert(out.begin(), N(list.GetAt(pos)));
    }
    return out;
}

// Both directions are compared because a wrong prev link would not show in a forward walk.
void ExpectList(const CQVSimpleList& list, const std::vector<intptr_t>& expected) {
    EXPECT_TRUE(list.CheckConsistency());
    EXPECT_EQ(list.GetCount(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Values(list), expected);
    EXPECT_EQ(ValuesBackwards(list), expected);
}

int CompareNumbers(void* a, void* b) {
    // Comparing avoids the overflow and the narrowing to int that a subtraction of intptr_t could
    // bring.
    return N(a) < N(b) ? -1 : (N(a) > N(b) ? 1 : 0);
}

TEST(SimpleList, InsertsAtPositionsAndEnds) {
    CQVSimpleList list;
    ExpectList(list, {});
    QVPOSITION two = list.InsertAfter(nullptr, V(2));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(list.GetHeadPosition(), two);
    EXPECT_EQ(list.GetTailPosition(), two);
    list.InsertBefore(nullptr, V(0));  // before the head
    list.InsertAfter(nullptr, V(4));   // after the tail
    list.InsertBefore(two, V(1));
    QVPOSITION three = list.InsertAfter(two, V(3));
    ExpectList(list, {0, 1, 2, 3, 4});
    EXPECT_EQ(N(list.GetAt(three)), 3);
    list.InsertBefore(list.GetHeadPosition(), V(-1));
    list.InsertAfter(list.GetTailPosition(), V(5));
    ExpectList(list, {-1, 0, 1, 2, 3, 4, 5});
}

// After the tail is removed, the answer lies before the removed node, so a loop that goes on from
// it meets a node it has already passed.
TEST(SimpleList, RemoveAtAnswersTheFollowingOrElseThePrecedingNode) {
    CQVSimpleList list;
    QVPOSITION a = list.AddTail(V(1));
    QVPOSITION b = list.AddTail(V(2));
    QVPOSITION c = list.AddTail(V(3));
    EXPECT_EQ(list.RemoveAt(nullptr), nullptr);
    ExpectList(list, {1, 2, 3});
    EXPECT_EQ(list.RemoveAt(b), c);  // middle: the following node
    ExpectList(list, {1, 3});
    EXPECT_EQ(list.RemoveAt(c), a);  // tail: the node before it
    ExpectList(list, {1});
    EXPECT_EQ(list.RemoveAt(a), nullptr);  // the only node
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    ExpectList(list, {});
}

TEST(SimpleList, RemovingTheHeadMovesTheHead) {
    CQVSimpleList list;
    QVPOSITION a = list.AddTail(V(1));
    QVPOSITION b = list.AddTail(V(2));
    EXPECT_EQ(list.RemoveNode(a), b);
    EXPECT_EQ(list.GetHeadPosition(), b);
    // A prev link left in place would point at the removed node.
    EXPECT_EQ(b->prev, nullptr);
    ExpectList(list, {2});
}

TEST(SimpleList, IteratorsEraseAndInsert) {
    CQVSimpleList list;
    QVListIterator end{&list, nullptr};
    QVListIterator first = list.IterInsertAfter(end, V(2));  // the end iterator appends
    list.IterInsertAfter(end, V(3));
    QVListIterator front = list.IterInsertBefore(end, V(1));  // ... or inserts at the front
    ExpectList(list, {1, 2, 3});
    EXPECT_EQ(front.list, &list);
    EXPECT_EQ(N(list.GetAt(front.position)), 1);

    QVListIterator next = list.IterErase(first);
    EXPECT_EQ(N(list.GetAt(next.position)), 3);
    ExpectList(list, {1, 3});
    // RemoveAt would answer the node before it here.
    QVListIterator past = list.IterErase(next);  // the last node: the end iterator
    EXPECT_EQ(past.position, nullptr);
    ExpectList(list, {1});
    QVListIterator none = list.IterErase(end);
    EXPECT_EQ(none.position, nullptr);
    ExpectList(list, {1});
}

TEST(SimpleList, FindStartsAtTheGivenPosition) {
    CQVSimpleList list;
    QVPOSITION a = list.AddTail(V(7));
    list.AddTail(V(8));
    QVPOSITION c = list.AddTail(V(7));
    EXPECT_EQ(list.Find(V(7), nullptr), a);
    // The start node itself is searched, so looking for the next match begins at a->next. The
    // search doesn't wrap: from c, the 8 before it isn't found.
    EXPECT_EQ(list.Find(V(7), a->next), c);
    EXPECT_EQ(list.Find(V(9), nullptr), nullptr);
    EXPECT_EQ(list.Find(V(8), c), nullptr);
}

TEST(SimpleList, SortExchangesValuesAndKeepsNodes) {
    CQVSimpleList list;
    QVPOSITION a = list.AddTail(V(3));
    QVPOSITION b = list.AddTail(V(1));
    QVPOSITION c = list.AddTail(V(2));
    // Position a read 3 before and reads 1 now, so a position kept across Sort may lead to another
    // value.
    list.Sort(CompareNumbers, false);
    ExpectList(list, {1, 2, 3});
    EXPECT_EQ(list.GetHeadPosition(), a);  // the nodes stay, the values move
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    list.Sort(CompareNumbers, true);
    ExpectList(list, {3, 2, 1});
}

// The comparison sees only key; tag tells equal keys apart afterwards.
struct Keyed {
    int key;
    char tag;
};

int CompareKeys(void* a, void* b) {
    return static_cast<Keyed*>(a)->key - static_cast<Keyed*>(b)->key;
}

TEST(SimpleList, SortKeepsTheEarlierOfEqualValuesChosen) {
    Keyed items[] = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
    CQVSimpleList list;
    for (Keyed& item : items) list.AddTail(&item);
    // The sort isn't stable: one that kept equal keys in input order would give bdac.
    list.Sort(CompareKeys, false);
    std::string order;
    for (QVPOSITION pos = list.GetHeadPosition(); pos != nullptr;) {
        order += static_cast<Keyed*>(list.GetNext(pos))->tag;
    }
    // Pass 1 chooses b over the later d and exchanges it with a: b a c d. Pass 2 chooses d
    // and exchanges it with a: b d c a. Pass 3 keeps c before the equal a.
    EXPECT_EQ(order, "bdca");
}

TEST(SimpleList, RemoveAllEmptiesAndTheListStaysUsable) {
    CQVSimpleList list;
    for (int i = 0; i < 5; ++i) list.AddTail(V(i));
    list.RemoveAll();
    ExpectList(list, {});
    list.AddHead(V(9));
    ExpectList(list, {9});
}

TEST(SimpleList, CheckConsistencyFindsBrokenLinks) {
    struct Broken : CQVSimpleList {
        void SetCount(int32_t n) { m_nCount = n; }
    };
    Broken list;
    EXPECT_TRUE(list.CheckConsistency());
    list.SetCount(1);  // no head but a count
    EXPECT_FALSE(list.CheckConsistency());
    list.SetCount(0);
    list.AddTail(V(1));
    list.AddTail(V(2));
    list.SetCount(1);  // a count of 1 with head != tail
    EXPECT_FALSE(list.CheckConsistency());
    list.SetCount(-1);
    EXPECT_FALSE(list.CheckConsistency());
    // The true count passes again, so the failures came from the count alone.
    list.SetCount(2);
    EXPECT_TRUE(list.CheckConsistency());
}

// String list: the list owns its strings. Each test string shares one buffer with a
// witness, so the witness's share count shows how many of them are still alive.
class StringListTest : public testing::Test {
protected:
    CQVSharedString m_witness{"shared"};
    // The caller owns the new string until it is added to a list.
    CQVSharedString* NewString() { return new CQVSharedString(m_witness); }
    // The witness holds one share itself, which is taken off.
    int32_t Alive() const { return m_witness.GetShareCount() - 1; }
};

TEST_F(StringListTest, DestroyingTheListDestroysEachStringOnce) {
    {
        CQVStringList list;
        for (int i = 0; i < 3; ++i) list.AddTail(NewString());
        EXPECT_EQ(Alive(), 3);
    }
    // A missed string would leave the number above 0, and one destroyed twice could take away the
    // witness's own share.
    EXPECT_EQ(Alive(), 0);
    EXPECT_STREQ(m_witness.GetText(), "shared");
}

TEST_F(StringListTest, RemovalsDestroyTheirStrings) {
    CQVStringList list;
    QVPOSITION a = list.AddTail(NewString());
    QVPOSITION b = list.AddTail(NewString());
    list.AddTail(NewString());
    list.AddTail(NewString());
    // Unlike RemoveNode, this deletes the string: four were added and three remain.
    EXPECT_EQ(list.RemoveAt(a), b);
    EXPECT_EQ(Alive(), 3);
    list.RemoveTail();
    EXPECT_EQ(Alive(), 2);
    EXPECT_EQ(list.GetCount(), 2);
    list.RemoveAll();
    EXPECT_EQ(Alive(), 0);
    EXPECT_TRUE(list.CheckConsistency());
    list.RemoveTail();  // an empty list is left alone
    EXPECT_EQ(list.GetCount(), 0);
}

// The plain list answers the end iterator in this case. A loop that erases until it sees null
// would here go back over earlier nodes and remove them too.
TEST_F(StringListTest, IterEraseOfTheLastNodeAnswersTheNodeBeforeIt) {
    CQVStringList list;
    QVPOSITION a = list.AddTail(NewString());
    QVPOSITION b = list.AddTail(NewString());
    QVListIterator it = list.IterErase(QVListIterator{&list, b});
    EXPECT_EQ(it.position, a);
    EXPECT_EQ(Alive(), 1);
    it = list.IterErase(QVListIterator{&list, nullptr});
    EXPECT_EQ(it.position, nullptr);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(StringListTest, RemoveNodeHandsTheStringBack) {
    CQVStringList list;
    CQVSharedString* kept = NewString();
    QVPOSITION a = list.AddTail(kept);
    EXPECT_EQ(list.GetStringAt(a), kept);
    // Only the node goes. The string is now the test's to delete, and Alive still counts it.
    list.RemoveNode(a);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(Alive(), 1);
    delete kept;
    EXPECT_EQ(Alive(), 0);
}

}  // namespace

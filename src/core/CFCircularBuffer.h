#pragma once
// A first-in first-out ring that grows instead of dropping: when it is full, a push first makes
// room for another growth step. One slot always stays free to tell full from empty, so a ring of
// capacity n holds n - 1 entries before it grows. Elements are usually pointers the ring does not
// own. No lock: its owner guards it.
#include <cstddef>
#include <utility>
#include <vector>

template <typename T> class CFCircularBuffer
{
public:
    CFCircularBuffer(int capacity, int growthStep)
        : m_slots(static_cast<std::size_t>(capacity < 2 ? 2 : capacity))
        , m_growthStep(growthStep < 1 ? 1 : growthStep)
    {
    }

    // Appends at the write index; returns true when the ring had to grow for it.
    bool push(T value)
    {
        const bool grew = count() == capacity() - 1;
        if (grew)
            grow();
        m_slots[static_cast<std::size_t>(m_write)] = std::move(value);
        m_write = (m_write + 1) % capacity();
        return grew;
    }

    // Takes the oldest entry; false (and out untouched) when the ring is empty.
    bool pop(T& out)
    {
        if (isEmpty())
            return false;
        T& slot = m_slots[static_cast<std::size_t>(m_read)];
        out = std::move(slot);
        slot = T {};
        m_read = (m_read + 1) % capacity();
        return true;
    }

    bool isEmpty() const { return m_read == m_write; }
    int count() const { return (m_write - m_read + capacity()) % capacity(); }
    int capacity() const { return static_cast<int>(m_slots.size()); }
    int growthStep() const { return m_growthStep; }

private:
    // The queued entries move to the front of a larger array, oldest first.
    void grow()
    {
        std::vector<T> larger(m_slots.size() + static_cast<std::size_t>(m_growthStep));
        int n = 0;
        for (int i = m_read; i != m_write; i = (i + 1) % capacity())
            larger[static_cast<std::size_t>(n++)] = std::move(m_slots[static_cast<std::size_t>(i)]);
        m_slots = std::move(larger);
        m_read = 0;
        m_write = n;
    }

    std::vector<T> m_slots;
    int m_growthStep;
    int m_write = 0;
    int m_read = 0;
};

#pragma once
// A stack of idle objects of one type, kept for reuse so that steady work allocates nothing.
// The stack owns what it holds and deletes it when it is destroyed. No lock: its owner guards it.
#include <memory>
#include <utility>
#include <vector>

template <typename T> class CFStack
{
public:
    void push(std::unique_ptr<T> object)
    {
        if (object)
            m_objects.push_back(std::move(object));
    }

    // The object pushed last, or null when the stack is empty.
    std::unique_ptr<T> pop()
    {
        if (m_objects.empty())
            return nullptr;
        std::unique_ptr<T> top = std::move(m_objects.back());
        m_objects.pop_back();
        return top;
    }

    bool isEmpty() const { return m_objects.empty(); }
    int size() const { return static_cast<int>(m_objects.size()); }

private:
    std::vector<std::unique_ptr<T>> m_objects;
};

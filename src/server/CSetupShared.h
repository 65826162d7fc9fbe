#pragma once
// A value of a published setup record that worker threads still write after publication (what
// a stream has seen of its channel, the fitted e-map window). Copyable so that records holding
// it stay plain values; each read and write is one atomic access.
#include <atomic>

template <typename T> class CSetupShared
{
public:
    CSetupShared(T value = T {})
        : m_value(value)
    {
    }
    CSetupShared(const CSetupShared& other)
        : m_value(other.load())
    {
    }
    CSetupShared& operator=(const CSetupShared& other)
    {
        store(other.load());
        return *this;
    }
    CSetupShared& operator=(T value)
    {
        store(value);
        return *this;
    }

    operator T() const { return load(); }
    T load() const { return m_value.load(std::memory_order_acquire); }
    // Callable through a published (const) record: this value is the record's writable part.
    void store(T value) const { m_value.store(value, std::memory_order_release); }

private:
    mutable std::atomic<T> m_value;
};

#pragma once

// A fixed-capacity ring of records, allocated whole when created. Each ring of
// the SDK session has its own rule for a full ring; readers take at most two
// contiguous stretches. Not thread-safe: the session's state lock guards it.

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

template <typename T>
class SdkRing
{
    static_assert(std::is_trivially_copyable_v<T>, "ring records are raw records");

public:
    explicit SdkRing(quint64 capacity) : m_capacity(capacity), m_records(new T[capacity]())
    {
    }

    quint64 capacity() const { return m_capacity; }
    quint64 count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool isFull() const { return m_count == m_capacity; }

    // Appends unless full; false when the record was dropped.
    bool push(const T &record)
    {
        if (isFull())
            return false;
        m_records[(m_head + m_count) % m_capacity] = record;
        ++m_count;
        return true;
    }

    // Appends, dropping the oldest record first when full.
    void pushOverwrite(const T &record)
    {
        if (isFull() && m_capacity > 0) {
            m_head = (m_head + 1) % m_capacity;
            --m_count;
        }
        push(record);
    }

    // Copies up to `capacity` records from the head into `out` (`stride` bytes
    // apart, of which the first `bytes` are written) and removes them.
    quint64 take(void *out, quint64 capacity, size_t stride = sizeof(T), size_t bytes = sizeof(T))
    {
        const quint64 n = std::min(capacity, m_count);
        auto *dst = static_cast<unsigned char *>(out);
        const quint64 first = std::min(n, m_capacity - m_head);
        copyOut(dst, m_head, first, stride, bytes);
        copyOut(dst + first * stride, 0, n - first, stride, bytes);
        m_head = (m_head + n) % m_capacity;
        m_count -= n;
        return n;
    }

    // Takes the oldest record; false when empty.
    bool takeOne(T &out) { return take(&out, 1) == 1; }

    void clear()
    {
        m_head = 0;
        m_count = 0;
    }

private:
    void copyOut(unsigned char *dst, quint64 from, quint64 n, size_t stride, size_t bytes) const
    {
        if (n == 0)
            return;
        if (stride == sizeof(T) && bytes == sizeof(T)) {
            std::memcpy(dst, &m_records[from], size_t(n) * sizeof(T));
            return;
        }
        for (quint64 i = 0; i < n; ++i)
            std::memcpy(dst + i * stride, &m_records[from + i], bytes);
    }

    quint64 m_capacity;
    std::unique_ptr<T[]> m_records;
    quint64 m_head = 0;
    quint64 m_count = 0;
};

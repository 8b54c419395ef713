#pragma once
// ComPtr<T>: a strong reference to an interface, released on destruction.

#include "platform/com/Unknown.h"

#include <utility>

namespace zb::com {

template<typename T>
class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to p.
    explicit ComPtr(T *p) : m_p(p) { if (m_p) m_p->AddRef(); }
    ComPtr(const ComPtr &o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    ComPtr(ComPtr &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~ComPtr() { reset(); }

    ComPtr &operator=(const ComPtr &o)
    {
        if (o.m_p) o.m_p->AddRef();
        reset();
        m_p = o.m_p;
        return *this;
    }
    ComPtr &operator=(ComPtr &&o) noexcept
    {
        if (this != &o) {
            reset();
            m_p = std::exchange(o.m_p, nullptr);
        }
        return *this;
    }

    // Adopts a reference that the caller already owns (no AddRef).
    static ComPtr attach(T *p) { ComPtr r; r.m_p = p; return r; }
    // Gives up the reference without releasing it.
    T *detach() { return std::exchange(m_p, nullptr); }

    void reset()
    {
        if (T *p = std::exchange(m_p, nullptr))
            p->Release();
    }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    T &operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // For out parameters: releases the current reference first.
    T **put() { reset(); return &m_p; }
    void **putVoid() { reset(); return reinterpret_cast<void **>(&m_p); }

    // QueryInterface for another interface; null on failure (hr tells why).
    template<typename U>
    ComPtr<U> as(HRESULT *hr = nullptr) const
    {
        ComPtr<U> r;
        HRESULT h = m_p ? m_p->QueryInterface(U::IID, r.putVoid()) : E_POINTER;
        if (hr) *hr = h;
        return r;
    }

    friend bool operator==(const ComPtr &a, const ComPtr &b) { return a.m_p == b.m_p; }

private:
    T *m_p = nullptr;
};

} // namespace zb::com

#pragma once
// Calling an object's members by name: IDispatch on the object layer and the
// small table that implements it for one interface.
//
//   static const zb::com::DispatchTable<IFoo> table{
//       {"Put", 1, 2, [](IFoo &o, zb::com::DispatchArgs &a) { return o.Put(a.in<QString>(0), a.in<qint32>(1)); }},
//       {"Get", 2, 1, [](IFoo &o, zb::com::DispatchArgs &a) { QString v; HRESULT h = o.Get(&v); a.retval(v); return h; }},
//   };
//   qint32 id = table.dispidOf(QStringLiteral("put"));        // names without regard to case
//   QVariantList args{QStringLiteral("x"), 5};
//   QVariant result;
//   HRESULT h = table.Invoke(foo, id, args, &result);           // by dispid, never by position
//
// A member's dispid is its own (an interface may number its members out of
// their order, or leave numbers out): Invoke finds the member by dispid.
// Arguments travel as QVariant in the caller's order: "in" arguments are
// read, "out" arguments are written back into the list, the "retval"
// argument is the result. Types: BSTR QString, GUID QUuid (or its text),
// long qint32, unsigned long quint32, VARIANT_BOOL bool, a buffer QByteArray.
//
// An object offers its table by listing IDispatch among its interfaces and
// answering its two calls from the table.

#include "platform/com/Unknown.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <QtCore/QVariant>

#include <functional>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <vector>

inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = zb::com::hr(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = zb::com::hr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = zb::com::hr(0x80020006);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = zb::com::hr(0x8002000E);
inline constexpr qint32 DISPID_UNKNOWN = -1;

struct IDispatch : IUnknown
{
    static constexpr QUuid IID{0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    // One dispid per name, DISPID_UNKNOWN for a name the interface lacks
    // (then DISP_E_UNKNOWNNAME).
    virtual HRESULT GetIDsOfNames(const QStringList &names, QList<qint32> *dispids) = 0;
    virtual HRESULT Invoke(qint32 dispid, QVariantList &args, QVariant *result) = 0;

protected:
    ~IDispatch() = default;
};

namespace zb::com {

// A member's view of the caller's arguments.
class DispatchArgs
{
public:
    DispatchArgs(QVariantList &args, QVariant *result) : m_args(args), m_result(result) {}

    template<typename T>
    T in(int i) const
    {
        const QVariant &v = m_args.at(i);
        if constexpr (std::is_same_v<T, QUuid>) {
            if (v.metaType() == QMetaType::fromType<QUuid>())
                return v.value<QUuid>();
            const QUuid id = QUuid::fromString(v.toString());
            if (id.isNull() && !v.toString().isEmpty() && v.toString() != QUuid().toString())
                throw Mismatch();
            return id;
        } else if constexpr (std::is_same_v<T, QByteArray>) {
            if (v.metaType() != QMetaType::fromType<QByteArray>())
                throw Mismatch();
            return v.toByteArray();
        } else if constexpr (std::is_same_v<T, QString>) {
            if (v.metaType() != QMetaType::fromType<QString>())
                throw Mismatch();
            return v.toString();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (v.metaType() == QMetaType::fromType<bool>())
                return v.toBool();
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok); // VARIANT_BOOL: -1 true, 0 false
            if (!ok)
                throw Mismatch();
            return n != 0;
        } else {
            static_assert(std::is_same_v<T, qint32> || std::is_same_v<T, quint32>);
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            if (!ok || n < qlonglong(std::numeric_limits<T>::min()) || n > qlonglong(std::numeric_limits<T>::max()))
                throw Mismatch();
            return T(n);
        }
    }
    template<typename T>
    void out(int i, const T &value)
    {
        m_args[i] = QVariant::fromValue(value);
    }
    template<typename T>
    void retval(const T &value)
    {
        if (m_result)
            *m_result = QVariant::fromValue(value);
    }

    struct Mismatch : std::exception
    {
    };

private:
    QVariantList &m_args;
    QVariant *m_result;
};

template<typename I>
class DispatchTable
{
public:
    struct Member
    {
        const char *name;
        qint32 dispid;
        int argc; // the arguments the caller passes (the retval is the result, not counted)
        std::function<HRESULT(I &, DispatchArgs &)> call;
    };

    DispatchTable(std::initializer_list<Member> members) : m_members(members) {}

    const std::vector<Member> &members() const { return m_members; }

    qint32 dispidOf(const QString &name) const
    {
        for (const Member &m : m_members)
            if (name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
                return m.dispid;
        return DISPID_UNKNOWN;
    }

    HRESULT GetIDsOfNames(const QStringList &names, QList<qint32> *dispids) const
    {
        if (!dispids)
            return E_POINTER;
        dispids->clear();
        HRESULT h = S_OK;
        for (const QString &n : names) {
            const qint32 id = dispidOf(n);
            if (id == DISPID_UNKNOWN)
                h = DISP_E_UNKNOWNNAME;
            dispids->append(id);
        }
        return h;
    }

    HRESULT Invoke(I &target, qint32 dispid, QVariantList &args, QVariant *result) const
    {
        for (const Member &m : m_members) {
            if (m.dispid != dispid)
                continue;
            if (args.size() != m.argc)
                return DISP_E_BADPARAMCOUNT;
            DispatchArgs a(args, result);
            try {
                return m.call(target, a);
            } catch (const DispatchArgs::Mismatch &) {
                return DISP_E_TYPEMISMATCH;
            }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::vector<Member> m_members;
};

} // namespace zb::com

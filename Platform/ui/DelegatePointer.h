#pragma once

#include <QObject>
#include <QPointer>

namespace ui {

// A delegate held without ownership, as the platform holds delegates; one that is also a QObject is
// dropped when it is destroyed instead of being called dangling.
template<typename T>
class DelegatePointer final {
public:
    T* get() const { return m_isObject && !m_object ? nullptr : m_delegate; }
    void set(T* delegate)
    {
        m_delegate = delegate;
        m_object = dynamic_cast<QObject*>(delegate);
        m_isObject = m_object != nullptr;
    }

private:
    T* m_delegate { nullptr };
    QPointer<QObject> m_object;
    bool m_isObject { false };
};

}

#pragma once
#include "platform/labelcontrol.h"
#include "platform/themedbutton.h"
#include <QAbstractButton>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <algorithm>
#include <type_traits>
#include <vector>

// A control array: controls of one kind under one name, told apart by an
// index, whose events name the index (btnTS_Click(Index)). Elements are
// either part of the form's design (Set) or made while the form runs
// (Load), as a copy of element 0: same container, place, size, font, colours
// and caption, hidden until the program shows it. The controls belong to
// the form's window; an element whose control went with the window reads as
// not loaded.
template <class T>
class ControlArray {
public:
    // Runs with the element's index on a click of any element.
    std::function<void(int index)> Click;

    void Set(int index, T* control) {
        m_items.insert(index, QPointer<T>(control));
        hook(index, control);
    }
    T* operator()(int index) const { return m_items.value(index).data(); }
    bool IsLoaded(int index) const { return operator()(index) != nullptr; }

    // Makes element index as a copy of element 0; null when index is taken
    // or negative, or when there is no element 0 to copy.
    T* Load(int index) {
        T* first = operator()(0);
        if (!first || index < 0 || IsLoaded(index)) return nullptr;
        T* c = new T(first->parentWidget());
        copyControl(*first, *c);
        c->setObjectName(first->objectName());
        c->setVisible(false);
        Set(index, c);
        return c;
    }

    // The number of loaded elements and the highest index (-1 when none).
    int Count() const {
        int n = 0;
        for (auto it = m_items.begin(); it != m_items.end(); ++it) n += it.value() ? 1 : 0;
        return n;
    }
    int UBound() const {
        for (auto it = m_items.end(); it != m_items.begin();) {
            --it;
            if (it.value()) return it.key();
        }
        return -1;
    }
    // Elements 0 to count - 1 by index, null where none is loaded: one walk
    // in place of a look-up per element.
    std::vector<T*> Elements(int count) const {
        std::vector<T*> v(size_t(std::max(count, 0)), nullptr);
        for (auto it = m_items.begin(); it != m_items.end() && it.key() < count; ++it)
            if (it.key() >= 0) v[size_t(it.key())] = it.value().data();
        return v;
    }
    // Forgets every element (the form's window has gone).
    void Clear() { m_items.clear(); }

private:
    static void copyControl(const T& from, T& to) {
        to.setGeometry(from.geometry());
        to.setFont(from.font());
        to.setPalette(from.palette());
        to.setAutoFillBackground(from.autoFillBackground());
        to.setStyleSheet(from.styleSheet());
        to.setToolTip(from.toolTip());
        to.setEnabled(from.isEnabled());
        to.setFocusPolicy(from.focusPolicy());
        to.setCursor(from.cursor());
        if constexpr (std::is_base_of_v<LabelControl, T>) {
            to.setAlignment(from.alignment());
            to.SetAutoSize(from.AutoSize());
            to.SetCaption(from.Caption());
        } else if constexpr (std::is_base_of_v<ThemedButton, T>) {
            for (uint32_t id = ThemedButton::DispValue; id <= ThemedButton::DispBackColor2; ++id)
                to.SetDispProperty(id, from.DispProperty(id));
            to.PictureAbove = from.PictureAbove;
            to.SetPicture(from.Picture());
            to.SetCaption(from.Caption());
        }
    }
    void hook(int index, T* c) {
        if (!c) return;
        auto run = [this, index] {
            if (Click) Click(index);
        };
        if constexpr (std::is_base_of_v<QAbstractButton, T>)
            QObject::connect(c, &QAbstractButton::clicked, c, run);
        else if constexpr (std::is_base_of_v<LabelControl, T>)
            QObject::connect(c, &LabelControl::Click, c, run);
    }

    QMap<int, QPointer<T>> m_items;
};

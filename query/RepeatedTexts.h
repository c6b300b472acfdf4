#pragma once
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

// The texts of one grid column, made once for each stored value that repeats
// (a department, a doctor, a date, a fee) and then shared by every cell that
// shows it, so that a list of a hundred thousand rows neither decodes nor
// stores the same text a hundred thousand times. The column's recent values
// are kept in a small table keyed by their stored bytes. A column whose
// values hardly repeat (X-ray numbers, names) soon stops looking them up, and
// long texts are never kept.
class RepeatedTexts {
public:
    // For a column of keys, one to a row: nothing is looked up.
    void SetUnique() { m_on = false; }
    bool On() const { return m_on; }

    // The text for the stored bytes; make() makes it when it is not kept.
    template <class Make>
    QString Get(QByteArrayView stored, Make make) {
        if (!m_on) return make();
        if (stored.size() > 96) {
            miss();
            return make();
        }
        Slot& s = m_slots[slotOf(stored)];
        if (s.used && QByteArrayView(s.key.data(), qsizetype(s.key.size())) == stored) {
            ++m_hits;
            return s.text;
        }
        miss();
        s.key.assign(stored.data(), size_t(stored.size()));
        s.text = make();
        s.used = true;
        return s.text;
    }

private:
    static constexpr size_t Slots = 64;
    // A column that has missed 256 times while hitting less often than that
    // repeats too little to be worth the lookups.
    void miss() {
        if (++m_misses == 256 && m_hits < 256) m_on = false;
    }
    // A quick mix of the length and the first and last eight bytes: enough
    // to spread a column's values over the table.
    static size_t slotOf(QByteArrayView v) {
        const size_t n = size_t(v.size());
        uint64_t head = 0, tail = 0;
        if (n > 0) memcpy(&head, v.data(), std::min<size_t>(n, 8));
        if (n > 8) memcpy(&tail, v.data() + n - std::min<size_t>(n - 8, 8), std::min<size_t>(n - 8, 8));
        const uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ n) * 0xBF58476D1CE4E5B9ull;
        return size_t((h ^ (h >> 31)) & (Slots - 1));
    }
    struct Slot {
        std::string key;
        QString text;
        bool used = false;
    };
    std::array<Slot, Slots> m_slots;
    bool m_on = true;
    int m_hits = 0, m_misses = 0;
};

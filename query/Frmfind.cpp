#include "query/Frmfind.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "editor/ReportLoader.h"
#include "platform/formstyler.h"
#include "platform/msgbox.h"
#include "query/FrmfindGrid.h"
#include <QGuiApplication>
#include <QScreen>
#include <cstring>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

using namespace Mmain;
using ModADOconnect::OpenQuery;
using ModADOconnect::SqlQuote;

namespace {
constexpr int32_t White = 0xFFFFFF;
constexpr int32_t ResultSelColor = int32_t(0x80000010);  // button shadow
const QString NoResultText = QStringLiteral("当前没有查询数据");

int px(int twips) { return Twips::ToPx(twips); }

// The day of a stored date or date-time, "yyyy-mm-dd"; any other text as it
// is stored. Most values already are a day, or a day and its time.
QString isoDay(const QString& t) {
    auto digits = [&t](int from, int to) {
        for (int i = from; i < to; ++i)
            if (!t[i].isDigit()) return false;
        return true;
    };
    if (t.size() >= 10 && digits(0, 4) && t[4] == u'-' && digits(5, 7) && t[7] == u'-' && digits(8, 10) &&
        (t.size() == 10 || t[10] == u' ' || t[10] == u'T'))
        return t.size() == 10 ? t : t.left(10);
    const QDate d = QDate::fromString(t.trimmed().left(10), Qt::ISODate);
    return d.isValid() ? d.toString(Qt::ISODate) : t;
}

const QString CrLf = QStringLiteral("\r\n");

// The field of the result select that fills a grid column: the age's unit
// follows the age, so from column 4 on it is field col + 1.
int fieldOf(int col) { return col < 4 ? col : col + 1; }

// A cell's text made from its stored value (the age from the age and its
// unit): the age followed by its unit, the examination date as the day
// alone, the fee with two decimals.
QString madeText(int col, std::string_view v, std::string_view unit) {
    const QString text = QString::fromUtf8(v.data(), qsizetype(v.size()));
    switch (col) {
    case 3: return text + QString::fromUtf8(unit.data(), qsizetype(unit.size()));
    case 10: return isoDay(text);
    case 14: {
        bool ok = false;
        const double fee = text.trimmed().toDouble(&ok);
        return ok && !text.trimmed().isEmpty() ? QString::number(fee, 'f', 2) : text;
    }
    default: return text;
    }
}

// The texts of a column that repeat down the list (a department, a doctor,
// a date), made once and shared by the cells that show them. A column whose
// values hardly repeat soon stops looking them up, and long texts are never
// shared.
class ColumnTexts {
public:
    explicit ColumnTexts(bool on = false) : m_on(on) {}
    // The shared text's id for the key, made by make() the first time; -1
    // when the text is not shared.
    template <class Make>
    int Id(PackedRows& rows, std::string_view key, Make make) {
        if (!m_on) return -1;
        ++m_seen;
        if (key.size() > 300) return -1;
        const auto it = m_ids.find(key);
        if (it != m_ids.end()) return it->second;
        if (m_ids.size() >= 256 && m_ids.size() * 4 > size_t(m_seen)) {
            m_on = false;
            return -1;
        }
        const int id = rows.Share(make());
        m_ids.emplace(std::string(key), id);
        return id;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const noexcept { return std::hash<std::string_view>{}(v); }
    };
    bool m_on;
    size_t m_seen = 0;
    std::unordered_map<std::string, int, Hash, std::equal_to<>> m_ids;
};

// Binds the values in order: numbers as numbers, the rest as text.
void bindValues(sqlite3_stmt* st, const QVariantList& params) {
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong: sqlite3_bind_int64(st, i + 1, v.toLongLong()); break;
        case QMetaType::Double: sqlite3_bind_double(st, i + 1, v.toDouble()); break;
        default: {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(st, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
}

// A search's outcome as the query result gives it: "错误号" and "错误描述",
// and the rows found, packed for the grid.
struct Search {
    int Number = 0;
    QString Message;
    PackedRows Rows{Frmfind::ResultCols};
};

void failed(Search& out, sqlite3* db) {
    out.Number = sqlite3_errcode(db) ? sqlite3_errcode(db) : 1;
    out.Message = QString::fromUtf8(sqlite3_errmsg(db));
}

// A one-number query: the number, or -1 when it failed.
qint64 number(sqlite3* db, const QString& sql, const QVariantList& params) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) return -1;
    bindValues(st, params);
    const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
}

// The statement for the condition: from the index of a short column first
// when a text is searched within it over a period longer than a few
// thousand reports (or over no period at all), else the plain one.
Frmfind::Statement chooseStatement(sqlite3* db, const Frmfind::Condition& c) {
    const int term = Frmfind::IndexFirstTerm(c);
    if (term < 0) return Frmfind::PlainStatement(c);
    QStringList period;
    QVariantList bounds;
    for (const Frmfind::Term& t : c.Terms)
        if (t.kind == Frmfind::Term::Period) period << t.sql, bounds << t.value;
    if (!period.isEmpty()) {
        // A fiftieth of the table, as a period's reports cost about fifty
        // times their entries in a column's index.
        const qint64 keys = std::max<qint64>(0, number(db, QStringLiteral("select max(ctid) from reports"), {}));
        const qint64 narrow = std::max<qint64>(Frmfind::NarrowPeriodMin, keys / 50);
        const qint64 inPeriod =
            number(db,
                   QStringLiteral("select count(*) from (select 1 from reports where %1 limit %2)")
                       .arg(period.join(QStringLiteral(" and ")))
                       .arg(narrow),
                   bounds);
        if (inPeriod >= 0 && inPeriod < narrow) return Frmfind::PlainStatement(c);
    }
    return Frmfind::IndexFirstStatement(c, term);
}

// The fields of a batch of rows as the database hands them over: UTF-8
// text, a number in the database's own digits, Null apart.
struct RawRows {
    static constexpr int Fields = Frmfind::ResultCols + 1;
    static constexpr int FirstCapacity = 128;
    static constexpr int Capacity = 4096;
    std::string bytes;
    std::vector<std::pair<uint32_t, int32_t>> spans;  // offset, size; -1 for Null
    int rows = 0;

    void add(sqlite3_stmt* st) {
        for (int i = 0; i < Fields; ++i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            if (!t) {
                spans.emplace_back(0, -1);
                continue;
            }
            const int n = sqlite3_column_bytes(st, i);
            spans.emplace_back(uint32_t(bytes.size()), n);
            bytes.append(t, size_t(n));
        }
        ++rows;
    }
    std::string_view field(int row, int i) const {
        const auto& [at, n] = spans[size_t(row) * Fields + size_t(i)];
        return n < 0 ? std::string_view() : std::string_view(bytes.data() + at, size_t(n));
    }
};

// Rows made into the grid's 22 cells a row, field(r, i) giving field i of
// row r. Keys, numbers and names, one to a report, and the findings are not
// worth looking up; the other columns repeat.
class RowPacker {
public:
    RowPacker() {
        for (int col : {2, 3, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20}) m_texts[size_t(col)] = ColumnTexts(true);
    }
    PackedRows Rows{Frmfind::ResultCols};

    template <class Field>
    void Add(const Field& field);

private:
    std::array<ColumnTexts, Frmfind::ResultCols> m_texts;
    std::string m_both;
};

template <class Field>
void RowPacker::Add(const Field& fieldOfRow) {
    PackedRows& rows = Rows;
    auto& texts = m_texts;
    std::string& both = m_both;
    {
        for (int col = 0; col < Frmfind::ResultCols; ++col) {
            const int field = fieldOf(col);
            std::string_view key = fieldOfRow(field);
            const std::string_view unit = col == 3 ? fieldOfRow(field + 1) : std::string_view();
            if (col == 3) {
                both.assign(key).append(1, '\x1f').append(unit);
                key = both;
            }
            const std::string_view value = fieldOfRow(field);
            const bool longText = col >= 16 && col <= 20;
            const int id = texts[size_t(col)].Id(rows, key, [&] {
                return longText ? QString::fromUtf8(value.data(), qsizetype(value.size())) + CrLf
                                : madeText(col, value, unit);
            });
            if (id >= 0)
                rows.AddShared(id);
            else if (longText)
                rows.AddCellUtf8(value.data(), qsizetype(value.size()), CrLf);
            else if (col == 3 || col == 10 || col == 14)
                rows.AddCell(madeText(col, value, unit));
            else
                rows.AddCellUtf8(value.data(), qsizetype(value.size()));
        }
        rows.EndRow();
    }
}

PackedRows packRows(const RawRows& raw) {
    RowPacker packer;
    for (int r = 0; r < raw.rows; ++r) packer.Add([&raw, r](int i) { return raw.field(r, i); });
    return std::move(packer.Rows);
}

// Runs the query and packs every row's 22 cells, on the search thread. The
// rows are read a batch at a time while other threads make the cells of the
// batches read before, so that a long list costs little more than the
// database's own reading, and only a few batches of raw fields are ever
// held at once.
void runSearch(sqlite3* db, const Frmfind::Condition& c, Search& out) {
    const Frmfind::Statement statement = chooseStatement(db, c);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, statement.Sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
        failed(out, db);
        sqlite3_finalize(st);
        return;
    }
    bindValues(st, statement.Params);

    const int makers = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 6);
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<int, RawRows>> waiting;
    std::map<int, PackedRows> made;
    bool reading = true;
    auto make = [&] {
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return !waiting.empty() || !reading; });
            if (waiting.empty()) return;
            auto [index, raw] = std::move(waiting.front());
            waiting.pop_front();
            changed.notify_all();
            hold.unlock();
            PackedRows rows = packRows(raw);
            hold.lock();
            made.emplace(index, std::move(rows));
        }
    };
    // Every row's fields are copied as they are read, and the batches read
    // are made into cells on the other threads meanwhile, so that making the
    // cells hardly adds to the reading: the batches are small at first, to
    // set the other threads to work at once, and grow with the rows read up
    // to Capacity, so that what is left to make once the reading ends stays
    // a small part of the whole. A list that ends within its first batch is
    // made here, without other threads.
    std::vector<std::thread> pool;
    int batches = 0, rc = SQLITE_DONE, capacity = RawRows::FirstCapacity, read = 0;
    RawRows raw;
    auto hand = [&] {
        if (pool.empty())
            for (int i = 0; i < makers; ++i) pool.emplace_back(make);
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return waiting.size() < size_t(2 * makers); });
        waiting.emplace_back(batches++, std::move(raw));
        changed.notify_all();
        raw = RawRows();
    };
    raw.bytes.reserve(size_t(capacity) * 1536);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        raw.add(st);
        if (raw.rows == capacity) {
            read += raw.rows;
            hand();
            capacity = std::clamp(read / 8, RawRows::FirstCapacity, RawRows::Capacity);
            raw.bytes.reserve(size_t(capacity) * 1536);
        }
    }
    if (raw.rows > 0) {
        if (pool.empty())
            made.emplace(batches++, packRows(raw));
        else
            hand();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        reading = false;
    }
    changed.notify_all();
    for (std::thread& t : pool) t.join();
    if (rc != SQLITE_DONE) {
        failed(out, db);
    } else {
        for (auto& [index, rows] : made) out.Rows.Append(std::move(rows));
        if (out.Rows.Rows() == 0) {
            out.Number = ModADOconnect::NoRows;
            out.Message = ModADOconnect::NoRowsText;
        }
    }
    sqlite3_finalize(st);
}

// A drop-down list filled by the program offers its items without choosing
// one: the box stays empty until the user picks or types.
void clearComboText(QComboBox* c) {
    c->setCurrentIndex(-1);
    c->setEditText(QString());
}
}

// Header, reports column, query width, click width, box checked at opening.
const std::array<Frmfind::ResultColumn, Frmfind::ResultCols> Frmfind::Columns = {{
    {"X线号", "obligate5", 900, 900, true},
    {"病人姓名", "brname", 1000, 1000, true},
    {"性别", "sex", 600, 600, true},
    {"年龄", "age", 600, 600, true},
    {"联系方式", "bedid", 1000, 1000, false},
    {"科室", "sectionoffice", 1000, 1000, true},
    {"申请医师", "utpatientid", 1000, 1000, true},
    {"床号", "obligate2", 1000, 1000, false},
    {"住院号", "inpatientid", 900, 900, true},
    {"门诊号", "obligate3", 1000, 1000, false},
    {"检查日期", "pgdate", 1300, 1200, true},
    {"检查次数", "obligate1", 950, 1000, false},
    {"复核医师", "pgdr", 950, 1000, false},
    {"报告医师", "rpdr", 1000, 1000, true},
    {"收费金额", "times", 1000, 1000, true},
    {"过敏试验", "obligate4", 1000, 1000, false},
    {"检查部位", "part", 1200, 1200, true},
    {"扫描方式", "checktechnique", 2000, 2000, false},
    {"X线征象", "checksymptom", 3500, 3500, false},
    {"诊断意见", "checkconclusion", 3500, 3500, false},
    {"检查名称", "checkname", 3500, 3500, false},
    {"序号", "ctid", 0, 0, false},
}};

Frmfind& Frmfind::Get() {
    static Frmfind* f = new Frmfind;
    return *f;
}

Frmfind::Frmfind() : Form("Frmfind") {}

QLabel* Frmfind::Label(int n) {
    ensureLoaded();
    return n >= 1 && n <= 15 ? m_labels[size_t(n)].data() : nullptr;
}

QCheckBox* Frmfind::xm(int n) {
    ensureLoaded();
    return n >= 1 && n <= 21 ? m_xm[size_t(n)].data() : nullptr;
}

// ---------------------------------------------------------------- building

void Frmfind::CreateControls(FormWindow* w) {
    w->setWindowTitle(QStringLiteral("请输入查询条件"));
    w->resize(px(12000), px(9000));

    m_Pictool = new PictureBox(w);
    m_Pictool->setObjectName("Pictool");
    m_Pictool->setGeometry(0, 0, px(12000), px(1020));
    m_Pictool->OnResize = [this] { Pictool_Resize(); };
    MakeToolButtons<Frmfind>(
        this, m_Pictool,
        {
            {&m_buttonYes, "buttonYes", 1440, "查 询", "查询(F)", Qt::Key_F, nullptr, &Frmfind::buttonYes_Click},
            {&m_CmdPrintSet, "CmdPrintSet", 3720, "打印设置", "打印设置(S)", Qt::Key_S, nullptr,
             &Frmfind::CmdPrintSet_Click},
            {&m_CmdPrint, "CmdPrint", 4605, "打印列表", "打印列表(P)", Qt::Key_P, nullptr, &Frmfind::CmdPrint_Click},
            {&m_buttnview, "buttnview", 5490, "查看报告", "查看报告(V)", Qt::Key_V, nullptr,
             &Frmfind::buttnview_Click},
            {&m_ButtnQuit, "ButtnQuit", 10800, "退 出", "退出(Q)", Qt::Key_Q, nullptr, &Frmfind::ButtnQuit_Click},
        },
        0);
    m_CmdPrint->SetDispProperty(ThemedButton::DispEnabled, 0);
    m_buttnview->SetDispProperty(ThemedButton::DispEnabled, 0);
    m_Linetool1 = new LineControl(m_Pictool);
    m_Linetool1->setObjectName("Linetool1");
    m_Linetool1->SetPoints(px(3540), px(120), px(3540), px(930));

    // The panels first: the tabs stand over their top edge.
    buildConditionPanel();
    buildColumnPanel();
    auto tab = [&](QPointer<ThemedButton>& m, const char* name, const char* caption, int left, void (Frmfind::*click)()) {
        m = new ThemedButton(w);
        m->setObjectName(name);
        m->SetCaption(QString::fromUtf8(caption));
        m->setFont(Forms::DesignFont(10.5));
        m->setGeometry(px(left), px(1080), px(1695), px(360));
        m->setFocusPolicy(Qt::NoFocus);
        connect(m.data(), &QAbstractButton::clicked, this, [this, click] { (this->*click)(); });
    };
    tab(m_Buttntj, "Buttntj", "查询条件", 60, &Frmfind::Buttntj_Click);
    tab(m_Buttnxm, "Buttnxm", "报告项目", 1800, &Frmfind::Buttnxm_Click);

    m_MGrid = new FlexGrid(w);
    m_MGrid->setObjectName("MGrid");
    m_MGrid->setFont(Forms::DesignFont(11.25));
    m_MGrid->setGeometry(px(3540), px(1080), px(8340), px(7800));
    m_MGrid->SetFixedCols(0);
    m_MGrid->GridColor = 0xD0D0D0;
    m_MGrid->GridColorFixed = 0x808080;
    connect(m_MGrid.data(), &FlexGrid::MouseUp, this,
            [this](int b, int s, double x, double y) { MGrid_MouseUp(b, s, x, y); });
}

void Frmfind::buildConditionPanel() {
    FormWindow* w = window();
    m_Pictiaojian = new PictureBox(w);
    m_Pictiaojian->setObjectName("Pictiaojian");
    m_Pictiaojian->setFont(Forms::DesignFont(10.5));
    m_Pictiaojian->setGeometry(px(60), px(1400), px(3420), px(7400));
    m_Pictiaojian->OnResize = [this] { Pictiaojian_Resize(); };

    // The inputs one under the other, in the order of entry; each caption
    // LabelN belongs to input N.
    struct Row {
        int n;
        const char* caption;
    };
    const Row rows[] = {
        {1, "开始日期："}, {2, "结束日期："}, {7, "X线号："},    {6, "病人姓名："}, {11, "性 别："},
        {9, "年龄上限："}, {10, "年龄下限："}, {8, "住院号："},   {15, "门诊号："},  {3, "科 室："},
        {4, "检查部位："}, {5, "诊断意见："}, {12, "X线征象："}, {13, "报告医师："}, {14, "检查名称："},
    };
    QWidget* previous = nullptr;
    int top = 480;
    for (const Row& r : rows) {
        auto* label = new QLabel(QString::fromUtf8(r.caption), m_Pictiaojian);
        label->setObjectName(QStringLiteral("Label%1").arg(r.n));
        label->setFont(Forms::DesignFont(10.5));
        label->setGeometry(px(180), px(top + 30), px(1140), px(270));
        m_labels[size_t(r.n)] = label;
        QWidget* input = nullptr;
        const QString name = QStringLiteral("%1%2").arg(r.n <= 2 ? "DT" : "Text").arg(r.n);
        if (r.n <= 2) {
            auto* d = new DatePicker(m_Pictiaojian);
            (r.n == 1 ? m_DT1 : m_DT2) = d;
            d->setGeometry(px(1320), px(top), px(1695), px(330));
            input = d;
        } else if (r.n == 3 || r.n == 4 || r.n == 11 || r.n == 13) {
            auto* c = new QComboBox(m_Pictiaojian);
            c->setEditable(true);
            c->setInsertPolicy(QComboBox::NoInsert);
            c->setGeometry(px(1320), px(top), px(1650), px(330));
            (r.n == 3 ? m_Text3 : r.n == 4 ? m_Text4 : r.n == 11 ? m_Text11 : m_Text13) = c;
            input = c;
        } else {
            auto* t = new ThemedTextBox(m_Pictiaojian);
            t->setGeometry(px(1320), px(top), px(1650), px(330));
            QPointer<ThemedTextBox>* boxes[] = {nullptr,     nullptr,   nullptr,   nullptr,   nullptr,
                                                &m_Text5,    &m_Text6,  &m_Text7,  &m_Text8,  &m_Text9,
                                                &m_Text10,   nullptr,   &m_Text12, nullptr,   &m_Text14,
                                                &m_Text15};
            *boxes[r.n] = t;
            input = t;
        }
        input->setObjectName(name);
        input->setFont(Forms::DesignFont(10.5));
        label->setBuddy(input);
        if (previous) QWidget::setTabOrder(previous, input);
        previous = input;
        top += 450;
    }
    // The start date takes dates from 1980 to 2999, the end date any date
    // the picker can show.
    m_DT1->setDateRange(QDate(1980, 1, 1), QDate(2999, 12, 31));
    m_DT2->setDateRange(QDate(1601, 1, 1), QDate(9999, 12, 31));
}

void Frmfind::buildColumnPanel() {
    FormWindow* w = window();
    m_Picturexm = new PictureBox(w);
    m_Picturexm->setObjectName("Picturexm");
    m_Picturexm->setFont(Forms::DesignFont(10.5));
    m_Picturexm->setGeometry(px(60), px(1400), px(3420), px(7400));
    m_Picturexm->OnResize = [this] { Picturexm_Resize(); };
    for (int n = 1; n <= 21; ++n) {
        auto* box = new QCheckBox(QString::fromUtf8(Columns[size_t(n - 1)].header), m_Picturexm);
        box->setObjectName(QStringLiteral("xm%1").arg(n));
        box->setFont(Forms::DesignFont(10.5));
        box->setChecked(Columns[size_t(n - 1)].checked);
        connect(box, &QCheckBox::clicked, this, [this, n] { xm_Click(n); });
        m_xm[size_t(n)] = box;
    }
    // One under the other; the scan technique's box is not offered.
    const int order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 19, 20};
    int top = 480;
    for (int n : order) {
        m_xm[size_t(n)]->setGeometry(px(360), px(top), px(2700), px(300));
        top += 330;
    }
    m_xm[18]->setGeometry(px(360), px(top), px(2700), px(300));
    m_xm[18]->setVisible(false);
}

// ------------------------------------------------------------ load, resize

void Frmfind::Form_Load() {
    FormWindow* w = window();
    // 1.-2.
    ApplyTheme();
    SelectTab(1);
    // 3. Maximised; the resize leaves the grid in its reset state.
    if (QScreen* s = QGuiApplication::primaryScreen()) w->resize(s->availableGeometry().size());
    w->setWindowState(Qt::WindowMaximized);
    Form_Resize();
    // 4.
    MGrid()->SetRowHeight(0, Twips::FromPx(ThemePalette[TitleBarHeight]));
    // 5.
    if (FormStyler* styler = FormStyler::Instance()) styler->AttachForm(*this);
    // 6.
    DT1()->SetValue(QDate::currentDate());
    DT2()->SetValue(QDate::currentDate());
    // 7.
    Text11()->addItem(QStringLiteral("男"));
    Text11()->addItem(QStringLiteral("女"));
    clearComboText(Text11());
    // 8. A failed list ends the loading there; the form opens all the same.
    if (!fillList(Text3(), QStringLiteral("select * from section"))) return;
    if (!fillList(Text4(), QStringLiteral("select * from bodypart"))) return;
    if (!fillList(Text13(), QStringLiteral("select * from user"))) return;
    // 9.
    SetupGridPrinter();
}

bool Frmfind::fillList(QComboBox* list, const QString& sql) {
    const QueryResult rs = OpenQuery(sql);
    if (rs.ErrorNumber() == ModADOconnect::NoRows) return true;
    if (rs.ErrorNumber() != 0) {
        MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return false;
    }
    Recordset& r = *rs.Data();
    QStringList items;
    items.reserve(r.RecordCount());
    for (r.MoveFirst(); !r.Eof(); r.MoveNext()) items << r.Text(1);
    list->addItems(items);
    clearComboText(list);
    return true;
}

void Frmfind::Form_Resize() {
    if (!IsLoaded() || !m_MGrid) return;
    FormWindow* w = window();
    m_Pictool->setGeometry(0, 0, w->width(), m_Pictool->height());
    // The bounds are on the window's outer size; the sizes are taken from
    // its inner size.
    const QSize outer = w->frameGeometry().size().expandedTo(w->size());
    const int W = Twips::FromPx(w->width()), H = Twips::FromPx(w->height());
    const int toolH = Twips::FromPx(m_Pictool->height());
    FlexGrid* g = m_MGrid;
    if (Twips::FromPx(outer.width()) > 8000)
        g->resize(px(W - Twips::FromPx(m_Pictiaojian->width()) - 180), g->height());
    if (Twips::FromPx(outer.height()) > 6000) {
        g->resize(g->width(), px(H - toolH - 120));
        m_Pictiaojian->resize(m_Pictiaojian->width(), px(H - toolH - 440));
        m_Picturexm->resize(m_Picturexm->width(), px(H - toolH - 440));
    }
    ResetGrid();
}

void Frmfind::Form_Unload(int&) {
    m_search.Close();
    if (FormStyler* styler = FormStyler::Instance()) styler->DetachForm(*this);
}

void Frmfind::ButtnQuit_Click() { Unload(); }

// -------------------------------------------------------------------- grid

void Frmfind::ResetGrid() {
    FlexGrid* g = MGrid();
    g->SetRedraw(false);
    g->SetRows(2);
    g->Clear();
    g->SetFixedRows(1);
    g->SetCols(1);
    g->SetTextMatrix(0, 0, QStringLiteral("查询结果"));
    g->SetColWidth(0, Twips::FromPx(g->width()));
    g->SetColAlignment(0, FlexGrid::flexAlignCenterCenter);
    g->SetColAlignmentFixed(0, FlexGrid::flexAlignCenterCenter);
    g->SetRowHeight(0, Twips::FromPx(ThemePalette[TitleBarHeight]));
    g->SetHighLight(FlexGrid::flexHighlightNever);
    g->FocusRect = FlexGrid::flexFocusNone;
    g->SetBackColorSel(White);
    g->SetRow(1);
    g->SetRowSel(g->Rows() - 1);
    g->SetRedraw(true);
}

void Frmfind::MGrid_MouseUp(int, int, double, double) {
    // A drag over several rows leaves only the row where it ended selected.
    MGrid()->SelectDragEndRow(KeyCol);
}

// ------------------------------------------------------------------- tabs

void Frmfind::SelectTab(int n) {
    if (n != 1 && n != 2) return;
    ThemedButton* active = n == 1 ? Buttntj() : Buttnxm();
    ThemedButton* inactive = n == 1 ? Buttnxm() : Buttntj();
    auto colour = [](ThemedButton* b, int32_t face, int32_t hover) {
        b->SetDispProperty(ThemedButton::DispBorderColor, ThemePalette[ThemeLineColor]);
        for (uint32_t id : {ThemedButton::DispBackColor2, ThemedButton::DispDownBackColor1,
                            ThemedButton::DispDownBackColor2})
            b->SetDispProperty(id, face);
        for (uint32_t id : {ThemedButton::DispBackColor1, ThemedButton::DispHoverBackColor1,
                            ThemedButton::DispHoverBackColor2})
            b->SetDispProperty(id, hover);
    };
    colour(active, ColorAdd(ThemePalette[PanelBackColor], 10), ColorAdd(ThemePalette[GradientColor1], -20));
    colour(inactive, ColorAdd(ThemePalette[GradientColor1], 60), ColorAdd(ThemePalette[GradientColor1], 5));
    Pictiaojian()->setVisible(n == 1);
    Picturexm()->setVisible(n == 2);
}

// ------------------------------------------------------------------ chrome

void Frmfind::ApplyTheme() {
    window()->SetBackColor(ThemePalette[FormBackColor]);
    Pictool()->SetBackColor(ThemePalette[ToolbarBackColor]);
    Linetool1()->SetBorderColor(ThemePalette[ThemeLineColor]);
    const QColor panel = ToQColor(ThemePalette[PanelBackColor]);
    for (PictureBox* p : {Pictiaojian(), Picturexm()}) {
        p->SetBackColor(ThemePalette[PanelBackColor]);
        // SetBackColor cleared the drawing: the border goes on again.
        p->OnResize();
    }
    for (int n = 1; n <= 21; ++n) {
        QCheckBox* b = xm(n);
        QPalette pal = b->palette();
        pal.setColor(QPalette::Window, panel);
        b->setPalette(pal);
        b->setAutoFillBackground(true);
    }
    FormChrome::DrawToolLine(Pictool());
    for (ThemedButton* b : {buttnview(), CmdPrintSet(), CmdPrint(), ButtnQuit(), buttonYes()})
        FormChrome::ToolbarButtonStyle(b);
}

void Frmfind::Pictool_Resize() { FormChrome::ToolbarResize(m_Pictool, m_ButtnQuit); }

// The panel's border along its inner edge, the top line left open under the
// active tab: at the left for the condition panel, at the right for the
// column panel.
void Frmfind::drawPanelBorder(PictureBox* p, bool gapAtLeft) {
    const int W = p->ScaleWidth(), H = p->ScaleHeight();
    p->Cls();
    p->ForeColor = ThemePalette[ThemeLineColor];
    p->Line(0, 0, 0, H);
    p->Line(0, H - 1, W, H - 1);
    p->Line(W - 1, 0, W - 1, H);
    if (gapAtLeft)
        p->Line(111, 0, W, 0);
    else
        p->Line(0, 0, W - 111, 0);
}

void Frmfind::Pictiaojian_Resize() { drawPanelBorder(m_Pictiaojian, true); }
void Frmfind::Picturexm_Resize() { drawPanelBorder(m_Picturexm, false); }

// ------------------------------------------------------------------- query

QString Frmfind::ResultSelect() {
    QStringList fields;
    for (const ResultColumn& c : Columns) {
        fields << QString::fromLatin1(c.field);
        if (qstrcmp(c.field, "age") == 0) fields << QStringLiteral("ageunit");
    }
    return QStringLiteral("select ") + fields.join(',') + QStringLiteral(" from reports where ");
}

// The fifteen inputs in their fixed order; each filled one adds its
// fragment. Text is used exactly as typed (not trimmed), so the database's
// like wildcards in it keep their meaning, but it only ever reaches the
// statement as a bound value. The examination date is stored as ISO text, a
// day or a day with its time: the period runs from the first day's start to
// the last second of the last day. The X-ray, in- and out-patient numbers
// are codes that users type in whatever case comes to hand: they are
// compared without regard to the case of their letters.
Frmfind::Condition Frmfind::BuildCondition() {
    Condition c;
    auto add = [&c](Term::Kind kind, const QString& column, const QString& op, const QVariant& value,
                    const QString& literal, const QString& after = QString()) {
        Term t{kind, column, column + op + QStringLiteral("?") + after, column + op + literal + after, value, {}};
        c.Where += QStringLiteral("and ") + t.sql + QStringLiteral(" ");
        c.Text += QStringLiteral("and ") + t.text + QStringLiteral(" ");
        c.Params << value;
        c.Terms.push_back(std::move(t));
    };
    auto like = [&](const QString& column, const QString& typed) {
        if (typed.isEmpty()) return;
        const QString pattern = QStringLiteral("%") + typed + QStringLiteral("%");
        add(Term::Like, column, QStringLiteral(" like "), pattern, SqlQuote(pattern));
        c.Terms.back().typed = typed;
    };
    auto equal = [&](const QString& column, const QString& typed) {
        if (!typed.isEmpty()) add(Term::Equal, column, QStringLiteral("="), typed, SqlQuote(typed));
    };
    auto code = [&](const QString& column, const QString& typed) {
        if (!typed.isEmpty())
            add(Term::Code, column, QStringLiteral("="), typed, SqlQuote(typed), QStringLiteral(" collate nocase"));
    };
    // The box captioned "年龄上限：" is the upper bound, "年龄下限：" the lower
    // one; each must be a number.
    auto age = [&](ThemedTextBox* box, const QString& op, const QString& caption) {
        const QString typed = box->Text();
        if (typed.isEmpty() || c.Invalid) return;
        const QString number = ModADOconnect::SqlNumber(typed);
        if (number.isEmpty()) {
            c.Invalid = box;
            c.Message = caption + QStringLiteral("应该为数字");
            return;
        }
        add(Term::Number, QStringLiteral("age"), op, number.toDouble(), number);
    };
    if (DT1()->Value().isValid())
        add(Term::Period, QStringLiteral("pgdate"), QStringLiteral(">="), DT1()->IsoText(), SqlQuote(DT1()->IsoText()));
    if (DT2()->Value().isValid()) {
        const QString last = DT2()->IsoText() + QStringLiteral(" 23:59:59");
        add(Term::Period, QStringLiteral("pgdate"), QStringLiteral("<="), last, SqlQuote(last));
    }
    equal(QStringLiteral("sectionoffice"), Text3()->currentText());
    like(QStringLiteral("part"), Text4()->currentText());
    like(QStringLiteral("checkconclusion"), Text5()->Text());
    like(QStringLiteral("brname"), Text6()->Text());
    code(QStringLiteral("obligate5"), Text7()->Text());
    code(QStringLiteral("inpatientid"), Text8()->Text());
    age(Text9(), QStringLiteral("<="), QStringLiteral("年龄上限"));
    age(Text10(), QStringLiteral(">="), QStringLiteral("年龄下限"));
    equal(QStringLiteral("sex"), Text11()->currentText());
    like(QStringLiteral("checksymptom"), Text12()->Text());
    like(QStringLiteral("rpdr"), Text13()->currentText());
    like(QStringLiteral("checkname"), Text14()->Text());
    code(QStringLiteral("obligate3"), Text15()->Text());
    // Without the "and" of the first fragment: both texts begin with a blank.
    if (!c.Where.isEmpty()) {
        c.Where = c.Where.mid(3);
        c.Text = c.Text.mid(3);
    }
    return c;
}

Frmfind::Statement Frmfind::PlainStatement(const Condition& c) { return {ResultSelect() + c.Where, c.Params}; }

int Frmfind::IndexFirstTerm(const Condition& c) {
    // The short columns with an index, the one most likely to find few
    // reports first.
    static const char* const columns[] = {"brname", "checkname", "checkconclusion", "part"};
    for (const Term& t : c.Terms)
        if (t.kind == Term::Code) return -1;
    for (const char* column : columns)
        for (size_t i = 0; i < c.Terms.size(); ++i)
            if (c.Terms[i].kind == Term::Like && c.Terms[i].column == QLatin1String(column)) return int(i);
    return -1;
}

// The keys come from a scan of the column's index alone, the reports then by
// their keys; the period is only tested on those reports (a "+" keeps the
// database from walking the period's index instead). A text without
// wildcards or letters is looked for as it is, which is what like does with
// it and is quicker.
Frmfind::Statement Frmfind::IndexFirstStatement(const Condition& c, int term) {
    const Term& first = c.Terms[size_t(term)];
    const bool plain = ModADOconnect::LikeIsExact(first.typed) && !first.typed.contains(u'%') &&
                       !first.typed.contains(u'_');
    Statement s;
    s.Sql = ResultSelect() + QStringLiteral("ctid in (select ctid from reports where ") +
            (plain ? QStringLiteral("instr(%1, ?) > 0").arg(first.column) : first.sql) + QStringLiteral(")");
    s.Params << (plain ? QVariant(first.typed) : first.value);
    for (const Term& t : c.Terms) {
        s.Sql += QStringLiteral(" and ") + (t.kind == Term::Period ? QStringLiteral("+") : QString()) + t.sql;
        s.Params << t.value;
    }
    return s;
}

void Frmfind::buttonYes_Click() {
    // A. The condition.
    const Condition c = BuildCondition();
    if (c.Invalid) {
        MsgBox(c.Message, vb::vbCritical, QStringLiteral("错误"));
        c.Invalid->setFocus();
        if (auto* t = qobject_cast<ThemedTextBox*>(c.Invalid)) t->selectAll();
        return;
    }
    m_sql = c.Text;
    if (c.Where.isEmpty()) {
        MsgBox(QStringLiteral("请输入有效查询条件"), vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    // B. The rows are read whole, and made into the grid's cells, on the
    // search thread before the grid is touched: the window stays painted
    // meanwhile, and a query that fails, even after some rows, leaves the
    // grid as it was.
    Search found;
    QString openFailed;
    if (!m_search.Run([&c, &found](sqlite3* db) { runSearch(db, c, found); }, &openFailed)) {
        found.Number = 1;
        found.Message = openFailed;
    }
    if (!IsLoaded()) return;
    if (found.Number != 0) {
        MsgBox(found.Message, vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    fillResult(std::move(found.Rows));
}

void Frmfind::fillResult(PackedRows&& rows) {
    FlexGrid* g = MGrid();
    const int n = rows.Rows();
    g->SetRedraw(false);
    // 4.-6.
    g->SetRows(n + 1);
    g->SetFixedRows(1);
    g->SetCols(ResultCols);
    g->SetCol(KeyCol);
    for (int c = 0; c < ResultCols; ++c) g->SetTextMatrix(0, c, QString::fromUtf8(Columns[size_t(c)].header));
    g->SetRowHeight(0, Twips::FromPx(ThemePalette[TitleBarHeight]));
    g->SetHighLight(FlexGrid::flexHighlightWithFocus);
    g->SetBackColorSel(ResultSelColor);
    // 7.
    if (UserRights[0]) buttnview()->SetDispProperty(ThemedButton::DispEnabled, -1);
    CmdPrint()->SetDispProperty(ThemedButton::DispEnabled, -1);
    // 8.
    g->SetPackedRows(1, std::move(rows));
    // 9. Widths from the chooser boxes; the key column stays hidden.
    for (int k = 1; k <= 21; ++k) g->SetColWidth(k - 1, xm(k)->isChecked() ? Columns[size_t(k - 1)].queryWidth : 0);
    g->SetColWidth(KeyCol, 0);
    g->SetRedraw(true);
}

// C. A box shows or hides its column at once; the grid's reset state (one
// column) has nothing to show.
void Frmfind::xm_Click(int n) {
    FlexGrid* g = MGrid();
    if (g->Cols() == 1 || n < 1 || n > 21) return;
    g->SetColWidth(n - 1, xm(n)->isChecked() ? Columns[size_t(n - 1)].clickWidth : 0);
}

// ------------------------------------------------------------------ buttons

// Opens the current row's report in the editor for viewing, through the one
// report loader: its fields, pictures, image references and the tree of its
// study; a later save leaves the main window's list alone.
void Frmfind::buttnview_Click() {
    FlexGrid* g = MGrid();
    if (!HasResult()) {
        MsgBox(NoResultText, vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    const QString key = g->TextMatrix(g->Row(), KeyCol);
    if (key.isEmpty()) {
        MsgBox(NoResultText, vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    if (!LoadReportIntoEditor(key, ReportHandOff::QueryView)) return;
    DataRecord::Get().Show(true);
}

void Frmfind::CmdPrint_Click() {
    if (MGrid()->Cols() == 1) {
        MsgBox(NoResultText, vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    SetupGridPrinter();
    PrintGrid(MGrid());
}

void Frmfind::CmdPrintSet_Click() { FrmfindGrid::Get().Show(true); }

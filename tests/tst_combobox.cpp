// The combo box's events in the order the forms rely on: Click on a pick
// only, Change on typing and on the program's writes only.
#include "platform/combobox.h"
#include "platform/forms.h"
#include "platform/themedtextbox.h"
#include <QAbstractItemView>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QtTest>

namespace {
// A form with one list of each kind: the forms' ComboBox, typed into or
// only picked from, and a plain QComboBox as the print and query forms make.
class ListsForm : public Form {
public:
    ListsForm() : Form("ListsForm") {}
    QList<QComboBox*> boxes;
    double points = 9;

protected:
    void CreateControls(FormWindow* w) override {
        w->setFont(Forms::DesignFont(points));
        w->resize(600, 120);
        boxes = {new ComboBox(w), new ComboBox(w, ComboBox::vbComboDropdownList), new QComboBox(w)};
        for (int i = 0; i < boxes.size(); ++i) boxes[i]->setGeometry(10 + 190 * i, 10, 180, 24);
    }
};

// What of a list's text lies outside its row: entries alternate with empty
// ones, so ink in an empty row, or on the first or last pixel line of a
// row with text, is text reaching out of its own row.
QStringList inkOutsideRows(QComboBox* box) {
    box->setCurrentIndex(-1);  // no highlighted row
    // Opened as the user opens it: a click on its arrow.
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, arrow.center());
    QAbstractItemView* view = box->view();
    if (!QTest::qWaitFor([&] { return view->isVisible(); })) return {"the list did not open"};
    QCoreApplication::processEvents();
    const QImage img = view->viewport()->grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    QStringList faults;
    for (int row = 0; row < box->count(); ++row) {
        const QRect r = view->visualRect(view->model()->index(row, 0)) & view->viewport()->rect();
        const bool empty = box->itemText(row).isEmpty();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            if (!empty && y != r.top() && y != r.bottom()) continue;
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(img.pixel(int(x * dpr), int(y * dpr))) < 128) {
                    faults << QString("row %1 (%2) has ink at y %3 of %4..%5")
                                  .arg(row)
                                  .arg(box->itemText(row))
                                  .arg(y)
                                  .arg(r.top())
                                  .arg(r.bottom());
                    x = r.right();
                    y = r.bottom();
                }
        }
    }
    box->hidePopup();
    return faults;
}

struct Fixture {
    QStringList events;
    QWidget top;
    ComboBox* box;
    ThemedTextBox* next;
    explicit Fixture(int style = ComboBox::vbComboDropdown) {
        box = new ComboBox(&top, style);
        box->setGeometry(10, 10, 150, 24);
        next = new ThemedTextBox(&top);
        next->setGeometry(10, 40, 150, 24);
        for (const char* item : {"内科", "外科", "骨科"}) box->AddItem(QString::fromUtf8(item));
        box->OnClick = [this] { events << "Click " + box->Text(); };
        box->OnChange = [this] { events << "Change " + box->Text(); };
        top.show();
        QTest::qWaitForWindowExposed(&top);
        box->setFocus();
    }
};
}

class TestComboBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void events_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("listIndex");
        QTest::addColumn<QString>("text");
        QTest::newRow("mouse pick") << "mouse 1" << QStringList{"Click 外科"} << 1 << "外科";
        QTest::newRow("arrow key pick") << "down" << QStringList{"Click 内科"} << 0 << "内科";
        QTest::newRow("program picks") << "index 2" << QStringList{"Click 骨科"} << 2 << "骨科";
        QTest::newRow("program picks nothing") << "index -1" << QStringList{} << -1 << "";
        QTest::newRow("index out of range") << "index 3" << QStringList{} << -1 << "";
        QTest::newRow("typing") << "type 儿" << QStringList{"Change 儿"} << -1 << "儿";
        QTest::newRow("program writes") << "write 急诊科" << QStringList{"Change 急诊科"} << -1 << "急诊科";
        QTest::newRow("typed text of an entry") << "type 外科" << QStringList{"Change 外", "Change 外科"} << -1
                                                << "外科";
        QTest::newRow("leaving does not pick") << "type 外科,leave" << QStringList{"Change 外", "Change 外科"} << -1
                                               << "外科";
        QTest::newRow("enter does not pick") << "type 外科,enter" << QStringList{"Change 外", "Change 外科"} << -1
                                             << "外科";
        QTest::newRow("typing after a pick") << "index 0,type 儿" << QStringList{"Click 内科", "Change 内科儿"} << -1
                                             << "内科儿";
        QTest::newRow("clear") << "index 1,clear" << QStringList{"Click 外科"} << -1 << "";
    }
    void events() {
        QFETCH(QString, action);
        QFETCH(QStringList, events);
        QFETCH(int, listIndex);
        QFETCH(QString, text);
        Fixture f;
        for (const QString& step : action.split(',')) {
            const QString arg = step.section(' ', 1);
            if (step.startsWith("mouse")) {
                f.box->showPopup();
                QAbstractItemView* view = f.box->view();
                QTRY_VERIFY(view->isVisible());
                const QRect r = view->visualRect(view->model()->index(arg.toInt(), 0));
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
            } else if (step == "down") {
                QTest::keyClick(f.box, Qt::Key_Down);
            } else if (step.startsWith("index")) {
                f.box->SetListIndex(arg.toInt());
            } else if (step.startsWith("type")) {
                // Chinese text goes in as the input method would insert it,
                // one character at a time.
                for (const QChar c : arg) f.box->lineEdit()->insert(QString(c));
            } else if (step.startsWith("write")) {
                f.box->SetText(arg);
            } else if (step == "enter") {
                QTest::keyClick(f.box, Qt::Key_Return);
            } else if (step == "leave") {
                f.next->setFocus();
                QTRY_VERIFY(f.next->hasFocus());
            } else if (step == "clear") {
                f.box->Clear();
            }
        }
        QCOMPARE(f.events, events);
        QCOMPARE(f.box->ListIndex(), listIndex);
        QCOMPARE(f.box->Text(), text);
        QCOMPARE(f.box->ListCount(), action.contains("clear") ? 0 : 3);
    }

    // Adding, one entry or several at once, leaves the text, picks nothing
    // and runs no handler; the entries follow in their order.
    void addingKeepsTheText_data() {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("one by one") << false;
        QTest::newRow("at once") << true;
    }
    void addingKeepsTheText() {
        QFETCH(bool, atOnce);
        Fixture f;
        f.box->Clear();
        f.box->SetText("男");
        f.events.clear();
        f.box->AddItem("女");
        const QStringList more{"未知", "男", "其他"};
        if (atOnce) f.box->AddItems(more);
        else
            for (const QString& item : more) f.box->AddItem(item);
        f.box->AddItems({});
        QCOMPARE(f.box->Text(), QString("男"));
        QCOMPARE(f.box->ListIndex(), -1);
        QCOMPARE(f.box->ListCount(), 4);
        QCOMPARE(f.box->List(3), QString("其他"));
        QCOMPARE(f.box->NewIndex(), 3);
        QVERIFY(f.events.isEmpty());
    }

    void itemDataAndTag() {
        Fixture f;
        f.box->SetItemData(1, 2147483648LL);
        f.box->SetItemData(f.box->NewIndex(), 3);
        f.box->SetItemData(7, 9);  // no such entry: nothing
        QCOMPARE(f.box->NewIndex(), 2);
        QCOMPARE(f.box->ItemData(0), 0);
        QCOMPARE(f.box->ItemData(1), 2147483648LL);
        QCOMPARE(f.box->ItemData(2), 3);
        f.box->Tag = "胸部,腹部";
        QCOMPARE(f.box->Tag, QString("胸部,腹部"));
        QCOMPARE(f.box->List(2), QString("骨科"));
    }

    // Enter reaches the key handlers, which may move the focus on; it picks
    // nothing.
    void enterGoesToTheKeyHandlers() {
        Fixture f;
        QList<int> keys;
        f.box->OnKeyPress = [&](int& k) {
            keys << k;
            if (k == 13) f.box->SendTab();
        };
        f.box->SetText("骨科");
        f.events.clear();
        QTest::keyClick(f.box, Qt::Key_Return);
        QCOMPARE(keys, QList<int>{13});
        QVERIFY(f.next->hasFocus());
        QVERIFY(f.events.isEmpty());
        QCOMPARE(f.box->ListIndex(), -1);
    }

    // Every list of a form shows each entry in a row tall enough for its
    // text, in the forms' Song face at the sizes the forms use.
    void listRowsHoldTheirText_data() {
        QTest::addColumn<double>("points");
        QTest::newRow("9 points") << 9.0;
        QTest::newRow("10.5 points") << 10.5;
        QTest::newRow("12 points") << 12.0;
    }
    void listRowsHoldTheirText() {
        QFETCH(double, points);
        ListsForm form;
        form.points = points;
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        const QStringList entries{"胸部", "", "腹部", "", "头颅", "", "泌尿系", "", "Ågjy|", ""};
        for (QComboBox* box : form.boxes) {
            for (const QString& e : entries) box->addItem(e);
            const QStringList faults = inkOutsideRows(box);
            QVERIFY2(faults.isEmpty(), qPrintable(box->metaObject()->className() + QString(": ") + faults.join("; ")));
        }
        form.Unload();
    }

    void dropDownListShowsItsDesignText() {
        Fixture f(ComboBox::vbComboDropdownList);
        f.box->SetText("黑白");
        QVERIFY(!f.box->isEditable());
        QCOMPARE(f.box->Text(), QString("黑白"));
        QCOMPARE(f.box->ListIndex(), -1);
        QVERIFY(f.events.isEmpty());
        QTest::keyClick(f.box, Qt::Key_Down);
        QCOMPARE(f.events, QStringList{"Click 内科"});
        QCOMPARE(f.box->Text(), QString("内科"));
    }
};

QTEST_MAIN(TestComboBox)
#include "tst_combobox.moc"

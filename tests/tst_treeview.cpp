// The tree of keyed nodes: adding by key and relative, the node's links,
// clicks and keys, and editing a node's text in place.
#include "platform/treeview.h"
#include <QLineEdit>
#include <QtTest>

namespace {
// The tree of a study as the image trees build it: a study, two series, and
// images under them.
void fillStudy(TreeView& t) {
    t.Add("", TreeView::tvwLast, "top7", "图象信息", 1);
    t.Add("top7", TreeView::tvwChild, "root1.2.1", "序列 1", 2);
    t.Add("top7", TreeView::tvwChild, "root1.2.2", "序列 2", 2);
    t.Add("root1.2.1", TreeView::tvwChild, "CR/P1/1/a", "Image1", 3)->Tag = "1";
    t.Add("root1.2.1", TreeView::tvwChild, "CR/P1/1/b", "Image2", 3)->Tag = "2";
    t.Add("root1.2.2", TreeView::tvwChild, "CR/P1/2/c", "Image3", 3)->Tag = "1";
}

QString keyOf(TreeNode* n) { return n ? n->Key() : QStringLiteral("(none)"); }

// The shown tree as text: each item's text and picture, indented by depth.
QStringList dump(const QTreeWidgetItem* item, int depth = 0) {
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem* c = item->child(i);
        out << QString(depth * 2, ' ') + c->text(0) + (c->icon(0).isNull() ? "" : " [icon]");
        out << dump(c, depth + 1);
    }
    return out;
}

QIcon swatch(Qt::GlobalColor c) {
    QPixmap p(16, 16);
    p.fill(c);
    return QIcon(p);
}
}

class TestTreeView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What Add accepts and refuses: the refusal adds nothing and keeps the
    // tree as it was.
    void add_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("relationship");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("parent");
        QTest::newRow("top level") << "" << int(TreeView::tvwLast) << "new" << true << "(none)";
        QTest::newRow("child of a series") << "root1.2.2" << int(TreeView::tvwChild) << "new" << true << "root1.2.2";
        QTest::newRow("beside a series") << "root1.2.2" << int(TreeView::tvwLast) << "new" << true << "top7";
        QTest::newRow("without a key, twice") << "top7" << int(TreeView::tvwChild) << "" << true << "top7";
        QTest::newRow("duplicate key") << "top7" << int(TreeView::tvwChild) << "CR/P1/1/a" << false << "";
        QTest::newRow("missing relative") << "root9" << int(TreeView::tvwChild) << "new" << false << "";
        QTest::newRow("unsupported relationship") << "top7" << int(TreeView::tvwPrevious) << "new" << false << "";
    }
    void add() {
        QFETCH(QString, relative);
        QFETCH(int, relationship);
        QFETCH(QString, key);
        QFETCH(bool, added);
        QFETCH(QString, parent);
        // The relative named by its key, and given as the node itself.
        for (const bool byNode : {false, true}) {
            TreeView t;
            fillStudy(t);
            TreeNode* rel = t.Node(relative);
            if (byNode && !relative.isEmpty() && !rel) continue;
            const auto add = [&](const QString& k, const QString& text) {
                return byNode ? t.Add(rel, relationship, k, text) : t.Add(relative, relationship, k, text);
            };
            if (key.isEmpty()) QVERIFY(add(key, "first"));
            const int before = t.Count();
            TreeNode* n = add(key, "text");
            QCOMPARE(n != nullptr, added);
            QCOMPARE(t.Count(), before + (added ? 1 : 0));
            QCOMPARE(t.topLevelItemCount(), 1 + (added && parent == "(none)" ? 1 : 0));
            if (!added) continue;
            QCOMPARE(keyOf(n->Parent()), parent);
            QCOMPARE(n->Index(), t.Count());
            QCOMPARE(n->Text(), QString("text"));
            if (!key.isEmpty()) QCOMPARE(t.Node(key), n);
        }
        // A node of another tree is no relative here.
        TreeView t, other;
        fillStudy(t);
        fillStudy(other);
        QVERIFY(!t.Add(other.Node("top7"), TreeView::tvwChild, "new", "text"));
    }

    void nodesAndTheirLinks() {
        TreeView t;
        fillStudy(t);
        t.SetImageList({swatch(Qt::red), swatch(Qt::green), swatch(Qt::blue)});
        QCOMPARE(t.Count(), 6);
        // Indexes count from 1 in the order of adding.
        for (int i = 1; i <= 6; ++i) QCOMPARE(t.Node(i)->Index(), i);
        QCOMPARE(t.Node(0), nullptr);
        QCOMPARE(t.Node(7), nullptr);
        QCOMPARE(t.Node("nothing"), nullptr);
        TreeNode* study = t.Node(1);
        QCOMPARE(study->Key(), QString("top7"));
        QCOMPARE(study->Parent(), nullptr);
        QCOMPARE(keyOf(study->Child()), QString("root1.2.1"));
        QCOMPARE(study->Children(), 2);
        TreeNode* image = t.Node("CR/P1/1/b");
        QCOMPARE(image->Tag, QString("2"));
        QCOMPARE(keyOf(image->Parent()), QString("root1.2.1"));
        QCOMPARE(image->Child(), nullptr);
        QCOMPARE(image->Image(), 3);
        QVERIFY(!image->Parent()->Expanded());
        image->Parent()->SetExpanded(true);
        QVERIFY(image->Parent()->Expanded());
        image->SetText("Image9");
        QCOMPARE(t.Node(5)->Text(), QString("Image9"));
        // Clearing forgets keys and starts the indexes again.
        t.Clear();
        QCOMPARE(t.Count(), 0);
        QCOMPARE(t.Node("top7"), nullptr);
        QCOMPARE(t.Add("", TreeView::tvwLast, "top7", "again")->Index(), 1);
    }

    // A node's text and picture reach the views of the tree when they
    // change, and a picture list given after the nodes shows on them.
    void changesReachTheView() {
        TreeView t;
        fillStudy(t);
        QAbstractItemModel* model = t.model();
        const QModelIndex series = model->index(1, 0, model->index(0, 0));
        QCOMPARE(series.data().toString(), QString("序列 2"));
        QVERIFY(series.data(Qt::DecorationRole).isNull());
        QList<QModelIndex> changed;
        connect(model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& from, const QModelIndex& to) { changed << from << to; });
        t.SetImageList({swatch(Qt::red), swatch(Qt::green)});
        QCOMPARE(series.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage().pixel(8, 8), QColor(Qt::green).rgb());
        // The image nodes' picture 3 is beyond the list: none is shown.
        QVERIFY(model->index(0, 0, model->index(0, 0, model->index(0, 0))).data(Qt::DecorationRole).isNull());
        changed.clear();
        t.Node("root1.2.2")->SetText("序列 9");
        QCOMPARE(changed, (QList<QModelIndex>{series, series}));
        QCOMPARE(series.data().toString(), QString("序列 9"));
        QCOMPARE(series.data(Qt::EditRole).toString(), QString("序列 9"));
        changed.clear();
        t.Node("root1.2.2")->SetImage(1);
        QCOMPARE(changed, (QList<QModelIndex>{series, series}));
        QCOMPARE(series.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage().pixel(8, 8), QColor(Qt::red).rgb());
        // Writing through the model, as an editor does, changes the node.
        QVERIFY(model->setData(series, "序列 3"));
        QCOMPARE(t.Node("root1.2.2")->Text(), QString("序列 3"));
    }

    // Nodes added at once go into the shown tree at the end, each parent's
    // new nodes in one step, and make the same tree as nodes added one by
    // one: top-level nodes, children of nodes gathered in the same run, and
    // children of nodes already shown.
    void addingManyAtOnce() {
        auto fill = [](TreeView& t, bool atOnce) {
            t.SetImageList({swatch(Qt::red), swatch(Qt::green)});
            t.Add("", TreeView::tvwLast, "ro1", "胸部", 1);
            if (atOnce) t.BeginAdding();
            t.Add("ro1", TreeView::tvwChild, "xu1", "胸部正位", 2);
            for (int p = 2; p <= 4; ++p) {
                t.Add("", TreeView::tvwLast, QString("ro%1").arg(p), QString("部位%1").arg(p), 1);
                for (int c = 0; c < 3; ++c)
                    t.Add(QString("ro%1").arg(p), TreeView::tvwChild, QString("xu%1%2").arg(p).arg(c),
                          QString("分类%1%2").arg(p).arg(c), 2);
            }
            t.Add("xu1", TreeView::tvwLast, "xu2", "胸部侧位", 2);
        };
        TreeView one, many;
        fill(one, false);
        fill(many, true);
        int inserts = 0;
        connect(many.model(), &QAbstractItemModel::rowsInserted, this, [&] { ++inserts; });
        // Meanwhile the tree's own calls see every node.
        QCOMPARE(many.Count(), 15);
        QCOMPARE(many.Node("xu31")->Parent()->Key(), QString("ro3"));
        QCOMPARE(many.Node("xu42")->Text(), QString("分类42"));
        QCOMPARE(many.Node("ro4")->Image(), 1);
        QCOMPARE(many.topLevelItemCount(), 1);
        QCOMPARE(inserts, 0);
        many.EndAdding();
        // Once the new top-level nodes, once the new children of "ro1".
        QCOMPARE(inserts, 2);
        QCOMPARE(dump(many.invisibleRootItem()), dump(one.invisibleRootItem()));
        QCOMPARE(many.Node("ro1")->Children(), 2);
        // Adding one by one again after the end.
        many.Add("ro4", TreeView::tvwChild, "xu49", "分类49");
        QCOMPARE(inserts, 3);
        QCOMPARE(many.Node("ro4")->Children(), 4);
    }

    // A call that needs the shown tree puts the gathered nodes in first; a
    // clear, or the tree's end, drops them.
    void gatheredNodesMeetTheShownTree() {
        TreeView t;
        t.Add("", TreeView::tvwLast, "ro1", "胸部");
        t.BeginAdding();
        t.Add("ro1", TreeView::tvwChild, "xu1", "正位");
        t.Add("", TreeView::tvwLast, "ro2", "腹部");
        t.Node("xu1")->SetSelected(true);
        QCOMPARE(t.SelectedItem(), t.Node("xu1"));
        QCOMPARE(t.topLevelItemCount(), 2);
        t.Add("ro2", TreeView::tvwChild, "xu2", "立位");
        QCOMPARE(t.Node("ro2")->Children(), 1);
        t.Node("ro2")->SetExpanded(true);
        QVERIFY(t.Node("ro2")->Expanded());
        t.Add("", TreeView::tvwLast, "ro3", "头颅");
        t.Clear();
        QCOMPARE(t.Count(), 0);
        QCOMPARE(t.topLevelItemCount(), 0);
        t.Add("", TreeView::tvwLast, "ro1", "胸部");
        t.EndAdding();
        QCOMPARE(t.topLevelItemCount(), 1);
        // Ended while nodes are gathered: nothing is left behind.
        auto* left = new TreeView;
        left->BeginAdding();
        left->Add("", TreeView::tvwLast, "a", "一");
        left->Add("a", TreeView::tvwChild, "b", "二");
        delete left;
    }

    void nodeClickOnlyForTheUsersPick() {
        TreeView t;
        fillStudy(t);
        t.expandAll();
        t.resize(300, 300);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QStringList clicked;
        t.NodeClick = [&](TreeNode* n) { clicked << n->Key(); };
        // The program's selection is no pick.
        t.Node("root1.2.1")->SetSelected(true);
        QCOMPARE(t.SelectedItem(), t.Node("root1.2.1"));
        QVERIFY(clicked.isEmpty());
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.visualItemRect(t.topLevelItem(0)->child(1)).center());
        QCOMPARE(clicked, QStringList{"root1.2.2"});
        // Moving with the keys picks too.
        t.setFocus();
        QTest::keyClick(&t, Qt::Key_Down);
        QCOMPARE(clicked, (QStringList{"root1.2.2", "CR/P1/2/c"}));
        QTest::keyClick(&t, Qt::Key_Down);  // the last node: nowhere to go
        QCOMPARE(clicked.size(), 2);
    }

    // Editing a node's text in place: AfterLabelEdit sees the new text at
    // the commit and may change it or cancel it; Escape ends without it.
    void labelEdit_data() {
        QTest::addColumn<int>("endKey");
        QTest::addColumn<int>("cancel");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QString>("text");
        QTest::newRow("enter") << int(Qt::Key_Return) << 0 << "" << QStringList{"腹部平片"} << "腹部平片";
        QTest::newRow("handler cancels") << int(Qt::Key_Return) << 1 << "" << QStringList{"腹部平片"} << "胸部";
        QTest::newRow("handler changes") << int(Qt::Key_Return) << 0 << "腹部" << QStringList{"腹部平片"} << "腹部";
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << "" << QStringList{} << "胸部";
    }
    void labelEdit() {
        QFETCH(int, endKey);
        QFETCH(int, cancel);
        QFETCH(QString, replace);
        QFETCH(QStringList, seen);
        QFETCH(QString, text);
        TreeView t;
        for (int k = 1; k <= 3; ++k) t.Add("", TreeView::tvwLast, QString("ms%1").arg(k), k == 2 ? "胸部" : "其它");
        t.resize(200, 200);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QStringList got;
        t.AfterLabelEdit = [&](int& c, QString& s) {
            got << s;
            c = cancel;
            if (!replace.isEmpty()) s = replace;
        };
        t.Node("ms2")->SetSelected(true);
        t.setFocus();
        QTest::keyClick(&t, Qt::Key_F2);
        QPointer<QLineEdit> editor = t.findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        editor->insert("腹部平片");
        QTest::keyClick(editor, Qt::Key(endKey));
        // The view commits once the key has been handled.
        QTRY_VERIFY(editor.isNull() || !editor->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(got, seen);
        QCOMPARE(t.Node("ms2")->Text(), text);
    }

    void manualLabelEditOnlyByTheProgram() {
        TreeView t;
        t.SetLabelEdit(TreeView::tvwManual);
        t.Add("", TreeView::tvwLast, "a", "一");
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        t.Node("a")->SetSelected(true);
        t.setFocus();
        QTest::keyClick(&t, Qt::Key_F2);
        QVERIFY(!t.findChild<QLineEdit*>() || !t.findChild<QLineEdit*>()->isVisible());
        t.StartLabelEdit();
        QVERIFY(t.findChild<QLineEdit*>() && t.findChild<QLineEdit*>()->isVisible());
    }

    // A handler that clears the tree at the commit leaves nothing behind to
    // write the text into.
    void clearingInTheHandlerIsSafe() {
        TreeView t;
        t.Add("", TreeView::tvwLast, "a", "一");
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        t.AfterLabelEdit = [&](int&, QString&) { t.Clear(); };
        t.Node("a")->SetSelected(true);
        t.StartLabelEdit();
        auto* editor = t.findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText("二");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(t.Count(), 0);
    }
};

QTEST_MAIN(TestTreeView)
#include "tst_treeview.moc"

#include "platform/treeview.h"
#include "platform/forms.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <utility>

// A node's row in the shown tree, holding the node itself: the two live and
// go together. Its text and picture are kept here and given to the view
// when it asks: Qt's own item would store them as values, a list per column
// and a QVariant per role, two allocations and a copy of the picture for
// every node of a tree of hundreds.
class TreeItem : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;
    TreeItem(TreeView* view, TreeNode* parent, const QString& key, int index, int image, const QString& text)
        : QTreeWidgetItem(Type), m_nodeData(view, parent, key, index), m_node(&m_nodeData), m_text(text) {
        m_nodeData.m_image = image;
        m_nodeData.m_item = this;
        setFlags(flags() | Qt::ItemIsEditable);
    }
    QVariant data(int column, int role) const override {
        if (column == 0) {
            if (role == Qt::DisplayRole || role == Qt::EditRole) return m_text;
            if (role == Qt::DecorationRole && m_node->m_image) {
                const QList<QIcon>& images = m_node->m_view->m_images;
                const int i = m_node->m_image;
                return i >= 1 && i <= images.size() ? QVariant(images.at(i - 1)) : QVariant();
            }
        }
        return QTreeWidgetItem::data(column, role);
    }
    void setData(int column, int role, const QVariant& value) override {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            const QString text = value.toString();
            if (text == m_text) return;
            m_text = text;
            m_node->m_view->itemDataChanged(this, {Qt::DisplayRole, Qt::EditRole});
            return;
        }
        QTreeWidgetItem::setData(column, role, value);
    }
    TreeNode m_nodeData;
    TreeNode* m_node;
    QString m_text;
};

// Commits an in-place edit through the tree's AfterLabelEdit. Rows are as
// tall as the ink of their text, as in the forms' lists: Qt's rows, sized by
// the font's line height, are a pixel or two short of the Song face's
// Chinese characters, which then reach into the next row and take its
// clicks.
class TreeLabelDelegate : public QStyledItemDelegate {
public:
    explicit TreeLabelDelegate(TreeView* tree) : QStyledItemDelegate(tree), m_tree(tree) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        const QVariant font = index.data(Qt::FontRole);
        s.setHeight(std::max(s.height(), Forms::TextRowHeight(font.isValid() ? font.value<QFont>() : option.font)));
        return s;
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return;
        m_tree->commitLabel(index, line->text());
    }

private:
    TreeView* m_tree;
};

// ----------------------------------------------------------------- nodes

TreeNode::TreeNode(TreeView* view, TreeNode* parent, QString key, int index)
    : m_view(view), m_parent(parent), m_key(std::move(key)), m_index(index) {}

QString TreeNode::Text() const { return m_item->text(0); }
void TreeNode::SetText(const QString& text) { m_item->setText(0, text); }

void TreeNode::SetImage(int image) {
    if (image == m_image) return;
    m_image = image;
    m_view->itemDataChanged(m_item, {Qt::DecorationRole});
}

bool TreeNode::Expanded() const {
    m_view->putInGathered();
    return m_item->isExpanded();
}
void TreeNode::SetExpanded(bool on) {
    m_view->putInGathered();
    m_item->setExpanded(on);
}

TreeNode* TreeNode::Child() const {
    m_view->putInGathered();
    return m_item->childCount() ? m_view->nodeOf(m_item->child(0)) : nullptr;
}
int TreeNode::Children() const {
    m_view->putInGathered();
    return m_item->childCount();
}

QList<TreeNode*> TreeNode::ChildNodes() const {
    m_view->putInGathered();
    QList<TreeNode*> out;
    out.reserve(m_item->childCount());
    for (int i = 0; i < m_item->childCount(); ++i)
        if (TreeNode* n = m_view->nodeOf(m_item->child(i))) out << n;
    return out;
}

bool TreeNode::Selected() const {
    m_view->putInGathered();
    return m_view->currentItem() == m_item;
}
void TreeNode::SetSelected(bool on) {
    m_view->putInGathered();
    if (on) m_view->setCurrentItem(m_item);
    else if (Selected()) m_view->setCurrentItem(nullptr);
}

// ------------------------------------------------------------------- tree

TreeView::TreeView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new TreeLabelDelegate(this));
    SetLabelEdit(tvwAutomatic);
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (TreeNode* n = nodeOf(item); n && NodeClick) NodeClick(n);
    });
}

TreeView::~TreeView() {
    // The items read their pictures from the tree: they go first, while it
    // is whole, and the nodes with them.
    dropGathered();
    clear();
    m_byKey.clear();
    m_nodes.clear();
}

TreeNode* TreeView::nodeOf(QTreeWidgetItem* item) const {
    return item && item->type() == TreeItem::Type ? static_cast<TreeItem*>(item)->m_node : nullptr;
}

void TreeView::itemDataChanged(QTreeWidgetItem* item, const QList<int>& roles) {
    // Gathered items are not in the shown tree yet: nothing shows them.
    if (item->treeWidget() != this) return;
    const QModelIndex index = indexFromItem(item, 0);
    emit model()->dataChanged(index, index, roles);
}

TreeNode* TreeView::Add(const QString& relative, int relationship, const QString& key, const QString& text,
                        int image) {
    if (relative.isEmpty()) return Add(static_cast<TreeNode*>(nullptr), relationship, key, text, image);
    TreeNode* rel = Node(relative);
    return rel ? Add(rel, relationship, key, text, image) : nullptr;
}

TreeNode* TreeView::Add(TreeNode* rel, int relationship, const QString& key, const QString& text, int image) {
    if (rel && (rel->m_view != this || (relationship != tvwChild && relationship != tvwLast))) return nullptr;
    // The key's place is found once: taken when free, refused when not.
    TreeNode** slot = nullptr;
    if (!key.isEmpty()) {
        slot = &m_byKey[key];
        if (*slot) return nullptr;
    }
    // tvwChild: last below the relative; tvwLast: last beside it.
    TreeNode* parent = !rel ? nullptr : relationship == tvwChild ? rel : rel->Parent();
    // The picture is given before the item is in the tree, which then takes
    // it in with the item.
    auto* item = new TreeItem(this, parent, key, int(m_nodes.size()) + 1, image, text);
    TreeNode* n = item->m_node;
    QTreeWidgetItem* above = parent ? parent->m_item : nullptr;
    if (!m_adding) {
        if (above) above->addChild(item);
        else addTopLevelItem(item);
    } else if (!above) {
        m_newTop << item;
    } else if (!above->treeWidget()) {
        // A gathered item (or one below it) is not in the shown tree yet:
        // hanging a child on it costs the tree nothing.
        above->addChild(item);
    } else {
        m_newChildren[above] << item;
    }
    m_nodes.push_back(n);
    if (slot) *slot = n;
    return n;
}

void TreeView::BeginAdding() { ++m_adding; }

void TreeView::Reserve(int nodes) {
    if (nodes <= 0) return;
    m_nodes.reserve(m_nodes.size() + size_t(nodes));
    m_byKey.reserve(m_byKey.size() + nodes);
}

void TreeView::EndAdding() {
    if (m_adding > 0 && --m_adding == 0) putInGathered();
}

void TreeView::putInGathered() const {
    if (m_newTop.isEmpty() && m_newChildren.isEmpty()) return;
    auto* self = const_cast<TreeView*>(this);
    const QList<QTreeWidgetItem*> top = std::exchange(m_newTop, {});
    const auto children = std::exchange(m_newChildren, {});
    if (!top.isEmpty()) self->addTopLevelItems(top);
    for (auto it = children.cbegin(); it != children.cend(); ++it) it.key()->addChildren(it.value());
}

void TreeView::dropGathered() {
    // Gathered items belong to no tree yet: they go here, with the items
    // hanging on them.
    qDeleteAll(std::exchange(m_newTop, {}));
    for (const auto& items : std::exchange(m_newChildren, {})) qDeleteAll(items);
}

TreeNode* TreeView::Node(int index) const {
    return index >= 1 && index <= int(m_nodes.size()) ? m_nodes[size_t(index - 1)] : nullptr;
}

TreeNode* TreeView::Node(const QString& key) const { return m_byKey.value(key, nullptr); }

void TreeView::Clear() {
    dropGathered();
    clear();
    m_byKey.clear();
    m_nodes.clear();
}

TreeNode* TreeView::SelectedItem() const {
    putInGathered();
    return nodeOf(currentItem());
}

void TreeView::SetImageList(const QList<QIcon>& images) {
    m_images = images;
    for (TreeNode* n : m_nodes)
        if (n->m_image) itemDataChanged(n->m_item, {Qt::DecorationRole});
}

void TreeView::SetLabelEdit(int mode) {
    m_labelEdit = mode;
    setEditTriggers(mode == tvwAutomatic ? (QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed)
                                         : QAbstractItemView::NoEditTriggers);
}

void TreeView::StartLabelEdit() {
    putInGathered();
    if (QTreeWidgetItem* item = currentItem()) editItem(item, 0);
}

void TreeView::commitLabel(const QModelIndex& index, const QString& text) {
    // The handler may clear the tree: the node is looked up again after it.
    const QPersistentModelIndex node(index);
    int cancel = 0;
    QString newString = text;
    if (AfterLabelEdit) AfterLabelEdit(cancel, newString);
    if (QTreeWidgetItem* item = node.isValid() ? itemFromIndex(node) : nullptr; item && !cancel)
        item->setText(0, newString);
}

void TreeView::keyPressEvent(QKeyEvent* e) {
    QTreeWidgetItem* before = currentItem();
    QTreeWidget::keyPressEvent(e);
    QTreeWidgetItem* after = currentItem();
    // Moving to another node with the keys picks it, as a click does.
    if (after && after != before && state() != QAbstractItemView::EditingState)
        if (TreeNode* n = nodeOf(after); n && NodeClick) NodeClick(n);
}

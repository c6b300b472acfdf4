#include "platform/treeview.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <utility>

namespace {
constexpr int NodeRole = Qt::UserRole + 1;
}

// Commits an in-place edit through the tree's AfterLabelEdit.
class TreeLabelDelegate : public QStyledItemDelegate {
public:
    explicit TreeLabelDelegate(TreeView* tree) : QStyledItemDelegate(tree), m_tree(tree) {}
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
    m_image = image;
    const QList<QIcon>& images = m_view->m_images;
    m_item->setIcon(0, image >= 1 && image <= images.size() ? images.at(image - 1) : QIcon());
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
    // The items go with the widget; the nodes must not outlive them.
    dropGathered();
    m_byKey.clear();
    m_nodes.clear();
}

TreeNode* TreeView::nodeOf(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    const int index = item->data(0, NodeRole).toInt();
    return index >= 1 && index <= int(m_nodes.size()) ? m_nodes[size_t(index - 1)].get() : nullptr;
}

TreeNode* TreeView::Add(const QString& relative, int relationship, const QString& key, const QString& text,
                        int image) {
    if (!key.isEmpty() && m_byKey.contains(key)) return nullptr;
    TreeNode* rel = nullptr;
    if (!relative.isEmpty()) {
        rel = Node(relative);
        if (!rel || (relationship != tvwChild && relationship != tvwLast)) return nullptr;
    }
    // tvwChild: last below the relative; tvwLast: last beside it.
    TreeNode* parent = !rel ? nullptr : relationship == tvwChild ? rel : rel->Parent();
    auto node = std::unique_ptr<TreeNode>(new TreeNode(this, parent, key, int(m_nodes.size()) + 1));
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setData(0, NodeRole, node->m_index);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    node->m_item = item;
    TreeNode* n = node.get();
    // The picture is set before the item is in the tree, which then takes
    // in one change instead of two.
    if (image) n->SetImage(image);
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
    m_nodes.push_back(std::move(node));
    if (!key.isEmpty()) m_byKey.insert(key, n);
    return n;
}

void TreeView::BeginAdding() { ++m_adding; }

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
    return index >= 1 && index <= int(m_nodes.size()) ? m_nodes[size_t(index - 1)].get() : nullptr;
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
    for (const auto& n : m_nodes)
        if (n->m_image) n->SetImage(n->m_image);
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

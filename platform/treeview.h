#pragma once
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

class TreeView;
class TreeItem;

// One node of a TreeView. Nodes belong to their tree and live until it is
// cleared; a pointer to a node is not kept beyond that.
class TreeNode {
public:
    QString Key() const { return m_key; }
    QString Text() const;
    void SetText(const QString& text);
    // The node's place in the tree's collection: 1 for the first node added,
    // in the order of adding.
    int Index() const { return m_index; }
    // The picture: an index into the tree's image list, from 1; 0 for none.
    int Image() const { return m_image; }
    void SetImage(int image);
    bool Expanded() const;
    void SetExpanded(bool on);
    // The node above this one, null for a top-level node.
    TreeNode* Parent() const { return m_parent; }
    // The first node below this one, null when it has none.
    TreeNode* Child() const;
    int Children() const;
    // The nodes right below this one, in their order.
    QList<TreeNode*> ChildNodes() const;
    bool Selected() const;
    void SetSelected(bool on);

    // Free text the program keeps on the node.
    QString Tag;

private:
    friend class TreeView;
    friend class TreeItem;
    TreeNode(TreeView* view, TreeNode* parent, QString key, int index);
    TreeView* m_view;
    TreeNode* m_parent;
    QString m_key;
    int m_index;
    int m_image = 0;
    QTreeWidgetItem* m_item = nullptr;
};

// The tree of keyed nodes: the nodes of a study's series and images, the
// categories of the common descriptions, the templates by body part.
//
// - Add places a node at the top level (no relative) or under or beside the
//   node whose key is given, and refuses (returns null, nothing added) a key
//   that another node has, a relative that is not there, or a relationship
//   other than tvwChild and tvwLast. Nodes without a key may be many.
// - NodeClick runs when the user picks a node: a left click on it, or moving
//   to it with the keys; not when the program selects a node.
// - LabelEdit tvwAutomatic lets the user edit a node's text in place (a
//   click on the node already selected, or F2); tvwManual only through
//   StartLabelEdit. When an edit is committed (Enter, or leaving the box)
//   AfterLabelEdit gets the new text and may change it or cancel the edit
//   (the node then keeps its text). Escape ends an edit without the event.
// - Between BeginAdding and EndAdding the nodes added are gathered and go
//   into the shown tree at EndAdding, the new nodes of each parent in one
//   step, so that the tree takes in and lays out a large list once instead
//   of once per node. Meanwhile every call of this class sees them as
//   added; a call that needs the shown tree (Selected, Expanded,
//   SelectedItem, a label edit) puts them in first. QTreeWidget's own calls
//   see them only after EndAdding.
class TreeView : public QTreeWidget {
    Q_OBJECT
public:
    enum Relationship { tvwFirst = 0, tvwLast = 1, tvwNext = 2, tvwPrevious = 3, tvwChild = 4 };
    enum LabelEditValue { tvwAutomatic = 0, tvwManual = 1 };

    explicit TreeView(QWidget* parent = nullptr);
    ~TreeView() override;

    TreeNode* Add(const QString& relative, int relationship, const QString& key, const QString& text, int image = 0);
    // The same with the relative given as the node itself (null: none), for
    // a caller that holds it.
    TreeNode* Add(TreeNode* relative, int relationship, const QString& key, const QString& text, int image = 0);
    void BeginAdding();
    void EndAdding();
    // Makes room for this many more nodes, for a caller that knows how many
    // it is about to add.
    void Reserve(int nodes);
    // Count of nodes; a node by its index (from 1) or key, null when none.
    int Count() const { return int(m_nodes.size()); }
    TreeNode* Node(int index) const;
    TreeNode* Node(const QString& key) const;
    // Removes every node.
    void Clear();

    TreeNode* SelectedItem() const;

    // The pictures of the nodes, addressed from 1.
    void SetImageList(const QList<QIcon>& images);
    QList<QIcon> ImageList() const { return m_images; }

    int LabelEdit() const { return m_labelEdit; }
    void SetLabelEdit(int mode);
    void StartLabelEdit();

    std::function<void(TreeNode* node)> NodeClick;
    std::function<void(int& cancel, QString& newString)> AfterLabelEdit;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class TreeNode;
    friend class TreeItem;
    friend class TreeLabelDelegate;
    TreeNode* nodeOf(QTreeWidgetItem* item) const;
    // Tells the views that an item's text or picture changed.
    void itemDataChanged(QTreeWidgetItem* item, const QList<int>& roles);
    // Puts the nodes gathered while adding into the shown tree.
    void putInGathered() const;
    void dropGathered();
    void commitLabel(const QModelIndex& index, const QString& text);
    // The nodes in the order added; each lives in its item.
    std::vector<TreeNode*> m_nodes;
    QHash<QString, TreeNode*> m_byKey;
    QList<QIcon> m_images;
    int m_labelEdit = tvwAutomatic;
    int m_adding = 0;
    // Gathered while adding: new top-level items, and the new children of
    // items already in the shown tree (children of gathered items hang on
    // them directly).
    mutable QList<QTreeWidgetItem*> m_newTop;
    mutable QHash<QTreeWidgetItem*, QList<QTreeWidgetItem*>> m_newChildren;
};

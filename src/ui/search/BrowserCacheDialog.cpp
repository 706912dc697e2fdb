#include "ui/search/BrowserCacheDialog.h"

#include "core/settings/AppConfig.h"
#include "platform/MessageBoxes.h"
#include "platform/WebBrowser.h"
#include "ui/shell/CopyFilesDialog.h"
#include "ui/shell/WindowHelpers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebEngineProfile>

#include <algorithm>

namespace quillax {

namespace {

QTreeView* makeList(QWidget* parent, const QString& name, QAbstractItemModel* model) {
    auto* view = new QTreeView(parent);
    view->setObjectName(name);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setItemsExpandable(false);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setModel(model);
    PaintListStripes(view);
    return view;
}

} // namespace

CacheLocations CurrentCacheLocations() {
    return DefaultCacheLocations(BrowserProfile()->cachePath());
}

QString CurrentCacheFolder() {
    return CurrentCacheLocations().cacheFolder;
}

void ShowBrowserCacheViewer(QWidget* parent) {
    BrowserCacheDialog viewer(parent);
    viewer.exec();
}

bool ClearBrowserCache(bool showMessage) {
    return ClearBrowserCache(showMessage, CurrentCacheLocations());
}

bool ClearBrowserCache(bool showMessage, const CacheLocations& where) {
    // It deletes in every user's cache this program can reach: never without the user's word.
    if (ShowMessage(QStringLiteral("确定要清空浏览器缓存吗？"), MsgIcon::Question,
                    MsgButtons::YesNo) != MsgResult::Yes) {
        return false;
    }
    BrowserCacheViewer viewer(where);
    const bool ran = viewer.showMyCache();
    viewer.removeAllEntries();
    viewer.showAllUsersCache();
    viewer.removeAllEntries();
    // Bodies once written out of the cache for copying are cache contents too.
    viewer.discardCopiedBodies();
    // The browser keeps an index of its entries in memory; it must forget them too.
    ClearBrowserHttpCache();
    if (ran && showMessage) {
        ShowMessage(QStringLiteral("IE缓存清空完毕！"), MsgIcon::Information);
    }
    return ran;
}

BrowserCacheDialog::BrowserCacheDialog(QWidget* parent, const std::optional<CacheLocations>& where)
    : QDialog(parent), viewer_(where ? *where : CurrentCacheLocations()) {
    setObjectName(QStringLiteral("browserCacheDialog"));
    setWindowTitle(QStringLiteral("IE浏览器Cookie 缓存和历史列表") + QLatin1Char('-') +
                   QString::fromUtf8(config::kProductTitle));
    setModal(true);

    const auto button = [this](const QString& caption, const QString& name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        return b;
    };
    myCacheButton_ = button(QStringLiteral("查看我的缓存"), QStringLiteral("myCacheButton"));
    allUsersCacheButton_ =
        button(QStringLiteral("查看所有用户缓存"), QStringLiteral("allUsersCacheButton"));
    copyButton_ = button(QStringLiteral("复制选中..."), QStringLiteral("copyButton"));
    deleteSelectedButton_ =
        button(QStringLiteral("删除所选文件"), QStringLiteral("deleteSelectedButton"));
    deleteAllButton_ = button(QStringLiteral("全部删除"), QStringLiteral("deleteAllButton"));
    closeButton_ = button(QStringLiteral("关闭"), QStringLiteral("closeButton"));
    countLabel_ = new QLabel(viewer_.label(), this);
    countLabel_->setObjectName(QStringLiteral("countLabel"));
    countLabel_->setTextFormat(Qt::PlainText);

    cacheView_ = makeList(this, QStringLiteral("cacheView"), viewer_.cacheList());
    cacheView_->header()->setSectionsClickable(true);
    cacheView_->header()->setSortIndicatorShown(true);
    cacheView_->header()->setSortIndicator(-1, Qt::AscendingOrder); // unsorted until a click
    userView_ = makeList(this, QStringLiteral("userView"), viewer_.userList());
    folderView_ = makeList(this, QStringLiteral("folderView"), viewer_.folderList());

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {myCacheButton_, allUsersCacheButton_, copyButton_, deleteSelectedButton_,
                           deleteAllButton_}) {
        buttons->addWidget(b);
    }
    buttons->addSpacing(12);
    buttons->addWidget(countLabel_);
    buttons->addStretch();
    buttons->addWidget(closeButton_);

    auto* lower = new QSplitter(Qt::Horizontal, this);
    lower->addWidget(userView_);
    lower->addWidget(folderView_);
    lower->setStretchFactor(0, 1);
    lower->setStretchFactor(1, 2);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(cacheView_);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(split, 1);
    resize(900, 600);

    connect(&viewer_, &BrowserCacheViewer::labelChanged, countLabel_, &QLabel::setText);
    connect(&viewer_, &BrowserCacheViewer::listsFilled, this, [this] { fitColumns(); });
    connect(&viewer_, &BrowserCacheViewer::copyFinished, this,
            [this](const QStringList& paths, const QString& notCopied) {
                copyButton_->setEnabled(true);
                // What could not come out is named first; the rest is copied all the same.
                if (!notCopied.isEmpty()) {
                    ShowMessage(notCopied, MsgIcon::Warning);
                }
                if (!paths.isEmpty() || notCopied.isEmpty()) {
                    ShowCopyFilesDialog(this, paths);
                }
                viewer_.discardCopiedBodies();
            });
    connect(cacheView_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        viewer_.cacheList()->sortByHeaderClick(column);
        cacheView_->header()->setSortIndicator(column, viewer_.cacheList()->lastSortOrder());
    });
    connect(myCacheButton_, &QPushButton::clicked, this, [this] { showMyCache(); });
    connect(allUsersCacheButton_, &QPushButton::clicked, this, [this] { showAllUsersCache(); });
    connect(copyButton_, &QPushButton::clicked, this, [this] { copySelected(); });
    connect(deleteSelectedButton_, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(deleteAllButton_, &QPushButton::clicked, this, [this] { deleteAll(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { close(); });
}

void BrowserCacheDialog::fitColumns() {
    for (QTreeView* view : {cacheView_, userView_, folderView_}) {
        SetAllListColumnWidths(view, kFitContentsAndHeader);
    }
}

QList<int> BrowserCacheDialog::selectedRows() const {
    QList<int> rows;
    const QModelIndexList selected = cacheView_->selectionModel()->selectedRows();
    for (const QModelIndex& index : selected) {
        rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void BrowserCacheDialog::showMyCache() {
    viewer_.showMyCache();
}

void BrowserCacheDialog::showAllUsersCache() {
    viewer_.showAllUsersCache();
}

void BrowserCacheDialog::copySelected() {
    // The copy dialog opens when the selected bodies are written out.
    if (viewer_.copySelected(selectedRows())) {
        copyButton_->setEnabled(false);
    }
}

void BrowserCacheDialog::deleteSelected() {
    viewer_.removeSelected(selectedRows());
}

void BrowserCacheDialog::deleteAll() {
    viewer_.removeAllEntries();
}

} // namespace quillax

#pragma once
// The browser cache viewer: lists the embedded browser's cache (the running profile's entries,
// or the cache files of every user's profile), copies files out of it and deletes entries.

#include "core/cache/BrowserCache.h"

#include <QDialog>
#include <optional>

class QLabel;
class QPushButton;
class QTreeView;

namespace quillax {

/// The running browser profile's cache, and where the other users' profiles are looked for.
CacheLocations CurrentCacheLocations();
/// The running browser profile's HTTP cache folder.
QString CurrentCacheFolder();

/// Shows the viewer modal over `parent`.
void ShowBrowserCacheViewer(QWidget* parent);

/// Asks first; then empties the cache without showing the viewer: the running profile's
/// entries, then every user's cache files, then the bodies written out for copying, then the
/// browser's own clearing, so the running browser does not serve what was deleted. Writes
/// nothing. With `showMessage`, "IE缓存清空完毕！" follows when the walk ran. Returns whether it
/// ran (false when the user said no or the running profile's cache folder could not be read).
bool ClearBrowserCache(bool showMessage);
/// The same over the given locations.
bool ClearBrowserCache(bool showMessage, const CacheLocations& where);

class BrowserCacheDialog : public QDialog {
    Q_OBJECT
public:
    /// Over the running profile's cache, or over `where` when given.
    explicit BrowserCacheDialog(QWidget* parent = nullptr,
                                const std::optional<CacheLocations>& where = std::nullopt);

    BrowserCacheViewer* viewer() { return &viewer_; }
    QTreeView* cacheView() const { return cacheView_; }
    QTreeView* userView() const { return userView_; }
    QTreeView* folderView() const { return folderView_; }
    QLabel* countLabel() const { return countLabel_; }

    void showMyCache();       ///< 查看我的缓存
    void showAllUsersCache(); ///< 查看所有用户缓存
    void copySelected();      ///< 复制选中...: starts the copy; the copy dialog follows
    QPushButton* copyButton() const { return copyButton_; }
    void deleteSelected(); ///< 删除所选文件
    void deleteAll();      ///< 全部删除

private:
    QList<int> selectedRows() const;
    void fitColumns();

    BrowserCacheViewer viewer_;
    QTreeView* cacheView_ = nullptr;
    QTreeView* userView_ = nullptr;
    QTreeView* folderView_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QPushButton* myCacheButton_ = nullptr;
    QPushButton* allUsersCacheButton_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* deleteSelectedButton_ = nullptr;
    QPushButton* deleteAllButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

} // namespace quillax
